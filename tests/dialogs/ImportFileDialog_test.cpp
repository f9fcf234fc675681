// The import dialog, built and driven without a visible window.
#include <QApplication>

#include "DialogTestApplication.h"
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dialogs/ImportFileDialog.h"

namespace fs = std::filesystem;

namespace {

// Builds the import dialog, fills its edits in code and clicks its buttons, then reads the error
// line, the result and ImportedPath. Setting the source text makes the dialog propose a
// destination name, and clicking Import runs the real import into a temporary workspace. Most of
// this works without showing the dialog; only the cancel test runs it modally, answered by a
// queued timer.
QApplication& Application() { return DialogTestApplication(); }

class ImportFileDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    Application();
    char pattern[] = "/tmp/import-dialog-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Dir = pattern;
    // The workspace is a folder of its own, so source files placed directly in Dir do not occupy
    // destination names.
    fs::create_directory(Dir + "/workspace");
  }
  void TearDown() override { fs::remove_all(Dir); }
  std::string Dir;
};

// Looks a button up by its exact caption and gives null if none matches, so the captions are part
// of what these tests fix.
QPushButton* Button(QWidget& dialog, const QString& text) {
  for (QPushButton* button : dialog.findChildren<QPushButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

TEST_F(ImportFileDialogTest, BuildsItsControls) {
  TImportFileDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Import File");
  EXPECT_EQ(dialog.size(), QSize(600, 310));
  EXPECT_EQ(dialog.font().family(), "DejaVu Sans");
  EXPECT_EQ(dialog.font().pointSize(), 10);

  // The caption labels are found by their text, and found makes a missing label fail too, since
  // the geometry check alone would then be skipped.
  struct Caption {
    const char* Text;
    QRect Bounds;
  } captions[] = {
      {"Source file (.png, .calc or SMath .sm)", {20, 17, 550, 20}},
      {"Destination folder", {20, 91, 550, 20}},
      {"Destination filename", {20, 156, 550, 20}},
  };
  for (const Caption& c : captions) {
    bool found = false;
    for (QLabel* label : dialog.findChildren<QLabel*>())
      if (label->text() == c.Text) {
        found = true;
        EXPECT_EQ(label->geometry(), c.Bounds) << c.Text;
      }
    EXPECT_TRUE(found) << c.Text;
  }
  EXPECT_EQ(dialog.SourceEdit->geometry(), QRect(20, 43, 450, 30));
  EXPECT_EQ(dialog.FolderLabel->geometry(), QRect(20, 116, 560, 35));
  EXPECT_TRUE(dialog.FolderLabel->wordWrap());
  EXPECT_EQ(dialog.NameEdit->geometry(), QRect(20, 181, 560, 30));
  EXPECT_EQ(dialog.ErrorLabel->geometry(), QRect(20, 218, 560, 38));
  EXPECT_EQ(dialog.ErrorLabel->palette().color(QPalette::WindowText), QColor("#800000"));

  // The caption ends in the single ellipsis character, not in three dots, and is decoded from
  // UTF-8 for the comparison.
  QPushButton* browse = Button(dialog, QString::fromUtf8("Browse\u2026"));
  QPushButton* import = Button(dialog, "Import");
  QPushButton* cancel = Button(dialog, "Cancel");
  ASSERT_TRUE(browse && import && cancel);
  EXPECT_EQ(browse->geometry(), QRect(480, 42, 100, 32));
  EXPECT_EQ(import->geometry(), QRect(340, 265, 110, 32));
  EXPECT_EQ(cancel->geometry(), QRect(470, 265, 110, 32));
  EXPECT_TRUE(import->isDefault());
  EXPECT_EQ(import->toolTip(),
            "SMath files are converted and checked before saving. Unsupported regions are reported.");
  EXPECT_TRUE(dialog.ImportedPath.empty());
  EXPECT_TRUE(dialog.ProposedName.empty());
}

TEST_F(ImportFileDialogTest, ShowsTheAbsoluteFolder) {
  TImportFileDialog dialog;
  // The detour and the trailing slash must both disappear. The stored folder, the label and its
  // tooltip then show the same path.
  dialog.SetDestinationFolder(Dir + "/workspace/../workspace/");
  EXPECT_EQ(dialog.DestinationFolder, Dir + "/workspace");
  EXPECT_EQ(dialog.FolderLabel->text().toStdString(), Dir + "/workspace");
  EXPECT_EQ(dialog.FolderLabel->toolTip().toStdString(), Dir + "/workspace");
}

TEST_F(ImportFileDialogTest, ProposesNamesWithoutOverwritingTypedOnes) {
  // The taken name makes the first proposal move on to report-2.calc.
  std::ofstream(Dir + "/workspace/report.calc") << "x";
  TImportFileDialog dialog;
  dialog.SetDestinationFolder(Dir + "/workspace");

  dialog.SourceEdit->setText("/data/report.sm");
  EXPECT_EQ(dialog.NameEdit->text(), "report-2.calc");
  dialog.SourceEdit->setText("/data/Figure.PNG");
  EXPECT_EQ(dialog.NameEdit->text(), "Figure.png") << "an untouched proposal follows the source";

  // From here the name differs from the last proposal and counts as typed. A new source still
  // updates ProposedName, to other.png, but leaves the edit alone.
  dialog.NameEdit->setText("mine.png");
  dialog.SourceEdit->setText("/data/other.png");
  EXPECT_EQ(dialog.NameEdit->text(), "mine.png");
  EXPECT_EQ(dialog.ProposedName, "other.png");

  // A source of an unsupported type brings no proposal, so both the edit and the remembered name
  // stay.
  dialog.SourceEdit->setText("/data/readme.txt");
  EXPECT_EQ(dialog.NameEdit->text(), "mine.png");
  EXPECT_EQ(dialog.ProposedName, "other.png");

  // An empty name edit is open to proposals again, even after a typed name.
  dialog.NameEdit->clear();
  dialog.SourceEdit->setText("/data/notes.calc");
  EXPECT_EQ(dialog.NameEdit->text(), "notes.calc");
}

TEST_F(ImportFileDialogTest, ImportShowsErrorsAndClosesOnSuccess) {
  std::ofstream(Dir + "/notes.calc") << "# Notes\n";
  TImportFileDialog dialog;
  dialog.SetDestinationFolder(Dir + "/workspace");

  dialog.SourceEdit->setText(QString::fromStdString(Dir + "/absent.png"));
  Button(dialog, "Import")->click();
  EXPECT_EQ(dialog.ErrorLabel->text().toStdString(),
            "Could not open " + Dir + "/absent.png: No such file or directory");
  // Rejected is also the value a dialog starts with, so this shows that the failed import did not
  // accept it.
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_TRUE(dialog.ImportedPath.empty());

  // Blanks and tabs around the path and the name are cut before the import; otherwise neither the
  // source nor Copy.calc would match.
  dialog.SourceEdit->setText(QString::fromStdString("  " + Dir + "/notes.calc "));
  EXPECT_TRUE(dialog.ErrorLabel->text().isEmpty()) << "a new source clears the error line";
  dialog.NameEdit->setText(" Copy.calc\t");
  Button(dialog, "Import")->click();
  EXPECT_EQ(dialog.ErrorLabel->text(), "");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.ImportedPath, Dir + "/workspace/Copy.calc");
  EXPECT_TRUE(fs::exists(Dir + "/workspace/Copy.calc"));
}

TEST_F(ImportFileDialogTest, ExecuteReturnsNothingWhenCancelled) {
  // Execute blocks until the dialog closes, so the click on Cancel is queued first and runs inside
  // the modal loop.
  QTimer::singleShot(0, [] {
    if (auto* dialog = qobject_cast<TImportFileDialog*>(QApplication::activeModalWidget())) {
      EXPECT_FALSE(dialog->DestinationFolder.empty());
      Button(*dialog, "Cancel")->click();
    }
  });
  // An empty path is how the caller learns that nothing was imported.
  EXPECT_EQ(TImportFileDialog::Execute(Dir + "/workspace", nullptr), "");
}

} // namespace
