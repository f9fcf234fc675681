#pragma once
// The small modal form that makes the definition of a worksheet variable for
// plotting: a grid of values, a linspace sequence or an anonymous function.
// It only produces text; the plot editor stages or replaces the lines.

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
struct TPlotVariable;

// ---- definition text without widgets -------------------------------------------------------

// " % unit % description" when a unit may be given and is not blank,
// " % description" when there is a description, else "".
std::string WorksheetDataComment(const std::string& unit, const std::string& description, bool unitAllowed);

// The definition of a grid of cell texts (rows of equal length): one
// assignment (of a scalar for a single cell), or a generated data section
// when the bracket text passes 3500 characters. Raises "A cell expression must not exceed 3000 characters".
std::string GridDefinitionText(const std::string& name, const std::vector<std::vector<std::string>>& cells,
                               const std::string& comment, bool showInReport);

class TPlotDataDialog : public QDialog {
  Q_OBJECT
public:
  explicit TPlotDataDialog(QWidget* owner = nullptr);

  // Switches to editing V. Raises "Grid editor limit is 200 rows and 200 columns".
  void LoadVariable(const TPlotVariable& v);
  // Reads the report setting and a function's parameters and expression.
  void LoadDefinition(const std::string& line);
  // Checks the entries and makes DefinitionText; an error stays in ErrorLabel.
  void AcceptClick();

  QComboBox* DataKind = nullptr;
  QSpinBox *DataRows = nullptr, *DataColumns = nullptr;
  QTableWidget* DataGrid = nullptr;
  QLineEdit *DataName = nullptr, *DataUnit = nullptr, *DataDescription = nullptr;
  QLineEdit *StartEdit = nullptr, *EndEdit = nullptr, *CountEdit = nullptr;
  QLineEdit *FunctionParameters = nullptr, *FunctionExpression = nullptr;
  QLabel* ErrorLabel = nullptr;
  QStackedWidget* Pages = nullptr;
  QPushButton *DataAccept = nullptr, *DataCancel = nullptr;
  std::string DefinitionText;
  std::string VariableName;
  std::vector<std::string> ExistingNames;
  QCheckBox* ShowInReport = nullptr;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void KindChanged();
  void ResizeGrid();
  void Stretch(QWidget* container);
  void LayoutBottom();
  std::string CellText(int row, int col) const;

  QWidget* BottomPanel = nullptr;
  QLabel* NoteLabel = nullptr;
};
