// The worksheet data form and the definition text it produces.
#include "ploteditor/PlotDataDialog.h"
#include "dialogs/QtText.h"
#include "dialogs/GuardedSlot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "engine/CalcCore.h"
#include "engine/CalcEngine.h"
#include "interpreter/BlockSyntax.h"
#include "ploteditor/PlotEditModel.h"
#include "ploteditor/PlotPreview.h"

namespace {

// Builds the text that defines a worksheet variable from a form with three pages: a grid of cell
// texts, a linspace sequence and an anonymous function. LoadVariable and LoadDefinition can
// prefill the form for editing; AcceptClick then checks the name, assembles the text with
// WorksheetDataComment and GridDefinitionText, and closes the dialog. The result is left in
// DefinitionText and VariableName. The combo box index selects both the page and the form of the
// text, so the combo items, the stacked pages and the tests for 0, 1 and 2 must keep the same
// order.
constexpr int StretchTag = 1;
// Dynamic property by which Stretch recognises the children it may widen; those without the tag,
// such as the captions, keep their size.
const char* TagProperty = "dataTag";
// Length of the value text, without name and comment, up to which a grid stays a single
// assignment.
constexpr size_t SectionThreshold = 3500;
// Counts the cell texts and their ", " separators in one piece of a row. The assignment around
// them and the comment come on top, so a finished line can be longer.
constexpr size_t ChunkLimit = 3000;
// Bounds the two spin boxes and LoadVariable; the error text there repeats the number and has to
// change with it.
constexpr int GridLimit = 200;

std::string S(const QString& text) { return text.toStdString(); }

// Joins the half-open range from..to: cells 1, 2, 3 with the range 1 to 3 give "2, 3".
std::string JoinCells(const std::vector<std::string>& cells, size_t from, size_t to) {
  std::string text;
  for (size_t j = from; j < to; ++j) text += (j > from ? ", " : "") + cells[j];
  return text;
}

// A label and its edit at top t; the edit stretches with its container.
QLineEdit* AddLabelledEdit(QWidget* parent, int top, const QString& caption, const QString& text) {
  auto* label = new QLabel(caption, parent);
  label->setGeometry(16, top + 4, 132, 24);
  auto* edit = new QLineEdit(text, parent);
  edit->setGeometry(156, top, 440, 28);
  edit->setProperty(TagProperty, StretchTag);
  label->setBuddy(edit);
  return edit;
}

}  // namespace

// Unit "m" and description "Length" give " % m % Length". With a unit, the second "%" is written
// even when the description is empty, which keeps a lone unit apart from a lone description.
// Functions pass unitAllowed as false, so a unit typed earlier is dropped.
std::string WorksheetDataComment(const std::string& unit, const std::string& description, bool unitAllowed) {
  if (unitAllowed && !TrimText(unit).empty()) return " % " + TrimText(unit) + " % " + description;
  if (!description.empty()) return " % " + description;
  return "";
}

// Works on a copy of the cells, cleans them, writes the bracket text and only then decides by its
// length between one assignment and a section. For the name a, rows {1, blank} and {3, 4}, no
// comment and no report output, the result is "a = [1, 0; 3, 4];".
std::string GridDefinitionText(const std::string& name, const std::vector<std::vector<std::string>>& cells,
                               const std::string& comment, bool showInReport) {
  std::vector<std::vector<std::string>> rows = cells;
  for (auto& row : rows)
    for (std::string& cell : row) {
      cell = TrimText(cell);
      // A blank cell becomes 0, since a gap between two commas would change the matrix or make it
      // unreadable.
      if (cell.empty()) cell = "0";
    }
  std::string value;
  if (rows.size() == 1 && rows[0].size() == 1) {
    value = rows[0][0];  // a scalar: brackets would make it a 1 x 1 matrix
  } else {
    value = "[";
    for (size_t i = 0; i < rows.size(); ++i) value += (i ? "; " : "") + JoinCells(rows[i], 0, rows[i].size());
    value += "]";
  }
  // A definition without the closing ";" is the one that shows in the report, which is also how
  // LoadDefinition reads the setting back.
  if (value.size() <= SectionThreshold) return name + " = " + value + comment + (showInReport ? "" : ";");

  // The width comes from the first row alone, which is why the rows must have equal length.
  const size_t columns = rows.empty() ? 0 : rows[0].size();
  std::vector<std::string> lines;
  // The begin and end markers carry the variable name and enclose the generated lines as one
  // section.
  lines.push_back(PlotDataBeginMarker + " " + name);
  // The matrix gets its full size first, so the assignments below only fill ranges that exist.
  lines.push_back(name + " = zeros(" + std::to_string(rows.size()) + ", " + std::to_string(columns) + ")" + comment +
                  ";");
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::vector<std::string>& row = rows[i];
    size_t j = 0;
    while (j < row.size()) {
      const size_t first = j;
      size_t length = 0;
      // Packs as many cells as fit into one piece. With cells of 1000 characters the length grows
      // to 1000, then 2002; a third would make 3004, over 3000, so the piece ends after two cells
      // and the next begins at the third.
      while (j < row.size()) {
        const std::string& cell = row[j];
        // The first cell of a piece is taken without the fit test, so that the outer loop advances
        // each time; this check is what holds such a cell to the limit.
        if (cell.size() > ChunkLimit) throw std::runtime_error("A cell expression must not exceed 3000 characters");
        const size_t added = (j > first ? 2 : 0) + cell.size();
        if (j > first && length + added > ChunkLimit) break;
        length += added;
        ++j;
      }
      // Worksheet indices start at 1. The exclusive zero-based end j equals the inclusive
      // one-based last column: first 0 and j 2 give "1:2".
      lines.push_back(name + "(" + std::to_string(i + 1) + ", " + std::to_string(first + 1) + ":" +
                      std::to_string(j) + ") = [" + JoinCells(row, first, j) + "]" + comment + ";");
    }
  }
  // The assignments above end in ";", so the bare name is the one line of the section that puts
  // the matrix into the report.
  if (showInReport) lines.push_back(name + comment);
  lines.push_back(PlotDataEndMarker + " " + name);
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The top panel, the bottom panel and two of the pages place their children by fixed coordinates
// instead of a layout. Each of these containers therefore gets this dialog as event filter, which
// moves or widens the children on a resize.
TPlotDataDialog::TPlotDataDialog(QWidget* owner) : QDialog(owner) {
  setWindowTitle("Create Worksheet Data");
  setFont(QFont("DejaVu Sans", 10));
  resize(660, 600);
  setMinimumSize(620, 520);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  auto* top = new QWidget(this);
  top->setFixedHeight(160);
  top->installEventFilter(this);
  DataName = AddLabelledEdit(top, 12, "Name", "data");
  DataName->setObjectName("DataName");
  DataUnit = AddLabelledEdit(top, 46, "Units (optional)", "");
  DataUnit->setObjectName("DataUnit");
  DataDescription = AddLabelledEdit(top, 80, "Description", "");
  DataDescription->setObjectName("DataDescription");
  auto* kindLabel = new QLabel("Data type", top);
  kindLabel->setGeometry(16, 118, 132, 24);
  DataKind = new QComboBox(top);
  DataKind->setObjectName("DataKind");
  DataKind->setGeometry(156, 114, 300, 28);
  DataKind->setProperty(TagProperty, StretchTag);
  DataKind->addItems({"Vector / matrix", "Sequence (linspace)", "Anonymous function"});
  // Items and index are set before the signal is connected: KindChanged uses Pages, which is still
  // null here.
  DataKind->setCurrentIndex(0);
  kindLabel->setBuddy(DataKind);
  connect(DataKind, &QComboBox::currentIndexChanged, this, [this] { RunGuarded(this, [&] { KindChanged(); }); });
  root->addWidget(top);

  auto* middle = new QWidget(this);
  auto* middleLayout = new QHBoxLayout(middle);
  middleLayout->setContentsMargins(16, 0, 16, 0);
  Pages = new QStackedWidget(middle);
  middleLayout->addWidget(Pages);

  auto* gridPage = new QWidget();
  gridPage->setObjectName("Grid");
  auto* gridLayout = new QVBoxLayout(gridPage);
  gridLayout->setContentsMargins(0, 0, 0, 0);
  auto* sizeBar = new QWidget(gridPage);
  sizeBar->setFixedHeight(48);
  auto* rowsLabel = new QLabel("Rows", sizeBar);
  rowsLabel->setGeometry(12, 12, 45, 20);
  DataRows = new QSpinBox(sizeBar);
  DataRows->setObjectName("DataRows");
  DataRows->setGeometry(65, 7, 90, 28);
  DataRows->setRange(1, GridLimit);
  DataRows->setValue(1);
  rowsLabel->setBuddy(DataRows);
  auto* colsLabel = new QLabel("Columns", sizeBar);
  colsLabel->setGeometry(170, 12, 70, 20);
  DataColumns = new QSpinBox(sizeBar);
  DataColumns->setObjectName("DataColumns");
  DataColumns->setGeometry(250, 7, 90, 28);
  DataColumns->setRange(1, GridLimit);
  DataColumns->setValue(3);
  colsLabel->setBuddy(DataColumns);
  // Connected after the start values are set, because ResizeGrid needs DataGrid, which is created
  // further down. The call at the end of the constructor does the first sizing.
  connect(DataRows, &QSpinBox::valueChanged, this, [this] { RunGuarded(this, [&] { ResizeGrid(); }); });
  connect(DataColumns, &QSpinBox::valueChanged, this, [this] { RunGuarded(this, [&] { ResizeGrid(); }); });
  gridLayout->addWidget(sizeBar);
  DataGrid = new QTableWidget(gridPage);
  DataGrid->setObjectName("DataGrid");
  DataGrid->horizontalHeader()->setDefaultSectionSize(100);
  DataGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  DataGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  gridLayout->addWidget(DataGrid, 1);
  Pages->addWidget(gridPage);

  auto* sequencePage = new QWidget();
  sequencePage->setObjectName("Sequence");
  sequencePage->installEventFilter(this);
  StartEdit = AddLabelledEdit(sequencePage, 16, "Start", "0");
  EndEdit = AddLabelledEdit(sequencePage, 56, "End", "10");
  CountEdit = AddLabelledEdit(sequencePage, 96, "Sample count", "101");
  Pages->addWidget(sequencePage);

  auto* functionPage = new QWidget();
  functionPage->setObjectName("Function");
  functionPage->installEventFilter(this);
  FunctionParameters = AddLabelledEdit(functionPage, 16, "Parameters", "x");
  FunctionParameters->setObjectName("FunctionParameters");
  FunctionExpression = AddLabelledEdit(functionPage, 56, "Expression", "sin(x)");
  FunctionExpression->setObjectName("FunctionExpression");
  Pages->addWidget(functionPage);
  Pages->setCurrentIndex(0);
  root->addWidget(middle, 1);

  BottomPanel = new QWidget(this);
  BottomPanel->setFixedHeight(146);
  BottomPanel->installEventFilter(this);
  ShowInReport = new QCheckBox("Show data definition in report", BottomPanel);
  ShowInReport->setGeometry(12, 5, 500, 25);
  ErrorLabel = new QLabel(BottomPanel);
  ErrorLabel->setGeometry(12, 33, 600, 30);
  ErrorLabel->setWordWrap(true);
  QPalette palette = ErrorLabel->palette();
  palette.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x00));
  ErrorLabel->setPalette(palette);
  NoteLabel = new QLabel("Changes are staged in the Plot Editor. Use Apply there to update the worksheet.", BottomPanel);
  NoteLabel->setGeometry(16, 64, 600, 34);
  NoteLabel->setWordWrap(true);
  DataAccept = new QPushButton("Create Data", BottomPanel);
  DataAccept->setObjectName("DataAccept");
  DataAccept->setGeometry(360, 100, 150, 32);
  // As the default button it is pressed by Enter in an edit; Cancel gives up auto-default so that
  // focus on it does not take over that role.
  DataAccept->setDefault(true);
  connect(DataAccept, &QPushButton::clicked, this, [this] { RunGuarded(this, [&] { AcceptClick(); }); });
  DataCancel = new QPushButton("Cancel", BottomPanel);
  DataCancel->setObjectName("DataCancel");
  DataCancel->setGeometry(520, 100, 110, 32);
  DataCancel->setAutoDefault(false);
  connect(DataCancel, &QPushButton::clicked, this, &QDialog::reject);
  root->addWidget(BottomPanel);

  ResizeGrid();
  LayoutBottom();
  Stretch(top);
}

// Qt sends the resize event after the new geometry is set, so width() already gives the new size.
// The cast holds because the constructor installs the filter on QWidget objects alone. The event
// is passed on, not consumed.
bool TPlotDataDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    if (watched == BottomPanel) {
      LayoutBottom();
    } else {
      Stretch(static_cast<QWidget*>(watched));
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TPlotDataDialog::Stretch(QWidget* container) {
  const int w = container->width();
  for (QObject* object : container->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (!child || child->property(TagProperty).toInt() != StretchTag) continue;
    // Leaves a margin of 16 at the right. At x 156 in a container 660 wide the edit gets 660 - 156
    // - 16 = 488. With 116 left it gets 100, and with less it stays at 100 and is cut off instead
    // of shrinking further.
    child->resize(w - child->x() > 115 ? w - child->x() - 16 : 100, child->height());
  }
}

void TPlotDataDialog::LayoutBottom() {
  const int w = BottomPanel->width();
  // Both buttons follow the right edge. At width 660 Cancel runs from 534 to 644, and the accept
  // button from 372 to 522, a gap of 12.
  DataCancel->setGeometry(w - 126, 104, 110, 32);
  DataAccept->setGeometry(DataCancel->x() - 162, 104, 150, 32);
  for (QLabel* label : BottomPanel->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    label->resize(w - label->x() - 16, label->height());
}

void TPlotDataDialog::KindChanged() {
  // A combo box without a selection reports -1, which is taken as the first page.
  Pages->setCurrentIndex(std::max(DataKind->currentIndex(), 0));
  // A function has no unit; AcceptClick passes the matching flag to WorksheetDataComment.
  DataUnit->setEnabled(DataKind->currentIndex() != 2);
}

// Cells inside the new size keep their text. QTableWidget deletes the items that fall outside, so
// shrinking and growing again brings back blank cells.
void TPlotDataDialog::ResizeGrid() {
  DataGrid->setRowCount(DataRows->value());
  DataGrid->setColumnCount(DataColumns->value());
  QStringList rows, columns;
  for (int i = 1; i <= DataRows->value(); ++i) rows << QString::number(i);
  for (int j = 1; j <= DataColumns->value(); ++j) columns << QString::number(j);
  DataGrid->setVerticalHeaderLabels(rows);
  DataGrid->setHorizontalHeaderLabels(columns);
}

std::string TPlotDataDialog::CellText(int row, int col) const {
  const QTableWidgetItem* item = DataGrid->item(row, col);
  // A cell that was not filled or edited has no item; its empty text becomes "0" in
  // GridDefinitionText.
  return item ? S(item->text()) : "";
}

void TPlotDataDialog::LoadVariable(const TPlotVariable& v) {
  setWindowTitle("Edit Worksheet Data");
  DataAccept->setText("Save Changes");
  DataName->setText(FromUtf8(v.Name));
  // Read-only also tells AcceptClick that an existing variable is being edited, so the test for a
  // name already in use is skipped.
  DataName->setReadOnly(true);
  DataUnit->setText(FromUtf8(v.Units));
  DataDescription->setText(FromUtf8(v.Description));
  if (v.IsFunction) {
    DataKind->setCurrentIndex(2);
    // The parameters and the expression are not taken from the variable; LoadDefinition reads them
    // from its source line.
    return;
  }
  const int rows = v.Value.IsArray ? v.Value.Rows : 1;
  const int cols = v.Value.IsArray ? v.Value.Cols : 1;
  // Has to come before the spin boxes are set: they would clamp a larger size to their range and
  // the rest of the matrix would be lost on saving.
  if (rows > GridLimit || cols > GridLimit)
    throw std::runtime_error("Grid editor limit is 200 rows and 200 columns");
  DataRows->setValue(std::max(rows, 1));
  DataColumns->setValue(std::max(cols, 1));
  // setValue sends no signal when the value stays the same, so the grid is sized here explicitly
  // before it is filled.
  ResizeGrid();
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      // Elements are addressed row by row from 0: in a 2 x 3 matrix, row 1 and column 2 give 1 * 3
      // + 2 = 5. A scalar fills the single cell.
      const TQuantity element = v.Value.IsArray ? ElementAt(v.Value, i * cols + j) : v.Value;
      DataGrid->setItem(i, j, new QTableWidgetItem(FromUtf8(QuantityToText(element, v.DisplayScale))));
    }
}

// For "f = @(x, y) x + y % sum;" the final ";" clears the report box, the parameters become "x,
// y", and cutting at "%" leaves the expression "x + y". A line without "@(" sets the report box
// only.
void TPlotDataDialog::LoadDefinition(const std::string& line) {
  const std::string trimmed = TrimText(line);
  ShowInReport->setChecked(trimmed.empty() || trimmed.back() != ';');
  const size_t open = line.find("@(");
  if (open == std::string::npos) return;
  const size_t close = line.find(')', open + 2);
  if (close == std::string::npos) return;
  FunctionParameters->setText(FromUtf8(line.substr(open + 2, close - open - 2)));
  std::string rest = TrimText(line.substr(close + 1));
  const size_t percent = rest.find('%');
  if (percent != std::string::npos) rest = TrimText(rest.substr(0, percent));
  if (!rest.empty() && rest.back() == ';') rest.pop_back();
  FunctionExpression->setText(FromUtf8(rest));
}

void TPlotDataDialog::AcceptClick() {
  try {
    // Ends a cell edit in progress so that its text counts.
    const QModelIndex current = DataGrid->currentIndex();
    DataGrid->setCurrentIndex(QModelIndex());
    DataGrid->setCurrentIndex(current);
    VariableName = TrimText(S(DataName->text()));
    const std::string& name = VariableName;
    if (!DataName->isReadOnly() && std::find(ExistingNames.begin(), ExistingNames.end(), name) != ExistingNames.end())
      throw std::runtime_error("This variable exists. Choose another name or use Edit Definition.");
    const int kind = DataKind->currentIndex();
    {
      // The engine is thrown away at the end of this scope; the call matters for the exception it
      // raises when the engine refuses the name, which then shows in ErrorLabel.
      TCalcEngine scratch;
      scratch.SetVariable(name, kind == 2 ? MakeScalar(0.0) : MakeArray(1, 1));
    }
    const std::string comment = WorksheetDataComment(S(DataUnit->text()), S(DataDescription->text()), kind != 2);
    const bool show = ShowInReport->isChecked();
    if (kind == 0) {
      std::vector<std::vector<std::string>> cells(static_cast<size_t>(DataRows->value()));
      for (int i = 0; i < DataRows->value(); ++i)
        for (int j = 0; j < DataColumns->value(); ++j) cells[static_cast<size_t>(i)].push_back(CellText(i, j));
      DefinitionText = GridDefinitionText(name, cells, comment, show);
    } else {
      // With the start values of the form this gives "linspace(0, 10, 101)" or "@(x) sin(x)".
      const std::string value =
          kind == 1 ? "linspace(" + S(StartEdit->text()) + ", " + S(EndEdit->text()) + ", " + S(CountEdit->text()) + ")"
                    : "@(" + S(FunctionParameters->text()) + ") " + S(FunctionExpression->text());
      DefinitionText = name + " = " + value + comment + (show ? "" : ";");
    }
    accept();
  } catch (const std::exception& e) {
    // Clears what an earlier attempt may have left. Since accept() was not reached, the dialog
    // stays open with the message.
    DefinitionText.clear();
    ErrorLabel->setText(FromUtf8(e.what()));
  }
}
