// The table editor: the grid and settings strip kept in step with the table, and the template commands.

#include "dialogs/TableDialog.h"
#include "dialogs/QtText.h"
#include "dialogs/GuardedSlot.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

#include <charconv>

#include "dialogs/TableTemplates.h"

namespace {


// Sets a flag for the life of the object and clears it again, also on an exception.
class TUpdatingGuard {
public:
  // The former value is kept and put back, not simply false, so a guard made while another is
  // active leaves the flag set for the outer one.
  explicit TUpdatingGuard(bool& flag) : Flag(flag), Old(flag) { Flag = true; }
  ~TUpdatingGuard() { Flag = Old; }
  // A copy would write the old value back a second time, when the copy dies, so copying is ruled
  // out.
  TUpdatingGuard(const TUpdatingGuard&) = delete;
  TUpdatingGuard& operator=(const TUpdatingGuard&) = delete;

private:
  bool& Flag;
  bool Old;
};

// Reads a stored column width. The whole text must be one number that fits an int: "120" gives
// 120, while "", "wide" and "120px" give 160. The last case needs the explicit 160, because
// from_chars has already put 120 into value by then.
int WidthValue(const std::string& text) {
  int value = 160;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size() ? value : 160;
}

QLabel* StripLabel(QWidget* strip, const QString& text, int left, int top, int width, int height) {
  auto* label = new QLabel(text, strip);
  label->setGeometry(left, top, width, height);
  return label;
}

// The range is set before the value, because a spin box clamps a value to the range it has at that
// moment.
QSpinBox* StripSpin(QWidget* strip, int left, int top, int minimum, int maximum, int value) {
  auto* spin = new QSpinBox(strip);
  spin->setGeometry(left, top, 65, 29);
  spin->setRange(minimum, maximum);
  spin->setValue(value);
  return spin;
}

// Keeps the cell-value field stretched to the right edge of the settings strip.
class TStripResize : public QObject {
public:
  // The strip becomes the parent and so deletes this filter with itself; that is why the caller
  // may drop the pointer returned by new.
  TStripResize(QWidget* strip, QWidget* stretched, int rightGap)
      : QObject(strip), Stretched(stretched), RightGap(rightGap) {
    strip->installEventFilter(this);
  }

protected:
  // The new width is what remains of the strip right of the field's left edge, less the gap, and
  // at least 40. With the left edge at 490 and a gap of 14, a strip 1044 wide gives 540 and one
  // 804 wide gives 300.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      auto* strip = static_cast<QWidget*>(watched);
      QRect r = Stretched->geometry();
      r.setWidth(std::max(40, strip->width() - r.left() - RightGap));
      Stretched->setGeometry(r);
    }
    // The event is watched, not consumed, so the strip still handles its own resize.
    return false;
  }

private:
  QWidget* Stretched;
  int RightGap;
};

}  // namespace

// Ends an edit in progress and keeps its text. The commit has to come before the close, since
// closing with NoHint does not write the editor's text into the cell. Does nothing when no cell is
// being edited.
void TTableGrid::CloseEditor() {
  if (state() != QAbstractItemView::EditingState) return;
  if (QWidget* editor = indexWidget(currentIndex())) {
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
}

// The counts are taken as given, without clamping; ShowTable and the limits of the spin boxes keep
// them below the grid's size.
void TTableGrid::SetFixed(int rows, int cols) {
  FixedRows = rows;
  FixedCols = cols;
  RefreshCells();
}

// Gives each cell an item and restyles it from FixedRows and FixedCols. Code that follows a
// SetFixed may therefore use item(r, c) without a null test, as long as the grid has not grown
// since.
void TTableGrid::RefreshCells() {
  const QBrush fixedBrush = palette().button();
  for (int r = 0; r < rowCount(); ++r) {
    for (int c = 0; c < columnCount(); ++c) {
      QTableWidgetItem* cell = item(r, c);
      if (!cell) {
        cell = new QTableWidgetItem;
        setItem(r, c, cell);
      }
      // A cell is fixed if it lies in either band: with one fixed row and no fixed column, (0, 2)
      // is fixed and (1, 0) is not. Fixed cells stay enabled, so they can still be pressed and
      // shown in the value field, but they can't be edited in place.
      const bool fixed = r < FixedRows || c < FixedCols;
      cell->setFlags(fixed ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
      // An empty brush removes the header colour from a cell that has just left the fixed region.
      cell->setBackground(fixed ? fixedBrush : QBrush());
      QFont f = font();
      f.setBold(fixed);
      cell->setFont(f);
    }
  }
}

// The order matters: BuildForm creates the widgets that the other two calls fill, and it already
// reads TemplatesFolder for a tooltip. Loading the starter table here means that Table exists
// before the user can trigger a handler.
TTableDialog::TTableDialog(QWidget* owner) : QDialog(owner), TemplatesFolder(TableTemplatesFolder()) {
  BuildForm();
  LoadTable(nullptr);
  RefreshTemplates("");
}

TTableDialog::~TTableDialog() = default;

// Builds the widgets first and connects the signals last, so the starting values set on the way
// reach no handler while there is no table yet.
void TTableDialog::BuildForm() {
  setWindowTitle("Table");
  setFont(QFont("DejaVu Sans", 10));
  resize(1060, 640);
  setMinimumSize(820, 480);

  auto* form = new QVBoxLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(0);

  // Settings strip: counts, alignment and the cell-value field.
  auto* stripArea = new QVBoxLayout;
  stripArea->setContentsMargins(8, 6, 8, 0);
  auto* strip = new QWidget(this);
  // The controls in the strip are placed by fixed coordinates, not by a layout, so its height has
  // to be fixed as well.
  strip->setFixedHeight(90);
  stripArea->addWidget(strip);
  form->addLayout(stripArea);
  StripLabel(strip, "Rows", 12, 14, 100, 22);
  TableRows = StripSpin(strip, 117, 8, 1, 500, 4);
  StripLabel(strip, "Columns", 198, 14, 100, 22);
  TableColumns = StripSpin(strip, 303, 8, 1, 50, 3);
  // A count is taken when the typing ends: the "1" of a typed "12" must not cut the table to one row.
  TableRows->setKeyboardTracking(false);
  TableColumns->setKeyboardTracking(false);
  StripLabel(strip, "Fixed rows", 12, 53, 100, 22);
  TableFixedRows = StripSpin(strip, 117, 47, 0, 3, 1);
  StripLabel(strip, "Fixed columns", 198, 53, 100, 22);
  TableFixedColumns = StripSpin(strip, 303, 47, 0, 2, 0);
  StripLabel(strip, "Column alignment", 392, 14, 145, 22);
  TableAlignment = new QComboBox(strip);
  TableAlignment->setGeometry(540, 8, 90, 29);
  // The order and the wording both count: ShowCell picks entries by index 0, 1 and 2, and
  // AlignmentChanged stores the lower-cased caption as the column's alignment.
  TableAlignment->addItems({"Left", "Center", "Right"});
  TableAlignment->setCurrentIndex(0);
  QLabel* cellLabel = StripLabel(strip, "Cell value", 392, 53, 100, 22);
  cellLabel->setObjectName("TableCellValueLabel");
  TableCellValue = new QLineEdit(strip);
  TableCellValue->setGeometry(490, 47, 540, 29);
  TableCellValue->setToolTip(
      "Select any cell, including fixed headers, and edit its value here. Drag grid borders to resize rows or "
      "columns.");
  // The gap works out as 14, the distance between the field's right edge (490 + 540) and that of a
  // strip 1044 wide, which is the dialog's initial 1060 less two margins of 8.
  new TStripResize(strip, TableCellValue, 1044 - 490 - 540);

  // Middle: template pane and grid.
  auto* middle = new QHBoxLayout;
  middle->setContentsMargins(0, 0, 0, 0);
  middle->setSpacing(0);
  form->addLayout(middle, 1);

  auto* pane = new QWidget(this);
  pane->setFixedWidth(230);
  auto* paneLayout = new QVBoxLayout(pane);
  paneLayout->setContentsMargins(0, 0, 0, 0);
  paneLayout->setSpacing(0);
  auto* savedLabel = new QLabel("Saved tables", pane);
  savedLabel->setContentsMargins(8, 8, 8, 0);
  paneLayout->addWidget(savedLabel);
  SavedTables = new QListWidget(pane);
  // The list takes what the fixed command area leaves, so the status line stays in view at the smallest size.
  SavedTables->setMinimumHeight(1);
  auto* listArea = new QVBoxLayout;
  listArea->setContentsMargins(8, 8, 8, 8);
  listArea->addWidget(SavedTables);
  paneLayout->addLayout(listArea, 1);

  auto* commands = new QWidget(pane);
  // Four button rows of 29 with three gaps of 6 and margins of 3 take 140, which leaves 58 for the
  // status text. An eighth button still fits the last row; a ninth would take height from the
  // status.
  commands->setFixedHeight(198);
  auto* commandLayout = new QVBoxLayout(commands);
  commandLayout->setContentsMargins(0, 0, 0, 0);
  commandLayout->setSpacing(0);
  auto* flow = new QGridLayout;
  flow->setContentsMargins(3, 3, 3, 3);
  flow->setSpacing(6);
  int flowIndex = 0;
  auto flowButton = [&](const QString& caption, const QString& hint, const char* name) {
    auto* button = new QPushButton(caption, commands);
    button->setObjectName(name);
    button->setFixedSize(104, 29);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then press
    // the focused one instead of Apply.
    button->setAutoDefault(false);
    if (!hint.isEmpty()) button->setToolTip(hint);
    // Fills two columns row by row: the seventh button, with index 6, lands in row 3, column 0.
    flow->addWidget(button, flowIndex / 2, flowIndex % 2, Qt::AlignLeft | Qt::AlignTop);
    ++flowIndex;
    return button;
  };
  SaveTableTemplate = flowButton("Save template", "Save the current grid as a new template", "SaveTableTemplate");
  LoadTableTemplate = flowButton("Load", "", "LoadTableTemplate");
  UpdateTableTemplate = flowButton(
      "Update", "Update the selected template using the current grid, keeping the same file", "UpdateTableTemplate");
  RenameTableTemplate = flowButton(
      "Rename", "Rename the selected template description, preserving its cells and layout", "RenameTableTemplate");
  DeleteTableTemplate = flowButton("Delete", "", "DeleteTableTemplate");
  RefreshTableTemplates = flowButton("Refresh", "", "RefreshTableTemplates");
  TableTemplateFolder = flowButton(QString::fromUtf8("Folder\u2026"), "", "TableTemplateFolder");
  commandLayout->addLayout(flow);
  StatusLabel = new QLabel(commands);
  StatusLabel->setWordWrap(true);
  StatusLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  StatusLabel->setContentsMargins(8, 8, 8, 8);
  StatusLabel->setToolTip(FromUtf8(TemplatesFolder));
  commandLayout->addWidget(StatusLabel, 1);
  paneLayout->addWidget(commands);
  middle->addWidget(pane);

  TableGrid = new TTableGrid(this);
  TableGrid->horizontalHeader()->setDefaultSectionSize(160);
  // Lets a column be dragged down to nothing; StoreGrid saves such a column with the width "1".
  TableGrid->horizontalHeader()->setMinimumSectionSize(0);
  TableGrid->verticalHeader()->setDefaultSectionSize(30);
  // These triggers include a change of the current cell, so merely moving to an editable cell
  // opens an editor. ShowTable has to switch them off while it refills the grid.
  TableGrid->setEditTriggers(QAbstractItemView::AllEditTriggers);
  TableGrid->setTabKeyNavigation(true);
  TableGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  auto* gridArea = new QVBoxLayout;
  gridArea->setContentsMargins(8, 8, 8, 8);
  gridArea->addWidget(TableGrid);
  middle->addLayout(gridArea, 1);

  // Bottom: description above the button bar.
  auto* bottom = new QWidget(this);
  bottom->setFixedHeight(118);
  auto* bottomLayout = new QVBoxLayout(bottom);
  bottomLayout->setContentsMargins(0, 0, 0, 0);
  bottomLayout->setSpacing(0);
  auto* description = new QWidget(bottom);
  description->setFixedHeight(70);
  auto* descriptionLabel = new QLabel("Table description (optional)", description);
  descriptionLabel->setGeometry(8, 8, 400, 20);
  TableDescription = new QLineEdit(description);
  auto* descriptionLayout = new QVBoxLayout(description);
  descriptionLayout->setContentsMargins(8, 30, 8, 0);
  descriptionLayout->addWidget(TableDescription);
  descriptionLayout->addStretch(1);
  bottomLayout->addWidget(description);
  auto* buttonBar = new QWidget(bottom);
  buttonBar->setFixedHeight(48);
  auto* bar = new QHBoxLayout(buttonBar);
  bar->setContentsMargins(8, 8, 8, 8);
  bar->setSpacing(8);
  NewTableButton = new QPushButton("New table", buttonBar);
  NewTableButton->setFixedWidth(110);
  NewTableButton->setAutoDefault(false);
  ApplyButton = new QPushButton("Apply", buttonBar);
  ApplyButton->setFixedWidth(100);
  ApplyButton->setDefault(true);
  CancelButton = new QPushButton("Cancel", buttonBar);
  CancelButton->setFixedWidth(100);
  CancelButton->setAutoDefault(false);
  bar->addWidget(NewTableButton);
  bar->addStretch(1);
  bar->addWidget(ApplyButton);
  bar->addWidget(CancelButton);
  bottomLayout->addWidget(buttonBar);
  form->addWidget(bottom);

  connect(TableRows, &QSpinBox::valueChanged, this, [this] { RunGuarded(this, [&] { SizeChanged(); }); });
  connect(TableColumns, &QSpinBox::valueChanged, this, [this] { RunGuarded(this, [&] { SizeChanged(); }); });
  connect(TableFixedRows, &QSpinBox::valueChanged, this, [this] { RunGuarded(this, [&] { FixedChanged(); }); });
  connect(TableFixedColumns, &QSpinBox::valueChanged, this, [this] { RunGuarded(this, [&] { FixedChanged(); }); });
  connect(TableAlignment, &QComboBox::currentIndexChanged, this,
          [this] { RunGuarded(this, [&] { AlignmentChanged(); }); });
  connect(TableCellValue, &QLineEdit::textChanged, this, [this] { RunGuarded(this, [&] { CellValueChanged(); }); });
  connect(TableGrid, &QTableWidget::currentCellChanged, this,
          [this](int row, int col, int, int) { RunGuarded(this, [&] { GridCellSelected(row, col); }); });
  // An edit made in the grid shows in the cell value box too.
  connect(TableGrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    // Changes made by the dialog itself, and changes to cells other than the one shown, must not
    // reach the value field.
    if (Updating || item->row() != SelectedRow || item->column() != SelectedCol) return;
    // This ends the round trip that starts in the value field: CellValueChanged sets the cell's
    // text, which brings control back here with both texts equal.
    if (TableCellValue->text() == item->text()) return;
    // Without the guard, setText would call CellValueChanged, which closes the grid's editor.
    TUpdatingGuard guard(Updating);
    TableCellValue->setText(item->text());
  });
  // Pressing the cell that is already current sends no currentCellChanged, so presses are handled
  // as well.
  connect(TableGrid, &QTableWidget::cellPressed, this, [this](int row, int col) {
    TUpdatingGuard guard(Updating);
    RunGuarded(this, [&] { ShowCell(col, row); });
  });
  // Loading no table also clears EditsExisting, so from here on the result counts as a new table.
  connect(NewTableButton, &QPushButton::clicked, this, [this] { RunGuarded(this, [&] { LoadTable(nullptr); }); });
  connect(ApplyButton, &QPushButton::clicked, this, [this] {
    RunGuarded(this, [&] {
      // The dialog closes only after the grid has been stored; an exception from StoreGrid skips
      // accept().
      StoreGrid();
      accept();
    });
  });
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(SaveTableTemplate, &QPushButton::clicked, this, [this] { RunGuarded(this, [&] { SaveTemplateClick(); }); });
  connect(LoadTableTemplate, &QPushButton::clicked, this, [this] { RunGuarded(this, [&] { LoadTemplateClick(); }); });
  connect(UpdateTableTemplate, &QPushButton::clicked, this,
          [this] { RunGuarded(this, [&] { UpdateTemplateClick(); }); });
  connect(RenameTableTemplate, &QPushButton::clicked, this,
          [this] { RunGuarded(this, [&] { RenameTemplateClick(); }); });
  connect(DeleteTableTemplate, &QPushButton::clicked, this,
          [this] { RunGuarded(this, [&] { DeleteTemplateClick(); }); });
  connect(RefreshTableTemplates, &QPushButton::clicked, this,
          [this] { RunGuarded(this, [&] { RefreshTemplates(""); }); });
  connect(TableTemplateFolder, &QPushButton::clicked, this, [this] { RunGuarded(this, [&] { OpenFolderClick(); }); });
  connect(SavedTables, &QListWidget::itemDoubleClicked, this,
          [this] { RunGuarded(this, [&] { LoadTemplateClick(); }); });
}

// Works on a clone, so the caller's table stays as it was even after Apply. A null pointer gives a
// starter table, and a table with a StartLine of 0 or more counts as one that already exists.
// Don't pass the dialog's own Table: it is released before the argument is cloned.
void TTableDialog::LoadTable(const TMarkdownTable* table) {
  Table.reset();
  TemplateFile.clear();
  EditsExisting = table && table->StartLine >= 0;
  if (table) {
    Table = table->Clone();
  } else {
    Table = std::make_unique<TMarkdownTable>();
    Table->SetSize(4, 3);
    // Only the first row gets text, "Column 1" to "Column 3"; it is filled for column indexes 0 to
    // 2.
    for (int j = 0; j < 3; ++j) Table->SetCell(0, j, "Column " + std::to_string(j + 1));
  }
  ShowTable();
}

// Rebuilds all the widgets from Table. Text that is still only in the grid is lost, so a caller
// who wants to keep it must run StoreGrid first, as SizeChanged does. Updating stays set
// throughout, so the handlers ignore the signals sent here.
void TTableDialog::ShowTable() {
  TUpdatingGuard guard(Updating);
  // No editor may open on a cell whose text is about to be replaced.
  TableGrid->CloseEditor();
  const QAbstractItemView::EditTriggers triggers = TableGrid->editTriggers();
  TableGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // A destructor restores the triggers, so the grid stays editable even if filling it throws.
  struct TRestore {
    TTableGrid* Grid;
    QAbstractItemView::EditTriggers Triggers;
    ~TRestore() { Grid->setEditTriggers(Triggers); }
  } restore{TableGrid, triggers};

  const int rows = static_cast<int>(Table->Rows.size());
  const int cols = Table->ColCount();
  TableGrid->SetFixed(0, 0);
  TableGrid->setRowCount(rows);
  TableGrid->setColumnCount(cols);
  TableRows->setValue(TableGrid->rowCount());
  TableColumns->setValue(TableGrid->columnCount());
  // One row and one column must stay outside the fixed region. The limits are set before the
  // values so that the spin boxes clamp them: five fixed rows in a table of four become three.
  TableFixedRows->setMaximum(TableGrid->rowCount() - 1);
  TableFixedColumns->setMaximum(TableGrid->columnCount() - 1);
  TableFixedRows->setValue(Table->FixedRows);
  TableFixedColumns->setValue(Table->FixedCols);
  TableGrid->SetFixed(TableFixedRows->value(), TableFixedColumns->value());
  // Takes the clamped counts back, so that Table and the grid agree.
  Table->FixedRows = TableGrid->FixedRowCount();
  Table->FixedCols = TableGrid->FixedColCount();
  // The items exist by now, because SetFixed has just created those missing after the resize.
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) TableGrid->item(i, j)->setText(FromUtf8(Table->GetCell(i, j)));
  for (int j = 0; j < cols; ++j) TableGrid->setColumnWidth(j, WidthValue(Table->Widths[static_cast<std::size_t>(j)]));
  TableDescription->setText(FromUtf8(Table->Caption));
  int row = TableGrid->currentRow();
  int col = TableGrid->currentColumn();
  // Like the grid's own selection, the current cell stays out of the fixed region when it can.
  if (row < 0 || col < 0 || row >= rows || col >= cols || row < Table->FixedRows || col < Table->FixedCols) {
    // The first cell outside the fixed region: with one fixed row and no fixed column, that is row
    // 1, column 0.
    row = std::min(Table->FixedRows, rows - 1);
    col = std::min(Table->FixedCols, cols - 1);
    TableGrid->setCurrentCell(row, col);
  }
  // Called directly because GridCellSelected returns at once while Updating is set, so moving the
  // current cell above has not filled the value field.
  ShowCell(col, row);
}

// Takes cell texts, widths and the description back into Table. Alignments and fixed counts are
// not read here, since their handlers write them to Table at once. The loops follow the size of
// Table, not the spin boxes, which already hold the new counts when SizeChanged calls this.
void TTableDialog::StoreGrid() {
  TableGrid->CloseEditor();
  const int rows = static_cast<int>(Table->Rows.size());
  const int cols = Table->ColCount();
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      const QTableWidgetItem* cell = TableGrid->item(i, j);
      Table->SetCell(i, j, cell ? cell->text().toStdString() : std::string());
    }
  for (int j = 0; j < cols; ++j) {
    const int width = TableGrid->columnWidth(j);
    Table->Widths[static_cast<std::size_t>(j)] = width > 0 ? std::to_string(width) : "1";
  }
  Table->Caption = TableDescription->text().toStdString();
}

// Takes the column first, unlike the grid's signals. Callers must hold Updating: otherwise, going
// from a centred column to one with an empty alignment would move the box to "Left", and
// AlignmentChanged would store "left" for the new column.
void TTableDialog::ShowCell(int col, int row) {
  SelectedCol = col;
  SelectedRow = row;
  const QTableWidgetItem* cell = TableGrid->item(row, col);
  TableCellValue->setText(cell ? cell->text() : QString());
  const std::string alignment =
      col >= 0 && col < Table->ColCount() ? Table->Alignments[static_cast<std::size_t>(col)] : std::string();
  // Any other text, including an empty one, shows as "Left".
  TableAlignment->setCurrentIndex(alignment == "center" ? 1 : alignment == "right" ? 2 : 0);
}

void TTableDialog::SizeChanged() {
  if (Updating) return;
  // Must come before SetSize: ShowTable refills the grid from Table, so typed text that had not
  // been stored would be replaced by the old one.
  StoreGrid();
  Table->SetSize(TableRows->value(), TableColumns->value());
  ShowTable();
}

void TTableDialog::FixedChanged() {
  if (Updating) return;
  Table->FixedRows = TableFixedRows->value();
  Table->FixedCols = TableFixedColumns->value();
  // The cell texts don't change, so restyling is enough and no full ShowTable is needed.
  TableGrid->SetFixed(Table->FixedRows, Table->FixedCols);
}

// The choice applies to the whole column of the selected cell.
void TTableDialog::AlignmentChanged() {
  if (Updating || SelectedCol < 0 || SelectedCol >= Table->ColCount()) return;
  Table->Alignments[static_cast<std::size_t>(SelectedCol)] = TableAlignment->currentText().toLower().toStdString();
}

// Writes to the grid only; Table gets the text at the next StoreGrid. Setting the item directly
// also works for fixed cells, which have no editor of their own.
void TTableDialog::CellValueChanged() {
  if (Updating) return;
  // An editor left open could later commit its own text over the new one.
  TableGrid->CloseEditor();
  if (QTableWidgetItem* cell = TableGrid->item(SelectedRow, SelectedCol)) cell->setText(TableCellValue->text());
}

void TTableDialog::GridCellSelected(int row, int col) {
  // Row and column are -1 when the grid has no current cell.
  if (Updating || !Table || row < 0 || col < 0) return;
  TUpdatingGuard guard(Updating);
  ShowCell(col, row);
}

// Stores the grid again, so the text is current even if the caller has not gone through Apply.
std::string TTableDialog::GetTableText() {
  StoreGrid();
  return Table->ToMarkdown();
}

// The list row doubles as the index into TemplateFiles, so both must be filled in the same order.
// Gives -1 when nothing is selected.
int TTableDialog::SelectedTemplate() const {
  const int index = SavedTables->currentRow();
  return index >= 0 && index < static_cast<int>(TemplateFiles.size()) ? index : -1;
}

// Reloads the list and selects the row of selectPath, or the first row if that path is empty or
// not found. Errors go to the status line, not to a message box. The status text is replaced, so
// callers with a message of their own set it afterwards.
void TTableDialog::RefreshTemplates(const std::string& selectPath) {
  try {
    EnsureTableTemplatesFolder(TemplatesFolder);
    std::vector<std::string> descriptions;
    ListTableTemplates(TemplatesFolder, descriptions, TemplateFiles, TemplateErrors);
    SavedTables->clear();
    int selected = -1;
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
      SavedTables->addItem(FromUtf8(descriptions[i]));
      if (selected < 0 && TemplateFiles[i] == selectPath) selected = static_cast<int>(i);
    }
    if (selected < 0 && !descriptions.empty()) selected = 0;
    SavedTables->setCurrentRow(selected);
    const bool any = !descriptions.empty();
    LoadTableTemplate->setEnabled(any);
    DeleteTableTemplate->setEnabled(any);
    UpdateTableTemplate->setEnabled(any);
    RenameTableTemplate->setEnabled(any);
    QString status = QString::number(descriptions.size()) + " saved table(s).";
    if (!TemplateErrors.empty()) status += "\nInvalid template: " + FromUtf8(TemplateErrors.front());
    StatusLabel->setText(status);
  } catch (const std::exception& e) {
    StatusLabel->setText(FromUtf8(e.what()));
  }
}

void TTableDialog::SaveTemplateClick() {
  try {
    if (TableDescription->text().trimmed().isEmpty()) {
      QString answer;
      // Cancelling the question leaves both the table and the templates as they were.
      if (!InputQuery("Save table template", "Table description:", answer)) return;
      TableDescription->setText(answer.trimmed());
    }
    StoreGrid();
    // The leading :: selects the free function; inside the class the plain name means the button.
    const std::string path = ::SaveTableTemplate(*Table, TemplatesFolder);
    TemplateFile = path;
    RefreshTemplates(path);
  } catch (const std::exception& e) {
    ErrorBox("Could not save table template: " + FromUtf8(e.what()));
  }
}

void TTableDialog::LoadTemplateClick() {
  const int index = SelectedTemplate();
  if (index < 0) return;
  const std::string path = TemplateFiles[static_cast<std::size_t>(index)];
  try {
    // The file is read before anything is replaced, so a failed read leaves the current table in
    // the grid.
    std::unique_ptr<TMarkdownTable> table = ReadTableTemplate(path);
    // LoadTable sets this flag from the template, but the template only supplies content: if the
    // dialog was opened on an existing table, the result must still replace that one.
    const bool editsExisting = EditsExisting;
    LoadTable(table.get());
    EditsExisting = editsExisting;
    // Has to follow LoadTable, which clears it.
    TemplateFile = path;
  } catch (const std::exception& e) {
    ErrorBox("Could not load table template: " + FromUtf8(e.what()));
  }
}

void TTableDialog::UpdateTemplateClick() {
  const int index = SelectedTemplate();
  if (index < 0) return;
  // A copy, not a reference: RefreshTemplates refills TemplateFiles while it still needs this path
  // for the selection.
  const std::string path = TemplateFiles[static_cast<std::size_t>(index)];
  try {
    StoreGrid();
    ::UpdateTableTemplate(*Table, path, TemplatesFolder);
    TemplateFile = path;
    RefreshTemplates(path);
    StatusLabel->setText("Selected table updated.");
  } catch (const std::exception& e) {
    ErrorBox("Could not update table template: " + FromUtf8(e.what()));
  }
}

void TTableDialog::RenameTemplateClick() {
  const int index = SelectedTemplate();
  if (index < 0) return;
  const std::string path = TemplateFiles[static_cast<std::size_t>(index)];
  try {
    const QString old = FromUtf8(ReadTableTemplate(path)->Caption);
    QString answer = old;
    if (!InputQuery("Rename table template", "Description:", answer)) return;
    const QString trimmed = answer.trimmed();
    ::RenameTableTemplate(path, TemplatesFolder, trimmed.toStdString());
    // The description field follows the rename only if the grid belongs to this template and still
    // shows the old text; a description the user has changed is kept.
    if (TemplateFile == path && TableDescription->text() == old) TableDescription->setText(trimmed);
    RefreshTemplates(path);
    StatusLabel->setText("Table description renamed.");
  } catch (const std::exception& e) {
    ErrorBox("Could not rename table template: " + FromUtf8(e.what()));
  }
}

void TTableDialog::DeleteTemplateClick() {
  const int index = SelectedTemplate();
  if (index < 0) return;
  const std::string path = TemplateFiles[static_cast<std::size_t>(index)];
  try {
    if (!ConfirmBox("Delete the saved table \"" + SavedTables->item(index)->text() + "\"?")) return;
    ::DeleteTableTemplate(path, TemplatesFolder);
    // The table stays in the grid; only its tie to the deleted file is dropped.
    if (TemplateFile == path) TemplateFile.clear();
    RefreshTemplates("");
  } catch (const std::exception& e) {
    ErrorBox("Could not delete table template: " + FromUtf8(e.what()));
  }
}

void TTableDialog::OpenFolderClick() {
  try {
    // The folder may have to be created first; if that fails, the command ends without a message.
    EnsureTableTemplatesFolder(TemplatesFolder);
  } catch (const std::exception&) {
    return;
  }
  QDesktopServices::openUrl(QUrl::fromLocalFile(FromUtf8(TemplatesFolder)));
}

// The value is the suggested text on entry and the answer on return; it keeps its old content when
// the user cancels.
bool TTableDialog::InputQuery(const QString& caption, const QString& prompt, QString& value) {
  bool ok = false;
  const QString answer = QInputDialog::getText(this, caption, prompt, QLineEdit::Normal, value, &ok);
  if (ok) value = answer;
  return ok;
}

bool TTableDialog::ConfirmBox(const QString& text) {
  // Closing the box with Escape counts as No.
  return QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TTableDialog::ErrorBox(const QString& text) { QMessageBox::critical(this, windowTitle(), text); }

// Runs the editor modally. The two output arguments are written only after Apply; on Cancel the
// result is false and they keep their values.
bool ExecuteTableDialog(QWidget* owner, const TMarkdownTable* table, std::string& markdown, bool& replacesTable) {
  TTableDialog dialog(owner);
  dialog.LoadTable(table);
  if (dialog.exec() != QDialog::Accepted) return false;
  markdown = dialog.GetTableText();
  replacesTable = dialog.EditsExistingTable();
  return true;
}
