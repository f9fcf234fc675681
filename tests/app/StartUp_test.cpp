// The command line at start-up: a folder, a document, or anything else.
#include <QLabel>
#include <QTimer>
#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "AppTest.h"
#include "app/MainForm.h"
#include "dialogs/DarkControls.h"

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
  EXPECT_EQ(form.WorkspaceFolder, Folder.Path + "/");
  EXPECT_EQ(form.FileName, Folder / "b.calc");
  EXPECT_EQ(form.Editor->text().toStdString(), "# B\n");
  EXPECT_EQ(form.windowTitle().toStdString(), "ZidazIvav — b.calc");
  EXPECT_EQ(form.StatusLabel->text().toStdString(), "Document opened — waiting for preview");
  EXPECT_FALSE(form.Modified);
  EXPECT_TRUE(form.AutoRenderTimer->isActive());
  EXPECT_EQ(form.RequestedPage, 1);
}

TEST_F(StartUp, DocumentArgumentIsOpenedWhateverTheCaseOfItsExtension) {
  WriteWhole(Folder / "sub/Report.CALC", "upper case\n");
  TCalcForm form(QStringList{QString::fromStdString(Folder / "sub/Report.CALC"), "ignored second argument"});
  EXPECT_EQ(form.FileName, Folder / "sub/Report.CALC");
  EXPECT_EQ(form.WorkspaceFolder, Folder / "sub/");
  EXPECT_EQ(form.Editor->text().toStdString(), "upper case\n");
}

TEST_F(StartUp, OtherArgumentsAreIgnoredAndTheExamplesAreUsed) {
  for (const std::string& argument : {Folder / "notes.txt", Folder / "missing.calc"}) {
    SCOPED_TRACE(argument);
    TCalcForm form(QStringList{QString::fromStdString(argument)});
    // The development tree keeps its examples beside bin/, used in place.
    const std::string examples = FileSystem::RealPath(std::string(ZIDAZIVAV_BINARY_DIR) + "/examples");
    EXPECT_EQ(FileSystem::RealPath(form.WorkspaceFolder), examples);
    EXPECT_EQ(form.WorkspaceFolder.back(), '/');
    EXPECT_EQ(FileSystem::ParentDirectory(FileSystem::RealPath(form.FileName)), examples);
    EXPECT_EQ(FileSystem::BaseName(form.FileName), "beam-check.calc");
  }
}

TEST_F(StartUp, WorkspaceWithoutDocumentsOpensNothing) {
  TCalcForm form(QStringList{QString::fromStdString(Folder / "sub/")});
  EXPECT_EQ(form.FileName, Folder / "sub/a.calc");
  FileSystem::RemoveTree(Folder / "sub/a.calc");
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
  EXPECT_EQ(captions, (std::vector<std::string>{"Folder…", "New .calc", "Options", "Save", "Save as…", "Paste Image",
                                                "Image Size", "Plot Editor", "Table", "Render", "Export…", "Help",
                                                "About", "Close"}));
  for (const TDarkCommand* command : form.Commands) {
    EXPECT_EQ(command->height(), 38);
    EXPECT_GE(command->width(), 76);
  }
  EXPECT_EQ(form.Commands[10], form.ExportButton);
  EXPECT_EQ(form.Commands[12]->objectName(), "AboutButton");
}

} // namespace
