// The document life cycle of the main window: the unsaved-changes question, caption, save, save
// as, new and the workspace commands, with the questions and pickers answered by the test.
#include <QCheckBox>
#include <QLabel>
#include <QTreeWidget>
#include <Qsci/qsciscintilla.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

#include "AppTest.h"
#include "app/MainForm.h"
#include "app/WorkspaceBrowser.h"

namespace {

namespace fs = std::filesystem;

class DocumentLifeCycle : public ::testing::Test {
protected:
  void SetUp() override {
    TestApplication();
    WriteWhole(Folder / "a.calc", "# A\n");
    WriteWhole(Folder / "b.calc", "# B\n");
    Form = std::make_unique<TCalcForm>(QStringList{QString::fromStdString(Folder.Path)});
    Form->AutoRenderTimer->stop();
    Form->AutomaticCheck->setChecked(false); // no render starts while the tests run
    Form->ShowMessage = [this](QMessageBox::Icon, const QString& text) { Messages.push_back(text.toStdString()); };
    Form->AskSaveChanges = [this](const QString& question) {
      Questions.push_back(question.toStdString());
      return Answer;
    };
    Form->ChooseSaveFile = [this](const QString& title, const QString& folder, const QString& name, bool) {
      Dialogs.push_back(title.toStdString() + "|" + folder.toStdString() + "|" + name.toStdString());
      return QString::fromStdString(Chosen);
    };
  }
  void TearDown() override {
    Form->Modified = false;
    Form.reset();
  }

  // A user edit: typed at the end of the text.
  void Type(const std::string& text) {
    Form->Editor->append(QString::fromStdString(text));
  }
  std::string Caption() const { return Form->windowTitle().toStdString(); }
  std::string Text() const { return Form->EditorText(); }

  TTestFolder Folder;
  std::unique_ptr<TCalcForm> Form;
  std::vector<std::string> Messages, Questions, Dialogs;
  QMessageBox::StandardButton Answer = QMessageBox::Cancel;
  std::string Chosen;
};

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
  blank.Editor->append("typed");
  EXPECT_EQ(blank.windowTitle().toStdString(), "ZidazIvav —  *");
  blank.Modified = false;
}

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
  EXPECT_EQ(ReadWhole(Folder / "a.calc"), "# A\n");
  // Undo never brings another document's text back.
  EXPECT_FALSE(Form->Editor->isUndoAvailable());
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
  Form->FormCloseQuery(canClose);
  EXPECT_TRUE(canClose);
  EXPECT_TRUE(Questions.empty());

  Type("x\n");
  Answer = QMessageBox::Cancel;
  Form->FormCloseQuery(canClose);
  EXPECT_FALSE(canClose);
  Answer = QMessageBox::No;
  Form->StoreApplicationState = [] { throw std::runtime_error("disk full"); };
  Form->FormCloseQuery(canClose);
  EXPECT_TRUE(canClose);
  EXPECT_EQ(Form->StatusLabel->text().toStdString(), "Could not save application state: disk full");
  EXPECT_EQ(ReadWhole(Folder / "a.calc"), "# A\n");
}

TEST_F(DocumentLifeCycle, YesWithoutAFileOpensSaveAsAndItsCancelStopsTheCommand) {
  TTestFolder empty;
  TCalcForm blank(QStringList{QString::fromStdString(empty.Path)});
  blank.ShowMessage = [this](QMessageBox::Icon, const QString& text) { Messages.push_back(text.toStdString()); };
  blank.AskSaveChanges = [](const QString& q) {
    EXPECT_EQ(q.toStdString(), "Save changes to ?");
    return QMessageBox::Yes;
  };
  int dialogs = 0;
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
  ASSERT_EQ(chmod((Folder / "a.calc").c_str(), 0640), 0);
  Type("line\n");
  Form->SaveClick();
  struct stat st {};
  ASSERT_EQ(lstat((Folder / "a.calc").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(ReadWhole(Folder / "a.calc"), "# A\nline\n");
  // No temporary file is left beside the document.
  int entries = 0;
  for (const auto& e : fs::directory_iterator(Folder.Path)) entries += e.path().filename().string()[0] != '.';
  EXPECT_EQ(entries, 2);

  // Through a symbolic link the link's target is written and the link stays.
  fs::create_directory(Folder / "real");
  WriteWhole(Folder / "real/c.calc", "old\n");
  fs::create_symlink("real/c.calc", Folder / "link.calc");
  Form->OpenDocument(Folder / "link.calc");
  Type("new\n");
  Form->SaveClick();
  EXPECT_TRUE(fs::is_symlink(Folder / "link.calc"));
  EXPECT_EQ(ReadWhole(Folder / "real/c.calc"), "old\nnew\n");
  EXPECT_TRUE(Messages.empty());
}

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
  EXPECT_FALSE(Form->Editor->isUndoAvailable());
  EXPECT_EQ(Form->WorkspaceBrowser->NodePath(Form->WorkspaceBrowser->Tree->currentItem()), Folder / "n.calc");

  // Cancel on the question stops New before its dialog.
  Type("x\n");
  Answer = QMessageBox::Cancel;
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
  WriteWhole(other / "p.png", "another picture");
  Chosen = other / "copy.calc";
  Form->SaveAsClick();
  ASSERT_TRUE(Messages.empty()) << Messages.front();
  EXPECT_EQ(Dialogs, std::vector<std::string>{"Save calculation as|" + Folder.Path + "/|a.calc"});
  EXPECT_EQ(Form->FileName, other / "copy.calc");
  EXPECT_EQ(Form->WorkspaceFolder, other.Path + "/");
  EXPECT_EQ(Form->WorkspaceBrowser->Root, other.Path + "/");
  EXPECT_EQ(Form->WorkspaceBrowser->NodePath(Form->WorkspaceBrowser->Tree->currentItem()), other / "copy.calc");
  EXPECT_EQ(Text(), "# A\n![p](p-2.png)\n");
  EXPECT_EQ(ReadWhole(other / "copy.calc"), "# A\n![p](p-2.png)\n");
  EXPECT_EQ(ReadWhole(other / "p-2.png"), "new picture");
  EXPECT_FALSE(Form->Modified);
  EXPECT_EQ(Caption(), "ZidazIvav — copy.calc");
  EXPECT_EQ(Form->StatusLabel->text().toStdString(), "Saved as: " + (other / "copy.calc"));
  Form->Editor->undo();
  EXPECT_EQ(Text(), original);

  // A refusal of save as is shown with its prefix and changes nothing.
  Chosen = other / "copy.txt";
  Form->SaveAsClick();
  EXPECT_EQ(Messages, std::vector<std::string>{"Could not save calculation as: Choose a .calc filename."});
  EXPECT_EQ(Form->FileName, other / "copy.calc");
}

TEST_F(DocumentLifeCycle, WorkspaceFolderCommands) {
  fs::create_directory(Folder / "sub");
  WriteWhole(Folder / "sub/z.calc", "# Z\n");
  Form->OpenWorkspaceFolder(nullptr, Folder / "missing");
  EXPECT_EQ(Messages, std::vector<std::string>{"Folder not found: " + (Folder / "missing")});
  Type("keep\n");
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
  EXPECT_EQ(ReadWhole(Folder / "a.calc"), "# A\n");
}

} // namespace
