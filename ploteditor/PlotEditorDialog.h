#pragma once
// The modal plot editor: one graph of a document at a time, with its series,
// axes and parameters, the worksheet data evaluated before it and a live
// preview image. Apply writes the graph back and hands the whole new text to
// OnApply. The rules that need no widget are plain functions at the head.

#include <QComboBox>
#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ploteditor/PlotEditModel.h"
#include "ploteditor/PlotPreview.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QTabWidget;
class QTableWidget;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// ---- rules without widgets ---------------------------------------------------------------

// A number typed by the user, "." as decimal separator whatever the locale;
// blanks around it are ignored. False when the text is no number.
bool ReadPlotNumber(const std::string& text, double& value);

// The lines of a memo text: one per line break, a final line break opening
// no further line; an empty text has none.
std::vector<std::string> MemoLines(const std::string& text);
// Every line followed by a line feed.
std::string JoinLines(const std::vector<std::string>& lines);

// "New plot at cursor" for a graph not in the document, else
// "Graph <index + 1> · line <StartLine + 1>".
std::string GraphCaption(const TEditorGraph& graph, int32_t index);

// Where the lines of a preview script come from, as the user knows them
// ("plots.calc:7", "Series 2", "Axes (xlim)", "Parameter a", "New data M"):
// one entry per line, "" where the line has nothing better to cite.
using TScriptSources = std::vector<std::string>;

// figure, hold on, the series commands, the axis lines and hold off, every
// line ended by a line feed. Raises what ToCommand raises.
std::string BuildGraphScript(const TEditorGraph& graph, TScriptSources* sources = nullptr);

// The memo text followed by a function marker and a copy of the definition
// of every anonymous function the graph plots; the memo text alone when it
// is blank. memoText is taken as given; its sources count a line per line
// feed. fileName names the document in the sources of the copies.
std::string BuildFunctionPrelude(const std::string& memoText, const TPlotEditModel& model, int32_t graphIndex,
                                 TScriptSources* sources = nullptr, const std::string& fileName = "");

// "New data <name>" for each staged line that assigns to a name.
TScriptSources StagedDataSources(const std::vector<std::string>& lines);

// "<file name>:<line + 1>" (line 0-based), "line <line + 1>" without a file name.
std::string DocumentLineSource(const std::string& fileName, int32_t line);

// Whether a series of this kind and data draws a function (enables the
// samples field).
bool SeriesPlotsFunction(const std::string& kind, const std::string& arguments, const TPlotEditModel& model,
                         int32_t graphIndex, const std::vector<std::unique_ptr<TPlotVariable>>& variables);

// What the series and axes fields may be used for, from the kind being
// edited and the graph's series (the edited one counted with that kind).
struct TPlotFieldInput {
  std::string Kind;
  std::vector<std::string> GraphKinds;
  std::string Marker;     // the marker choice's value
  std::string LineStyle;  // the line style choice's value
  bool FunctionData = false;
  bool ShowLegendChecked = false;
};

struct TPlotFieldStates {
  bool LineStyle = false, Marker = false, Color = false, LineWidth = false, MarkerSize = false;
  bool MarkerFill = false, FillColor = false, Opacity = false, Count = false, Samples = false;
  bool BarLayout = false, MatrixOrientation = false, LegendName = false, ShowLegend = false;
  bool LegendPosition = false, ColorScale = false, EqualAxes = false, Scales = false;
  bool ForceEqualAxes = false;  // a polar series checks the equal-axes box
  std::string CountCaption;
};

TPlotFieldStates PlotFieldStates(const TPlotFieldInput& input);

// The series as Apply writes it, the same whether or not it was shown in the
// fields: the kind's default of a field that does not apply to it is left
// out, and so are a display name, face colour, marker fill and bar layout at
// the values a field shows when they are absent.
void DropUnusedDefaults(TEditorSeries& series);

// Writes the second data argument transposed: "x, Y" gives "x, (Y).'".
// Raises "Choose X and matrix Y before transposing".
std::string TransposeSeriesArguments(const std::string& arguments);

// The parameter marker and assignment for the parameter fields. Raises the
// engine's name messages, "Enter an increasing parameter range, positive step
// and value within the range" and the slider step messages.
struct TParameterLines {
  std::string Marker;
  std::string Assignment;
};
TParameterLines MakeParameterLines(const std::string& name, const std::string& minText, const std::string& maxText,
                                   const std::string& stepText, const std::string& valueText,
                                   const std::string& unitText);

// Replaces the assignment of name (the last memo line whose text before "="
// is name) and the marker above it, or appends both lines.
void PutParameterLines(std::vector<std::string>& memo, const std::string& name, const TParameterLines& lines);

// The range of a parameter read from its marker lines (a later line wins).
// Raises the errors of splitting and unquoting the marker.
struct TParameterMetadata {
  bool Found = false;
  std::string Min, Max, Step, Value, Unit;
};
TParameterMetadata ReadParameterMetadata(const std::vector<std::string>& memo, const std::string& name);

// The slider's value at position: min + position x step, limited to the range.
double SliderValue(int32_t position, double min, double max, double step);

// New series data when a worksheet row is used in it. action: 0 insert
// reference, 1 use as X, 2 use as Y. InsertAtCaret: the name goes into the
// data text at the caret instead. SwitchToFplot: the plot kind becomes fplot.
struct TDataReference {
  std::string Arguments;
  bool InsertAtCaret = false;
  bool SwitchToFplot = false;
};
TDataReference DataReferenceArguments(const std::string& arguments, const std::string& kind,
                                      const TPlotVariable& variable, int32_t action);

// "Function", "<rows> × <cols>" or "Scalar".
std::string VariableShapeText(const TPlotVariable& variable);
// Search text empty, or found (ASCII case-insensitively) in name + " " + description.
bool VariableMatches(const TPlotVariable& variable, const std::string& search);

// Zoom in percent kept between 10 and 800.
double LimitZoom(double zoom);
// The zoom that fits a picture into an area 12 pixels larger than it may be.
double FitZoom(int32_t areaWidth, int32_t areaHeight, int32_t pictureWidth, int32_t pictureHeight);

// "#RRGGBB" in upper-case digits.
std::string ColorText(int32_t red, int32_t green, int32_t blue);

// ---- widgets ---------------------------------------------------------------------------------

// A drop-down list of captions with a command value behind each.
class TPlotChoice : public QComboBox {
  Q_OBJECT
public:
  explicit TPlotChoice(QWidget* owner = nullptr);

  void AddChoice(const std::string& caption, const std::string& value);
  // "" without a selection or a value behind it.
  std::string GetValue() const;
  // Selects the value, adding a "Current: <value>" item for an unlisted one.
  void SetValue(const std::string& value);

  std::vector<std::string> Values;
};

class TPlotEditorDialog : public QDialog {
  Q_OBJECT
public:
  explicit TPlotEditorDialog(QWidget* owner = nullptr);
  ~TPlotEditorDialog() override;

  // Loads a document; cursorLine is the 0-based caret line. Raises what the
  // model raises.
  void LoadDocument(const std::string& text, const std::string& fileName, int32_t cursorLine);
  // The whole text of the last successful Apply; empty before one.
  std::string GetDocumentText() const { return AppliedText; }
  // Called with the dialog after Apply produced a new text; a handler that
  // raises makes the Apply fail.
  std::function<void(TPlotEditorDialog&)> OnApply;

  virtual bool PickColor(QColor& color);
  // Raises when the file cannot be read as an image.
  virtual void LoadPreviewImage(const std::string& fileName);
  void ShowStatusError(const std::string& prefix, const std::string& message);
  // A refusal of a command, and an error in the user's entries (maroon, Apply
  // disabled): either stays on the status line until the next change of a
  // field, whatever previews finish meanwhile.
  void ShowNotice(const std::string& text);
  void ShowEntryError(const std::string& prefix, const std::string& message);

  // Graphs, Apply and the preview view.
  void GraphSelectorChange();
  void NewPlotClick();
  void ApplyClick();
  void OKClick();
  void ZoomClick(QPushButton* sender);
  void PreviewAreaResize();
  void PreviewMouseWheel(int delta);

  // Series and axes fields.
  void SelectGraph(int32_t index);
  void SelectSeries(int32_t index);
  void UpdateFieldStates();
  bool CommitControls();
  void SeriesListClick();
  void SeriesButtonClick(int32_t tag);
  QToolButton* AddColorPicker(QLineEdit* field, const QString& name);
  void ColorPickerClick(QLineEdit* field);

  // Preview scheduling.
  void ControlChanged(QObject* sender);
  void PreviewTimerTick();
  std::string BuildGraphScript(TScriptSources* sources = nullptr) const;
  std::string BuildPrelude(TScriptSources* sources = nullptr) const;
  std::string BuildFunctionPrelude(TScriptSources* sources = nullptr) const;
  void PreviewFinished(TPlotEditorJob* job);

  // Worksheet data and parameters.
  void RefreshDataList();
  void UpdateDataButtons();
  void DataListSelectItem();
  void InsertDataReference(int32_t action);
  void NewDataClick();
  void EditDefinitionClick();
  void ParameterSliderChange();
  void AddUpdateParameterClick();

  std::unique_ptr<TPlotEditModel> Model;
  std::string FileName;
  std::string AppliedText;
  std::string LoadedText;  // the text LoadDocument was given, and its caret line
  int32_t LoadedCursor = 0;
  std::string ContextKey;
  TPlotContextRef Context;
  TPlotEditorJob* Job = nullptr;
  QTimer* PreviewTimer = nullptr;
  bool Updating = false, PreviewOK = false, Dragging = false, Dirty = false, Applied = false;
  enum class THeldStatus { None, Notice, EntryError };
  THeldStatus HeldStatus = THeldStatus::None;  // what ShowNotice or ShowEntryError left
  int32_t ChangeCount = 0, JobChangeCount = 0;
  int32_t CurrentSeries = -1;
  QTabWidget* EditPages = nullptr;
  std::vector<std::unique_ptr<TPlotVariable>> Variables;

  QTreeWidget* DataList = nullptr;
  QLineEdit* DataSearch = nullptr;
  QTableWidget* ValuesGrid = nullptr;
  QLabel* DataDescription = nullptr;
  QLabel* PlotStatus = nullptr;
  QLabel* ZoomLabel = nullptr;
  QComboBox* PlotGraphSelector = nullptr;
  QComboBox* PlotType = nullptr;
  QComboBox* PlotMatrixOrientation = nullptr;
  QListWidget* SeriesList = nullptr;
  QLineEdit *PlotArguments = nullptr, *LegendNameEdit = nullptr, *PlotColor = nullptr, *PlotLineWidth = nullptr;
  QLineEdit *PlotMarkerSize = nullptr, *PlotFillColor = nullptr, *PlotOpacity = nullptr, *PlotCount = nullptr;
  QLineEdit *PlotSamples = nullptr, *PlotBarLayout = nullptr, *PlotMarkerFill = nullptr, *PlotTitle = nullptr;
  QLineEdit *XLabelEdit = nullptr, *YLabelEdit = nullptr, *XUnitEdit = nullptr, *YUnitEdit = nullptr;
  QLineEdit *XLimEdit = nullptr, *YLimEdit = nullptr, *PlotSizeEdit = nullptr;
  TPlotChoice *PlotLineStyle = nullptr, *PlotMarker = nullptr, *PlotLegendPosition = nullptr;
  QComboBox *XScaleBox = nullptr, *YScaleBox = nullptr;
  QCheckBox *ShowGridBox = nullptr, *PlotShowLegend = nullptr, *PlotEqualAxes = nullptr, *PlotShowColorScale = nullptr;
  QPushButton *EditDefinitionButton = nullptr, *InsertReferenceButton = nullptr, *UseAsXButton = nullptr,
              *UseAsYButton = nullptr, *NewDataButton = nullptr, *AddUpdateParameterButton = nullptr;
  QPlainTextEdit* PlotCommands = nullptr;
  QScrollArea* PreviewScroll = nullptr;
  QLabel* PreviewImage = nullptr;
  QPushButton *ApplyPlot = nullptr, *OKButton = nullptr;
  QLineEdit *PlotParameterName = nullptr, *PlotParameterMin = nullptr, *PlotParameterMax = nullptr;
  QLineEdit *PlotParameterStep = nullptr, *PlotParameterValue = nullptr, *PlotParameterUnit = nullptr;
  QSlider* ParameterSlider = nullptr;
  bool FitToWindow = true;
  QPushButton* CancelButton = nullptr;
  QPlainTextEdit* PlotParameters = nullptr;
  double Zoom = 100.0;
  int32_t DragOriginX = 0, DragOriginY = 0;
  QPushButton *ZoomOutButton = nullptr, *ZoomInButton = nullptr, *ResetViewButton = nullptr;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void BuildWindow();
  QWidget* BuildSeriesPage();
  QWidget* BuildAxesPage();
  QWidget* BuildParametersPage();
  QWidget* BuildDataPane();
  QWidget* BuildPreviewPane();
  void LayoutButtonBar(int width);
  void PageResize(QWidget* container);
  void SetStatus(const std::string& text);  // in the window text colour
  void SetApplyEnabled(bool enabled);
  void ReloadAfterApply(const std::string& text);
  std::string UnchangedGraphText() const;
  bool HandBackUnchanged();
  void SetSelectorIndex(int32_t index);
  const TPlotVariable* SelectedVariable() const;
  std::vector<std::string> ParameterMemoLines() const;
  void SetParameterMemoLines(const std::vector<std::string>& lines);
  void StopJob();

  QWidget* ButtonBar = nullptr;
};
