// The plot editor window: its controls, loading a document, graphs, Apply,
// the status line and the preview view.
#include "ploteditor/PlotEditorDialog.h"
#include "dialogs/QtText.h"
#include "dialogs/GuardedSlot.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QCursor>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

#include "interpreter/BlockSyntax.h"

namespace {

// Both values live in the one plotTag property that also carries the small action numbers of
// buttons (-1, 0, 1, 2), so they must stay distinct from those. PageResize acts on these two
// values and leaves widgets with other tags where they were placed.
constexpr int StretchTag = 731;
constexpr int FullWidthTag = 732;
const char* TagProperty = "plotTag";
// Ties a colour picker button to the field it belongs to. PageResize compares this pointer to find
// the button that shares a row with a field.
const char* FieldProperty = "plotField";


void SetTag(QWidget* widget, int tag) { widget->setProperty(TagProperty, tag); }
// A widget that was never tagged reads as 0, because an unset property converts to 0. That is also
// the real tag of Reset View and Insert Reference, so 0 cannot be used to tell tagged widgets from
// untagged ones.
int TagOf(const QObject* object) { return object->property(TagProperty).toInt(); }

// The button is placed by fixed coordinates and owned by its parent. Auto-default is switched off
// because push buttons in a QDialog have it on by default, and Enter in a line edit would then
// press one of them.
QPushButton* MakeButton(QWidget* parent, const QString& caption, int left, int top, int width, int height = 28) {
  auto* button = new QPushButton(caption, parent);
  button->setGeometry(left, top, width, height);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

// ---- TPlotChoice ------------------------------------------------------------------------------

TPlotChoice::TPlotChoice(QWidget* owner) : QComboBox(owner) { setEditable(false); }

// Values runs parallel to the combo box entries: entry i shows the caption and Values[i] holds
// what it stands for. The value is stored first because adding the first entry to an empty combo
// box selects it and emits currentIndexChanged at once, and a slot calling GetValue then must find
// it.
void TPlotChoice::AddChoice(const std::string& caption, const std::string& value) {
  Values.push_back(value);
  addItem(FromUtf8(caption));
}

// With nothing selected the index is -1 and the result is an empty string, the same as for a
// choice whose value is empty.
std::string TPlotChoice::GetValue() const {
  const int index = currentIndex();
  if (index < 0 || index >= static_cast<int>(Values.size())) return "";
  return Values[static_cast<size_t>(index)];
}

// Selects the entry holding this value, and adds one when there is none, so a value outside the
// preset list is shown and kept instead of being replaced. The marker list has 12 presets, so an
// unlisted marker becomes entry 12, captioned "Current: ..."; setting it again finds entry 12 and
// adds no second copy. Added entries stay in the list.
void TPlotChoice::SetValue(const std::string& value) {
  int index = -1;
  for (size_t i = 0; i < Values.size(); ++i)
    if (Values[i] == value) {
      index = static_cast<int>(i);
      break;
    }
  if (index < 0) {
    AddChoice("Current: " + value, value);
    index = count() - 1;
  }
  // Emits currentIndexChanged when the index differs from the current one. Code that fills the
  // controls itself has to set Updating around the call if this must not count as a user's edit.
  setCurrentIndex(index);
}

// ---- construction ------------------------------------------------------------------------------

TPlotEditorDialog::TPlotEditorDialog(QWidget* owner) : QDialog(owner) {
  // Single shot: starting the timer again while it runs restarts the 450 ms wait, so a burst of
  // starts ends in one tick.
  PreviewTimer = new QTimer(this);
  PreviewTimer->setInterval(450);
  PreviewTimer->setSingleShot(true);
  connect(PreviewTimer, &QTimer::timeout, this, [this] { RunGuarded(this, [&] { PreviewTimerTick(); }); });
  BuildWindow();
}

// The order matters. The timer is stopped first so that no further tick can come, then the job is
// ended and waited for, and after that the context, the variables and the model are released, when
// no worker is running any more.
TPlotEditorDialog::~TPlotEditorDialog() {
  PreviewTimer->stop();
  StopJob();
  Context.reset();
  Variables.clear();
  Model.reset();
}

// Ends the running job and blocks until it has finished; without a job it does nothing. Job is
// cleared first so that the dialog already counts as idle, and the signals are disconnected so
// that nothing the job emits while ending reaches the dialog. The wait must come before the
// delete, since a thread object may not be destroyed while its thread runs.
void TPlotEditorDialog::StopJob() {
  if (!Job) return;
  TPlotEditorJob* job = Job;
  Job = nullptr;
  disconnect(job, nullptr, this, nullptr);
  job->RequestTermination();
  job->wait();
  delete job;
}

void TPlotEditorDialog::BuildWindow() {
  setWindowTitle("Plot Editor");
  setObjectName("PlotEditorDialog");
  setFont(QFont("DejaVu Sans", 10));
  resize(1370, 850);
  setMinimumSize(1160, 760);
  setSizeGripEnabled(true);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  // Graph bar.
  auto* graphBar = new QWidget(this);
  graphBar->setFixedHeight(42);
  auto* graphLabel = new QLabel("Graph", graphBar);
  graphLabel->setGeometry(12, 12, 55, 20);
  PlotGraphSelector = new QComboBox(graphBar);
  PlotGraphSelector->setObjectName("PlotGraphSelector");
  PlotGraphSelector->setGeometry(70, 7, 480, 28);
  connect(PlotGraphSelector, &QComboBox::currentIndexChanged, this,
          [this] { RunGuarded(this, [&] { GraphSelectorChange(); }); });
  auto* newPlot = MakeButton(graphBar, "New Plot", 565, 7, 110);
  connect(newPlot, &QPushButton::clicked, this, [this] { RunGuarded(this, [&] { NewPlotClick(); }); });

  // Data, editing and preview panes between splitters.
  auto* middle = new QWidget(this);
  auto* middleLayout = new QHBoxLayout(middle);
  middleLayout->setContentsMargins(12, 0, 12, 8);
  auto* splitter = new QSplitter(Qt::Horizontal, middle);
  splitter->setHandleWidth(5);
  splitter->setChildrenCollapsible(false);
  middleLayout->addWidget(splitter);

  QWidget* dataPane = BuildDataPane();
  dataPane->setMinimumWidth(300);
  splitter->addWidget(dataPane);

  EditPages = new QTabWidget();
  EditPages->setMinimumWidth(440);
  EditPages->addTab(BuildSeriesPage(), "Series");
  EditPages->addTab(BuildAxesPage(), "Axes");
  EditPages->addTab(BuildParametersPage(), "Parameters");
  splitter->addWidget(EditPages);
  splitter->addWidget(BuildPreviewPane());
  // Extra width goes to the preview pane alone; the data and editing panes keep their widths when
  // the window grows.
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 0);
  splitter->setStretchFactor(2, 1);
  // The preview gets what is left of the initial window width: 1370 less the two 12 pixel margins,
  // the panes of 300 and 450 and the two 5 pixel splitter handles, which is 586.
  splitter->setSizes({300, 450, 1370 - 24 - 300 - 450 - 10});

  // Button bar.
  ButtonBar = new QWidget(this);
  ButtonBar->setFixedHeight(78);
  // The bar has no layout manager. Its resize events reach eventFilter, which calls
  // LayoutButtonBar to keep the buttons at the right edge.
  ButtonBar->installEventFilter(this);
  PlotStatus = new QLabel(ButtonBar);
  PlotStatus->setObjectName("PlotStatus");
  PlotStatus->setGeometry(12, 4, 1000, 36);
  PlotStatus->setWordWrap(true);
  PlotStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  ApplyPlot = MakeButton(ButtonBar, "Apply", 1010, 42, 100);
  ApplyPlot->setObjectName("ApplyPlot");
  connect(ApplyPlot, &QPushButton::clicked, this, [this] { RunGuarded(this, [&] { ApplyClick(); }); });
  OKButton = MakeButton(ButtonBar, "OK", 1120, 42, 100);
  connect(OKButton, &QPushButton::clicked, this, [this] { RunGuarded(this, [&] { OKClick(); }); });
  CancelButton = MakeButton(ButtonBar, "Cancel", 1230, 42, 100);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  SetApplyEnabled(false);

  root->addWidget(graphBar);
  root->addWidget(middle, 1);
  root->addWidget(ButtonBar);

  // Places everything once for the initial width, before the first resize event. The pages are
  // found by their plotPage property, which works here because they have all been added to the
  // window by now.
  LayoutButtonBar(1370);
  for (QWidget* widget : findChildren<QWidget*>())
    if (widget->property("plotPage").toBool()) PageResize(widget);
}

namespace {

// A label and its field at the given top; the field stretches with its page.
QLabel* AddFieldRow(QWidget* page, int top, const QString& caption, QWidget* field, bool wrap) {
  auto* label = new QLabel(caption, page);
  label->setGeometry(12, top + 4, 132, 26);
  label->setWordWrap(wrap);
  label->setBuddy(field);
  // The field was created without a parent. From here the page owns it, and PageResize finds it
  // among the page's children. The geometry is set afterwards because it is relative to the page.
  field->setParent(page);
  field->setGeometry(152, top, 240, 28);
  SetTag(field, StretchTag);
  return label;
}

}  // namespace

// Builds the page with the series list and the fields of the selected series. The rows sit at
// fixed tops 34 pixels apart, and PageResize adjusts the widths through the tags. The returned
// scroll area has no parent yet; the tab widget takes ownership when BuildWindow adds it.
QWidget* TPlotEditorDialog::BuildSeriesPage() {
  auto* scroll = new QScrollArea();
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget();
  // The last row starts at 630 and is 28 high, so it ends at 658. The minimum height leaves a
  // little room below it and makes the scroll area show a scroll bar in a shorter window instead
  // of squeezing the page.
  page->setMinimumHeight(672);
  page->setProperty("plotPage", true);
  page->installEventFilter(this);
  scroll->setWidget(page);

  SeriesList = new QListWidget(page);
  SeriesList->setGeometry(10, 8, 385, 100);
  SetTag(SeriesList, FullWidthTag);
  // Once the selection has changed, by a click or by the keyboard: a refused
  // change can then put the selection back for good.
  connect(SeriesList, &QListWidget::itemSelectionChanged, this,
          [this] { RunGuarded(this, [&] { SeriesListClick(); }); });

  // The position in this table is the number passed to SeriesButtonClick: Add sends 0 and Down
  // sends 4. Reordering the entries changes what each button sends, not just where it stands.
  struct {
    const char* Caption;
    int Left, Width;
  } buttons[] = {{"Add", 10, 66}, {"Copy", 81, 66}, {"Remove", 152, 85}, {"Up", 242, 66}, {"Down", 313, 78}};
  for (int tag = 0; tag < 5; ++tag) {
    auto* button = MakeButton(page, buttons[tag].Caption, buttons[tag].Left, 114, buttons[tag].Width);
    connect(button, &QPushButton::clicked, this, [this, tag] { RunGuarded(this, [&] { SeriesButtonClick(tag); }); });
  }

  auto* typeLabel = new QLabel("Plot type", page);
  typeLabel->setGeometry(10, 156, 115, 20);
  PlotType = new QComboBox(page);
  PlotType->setObjectName("PlotType");
  PlotType->setGeometry(152, 152, 240, 28);
  SetTag(PlotType, StretchTag);
  // The entries are added before the signal is connected, so selecting the first one automatically
  // does not arrive as a change by the user.
  for (const char* kind : {"plot", "scatter", "stem", "stairs", "bar", "barh", "area", "fill", "hist", "errorbar",
                           "semilogx", "semilogy", "loglog", "fplot", "nvparametric", "polar", "imagesc", "contour",
                           "line"})
    PlotType->addItem(kind);
  connect(PlotType, &QComboBox::currentIndexChanged, this,
          [this] { RunGuarded(this, [&] { ControlChanged(PlotType); }); });

  // Creates a line edit, stores it in the given member and reports each text change to
  // ControlChanged with the field as sender. The local copy f is captured by value, so the slot
  // does not depend on this lambda's parameters, which are gone once it returns.
  auto edit = [this, page](QLineEdit*& field, int top, const char* caption, const char* name) {
    field = new QLineEdit();
    if (name) field->setObjectName(name);
    AddFieldRow(page, top, caption, field, true);
    QLineEdit* f = field;
    connect(field, &QLineEdit::textChanged, this, [this, f] { RunGuarded(this, [&] { ControlChanged(f); }); });
  };
  auto choice = [this, page](TPlotChoice*& field, int top, const char* caption, const char* name) {
    field = new TPlotChoice();
    field->setObjectName(name);
    AddFieldRow(page, top, caption, field, false);
    TPlotChoice* f = field;
    connect(field, &QComboBox::currentIndexChanged, this, [this, f] { RunGuarded(this, [&] { ControlChanged(f); }); });
  };

  edit(PlotArguments, 188, "Data / arguments", "PlotArguments");
  PlotArguments->setToolTip(
      "Vectors: x, y | Matrix field: x, y, Z or Z | Function: f, [a b] | Parametric: fx, fy, [a b] | Error: x, y, e");
  PlotMatrixOrientation = new QComboBox(page);
  PlotMatrixOrientation->setObjectName("PlotMatrixOrientation");
  PlotMatrixOrientation->setGeometry(152, 222, 240, 28);
  SetTag(PlotMatrixOrientation, StretchTag);
  PlotMatrixOrientation->addItems({"Automatic matrix orientation", "Transpose Y (plot rows)"});
  PlotMatrixOrientation->setCurrentIndex(0);
  connect(PlotMatrixOrientation, &QComboBox::currentIndexChanged, this,
          [this] { RunGuarded(this, [&] { ControlChanged(PlotMatrixOrientation); }); });
  edit(LegendNameEdit, 256, "Legend name", nullptr);
  edit(PlotColor, 290, "Color / #RRGGBB", "PlotColor");
  choice(PlotLineStyle, 324, "Line style", "PlotLineStyle");
  edit(PlotLineWidth, 358, "Line width", "PlotLineWidth");
  choice(PlotMarker, 392, "Marker", "PlotMarker");
  edit(PlotMarkerSize, 426, "Marker size", "PlotMarkerSize");
  edit(PlotFillColor, 460, "Fill color", "PlotFillColor");
  // The literal is split after the dash on purpose. A hex escape takes in all hex digits that
  // follow, so in one piece the "1" would become part of the last escape.
  edit(PlotOpacity, 494, "Opacity (0\xE2\x80\x93" "1)", "PlotOpacity");
  edit(PlotCount, 528, "Bins / levels", "PlotCount");
  edit(PlotSamples, 562, "Function samples", "PlotSamples");
  edit(PlotBarLayout, 596, "Bars layout", "PlotBarLayout");
  PlotBarLayout->setToolTip("grouped or stacked");
  edit(PlotMarkerFill, 630, "Marker fill color", "PlotMarkerFill");

  // Unlike the plot type, these two choices are already connected. Adding the first entry selects
  // it and emits currentIndexChanged, so Updating marks this as the program's own change.
  Updating = true;
  for (auto [caption, value] : std::initializer_list<std::pair<const char*, const char*>>{
           {"Solid (-)", "-"}, {"Dashed (--)", "--"}, {"Dotted (:)", ":"}, {"Dash-dot (-.)", "-."}, {"None", "none"}})
    PlotLineStyle->AddChoice(caption, value);
  for (auto [caption, value] : std::initializer_list<std::pair<const char*, const char*>>{
           {"None", "none"},
           {"Circle (o)", "o"},
           {"Square (s)", "s"},
           {"Diamond (d)", "d"},
           {"Triangle up (^)", "^"},
           {"Triangle down (v)", "v"},
           {"Triangle left (<)", "<"},
           {"Triangle right (>)", ">"},
           {"Cross (x)", "x"},
           {"Plus (+)", "+"},
           {"Star (*)", "*"},
           {"Point (.)", "."}})
    PlotMarker->AddChoice(caption, value);
  Updating = false;

  const QString colorHint = "Named color or #RRGGBB. Use the adjacent button for the RGB color picker.";
  for (QLineEdit* field : {PlotColor, PlotFillColor, PlotMarkerFill}) field->setToolTip(colorHint);
  AddColorPicker(PlotColor, "PickLineColor");
  AddColorPicker(PlotFillColor, "PickFillColor");
  AddColorPicker(PlotMarkerFill, "PickMarkerColor");
  return scroll;
}

QWidget* TPlotEditorDialog::BuildAxesPage() {
  auto* page = new QWidget();
  page->setProperty("plotPage", true);
  page->installEventFilter(this);
  auto edit = [this, page](QLineEdit*& field, int top, const char* caption, const char* name) {
    field = new QLineEdit();
    if (name) field->setObjectName(name);
    AddFieldRow(page, top, caption, field, true);
    QLineEdit* f = field;
    connect(field, &QLineEdit::textChanged, this, [this, f] { RunGuarded(this, [&] { ControlChanged(f); }); });
  };
  edit(PlotTitle, 12, "Title", "PlotTitle");
  edit(XLabelEdit, 46, "X label", nullptr);
  edit(YLabelEdit, 80, "Y label", nullptr);
  edit(XUnitEdit, 114, "X unit", nullptr);
  edit(YUnitEdit, 148, "Y unit", nullptr);
  edit(XLimEdit, 182, "X limits [a b]", nullptr);
  edit(YLimEdit, 216, "Y limits [a b]", nullptr);
  edit(PlotSizeEdit, 250, "Size mm (W, H)", nullptr);

  PlotLegendPosition = new TPlotChoice();
  PlotLegendPosition->setObjectName("PlotLegendPosition");
  AddFieldRow(page, 284, "Legend position", PlotLegendPosition, false);
  // Filled before the connect below, so no Updating guard is needed here.
  PlotLegendPosition->AddChoice("Top right (northeast)", "northeast");
  PlotLegendPosition->AddChoice("Top left (northwest)", "northwest");
  PlotLegendPosition->AddChoice("Bottom right (southeast)", "southeast");
  PlotLegendPosition->AddChoice("Bottom left (southwest)", "southwest");
  connect(PlotLegendPosition, &QComboBox::currentIndexChanged, this,
          [this] { RunGuarded(this, [&] { ControlChanged(PlotLegendPosition); }); });

  // Entry 0 leaves the scale to the plot type, 1 is linear and 2 is log. The two boxes differ only
  // in the caption of entry 0, so the index means the same in both.
  auto scaleBox = [this, page](QComboBox*& box, int top, const char* first) {
    box = new QComboBox(page);
    box->setGeometry(152, top, 240, 28);
    SetTag(box, StretchTag);
    box->addItems({first, "linear", "log"});
    QComboBox* b = box;
    connect(box, &QComboBox::currentIndexChanged, this, [this, b] { RunGuarded(this, [&] { ControlChanged(b); }); });
  };
  scaleBox(XScaleBox, 322, "X scale from plot type");
  scaleBox(YScaleBox, 356, "Y scale from plot type");

  auto check = [this, page](QCheckBox*& box, int top, const char* caption, const char* name) {
    box = new QCheckBox(caption, page);
    if (name) box->setObjectName(name);
    box->setGeometry(152, top, 260, 24);
    SetTag(box, StretchTag);
    QCheckBox* b = box;
    connect(box, &QCheckBox::toggled, this, [this, b] { RunGuarded(this, [&] { ControlChanged(b); }); });
  };
  check(ShowGridBox, 394, "Show grid", nullptr);
  check(PlotShowLegend, 424, "Show legend", "PlotShowLegend");
  check(PlotEqualAxes, 454, "Equal axis proportions", "PlotEqualAxes");
  check(PlotShowColorScale, 484, "Show color scale", "PlotShowColorScale");
  return page;
}

QWidget* TPlotEditorDialog::BuildParametersPage() {
  auto* page = new QWidget();
  page->setProperty("plotPage", true);
  page->installEventFilter(this);
  // The initial text goes in through the constructor, before the connect, so the default values do
  // not count as edits.
  auto edit = [this, page](QLineEdit*& field, int top, const char* caption, const char* name, const char* text) {
    field = new QLineEdit(text);
    field->setObjectName(name);
    AddFieldRow(page, top, caption, field, true);
    QLineEdit* f = field;
    connect(field, &QLineEdit::textChanged, this, [this, f] { RunGuarded(this, [&] { ControlChanged(f); }); });
  };
  edit(PlotParameterName, 12, "Variable name", "PlotParameterName", "");
  edit(PlotParameterMin, 46, "Minimum", "PlotParameterMin", "0");
  edit(PlotParameterMax, 80, "Maximum", "PlotParameterMax", "10");
  edit(PlotParameterStep, 114, "Step", "PlotParameterStep", "0.1");
  edit(PlotParameterValue, 148, "Value", "PlotParameterValue", "1");
  edit(PlotParameterUnit, 182, "Unit (optional)", "PlotParameterUnit", "");

  ParameterSlider = new QSlider(Qt::Horizontal, page);
  ParameterSlider->setGeometry(12, 224, 380, 42);
  // QSlider holds whole numbers, so its range here is a plain 0 to 100 and not the contents of the
  // Minimum and Maximum fields, which may be fractions.
  ParameterSlider->setRange(0, 100);
  SetTag(ParameterSlider, FullWidthTag);
  connect(ParameterSlider, &QSlider::valueChanged, this,
          [this] { RunGuarded(this, [&] { ParameterSliderChange(); }); });

  AddUpdateParameterButton = MakeButton(page, "Add / Update Parameter", 12, 276, 380);
  SetTag(AddUpdateParameterButton, FullWidthTag);
  connect(AddUpdateParameterButton, &QPushButton::clicked, this,
          [this] { RunGuarded(this, [&] { AddUpdateParameterClick(); }); });

  PlotParameters = new QPlainTextEdit(page);
  PlotParameters->setObjectName("PlotParameters");
  PlotParameters->setGeometry(12, 320, 380, 200);
  PlotParameters->setToolTip(
      "Parameter assignments are saved before the plot when applied. One assignment per line.");
  SetTag(PlotParameters, FullWidthTag);
  connect(PlotParameters, &QPlainTextEdit::textChanged, this,
          [this] { RunGuarded(this, [&] { ControlChanged(PlotParameters); }); });

  auto* help = new QLabel(
      "Select a scalar in Worksheet Data to start a slider. Slider values remain temporary until Apply. "
      "Parameter assignments below can also be edited directly.",
      page);
  help->setGeometry(12, 540, 380, 60);
  help->setWordWrap(true);
  help->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  SetTag(help, FullWidthTag);
  return page;
}

QWidget* TPlotEditorDialog::BuildDataPane() {
  auto* pane = new QWidget();
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);

  auto* title = new QLabel("Worksheet Data", pane);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  layout->addWidget(title);

  DataSearch = new QLineEdit(pane);
  DataSearch->setPlaceholderText("Search worksheet data");
  connect(DataSearch, &QLineEdit::textChanged, this, [this] { RunGuarded(this, [&] { RefreshDataList(); }); });
  layout->addWidget(DataSearch);

  auto* buttons = new QWidget(pane);
  buttons->setFixedHeight(104);
  NewDataButton = MakeButton(buttons, "New Data", 6, 3, 122);
  NewDataButton->setObjectName("CreateWorksheetData");
  NewDataButton->setToolTip("Create a vector, matrix, sequence or anonymous function");
  connect(NewDataButton, &QPushButton::clicked, this, [this] { RunGuarded(this, [&] { NewDataClick(); }); });
  EditDefinitionButton = MakeButton(buttons, "Edit Definition", 136, 3, 132);
  EditDefinitionButton->setToolTip("Edit the selected data definition; Apply saves it to the worksheet");
  connect(EditDefinitionButton, &QPushButton::clicked, this,
          [this] { RunGuarded(this, [&] { EditDefinitionClick(); }); });
  InsertReferenceButton = MakeButton(buttons, "Insert Reference", 6, 36, 262);
  UseAsXButton = MakeButton(buttons, "Use as X", 6, 68, 122);
  UseAsYButton = MakeButton(buttons, "Use as Y", 136, 68, 132);
  // The number is captured by value on each pass, so the three buttons send 0, 1 and 2 to
  // InsertDataReference. They start disabled because nothing is selected in the data list yet.
  int action = 0;
  for (QPushButton* button : {InsertReferenceButton, UseAsXButton, UseAsYButton}) {
    SetTag(button, action);
    connect(button, &QPushButton::clicked, this,
            [this, action] { RunGuarded(this, [&] { InsertDataReference(action); }); });
    button->setEnabled(false);
    ++action;
  }
  EditDefinitionButton->setEnabled(false);
  layout->addWidget(buttons);

  DataList = new QTreeWidget(pane);
  DataList->setColumnCount(4);
  DataList->setHeaderLabels({"Name", "Shape", "Units", "Description"});
  for (int i = 0; i < 4; ++i) DataList->setColumnWidth(i, 90);
  DataList->setRootIsDecorated(false);
  DataList->setSelectionMode(QAbstractItemView::SingleSelection);
  DataList->setSelectionBehavior(QAbstractItemView::SelectRows);
  DataList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(DataList, &QTreeWidget::itemSelectionChanged, this,
          [this] { RunGuarded(this, [&] { DataListSelectItem(); }); });
  // Double-clicking a row sends action 0, the same as the Insert Reference button.
  connect(DataList, &QTreeWidget::itemDoubleClicked, this,
          [this] { RunGuarded(this, [&] { InsertDataReference(0); }); });
  layout->addWidget(DataList, 1);

  ValuesGrid = new QTableWidget(pane);
  ValuesGrid->setFixedHeight(190);
  ValuesGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ValuesGrid->horizontalHeader()->setDefaultSectionSize(82);
  ValuesGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  ValuesGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  ValuesGrid->setToolTip("Read-only values. Select Edit Definition to change the data.");
  layout->addWidget(ValuesGrid);

  DataDescription = new QLabel(
      "Select data to inspect its values and description. Use New Data to create a definition.", pane);
  DataDescription->setWordWrap(true);
  DataDescription->setFixedHeight(72);
  DataDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout->addWidget(DataDescription);
  return pane;
}

QWidget* TPlotEditorDialog::BuildPreviewPane() {
  auto* pages = new QTabWidget();
  auto* previewPage = new QWidget();
  auto* layout = new QVBoxLayout(previewPage);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QWidget(previewPage);
  bar->setFixedHeight(40);
  ZoomOutButton = MakeButton(bar, QString::fromUtf8("\xE2\x88\x92"), 8, 5, 40);
  // The tag is the exponent ZoomClick applies to 1.2: -1 shrinks by one step and 1 enlarges by
  // one. 0 is set apart as the sign to fit the picture to the window again.
  SetTag(ZoomOutButton, -1);
  ZoomInButton = MakeButton(bar, "+", 54, 5, 40);
  SetTag(ZoomInButton, 1);
  ResetViewButton = MakeButton(bar, "Reset View", 100, 5, 110);
  SetTag(ResetViewButton, 0);
  for (QPushButton* button : {ZoomOutButton, ZoomInButton, ResetViewButton})
    connect(button, &QPushButton::clicked, this, [this, button] { RunGuarded(this, [&] { ZoomClick(button); }); });
  ZoomLabel = new QLabel("100%", bar);
  ZoomLabel->setGeometry(220, 12, 130, 20);
  layout->addWidget(bar);

  PreviewScroll = new QScrollArea(previewPage);
  // The image label must keep the size ZoomClick gives it. If the scroll area resized it, the
  // scaled contents would stretch with the viewport and the zoom would have no effect.
  PreviewScroll->setWidgetResizable(false);
  PreviewScroll->installEventFilter(this);
  // The viewport is watched for its size and for the wheel beside the picture; the label, watched
  // below, supplies the wheel and drag events over the picture itself.
  PreviewScroll->viewport()->installEventFilter(this);
  PreviewImage = new QLabel();
  PreviewImage->setScaledContents(true);
  PreviewImage->resize(0, 0);
  PreviewImage->installEventFilter(this);
  PreviewScroll->setWidget(PreviewImage);
  layout->addWidget(PreviewScroll, 1);
  pages->addTab(previewPage, "Preview");

  auto* commandsPage = new QWidget();
  auto* commandsLayout = new QVBoxLayout(commandsPage);
  commandsLayout->setContentsMargins(8, 8, 8, 8);
  PlotCommands = new QPlainTextEdit(commandsPage);
  PlotCommands->setObjectName("PlotCommands");
  PlotCommands->setReadOnly(true);
  PlotCommands->setLineWrapMode(QPlainTextEdit::NoWrap);
  PlotCommands->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  PlotCommands->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  PlotCommands->setFont(QFont("DejaVu Sans Mono", 10));
  commandsLayout->addWidget(PlotCommands);
  pages->addTab(commandsPage, "Commands");
  return pages;
}

// Keeps the buttons at a fixed distance from the right edge. At width 1370 they start at 1028,
// 1140 and 1252; each is 100 wide, which leaves gaps of 12 and 18 at the right. The status text
// ends at 40 and the buttons start at 42, so it may use nearly the full width above them.
void TPlotEditorDialog::LayoutButtonBar(int width) {
  ApplyPlot->move(width - 342, 42);
  OKButton->move(width - 230, 42);
  CancelButton->move(width - 118, 42);
  PlotStatus->resize(std::max(width - 24, 100), 36);
}

// Fits the tagged children to the page width with a 12 pixel right margin. On a page 450 wide, a
// field at 152 gets 450 - 152 - 12 = 286. If it has a colour picker, the button goes to 406 and
// ends at 438, and the field shrinks by 38 to 248, ending at 400 with 6 pixels between them. The
// lower limits keep widths usable on a very narrow page.
void TPlotEditorDialog::PageResize(QWidget* container) {
  const int w = container->width();
  for (QObject* object : container->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (!child) continue;
    if (TagOf(child) == FullWidthTag) child->resize(std::max(w - child->x() - 12, 100), child->height());
  }
  for (QObject* object : container->children()) {
    auto* field = qobject_cast<QWidget*>(object);
    if (!field || TagOf(field) != StretchTag) continue;
    int width = w - field->x() - 12;
    for (QObject* other : container->children()) {
      auto* picker = qobject_cast<QToolButton*>(other);
      if (!picker || picker->property(FieldProperty).value<QObject*>() != field) continue;
      picker->setGeometry(w - 44, field->y(), 32, 28);
      width -= 38;
    }
    field->resize(std::max(width, 90), field->height());
  }
}

// Serves several watched widgets. Resize events are used for placement and passed on, so the
// widget still handles them itself. After that, the code deals with the wheel over the whole
// preview and with dragging on the picture, and hands events of other widgets to QDialog.
bool TPlotEditorDialog::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::Resize) {
    if (watched == ButtonBar) {
      LayoutButtonBar(ButtonBar->width());
    } else if (PreviewScroll && watched == PreviewScroll->viewport() && PreviewImage) {
      // The viewport, not the scroll area: its size is the new one here.
      PreviewAreaResize();
    } else if (watched->property("plotPage").toBool()) {
      PageResize(static_cast<QWidget*>(watched));
    }
    return false;
  }
  // The editing pages install this filter before BuildPreviewPane creates the scroll area, so
  // events can arrive while there is none. The same holds for the check in the resize branch.
  const bool onPreview = PreviewScroll && (watched == PreviewImage || watched == PreviewScroll->viewport());
  if (!onPreview) return QDialog::eventFilter(watched, event);
  if (type == QEvent::Wheel) {
    PreviewMouseWheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
    // Consumed, so that the scroll area does not also scroll while the wheel zooms.
    return true;
  }
  if (watched != PreviewImage) return false;
  if (type == QEvent::MouseButtonPress) {
    // A press with another button ends a drag. The origin is the sum of scroll position and cursor
    // position: with the scroll bar at 100 and the cursor at 500 it is 600, and moving the cursor
    // to 480 scrolls to 120, so the picture follows the hand. Screen coordinates are used because
    // the label itself moves while it is scrolled, which would shift positions measured relative
    // to it.
    Dragging = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    const QPoint cursor = QCursor::pos();
    DragOriginX = PreviewScroll->horizontalScrollBar()->value() + cursor.x();
    DragOriginY = PreviewScroll->verticalScrollBar()->value() + cursor.y();
  } else if (type == QEvent::MouseMove) {
    // Ends the drag if the left button is no longer held, which covers a release that did not
    // arrive here.
    if (!(static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton)) Dragging = false;
    if (Dragging) {
      const QPoint cursor = QCursor::pos();
      PreviewScroll->horizontalScrollBar()->setValue(DragOriginX - cursor.x());
      PreviewScroll->verticalScrollBar()->setValue(DragOriginY - cursor.y());
    }
  } else if (type == QEvent::MouseButtonRelease) {
    Dragging = false;
  }
  return false;
}

// ---- status, colours and images ----------------------------------------------------------------

void TPlotEditorDialog::SetApplyEnabled(bool enabled) {
  ApplyPlot->setEnabled(enabled);
  OKButton->setEnabled(enabled);
}

// Takes the text colour from the application again, since an earlier error may have left it dark
// red. PreviewOK and the buttons are not touched, so replacing an error text does not by itself
// allow Apply.
void TPlotEditorDialog::SetStatus(const std::string& text) {
  QPalette palette = PlotStatus->palette();
  palette.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::WindowText));
  PlotStatus->setPalette(palette);
  PlotStatus->setText(FromUtf8(text));
}

// Besides showing the message, this blocks Apply and OK: the buttons are disabled and PreviewOK is
// cleared, which both click handlers check as well.
void TPlotEditorDialog::ShowStatusError(const std::string& prefix, const std::string& message) {
  PreviewOK = false;
  SetApplyEnabled(false);
  QPalette palette = PlotStatus->palette();
  palette.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x00));
  PlotStatus->setPalette(palette);
  PlotStatus->setText(FromUtf8(prefix + ": " + message));
}

// For messages that do not make the plot invalid. PreviewOK and the buttons stay as they are, so
// the user can still press Apply as the message may ask. HeldStatus is set here because SetStatus
// leaves it alone.
void TPlotEditorDialog::ShowNotice(const std::string& text) {
  SetStatus(text);
  HeldStatus = THeldStatus::Notice;
}

void TPlotEditorDialog::ShowEntryError(const std::string& prefix, const std::string& message) {
  ShowStatusError(prefix, message);
  HeldStatus = THeldStatus::EntryError;
}

// The argument supplies the starting colour and receives the choice; it is unchanged when the
// dialog is cancelled. exec runs its own event loop, so timers and job signals can still be
// handled while the picker is open.
bool TPlotEditorDialog::PickColor(QColor& color) {
  QColorDialog dialog(color, this);
  dialog.setWindowTitle("Choose RGB Color");
  dialog.setOptions(QColorDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted) return false;
  color = dialog.selectedColor();
  return true;
}

// Throws before the label is touched, so a failed load leaves the previous picture in place. The
// label's size is not adapted here; ZoomClick(nullptr) does that from the new picture's
// dimensions.
void TPlotEditorDialog::LoadPreviewImage(const std::string& fileName) {
  QPixmap picture;
  if (!picture.load(FromUtf8(fileName), "PNG")) throw std::runtime_error("Could not read the preview image.");
  PreviewImage->setPixmap(picture);
}

// ---- document and graphs -----------------------------------------------------------------------

void TPlotEditorDialog::SetSelectorIndex(int32_t index) {
  // Moves the selector without GraphSelectorChange acting on it. The old flag is put back instead
  // of being cleared, so a call from within a section that is already updating does not end that
  // section early.
  const bool old = Updating;
  Updating = true;
  PlotGraphSelector->setCurrentIndex(index);
  Updating = old;
}

// Replaces the model and refills the selector. The text and cursor line are kept because
// UnchangedGraphText parses them again to learn what an unedited graph looks like when written. If
// parsing throws, Model stays empty and LoadedText keeps its former value.
void TPlotEditorDialog::LoadDocument(const std::string& text, const std::string& fileName, int32_t cursorLine) {
  FileName = fileName;
  Model.reset();
  Model = std::make_unique<TPlotEditModel>(text, cursorLine);
  LoadedText = text;
  LoadedCursor = cursorLine;
  // Done before the selector is filled, so a graph added here gets its entry in the loop as well.
  // The selector index is used as the index into Graphs, so both must keep the same order.
  if (Model->SelectedGraph < 0) Model->NewGraphAtCursor();
  Updating = true;
  try {
    PlotGraphSelector->clear();
    for (size_t i = 0; i < Model->Graphs.size(); ++i)
      PlotGraphSelector->addItem(FromUtf8(GraphCaption(*Model->Graphs[i], static_cast<int32_t>(i))));
  } catch (...) {
    // Without this reset a failure would leave Updating set, and GraphSelectorChange would ignore
    // the user from then on.
    Updating = false;
    throw;
  }
  Updating = false;
  SelectGraph(Model->SelectedGraph);
}

// The combo box has already moved when this runs, so each refusal has to put the old index back.
// Unapplied changes block the switch, except on a read-only graph, which the user can always
// leave: CommitControls is still called there, but its failure is ignored.
void TPlotEditorDialog::GraphSelectorChange() {
  if (Updating || !Model) return;
  const int32_t selected = Model->SelectedGraph;
  const bool readOnly = selected >= 0 && Model->Graphs[static_cast<size_t>(selected)]->ReadOnly;
  if (Dirty && !readOnly) {
    SetSelectorIndex(selected);
    ShowNotice("Apply the current plot before switching graphs. Cancel discards changes since the last Apply.");
    return;
  }
  const int32_t target = PlotGraphSelector->currentIndex();
  if (CommitControls() || readOnly) {
    SelectGraph(target);
  } else {
    SetSelectorIndex(selected);
  }
}

void TPlotEditorDialog::NewPlotClick() {
  if (!Model) return;
  TEditorGraph* current =
      Model->SelectedGraph >= 0 ? Model->Graphs[static_cast<size_t>(Model->SelectedGraph)].get() : nullptr;
  const bool readOnly = current && current->ReadOnly;
  if (Dirty && !readOnly) {
    ShowNotice("Apply the current plot before creating another plot, or Cancel to discard changes.");
    return;
  }
  // A graph with a start line is part of the text, and the new plot goes in at its end line. A
  // graph that is itself still new has a negative start line, and the insert position stays as it
  // was.
  if (current && current->StartLine >= 0) {
    Model->InsertLine = current->EndLine;
    if (readOnly) {
      const int32_t count = static_cast<int32_t>(Model->Lines.size());
      while (Model->InsertLine < count && TrimText(Model->Lines[static_cast<size_t>(Model->InsertLine)]) != "<<")
        ++Model->InsertLine;
      if (Model->InsertLine < count) ++Model->InsertLine;
      Model->CursorInBlock = false;
    }
  }
  Model->NewGraphAtCursor();
  Updating = true;
  PlotGraphSelector->addItem("New plot at cursor");
  Updating = false;
  SelectGraph(Model->SelectedGraph);
}

// CommitControls comes last in the check, so the controls are not written into the model while a
// job runs or when the preview is not valid. Applied reports the outcome to OKClick and becomes
// true only after the reload has succeeded too.
void TPlotEditorDialog::ApplyClick() {
  Applied = false;
  if (!PreviewOK || Job || !CommitControls()) return;
  const std::string old = AppliedText;
  // Separates failures before and after the owner took the text. If writing the graph or OnApply
  // throws, AppliedText goes back to its old value; if only the reload throws, the text is already
  // handed over and AppliedText keeps it.
  bool done = false;
  try {
    for (const auto& series : Model->Graphs[static_cast<size_t>(Model->SelectedGraph)]->Series)
      DropUnusedDefaults(*series);
    // Set before OnApply, whose only argument is the dialog, so the new text is already in place
    // when the owner is called.
    AppliedText = Model->ApplyGraph(Model->SelectedGraph);
    if (OnApply) OnApply(*this);
    done = true;
    ReloadAfterApply(AppliedText);
    Applied = true;
  } catch (const std::exception& e) {
    if (!done) AppliedText = old;
    ShowStatusError("Cannot apply plot", e.what());
  }
}

// What Apply writes for the selected graph when nothing of it was changed;
// empty for a new graph and for one that cannot be written.
std::string TPlotEditorDialog::UnchangedGraphText() const {
  const int32_t index = Model->SelectedGraph;
  if (Model->Graphs[static_cast<size_t>(index)]->StartLine < 0) return std::string();
  try {
    // Parsed afresh because Model already carries the edits. A graph created since loading may
    // have no counterpart here, hence the check against the number of graphs. The same
    // DropUnusedDefaults step as in HandBackUnchanged is needed for the two results to be
    // comparable.
    TPlotEditModel loaded(LoadedText, LoadedCursor);
    if (index >= static_cast<int32_t>(loaded.Graphs.size())) return std::string();
    for (const auto& series : loaded.Graphs[static_cast<size_t>(index)]->Series) DropUnusedDefaults(*series);
    return loaded.ApplyGraph(index);
  } catch (const std::exception&) {
    return std::string();
  }
}

void TPlotEditorDialog::ReloadAfterApply(const std::string& text) {
  // This reference points into the model that LoadDocument destroys, so the caret is worked out
  // first. With an insert line of 20, one staged definition and two parameter lines it is 20 + 1 +
  // 2 + 3 = 26. The parameter lines must be counted before the box is cleared below.
  const TEditorGraph& graph = *Model->Graphs[static_cast<size_t>(Model->SelectedGraph)];
  const int32_t line = graph.StartLine >= 0 ? graph.StartLine : Model->InsertLine;
  const int32_t caret = line + static_cast<int32_t>(Model->StagedDefinitions.size()) +
                        static_cast<int32_t>(ParameterMemoLines().size()) + 3;
  Updating = true;
  PlotParameters->clear();
  Updating = false;
  LoadDocument(text, FileName, caret);
}

// Tries first to close without rewriting the graph, then applies as usual. If HandBackUnchanged
// fails with an error, ShowStatusError has cleared PreviewOK, so ApplyClick returns at once with
// Applied false, and the window stays open with the message.
void TPlotEditorDialog::OKClick() {
  if (!PreviewOK) return;
  if (HandBackUnchanged()) {
    accept();
    return;
  }
  ApplyClick();
  if (Applied) accept();
}

// When the graph would be written as it was read, hands back the text as it was loaded.
bool TPlotEditorDialog::HandBackUnchanged() {
  if (Job || !CommitControls()) return false;
  const std::string old = AppliedText;
  try {
    for (const auto& series : Model->Graphs[static_cast<size_t>(Model->SelectedGraph)]->Series)
      DropUnusedDefaults(*series);
    const std::string unchanged = UnchangedGraphText();
    // Compares two written results, not the result with the loaded text, since writing may format
    // a graph differently even when nothing was edited. An empty string means there is nothing to
    // compare with, as for a new graph. When they match, LoadedText is handed back, which after an
    // earlier Apply is the text that Apply produced.
    if (unchanged.empty() || Model->ApplyGraph(Model->SelectedGraph) != unchanged) return false;
    AppliedText = LoadedText;
    if (OnApply) OnApply(*this);
  } catch (const std::exception& e) {
    AppliedText = old;
    ShowStatusError("Cannot apply plot", e.what());
    return false;
  }
  return true;
}

// ---- preview view -------------------------------------------------------------------------------

void TPlotEditorDialog::ZoomClick(QPushButton* sender) {
  // A null sender keeps the zoom mode and just brings the label up to date, as after a resize or a
  // wheel step. The zoom buttons switch fitting off; Reset View switches it on, and its 100 is
  // then replaced by the fitted value if there is a picture.
  if (sender) {
    const int tag = TagOf(sender);
    if (tag != 0) {
      FitToWindow = false;
      Zoom = LimitZoom(Zoom * std::pow(1.2, tag));
    } else {
      FitToWindow = true;
      Zoom = 100.0;
      PreviewScroll->horizontalScrollBar()->setValue(0);
      PreviewScroll->verticalScrollBar()->setValue(0);
    }
  }
  // Without a picture the width is 0: the label keeps its size and just the percentage is updated.
  // Otherwise the label is scaled from the picture's own size, so rounding does not build up over
  // repeated steps: 800 by 600 at 120 percent gives 960 by 720.
  const QPixmap picture = PreviewImage->pixmap();
  const QSize area = PreviewScroll->viewport()->size();
  if (FitToWindow && picture.width() >= 1)
    Zoom = FitZoom(area.width(), area.height(), picture.width(), picture.height());
  if (picture.width() >= 1)
    PreviewImage->resize(static_cast<int>(std::lround(picture.width() * Zoom / 100.0)),
                         static_cast<int>(std::lround(picture.height() * Zoom / 100.0)));
  ZoomLabel->setText(QString::number(std::lround(Zoom)) + "%");
}

void TPlotEditorDialog::PreviewAreaResize() {
  // A zoom chosen by hand survives resizing of the window.
  if (FitToWindow) ZoomClick(nullptr);
}

void TPlotEditorDialog::PreviewMouseWheel(int delta) {
  // Must be cleared before ZoomClick(nullptr), which would otherwise replace the new zoom with the
  // fitted one. The sign of delta decides the direction and its size is ignored, so each wheel
  // event changes the zoom by a factor of 1.2 within the bounds of LimitZoom.
  FitToWindow = false;
  if (delta > 0) Zoom = Zoom * 1.2;
  if (delta < 0) Zoom = Zoom / 1.2;
  Zoom = LimitZoom(Zoom);
  ZoomClick(nullptr);
}
