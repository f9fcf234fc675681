// The table editor offscreen: grid and table agree, Apply returns the table's text, templates.
#include "dialogs/TableDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "DialogTestApplication.h"
#include "DialogTestSupport.h"
#include "dialogs/TableTemplates.h"

namespace fs = std::filesystem;

namespace {

// The modal questions answered by the test.
class TTestTableDialog : public TTableDialog {
public:
  using TTableDialog::TTableDialog;
  std::optional<QString> Answer;  // nullopt: the query is cancelled
  bool Confirm = true;
  // Each entry joins caption, prompt and starting value with " | ", so a test can also check what
  // text the question was opened with.
  QStringList Queries;
  QStringList Confirmations;
  // Messages are collected instead of shown, as a modal box would wait for a click that no test
  // makes.
  QStringList Errors;

protected:
  // The question is recorded before the answer is looked at, so a cancelled one is logged too. On
  // cancel, value stays as the dialog passed it.
  bool InputQuery(const QString& caption, const QString& prompt, QString& value) override {
    Queries << caption + " | " + prompt + " | " + value;
    if (!Answer) return false;
    value = *Answer;
    return true;
  }
  bool ConfirmBox(const QString& text) override {
    Confirmations << text;
    return Confirm;
  }
  void ErrorBox(const QString& text) override { Errors << text; }
};

// A line feed at the end of the text adds no empty last element, so back() is the last real line.
// Indexes start at 0: in a table's text, 0 is the header, 1 the separator and 2 the first row
// below it.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);) lines.push_back(line);
  return lines;
}

// The table has a header and two rows, and differs from a new table in alignment, caption, fixed
// column and widths. The text around it makes the lookup find the table inside a document.
const char* const DocumentText =
    "# Report\n"
    "\n"
    "| Member | Force | Utilisation |\n"
    "| --- | :---: | ---: |\n"
    "| Beam B1 | 12 kN | 0.81 |\n"
    "| Column C2 | 240 kN | 0.64 |\n"
    ": Member checks\n"
    "{fixed-rows=1 fixed-cols=1 widths=200,120,160}\n"
    "\n"
    "Closing words.\n";

class TableDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Qt needs its application object before the first widget is built, so this comes ahead of the
    // dialogs the tests create.
    DialogTestApplication();
    char pattern[] = "/tmp/table-dialog-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    Dir = pattern;
    // This is only the path. The dialog creates the folder, which the first test checks.
    Folder = (Dir / "tables").string();
    ::setenv("ZIDAZIVAV_USER_TABLES", Folder.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ZIDAZIVAV_USER_TABLES");
    fs::remove_all(Dir);
  }

  std::unique_ptr<TMarkdownTable> DocumentTable() {
    std::unique_ptr<TMarkdownTable> table = FindTableNearLine(Lines(DocumentText), 4);
    EXPECT_TRUE(table);
    return table;
  }

  static QString Cell(const TTableDialog& d, int row, int col) { return d.TableGrid->item(row, col)->text(); }

  // Sends a real click to the middle of a cell. visualItemRect is in viewport coordinates, so the
  // viewport has to receive the event and not the grid. The dialog should be shown first, so that
  // the cells have their final positions.
  static void PressCell(TTableDialog& d, int row, int col) {
    const QRect rect = d.TableGrid->visualItemRect(d.TableGrid->item(row, col));
    QTest::mouseClick(d.TableGrid->viewport(), Qt::LeftButton, {}, rect.center());
  }

  fs::path Dir;
  std::string Folder;
};

TEST_F(TableDialogTest, NewTableIsAFourByThreeGridWithAFixedHeader) {
  TTestTableDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Table");
  EXPECT_EQ(dialog.TemplatesFolder, Folder);
  EXPECT_EQ(dialog.TableGrid->rowCount(), 4);
  EXPECT_EQ(dialog.TableGrid->columnCount(), 3);
  EXPECT_EQ(dialog.TableGrid->FixedRowCount(), 1);
  EXPECT_EQ(dialog.TableGrid->FixedColCount(), 0);
  EXPECT_EQ(dialog.TableRows->value(), 4);
  EXPECT_EQ(dialog.TableColumns->value(), 3);
  EXPECT_EQ(dialog.TableFixedRows->value(), 1);
  // The limit is one less than the row count, 4 - 1 = 3, and for columns 3 - 1 = 2, so at least
  // one row and one column stay unfixed.
  EXPECT_EQ(dialog.TableFixedRows->maximum(), 3);
  EXPECT_EQ(dialog.TableFixedColumns->maximum(), 2);
  EXPECT_EQ(Cell(dialog, 0, 0), "Column 1");
  EXPECT_EQ(Cell(dialog, 0, 2), "Column 3");
  EXPECT_EQ(dialog.TableAlignment->currentText(), "Left");
  EXPECT_TRUE(dialog.TableDescription->text().isEmpty());
  // A fixed cell is neither selectable nor editable in the grid.
  EXPECT_FALSE(dialog.TableGrid->item(0, 1)->flags() & Qt::ItemIsEditable);
  EXPECT_TRUE(dialog.TableGrid->item(1, 1)->flags() & Qt::ItemIsEditable);

  // With no templates only saving is possible.
  EXPECT_EQ(dialog.StatusLabel->text(), "0 saved table(s).");
  EXPECT_EQ(dialog.StatusLabel->toolTip().toStdString(), Folder);
  EXPECT_TRUE(dialog.SaveTableTemplate->isEnabled());
  for (QPushButton* b : {dialog.LoadTableTemplate, dialog.DeleteTableTemplate, dialog.UpdateTableTemplate,
                         dialog.RenameTableTemplate})
    EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
  // Opening the dialog has created the template folder, although nothing has been saved yet.
  EXPECT_TRUE(fs::is_directory(Folder));

  dialog.ApplyButton->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // With one fixed row, no fixed column, untouched widths and no description, the text has neither
  // a caption nor an attribute line.
  EXPECT_EQ(dialog.GetTableText(),
            "| Column 1 | Column 2 | Column 3 |\n"
            "| --- | --- | --- |\n"
            "|  |  |  |\n"
            "|  |  |  |\n"
            "|  |  |  |\n");
  EXPECT_FALSE(dialog.EditsExistingTable());
}

TEST_F(TableDialogTest, DocumentTableRoundTrip) {
  std::unique_ptr<TMarkdownTable> table = DocumentTable();
  TTestTableDialog dialog;
  dialog.LoadTable(table.get());
  // The dialog edits a copy, so the caller's table keeps its contents whatever is typed here. The
  // check on "12 kN" further down relies on this.
  EXPECT_NE(dialog.Table.get(), table.get());
  // The separator line is not a row: the header and two data rows make 3.
  EXPECT_EQ(dialog.TableGrid->rowCount(), 3);
  EXPECT_EQ(dialog.TableGrid->FixedRowCount(), 1);
  EXPECT_EQ(dialog.TableGrid->FixedColCount(), 1);
  EXPECT_EQ(dialog.TableFixedColumns->value(), 1);
  EXPECT_EQ(dialog.TableGrid->columnWidth(0), 200);
  EXPECT_EQ(dialog.TableGrid->columnWidth(1), 120);
  EXPECT_EQ(Cell(dialog, 2, 0), "Column C2");
  EXPECT_EQ(dialog.TableDescription->text(), "Member checks");
  EXPECT_TRUE(dialog.EditsExistingTable());
  // Unchanged, the text is that of the table.
  EXPECT_EQ(dialog.GetTableText(), table->ToMarkdown());

  // Cells, description and widths edited.
  dialog.TableGrid->item(1, 1)->setText("14 kN");
  // A bar inside a cell would end the cell in Markdown. It has to be written as "\|", as the
  // expected text below shows.
  dialog.TableGrid->item(2, 2)->setText("0.7|0.8");
  // The width is changed on the grid alone. It shows up as 90 in the attribute line because
  // GetTableText takes the widths from the grid.
  dialog.TableGrid->setColumnWidth(2, 90);
  dialog.TableDescription->setText("Member checks (ULS)");
  dialog.ApplyButton->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.GetTableText(),
            "| Member | Force | Utilisation |\n"
            "| --- | :---: | ---: |\n"
            "| Beam B1 | 14 kN | 0.81 |\n"
            "| Column C2 | 240 kN | 0.7\\|0.8 |\n"
            ": Member checks (ULS)\n"
            "{fixed-rows=1 fixed-cols=1 widths=200,120,90}\n");
  EXPECT_TRUE(dialog.EditsExistingTable());
  // The caller's table is not touched.
  EXPECT_EQ(table->GetCell(1, 1), "12 kN");

  // Starting a new table drops the link to the document's table, so the result would be inserted
  // instead of replacing it.
  dialog.NewTableButton->click();
  EXPECT_FALSE(dialog.EditsExistingTable());
  EXPECT_EQ(Cell(dialog, 0, 0), "Column 1");
}

TEST_F(TableDialogTest, RowAndColumnCountsKeepCellsAndClampFixedCounts) {
  std::unique_ptr<TMarkdownTable> table = DocumentTable();
  TTestTableDialog dialog;
  dialog.LoadTable(table.get());
  // The text is put in the grid without storing it in the table. Changing the row count must carry
  // it over, or the typed text would be lost.
  dialog.TableGrid->item(2, 1)->setText("typed before resizing");

  dialog.TableRows->setValue(6);
  EXPECT_EQ(dialog.TableGrid->rowCount(), 6);
  EXPECT_EQ(dialog.TableFixedRows->maximum(), 5);
  EXPECT_EQ(Cell(dialog, 2, 1), "typed before resizing");
  EXPECT_EQ(Cell(dialog, 5, 2), "");
  dialog.TableFixedRows->setValue(3);
  EXPECT_EQ(dialog.TableGrid->FixedRowCount(), 3);
  EXPECT_EQ(dialog.Table->FixedRows, 3);

  // Going from 6 to 2 rows lowers the limit for fixed rows to 1. The 3 set above is cut down to 1
  // in the field as well as in the table, so the two keep agreeing.
  dialog.TableRows->setValue(2);
  EXPECT_EQ(dialog.TableGrid->rowCount(), 2);
  EXPECT_EQ(dialog.TableFixedRows->maximum(), 1);
  EXPECT_EQ(dialog.TableFixedRows->value(), 1);
  EXPECT_EQ(dialog.Table->FixedRows, 1);
  EXPECT_EQ(Cell(dialog, 1, 0), "Beam B1");

  // The added column gets the default width of 160, and the widths already set stay.
  dialog.TableColumns->setValue(4);
  EXPECT_EQ(dialog.TableGrid->columnWidth(3), 160);
  EXPECT_EQ(dialog.TableGrid->columnWidth(0), 200);
  // A single column leaves none that can be fixed, so the count falls from 1 to 0. The attribute
  // line is still written, because the width of 200 is not the default.
  dialog.TableColumns->setValue(1);
  EXPECT_EQ(dialog.TableFixedColumns->maximum(), 0);
  EXPECT_EQ(dialog.Table->FixedCols, 0);
  EXPECT_EQ(dialog.GetTableText(),
            "| Member |\n"
            "| --- |\n"
            "| Beam B1 |\n"
            ": Member checks\n"
            "{fixed-rows=1 fixed-cols=0 widths=200}\n");
}

TEST_F(TableDialogTest, FixedHeaderCellIsEditedThroughTheCellValueField) {
  TTestTableDialog dialog;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // A header cell cannot be edited in place, so clicking it makes it the selected cell and loads
  // its text in the field below the test's control.
  PressCell(dialog, 0, 1);
  EXPECT_EQ(dialog.SelectedRow, 0);
  EXPECT_EQ(dialog.SelectedCol, 1);
  EXPECT_EQ(dialog.TableCellValue->text(), "Column 2");
  dialog.TableCellValue->selectAll();
  // The keys arrive one at a time and the grid follows the field without a commit, so no Return or
  // change of focus is needed before the next check.
  QTest::keyClicks(dialog.TableCellValue, "Load");
  EXPECT_EQ(Cell(dialog, 0, 1), "Load");
  EXPECT_EQ(Lines(dialog.GetTableText())[0], "| Column 1 | Load | Column 3 |");
}

TEST_F(TableDialogTest, TextTypedInTheGridIsKeptByApply) {
  TTestTableDialog dialog;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  PressCell(dialog, 2, 1);
  // Selecting a cell opens its editor.
  auto* editor = qobject_cast<QLineEdit*>(dialog.TableGrid->indexWidget(dialog.TableGrid->currentIndex()));
  // Stops the test here if no editor is open, since the key events below need a widget to go to.
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, "still editing");
  // While the editor is open, its text has not reached the cell. Apply therefore has to commit the
  // open editor first, and this check proves that the text was still pending.
  EXPECT_EQ(Cell(dialog, 2, 1), "");
  QTest::mouseClick(dialog.ApplyButton, Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(Lines(dialog.GetTableText())[3], "|  | still editing |  |");
}

TEST_F(TableDialogTest, AnEditInTheGridShowsInTheCellValueField) {
  TTestTableDialog dialog;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  PressCell(dialog, 2, 1);
  auto* editor = qobject_cast<QLineEdit*>(dialog.TableGrid->indexWidget(dialog.TableGrid->currentIndex()));
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, "12 kN");
  // Return has to end the edit without triggering the dialog's default button, which is why the
  // test checks that the dialog is still visible.
  QTest::keyClick(editor, Qt::Key_Return); // commits the edit, the cell stays current
  QCoreApplication::processEvents();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(Cell(dialog, 2, 1), "12 kN");
  EXPECT_EQ(dialog.TableCellValue->text(), "12 kN");
  // The field still edits the same cell.
  QTest::keyClicks(dialog.TableCellValue, " each");
  // The new characters follow the committed text. Had the field kept its old empty content, typing
  // in it would have replaced the cell with " each".
  EXPECT_EQ(Cell(dialog, 2, 1), "12 kN each");
  EXPECT_EQ(dialog.TableCellValue->text(), "12 kN each");
}

TEST_F(TableDialogTest, ZeroWidthColumnIsStoredAsOne) {
  TTestTableDialog dialog;
  dialog.TableGrid->setColumnWidth(1, 0);
  EXPECT_EQ(dialog.TableGrid->columnWidth(1), 0);
  // A width of 0 in the grid is raised to 1 in the text. The other columns write the default 160,
  // and the line appears at all because one width differs from it.
  EXPECT_EQ(Lines(dialog.GetTableText()).back(), "{fixed-rows=1 fixed-cols=0 widths=160,1,160}");
}

TEST_F(TableDialogTest, AlignmentListFollowsTheSelectedColumn) {
  std::unique_ptr<TMarkdownTable> table = DocumentTable();
  // An alignment the list does not offer. It is shown as Left and written as a plain "---", as the
  // separator line at the end confirms.
  table->Alignments[0] = "justify";
  TTestTableDialog dialog;
  dialog.LoadTable(table.get());
  const struct {
    int Col;
    const char* Shown;
  } cases[] = {{0, "Left"}, {1, "Center"}, {2, "Right"}};
  for (const auto& c : cases) {
    dialog.TableGrid->setCurrentCell(1, c.Col);
    EXPECT_EQ(dialog.SelectedCol, c.Col);
    EXPECT_EQ(dialog.TableAlignment->currentText().toStdString(), c.Shown);
  }
  dialog.TableGrid->setCurrentCell(1, 1);
  // Picking an entry changes the selected column alone: column 1 goes from ":---:" to "---:",
  // while the other two keep their markers.
  dialog.TableAlignment->setCurrentIndex(2);
  EXPECT_EQ(dialog.Table->Alignments[1], "right");
  EXPECT_EQ(Lines(dialog.GetTableText())[1], "| --- | ---: | ---: |");
}

TEST_F(TableDialogTest, SavingAsksForADescriptionWhenThereIsNone) {
  TTestTableDialog dialog;
  // Cancelling is not an error: the question is recorded, but no message follows. The blank answer
  // after it does give a message, and in both cases no file is written.
  dialog.Answer = std::nullopt;
  dialog.SaveTableTemplate->click();
  EXPECT_EQ(dialog.Queries, QStringList{"Save table template | Table description: | "});
  EXPECT_TRUE(dialog.Errors.isEmpty());

  dialog.Answer = "  ";
  dialog.SaveTableTemplate->click();
  EXPECT_EQ(dialog.Errors,
            QStringList{"Could not save table template: Enter a table description before saving a template."});
  EXPECT_TRUE(fs::is_empty(Folder));

  dialog.Answer = "  Steel sections ";
  dialog.SaveTableTemplate->click();
  // The file name comes from the trimmed description, with capitals lowered and the space turned
  // into a hyphen: "  Steel sections " becomes steel-sections.calc.
  const std::string path = Folder + "/steel-sections.calc";
  EXPECT_EQ(dialog.TableDescription->text(), "Steel sections");
  EXPECT_EQ(dialog.TemplateFile, path);
  EXPECT_EQ(ReadFile(path), dialog.Table->ToMarkdown());
  EXPECT_EQ(dialog.SavedTables->count(), 1);
  // After saving, the list has been read again and the new template is the current one, which is
  // why the load and rename buttons are enabled.
  EXPECT_EQ(dialog.SavedTables->currentItem()->text(), "Steel sections");
  EXPECT_EQ(dialog.StatusLabel->text(), "1 saved table(s).");
  EXPECT_TRUE(dialog.LoadTableTemplate->isEnabled());
  EXPECT_TRUE(dialog.RenameTableTemplate->isEnabled());
}

TEST_F(TableDialogTest, TemplateCommands) {
  std::unique_ptr<TMarkdownTable> table = DocumentTable();
  TMarkdownTable saved = *table;
  saved.Caption = "Steel sections";
  saved.SetCell(1, 0, "IPE 200");
  const std::string path = ::SaveTableTemplate(saved, Folder);
  // A file with the template extension but no table. It is left out of the count and named in the
  // status line, and it does not keep the valid template from being listed.
  std::ofstream(Folder + "/broken.calc") << "No table here.\n";

  TTestTableDialog dialog;
  EXPECT_EQ(dialog.StatusLabel->text(),
            "1 saved table(s).\nInvalid template: broken.calc: The template must contain a Markdown table.");

  // Loading a template over a document table still replaces that table.
  dialog.LoadTable(table.get());
  // No entry is chosen first: the dialog opens with the one valid template already selected.
  dialog.LoadTableTemplate->click();
  EXPECT_TRUE(dialog.EditsExistingTable());
  EXPECT_EQ(dialog.TemplateFile, path);
  EXPECT_EQ(dialog.TableDescription->text(), "Steel sections");
  EXPECT_EQ(dialog.GetTableText(), saved.ToMarkdown());

  dialog.TableGrid->item(2, 1)->setText("250 kN");
  dialog.UpdateTableTemplate->click();
  EXPECT_TRUE(dialog.Errors.isEmpty());
  EXPECT_EQ(dialog.StatusLabel->text(), "Selected table updated.");
  // Read from disk again, so this checks the file and not the dialog's own copy.
  EXPECT_EQ(ReadTableTemplate(path)->GetCell(2, 1), "250 kN");

  dialog.Answer = " Timber ";
  dialog.RenameTableTemplate->click();
  EXPECT_EQ(dialog.Queries.last(), "Rename table template | Description: | Steel sections");
  EXPECT_EQ(dialog.TableDescription->text(), "Timber");
  EXPECT_EQ(dialog.StatusLabel->text(), "Table description renamed.");
  EXPECT_EQ(dialog.SavedTables->currentItem()->text(), "Timber");
  // The new description is found under the old path: renaming changes the caption inside the file,
  // not the file name.
  EXPECT_EQ(ReadTableTemplate(path)->Caption, "Timber");

  dialog.Confirm = false;
  dialog.DeleteTableTemplate->click();
  EXPECT_EQ(dialog.Confirmations, QStringList{"Delete the saved table \"Timber\"?"});
  EXPECT_TRUE(fs::exists(path));
  dialog.Confirm = true;
  dialog.DeleteTableTemplate->click();
  EXPECT_FALSE(fs::exists(path));
  // The dialog must also forget the path, as a later update would otherwise aim at a file that is
  // gone.
  EXPECT_TRUE(dialog.TemplateFile.empty());
  EXPECT_EQ(dialog.SavedTables->count(), 0);
  EXPECT_FALSE(dialog.LoadTableTemplate->isEnabled());
  EXPECT_TRUE(dialog.Errors.isEmpty());
}

TEST_F(TableDialogTest, TemplateErrorsAreShownBehindTheirPrefix) {
  const std::string path = ::SaveTableTemplate(*DocumentTable(), Folder);
  TTestTableDialog dialog;
  ASSERT_EQ(dialog.SavedTables->count(), 1);
  // Another program replaces the template by a link after the list was read.
  fs::remove(path);
  // The target does not exist, and still the message is about the file type, so the link is
  // recognised before its target is opened.
  fs::create_symlink(Dir / "elsewhere.calc", path);
  dialog.LoadTableTemplate->click();
  dialog.TableDescription->setText("Mine");
  dialog.UpdateTableTemplate->click();
  EXPECT_EQ(dialog.Errors, (QStringList{"Could not load table template: Choose a regular table template file.",
                                        "Could not update table template: Choose a regular table template file."}));
  // With the link gone too, the list in the dialog is out of date. Renaming fails on opening the
  // file, and the entry disappears only once the list is refreshed.
  fs::remove(path);
  dialog.RenameTableTemplate->click();
  EXPECT_TRUE(dialog.Errors.last().startsWith("Could not rename table template: Could not open "));
  dialog.RefreshTableTemplates->click();
  EXPECT_EQ(dialog.StatusLabel->text(), "0 saved table(s).");
}

TEST_F(TableDialogTest, FolderErrorsGoToTheStatusLine) {
  // A regular file in the middle of the path makes it impossible to create the folder. The dialog
  // opens nevertheless and puts the error in its status line, while saving reports it in an error
  // box.
  std::ofstream(Dir / "file") << "x";
  const std::string blocked = (Dir / "file" / "tables").string();
  ::setenv("ZIDAZIVAV_USER_TABLES", blocked.c_str(), 1);
  TTestTableDialog dialog;
  EXPECT_EQ(dialog.StatusLabel->text(), "Could not create the table template folder.");
  dialog.TableDescription->setText("Steel sections");
  dialog.SaveTableTemplate->click();
  EXPECT_EQ(dialog.Errors, QStringList{"Could not save table template: Could not create the table template folder."});
  // The grid was stored before the failure.
  EXPECT_EQ(dialog.Table->Caption, "Steel sections");
}

TEST_F(TableDialogTest, EntryPointReturnsTheTableAndWhetherItReplaces) {
  std::unique_ptr<TMarkdownTable> table = DocumentTable();
  for (const bool newTable : {false, true}) {
    // ExecuteTableDialog blocks until the dialog closes, so the clicks are queued beforehand and
    // run inside its event loop. Capturing by reference works because the call ends within the
    // same pass of the loop.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<TTableDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      if (newTable) dialog->NewTableButton->click();
      dialog->TableGrid->item(1, 1)->setText("edited");
      dialog->ApplyButton->click();
    });
    std::string markdown;
    // Starts with the opposite of the expected value, so the check below passes only if the call
    // has set it.
    bool replaces = !newTable;
    ASSERT_TRUE(ExecuteTableDialog(nullptr, table.get(), markdown, replaces));
    EXPECT_EQ(replaces, !newTable);
    EXPECT_EQ(Lines(markdown)[2], newTable ? "|  | edited |  |" : "| Beam B1 | edited | 0.81 |");
  }
  // Closing the window counts as cancelling: the call returns false and the text passed in stays
  // as it was.
  QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
  std::string markdown = "untouched";
  bool replaces = true;
  EXPECT_FALSE(ExecuteTableDialog(nullptr, nullptr, markdown, replaces));
  EXPECT_EQ(markdown, "untouched");
}

TEST_F(TableDialogTest, Screenshot) {
  std::unique_ptr<TMarkdownTable> table = DocumentTable();
  ::SaveTableTemplate(*table, Folder);
  TTestTableDialog dialog;
  dialog.LoadTable(table.get());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  const QPixmap shot = dialog.grab();
  // Pins the dialog's default size. grab() returns device pixels, so the numbers hold for a scale
  // factor of 1.
  EXPECT_EQ(shot.size(), QSize(1060, 640));
  fs::create_directories(ZIDAZIVAV_BINARY_DIR "/screenshots");
  // The picture goes to the build folder and not to Dir, which TearDown deletes.
  EXPECT_TRUE(shot.save(ZIDAZIVAV_BINARY_DIR "/screenshots/table-dialog.png"));
}

}  // namespace
