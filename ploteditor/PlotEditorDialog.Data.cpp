// The worksheet-data pane and the Parameters page of the plot editor.
#include "ploteditor/PlotEditorDialog.h"
#include "dialogs/QtText.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QTreeWidget>

#include "engine/CalcCore.h"
#include "interpreter/BlockSyntax.h"
#include "ploteditor/PlotDataDialog.h"

namespace {

std::string S(const QString& text) { return text.toStdString(); }

const char* NoSelectionText =
    "Select data to inspect its values and description. Use New Data to create a definition.";
const char* ElsewhereText = "Definition is in an included file or programming block. Open its source to edit it.";

// Blanks the existing cells but keeps the grid's size and headers. A cell that never received an
// item yields null and is skipped.
void ClearCells(QTableWidget* grid) {
  for (int i = 0; i < grid->rowCount(); ++i)
    for (int j = 0; j < grid->columnCount(); ++j)
      if (QTableWidgetItem* item = grid->item(i, j)) item->setText("");
}

// The grid takes ownership of the new item and deletes the one it replaces. The row and column
// counts must be set beforehand, since an item outside them is not stored.
void SetCell(QTableWidget* grid, int row, int col, const std::string& text) {
  grid->setItem(row, col, new QTableWidgetItem(FromUtf8(text)));
}

}  // namespace

// Returns a pointer into Variables, not a copy, so it is usable only while that entry exists. Null
// means no selection or a stored index outside Variables.
const TPlotVariable* TPlotEditorDialog::SelectedVariable() const {
  const QList<QTreeWidgetItem*> selected = DataList->selectedItems();
  if (selected.isEmpty()) return nullptr;
  const int index = selected.first()->data(0, Qt::UserRole).toInt();
  if (index < 0 || index >= static_cast<int>(Variables.size())) return nullptr;
  return Variables[static_cast<size_t>(index)].get();
}

// Rebuilds the list for the current search text and carries the selection over by name, since row
// positions change with the filter.
void TPlotEditorDialog::RefreshDataList() {
  const QList<QTreeWidgetItem*> selected = DataList->selectedItems();
  // Copied before clear(), which deletes the selected item.
  const QString previous = selected.isEmpty() ? QString() : selected.first()->text(0);
  const std::string search = S(DataSearch->text());
  QTreeWidgetItem* keep = nullptr;
  {
    // Without the blocker, clearing and refilling could run selection handlers against a
    // half-built list.
    const QSignalBlocker blocker(DataList);
    DataList->clear();
    for (size_t i = 0; i < Variables.size(); ++i) {
      const TPlotVariable& v = *Variables[i];
      if (!VariableMatches(v, search)) continue;
      auto* item = new QTreeWidgetItem(DataList, {FromUtf8(v.Name), FromUtf8(VariableShapeText(v)), FromUtf8(v.Units), FromUtf8(v.Description)});
      // Stores the index into Variables because filtered rows don't line up with it: if only the
      // third variable matches, row 0 carries 2.
      item->setData(0, Qt::UserRole, static_cast<int>(i));
      if (!previous.isEmpty() && item->text(0) == previous) keep = item;
    }
  }
  if (keep) {
    const QSignalBlocker blocker(DataList);
    keep->setSelected(true);
    DataList->setCurrentItem(keep);
    DataList->scrollToItem(keep);
  }
  if (keep) {
    // Selection signals were blocked above, so the preview is filled by this explicit call.
    DataListSelectItem();
  } else {
    ClearCells(ValuesGrid);
    DataDescription->setText(NoSelectionText);
  }
  UpdateDataButtons();
}

void TPlotEditorDialog::UpdateDataButtons() {
  const TPlotVariable* v = SelectedVariable();
  const bool sel = v != nullptr;
  InsertReferenceButton->setEnabled(sel);
  UseAsXButton->setEnabled(sel);
  UseAsYButton->setEnabled(sel);
  // The definition is sought only before the selected graph, so a variable can be listed and
  // usable as X or Y while its definition stays uneditable here.
  const bool found = sel && Model && Model->FindDefinitionLine(v->Name, Model->SelectedGraph) >= 0;
  EditDefinitionButton->setEnabled(found);
  EditDefinitionButton->setToolTip(sel && !found ? ElsewhereText
                                                 : "Edit selected data. Save Changes stages it; Apply updates the worksheet.");
}

// Previews the selected variable in the grid. A scalar is also loaded into the parameter fields;
// empty arrays, functions and other arrays return before that point.
void TPlotEditorDialog::DataListSelectItem() {
  UpdateDataButtons();
  const TPlotVariable* v = SelectedVariable();
  if (!v) return;
  ClearCells(ValuesGrid);
  DataDescription->setText(FromUtf8(v->Description));
  // The empty-array branch hides both headers, so they have to be restored for the next selection.
  ValuesGrid->horizontalHeader()->setVisible(true);
  ValuesGrid->verticalHeader()->setVisible(true);
  // Handled before the general path, which would size the grid from the array and leave no cell
  // for the message.
  if (v->Value.IsArray && ElementCount(v->Value) == 0 && !v->IsFunction) {
    ValuesGrid->setRowCount(1);
    ValuesGrid->setColumnCount(1);
    ValuesGrid->horizontalHeader()->setVisible(false);
    ValuesGrid->verticalHeader()->setVisible(false);
    SetCell(ValuesGrid, 0, 0, "Empty array");
    return;
  }
  if (v->IsFunction) {
    DataDescription->setText(FromUtf8(v->Signature + " " + v->Description));
    ValuesGrid->setRowCount(1);
    ValuesGrid->setColumnCount(1);
    ValuesGrid->setHorizontalHeaderLabels({"1"});
    ValuesGrid->setVerticalHeaderLabels({"1"});
    SetCell(ValuesGrid, 0, 0, "Function");
    return;
  }
  // Caps the preview at 100 rows by 30 columns; a 250 by 4 array shows 100 by 4. A scalar takes
  // one cell.
  const int rows = v->Value.IsArray ? std::min(v->Value.Rows, 100) : 1;
  const int cols = v->Value.IsArray ? std::min(v->Value.Cols, 30) : 1;
  ValuesGrid->setRowCount(rows);
  ValuesGrid->setColumnCount(cols);
  QStringList rowNumbers, colNumbers;
  for (int i = 1; i <= rows; ++i) rowNumbers << QString::number(i);
  for (int j = 1; j <= cols; ++j) colNumbers << QString::number(j);
  ValuesGrid->setVerticalHeaderLabels(rowNumbers);
  ValuesGrid->setHorizontalHeaderLabels(colNumbers);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      // Elements are indexed row by row with the array's full width, not the clipped one: in a
      // 40-column array, i = 2 and j = 3 give 2 * 40 + 3 = 83.
      const TQuantity element = v->Value.IsArray ? ElementAt(v->Value, i * v->Value.Cols + j) : v->Value;
      SetCell(ValuesGrid, i, j, QuantityToText(element, v->DisplayScale));
    }
  if (v->Value.IsArray) return;

  // While this is set, ParameterSliderChange returns at once, so filling the fields can't write a
  // parameter back. Every exit below has to clear it.
  Updating = true;
  PlotParameterName->setText(FromUtf8(v->Name));
  PlotParameterValue->setText(FromUtf8(QuantityToText(v->Value, v->DisplayScale)));
  PlotParameterUnit->setText(FromUtf8(v->Units));
  try {
    const TParameterMetadata meta = ReadParameterMetadata(ParameterMemoLines(), v->Name);
    // Stored metadata overrides the value and unit just set from the variable. When there is none,
    // the minimum, maximum and step fields keep their previous text.
    if (meta.Found) {
      PlotParameterMin->setText(FromUtf8(meta.Min));
      PlotParameterMax->setText(FromUtf8(meta.Max));
      PlotParameterStep->setText(FromUtf8(meta.Step));
      PlotParameterValue->setText(FromUtf8(meta.Value));
      PlotParameterUnit->setText(FromUtf8(meta.Unit));
    }
  } catch (const std::exception& e) {
    Updating = false;
    ShowEntryError("Invalid parameter metadata", e.what());
    return;
  }
  Updating = false;
}

void TPlotEditorDialog::InsertDataReference(int32_t action) {
  const TPlotVariable* v = SelectedVariable();
  if (!v) return;
  try {
    const TDataReference ref = DataReferenceArguments(S(PlotArguments->text()), S(PlotType->currentText()), *v, action);
    if (ref.SwitchToFplot) PlotType->setCurrentIndex(PlotType->findText("fplot"));
    if (ref.InsertAtCaret) {
      // Inserting at the caret also replaces any selected text, whereas the other branch replaces
      // the whole argument line.
      PlotArguments->insert(FromUtf8(ref.Arguments));
    } else {
      PlotArguments->setText(FromUtf8(ref.Arguments));
    }
    PlotArguments->setFocus();
  } catch (const std::exception& e) {
    ShowEntryError("Cannot insert variable; correct Data / arguments", e.what());
  }
}

// Stages the new definition in the model rather than in its lines; ApplyGraph later writes staged
// lines ahead of the graph's own marker and definition lines.
void TPlotEditorDialog::NewDataClick() {
  if (!Model) return;
  try {
    TPlotDataDialog dialog(this);
    for (const auto& v : Variables) dialog.ExistingNames.push_back(v->Name);
    if (dialog.exec() != QDialog::Accepted) return;
    // Checked again after the dialog closes, so a duplicate name raises before anything is staged.
    for (const auto& v : Variables)
      if (v->Name == dialog.VariableName) throw std::runtime_error("This variable already exists. Use Edit Definition.");
    for (const std::string& line : MemoLines(dialog.DefinitionText)) Model->StagedDefinitions.push_back(line);
    Dirty = true;
    ControlChanged(nullptr);
  } catch (const std::exception& e) {
    ShowNotice(e.what());
  }
}

// Unlike new data, an edited definition replaces lines in the model directly; the document text
// follows on Apply.
void TPlotEditorDialog::EditDefinitionClick() {
  const TPlotVariable* v = SelectedVariable();
  if (!v || !Model) return;
  try {
    const std::string name = v->Name;
    const int32_t line = Model->FindDefinitionLine(name, Model->SelectedGraph);
    if (line < 0) {
      ShowNotice(ElsewhereText);
      return;
    }
    TPlotDataDialog dialog(this);
    dialog.LoadVariable(*v);
    dialog.LoadDefinition(Model->Lines[static_cast<size_t>(line)]);
    if (dialog.exec() != QDialog::Accepted) return;
    int32_t first = line, last = line;
    if (line > 0 && TrimText(Model->Lines[static_cast<size_t>(line - 1)]) == PlotDataBeginMarker + " " + name) {
      first = line - 1;
      last = -1;
      for (size_t i = static_cast<size_t>(line); i < Model->Lines.size(); ++i)
        if (TrimText(Model->Lines[i]) == PlotDataEndMarker + " " + name) {
          last = static_cast<int32_t>(i);
          break;
        }
      // Raised before ReplaceLines, so a section without its end marker leaves the model
      // untouched.
      if (last < 0) throw std::runtime_error("The generated data section is missing its end marker");
    }
    Model->ReplaceLines(first, last, MemoLines(dialog.DefinitionText));
    Dirty = true;
    ControlChanged(nullptr);
  } catch (const std::exception& e) {
    ShowNotice(e.what());
  }
}

void TPlotEditorDialog::ParameterSliderChange() {
  if (Updating) return;
  double min = 0, max = 0, step = 0;
  // Incomplete or inconsistent bounds are ignored silently, as they occur while the user is still
  // typing.
  if (!ReadPlotNumber(S(PlotParameterMin->text()), min) || !ReadPlotNumber(S(PlotParameterMax->text()), max) ||
      !ReadPlotNumber(S(PlotParameterStep->text()), step) || step <= 0 || min >= max)
    return;
  try {
    // For 0 to 1 in steps of 0.3 this gives ceil(3.33) = 4. Too many steps raise here, before the
    // slider is changed.
    const int32_t n = SliderStepCount(min, max, step);
    Updating = true;
    // Set before value() is read, because lowering the maximum clamps the position: a slider at 50
    // with a new maximum of 4 reads 4. The resulting change signal is stopped by Updating.
    ParameterSlider->setMaximum(n);
    PlotParameterValue->setText(FromUtf8(FormatNumber(SliderValue(ParameterSlider->value(), min, max, step))));
    Updating = false;
    AddUpdateParameterClick();
  } catch (const std::exception& e) {
    Updating = false;
    ShowEntryError("Invalid plot parameter", e.what());
  }
}

// Writes the parameter fields into the Parameters page text, for a button click or a slider move.
// A blank name does nothing.
void TPlotEditorDialog::AddUpdateParameterClick() {
  const std::string name = TrimText(S(PlotParameterName->text()));
  if (name.empty()) return;
  try {
    const TParameterLines lines =
        MakeParameterLines(name, S(PlotParameterMin->text()), S(PlotParameterMax->text()),
                           S(PlotParameterStep->text()), S(PlotParameterValue->text()), S(PlotParameterUnit->text()));
    // The edit is made on a copy, so an error in building or placing the lines leaves the page's
    // text as it was.
    std::vector<std::string> memo = ParameterMemoLines();
    PutParameterLines(memo, name, lines);
    Updating = true;
    SetParameterMemoLines(memo);
    Updating = false;
    Dirty = true;
    ControlChanged(nullptr);
  } catch (const std::exception& e) {
    // The error may have come while the flag was set; left on, it would disable the slider.
    Updating = false;
    ShowEntryError("Invalid plot parameter", e.what());
  }
}
