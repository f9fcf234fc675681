// The main window built (toolbar, options strip, source and preview panes), start-up, window keys, close.

#include "app/MainForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <Qsci/qsciscintilla.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <dirent.h>
#include <exception>
#include <sys/stat.h>

#include "app/CalcHighlighter.h"
#include "app/FlowLayout.h"
#include "app/FunctionBrowser.h"
#include "app/RenderJob.h"
#include "app/WorkspaceBrowser.h"
#include "dialogs/CommandButton.h"
#include "interpreter/DocumentMetadata.h"
#include "base/FileSystem.h"
#include "interpreter/ResourceFolders.h"

namespace {

// The splitter style sheet takes this colour as text through name(), which gives "#e2e2e2".
const QColor SplitterColor(0xE2, 0xE2, 0xE2);
const QColor PreviewBackground(0xE9, 0xE5, 0xDF);

// stat follows symbolic links, so a link to a folder counts as a folder. An empty path, a missing
// one or one that stat may not look at gives false, with no word about which it was.
bool IsExistingFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True for a regular file or a link to one. FIFOs, devices and folders give false, so StartUp does
// not go on to open them as documents.
bool IsExistingFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string LowerExtensionOf(const std::string& path);

// Why a start-up argument that is neither a folder nor a .calc file cannot be opened.
std::string StartArgumentProblem(const std::string& path, bool nameLost) {
  // Looks at the path again because the two checks above return a plain bool and keep no reason.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // The name reached the program with bytes that are no UTF-8 replaced: no file has it.
    if (nameLost) return "the file name is not valid UTF-8";
    // errno still holds the failure of the stat just above. A library call put between the two
    // could overwrite it and change the reason shown.
    return std::strerror(errno);
  }
  if (S_ISFIFO(st.st_mode)) return "it is a FIFO, not a file";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  // Reached for a regular file whose extension is something else, since StartUp calls this after
  // its folder and .calc checks have both failed.
  return "only .calc documents are opened";
}

// The result keeps the dot and is in lower case: "Beam.CALC" gives ".calc" and "a.tar.gz" gives
// ".gz". A name without a dot, or with its last dot in front as in ".calc", has no extension and
// gives an empty string.
std::string LowerExtensionOf(const std::string& path) {
  const std::string name = FileSystem::BaseName(path);
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // the bytes of non-ASCII letters are where char is signed.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// A path that already ends in "/" comes back unchanged. An empty one becomes "/", the root folder,
// so StartUp fills in the workspace before calling this.
std::string WithTrailingSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// A relative path is completed from the current working directory. Links are not followed and the
// file need not exist.
std::string AbsolutePath(const std::string& path) {
  return QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString();
}

// A vertical line between toolbar groups.
class TToolbarSeparator : public QWidget {
public:
  // The height equals the 38 pixels of the command buttons, so a separator does not make its
  // toolbar row taller.
  explicit TToolbarSeparator(QWidget* parent) : QWidget(parent) { setFixedSize(12, 38); }

protected:
  // Two lines side by side, darker at x 5 and lighter at x 6, look like an engraved groove. The
  // colours are read from the palette at each paint, so a changed palette shows at the next one.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(5, 5, 5, 35);
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(6, 5, 6, 35);
  }
};

QSplitter* MakeSplitter(Qt::Orientation orientation, QWidget* parent) {
  auto* splitter = new QSplitter(orientation, parent);
  splitter->setHandleWidth(6);
  // Dragging a handle stops at a pane's minimum size instead of hiding the pane, so the minimum
  // widths and heights set below hold.
  splitter->setChildrenCollapsible(false);
  splitter->setOpaqueResize(false); // a line while dragging
  splitter->setStyleSheet(QString("QSplitter::handle { background: %1; }").arg(SplitterColor.name()));
  return splitter;
}

// The tag is stored as the dynamic property "Tag" for whoever looks at the button later. The
// bounds place the button where the parent has no layout; a layout moves it afterwards.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int tag, QRect bounds) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setProperty("Tag", tag);
  button->setGeometry(bounds);
  return button;
}

QLabel* MakeLabel(QWidget* parent, const QString& caption, QRect bounds) {
  auto* label = new QLabel(caption, parent);
  label->setGeometry(bounds);
  return label;
}

} // namespace

TCalcForm::TCalcForm(const QStringList& arguments, QWidget* owner) : QMainWindow(owner) {
  // A write beyond a file-size limit then fails with EFBIG and is reported, instead of ending the
  // program with the unsaved text.
  std::signal(SIGXFSZ, SIG_IGN);
  // applicationDirPath gives no trailing slash for an ordinary folder; with the slash added, a
  // helper's name can be appended directly.
  HelperFolder = WithTrailingSlash(QCoreApplication::applicationDirPath().toStdString());
  // Set before anything is built, because Guarded and the start-up report through it. exec() runs
  // its own event loop, so timers and jobs go on while the message is open.
  ShowMessage = [this](QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, QApplication::applicationName(), text, QMessageBox::Ok, this);
    box.exec();
  };
  StoreApplicationState = [this] {
    TApplicationState state;
    CollectApplicationState(state);
    SaveApplicationState(state);
  };
  // The order matters: WireCommands connects controls that BuildWindow creates, and StartUp fills
  // the editor, the lists and the workspace pane. An exception that leaves StartUp also leaves the
  // constructor.
  BuildWindow();
  WireCommands();
  StartUp(arguments);
}

TCalcForm::~TCalcForm() {
  // The filter sits on the application object and would still be asked about events while the form
  // is taken apart, so it goes first. The road is shut down here while the form's members and
  // child widgets still exist.
  qApp->removeEventFilter(this);
  Road.Shutdown();
}

// Qt does not support exceptions thrown out of a slot or an event handler, so the handlers run
// their bodies through here. After a failure it returns normally, and a result variable captured
// by the body keeps the value it had when the exception was thrown.
void TCalcForm::Guarded(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& error) {
    ShowMessage(QMessageBox::Critical, QString::fromUtf8(error.what()));
  } catch (...) {
    ShowMessage(QMessageBox::Critical, "Unexpected error.");
  }
}

// ---- Window ---------------------------------------------------------------------

void TCalcForm::BuildWindow() {
  setWindowTitle(QString::fromUtf8("NORVO Math — Calculation workspace"));
  resize(1440, 900);
  setMinimumSize(1200, 600);
  // Centres the window in the part of the screen that panels leave free. With 1920 x 1040 free
  // from the origin, the 1440 x 900 window is placed at 240, 70.
  if (const QScreen* screen = QApplication::primaryScreen()) {
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  QFont windowFont("DejaVu Sans");
  windowFont.setPointSize(10);
  // Must come before the toolbar, because addCommand measures its captions with the window's font.
  setFont(windowFont);

  auto* central = new QWidget(this);
  central->setAutoFillBackground(true);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Set this early because BuildOptionsStrip takes its parent from centralWidget().
  setCentralWidget(central);

  // Main toolbar.
  auto* toolbar = new QWidget(central);
  toolbar->setObjectName("MainToolbar");
  auto* flow = new TFlowLayout(toolbar, 4);
  flow->setContentsMargins(6, 3, 6, 3);
  // addCommand and addSeparator hold these two variables by reference. Pointing them at another
  // panel and layout sends the following commands there, as is done for the last group.
  QWidget* currentPanel = toolbar;
  QLayout* currentLayout = flow;
  const auto addCommand = [&](const QString& caption, int iconKind, const std::function<void()>& onClick,
                              const QString& hint) {
    auto* command = new TDarkCommand(currentPanel);
    command->setFont(font());
    // The caption gets 44 pixels more than its text, but the button is at least 76 wide: a 20
    // pixel caption gives 76, a 60 pixel one 104.
    command->setFixedSize(std::max(76, fontMetrics().horizontalAdvance(caption) + 44), 38);
    command->SetCaption(caption);
    command->SetIconIndex(iconKind);
    command->setToolTip(hint);
    if (onClick) {
      // onClick is copied into the connection, since the parameter is a reference to an object
      // that is gone once addCommand has returned.
      connect(command, &TDarkCommand::OnClick, this, [this, onClick] { Guarded(onClick); });
    } else {
      command->setEnabled(false); // its command comes with a later part of the window
    }
    currentLayout->addWidget(command);
    // The position in Commands follows the order of the addCommand calls below, so a button put in
    // between shifts the index of those after it.
    Commands.push_back(command);
    return command;
  };
  const auto addSeparator = [&] { currentLayout->addWidget(new TToolbarSeparator(currentPanel)); };

  addCommand(QString::fromUtf8("Folder…"), 0, [this] { FolderClick(); }, "Choose a workspace folder");
  addCommand("New .calc", 1, [this] { NewCalcClick(); }, "Create a calculation in the workspace");
  addCommand("Options", 21, nullptr, "Configure page margins, headers, footers and document fonts");
  addCommand("Save", 2, [this] { SaveClick(); }, "Save the current calculation (Ctrl+S)");
  addCommand(QString::fromUtf8("Save as…"), 20, [this] { SaveAsClick(); },
             "Save under another name or folder with associated images (Ctrl+Shift+S)");
  addSeparator();
  addCommand("Paste Image", 18, nullptr, "Save a clipboard image and insert its reference");
  addCommand("Image Size", 17, nullptr, "Adjust the width of the image at the cursor");
  addCommand("Plot Editor", 8, nullptr, "Create or edit 2D plots using worksheet data and functions");
  addSeparator();
  addCommand("Table", 19, nullptr, "Create or edit the Markdown table nearest the cursor");
  addCommand("Render", 3, [this] { Render(); }, "Recalculate and update the preview (Ctrl+Enter)");
  // The handler reads ExportButton through this when it is clicked, by which time the assignment
  // on this line has been made.
  ExportButton = addCommand(QString::fromUtf8("Export…"), 4, [this] { ExportClick(ExportButton); },
                            "Export PDF, editable Word DOCX or OpenDocument ODT");
  ExportMenu = new QMenu(this);
  ExportMenu->setObjectName("ExportFormats");
  const char* formats[] = {"PDF…", "Word (DOCX)…", "OpenDocument (ODT)…"};
  for (int tag = 0; tag < 3; ++tag) {
    QAction* item = ExportMenu->addAction(QString::fromUtf8(formats[tag]));
    // The number stored with the action is its index in formats: 0 for PDF, 1 for DOCX and 2 for
    // ODT. Reordering the array changes the number a format carries.
    item->setData(tag);
    connect(item, &QAction::triggered, this, [this, item] { Guarded([&] { ExportClick(item); }); });
  }
  addSeparator();
  // Help, About and Close share one fixed-size widget, so the flow layout sees a single item and
  // wraps the three together.
  auto* tail = new QWidget(toolbar);
  auto* tailLayout = new QHBoxLayout(tail);
  tailLayout->setContentsMargins(0, 0, 0, 0);
  tailLayout->setSpacing(4);
  currentPanel = tail;
  currentLayout = tailLayout;
  addCommand("Help", 9, nullptr, "Open the offline tutorial (F1)");
  addCommand("About", 22, nullptr, "About ZidazIvav, its author, source code and third-party credits")
      ->setObjectName("AboutButton");
  addCommand("Close", 5, [this] { CloseClick(); }, "Close ZidazIvav");
  // Of the 12 extra pixels, 8 are the two gaps of 4 between the three buttons. Three buttons of 76
  // would give 228 + 12 = 240. The widths can be read before the window is shown because
  // addCommand has fixed the sizes.
  int tailWidth = 12;
  for (int i = 0; i < tailLayout->count(); ++i) tailWidth += tailLayout->itemAt(i)->widget()->width();
  tail->setFixedSize(tailWidth, 42);
  flow->addWidget(tail);
  column->addWidget(toolbar);

  column->addWidget(BuildOptionsStrip());

  // Main area: workspace pane | source pane | preview pane.
  auto* mainArea = MakeSplitter(Qt::Horizontal, central);
  auto* workspacePane = new QWidget(mainArea);
  workspacePane->setObjectName("WorkspacePane");
  auto* workspaceColumn = new QVBoxLayout(workspacePane);
  workspaceColumn->setContentsMargins(0, 0, 0, 0);
  workspaceColumn->setSpacing(0);
  WorkspaceLabel = new QLabel(workspacePane);
  WorkspaceLabel->setFixedHeight(65);
  WorkspaceLabel->setWordWrap(true);
  workspaceColumn->addWidget(WorkspaceLabel);
  auto* library = MakeSplitter(Qt::Vertical, workspacePane);
  library->setObjectName("LibrarySplitter");
  WorkspaceBrowser = new TWorkspaceBrowser(library);
  WorkspaceBrowser->setObjectName("WorkspaceBrowser");
  WorkspaceBrowser->setMinimumHeight(120);
  // The browsers report through plain callbacks instead of signals; Guarded keeps an error in
  // opening a file from passing back into the browser's code.
  WorkspaceBrowser->OnOpenFile = [this](QObject* sender, const std::string& path) {
    Guarded([&] { OpenWorkspaceFile(sender, path); });
  };
  WorkspaceBrowser->OnOpenFolder = [this](QObject* sender, const std::string& path) {
    Guarded([&] { OpenWorkspaceFolder(sender, path); });
  };
  FunctionBrowser = new TFunctionBrowser(library);
  FunctionBrowser->OnOpenFunction = [this](QObject* sender, TFunctionEntry* entry) {
    Guarded([&] { FunctionSourceOpen(sender, entry); });
  };
  library->setSizes({320, 400});
  library->setStretchFactor(1, 1); // the function browser takes what the workspace browser leaves
  workspaceColumn->addWidget(library, 1);
  workspacePane->setMinimumWidth(120);

  // The order of these calls fixes the pane indexes used by setSizes and setStretchFactor:
  // workspace 0, source 1, preview 2. The last two panes are created without a parent and get the
  // splitter as theirs here.
  mainArea->addWidget(workspacePane);
  mainArea->addWidget(BuildSourcePane());
  mainArea->addWidget(BuildPreviewPane());
  // The three widths add up to 1428, which is the starting width of 1440 less two splitter handles
  // of 6.
  mainArea->setSizes({250, 500, 678});
  // Extra width goes to the preview when the window grows, while the other two panes keep theirs.
  mainArea->setStretchFactor(2, 1);
  column->addWidget(mainArea, 1);

  StatusLabel = new QLabel("Ready", central);
  StatusLabel->setFixedHeight(42);
  StatusLabel->setWordWrap(true);
  StatusLabel->setContentsMargins(8, 4, 8, 0);
  StatusLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  StatusLabel->setObjectName("StatusLine");
  column->addWidget(StatusLabel);

  Highlighter = new TCalcHighlighter(this);
  // Needs the editor, so this follows BuildSourcePane. An attached lexer decides the fonts of the
  // text, which is why it is given the editor's font before setLexer.
  Highlighter->setDefaultFont(Editor->font());
  Highlighter->ApplyTheme(false);
  Editor->setLexer(Highlighter);
  Editor->setFolding(QsciScintilla::BoxedTreeFoldStyle, FoldMargin);
  // Slots run in the order of connection, and QScintilla connects its own margin handler while the
  // editor is constructed. This one therefore runs after the click has folded or unfolded the
  // line.
  connect(Editor, &QsciScintillaBase::SCN_MARGINCLICK, this,
          [this](int position, int, int margin) { Guarded([&] { FoldMarginClicked(position, margin); }); });

  // Timers.
  RegionsTimer = new QTimer(this);
  // Starting a single-shot timer that is already running begins its interval again, so a quick run
  // of starts ends in one refresh, 120 ms after the last.
  RegionsTimer->setInterval(120);
  RegionsTimer->setSingleShot(true);
  // Passing the timer as sender tells RefreshRegions that the refresh follows an edit and not a
  // text set by the window.
  connect(RegionsTimer, &QTimer::timeout, this, [this] { Guarded([this] { RefreshRegions(RegionsTimer); }); });
  ResizeTimer = new QTimer(this);
  ResizeTimer->setInterval(80);
  ResizeTimer->setSingleShot(true);
  connect(ResizeTimer, &QTimer::timeout, this, [this] { Guarded([this] { ResizeTimerTick(); }); });
  PollTimer = new QTimer(this);
  // Unlike the other timers this one repeats, and it is started before a document is open, so
  // PollPages must cope with having no pages. It cannot fire until an event loop runs.
  PollTimer->setInterval(180);
  connect(PollTimer, &QTimer::timeout, this, [this] { Guarded([this] { PollPages(); }); });
  PollTimer->start();
  // The road's hand-backs and clock ticks run inside the road's guard.
  Road.Guard = [this](const std::function<void()>& body) { Guarded(body); };
  connect(&Road, &TRenderRoad::RenderDone, this,
          [this](TRenderJob& job, TRenderOutcome outcome) { RenderJobDone(job, outcome); });
  connect(&Road, &TRenderRoad::ExportDone, this, [this](TOfficeExportJob& job) { ExportDone(job); });
  connect(&Road, &TRenderRoad::ClockTick, this, [this](long long seconds) { RenderClockTick(seconds); });
  // A signal connected to a signal: the form emits its own RenderHandedBack whenever the road
  // emits one, and the next line does the same for exports.
  connect(&Road, &TRenderRoad::RenderHandedBack, this, &TCalcForm::RenderHandedBack);
  connect(&Road, &TRenderRoad::ExportHandedBack, this, &TCalcForm::ExportHandedBack);
  AutoRenderTimer = new QTimer(this);
  // A new start during the wait begins the 700 ms again. Started together with the 120 ms region
  // timer, the render comes after the refreshed regions.
  AutoRenderTimer->setInterval(700);
  AutoRenderTimer->setSingleShot(true);
  connect(AutoRenderTimer, &QTimer::timeout, this, [this] { Guarded([this] { AutoRenderTimerTick(); }); });

  // Keys first go to the window (Ctrl+Enter, Ctrl+S, Ctrl+Up/Down), then to the focused control.
  qApp->installEventFilter(this);
  UpdatePageBar();
}

// The strip has no layout: its controls sit at fixed positions, so a longer caption needs a wider
// rectangle and perhaps a move of its neighbours.
QWidget* TCalcForm::BuildOptionsStrip() {
  auto* strip = new QWidget(centralWidget());
  strip->setFixedHeight(64);
  SubstitutionCheck = new QCheckBox("Show numerical substitution before the result", strip);
  SubstitutionCheck->setGeometry(12, 5, 410, 24);
  // Checked before the connection below is made, so setting the default does not run
  // RenderingOptionsChanged while the window is half built. AutomaticCheck is treated the same
  // way.
  SubstitutionCheck->setChecked(true);
  connect(SubstitutionCheck, &QCheckBox::toggled, this, [this] { Guarded([this] { RenderingOptionsChanged(); }); });
  LineNumbersCheck = new QCheckBox("Line numbers", strip);
  LineNumbersCheck->setGeometry(440, 5, 150, 24);
  LineNumbersCheck->setChecked(true);
  LineNumbersCheck->setEnabled(false);
  DarkEditorCheck = new QCheckBox("Editor dark mode", strip);
  DarkEditorCheck->setGeometry(600, 5, 180, 24);
  DarkEditorCheck->setEnabled(false);
  MakeLabel(strip, "Decimals", QRect(800, 9, 74, 20));
  DecimalsCombo = new QComboBox(strip);
  DecimalsCombo->setObjectName("ResultDecimals");
  DecimalsCombo->setGeometry(880, 3, 85, 28);
  DecimalsCombo->addItem("Auto");
  // With "Auto" at index 0, a number n stands at index n + 1, so 3 decimals is entry 4.
  // SyncDecimalsList relies on this shift.
  for (int i = 0; i <= 12; ++i) DecimalsCombo->addItem(QString::number(i));
  DecimalsCombo->setToolTip(QString::fromUtf8(
      "Displayed decimal places (0–12). Stored in this document; calculations keep full precision."));
  DecimalsCombo->setEnabled(false); // shows the document's setting; editing it comes later
  AutomaticCheck = new QCheckBox("Auto calculate / render", strip);
  AutomaticCheck->setObjectName("AutomaticCalculation");
  AutomaticCheck->setGeometry(985, 5, 205, 24);
  AutomaticCheck->setChecked(true);
  AutomaticCheck->setToolTip("Automatically recalculate and render after edits. When disabled, use Render or Ctrl+Enter.");
  connect(AutomaticCheck, &QCheckBox::toggled, this, [this] { Guarded([this] { AutomaticCalculationChange(); }); });
  HideSettingsCheck = new QCheckBox("Hide document settings", strip);
  HideSettingsCheck->setObjectName("HideDocumentSettings");
  HideSettingsCheck->setGeometry(12, 35, 260, 24);
  HideSettingsCheck->setToolTip(
      "Collapse the front matter without changing, removing or excluding it from saves and rendering.");
  // The check box goes along as sender, which sets a user's click apart from the call at start-up,
  // where the sender is nullptr.
  connect(HideSettingsCheck, &QCheckBox::toggled, this, [this] { Guarded([this] { FoldFrontMatter(HideSettingsCheck); }); });
  return strip;
}

// Created without a parent; BuildWindow hands the pane to the splitter, which then owns it. The
// editor must exist before the highlighter is attached.
QWidget* TCalcForm::BuildSourcePane() {
  auto* pane = new QWidget;
  pane->setObjectName("SourcePane");
  pane->setMinimumWidth(320);
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* header = new QWidget(pane);
  header->setFixedHeight(36);
  MakeLabel(header, "Source", QRect(8, 10, 70, 20));
  const QString minus = QString::fromUtf8("−");
  // The tags of the three buttons give the direction of the change: -1 smaller, 1 larger, 0 back
  // to the default.
  auto* zoomOut = MakeButton(header, "EditorZoomOut", minus, -1, QRect(90, 3, 30, 29));
  zoomOut->setToolTip("Editor font: " + minus);
  EditorZoomCombo = new QComboBox(header);
  EditorZoomCombo->setObjectName("EditorZoom");
  EditorZoomCombo->setEditable(true);
  EditorZoomCombo->setGeometry(124, 4, 76, 29);
  EditorZoomCombo->addItems(QString("6pt,8pt,9pt,10pt,11pt,12pt,14pt,16pt,20pt,24pt,32pt,40pt").split(','));
  // Shows the size given to the editor font further down, 11 points; the two must be changed
  // together.
  EditorZoomCombo->setEditText("11 pt");
  auto* zoomIn = MakeButton(header, "EditorZoomIn", "+", 1, QRect(204, 3, 30, 29));
  zoomIn->setToolTip("Editor font: +");
  auto* zoomReset = MakeButton(header, "EditorZoomReset", "Reset", 0, QRect(240, 3, 62, 29));
  zoomReset->setToolTip("Editor font: Reset");
  for (QWidget* w : {static_cast<QWidget*>(zoomOut), static_cast<QWidget*>(EditorZoomCombo),
                     static_cast<QWidget*>(zoomIn), static_cast<QWidget*>(zoomReset)})
    w->setEnabled(false); // editor font commands come later
  EditorZoomHintLabel = MakeLabel(header, "Ctrl+wheel to zoom", QRect(312, 10, 170, 20));
  EditorZoomHintLabel->setToolTip("Change source font size without changing PDF formatting");
  layout->addWidget(header);

  Editor = new QsciScintilla(pane);
  Editor->setObjectName("Editor");
  QFont mono("DejaVu Sans Mono");
  mono.setPointSize(11);
  Editor->setFont(mono);
  Editor->setMarginsFont(mono);
  Editor->setEolMode(QsciScintilla::EolUnix);
  // The editor then holds its text as UTF-8, and raw Scintilla positions, such as the one a margin
  // click reports, count bytes, not characters.
  Editor->setUtf8(true);
  Editor->setMarginType(0, QsciScintilla::NumberMargin);
  // The width is measured from the sample text in the margin font, so it follows setMarginsFont.
  // Five digits leave room for line numbers up to 99999.
  Editor->setMarginWidth(0, "00000");
  Editor->setMarginLineNumbers(0, true);
  Editor->setWrapMode(QsciScintilla::WrapNone);
  Editor->setToolTip(QString::fromUtf8("Calculation source · Ctrl+M inserts a math field · Ctrl+S saves · "
                                       "Ctrl+Enter renders · Ctrl+wheel changes font size"));
  // textChanged is emitted for text set by the program as well as for typing, so EditorChange also
  // runs when a document is loaded.
  connect(Editor, &QsciScintilla::textChanged, this, [this] { Guarded([this] { EditorChange(); }); });
  layout->addWidget(Editor, 1);
  return pane;
}

QWidget* TCalcForm::BuildPreviewPane() {
  auto* pane = new QWidget;
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* toolbar = new QWidget(pane);
  toolbar->setObjectName("PreviewToolbar");
  auto* flow = new TFlowLayout(toolbar, 6);
  flow->setContentsMargins(3, 3, 3, 3);
  const QString minus = QString::fromUtf8("−");
  // The click handler gets the tag by value: -1 and 1 step the zoom, 2 fits the width and 3 fits
  // the page. The position 0, 0 is a placeholder, as the flow layout places the button.
  const auto addButton = [&](const char* name, const QString& caption, int tag, int width) {
    auto* button = MakeButton(toolbar, name, caption, tag, QRect(0, 0, width, 29));
    button->setFixedSize(width, 29);
    button->setToolTip(caption);
    connect(button, &QPushButton::clicked, this, [this, tag] { Guarded([&] { PreviewZoomClick(tag); }); });
    flow->addWidget(button);
  };
  addButton("PreviewZoomOut", minus, -1, 32);
  PreviewZoomCombo = new QComboBox(toolbar);
  PreviewZoomCombo->setObjectName("PreviewZoom");
  PreviewZoomCombo->setEditable(true);
  PreviewZoomCombo->setFixedSize(86, 29);
  PreviewZoomCombo->addItems(QString("25%,50%,75%,100%,125%,150%,200%,300%,400%").split(','));
  PreviewZoomCombo->setEditText("100%");
  PreviewZoomCombo->setToolTip("Preview magnification: 10% to 500%");
  // textActivated comes from a choice the user makes, not from setEditText, so the program can
  // write the current zoom into the box without starting another zoom. Return in the text field is
  // taken by eventFilter.
  connect(PreviewZoomCombo, &QComboBox::textActivated, this, [this] { Guarded([this] { PreviewZoomSelect(); }); });
  flow->addWidget(PreviewZoomCombo);
  addButton("PreviewZoomIn", "+", 1, 32);
  addButton("FitWidth", "Fit Width", 2, 94);
  addButton("FitPage", "Fit Page", 3, 94);
  OrientationCombo = new QComboBox(toolbar);
  OrientationCombo->setObjectName("PageOrientation");
  OrientationCombo->setFixedSize(118, 29);
  OrientationCombo->addItems({"Portrait", "Landscape"});
  OrientationCombo->setToolTip("Page orientation for this document, its preview and exported PDF");
  OrientationCombo->setEnabled(false); // shows the document's setting; editing it comes later
  flow->addWidget(OrientationCombo);
  QualityCombo = new QComboBox(toolbar);
  QualityCombo->setObjectName("PreviewQuality");
  QualityCombo->setFixedSize(155, 29);
  QualityCombo->addItems({"Draft (72 dpi)", "Standard (96 dpi)", "High (144 dpi)"});
  // Selects the 96 dpi entry before the connection is made, so PreviewQualityChange does not run
  // during the build.
  QualityCombo->setCurrentIndex(1);
  QualityCombo->setToolTip("Preview quality only. Exported PDF remains vector quality.");
  connect(QualityCombo, &QComboBox::currentIndexChanged, this, [this] { Guarded([this] { PreviewQualityChange(); }); });
  flow->addWidget(QualityCombo);
  layout->addWidget(toolbar);

  auto* pageBar = new QWidget(pane);
  pageBar->setFixedHeight(36);
  SinglePageCheck = new QCheckBox("Single page", pageBar);
  SinglePageCheck->setObjectName("SinglePage");
  SinglePageCheck->setGeometry(6, 6, 112, 24);
  SinglePageCheck->setToolTip("Show only the requested page and keep it selected after rendering");
  connect(SinglePageCheck, &QCheckBox::toggled, this, [this] { Guarded([this] { PageSelectionChange(); }); });
  PreviousPageButton = MakeButton(pageBar, "PreviousPage", QString::fromUtf8("‹"), -1, QRect(120, 3, 28, 29));
  PreviousPageButton->setToolTip("Previous preview page");
  connect(PreviousPageButton, &QPushButton::clicked, this, [this] { Guarded([this] { PageStepClick(-1); }); });
  MakeLabel(pageBar, "Page", QRect(154, 10, 38, 20));
  PageSpin = new QSpinBox(pageBar);
  PageSpin->setObjectName("PreviewPage");
  PageSpin->setGeometry(192, 4, 60, 29);
  // The upper limit is not tied to the number of pages, because the requested page may lie beyond
  // the end of the present render and is still kept.
  PageSpin->setRange(1, 10000);
  PageSpin->setValue(1);
  PageSpin->setToolTip("Requested page; retained when the document is recalculated");
  connect(PageSpin, &QSpinBox::valueChanged, this, [this] { Guarded([this] { PageSelectionChange(); }); });
  NextPageButton = MakeButton(pageBar, "NextPage", QString::fromUtf8("›"), 1, QRect(256, 3, 28, 29));
  NextPageButton->setToolTip("Next preview page");
  connect(NextPageButton, &QPushButton::clicked, this, [this] { Guarded([this] { PageStepClick(1); }); });
  PageCountLabel = MakeLabel(pageBar, "of 0", QRect(292, 10, 170, 20));
  layout->addWidget(pageBar);

  PreviewBox = new QScrollArea(pane);
  PreviewBox->setObjectName("PreviewBox");
  PreviewBox->setFrameShape(QFrame::NoFrame);
  // The scroll area leaves the size of PreviewColumn alone, so the preview code must resize the
  // column itself. It starts at 1 x 1, with no pages.
  PreviewBox->setWidgetResizable(false);
  PreviewBox->setToolTip(QString::fromUtf8(
      "Ctrl+wheel changes preview zoom · Ctrl+Up / Ctrl+Down changes the preview page"));
  QPalette palette = PreviewBox->palette();
  palette.setColor(QPalette::Window, PreviewBackground);
  PreviewBox->setPalette(palette);
  PreviewBox->setBackgroundRole(QPalette::Window);
  PreviewColumn = new QWidget;
  PreviewColumn->setObjectName("PreviewColumn");
  PreviewColumn->setPalette(palette);
  PreviewColumn->setAutoFillBackground(true);
  PreviewColumn->resize(1, 1);
  PreviewBox->setWidget(PreviewColumn);
  // The viewport and the column both fill themselves with the same colour, so the space around the
  // pages looks the same whether or not the column covers it.
  PreviewBox->viewport()->setPalette(palette);
  PreviewBox->viewport()->setAutoFillBackground(true);
  PreviewBox->viewport()->installEventFilter(this);
  layout->addWidget(PreviewBox, 1);
  return pane;
}

// ---- Start-up ----------------------------------------------------------------------

void TCalcForm::StartUp(const QStringList& arguments) {
  // Comes first because the choices below read State. The workspace is then taken from the
  // argument, else from the last session, else from PrepareWorkspace.
  ApplyApplicationState();
  std::string openPath;
  WorkspaceFolder.clear();
  QString refused; // why the document named by the argument cannot be opened
  // The first argument alone is looked at; any further ones are ignored.
  if (!arguments.isEmpty()) {
    const std::string argument = arguments.front().toStdString();
    if (IsExistingFolder(argument)) {
      WorkspaceFolder = AbsolutePath(argument);
    } else if (IsExistingFile(argument) && LowerExtensionOf(argument) == ".calc") {
      // Made absolute before the parent is taken, so that a bare "beam.calc" given in /data/sheets
      // yields that folder as workspace.
      openPath = AbsolutePath(argument);
      WorkspaceFolder = FileSystem::ParentDirectory(openPath);
    } else {
      refused = "Could not open the file: " + arguments.front() + " (" +
                QString::fromUtf8(StartArgumentProblem(argument, arguments.front().contains(QChar::ReplacementCharacter))) +
                ")";
    }
  }
  // What the state remembers is never a folder of the program's own resources (an earlier run may
  // have worked in the examples in place): the user's workspace takes its place.
  if (WorkspaceFolder.empty() && IsExistingFolder(State.LastWorkspace) && !IsInsideResourceFolder(State.LastWorkspace))
    WorkspaceFolder = State.LastWorkspace;
  // The last document is reopened only on a start without arguments. When a folder was named, the
  // first .calc file of that folder is opened instead.
  if (openPath.empty() && arguments.isEmpty() && IsExistingFile(State.LastFile) &&
      LowerExtensionOf(State.LastFile) == ".calc" && !IsInsideResourceFolder(State.LastFile))
    openPath = State.LastFile;
  if (WorkspaceFolder.empty()) WorkspaceFolder = PrepareWorkspace("");
  // The parent folder, the stored folder and the prepared one may or may not end in "/"; from here
  // on the path does.
  WorkspaceFolder = WithTrailingSlash(WorkspaceFolder);
  ApplyWorkspaceFolder();
  // Nothing takes the place of a document the user named.
  if (openPath.empty() && refused.isEmpty()) openPath = WorkspaceBrowser->FirstCalcFile();
  if (!refused.isEmpty()) {
    StatusLabel->setText(refused);
    // A zero timer fires once the event loop runs, so the modal box does not open inside the
    // constructor. The text is captured by copy because the local variable is gone by then, and
    // with the form as context the call is dropped if the form is destroyed first.
    QTimer::singleShot(0, this, [this, refused] { ShowMessage(QMessageBox::Critical, refused); });
  }
  if (!openPath.empty()) {
    // A document that cannot be opened is reported once the window is up; the window goes on
    // with the workspace and no document.
    try {
      // Has its own try block instead of Guarded, which would show its message box at once, before
      // the window is up.
      OpenDocument(openPath);
    } catch (const std::exception& error) {
      const QString message = QString::fromUtf8(error.what());
      StatusLabel->setText(message);
      QTimer::singleShot(0, this, [this, message] { ShowMessage(QMessageBox::Critical, message); });
    }
  }
  // The stored page, caret and scroll position belong to one document and are used for that one
  // alone. The paths are compared as text, so the same file reached by another spelling opens
  // without them.
  if (!FileName.empty() && FileName == State.LastFile) {
    RequestedPage = State.Page;
    const int line = std::min(State.CaretY, std::max(1, Editor->lines())) - 1;
    // text() includes the line end, which is taken off so the caret cannot land behind it. A
    // stored column 9 on a line of 5 characters gives min(8, 5) = 5, just after the last
    // character.
    const int length = Editor->text(line).remove(QChar(13)).remove(QChar(10)).length();
    Editor->setCursorPosition(line, std::min(State.CaretX - 1, length));
    Editor->setFirstVisibleLine(static_cast<int>(Editor->SendScintilla(
        QsciScintillaBase::SCI_VISIBLEFROMDOCLINE, static_cast<unsigned long>(State.TopLine - 1))));
    // The editor is not laid out yet, so placing the caret scrolled it sideways for a narrow view.
    Editor->SendScintilla(QsciScintillaBase::SCI_SETXOFFSET, 0UL);
    // RequestedPage was set directly and not through the spin box, so the page bar has to be
    // brought up to date by hand.
    UpdatePageBar();
  }
  FoldFrontMatter(nullptr);
}

// ---- Document ------------------------------------------------------------------------

// The document life cycle is in MainForm.Documents.cpp.

void TCalcForm::SyncDecimalsList() {
  // Setting the index from code also emits the list's change signal. The flag marks that span, so
  // the change can be told from a choice made by the user.
  UpdatingDecimals = true;
  try {
    const int decimals = ReadDecimalsSetting(EditorText());
    // A negative setting selects "Auto" at index 0; 0 decimals is entry 1 and 3 decimals entry 4,
    // as the list was filled.
    DecimalsCombo->setCurrentIndex(decimals < 0 ? 0 : decimals + 1);
  } catch (const std::exception&) {
    // A malformed front matter shows its error when the document renders.
  }
  // Stands after the catch so that the flag is also cleared when the setting could not be read.
  // The list then keeps its earlier entry.
  UpdatingDecimals = false;
}

void TCalcForm::SyncOrientationList() {
  UpdatingOrientation = true;
  try {
    // Follows the order of the list, Portrait 0 and Landscape 1. A setting other than "landscape"
    // shows as Portrait, and one that cannot be read leaves the list as it was.
    OrientationCombo->setCurrentIndex(ReadOrientationSetting(EditorText()) == "landscape" ? 1 : 0);
  } catch (const std::exception&) {
  }
  UpdatingOrientation = false;
}

// ---- Window commands ----------------------------------------------------------------

bool TCalcForm::FormKeyDown(QKeyEvent* event) {
  // Returns true when the key has been used, which makes eventFilter stop it before the focused
  // control sees it.
  const Qt::KeyboardModifiers mods = event->modifiers();
  const int key = event->key();
  if (key == Qt::Key_F1) {
    HelpClick();
    return true;
  }
  // Road.Escape() is called for a plain Escape alone, as the modifier test stands before it. When
  // it returns false the key falls through to the Ctrl test and goes on to the focused control.
  if (key == Qt::Key_Escape && !(mods & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) &&
      Road.Escape()) {
    return true;
  }
  if (!(mods & Qt::ControlModifier)) return false;
  const bool shift = mods & Qt::ShiftModifier, alt = mods & Qt::AltModifier;
  if ((key == Qt::Key_Up || key == Qt::Key_Down) && !shift && !alt) {
    // Without pages nothing is turned, but the key is still used up, so the editor does not scroll
    // on it.
    if (PageCount > 0) {
      // Steps from the page that can be shown, not from a request beyond the end: with page 9
      // requested of 5, Up gives 5 - 1 = 4. Down on page 5 gives 6, clamped to 5. The test above
      // ensures clamp gets an upper limit of at least 1.
      const int target = std::clamp(std::min(RequestedPage, PageCount) + (key == Qt::Key_Up ? -1 : 1), 1, PageCount);
      PageSpin->setValue(target);
      // setValue emits no signal when the box already holds the target, so the selection is
      // applied by a direct call as well.
      PageSelectionChange();
    }
    return true;
  }
  if (key == Qt::Key_M && !shift && !alt) {
    InsertCalculationBlock();
    return true;
  }
  if (key == Qt::Key_S) { // Alt does not matter
    if (shift) SaveAsClick();
    else SaveClick();
    return true;
  }
  // Return is the main key and Enter the one on the number pad. Shift and Alt make no difference
  // here.
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    Render();
    return true;
  }
  // Other Ctrl combinations, such as Ctrl+C or Ctrl+Z, go on to the focused control.
  return false;
}

// close() sends a close event, so the toolbar button asks the same questions as the window's own
// close button.
void TCalcForm::CloseClick() { close(); }

void TCalcForm::closeEvent(QCloseEvent* event) {
  bool accept = true;
  // FormCloseQuery answers through the reference; false makes the event ignored below and the
  // window stays open.
  Guarded([&] { FormCloseQuery(accept); });
  if (accept) {
    event->accept();
  } else {
    event->ignore();
  }
}

bool TCalcForm::eventFilter(QObject* watched, QEvent* event) {
  // Qt delivers a key press to the native window object before the widget. Taking widgets alone
  // keeps the command from running for both.
  if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    // Dialogs and popup menus are windows of their own, so keys pressed there do not trigger the
    // main window's commands.
    if (widget->window() == this) {
      auto* key = static_cast<QKeyEvent*>(event);
      // In an editable combo box the focus is in its line edit, a child of the combo, so both are
      // accepted as the target.
      if (watched == PreviewZoomCombo || (PreviewZoomCombo && widget->parent() == PreviewZoomCombo)) {
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
          // Plain Return applies the typed zoom, while Ctrl+Return falls through to FormKeyDown
          // and renders. Returning true below keeps the combo from handling the same key again
          // through textActivated.
          if (!(key->modifiers() & Qt::ControlModifier)) {
            Guarded([this] { PreviewZoomSelect(); });
            return true;
          }
        }
      }
      // Stays false when the handler throws before giving an answer; the error is shown and the
      // key goes on to the control.
      bool handled = false;
      Guarded([&] { handled = FormKeyDown(key); });
      if (handled) return true;
    }
  } else if (watched == PreviewBox && event->type() == QEvent::Resize) {
    // The box itself: scroll bars that come and go with a layout do not lay out again.
    Guarded([this] { PreviewResize(); });
  } else if (watched == PreviewBox->viewport()) {
    // Wheel events in a scroll area arrive at its viewport. One that PreviewMouseWheel has used
    // stops here, so the pages do not scroll as well.
    if (event->type() == QEvent::Wheel) {
      bool handled = false;
      Guarded([&] { handled = PreviewMouseWheel(static_cast<QWheelEvent*>(event)); });
      if (handled) return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}
