// The document life cycle of the main window: the unsaved-changes question, caption, save, save
// as, new and the workspace commands, with the questions and pickers answered by the test.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <Qsci/qsciscintilla.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <csignal>

#include "AppTest.h"
#include "TestChild.h"
#include "app/MainForm.h"
#include "app/WorkspaceBrowser.h"

namespace {

namespace fs = std::filesystem;

// Drives a real form on a temporary workspace holding a.calc and b.calc. SetUp replaces the form's
// message, question and picker hooks with lambdas that log what they were asked and return the
// value of Answer, DiskAnswer or Chosen. A test therefore sets these fields first, runs a command,
// then compares the logs with the form's state and the bytes on disk. The logs grow over a whole
// test unless it clears them.
class DocumentLifeCycle : public ::testing::Test {
protected:
  void SetUp() override {
    TestApplication();
    WriteWhole(Folder / "a.calc", "# A\n");
    WriteWhole(Folder / "b.calc", "# B\n");
    // The workspace folder is the form's argument, so both files must exist by now: the form opens
    // a.calc from it on construction, and the tests rely on that starting point.
    Form = std::make_unique<TCalcForm>(QStringList{QString::fromStdString(Folder.Path)});
    Form->AutoRenderTimer->stop();
    Form->AutomaticCheck->setChecked(false); // no render starts while the tests run
    Form->ShowMessage = [this](QMessageBox::Icon, const QString& text) { Messages.push_back(text.toStdString()); };
    // A cancelled or refused command still logs its question, so tests can count the questions as
    // well as check the outcome.
    Form->AskSaveChanges = [this](const QString& question) {
      Questions.push_back(question.toStdString());
      return Answer;
    };
    // Title, folder and suggested name are joined with "|" into one string, so a single comparison
    // checks all three.
    Form->ChooseSaveFile = [this](const QString& title, const QString& folder, const QString& name, bool) {
      Dialogs.push_back(title.toStdString() + "|" + folder.toStdString() + "|" + name.toStdString());
      return QString::fromStdString(Chosen);
    };
    Form->AskChangedOnDisk = [this](const QString& question) {
      Questions.push_back(question.toStdString());
      return DiskAnswer;
    };
    // Shares Answer with AskSaveChanges, so one setting decides both kinds of question. Anything
    // but Yes, the default Cancel included, counts as no.
    Form->ConfirmYesNo = [this](const QString& caption, const QString& question) {
      Questions.push_back(caption.toStdString() + "|" + question.toStdString());
      return Answer == QMessageBox::Yes;
    };
  }
  void TearDown() override {
    // The form is destroyed here rather than with the fixture's members. Messages, Questions and
    // Dialogs are declared after Form and would be destroyed before it, while the hooks still
    // refer to them.
    Form->Modified = false;
    Form.reset();
  }

  // A user edit: typed at the end of the text.
  void Type(const std::string& text) {
    // Goes through the editor widget, not SetEditorText, so the form sees a change and sets
    // Modified. No newline is added: a caller that wants a full line ends its text with one.
    Form->Editor->append(QString::fromStdString(text));
  }
  std::string Caption() const { return Form->windowTitle().toStdString(); }
  std::string Text() const { return Form->EditorText(); }

  TTestFolder Folder;
  std::unique_ptr<TCalcForm> Form;
  std::vector<std::string> Messages, Questions, Dialogs;
  QMessageBox::StandardButton Answer = QMessageBox::Cancel;
  TCalcForm::TChangedOnDiskAnswer DiskAnswer = TCalcForm::TChangedOnDiskAnswer::Cancel;
  std::string Chosen;
};

// Hidden temporary files left beside the documents.
int Temporaries(const std::string& folder) {
  int count = 0;
  // Looks at the folder's own entries without descending, and counts a hidden folder such as
  // .calc-build like a hidden file.
  for (const auto& e : fs::directory_iterator(folder)) count += e.path().filename().string()[0] == '.';
  return count;
}

// Another program writes the file: its modification time moves on by a second.
void WriteElsewhere(const std::string& path, const std::string& text) {
  // The old time is read before the write and the new one set from it, so the file ends up exactly
  // one second later even if both writes fall within one tick of the file system's clock.
  const fs::file_time_type before = fs::last_write_time(path);
  WriteWhole(path, text);
  fs::last_write_time(path, before + std::chrono::seconds(1));
}

// Follows the caption through clean, modified and saved, then repeats it on a form that has no
// document, where the caption names the workspace until something is typed.
TEST_F(DocumentLifeCycle, CaptionFollowsTheDocumentState) {
  EXPECT_EQ(Form->FileName, Folder / "a.calc");
  EXPECT_EQ(Caption(), "ZidazIvav — a.calc");
  Type("more\n");
  EXPECT_TRUE(Form->Modified);
  EXPECT_EQ(Caption(), "ZidazIvav — a.calc *");
  EXPECT_EQ(Form->StatusLabel->text().toStdString(), "Modified — preview out of date");
  Form->SaveClick();
  EXPECT_EQ(Caption(), "ZidazIvav — a.calc");
  EXPECT_EQ(ReadWhole(Folder / "a.calc"), "# A\nmore\n");

  TTestFolder empty;
  TCalcForm blank(QStringList{QString::fromStdString(empty.Path)});
  EXPECT_EQ(blank.windowTitle().toStdString(), "NORVO Math — Calculation workspace");
  // No pages, no page number in the page box.
  EXPECT_EQ(blank.PageSpin->text().toStdString() + " " + blank.PageCountLabel->text().toStdString(), "– of 0");
  blank.Editor->append("typed");
  EXPECT_EQ(blank.windowTitle().toStdString(), "ZidazIvav — Untitled *");
  // TearDown handles Form alone, so a form local to a test has its flag cleared by hand before it
  // is destroyed.
  blank.Modified = false;
}

// Cancel leaves document and edit in place, No drops the edit and opens the other file, Yes saves
// first. The three openings log exactly three questions, the last one naming b.calc because that
// is the current document by then.
TEST_F(DocumentLifeCycle, QuestionOnOpenAnsweredCancelNoAndYes) {
  Type("edit\n");
  Answer = QMessageBox::Cancel;
  Form->OpenWorkspaceFile(nullptr, Folder / "b.calc");
  EXPECT_EQ(Questions, std::vector<std::string>{"Save changes to a.calc?"});
  EXPECT_EQ(Form->FileName, Folder / "a.calc");
  EXPECT_EQ(Text(), "# A\nedit\n");

  Answer = QMessageBox::No;
  Form->OpenWorkspaceFile(nullptr, Folder / "b.calc");
  EXPECT_EQ(Form->FileName, Folder / "b.calc");
  EXPECT_EQ(Text(), "# B\n");
  EXPECT_FALSE(Form->Modified);
  // Still the text from SetUp: No must discard the edit without writing it.
  EXPECT_EQ(ReadWhole(Folder / "a.calc"), "# A\n");
  // Undo never brings another document's text back.
  EXPECT_FALSE(Form->Editor->isUndoAvailable());
  // Undo is called even though it is reported as unavailable, to show that the text really stays
  // that of b.calc.
  Form->Editor->undo();
  EXPECT_EQ(Text(), "# B\n");

  Type("edit b\n");
  Answer = QMessageBox::Yes;
  Form->OpenWorkspaceFile(nullptr, Folder / "a.calc");
  EXPECT_EQ(ReadWhole(Folder / "b.calc"), "# B\nedit b\n");
  EXPECT_EQ(Form->FileName, Folder / "a.calc");
  EXPECT_EQ(Caption(), "ZidazIvav — a.calc");
  EXPECT_EQ(Questions, (std::vector<std::string>{"Save changes to a.calc?", "Save changes to a.calc?",
                                                 "Save changes to b.calc?"}));
}

TEST_F(DocumentLifeCycle, CloseAsksAndStillClosesWhenTheStateCannotBeStored) {
  bool canClose = true;
  // An unmodified document closes without a question.
  Form->FormCloseQuery(canClose);
  EXPECT_TRUE(canClose);
  EXPECT_TRUE(Questions.empty());

  Type("x\n");
  Answer = QMessageBox::Cancel;
  // canClose is still true from the call before, so the false that follows was written by this
  // call. The later call with No starts from false in the same way and has to set true itself.
  Form->FormCloseQuery(canClose);
  EXPECT_FALSE(canClose);
  Answer = QMessageBox::No;
  // The failure comes after the user has agreed to close. It must end up in the status line and
  // not escape FormCloseQuery, or a full disk would keep the window open.
  Form->StoreApplicationState = [] { throw std::runtime_error("disk full"); };
  Form->FormCloseQuery(canClose);
  EXPECT_TRUE(canClose);
  EXPECT_EQ(Form->StatusLabel->text().toStdString(), "Could not save application state: disk full");
  EXPECT_EQ(ReadWhole(Folder / "a.calc"), "# A\n");
}

// With no file name to save to, Yes leads to the save as picker. Cancelling that must count as
// cancelling the whole command, otherwise closing or New would throw the typed text away.
TEST_F(DocumentLifeCycle, YesWithoutAFileOpensSaveAsAndItsCancelStopsTheCommand) {
  TTestFolder empty;
  TCalcForm blank(QStringList{QString::fromStdString(empty.Path)});
  blank.ShowMessage = [this](QMessageBox::Icon, const QString& text) { Messages.push_back(text.toStdString()); };
  blank.AskSaveChanges = [](const QString& q) {
    EXPECT_EQ(q.toStdString(), "Save changes to ?");
    return QMessageBox::Yes;
  };
  int dialogs = 0;
  // Returns an empty name, which stands for a cancelled picker. Closing and New each reach it once
  // through the save, giving 2; had New gone on to its own picker, the count would be 3.
  blank.ChooseSaveFile = [&](const QString& title, const QString&, const QString& name, bool) {
    ++dialogs;
    EXPECT_EQ(title.toStdString(), "Save calculation as");
    EXPECT_EQ(name.toStdString(), "calculation.calc");
    return QString();
  };
  blank.Editor->append("typed");
  bool canClose = true;
  blank.FormCloseQuery(canClose);
  EXPECT_FALSE(canClose);
  blank.NewCalcClick();
  EXPECT_EQ(dialogs, 2); // the command stopped after the cancelled save as
  EXPECT_TRUE(blank.Modified);
  blank.Modified = false;
}

TEST_F(DocumentLifeCycle, SaveWritesInPlaceKeepingModeAndLinks) {
  // A mode with group read and nothing for others shows whether the save keeps the bits or gives
  // the file fresh default ones.
  ASSERT_EQ(chmod((Folder / "a.calc").c_str(), 0640), 0);
  Type("line\n");
  Form->SaveClick();
  struct stat st {};
  ASSERT_EQ(lstat((Folder / "a.calc").c_str(), &st), 0);
  // The mask strips the file type bits from st_mode, leaving the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(ReadWhole(Folder / "a.calc"), "# A\nline\n");
  // No temporary file is left beside the document.
  int entries = 0;
  for (const auto& e : fs::directory_iterator(Folder.Path)) entries += e.path().filename().string()[0] != '.';
  EXPECT_EQ(entries, 2);

  // Through a symbolic link the link's target is written and the link stays.
  fs::create_directory(Folder / "real");
  WriteWhole(Folder / "real/c.calc", "old\n");
  // The target is relative, so it resolves from the folder that holds the link. Replacing the link
  // by a new file would leave real/c.calc with its old text, which the checks below would catch.
  fs::create_symlink("real/c.calc", Folder / "link.calc");
  Form->OpenDocument(Folder / "link.calc");
  Type("new\n");
  Form->SaveClick();
  EXPECT_TRUE(fs::is_symlink(Folder / "link.calc"));
  EXPECT_EQ(ReadWhole(Folder / "real/c.calc"), "old\nnew\n");
  EXPECT_TRUE(Messages.empty());
}

// Tries a name in a subfolder, a name already taken and a free name in turn. The two refusals give
// a message and create or change nothing; the free name becomes the current document.
TEST_F(DocumentLifeCycle, NewCreatesTheStarterOnlyInTheWorkspaceAndNeverOverwrites) {
  const std::string starter = "# New calculation\n\n>>\nA = 100 % m % Length\n<<";
  fs::create_directory(Folder / "sub");
  Chosen = Folder / "sub/n.calc";
  Form->NewCalcClick();
  EXPECT_EQ(Messages, std::vector<std::string>{"Create the file in the current working folder."});
  EXPECT_FALSE(PathExists(Folder / "sub/n.calc"));

  Messages.clear();
  Chosen = Folder / "b.calc";
  Form->NewCalcClick();
  EXPECT_EQ(Messages, std::vector<std::string>{"A file or folder with this name already exists."});
  EXPECT_EQ(ReadWhole(Folder / "b.calc"), "# B\n");
  EXPECT_EQ(Form->FileName, Folder / "a.calc");

  Chosen = Folder / "n.calc";
  Form->NewCalcClick();
  EXPECT_EQ(ReadWhole(Folder / "n.calc"), starter);
  EXPECT_EQ(Form->FileName, Folder / "n.calc");
  EXPECT_FALSE(Form->Modified);
  EXPECT_EQ(Caption(), "ZidazIvav — n.calc");
  EXPECT_EQ(Text(), starter);
  // The starter is the new document's base state, so undo must not lead back to a.calc.
  EXPECT_FALSE(Form->Editor->isUndoAvailable());
  // The browser's selection has to follow the new file, which did not exist when the tree was
  // first filled.
  EXPECT_EQ(Form->WorkspaceBrowser->NodePath(Form->WorkspaceBrowser->Tree->currentItem()), Folder / "n.calc");

  // Cancel on the question stops New before its dialog.
  Type("x\n");
  Answer = QMessageBox::Cancel;
  // The picker count is compared before and after, since the earlier New commands in the test have
  // already logged theirs.
  const std::size_t dialogs = Dialogs.size();
  Form->NewCalcClick();
  EXPECT_EQ(Dialogs.size(), dialogs);
  EXPECT_EQ(Form->FileName, Folder / "n.calc");
}

TEST_F(DocumentLifeCycle, SaveAsElsewhereMovesTheWorkspaceAndRewritesInOneUndoStep) {
  WriteWhole(Folder / "p.png", "new picture");
  const std::string original = "# A\n![p](p.png)\n";
  Form->SetEditorText(original);
  TTestFolder other;
  // A different picture already uses the name in the target folder. The document's own picture
  // must therefore be copied under a free name, p-2.png, and the reference changed to match in
  // both the editor and the saved file.
  WriteWhole(other / "p.png", "another picture");
  Chosen = other / "copy.calc";
  Form->SaveAsClick();
  ASSERT_TRUE(Messages.empty()) << Messages.front();
  EXPECT_EQ(Dialogs, std::vector<std::string>{"Save calculation as|" + Folder.Path + "/|a.calc"});
  EXPECT_EQ(Form->FileName, other / "copy.calc");
  // WorkspaceFolder and the browser's Root hold the path with a trailing slash, while the
  // temporary folder's Path has none.
  EXPECT_EQ(Form->WorkspaceFolder, other.Path + "/");
  EXPECT_EQ(Form->WorkspaceBrowser->Root, other.Path + "/");
  EXPECT_EQ(Form->WorkspaceBrowser->NodePath(Form->WorkspaceBrowser->Tree->currentItem()), other / "copy.calc");
  EXPECT_EQ(Text(), "# A\n![p](p-2.png)\n");
  EXPECT_EQ(ReadWhole(other / "copy.calc"), "# A\n![p](p-2.png)\n");
  EXPECT_EQ(ReadWhole(other / "p-2.png"), "new picture");
  EXPECT_FALSE(Form->Modified);
  EXPECT_EQ(Caption(), "ZidazIvav — copy.calc");
  EXPECT_EQ(Form->StatusLabel->text().toStdString(), "Saved as: " + (other / "copy.calc"));
  // A single undo has to restore the whole original text, so the rewritten reference must not be
  // split over several undo steps.
  Form->Editor->undo();
  EXPECT_EQ(Text(), original);

  // A refusal of save as is shown with its prefix and changes nothing.
  Chosen = other / "copy.txt";
  Form->SaveAsClick();
  EXPECT_EQ(Messages, std::vector<std::string>{"Could not save calculation as: Choose a .calc filename."});
  EXPECT_EQ(Form->FileName, other / "copy.calc");
}

// Opening a folder from the browser moves the workspace and leaves the document alone. FolderClick
// also opens a document from the chosen folder, so it can drop the current edit.
TEST_F(DocumentLifeCycle, WorkspaceFolderCommands) {
  fs::create_directory(Folder / "sub");
  WriteWhole(Folder / "sub/z.calc", "# Z\n");
  Form->OpenWorkspaceFolder(nullptr, Folder / "missing");
  // A file under the name is no folder: the message says what it is.
  Form->OpenWorkspaceFolder(nullptr, Folder / "b.calc");
  EXPECT_EQ(Messages, (std::vector<std::string>{"Folder not found: " + (Folder / "missing"),
                                                "Folder not found: " + (Folder / "b.calc") + " (it is a file, not a folder)"}));
  Type("keep\n");
  // The answer matters for FolderClick further down. Opening the subfolder leaves the edit in
  // place although No is already set.
  Answer = QMessageBox::No;
  Form->OpenWorkspaceFolder(nullptr, Folder / "sub");
  EXPECT_EQ(Form->WorkspaceFolder, Folder / "sub/");
  EXPECT_EQ(Form->FileName, Folder / "a.calc"); // no document is opened or closed
  EXPECT_TRUE(Form->Modified);

  TTestFolder chosen;
  WriteWhole(chosen / "first.calc", "# First\n");
  Form->ChooseFolder = [&](const QString&) { return QString::fromStdString(chosen.Path); };
  Form->FolderClick();
  EXPECT_EQ(Form->WorkspaceFolder, chosen.Path + "/");
  EXPECT_EQ(Form->FileName, chosen / "first.calc");
  // FolderClick left the modified a.calc with the answer No, so "keep" must not have reached the
  // disk.
  EXPECT_EQ(ReadWhole(Folder / "a.calc"), "# A\n");
}

TEST_F(DocumentLifeCycle, SaveAsksBeforeOverwritingAChangeMadeByAnotherProgram) {
  const std::string question = "\"a.calc\" was changed on disk by another program since it was opened or saved here."
                               "\n\nOverwrite it with the text in the editor, reload it from disk and drop the "
                               "unsaved changes, or cancel?";
  // A line appended from a shell, then an edit and Save: cancel keeps both texts as they are.
  WriteElsewhere(Folder / "a.calc", "# A\nexternal line\n");
  Type("typed\n");
  DiskAnswer = TCalcForm::TChangedOnDiskAnswer::Cancel;
  Form->SaveClick();
  EXPECT_EQ(Questions, std::vector<std::string>{question});
  EXPECT_EQ(ReadWhole(Folder / "a.calc"), "# A\nexternal line\n");
  EXPECT_TRUE(Form->Modified);
  EXPECT_EQ(Caption(), "ZidazIvav — a.calc *");

  // Reload takes the file's text and drops the edit.
  DiskAnswer = TCalcForm::TChangedOnDiskAnswer::Reload;
  // After Reload the form must also take over the file's new time, or the next save would ask
  // about the same change again.
  Form->SaveClick();
  EXPECT_EQ(Questions.size(), 2u);
  EXPECT_EQ(Text(), "# A\nexternal line\n");
  EXPECT_FALSE(Form->Modified);
  EXPECT_EQ(ReadWhole(Folder / "a.calc"), "# A\nexternal line\n");

  // The same size, a later time: still a change. Overwrite writes the editor text.
  Type("mine\n");
  // Both versions are 18 bytes, 4 for "# A\n" and 14 for the second line, so a check on size alone
  // would miss the change and overwrite it without asking.
  WriteElsewhere(Folder / "a.calc", "# A\nEXTERNAL LINE\n");
  DiskAnswer = TCalcForm::TChangedOnDiskAnswer::Overwrite;
  Form->SaveClick();
  EXPECT_EQ(Questions.size(), 3u);
  EXPECT_EQ(ReadWhole(Folder / "a.calc"), "# A\nexternal line\nmine\n");
  EXPECT_FALSE(Form->Modified);

  // Our own writes are no change: Save, Save as and New ask nothing.
  Type("again\n");
  Form->SaveClick();
  TTestFolder other;
  Chosen = other / "copy.calc";
  Form->SaveAsClick();
  Type("copy\n");
  Form->SaveClick();
  // Save as has moved the workspace to this folder, and New accepts names in the current workspace
  // only.
  Chosen = other / "new.calc";
  Form->NewCalcClick();
  Type("new\n");
  Form->SaveClick();
  EXPECT_EQ(Questions.size(), 3u);
  EXPECT_TRUE(Messages.empty()) << Messages.front();
  EXPECT_EQ(ReadWhole(other / "copy.calc"), "# A\nexternal line\nmine\nagain\ncopy\n");

  // Yes to the question on unsaved changes, then Cancel here: the command stops.
  WriteElsewhere(other / "new.calc", "changed elsewhere");
  Type("more\n");
  Answer = QMessageBox::Yes;
  DiskAnswer = TCalcForm::TChangedOnDiskAnswer::Cancel;
  Form->OpenWorkspaceFile(nullptr, Folder / "b.calc");
  EXPECT_EQ(Form->FileName, other / "new.calc");
  EXPECT_EQ(ReadWhole(other / "new.calc"), "changed elsewhere");
}

// Replacing the file by renaming a new one over it would detach a.calc from its second name:
// a-link.calc would keep the old text and the link count would fall to 1. The save has to write
// into the existing file.
TEST_F(DocumentLifeCycle, SaveKeepsHardLinksTogether) {
  fs::create_hard_link(Folder / "a.calc", Folder / "a-link.calc");
  Type("both names\n");
  Form->SaveClick();
  EXPECT_TRUE(Messages.empty());
  EXPECT_EQ(ReadWhole(Folder / "a-link.calc"), "# A\nboth names\n");
  EXPECT_EQ(fs::hard_link_count(Folder / "a.calc"), 2u);
}

// A read-only document is refused with the system's reason, whoever runs the tests (as root the
// save runs in a child that has given up root).
const char* StopSaveAt = nullptr;

// Called with the name of each step a save reaches, and ends the process at the one named by
// StopSaveAt. SIGKILL cannot be caught, so no destructor or clean-up code runs, much as in a
// sudden crash. With StopSaveAt null it does nothing.
void KillSaveAtStep(const char* step) {
  if (StopSaveAt && std::string(step) == StopSaveAt) ::raise(SIGKILL);
}

// A save killed midway, by either road: the next opening offers the whole text it was writing
// when the file may hold a mix, and clears the temporary file of a replace that never happened,
// with the work folders of programs that have ended.
TEST_F(DocumentLifeCycle, OpeningAfterAKilledSaveOffersTheWholeTextAndClearsWhatItLeft) {
  // Road is how the save reaches the file, Step the point where it is killed, Answer the reply on
  // the next opening, and Offered whether that opening should ask at all.
  struct Case {
    std::string Road, Step;
    QMessageBox::StandardButton Answer;
    bool Offered;
  };
  // With a hard link the save writes into the document itself, so a kill can leave a mix of old
  // and new text and the full text is offered. On the replace road the document is untouched until
  // the swap, so there is nothing to offer, just a temporary file to clear.
  const std::vector<Case> cases = {
      {"hard link", "half written", QMessageBox::Yes, true},
      {"hard link", "half written", QMessageBox::No, true},
      {"hard link", "copy written", QMessageBox::Yes, true},
      {"replace", "temporary written", QMessageBox::Yes, false},
  };
  // The old text is 110033 bytes and the new one 17, so a file overwritten from the start but not
  // yet cut to length would still carry a long tail of old text.
  const std::string oldText = "# The old text of this document\n" + std::string(110000, 'o') + "\n";
  const std::string newText = "# Short new text\n";
  // Gives a process number that belongs to a program which has ended; the work folder made below
  // carries it in its name. _exit skips the exit handlers inherited from the test program, and
  // waitpid reaps the child so that it does not linger as a zombie.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Road + ", killed at " + c.Step + (c.Answer == QMessageBox::Yes ? ", Yes" : ", No"));
    const std::string doc = Folder / "killed.calc";
    fs::remove(doc);
    // The second name left by an earlier case would keep the link count at 2 and send the
    // "replace" case down the hard link road.
    fs::remove(Folder / "second.calc");
    WriteWhole(doc, oldText);
    if (c.Road == "hard link") fs::create_hard_link(doc, Folder / "second.calc");
    fs::create_directories(Folder / (".calc-build/preview-" + std::to_string(ended)));
    // The hook and the step name are set inside the child, so the saves made later by the form in
    // this process are not stopped.
    const std::string result = RunInChild([&] {
      StopSaveAt = c.Step.c_str();
      FileSystem::SetSaveStepHook(KillSaveAtStep);
      // Control comes back from this call only if the named step was not reached; the string
      // returned then makes the check on signal 9 fail with a clear text.
      FileSystem::SaveFileReplacing(doc, newText);
      return std::string("not stopped");
    }, false);
    ASSERT_EQ(result, "killed by signal 9");

    Questions.clear();
    Answer = c.Answer;
    Form->OpenDocument(doc);
    // Fatal on purpose, because Questions[0] is read next and would be out of bounds if nothing
    // had been asked.
    ASSERT_EQ(Questions.size(), c.Offered ? 1u : 0u);
    if (c.Offered) {
      EXPECT_NE(Questions[0].find("Interrupted save|A save of \"killed.calc\" was stopped"), std::string::npos);
    }
    // The text being saved is taken over only when it is offered and accepted. Otherwise the
    // editor shows the file exactly as the kill left it, mixed or whole.
    const bool taken = c.Offered && c.Answer == QMessageBox::Yes;
    EXPECT_EQ(Text(), taken ? newText : ReadWhole(doc));
    // Text taken over exists in the editor but not yet in the document on disk, so it must count
    // as an unsaved change.
    EXPECT_EQ(Form->Modified, taken);
    EXPECT_EQ(Temporaries(Folder.Path), 1) << "only .calc-build stays";
    EXPECT_FALSE(fs::exists(Folder / (".calc-build/preview-" + std::to_string(ended))));
    if (taken) {
      Form->SaveClick();
      EXPECT_EQ(ReadWhole(doc), newText);
    }
    // What was answered holds: the next opening asks nothing.
    Questions.clear();
    Form->OpenDocument(doc);
    EXPECT_TRUE(Questions.empty());
    Form->Modified = false;
  }
}

TEST_F(DocumentLifeCycle, SaveRefusesADocumentTheUserMayNotWrite) {
  // The folder is open to everyone, so a child running as another user could create files in it.
  // The refusal then has to come from the document's own mode, 0444, and not from the folder.
  ASSERT_EQ(::chmod(Folder.Path.c_str(), 0777), 0);
  ASSERT_EQ(::chmod((Folder / "a.calc").c_str(), 0444), 0);
  Type("lost?\n");
  // The child works on its own copy of the form, so its Modified flag and last message come back
  // as one string; the form in this process does not change.
  const std::string result = RunInChild([this] {
    Form->SaveClick();
    return (Form->Modified ? "modified|" : "saved|") + (Messages.empty() ? std::string() : Messages.back());
  }, true);
  EXPECT_EQ(result, "modified|Could not save the file: " + (Folder / "a.calc") + " (Could not write " +
                        (Folder / "a.calc") + ": Permission denied)");
  EXPECT_EQ(ReadWhole(Folder / "a.calc"), "# A\n");
  EXPECT_EQ(fs::status(Folder / "a.calc").permissions() & fs::perms::all, fs::perms(0444));
  EXPECT_EQ(Temporaries(Folder.Path), 0);
}

// Under a file-size limit the program stays up: the save fails with the reason, the old text stays
// and no temporary file is left.
TEST_F(DocumentLifeCycle, SaveBeyondAFileSizeLimitIsReportedAndTheProgramStaysUp) {
  // With the 4 bytes of "# A\n" and the newline the text is 8197 bytes, about twice the limit of
  // 4096 given to the child below.
  Type(std::string(8192, 'x') + "\n");
  // Under POSIX a write past the limit raises SIGXFSZ, which ends a process by default. Getting
  // the save's message back, rather than a report of a signal, shows that the child survived the
  // failed write.
  const std::string result = RunInChild([this] {
    Form->SaveClick();
    return (Form->Modified ? "modified|" : "saved|") + (Messages.empty() ? std::string() : Messages.back());
  }, false, 4096);
  EXPECT_EQ(result, "modified|Could not save the file: " + (Folder / "a.calc") + " (Could not write " +
                        (Folder / "a.calc") + ": File too large)");
  EXPECT_EQ(ReadWhole(Folder / "a.calc"), "# A\n");
  EXPECT_EQ(Temporaries(Folder.Path), 0);
}

// The three bytes EF BB BF are not shown as text in the editor but belong to the document: Save
// and Save as put them back in front. CRLF line ends pass through unchanged.
TEST_F(DocumentLifeCycle, AByteOrderMarkIsKeptAndAFileThatIsNotUtf8IsReported) {
  WriteWhole(Folder / "bom.calc", "\xEF\xBB\xBF# Caf\xC3\xA9\r\n");
  Form->OpenDocument(Folder / "bom.calc");
  EXPECT_EQ(Text(), "# Caf\xC3\xA9\r\n");
  EXPECT_EQ(Form->StatusLabel->text().toStdString(), "Document opened — waiting for preview");
  Type("more\r\n");
  Form->SaveClick();
  EXPECT_EQ(ReadWhole(Folder / "bom.calc"), "\xEF\xBB\xBF# Caf\xC3\xA9\r\nmore\r\n");
  TTestFolder other;
  Chosen = other / "copy.calc";
  Form->SaveAsClick();
  EXPECT_EQ(ReadWhole(other / "copy.calc"), "\xEF\xBB\xBF# Caf\xC3\xA9\r\nmore\r\n");
  EXPECT_EQ(Text(), "# Caf\xC3\xA9\r\nmore\r\n");

  // E9 followed by a newline is not valid UTF-8, since E9 must be followed by two continuation
  // bytes. Read as Latin-1 it is é, which the save writes as C3 A9.
  WriteWhole(Folder / "latin.calc", "# Caf\xE9\n");
  Form->OpenDocument(Folder / "latin.calc");
  EXPECT_EQ(Text(), "# Caf\xC3\xA9\n");
  EXPECT_EQ(Form->StatusLabel->text().toStdString(),
            "Document opened — the file is not UTF-8: its bytes were read as Latin-1 characters, and Save will "
            "write them as UTF-8");
  Form->SaveClick();
  EXPECT_EQ(ReadWhole(Folder / "latin.calc"), "# Caf\xC3\xA9\n");
  Form->OpenDocument(Folder / "b.calc");
  Type("x\n");
  Form->SaveClick();
  EXPECT_EQ(ReadWhole(Folder / "b.calc"), "# B\nx\n"); // no mark of the earlier document
  EXPECT_TRUE(Messages.empty());

  // Nor after the marked document was deleted and a new text is saved.
  Form->OpenDocument(other / "copy.calc");
  // Yes here answers the delete command's confirmation.
  Answer = QMessageBox::Yes;
  Form->WorkspaceFileAction(nullptr, other / "copy.calc", "delete");
  ASSERT_TRUE(Form->FileName.empty());
  // The saved file has to be exactly "fresh\n", which also shows that deleting the document
  // emptied the editor.
  Type("fresh\n");
  Chosen = other / "fresh.calc";
  Form->SaveAsClick();
  EXPECT_EQ(ReadWhole(other / "fresh.calc"), "fresh\n");
}

// With automatic rendering the render armed by opening the file answers within a second: the
// notice that the file is not UTF-8 stays in front of that render's status.
TEST_F(DocumentLifeCycle, TheNoticeOfAFileThatIsNotUtf8OutlastsTheRenderOfTheOpening) {
  const std::string notice =
      "Document opened — the file is not UTF-8: its bytes were read as Latin-1 characters, and Save will write "
      "them as UTF-8";
  WriteWhole(Folder / "latin.calc", "# Caf\xE9\n");
  Form->HelperFolder = HelperFolder();
  // Switched on before the document is opened, because it is the opening that arms the timer.
  Form->AutomaticCheck->setChecked(true);
  Form->OpenDocument(Folder / "latin.calc");
  EXPECT_EQ(Form->StatusLabel->text().toStdString(), notice);
  ASSERT_TRUE(Form->AutoRenderTimer->isActive());
  Form->Render(); // as the timer would
  // The render runs in the background, and its status is in place once RenderJob is empty again.
  ASSERT_TRUE(WaitUntil([this] { return !Form->RenderJob; }));
  EXPECT_EQ(Form->StatusLabel->text().toStdString(),
            notice + " • Preview updated • 1 page(s) • PDF available • Ctrl+S to save");

  // A file that is UTF-8 opened before that render leaves the render's status alone.
  Form->OpenDocument(Folder / "latin.calc");
  Form->OpenDocument(Folder / "b.calc");
  Form->Render();
  ASSERT_TRUE(WaitUntil([this] { return !Form->RenderJob; }));
  EXPECT_EQ(Form->StatusLabel->text().toStdString(), "Preview updated • 1 page(s) • PDF available • Ctrl+S to save");
}

// A missing image no longer blocks Save as: the question names it, and the document is saved with
// every file that exists.
TEST_F(DocumentLifeCycle, SaveAsOffersToLeaveOutMissingFiles) {
  const std::string text = "# A\n![1](img/sketch-1.png)\n![2](img/sketch-2.png)\n";
  fs::create_directory(Folder / "img");
  WriteWhole(Folder / "img/sketch-1.png", "one");
  Form->SetEditorText(text);
  const std::string question = "Save calculation as|These files that the document refers to were not found:\n\n"
                               "    img/sketch-2.png\n\nSave the document without them? Every other associated "
                               "file is copied.";
  TTestFolder rescue;
  Chosen = rescue / "rescued.calc";
  // No must stop before anything is written: the target folder stays empty and a.calc stays the
  // current document.
  Answer = QMessageBox::No;
  Form->SaveAsClick();
  EXPECT_EQ(Questions, std::vector<std::string>{question});
  EXPECT_TRUE(Messages.empty());
  EXPECT_EQ(Form->FileName, Folder / "a.calc");
  EXPECT_TRUE(fs::is_empty(rescue.Path));

  Answer = QMessageBox::Yes;
  Form->SaveAsClick();
  EXPECT_EQ(Questions.size(), 2u);
  ASSERT_TRUE(Messages.empty()) << Messages.front();
  EXPECT_EQ(Form->FileName, rescue / "rescued.calc");
  // The text is saved unchanged, so the reference to the missing picture stays in the document and
  // works again if the file turns up.
  EXPECT_EQ(ReadWhole(rescue / "rescued.calc"), text);
  EXPECT_EQ(ReadWhole(rescue / "img/sketch-1.png"), "one");
  EXPECT_FALSE(PathExists(rescue / "img/sketch-2.png"));
  EXPECT_FALSE(Form->Modified);
}

// The question itself, as the user sees it (written to screenshots/ of the build folder).
TEST(DocumentLifeCycleDialogs, TheMissingFilesQuestionNamesTheFilesAndSavesOnYes) {
  TestApplication();
  TTestFolder folder;
  WriteWhole(folder / "report.calc", "# Report\n![Sketch](img/sketch-2.png)\n![Plan](plan.png)\n");
  WriteWhole(folder / "plan.png", "plan");
  TCalcForm form(QStringList{QString::fromStdString(folder.Path)});
  form.AutoRenderTimer->stop();
  form.AutomaticCheck->setChecked(false);
  std::vector<std::string> messages;
  form.ShowMessage = [&](QMessageBox::Icon, const QString& text) { messages.push_back(text.toStdString()); };
  TTestFolder rescue;
  form.ChooseSaveFile = [&](const QString&, const QString&, const QString&, bool) {
    return QString::fromStdString(rescue / "report.calc");
  };
  form.show();
  std::string shown;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The timer can fire before the box is up, when there is no modal widget or the cast gives
    // null. It then simply tries again 20 ms later.
    if (!box || !box->isVisible()) return;
    // Stopped before the screenshot, so that events handled while it is taken cannot start this
    // lambda a second time.
    answer.stop();
    // The text is copied before the click, because the box closes with it and the check below runs
    // after SaveAsClick has returned.
    shown = box->text().toStdString();
    SaveScreenshot(*box, "save-as-missing-files.png");
    box->button(QMessageBox::Yes)->click();
  });
  answer.start(20);
  form.SaveAsClick(); // the real question, answered by the timer
  EXPECT_NE(shown.find("img/sketch-2.png"), std::string::npos) << shown;
  EXPECT_EQ(form.FileName, rescue / "report.calc");
  EXPECT_EQ(ReadWhole(rescue / "plan.png"), "plan");
  EXPECT_TRUE(messages.empty());
}

} // namespace
