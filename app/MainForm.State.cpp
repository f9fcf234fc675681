// The application state of the main window: applied once at start-up, collected at close.
#include "app/MainForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QScreen>
#include <QSplitter>
#include <Qsci/qsciscintilla.h>
#include <algorithm>

#include "app/WorkspaceBrowser.h"

namespace {

// Sets a flag for the life of a scope, also when it is left by an exception.
class TLoadingGuard {
public:
  explicit TLoadingGuard(bool& flag) : Flag(flag) { Flag = true; }
  ~TLoadingGuard() { Flag = false; }
  TLoadingGuard(const TLoadingGuard&) = delete;
  TLoadingGuard& operator=(const TLoadingGuard&) = delete;

private:
  bool& Flag;
};

QRect DesktopRect() {
  QRect desktop;
  for (const QScreen* screen : QGuiApplication::screens()) desktop = desktop.united(screen->geometry());
  return desktop;
}

QRect WorkArea() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

// The available area of the screen that holds `point`, or of the primary screen.
QRect WorkAreaAt(QPoint point) {
  const QScreen* screen = QGuiApplication::screenAt(point);
  return screen ? screen->availableGeometry() : WorkArea();
}

} // namespace

void TCalcForm::ApplyApplicationState() {
  LoadApplicationState(State);
  TLoadingGuard loading(Loading);

  // A size remembered from a larger screen is cut to the screen the window opens on before it is
  // placed, so that a centred window is centred at the size it gets.
  const QRect screenArea = State.Left == -1 ? WorkArea() : WorkAreaAt(QPoint(State.Left, State.Top));
  if (screenArea.isValid()) {
    State.Width = std::min(State.Width, screenArea.width());
    State.Height = std::min(State.Height, screenArea.height());
  }

  // A window placed off the desktop (a monitor that is gone), too close to its edges, or never
  // placed is centred in the work area.
  const QRect desktop = DesktopRect();
  const int x0 = desktop.left(), y0 = desktop.top(), w = desktop.width(), h = desktop.height();
  if (State.Left < x0 - State.Width + 100 || State.Left > x0 + w - 100 || State.Top < y0 ||
      State.Top > y0 + h - 100 || State.Left == -1) {
    const QRect work = WorkArea();
    State.Left = work.left() + std::max(0, (work.width() - State.Width) / 2);
    State.Top = work.top() + std::max(0, (work.height() - State.Height) / 2);
  }
  // The whole window on the screen it opens on; on a small screen its smallest size gives way too.
  if (const QRect area = WorkAreaAt(QPoint(State.Left, State.Top)); area.isValid()) {
    setMinimumSize(minimumSize().boundedTo(area.size()));
    State.Width = std::min(State.Width, area.width());
    State.Height = std::min(State.Height, area.height());
    State.Left = std::clamp(State.Left, area.left(), area.left() + area.width() - State.Width);
    State.Top = std::clamp(State.Top, area.top(), area.top() + area.height() - State.Height);
  }
  setGeometry(State.Left, State.Top, State.Width, State.Height);

  const int windowWidth = width();
  if (auto* workspacePane = findChild<QWidget*>("WorkspacePane")) {
    auto* panes = qobject_cast<QSplitter*>(workspacePane->parentWidget());
    auto* sourcePane = findChild<QWidget*>("SourcePane");
    if (panes && sourcePane && panes->count() == 3) {
      const int sidebar = std::min(State.SidebarWidth, windowWidth / 3);
      const int editor = std::min(State.EditorWidth, windowWidth / 2);
      panes->setSizes({sidebar, editor, std::max(1, windowWidth - sidebar - editor)});
    }
  }
  if (auto* library = findChild<QSplitter*>("LibrarySplitter"); library && library->count() == 2) {
    const QList<int> sizes = library->sizes();
    int total = 0;
    for (int size : sizes) total += size;
    library->setSizes({State.FilesHeight, std::max(1, total - State.FilesHeight)});
  }

  AutomaticCheck->setChecked(State.AutomaticCalculation);
  SubstitutionCheck->setChecked(State.ShowSubstitution);
  LineNumbersCheck->setChecked(State.LineNumbers);
  DarkEditorCheck->setChecked(State.DarkEditor);
  HideSettingsCheck->setChecked(State.HideSettings);
  SetEditorFontSize(State.FontSize);
  ApplyEditorSettings();

  SinglePageCheck->setChecked(State.SinglePage);
  FitMode = static_cast<TPreviewZoomMode>(std::clamp(State.FitMode, 0, 2));
  Zoom = State.Zoom;
  QualityCombo->setCurrentIndex(State.Quality);
  LayoutPreview(); // the zoom box shows the restored zoom or fit mode

  if (State.Maximized) setWindowState(windowState() | Qt::WindowMaximized);
}

void TCalcForm::CollectApplicationState(TApplicationState& state) const {
  state = State;
  const QRect bounds = (isMaximized() || isMinimized()) ? normalGeometry() : geometry();
  state.Left = bounds.left();
  state.Top = bounds.top();
  state.Width = bounds.width();
  state.Height = bounds.height();
  state.Maximized = isMaximized();
  state.LastWorkspace = WorkspaceFolder;
  state.LastFile = FileName;
  if (const auto* workspacePane = findChild<QWidget*>("WorkspacePane")) state.SidebarWidth = workspacePane->width();
  if (const auto* sourcePane = findChild<QWidget*>("SourcePane")) state.EditorWidth = sourcePane->width();
  if (WorkspaceBrowser) state.FilesHeight = WorkspaceBrowser->height();
  state.AutomaticCalculation = AutomaticCheck->isChecked();
  state.ShowSubstitution = SubstitutionCheck->isChecked();
  state.LineNumbers = LineNumbersCheck->isChecked();
  state.DarkEditor = DarkEditorCheck->isChecked();
  state.HideSettings = HideSettingsCheck->isChecked();
  state.FontSize = Editor->font().pointSize();
  int line = 0, index = 0;
  Editor->getCursorPosition(&line, &index);
  state.CaretX = index + 1;
  state.CaretY = line + 1;
  // The editor counts shown lines; the state keeps the line of the text, folded lines included.
  state.TopLine = static_cast<std::int32_t>(Editor->SendScintilla(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE,
                                                                  static_cast<unsigned long>(Editor->firstVisibleLine()))) + 1;
  state.SinglePage = SinglePageCheck->isChecked();
  state.Page = RequestedPage;
  state.FitMode = static_cast<std::int32_t>(FitMode);
  state.Zoom = Zoom;
  state.Quality = QualityCombo->currentIndex();
}
