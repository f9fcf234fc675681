// The modal editor of one pipe table, with the saved table templates in its left pane.
#pragma once

#include <QDialog>
#include <QTableWidget>

#include <memory>
#include <string>
#include <vector>

#include "document/TableSyntax.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

// The cell grid; fixed rows and columns are painted as headers and edited through the cell-value field.
class TTableGrid : public QTableWidget {
  Q_OBJECT
public:
  using QTableWidget::QTableWidget;
  // Commits and closes an in-place editor that is open.
  void CloseEditor();
  void SetFixed(int rows, int cols);
  int FixedRowCount() const { return FixedRows; }
  int FixedColCount() const { return FixedCols; }
  // Styles every cell after the counts or the fixed region changed.
  void RefreshCells();

private:
  int FixedRows = 0;
  int FixedCols = 0;
};

class TTableDialog : public QDialog {
  Q_OBJECT
public:
  // Computes the template folder (which may seed it; its errors reach the caller), shows a new
  // table and lists the templates.
  explicit TTableDialog(QWidget* owner = nullptr);
  ~TTableDialog() override;

  // Shows a copy of Table (the caller keeps its object), or a new 4 x 3 table when null.
  void LoadTable(const TMarkdownTable* table);
  // Stores the grid and returns the table's Markdown.
  std::string GetTableText();
  // Whether the table came from the document (Apply replaces it) rather than being new.
  bool EditsExistingTable() const { return EditsExisting; }

  std::unique_ptr<TMarkdownTable> Table;
  bool Updating = false;
  bool EditsExisting = false;
  QComboBox* TableAlignment = nullptr;
  int SelectedCol = 0;
  int SelectedRow = 0;
  std::vector<std::string> TemplateFiles;
  std::vector<std::string> TemplateErrors;
  std::string TemplatesFolder;
  std::string TemplateFile;
  QLabel* StatusLabel = nullptr;
  TTableGrid* TableGrid = nullptr;
  QSpinBox* TableRows = nullptr;
  QSpinBox* TableColumns = nullptr;
  QSpinBox* TableFixedRows = nullptr;
  QSpinBox* TableFixedColumns = nullptr;
  QLineEdit* TableDescription = nullptr;
  QLineEdit* TableCellValue = nullptr;
  QListWidget* SavedTables = nullptr;
  QPushButton* SaveTableTemplate = nullptr;
  QPushButton* LoadTableTemplate = nullptr;
  QPushButton* DeleteTableTemplate = nullptr;
  QPushButton* UpdateTableTemplate = nullptr;
  QPushButton* RenameTableTemplate = nullptr;
  QPushButton* RefreshTableTemplates = nullptr;
  QPushButton* TableTemplateFolder = nullptr;
  QPushButton* NewTableButton = nullptr;
  QPushButton* ApplyButton = nullptr;
  QPushButton* CancelButton = nullptr;

  void StoreGrid();
  void ShowTable();
  void ShowCell(int col, int row);
  void RefreshTemplates(const std::string& selectPath);

  void SaveTemplateClick();
  void LoadTemplateClick();
  void UpdateTemplateClick();
  void RenameTemplateClick();
  void DeleteTemplateClick();
  void OpenFolderClick();

protected:
  // The modal questions and error boxes; a test replaces them.
  virtual bool InputQuery(const QString& caption, const QString& prompt, QString& value);
  virtual bool ConfirmBox(const QString& text);
  virtual void ErrorBox(const QString& text);

private:
  void BuildForm();
  void SizeChanged();
  void FixedChanged();
  void AlignmentChanged();
  void CellValueChanged();
  void GridCellSelected(int row, int col);
  int SelectedTemplate() const;
};

// Opens the editor modally on Table (null: a new table). True after Apply, with the Markdown of the
// edited table and whether it replaces Table in the document.
bool ExecuteTableDialog(QWidget* owner, const TMarkdownTable* table, std::string& markdown,
                        bool& replacesTable);
