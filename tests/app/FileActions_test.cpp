// The workspace browser's file actions carried out by the main window on a temporary workspace,
// with the questions and the import dialog answered by the test.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <Qsci/qsciscintilla.h>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

#include "AppTest.h"
#include "app/MainForm.h"
#include "app/WorkspaceBrowser.h"
#include "dialogs/ImportFileDialog.h"

namespace {

// Runs a real TCalcForm on a temporary workspace and checks what each file action leaves on disk,
// in the editor, in the caption and in the status line. Act hands a path and an action name to the
// form, whose dialogs are replaced by callbacks that record what was asked and answer from Typed
// and Yes. A test therefore sets its answers first, acts, and then compares Messages, Queries and
// Questions. The form starts with a.calc open, so expectations on the text begin from that file
// unless a test opens or sets something else.
class FileActions : public ::testing::Test {
protected:
  void SetUp() override {
    // Qt widgets need an application object, so this has to come before the form is built.
    TestApplication();
    ::mkdir((Folder / "img").c_str(), 0777);
    ::mkdir((Folder / "other").c_str(), 0777);
    ::mkdir((Folder / "empty").c_str(), 0777);
    // One include and two references to the same image, one of them with a width, let the rename
    // tests see that every reference changes and that the width suffix survives.
    WriteWhole(Folder / "a.calc", "# A\n>> include \"b.calc\" <<\n![Plan](img/plan.png){width=50%}\n![Plan](img/plan.png)\n");
    WriteWhole(Folder / "b.calc", "# B\n");
    WriteWhole(Folder / "img/plan.png", "png");
    WriteWhole(Folder / "other/c.calc", "# C\n");
    // The form opens a document from the folder while it is being built, so the files above must
    // already exist.
    Form = std::make_unique<TCalcForm>(QStringList{QString::fromStdString(Folder.Path)});
    // Rendering is kept out of the tests that do not ask for it. The timer is stopped as well, in
    // case opening the document has already armed it.
    Form->AutomaticCheck->setChecked(false);
    Form->AutoRenderTimer->stop();
    Form->ShowMessage = [this](QMessageBox::Icon, const QString& text) { Messages.push_back(text.toStdString()); };
    // The offered value is recorded before it is overwritten, so Queries shows what the user would
    // have seen in the field. An empty Typed acts as Cancel, which also ends a prompt that keeps
    // asking again after refused names.
    Form->InputQuery = [this](const QString& caption, const QString& prompt, QString& value) {
      Queries.push_back(caption.toStdString() + "|" + prompt.toStdString() + "|" + value.toStdString());
      if (Typed.empty()) return false;
      value = QString::fromStdString(Typed.front());
      Typed.pop_front();
      return true;
    };
    // Yes is read when the question comes up, so a test can change the answer after SetUp.
    Form->ConfirmYesNo = [this](const QString& caption, const QString& question) {
      Questions.push_back(caption.toStdString() + "|" + question.toStdString());
      return Yes;
    };
  }
  // The form is destroyed here and not with the members: its callbacks write to the vectors
  // declared after it, and those would be destroyed first.
  void TearDown() override {
    Form->Modified = false;
    Form.reset();
  }

  // Goes straight to the handler with a null sender. The route through the browser widget is
  // covered by BrowserEventsReachTheWindow.
  void Act(const std::string& path, const std::string& action) { Form->WorkspaceFileAction(nullptr, path, action); }
  std::string Status() const { return Form->StatusLabel->text().toStdString(); }
  std::string Text() const { return Form->EditorText(); }
  // Line and column both count from zero.
  void CaretAt(int line, int column) { Form->Editor->setCursorPosition(line, column); }

  // Declared before Form so that the folder outlives the window working in it.
  TTestFolder Folder;
  std::unique_ptr<TCalcForm> Form;
  std::vector<std::string> Messages, Queries, Questions;
  std::deque<std::string> Typed;
  bool Yes = true;
};

TEST_F(FileActions, NewFolderAsksAgainAfterARefusedNameAndTrimsTheName) {
  // The first name collides with the folder made in SetUp and is refused; the second is accepted
  // once its blanks are removed.
  Typed = {"img", "  Loads  "};
  Act(Folder.Path, "new_folder");
  ASSERT_EQ(Queries.size(), 2u);
  EXPECT_EQ(Queries[0], "Create New Folder|Folder name:|New Folder");
  EXPECT_EQ(Queries[1], "Create New Folder|Folder name:|img"); // the typed text comes back
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], "A file or folder with this name already exists.");
  struct stat st {};
  EXPECT_EQ(::stat((Folder / "Loads").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(Status(), "Folder created: Loads");
}

TEST_F(FileActions, IncludeCalculationStartsItsOwnLineAndImageTakesItsRelativePath) {
  Form->SetEditorText("x\n");
  CaretAt(0, 0);
  Act(Folder / "b.calc", "include");
  EXPECT_EQ(Text(), ">> include \"b.calc\" <<\nx\n");
  EXPECT_TRUE(Form->Modified);
  // The caret now stands behind the x, so a line break is needed before the include. The include
  // brings its own break, and the one that followed x stays behind it, hence the empty line at the
  // end.
  CaretAt(1, 1);
  Act(Folder / "b.calc", "include");
  EXPECT_EQ(Text(), ">> include \"b.calc\" <<\nx\n>> include \"b.calc\" <<\n\n");
  Form->SetEditorText("");
  Act(Folder / "img/plan.png", "include");
  // The path is relative to the folder of the open document, and an image gets no line break of
  // its own.
  EXPECT_EQ(Text(), "![Image](img/plan.png)");
  EXPECT_TRUE(Messages.empty());
}

TEST_F(FileActions, IncludeRefusals) {
  // A folder, the open document itself, and a calculation from another folder: each has its own
  // message.
  const std::pair<std::string, std::string> cases[] = {
      {Folder / "img", "Include accepts only .calc or .png files."},
      {Folder / "a.calc", "A calculation cannot include itself."},
      {Folder / "other/c.calc", "Include accepts calculations from the same folder as the current document."},
  };
  const std::string before = Text();
  for (const auto& [path, message] : cases) {
    // Cleared on each round so that the count below covers one case only.
    Messages.clear();
    Act(path, "include");
    ASSERT_EQ(Messages.size(), 1u) << path;
    EXPECT_EQ(Messages[0], message);
  }
  EXPECT_EQ(Text(), before);
}

TEST_F(FileActions, RenameImageRewritesEveryReferenceAndKeepsTheExtension) {
  // The first answer lacks the extension and is refused, so the second query offers "site" again
  // instead of the old name.
  Typed = {"site", "site.png"};
  Act(Folder / "img/plan.png", "rename");
  ASSERT_EQ(Queries.size(), 2u);
  EXPECT_EQ(Queries[0], "Rename Image|Image filename:|plan.png");
  EXPECT_EQ(Queries[1], "Rename Image|Image filename:|site");
  EXPECT_EQ(Messages, std::vector<std::string>{"Enter a .png filename."});
  EXPECT_TRUE(PathExists(Folder / "img/site.png"));
  EXPECT_FALSE(PathExists(Folder / "img/plan.png"));
  // Both image references change while the width and the include line stay as they were.
  EXPECT_EQ(Text(), "# A\n>> include \"b.calc\" <<\n![Plan](img/site.png){width=50%}\n![Plan](img/site.png)\n");
  EXPECT_TRUE(Form->Modified);
  EXPECT_EQ(Status(), "Image renamed. References in the current document were updated.");
}

TEST_F(FileActions, RenameCalculationAndFolders) {
  Typed = {"beam.calc"};
  Act(Folder / "b.calc", "rename");
  // Renaming an included calculation rewrites the include line and leaves the image references
  // alone.
  EXPECT_EQ(Text(), "# A\n>> include \"beam.calc\" <<\n![Plan](img/plan.png){width=50%}\n![Plan](img/plan.png)\n");

  // A folder the document refers to: the references through it follow.
  Typed = {"pictures"};
  Act(Folder / "img", "rename");
  EXPECT_TRUE(PathExists(Folder / "pictures/plan.png"));
  EXPECT_NE(Text().find("](pictures/plan.png){width=50%}"), std::string::npos);
  // No reference may still start with the old folder name, including the one without a width.
  EXPECT_EQ(Text().find("](img/"), std::string::npos);

  // The open document itself, then the folder that holds it: FileName follows, the text stays.
  Form->SaveClick();
  Typed = {"main.calc"};
  Act(Folder / "a.calc", "rename");
  EXPECT_EQ(Form->FileName, Folder / "main.calc");
  // No star in the caption: the rewritten references had modified the document, but the save above
  // cleared that.
  EXPECT_EQ(Form->windowTitle().toStdString(), "ZidazIvav — main.calc");
  Form->OpenDocument(Folder / "other/c.calc");
  Typed = {"moved"};
  Act(Folder / "other", "rename");
  // Only the folder part of the open document's path changes when a parent folder is renamed.
  EXPECT_EQ(Form->FileName, Folder / "moved/c.calc");
  EXPECT_EQ(Text(), "# C\n");
  EXPECT_FALSE(Form->Modified);

  // Same name: nothing asked further, nothing moved.
  Queries.clear();
  Typed = {"main.calc"};
  // The typed name exists already, but it is the entry's own, so it must not be refused as taken.
  Act(Folder / "main.calc", "rename");
  EXPECT_TRUE(PathExists(Folder / "main.calc"));
  EXPECT_TRUE(Messages.empty());
}

// The open document renamed while it holds unsaved changes: the caption keeps saying so, and the
// next Save writes the new name without asking about changes on disk.
TEST_F(FileActions, RenamingTheModifiedDocumentKeepsItMarkedModified) {
  // Counts questions about changes on disk. It must still be zero after both saves, since a rename
  // by the program itself is no outside change.
  int diskQuestions = 0;
  Form->AskChangedOnDisk = [&](const QString&) {
    ++diskQuestions;
    return TCalcForm::TChangedOnDiskAnswer::Cancel;
  };
  // Appending through the editor widget marks the document as modified, as a user's typing would.
  Form->Editor->append("unsaved\n");
  Typed = {"main.calc"};
  Act(Folder / "a.calc", "rename");
  EXPECT_EQ(Form->FileName, Folder / "main.calc");
  EXPECT_TRUE(Form->Modified);
  EXPECT_EQ(Form->windowTitle().toStdString(), "ZidazIvav — main.calc *");
  Form->SaveClick();
  // The first four characters are the old heading, so the save wrote the whole text and not just
  // the added line.
  EXPECT_EQ(ReadWhole(Folder / "main.calc").substr(0, 4), "# A\n");
  EXPECT_NE(ReadWhole(Folder / "main.calc").find("unsaved\n"), std::string::npos);

  // The folder that holds the document.
  Form->OpenDocument(Folder / "other/c.calc");
  Form->Editor->append("unsaved too\n");
  Typed = {"papers"};
  Act(Folder / "other", "rename");
  EXPECT_EQ(Form->FileName, Folder / "papers/c.calc");
  EXPECT_EQ(Form->windowTitle().toStdString(), "ZidazIvav — c.calc *");
  Form->SaveClick();
  EXPECT_EQ(ReadWhole(Folder / "papers/c.calc"), "# C\nunsaved too\n");
  EXPECT_EQ(diskQuestions, 0);
  EXPECT_FALSE(Form->Modified);
  EXPECT_TRUE(Messages.empty());
}

TEST_F(FileActions, TheMoveOfARenameNeverReplacesAnEntry) {
  // A name taken after the name check (by another program) makes the move fail, not replace.
  WriteWhole(Folder / "late.calc", "# Late\n");
  // Both files must keep their contents after the refused move: neither the target is replaced nor
  // the source lost.
  EXPECT_FALSE(FileSystem::RenamePathNoReplace(Folder / "b.calc", Folder / "late.calc"));
  EXPECT_EQ(ReadWhole(Folder / "late.calc"), "# Late\n");
  EXPECT_EQ(ReadWhole(Folder / "b.calc"), "# B\n");
  EXPECT_TRUE(FileSystem::RenamePathNoReplace(Folder / "b.calc", Folder / "free.calc"));
  EXPECT_EQ(ReadWhole(Folder / "free.calc"), "# B\n");
}

TEST_F(FileActions, RootIsProtectedAndOnlyEmptyFoldersAreDeleted) {
  // The root is recognised with and without its closing slash.
  Act(Folder.Path + "/", "rename");
  Act(Folder.Path, "delete");
  // This folder still holds plan.png, so it does not count as empty.
  Act(Folder / "img", "delete");
  EXPECT_EQ(Messages, (std::vector<std::string>{"The current workspace root cannot be renamed or deleted here.",
                                                "The current workspace root cannot be renamed or deleted here.",
                                                "Only empty folders can be deleted. Move or remove their files first."}));
  // The refusals come before the confirmation, so nobody is asked about a deletion that cannot
  // happen.
  EXPECT_TRUE(Questions.empty());

  Act(Folder / "empty", "delete");
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Questions[0], "Delete Folder|Delete \"empty\" from disk? Document references will remain.");
  EXPECT_FALSE(PathExists(Folder / "empty"));
  EXPECT_EQ(Status(), "Folder deleted — preview out of date");

  // Declining the question must leave the file in place.
  Yes = false;
  Act(Folder / "b.calc", "delete");
  EXPECT_TRUE(PathExists(Folder / "b.calc"));
}

TEST_F(FileActions, DeletingTheOpenCalculationLeavesNoDocumentAndNoUndoHistory) {
  Form->Editor->append("edit\n");
  ASSERT_TRUE(Form->Modified);
  // Noted beforehand because only its growth is checked, not a particular value.
  const auto generation = Form->RenderGeneration;
  // Switched on so that the idle timer checked below results from the deletion and not from
  // automatic rendering being off.
  Form->AutomaticCheck->setChecked(true);
  Act(Folder / "a.calc", "delete");
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Questions[0],
            "Delete Calculation|Delete the current calculation \"a.calc\" from disk? Unsaved changes will be discarded.");
  EXPECT_FALSE(PathExists(Folder / "a.calc"));
  EXPECT_EQ(Text(), "");
  // Undo must not bring back the text of a deleted file into a window that has no document.
  EXPECT_FALSE(Form->Editor->isUndoAvailable());
  EXPECT_TRUE(Form->FileName.empty());
  EXPECT_FALSE(Form->Modified);
  EXPECT_GT(Form->RenderGeneration, generation);
  EXPECT_FALSE(Form->AutoRenderTimer->isActive());
  EXPECT_EQ(Form->windowTitle().toStdString(), "NORVO Math — Calculation workspace");
  EXPECT_EQ(Status(), "Calculation deleted. Open or create a document.");

  // b.calc could be included a moment ago; without an open document there is nothing to insert it
  // into.
  Act(Folder / "b.calc", "include");
  EXPECT_EQ(Messages.back(), "Create or open a .calc document before including a file.");
}

TEST_F(FileActions, ImportCreatesTheFileAndMarksThePreviewStale) {
  WriteWhole(Folder / "outside.png", "\x89PNG");
  TTestFolder source;
  // The contents hold a carriage return and control bytes, so the comparison after the import
  // shows a byte for byte copy.
  WriteWhole(source / "sketch.png", "\x89PNG\r\n\x1a\n");
  // Fills in and confirms the dialog without showing it. The cast to a reference throws if the
  // form runs a different dialog.
  Form->RunDialog = [&](QDialog& dialog) {
    auto& import = dynamic_cast<TImportFileDialog&>(dialog);
    EXPECT_EQ(import.DestinationFolder, Folder / "img");
    import.SourceEdit->setText(QString::fromStdString(source / "sketch.png"));
    import.NameEdit->setText("sketch.png");
    import.ImportClick();
    // The form learns from this result whether the import was accepted.
    return import.result();
  };
  const auto generation = Form->RenderGeneration;
  Act(Folder / "img", "import");
  EXPECT_EQ(ReadWhole(Folder / "img/sketch.png"), "\x89PNG\r\n\x1a\n");
  EXPECT_GT(Form->RenderGeneration, generation);
  EXPECT_EQ(Status(), "Imported: sketch.png");
  // The import adds a file but does not touch the document text.
  EXPECT_FALSE(Form->Modified);

  Form->RunDialog = [](QDialog&) { return static_cast<int>(QDialog::Rejected); };
  // A marker text, so that any status written after a rejected dialog would show.
  Form->StatusLabel->setText("x");
  Act(Folder / "img", "import");
  EXPECT_EQ(Status(), "x");
}

TEST_F(FileActions, TheImportMessageStaysInFrontOfTheRenderItArmed) {
  TTestFolder source;
  // The two bytes FF and FE are never valid in UTF-8. Each is replaced by one U+FFFD, which is EF
  // BF BD in UTF-8, so two of them are expected in the imported text.
  WriteWhole(source / "sheet.sm",
             "<worksheet><regions><region top=\"1\"><text><content><p>Load \xFF\xFE case</p></content></text>"
             "</region></regions></worksheet>");
  Form->OpenDocument(Folder / "b.calc");
  Form->HelperFolder = HelperFolder();
  // Needed for the import to arm the timer.
  Form->AutomaticCheck->setChecked(true);
  Form->RunDialog = [&](QDialog& dialog) {
    auto& import = dynamic_cast<TImportFileDialog&>(dialog);
    import.SourceEdit->setText(QString::fromStdString(source / "sheet.sm"));
    import.ImportClick();
    return import.result();
  };
  Act(Folder.Path, "import");
  const std::string imported = "Imported: sheet.calc (text that was not valid UTF-8 was replaced by \xEF\xBF\xBD)";
  EXPECT_EQ(Status(), imported);
  EXPECT_NE(ReadWhole(Folder / "sheet.calc").find("Load \xEF\xBF\xBD\xEF\xBF\xBD case\n"), std::string::npos);
  ASSERT_TRUE(Form->AutoRenderTimer->isActive());

  Form->Render(); // as the timer would
  // The import message stays in front of the render's own status, so that the warning about
  // replaced text is not lost at once.
  EXPECT_EQ(Status(), imported + " • Calculating and rendering…");
  ASSERT_TRUE(WaitUntil([this] { return !Form->RenderJob; }));
  EXPECT_EQ(Status(), imported + " • Preview updated • 1 page(s) • PDF available • Ctrl+S to save");
  // The next render has a status of its own.
  Form->Render();
  // The prefix lasts for one render only.
  EXPECT_EQ(Status(), "Calculating and rendering…");
  // The second job is awaited too, so that the form is not torn down while it runs.
  ASSERT_TRUE(WaitUntil([this] { return !Form->RenderJob; }));
}

TEST_F(FileActions, OpenAndUnknownActions) {
  Act(Folder.Path, "open"); // the root: nothing
  EXPECT_EQ(Form->WorkspaceFolder, Folder.Path + "/");
  Act(Folder / "b.calc", "open");
  EXPECT_EQ(Form->FileName, Folder / "b.calc");
  // Opening a folder other than the root makes it the new workspace, and its stored path ends in a
  // slash.
  Act(Folder / "other", "open");
  EXPECT_EQ(Form->WorkspaceFolder, Folder / "other/");
  Act(Folder / "b.calc", "Delete"); // names are compared exactly
  EXPECT_TRUE(PathExists(Folder / "b.calc"));
  EXPECT_TRUE(Messages.empty());
}

TEST_F(FileActions, BrowserEventsReachTheWindow) {
  // ActionClick takes no path and works on the selection, so the entry must be selected first.
  Form->WorkspaceBrowser->SelectPath(Folder / "b.calc");
  Form->WorkspaceBrowser->ActionClick(2); // include
  EXPECT_NE(Text().find(">> include \"b.calc\" <<"), std::string::npos);
}

} // namespace

namespace {

TEST_F(FileActions, NewFolderThatCannotBeMadeIsReported) {
  Typed = {std::string(300, 'a')}; // longer than a file name may be
  Act(Folder / "empty", "new_folder");
  EXPECT_EQ(Messages, std::vector<std::string>{"Could not create the folder."});
  // The second query finds Typed empty and is cancelled, which ends the asking.
  EXPECT_EQ(Queries.size(), 2u); // asked again
}

} // namespace
