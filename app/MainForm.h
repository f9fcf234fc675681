// The main window: toolbar, workspace pane, source editor, preview pages and status line; it
// drives the render road and the exports.
#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ApplicationState.h"
#include "app/CalcRegions.h"
#include "app/PreviewPage.h"
#include "app/RenderRoad.h"
#include "document/PDFPreview.h"
#include "base/FileSystem.h"

class QCheckBox;
class QColor;
class QDialog;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTimer;
class QWheelEvent;
class QKeyEvent;
class QsciScintilla;
class TDarkCommand;
class TRenderJob;
class TOfficeExportJob;
class TWorkspaceBrowser;
class TFunctionBrowser;
class TFunctionEntry;
class TCalcHighlighter;

class TCalcForm : public QMainWindow {
  Q_OBJECT
public:
  // Builds the window and runs the start-up with the command-line arguments (program name
  // excluded). Throws when no workspace can be had; a chosen document that cannot be read is
  // reported and the window starts without a document.
  explicit TCalcForm(const QStringList& arguments, QWidget* owner = nullptr);
  ~TCalcForm() override;

  // The render and export jobs, the render folders, stale renders and the render clock.
  TRenderRoad Road;

  // Controls, timers and state, in the order of their use by the handlers.
  TFunctionBrowser* FunctionBrowser = nullptr;
  TWorkspaceBrowser* WorkspaceBrowser = nullptr;
  QCheckBox* HideSettingsCheck = nullptr;
  QCheckBox* SubstitutionCheck = nullptr;
  QCheckBox* LineNumbersCheck = nullptr;
  QCheckBox* DarkEditorCheck = nullptr;
  QsciScintilla* Editor = nullptr;
  TCalcHighlighter* Highlighter = nullptr;
  QScrollArea* PreviewBox = nullptr;
  QWidget* PreviewColumn = nullptr; // the scrolled widget holding the pages
  QLabel* StatusLabel = nullptr;
  QLabel* WorkspaceLabel = nullptr;
  QTimer* AutoRenderTimer = nullptr;
  QTimer* ResizeTimer = nullptr;
  QComboBox* DecimalsCombo = nullptr;
  bool UpdatingDecimals = false;
  std::string FileName;
  std::string WorkspaceFolder;
  // Views of the road's state: the shown PDF and the folder of the full render started last.
  const std::string& CurrentPdfPath = Road.CurrentPdfPath();
  const std::string& LastRenderFolder = Road.LastRenderFolder();
  TPreviewZoomMode FitMode = pzWidth;
  double Zoom = 100;
  QComboBox* PreviewZoomCombo = nullptr;
  QLabel* EditorZoomHintLabel = nullptr;
  QComboBox* EditorZoomCombo = nullptr;
  bool UpdatingPages = false;
  QCheckBox* SinglePageCheck = nullptr;
  QSpinBox* PageSpin = nullptr;
  QLabel* PageCountLabel = nullptr;
  QPushButton* PreviousPageButton = nullptr;
  QPushButton* NextPageButton = nullptr;
  std::int32_t RequestedPage = 1;
  std::int32_t PageCount = 0;
  bool UpdatingPageBar = false;
  bool Modified = false;
  bool Loading = false;
  // Views of the road's state: the running render job and the stale-render count.
  TRenderJob* const& RenderJob = Road.Job();
  const std::int32_t& RenderGeneration = Road.Generation();
  const std::int32_t& RenderStartGeneration = Road.StartGeneration();
  // The status the render clock showed last.
  QString RenderClockText;
  // A message of a command that armed a render (an import), kept ahead of the render's status
  // until that render is handed back.
  QString StatusNote;
  TOfficeExportJob* const& ExportJob = Road.ExportJob();
  TDarkCommand* ExportButton = nullptr;
  QMenu* ExportMenu = nullptr;
  QCheckBox* AutomaticCheck = nullptr;
  const bool& RenderPending = Road.Pending();
  QTimer* PollTimer = nullptr;
  QComboBox* QualityCombo = nullptr;
  const std::string& CurrentOutputDir = Road.CurrentOutputDir(); // the folder of the shown pages
  const std::int32_t& RenderCounter = Road.Counter(); // full renders started, naming their folders
  TPDFPageSizes PageSizes;
  TApplicationState State;
  TCalcRegions Regions;
  QTimer* RegionsTimer = nullptr;
  // The user opened the front matter with a click on its fold mark (in document FrontMatterOpenedFile).
  bool FrontMatterOpened = false;
  std::string FrontMatterOpenedFile;
  QComboBox* OrientationCombo = nullptr;
  bool UpdatingOrientation = false;

  // The document's file (links followed) as last read or written here; Save compares its size and
  // modification time to see whether another program has changed it since.
  FileSystem::TFileStamp DocumentStamp;
  // The document's file began with a UTF-8 byte-order mark, which the editor does not show; Save
  // and Save as write it again.
  bool DocumentByteOrderMark = false;

  std::vector<TPreviewPage*> Pages; // page i+1 at index i, children of PreviewColumn
  std::vector<TDarkCommand*> Commands; // the toolbar buttons in order

  // Folder of the helper programs (typst, pandoc), with a trailing "/": the executable's folder.
  std::string HelperFolder;
  // Modal messages go through here (tests replace it).
  std::function<void(QMessageBox::Icon, const QString&)> ShowMessage;
  // The save dialog of an export: extension ("pdf", "docx", "odt") and proposed path; empty
  // result when cancelled (tests replace it).
  std::function<QString(const QString& ext, const QString& proposed)> ChooseExportFile;

  // Document life cycle.
  void OpenDocument(const std::string& path);
  // Asks before an export replaces an existing file, naming the file a link leads to; true to go on.
  bool ConfirmExportReplace(const QString& ext, const std::string& chosen);
  // Offers the text a killed save of the document left, and clears what such saves left beside it.
  void OfferInterruptedSave(const std::string& path);
  void EditorChange();
  void RenderingOptionsChanged();
  void ApplyWorkspaceFolder();
  void SaveClick();
  void SaveAsClick();
  void NewCalcClick();
  void FolderClick();
  void OpenWorkspaceFolder(QObject* sender, const std::string& path);
  void OpenWorkspaceFile(QObject* sender, const std::string& path);
  void FunctionSourceOpen(QObject* sender, const TFunctionEntry* entry);
  void FormCloseQuery(bool& canClose);
  void UpdateCaption();
  void MarkPreviewStale();
  void SyncDecimalsList();
  void SyncOrientationList();
  // Loads a new text, as when a document is opened: the undo history starts afresh, so Undo never
  // brings back another document's text.
  void SetEditorText(const std::string& text);
  // Replaces the whole text as one edit (one undo block when undoBlock); with keepCaret the caret,
  // clamped to the new text, and the top line are set back.
  void ReplaceEditorText(const std::string& newText, bool keepCaret, bool undoBlock);
  std::string EditorText() const;
  // What Save writes: the editor text, after the byte-order mark the file had.
  std::string DocumentFileText() const;
  // False when Save must not write: the file changed on disk since it was read or written here and
  // the user cancelled, or chose to reload it (which then has happened).
  bool ConfirmOverwriteChangedFile();

  // The questions and pickers of the life cycle (tests replace them).
  // "Save changes to …?" with Yes, No and Cancel.
  std::function<QMessageBox::StandardButton(const QString& question)> AskSaveChanges;
  // A save dialog in `folder` proposing `name`; empty when cancelled. With confirmOverwrite the
  // dialog asks before an existing file is chosen.
  std::function<QString(const QString& title, const QString& folder, const QString& name, bool confirmOverwrite)>
      ChooseSaveFile;
  // "… was changed on disk by another program …" when Save finds the file changed since it was
  // read or written here.
  enum class TChangedOnDiskAnswer { Overwrite, Reload, Cancel };
  std::function<TChangedOnDiskAnswer(const QString& question)> AskChangedOnDisk;
  // A folder dialog starting in `folder`; empty when cancelled.
  std::function<QString(const QString& folder)> ChooseFolder;
  // Stores the application state when the window closes; an error is reported in the status line.
  // Collects the state from the window and saves it (tests replace it).
  std::function<void()> StoreApplicationState;

  // Application state: loaded and applied once at start-up, collected at close.
  void ApplyApplicationState();
  void CollectApplicationState(TApplicationState& state) const;

  // Line regions and the front matter fold. A refresh (sender: RegionsTimer after an edit, nullptr
  // after the window set the text) never moves the caret and leaves the front matter open while
  // the caret is in it or the user opened it.
  void RefreshRegions(QObject* sender);
  // The background of a flagged line (lineNumber 1-based); false for a line left alone.
  bool EditorSpecialLineMarkup(int lineNumber, QColor& background) const;
  void FoldFrontMatter(QObject* sender);
  // A click in an editor margin (the editor's own handler has run).
  void FoldMarginClicked(int position, int margin);
  static constexpr int FoldMargin = 2;

  // Render road and exports.
  void Render();
  void RestartAutoRender();
  void AutoRenderTimerTick();
  void AutomaticCalculationChange();
  void RenderJobDone(TRenderJob& job, TRenderOutcome outcome);
  // A long full render has run `seconds`: the status line says so.
  void RenderClockTick(long long seconds);
  void ExportClick(QObject* sender);
  void ExportFormat(int tag);
  void ExportTo(const QString& ext, const QString& chosenPath);
  void ExportDone(TOfficeExportJob& job);

  // Preview viewer.
  void LayoutPreview();
  void UpdatePageBar();
  void ClearPages();
  int PreviewDpi() const;
  void PollPages();
  void PageSelectionChange();
  void PageStepClick(int tag);
  void PreviewZoomClick(int tag);
  void PreviewZoomSelect();
  bool PreviewMouseWheel(QWheelEvent* event);
  void PreviewResize();
  void ResizeTimerTick();
  void PreviewQualityChange();
  double ScreenDpi() const;

  // Window commands.
  bool FormKeyDown(QKeyEvent* event);
  void CloseClick();
  bool ConfirmSaveChanges();

  // Document-editing commands.
  void DecimalsChange();
  void OrientationChange();
  void OptionsClick();
  void PlotEditorClick();
  // The plot editor hands over each applied document text.
  void PlotEditorApply(const std::string& newText);
  void TableClick();
  void ImageSizeClick();
  void PasteImageClick();
  void FunctionInsert(QObject* sender, const TFunctionEntry* entry);
  // Sender: the function browser whose selected category receives the function.
  void SaveFunctionAtCaret(QObject* sender);

  // Window commands and editor view settings.
  void HelpClick();
  void AboutClick();
  void InsertCalculationBlock();
  void SetEditorFontSize(int size);
  int EditorFontSize() const;
  void EditorZoomClick(int tag);
  void EditorZoomSelect();
  bool EditorZoomKeyDown(QKeyEvent* event);
  bool EditorMouseWheel(QWheelEvent* event);
  void ApplyEditorSettings();
  void WorkspacePaneResize();

  // Workspace file actions reported by the workspace browser.
  void WorkspaceFileAction(QObject* sender, const std::string& path, const std::string& actionName);

  // Questions and dialogs of the commands (tests replace them).
  // An input query; false when cancelled, else value holds the text typed.
  std::function<bool(const QString& caption, const QString& prompt, QString& value)> InputQuery;
  // A confirmation with Yes and No, No being the default; true for Yes.
  std::function<bool(const QString& caption, const QString& question)> ConfirmYesNo;
  // Shows a modal dialog of a command and gives its result code.
  std::function<int(QDialog& dialog)> RunDialog;
  // Asks the desktop to open a file with its default viewer; false when that failed.
  std::function<bool(const std::string& path)> OpenWithViewer;

  // Runs a handler body; an exception is shown as a modal error message and never leaves it.
  void Guarded(const std::function<void()>& body);

signals:
  // After every hand-back of a render job and of an export job (tests wait on them).
  void RenderHandedBack();
  void ExportHandedBack();

protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void BuildWindow();
  // Connects the commands of the toolbar, the option lists, the editor view controls and the
  // workspace and function browsers.
  void WireCommands();
  void StartUp(const QStringList& arguments);
  QWidget* BuildSourcePane();
  QWidget* BuildPreviewPane();
  QWidget* BuildOptionsStrip();
  void RefoldFrontMatter(bool afterEdit);
  void ScrollPreviewTo(int horizontal, int vertical);
};
