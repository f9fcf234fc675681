// The Series and Axes pages as a view of the selected graph: showing a graph
// and a series, enabling fields for the plot kind, committing them back, the
// series buttons and the colour pickers.
#include "ploteditor/PlotEditorDialog.h"
#include "dialogs/QtText.h"
#include "dialogs/GuardedSlot.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QToolButton>

#include "interpreter/BlockSyntax.h"
#include "interpreter/CalcPlot.h"

namespace {

// Moves settings between the model's selected graph and the dialog's widgets, in both directions.
// Selecting a graph fills the axes fields, then its first series fills the series fields, and
// committing writes them back and runs the series through its own command text as a check. The
// Updating flag marks changes made by code: while it is set, change handling, committing and list
// clicks return at once. The model's SelectedGraph and the dialog's CurrentSeries say where a
// commit lands, so edits must be committed before either moves. Which fields are enabled decides
// what is stored as well as what can be edited.
const char* FieldProperty = "plotField";

std::string S(const QString& text) { return text.toStdString(); }

// A string property as the field shows it: the default when empty, unquoted.
std::string ShownString(const TEditorSeries& series, const std::string& name, const std::string& fallback) {
  // A stored value is quoted text, so the fallback is quoted too and both pass through the same
  // unquoting. A value that is not a plain quoted string, such as an expression, makes the parser
  // throw and is shown exactly as stored.
  std::string value = series.Properties.Get(name);
  if (value.empty()) value = QuotePlotString(fallback);
  try {
    return ParseQuotedArgument(value);
  } catch (const std::exception&) {
    return value;
  }
}

// For numeric properties, which are stored without quotes: the text goes to the field unchanged
// and the fallback stands in only while the property is empty.
std::string ShownText(const TEditorSeries& series, const std::string& name, const std::string& fallback) {
  const std::string value = series.Properties.Get(name);
  return value.empty() ? fallback : value;
}

}  // namespace

void TPlotEditorDialog::SelectGraph(int32_t index) {
  // An index out of range, including -1, which becomes a huge size_t, throws here before the flag
  // or any widget has changed.
  TEditorGraph& graph = *Model->Graphs.at(static_cast<size_t>(index));
  Updating = true;
  try {
    Model->SelectedGraph = index;
    PlotGraphSelector->setCurrentIndex(index);
    EditPages->setEnabled(!graph.ReadOnly);
    PlotTitle->setText(FromUtf8(graph.Title));
    XLabelEdit->setText(FromUtf8(graph.XLabel));
    YLabelEdit->setText(FromUtf8(graph.YLabel));
    XUnitEdit->setText(FromUtf8(graph.XUnit));
    YUnitEdit->setText(FromUtf8(graph.YUnit));
    XLimEdit->setText(FromUtf8(graph.XLim));
    YLimEdit->setText(FromUtf8(graph.YLim));
    PlotSizeEdit->setText(FromUtf8(graph.PlotSize));
    PlotLegendPosition->SetValue(graph.LegendLocation);
    ShowGridBox->setChecked(graph.Grid);
    PlotShowLegend->setChecked(graph.LegendVisible);
    PlotEqualAxes->setChecked(graph.AxisEqual);
    PlotShowColorScale->setChecked(graph.Colorbar);
    XScaleBox->setCurrentIndex(0);
    // Index 0 stands for no explicit scale, and CommitControls relies on that: it stores a scale
    // only for an index above 0.
    if (!graph.XScale.empty()) XScaleBox->setCurrentIndex(XScaleBox->findText(FromUtf8(graph.XScale)));
    YScaleBox->setCurrentIndex(0);
    if (!graph.YScale.empty()) YScaleBox->setCurrentIndex(YScaleBox->findText(FromUtf8(graph.YScale)));
    SeriesList->clear();
    for (size_t i = 0; i < graph.Series.size(); ++i)
      SeriesList->addItem(FromUtf8(std::to_string(i + 1) + " \xC2\xB7 " + graph.Series[i]->Kind));
    // Filling the list has selected no series yet. With -1 here, a commit skips the series part,
    // so fields still showing the previous graph's series cannot be written into this one.
    CurrentSeries = -1;

    // BuildFunctionPrelude adds each function definition as a marker line followed by the
    // definition, and committing saves both in PreLines. Skipping the pair here shows only the
    // user's own lines and keeps the definitions from piling up on every load and commit.
    std::vector<std::string> memo;
    for (size_t i = 0; i < graph.PreLines.size(); ++i) {
      if (TrimText(graph.PreLines[i]).compare(0, PlotFunctionMarker.size(), PlotFunctionMarker) == 0) {
        ++i;
        continue;
      }
      memo.push_back(graph.PreLines[i]);
    }
    SetParameterMemoLines(memo);
  } catch (...) {
    // The flag must be cleared on failure too, or the dialog would go on ignoring edits and
    // commits.
    Updating = false;
    throw;
  }
  Updating = false;

  if (!graph.Series.empty()) SelectSeries(0);
  // Showing a graph is not an edit, so the dirty mark is cleared, and the null sender below
  // restarts the preview without setting it again.
  Dirty = false;
  ControlChanged(nullptr);
  // Comes after ControlChanged, which writes its own status text and would otherwise replace the
  // reason.
  if (graph.ReadOnly) {
    PlotStatus->setText(FromUtf8(graph.ReadOnlyReason));
    SetApplyEnabled(false);
  }
}

// Loads the series without saving the one shown before, so callers commit first if its edits
// matter. SelectedGraph must already be a valid index, because the graph lookup is unchecked; the
// series lookup throws when out of range.
void TPlotEditorDialog::SelectSeries(int32_t index) {
  const TEditorGraph& graph = *Model->Graphs[static_cast<size_t>(Model->SelectedGraph)];
  const TEditorSeries& series = *graph.Series.at(static_cast<size_t>(index));
  Updating = true;
  CurrentSeries = index;
  SeriesList->setCurrentRow(index);
  // Provisional, from this series alone. UpdateFieldStates at the end decides again from all the
  // series of the graph, so one polar series elsewhere still locks the box.
  PlotEqualAxes->setEnabled(series.Kind != "polar");
  if (series.Kind == "polar") PlotEqualAxes->setChecked(true);
  PlotType->setCurrentIndex(PlotType->findText(FromUtf8(series.Kind)));
  PlotArguments->setText(FromUtf8(series.Arguments));
  // Orientation is not a property of the series: a transposition is written into the arguments on
  // commit, so the choice starts at index 0 for each series.
  PlotMatrixOrientation->setCurrentIndex(0);
  LegendNameEdit->setText(FromUtf8(ShownString(series, "displayname", "")));
  PlotColor->setText(FromUtf8(ShownString(series, "color", "blue")));
  PlotLineStyle->SetValue(ShownString(series, "linestyle", "-"));
  PlotLineWidth->setText(FromUtf8(ShownText(series, "linewidth", "1.5")));
  PlotMarker->SetValue(ShownString(series, "marker", "none"));
  PlotMarkerSize->setText(FromUtf8(ShownText(series, "markersize", "6")));
  PlotFillColor->setText(FromUtf8(ShownString(series, "facecolor", "blue")));
  PlotOpacity->setText(FromUtf8(ShownText(series, "facealpha", "1")));
  // Bins and levels share one edit field, and the series kind picks the property it shows.
  // CommitControls makes the same split when storing.
  PlotCount->setText(FromUtf8(ShownText(series, series.Kind == "contour" ? "levels" : "bins", "")));
  PlotSamples->setText(FromUtf8(ShownText(series, "samples", "")));
  PlotBarLayout->setText(FromUtf8(ShownString(series, "layout", "grouped")));
  PlotMarkerFill->setText(FromUtf8(ShownString(series, "markerfacecolor", "white")));
  Updating = false;
  // Runs after the flag is cleared and once all fields are filled, because the states depend on
  // the kind, marker, line style and arguments now shown.
  UpdateFieldStates();
}

void TPlotEditorDialog::UpdateFieldStates() {
  if (!Model || Model->SelectedGraph < 0) return;
  const TEditorGraph& graph = *Model->Graphs[static_cast<size_t>(Model->SelectedGraph)];
  TPlotFieldInput input;
  input.Kind = S(PlotType->currentText());
  // The current series counts with the kind chosen in the box, not the stored one, so the fields
  // follow a new choice before it is committed. With stored kinds plot and bar and the first
  // switched to polar, the rules see polar and bar.
  for (size_t i = 0; i < graph.Series.size(); ++i)
    input.GraphKinds.push_back(static_cast<int32_t>(i) == CurrentSeries ? input.Kind : graph.Series[i]->Kind);
  input.Marker = PlotMarker->GetValue();
  input.LineStyle = PlotLineStyle->GetValue();
  input.ShowLegendChecked = PlotShowLegend->isChecked();
  input.FunctionData = SeriesPlotsFunction(input.Kind, S(PlotArguments->text()), *Model, Model->SelectedGraph,
                                           Variables);
  const TPlotFieldStates s = PlotFieldStates(input);

  // A field's caption and colour picker follow it. Labels are matched by buddy and pickers by the
  // property AddColorPicker sets, and only among direct children of the same parent, so a caption
  // placed elsewhere would not be dimmed.
  auto enable = [](QWidget* field, bool on) {
    field->setEnabled(on);
    if (!field->parentWidget()) return;
    for (QLabel* label : field->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
      if (label->buddy() == field) label->setEnabled(on);
    for (QToolButton* picker : field->parentWidget()->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
      if (picker->property(FieldProperty).value<QObject*>() == field) picker->setEnabled(on);
  };
  enable(PlotLineStyle, s.LineStyle);
  enable(PlotMarker, s.Marker);
  enable(PlotColor, s.Color);
  enable(PlotLineWidth, s.LineWidth);
  enable(PlotMarkerSize, s.MarkerSize);
  enable(PlotMarkerFill, s.MarkerFill);
  enable(PlotFillColor, s.FillColor);
  enable(PlotOpacity, s.Opacity);
  enable(PlotCount, s.Count);
  enable(PlotSamples, s.Samples);
  enable(PlotBarLayout, s.BarLayout);
  enable(PlotMatrixOrientation, s.MatrixOrientation);
  enable(LegendNameEdit, s.LegendName);
  enable(PlotShowLegend, s.ShowLegend);
  enable(PlotLegendPosition, s.LegendPosition);
  enable(PlotShowColorScale, s.ColorScale);
  enable(PlotEqualAxes, s.EqualAxes);
  if (s.ForceEqualAxes) {
    // The earlier value is restored rather than cleared, so a caller that already holds the flag
    // keeps it.
    const bool old = Updating;
    Updating = true;
    PlotEqualAxes->setChecked(true);
    Updating = old;
  }
  enable(XScaleBox, s.Scales);
  enable(YScaleBox, s.Scales);
  for (QLabel* label : PlotCount->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    if (label->buddy() == PlotCount) label->setText(FromUtf8(s.CountCaption));
}

// Returns true only when everything was stored. Errors are shown on the status line and turned
// into false, so callers must stop then and not switch series or start a preview.
bool TPlotEditorDialog::CommitControls() {
  if (!Model || Updating) return false;
  try {
    TEditorGraph& graph = *Model->Graphs.at(static_cast<size_t>(Model->SelectedGraph));
    if (graph.ReadOnly) throw EPlotEditError(graph.ReadOnlyReason);
    if (CurrentSeries >= 0 && CurrentSeries < static_cast<int32_t>(graph.Series.size())) {
      TEditorSeries& series = *graph.Series[static_cast<size_t>(CurrentSeries)];
      series.Kind = S(PlotType->currentText());
      series.Arguments = TrimText(S(PlotArguments->text()));
      // The transposition goes into the argument text and the choice returns to index 0 at once.
      // Otherwise the next commit, which every preview makes, would transpose again: "x, A"
      // becomes "x, (A).'" and would then become "x, ((A).').'".
      if (PlotMatrixOrientation->isEnabled() && PlotMatrixOrientation->currentIndex() == 1) {
        series.Arguments = TransposeSeriesArguments(series.Arguments);
        Updating = true;
        PlotArguments->setText(FromUtf8(series.Arguments));
        PlotMatrixOrientation->setCurrentIndex(0);
        Updating = false;
      }
      // A disabled field stores an empty value, so a setting that does not apply to the kind
      // leaves the command. UpdateFieldStates must therefore have run for the current choices
      // before a commit.
      auto store = [&series](const std::string& name, QWidget* field, const std::string& value) {
        series.Properties.Set(name, field->isEnabled() ? value : "");
      };
      auto text = [](QLineEdit* field) { return S(field->text()); };
      store("displayname", LegendNameEdit, QuotePlotString(text(LegendNameEdit)));
      store("color", PlotColor, QuotePlotString(text(PlotColor)));
      store("linestyle", PlotLineStyle, QuotePlotString(PlotLineStyle->GetValue()));
      store("linewidth", PlotLineWidth, text(PlotLineWidth));
      store("marker", PlotMarker, QuotePlotString(PlotMarker->GetValue()));
      store("markersize", PlotMarkerSize, text(PlotMarkerSize));
      store("facecolor", PlotFillColor, QuotePlotString(text(PlotFillColor)));
      store("facealpha", PlotOpacity, text(PlotOpacity));
      const bool countOn = PlotCount->isEnabled();
      // Both properties are written each time, so switching from hist to contour clears the old
      // bins value as the levels value is set.
      series.Properties.Set("bins", countOn && series.Kind == "hist" ? text(PlotCount) : "");
      series.Properties.Set("levels", countOn && series.Kind == "contour" ? text(PlotCount) : "");
      store("samples", PlotSamples, text(PlotSamples));
      store("layout", PlotBarLayout, QuotePlotString(text(PlotBarLayout)));
      store("markerfacecolor", PlotMarkerFill, QuotePlotString(text(PlotMarkerFill)));
      // The object is used for nothing else: rebuilding a series from the generated command lets
      // an entry that cannot be read back throw, which ends in the handler below before the axes
      // fields are stored.
      TEditorSeries check(series.ToCommand(), -1);
    }
    graph.Title = S(PlotTitle->text());
    graph.XLabel = S(XLabelEdit->text());
    graph.YLabel = S(YLabelEdit->text());
    graph.XUnit = S(XUnitEdit->text());
    graph.YUnit = S(YUnitEdit->text());
    graph.XLim = S(XLimEdit->text());
    graph.YLim = S(YLimEdit->text());
    graph.PlotSize = S(PlotSizeEdit->text());
    graph.LegendLocation = PlotLegendPosition->GetValue();
    graph.Grid = ShowGridBox->isChecked();
    graph.LegendVisible = PlotShowLegend->isEnabled() && PlotShowLegend->isChecked();
    // Unlike the legend and colour scale, this ignores whether the box is enabled. A polar graph
    // has the box disabled but ticked, and that tick has to be stored.
    graph.AxisEqual = PlotEqualAxes->isChecked();
    graph.Colorbar = PlotShowColorScale->isEnabled() && PlotShowColorScale->isChecked();
    graph.XScale.clear();
    if (XScaleBox->isEnabled() && XScaleBox->currentIndex() > 0) graph.XScale = S(XScaleBox->currentText());
    graph.YScale.clear();
    if (YScaleBox->isEnabled() && YScaleBox->currentIndex() > 0) graph.YScale = S(YScaleBox->currentText());
    graph.PreLines = MemoLines(BuildFunctionPrelude());
    return true;
  } catch (const std::exception& e) {
    // An exception may come from the transpose step while the flag is set, so it is cleared here.
    Updating = false;
    ShowStatusError("Invalid plot settings", e.what());
    return false;
  }
}

void TPlotEditorDialog::SeriesListClick() {
  if (Updating) return;
  const QList<QListWidgetItem*> selected = SeriesList->selectedItems();
  const int row = selected.isEmpty() ? -1 : SeriesList->row(selected.first());
  // Puts the highlight back on the series whose fields are still shown. The flag keeps this from
  // being handled as another click.
  auto reselect = [this] {
    Updating = true;
    SeriesList->setCurrentRow(CurrentSeries);
    Updating = false;
  };
  if (row < 0) {
    reselect();
    return;
  }
  // The old series is saved before the new one is loaded over its fields. If an entry is invalid
  // the selection returns, leaving the user at the text to correct.
  if (CommitControls()) {
    SelectSeries(row);
  } else {
    reselect();
  }
}

void TPlotEditorDialog::SeriesButtonClick(int32_t tag) {
  // Pending edits are stored first, since the rebuild below reloads every field from the model.
  if (!CommitControls()) return;
  TEditorGraph& graph = *Model->Graphs[static_cast<size_t>(Model->SelectedGraph)];
  auto& list = graph.Series;
  int32_t c = CurrentSeries;
  const int32_t count = static_cast<int32_t>(list.size());
  switch (tag) {
    case 0:
      list.push_back(std::make_unique<TEditorSeries>("plot([0 1],[0 1])", -1));
      c = static_cast<int32_t>(list.size()) - 1;
      break;
    case 1:
      if (c < 0) return;
      list.push_back(list[static_cast<size_t>(c)]->Clone());
      c = static_cast<int32_t>(list.size()) - 1;
      break;
    case 2:
      // The last remaining series cannot be deleted. Afterwards the selection stays at the same
      // position or moves to the new end: deleting index 2 of three gives min(2, 1) = 1.
      if (count < 2 || c < 0) return;
      list.erase(list.begin() + c);
      c = std::min(c, static_cast<int32_t>(list.size()) - 1);
      break;
    case 3:
    case 4: {
      if (c < 0) return;
      const int32_t t = tag == 3 ? c - 1 : c + 1;
      if (t < 0 || t >= count) return;
      std::swap(list[static_cast<size_t>(c)]->LineIndex, list[static_cast<size_t>(t)]->LineIndex);
      std::swap(list[static_cast<size_t>(c)], list[static_cast<size_t>(t)]);
      c = t;
      break;
    }
    default:
      return;
  }
  // SelectGraph rebuilds the list, but also selects series 0 and clears Dirty, so the wanted
  // series and the dirty mark have to be set after it.
  SelectGraph(Model->SelectedGraph);
  SelectSeries(c);
  Dirty = true;
  ControlChanged(nullptr);
}

// The button is placed from the field's present geometry, so the field must already have its
// parent, position and size. The parent owns the button.
QToolButton* TPlotEditorDialog::AddColorPicker(QLineEdit* field, const QString& name) {
  auto* picker = new QToolButton(field->parentWidget());
  picker->setObjectName(name);
  QPixmap glyph(18, 18);
  // The painter's own block ends its work on the pixmap before the icon is made from it.
  glyph.fill(Qt::transparent);
  {
    QPainter painter(&glyph);
    painter.fillRect(1, 1, 8, 8, QColor(255, 0, 0));
    painter.fillRect(9, 1, 8, 8, QColor(0, 255, 0));
    painter.fillRect(1, 9, 8, 8, QColor(0, 0, 255));
    painter.fillRect(9, 9, 8, 8, QColor(255, 255, 0));
  }
  picker->setIcon(QIcon(glyph));
  picker->setIconSize(QSize(18, 18));
  // This link lets UpdateFieldStates find the button and enable or disable it together with its
  // field.
  picker->setProperty(FieldProperty, QVariant::fromValue<QObject*>(field));
  picker->setToolTip("Choose RGB color (or enter #RRGGBB)");
  picker->setGeometry(field->x() + field->width() + 6, field->y(), 32, 28);
  connect(picker, &QToolButton::clicked, this, [this, field] { RunGuarded(this, [&] { ColorPickerClick(field); }); });
  return picker;
}

void TPlotEditorDialog::ColorPickerClick(QLineEdit* field) {
  QColor start(0, 0, 255);
  try {
    // The hex form is cut at fixed places after the "#": "#FF8000" gives 255, 128 and 0. Text that
    // is no colour throws, and the dialog then starts from blue.
    const std::string hex = PlotColorToHex(TrimText(S(field->text())));
    start = QColor(std::stoi(hex.substr(1, 2), nullptr, 16), std::stoi(hex.substr(3, 2), nullptr, 16),
                   std::stoi(hex.substr(5, 2), nullptr, 16));
  } catch (const std::exception&) {
    start = QColor(0, 0, 255);
  }
  // Cancelling leaves the field's text as it was, even if it is not a valid colour.
  if (PickColor(start)) field->setText(FromUtf8(ColorText(start.red(), start.green(), start.blue())));
}
