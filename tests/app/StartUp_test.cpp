// The command line at start-up: a folder, a document, or anything else.
#include <QLabel>
#include <QTimer>
#include <Qsci/qsciscintilla.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "AppTest.h"
#include "app/MainForm.h"
#include "dialogs/CommandButton.h"

namespace {

class StartUp : public ::testing::Test {
protected:
  void SetUp() override {
    TestApplication();
    ::mkdir((Folder / "sub").c_str(), 0777);
    WriteWhole(Folder / "sub/a.calc", "inside a folder\n");
    WriteWhole(Folder / "c.calc", "c\n");
    WriteWhole(Folder / "b.calc", "# B\n");
    WriteWhole(Folder / "notes.txt", "not a document\n");
  }

  TTestFolder Folder;
};

TEST_F(StartUp, FolderArgumentBecomesTheWorkspaceAndItsFirstDocumentOpens) {
  TCalcForm form(QStringList{QString::fromStdString(Folder.Path)});
  // The workspace is kept with a slash at its end even when the argument has none.
  EXPECT_EQ(form.WorkspaceFolder, Folder.Path + "/");
  EXPECT_EQ(form.FileName, Folder / "b.calc");
  EXPECT_EQ(form.Editor->text().toStdString(), "# B\n");
  EXPECT_EQ(form.windowTitle().toStdString(), "ZidazIvav — b.calc");
  EXPECT_EQ(form.StatusLabel->text().toStdString(), "Document opened — waiting for preview");
  EXPECT_FALSE(form.Modified);
  // Opening a document schedules its first preview; a start with no document leaves this timer
  // idle.
  EXPECT_TRUE(form.AutoRenderTimer->isActive());
  EXPECT_EQ(form.RequestedPage, 1);
}

TEST_F(StartUp, DocumentArgumentIsOpenedWhateverTheCaseOfItsExtension) {
  WriteWhole(Folder / "sub/Report.CALC", "upper case\n");
  TCalcForm form(QStringList{QString::fromStdString(Folder / "sub/Report.CALC"), "ignored second argument"});
  EXPECT_EQ(form.FileName, Folder / "sub/Report.CALC");
  // For a document argument the workspace is the folder that holds it, here sub and not the
  // fixture's folder.
  EXPECT_EQ(form.WorkspaceFolder, Folder / "sub/");
  EXPECT_EQ(form.Editor->text().toStdString(), "upper case\n");
}

TEST_F(StartUp, WithoutArgumentsTheUserWorkspaceIsUsed) {
  const std::string examples = std::string(ZIDAZIVAV_BINARY_DIR) + "/examples";
  // Read before the form starts, so a write to the program's example during the start or the save
  // would show in the comparison below.
  const std::string original = ReadWhole(examples + "/beam-check.calc");
  for (const std::string& argument : {std::string()}) {
    SCOPED_TRACE(argument);
    TCalcForm form(argument.empty() ? QStringList{} : QStringList{QString::fromStdString(argument)});
    // The development tree keeps its examples beside bin/ as links into the sources: the start
    // works on copies in the user's workspace.
    EXPECT_EQ(form.WorkspaceFolder, UserWorkspace() + "/");
    ASSERT_EQ(form.FileName, UserWorkspace() + "/beam-check.calc"); // never edit the program's own
    // A copied link would pass the checks on the name and the text, yet saving through it would
    // change the source it points to.
    EXPECT_FALSE(FileSystem::StatPath(form.FileName).IsLink);
    EXPECT_EQ(ReadWhole(form.FileName), original);
    form.Editor->append("% edited\n");
    form.SaveClick();
    EXPECT_EQ(ReadWhole(examples + "/beam-check.calc"), original);
    // The user workspace outlives this form, so the unedited text is put back for other tests that
    // open the same document.
    WriteWhole(form.FileName, original);
  }
  EXPECT_FALSE(PathExists(examples + "/.calc-build"));
}

// An argument that names no document that can be opened is reported with the reason, and no other
// document opens in its place.
TEST_F(StartUp, AnArgumentThatCannotBeOpenedIsReportedAndNothingElseOpens) {
  // Opening a FIFO for reading normally blocks until a writer comes, so a form that tried to read
  // it would hang here instead of failing.
  ASSERT_EQ(::mkfifo((Folder / "pipe.calc").c_str(), 0600), 0);
  struct Case {
    QString Argument;
    std::string Reason;
  };
  // The file notes.txt exists, so its refusal comes from the extension and not from a missing
  // file.
  const std::vector<Case> cases = {
      {QString::fromStdString(Folder / "missing.calc"), "No such file or directory"},
      {QString::fromStdString(Folder / "notes.txt"), "only .calc documents are opened"},
      {QString::fromStdString(Folder / "pipe.calc"), "it is a FIFO, not a file"},
      // As the program receives a name whose bytes are no UTF-8.
      {QString::fromLocal8Bit(QByteArray::fromStdString(Folder / "caf\xE9.calc")), "the file name is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Argument.toStdString());
    TCalcForm form(QStringList{c.Argument});
    std::vector<std::string> shown;
    form.ShowMessage = [&](QMessageBox::Icon, const QString& text) { shown.push_back(text.toStdString()); };
    // The handler was set after the constructor ran, so the report has to wait for the event loop;
    // without this call the list would still be empty.
    QCoreApplication::processEvents();
    // The expected text is made from the QString, as the form receives it. For the last case the
    // raw byte need not survive that conversion, so the path itself would be the wrong thing to
    // compare.
    const std::string message = "Could not open the file: " + c.Argument.toStdString() + " (" + c.Reason + ")";
    EXPECT_EQ(shown, std::vector<std::string>{message});
    EXPECT_EQ(form.StatusLabel->text().toStdString(), message);
    // The same folder holds b.calc and c.calc, so an empty name shows that neither was taken
    // instead.
    EXPECT_TRUE(form.FileName.empty()) << form.FileName;
    EXPECT_TRUE(form.EditorText().empty());
    EXPECT_EQ(form.windowTitle().toStdString(), "NORVO Math — Calculation workspace");
  }
}

// An earlier run may have worked in the program's examples in place: a start without arguments
// does not go back there.
TEST_F(StartUp, ARememberedResourceFolderIsReplacedByTheUserWorkspace) {
  const std::string examples = std::string(ZIDAZIVAV_BINARY_DIR) + "/examples/";
  // Both entries point into the examples. The remembered unit-conversion.calc is dropped with its
  // folder, and the first document of the user workspace opens.
  WriteWhole(std::getenv("ZIDAZIVAV_STATE_FILE"),
             "[Files]\nWorkspace=" + examples + "\nCurrent=" + examples + "unit-conversion.calc\n");
  TCalcForm form(QStringList{});
  EXPECT_EQ(form.WorkspaceFolder, UserWorkspace() + "/");
  EXPECT_EQ(form.FileName, UserWorkspace() + "/beam-check.calc");
  // A remembered document of the user's own still opens.
  WriteWhole(std::getenv("ZIDAZIVAV_STATE_FILE"),
             "[Files]\nWorkspace=" + examples + "\nCurrent=" + (Folder / "b.calc") + "\n");
  // Folder and document are judged separately: the workspace is still replaced, while b.calc,
  // which lies outside the examples, is kept.
  TCalcForm again(QStringList{});
  EXPECT_EQ(again.WorkspaceFolder, UserWorkspace() + "/");
  EXPECT_EQ(again.FileName, Folder / "b.calc");
}

// A document that cannot be opened at start-up is reported; the window starts with the workspace
// and no document.
TEST_F(StartUp, ADocumentThatCannotBeOpenedIsReportedAndTheWindowStarts) {
  struct Case {
    // Only a label for the trace; the file made is a.calc in all cases.
    std::string Name;
    // Creates the bad file at the given path. It runs before the form is built, since the form
    // looks at the file while starting.
    std::function<void(const std::string& path)> Make;
    bool Remembered; // named by the state file rather than found in the workspace
    std::string Message;
  };
  // The zero byte needs the explicit length 4, or the string would end after "a". The large files
  // are first written empty, because truncate needs an existing file, and then stretched to 200 <<
  // 20 = 209715200 bytes without writing that much data.
  const std::vector<Case> cases = {
      {"a zero byte", [](const std::string& p) { WriteWhole(p, std::string("a\0b\n", 4)); }, false,
       "Could not open the file (it is not text): {path}"},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false,
       "Could not open the file: {path}"},
      {"200 MB", [](const std::string& p) { ASSERT_EQ(::truncate((WriteWhole(p, ""), p).c_str(), 200l << 20), 0); },
       false, "The file is too large to open: {path}"},
      {"a remembered 200 MB file",
       [](const std::string& p) { ASSERT_EQ(::truncate((WriteWhole(p, ""), p).c_str(), 200l << 20), 0); }, true,
       "The file is too large to open: {path}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestFolder workspace;
    const std::string path = workspace / "a.calc";
    c.Make(path);
    std::string message = c.Message;
    // The 6 is the length of "{path}"; the replacement happens here because the folder is made
    // anew for each case.
    message.replace(message.find("{path}"), 6, path);
    // The state file is removed at the end of the pass, so that a remembered path cannot reach a
    // later start.
    if (c.Remembered)
      WriteWhole(std::getenv("ZIDAZIVAV_STATE_FILE"),
                 "[Files]\nWorkspace=" + workspace.Path + "/\nCurrent=" + path + "\n");
    const QStringList arguments = c.Remembered ? QStringList{} : QStringList{QString::fromStdString(workspace.Path)};
    std::unique_ptr<TCalcForm> form;
    // The window must come up in spite of the bad document, so the error may not leave the
    // constructor.
    ASSERT_NO_THROW(form = std::make_unique<TCalcForm>(arguments));
    std::vector<std::string> shown;
    form->ShowMessage = [&](QMessageBox::Icon, const QString& text) { shown.push_back(text.toStdString()); };
    QCoreApplication::processEvents();
    // Comparing the whole list also catches a message shown twice.
    EXPECT_EQ(shown, std::vector<std::string>{message});
    EXPECT_EQ(form->StatusLabel->text().toStdString(), message);
    EXPECT_EQ(form->WorkspaceFolder, workspace.Path + "/");
    EXPECT_TRUE(form->FileName.empty());
    EXPECT_TRUE(form->EditorText().empty());
    EXPECT_FALSE(form->Modified);
    EXPECT_FALSE(form->AutoRenderTimer->isActive());
    EXPECT_EQ(form->windowTitle().toStdString(), "NORVO Math — Calculation workspace");
    ::unlink(std::getenv("ZIDAZIVAV_STATE_FILE"));
  }
}

TEST_F(StartUp, WorkspaceWithoutDocumentsOpensNothing) {
  TCalcForm form(QStringList{QString::fromStdString(Folder / "sub/")});
  EXPECT_EQ(form.FileName, Folder / "sub/a.calc");
  FileSystem::RemoveTree(Folder / "sub/a.calc");
  // The folder above still has b.calc and c.calc, so an empty name also shows that the search does
  // not climb out of the given folder.
  TCalcForm empty(QStringList{QString::fromStdString(Folder / "sub")});
  EXPECT_TRUE(empty.FileName.empty());
  EXPECT_FALSE(empty.AutoRenderTimer->isActive());
  EXPECT_EQ(empty.StatusLabel->text().toStdString(), "Ready");
  EXPECT_EQ(empty.windowTitle().toStdString(), "NORVO Math — Calculation workspace");
}

TEST_F(StartUp, ToolbarHoldsTheFourteenCommandsInOrder) {
  TCalcForm form(QStringList{QString::fromStdString(Folder.Path)});
  std::vector<std::string> captions;
  for (const TDarkCommand* command : form.Commands) captions.push_back(command->Caption().toStdString());
  // The order matters beyond looks: the checks below take commands by index, with "Export…" at 10
  // and "About" at 12. A command put in earlier shifts both.
  EXPECT_EQ(captions, (std::vector<std::string>{"Folder…", "New .calc", "Options", "Save", "Save as…", "Paste Image",
                                                "Image Size", "Plot Editor", "Table", "Render", "Export…", "Help",
                                                "About", "Close"}));
  for (const TDarkCommand* command : form.Commands) {
    EXPECT_EQ(command->height(), 38);
    // Width is a minimum, as a longer caption may need more, while the height is the same for the
    // whole row.
    EXPECT_GE(command->width(), 76);
  }
  EXPECT_EQ(form.Commands[10], form.ExportButton);
  EXPECT_EQ(form.Commands[12]->objectName(), "AboutButton");
}

} // namespace
