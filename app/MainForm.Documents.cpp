// The document life cycle of the main window: open, edit, save, save as, new, the workspace folder
// and the question about unsaved changes.
#include "app/MainForm.h"
#include "dialogs/QtText.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <Qsci/qsciscintilla.h>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

#include "app/WorkspaceBrowser.h"
#include "dialogs/CalculationFiles.h"
#include "dialogs/FileNaming.h"
#include "base/FileSystem.h"
#include "interpreter/FunctionLibrary.h"
#include "base/TextUtil.h"

namespace {

// 64 MiB, or 67108864 bytes. OpenDocument passes this limit to the read, so a file above it is
// refused before the editor or the open document's state is touched.
constexpr std::size_t MaxEditorFileBytes = 64u * 1024u * 1024u;
// NewCalcClick puts this text in the editor and then writes the editor's text to disk, so a new
// file and the editor start out alike.
const char* const StarterText = "# New calculation\n\n>>\nA = 100 % m % Length\n<<";
// The mark is cut off before a text enters the editor and put back by DocumentFileText, so a file
// that had one keeps it over opening and saving.
const std::string ByteOrderMark = "\xEF\xBB\xBF";

// compare stops at the end of a text shorter than the mark, so a short or empty text gives false
// instead of an exception.
bool StartsWithByteOrderMark(const std::string& text) { return text.compare(0, ByteOrderMark.size(), ByteOrderMark) == 0; }

// Size and modification time differ: another program wrote the file.
bool ChangedSince(const FileSystem::TFileStamp& known, const FileSystem::TFileStamp& now) {
  // When either stamp says the file does not exist the answer is false, so a file deleted since it
  // was opened raises no question at Save. Nanoseconds count too: two writes of the same size
  // within one second can still be told apart.
  return known.Exists && now.Exists &&
         (known.Size != now.Size || known.ModTime.tv_sec != now.ModTime.tv_sec ||
          known.ModTime.tv_nsec != now.ModTime.tv_nsec);
}


// stat follows links, so a link to a folder counts as a folder. An empty path or a failing stat
// gives false.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A link whose target is gone counts as not existing, because stat looks at the target.
bool IsExisting(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}


// Keeps the closing slash: "/w/a.calc" gives "/w/", the form in which WorkspaceFolder is compared.
// Without a slash rfind returns npos, npos + 1 wraps to 0 and the folder part is empty.
std::string FolderPart(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// The same wrap to 0 makes a path without a slash its own file part. A path that ends in a slash
// has an empty one.
std::string FilePart(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Each byte as the character of the same number, so that no character of a file in a single-byte
// character set is lost when it is shown and saved again.
std::string Latin1ToUtf8(const std::string& s) {
  std::string out;
  // A byte becomes two at most, so the string does not have to grow inside the loop.
  out.reserve(s.size() * 2);
  for (char ch : s) {
    // char may be signed: without this step a byte from 0x80 up could be negative and pass the
    // test for ASCII below.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      // The top two bits go in the first byte and the low six in the second. Byte 0xE9 gives 0xC0
      // | 3 = 0xC3 and 0x80 | 0x29 = 0xA9, which is U+00E9 in UTF-8.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Sets a flag for the life of a scope, also when it is left by an exception.
class TFlagGuard {
public:
  explicit TFlagGuard(bool& flag) : Flag(flag) { Flag = true; }
  // Writes false, not the value found at the start, so guards on one flag must not be nested: the
  // inner one would clear it for the outer. OpenDocument therefore has to end its guard's scope
  // before OfferInterruptedSave sets its own.
  ~TFlagGuard() { Flag = false; }
  // A copy would clear the flag at the end of its own life, while the first guard should still
  // hold it.
  TFlagGuard(const TFlagGuard&) = delete;
  TFlagGuard& operator=(const TFlagGuard&) = delete;

private:
  bool& Flag;
};

// A modal viewer of one picture.
void ShowImageViewer(QWidget* owner, const std::string& path) {
  QPixmap picture;
  if (!picture.load(FromUtf8(path))) throw std::runtime_error("Could not read the picture " + path);
  // The dialog lives on the stack and owns the widgets made with new below, which are deleted
  // along with it.
  QDialog viewer(owner);
  viewer.setWindowTitle(FromUtf8(FilePart(path)));
  viewer.resize(800, 600);
  auto* column = new QVBoxLayout(&viewer);
  auto* image = new QLabel(&viewer);
  image->setAlignment(Qt::AlignCenter);
  // A label otherwise asks for at least the size of its pixmap, and the window could not be made
  // smaller than the picture.
  image->setMinimumSize(1, 1);
  // The picture is fitted into 780 x 540 with its proportions kept: 1560 x 540 becomes 780 x 270,
  // and a smaller picture is enlarged. This is done once; resizing the window does not scale it
  // again.
  image->setPixmap(picture.scaled(780, 540, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  column->addWidget(image, 1);
  auto* close = new QPushButton("Close", &viewer);
  QObject::connect(close, &QPushButton::clicked, &viewer, &QDialog::accept);
  column->addWidget(close);
  viewer.exec(); // Esc closes a dialog
}

// Used when no ChooseSaveFile hook is set. An empty string means the user gave up, and the callers
// then return without changing anything.
QString DefaultChooseSaveFile(QWidget* owner, const QString& title, const QString& folder, const QString& name,
                              bool confirmOverwrite) {
  QFileDialog dialog(owner, title, folder, "Calculation document (*.calc)");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // A name typed without an extension gets one: "beam" becomes "beam.calc".
  dialog.setDefaultSuffix("calc");
  dialog.setOption(QFileDialog::DontResolveSymlinks);
  // The option is a negative one, hence the inverted flag. Save As lets the dialog ask; New passes
  // false because it refuses an existing name itself.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
  if (!name.isEmpty()) dialog.selectFile(name);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().front();
}

} // namespace

// ---- Editor text -----------------------------------------------------------------------

std::string TCalcForm::EditorText() const { return ToUtf8(Editor->text()); }

// Changing the text runs EditorChange, so callers either hold Loading or set Modified themselves
// afterwards. The undo history is emptied so that Undo cannot bring the text of the previous
// document into this one.
void TCalcForm::SetEditorText(const std::string& text) {
  Editor->setText(FromUtf8(text));
  Editor->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
}

// Swaps the whole text through the selection instead of SetEditorText, which would empty the undo
// history. With undoBlock the removal and the insertion form one step, so a single Undo restores
// the old text.
void TCalcForm::ReplaceEditorText(const std::string& newText, bool keepCaret, bool undoBlock) {
  int line = 0, column = 0;
  // Read before the swap, since replacing everything moves the caret and can scroll the view.
  const int topLine = Editor->firstVisibleLine();
  if (keepCaret) Editor->getCursorPosition(&line, &column);
  if (undoBlock) Editor->beginUndoAction();
  try {
    Editor->selectAll(true);
    Editor->replaceSelectedText(FromUtf8(newText));
    if (keepCaret) {
      line = std::clamp(line, 0, std::max(0, Editor->lines() - 1));
      column = std::clamp(column, 0, static_cast<int>(Editor->text(line).remove(QChar(13)).remove(QChar(10)).length()));
      Editor->setCursorPosition(line, column);
      Editor->setFirstVisibleLine(topLine);
    }
  } catch (...) {
    // The undo action must be closed on the way out of an error too, or later edits would join the
    // same undo step.
    if (undoBlock) Editor->endUndoAction();
    throw;
  }
  if (undoBlock) Editor->endUndoAction();
}

void TCalcForm::MarkPreviewStale() {
  Road.MarkStale();
}

// Reads FileName and Modified, so it has to run after both have been set.
void TCalcForm::UpdateCaption() {
  if (FileName.empty() && !Modified) {
    setWindowTitle(QString::fromUtf8("NORVO Math — Calculation workspace"));
    return;
  }
  // Typing before any document is open: a text without a file yet.
  const QString name = FileName.empty() ? QString("Untitled") : FromUtf8(FilePart(FileName));
  setWindowTitle(QString::fromUtf8("ZidazIvav — ") + name + (Modified ? " *" : ""));
}

// ---- Opening and changes ----------------------------------------------------------------

void TCalcForm::OpenDocument(const std::string& path) {
  QString notice; // kept in front of the status of the render the opening arms
  {
    // Filling the editor runs EditorChange. While Loading is set that only restarts the regions
    // timer, so opening a file does not mark it as modified.
    TFlagGuard loading(Loading);
    // Taken before the read: a change while reading shows as a change at the next Save.
    const FileSystem::TFileStamp stamp = FileSystem::StatPath(path, true);
    std::string content;
    // The checks of the file come before anything is stored: when one throws, the editor, FileName
    // and the stamp still belong to the previous document.
    switch (FileSystem::ReadRegularFile(path, content, MaxEditorFileBytes, true)) {
      case FileSystem::TReadStatus::Ok: break;
      case FileSystem::TReadStatus::TooLarge: throw std::runtime_error("The file is too large to open: " + path);
      default: throw std::runtime_error("Could not open the file: " + path);
    }
    // The editor holds text only: a zero byte would cut the text short, and bytes that are no
    // UTF-8 would be replaced; either way a later Save would lose what the file held.
    if (content.find('\0') != std::string::npos)
      throw std::runtime_error("Could not open the file (it is not text): " + path);
    const bool byteOrderMark = StartsWithByteOrderMark(content);
    if (byteOrderMark) content.erase(0, ByteOrderMark.size());
    // Decided for the file as a whole and after the mark is gone: either all of it is valid UTF-8,
    // or each byte is taken as one Latin-1 character.
    const bool utf8 = IsValidUtf8(content);
    SetEditorText(utf8 ? content : Latin1ToUtf8(content));
    Editor->setCursorPosition(0, 0);
    Editor->setFirstVisibleLine(0);
    // Name, stamp and mark change together, once the editor holds the text. Save relies on them
    // describing the same file.
    FileName = path;
    DocumentStamp = stamp;
    DocumentByteOrderMark = byteOrderMark;
    Modified = false;
    MarkPreviewStale();
    if (!utf8)
      notice = QString::fromUtf8("Document opened — the file is not UTF-8: its bytes were read as Latin-1 "
                                 "characters, and Save will write them as UTF-8");
    StatusLabel->setText(utf8 ? QString::fromUtf8("Document opened — waiting for preview") : notice);
    UpdateCaption();
    RequestedPage = 1;
    ClearPages();
  }
  // Comes after the guard's scope, and before the lists, regions and render below, because it may
  // exchange the text and set Modified.
  OfferInterruptedSave(path);
  SyncDecimalsList();
  SyncOrientationList();
  RefreshRegions(nullptr);
  RestartAutoRender();
  // If no render is armed there is no later status to put the notice in front of, so an older note
  // is dropped here as well.
  StatusNote = AutoRenderTimer->isActive() ? notice : QString();
}

// Called by OpenDocument with the file already in the editor. Answering Yes puts the kept text in
// its place but leaves the file on disk alone until the next save.
void TCalcForm::OfferInterruptedSave(const std::string& path) {
  // Work folders of previews and renders of programs that have ended go first.
  const std::string build = FileSystem::JoinPath(FileSystem::ParentDirectory(FileSystem::AbsolutePath(path)), ".calc-build");
  // For "/w/a.calc" the folder searched is "/w/.calc-build", next to the document.
  FileSystem::RemoveFoldersOfEndedPrograms(build, "preview-");
  FileSystem::RemoveFoldersOfEndedPrograms(build, "render-");
  FileSystem::TInterruptedSave interrupted;
  if (!FileSystem::FindInterruptedSave(path, interrupted)) return;
  const QString question = "A save of \"" + FromUtf8(FilePart(path)) +
                           "\" was stopped before it ended, and the file may not hold the whole text.\n\n"
                           "Open the text that was being saved? It is kept in " + FromUtf8(interrupted.CopyPath) +
                           "; No keeps the file as it is and removes that copy.";
  if (!ConfirmYesNo("Interrupted save", question)) {
    // With the copy gone, the next opening does not ask the same question again.
    FileSystem::DiscardInterruptedSave(interrupted);
    return;
  }
  // The copy is handled like the content of a file in OpenDocument: the mark comes off first, then
  // the bytes are read as UTF-8 or Latin-1.
  std::string text = interrupted.Text;
  const bool byteOrderMark = StartsWithByteOrderMark(text);
  if (byteOrderMark) text.erase(0, ByteOrderMark.size());
  {
    // Keeps EditorChange from setting its own status and arming a render. The state is set by hand
    // below, and OpenDocument arms the render after this returns.
    TFlagGuard loading(Loading);
    SetEditorText(IsValidUtf8(text) ? text : Latin1ToUtf8(text));
  }
  DocumentByteOrderMark = byteOrderMark;
  // Modified until saved: the copy goes with that save.
  Modified = true;
  UpdateCaption();
  MarkPreviewStale();
  StatusLabel->setText(QString::fromUtf8("Document opened with the text of an interrupted save — save it to keep it"));
}

// The regions follow the text whoever changed it, so their timer starts even while loading. The
// rest is for edits that make the document differ from its file.
void TCalcForm::EditorChange() {
  RegionsTimer->start();
  if (Loading) return;
  Modified = true;
  UpdateCaption();
  MarkPreviewStale();
  StatusLabel->setText(QString::fromUtf8("Modified — preview out of date"));
  RestartAutoRender();
}

// For changes outside the text, such as an imported, renamed or deleted file: the preview is out
// of date, but Modified stays as it is.
void TCalcForm::RenderingOptionsChanged() {
  if (Loading) return;
  MarkPreviewStale();
  StatusLabel->setText(QString::fromUtf8("Rendering options changed — preview out of date"));
  RestartAutoRender();
}

// Shows whatever WorkspaceFolder holds, so callers set that first. The emptied label gets height 0
// and takes no room in the window.
void TCalcForm::ApplyWorkspaceFolder() {
  WorkspaceBrowser->SetRootFolder(WorkspaceFolder);
  WorkspaceLabel->setText(QString());
  WorkspaceLabel->setFixedHeight(0);
}

// Asked before an action that gives up the current text; true means go on. After No, Modified
// stays set, and it is the caller's next step that replaces the text.
bool TCalcForm::ConfirmSaveChanges() {
  if (!Modified) return true;
  const QString question = "Save changes to " + FromUtf8(FilePart(FileName)) + "?";
  QMessageBox::StandardButton answer;
  if (AskSaveChanges) {
    answer = AskSaveChanges(question);
  } else {
    QMessageBox box(QMessageBox::Question, QApplication::applicationName(), question,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    answer = static_cast<QMessageBox::StandardButton>(box.exec());
  }
  if (answer == QMessageBox::Cancel) return false;
  if (answer == QMessageBox::Yes) {
    SaveClick();
    // SaveClick reports no result. A failed or cancelled save leaves Modified set, and the false
    // returned then stops the caller from dropping the text.
    return !Modified;
  }
  return true;
}

// ---- Saving -----------------------------------------------------------------------------

std::string TCalcForm::DocumentFileText() const {
  // The bytes a save writes: the editor's text, with the mark in front if the opened file had one.
  return (DocumentByteOrderMark ? ByteOrderMark : std::string()) + EditorText();
}

// True tells SaveClick to write. Reload opens the file again and still returns false, so the text
// just read from disk is not written back.
bool TCalcForm::ConfirmOverwriteChangedFile() {
  if (!ChangedSince(DocumentStamp, FileSystem::StatPath(FileName, true))) return true;
  const QString question = "\"" + FromUtf8(FilePart(FileName)) +
                           "\" was changed on disk by another program since it was opened or saved here.\n\n"
                           "Overwrite it with the text in the editor, reload it from disk and drop the "
                           "unsaved changes, or cancel?";
  TChangedOnDiskAnswer answer = TChangedOnDiskAnswer::Cancel;
  if (AskChangedOnDisk) {
    answer = AskChangedOnDisk(question);
  } else {
    QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), question, QMessageBox::NoButton, this);
    QPushButton* overwrite = box.addButton("Overwrite", QMessageBox::AcceptRole);
    QPushButton* reload = box.addButton("Reload", QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancel);
    box.exec();
    // Whatever is not one of the first two buttons counts as Cancel, also closing the box with
    // Esc.
    answer = box.clickedButton() == overwrite ? TChangedOnDiskAnswer::Overwrite
             : box.clickedButton() == reload  ? TChangedOnDiskAnswer::Reload
                                              : TChangedOnDiskAnswer::Cancel;
  }
  if (answer == TChangedOnDiskAnswer::Reload) OpenDocument(FileName);
  return answer == TChangedOnDiskAnswer::Overwrite;
}

void TCalcForm::SaveClick() {
  if (FileName.empty()) {
    SaveAsClick();
    return;
  }
  try {
    // Inside the try because a reload can throw, for example when the file has become unreadable.
    if (!ConfirmOverwriteChangedFile()) return;
    // Through links to the real file; a temporary file beside it is synced and renamed over it, so
    // a crash or a full disk never leaves the document half-written. A hard-linked file, or one in
    // a folder that takes no new file, is written in place.
    try {
      FileSystem::SaveFileReplacing(FileName, DocumentFileText());
    } catch (const FileSystem::EFileError& error) {
      // The system's reason names what failed: a missing folder, a full disk, a permission.
      throw std::runtime_error("Could not save the file: " + FileName + " (" + error.what() + ")");
    }
    // Without a fresh stamp the next Save would take this write for a change by another program.
    DocumentStamp = FileSystem::StatPath(FileName, true);
    // Reached only after a successful write. An exception skips it, and ConfirmSaveChanges can
    // tell from Modified that the save failed.
    Modified = false;
    UpdateCaption();
    ApplyWorkspaceFolder();
  } catch (const std::exception& error) {
    ShowMessage(QMessageBox::Critical, QString::fromUtf8(error.what()));
  }
}

void TCalcForm::SaveAsClick() {
  const QString proposed = FileName.empty() ? QString("calculation.calc") : FromUtf8(FilePart(FileName));
  const std::string chosen = ToUtf8(ChooseSaveFile ? ChooseSaveFile("Save calculation as", FromUtf8(WorkspaceFolder), proposed, true)
                                                     : DefaultChooseSaveFile(this, "Save calculation as",
                                                                             FromUtf8(WorkspaceFolder), proposed, true));
  if (chosen.empty()) return;
  // A document that has no file yet is treated as if it lay in the workspace folder.
  const std::string source = FileName.empty() ? WorkspaceFolder + "calculation.calc" : FileName;
  try {
    std::string newText;
    const std::string text = DocumentFileText();
    std::string newPath;
    try {
      // Throws EAssociatedFilesMissing when files the document refers to are not found. If the
      // user agrees, the second call passes true as its last argument and goes on without them.
      newPath = SaveCalculationAs(text, source, chosen, true, newText);
    } catch (const EAssociatedFilesMissing& missing) {
      QString names;
      for (const std::string& ref : missing.Missing) names += "    " + FromUtf8(ref) + "\n";
      const QString question = "These files that the document refers to were not found:\n\n" + names +
                               "\nSave the document without them? Every other associated file is copied.";
      if (!ConfirmYesNo("Save calculation as", question)) return;
      newPath = SaveCalculationAs(text, source, chosen, true, newText, true);
    }
    // The save may have changed the text, and the editor must then show what the new file holds.
    // Loading keeps this from counting as an edit, and the mark is cut off because the editor
    // never holds it.
    if (newText != text) {
      TFlagGuard loading(Loading);
      ReplaceEditorText(DocumentByteOrderMark ? newText.substr(ByteOrderMark.size()) : newText, true, true);
    }
    // The document moves to its new file only from here on. An error above leaves name, stamp and
    // workspace folder with the old one.
    DocumentStamp = FileSystem::StatPath(newPath, true);
    FileName = newPath;
    WorkspaceFolder = FolderPart(newPath);
    Modified = false;
    MarkPreviewStale();
    UpdateCaption();
    ApplyWorkspaceFolder();
    WorkspaceBrowser->Refresh(newPath);
    RestartAutoRender();
    StatusLabel->setText("Saved as: " + FromUtf8(newPath));
  } catch (const std::exception& error) {
    ShowMessage(QMessageBox::Critical, "Could not save calculation as: " + QString::fromUtf8(error.what()));
  }
}

// The questions and checks come first and the state changes after them, so giving up or choosing a
// refused name leaves the open document untouched.
void TCalcForm::NewCalcClick() {
  if (!ConfirmSaveChanges()) return;
  // The dialog does not offer to replace a file: New never overwrites a document.
  const std::string chosen = ToUtf8(ChooseSaveFile ? ChooseSaveFile(QString(), FromUtf8(WorkspaceFolder), QString(), false)
                                                     : DefaultChooseSaveFile(this, QString(), FromUtf8(WorkspaceFolder),
                                                                             QString(), false));
  if (chosen.empty()) return;
  const std::string path = FileSystem::ExpandFileName(chosen);
  // A plain text comparison, in which both sides end in a slash: with "/w/" as the workspace
  // folder, "/w/sub/a.calc" is refused because its folder is "/w/sub/".
  if (FolderPart(path) != WorkspaceFolder) {
    ShowMessage(QMessageBox::Information, "Create the file in the current working folder.");
    return;
  }
  if (PathExists(path)) {
    ShowMessage(QMessageBox::Information, "A file or folder with this name already exists.");
    return;
  }
  FileName = chosen;
  RequestedPage = 1;
  ClearPages();
  SetEditorText(StarterText); // runs EditorChange: modified
  Modified = true;
  DocumentByteOrderMark = false;
  // The stamp of the previous document must not be compared with this new file.
  DocumentStamp = FileSystem::TFileStamp();
  try {
    if (!FileSystem::WriteNewFile(FileName, EditorText())) {
      // errno is read directly after the failed call, before another call can change it. It covers
      // a name that was taken after the check above.
      if (errno == EEXIST) throw std::runtime_error("A file or folder with this name already exists.");
      throw std::runtime_error("Could not save the file: " + FileName);
    }
    DocumentStamp = FileSystem::StatPath(FileName, true);
    Modified = false;
    UpdateCaption();
    ApplyWorkspaceFolder();
    WorkspaceBrowser->Refresh(FileName);
  } catch (const std::exception& error) {
    ShowMessage(QMessageBox::Critical, QString::fromUtf8(error.what()));
  }
  // Runs after a failed write too, since the editor holds the starter text in both cases.
  RestartAutoRender();
}

// ---- Workspace --------------------------------------------------------------------------

void TCalcForm::FolderClick() {
  if (!ConfirmSaveChanges()) return;
  const std::string chosen =
      ToUtf8(ChooseFolder ? ChooseFolder(FromUtf8(WorkspaceFolder))
                          : QFileDialog::getExistingDirectory(this, QString(), FromUtf8(WorkspaceFolder)));
  if (chosen.empty()) return;
  // Full path with a closing slash, as the comparison in NewCalcClick needs it.
  WorkspaceFolder = FileSystem::WithTrailingSlash(FileSystem::ExpandFileName(chosen));
  ApplyWorkspaceFolder();
  // In a folder without a calculation the document that was open stays in the editor.
  const std::string first = WorkspaceBrowser->FirstCalcFile();
  if (!first.empty()) OpenDocument(first);
}

void TCalcForm::OpenWorkspaceFolder(QObject*, const std::string& path) {
  // Checked before the question about unsaved changes, so a wrong path does not make the user
  // decide about them.
  if (!IsFolder(path)) {
    // Something else under that name says what it is.
    const QString reason = IsExisting(path) ? " (it is a file, not a folder)" : QString();
    ShowMessage(QMessageBox::Critical, "Folder not found: " + FromUtf8(path) + reason);
    return;
  }
  if (!ConfirmSaveChanges()) return;
  WorkspaceFolder = FileSystem::WithTrailingSlash(FileSystem::ExpandFileName(path));
  ApplyWorkspaceFolder();
}

void TCalcForm::OpenWorkspaceFile(QObject*, const std::string& path) {
  // A picture opens in its own window and leaves the document alone, so nothing is asked about
  // unsaved changes.
  if (LowerExtension(path) == ".png") {
    try {
      ShowImageViewer(this, path);
    } catch (const std::exception& error) {
      ShowMessage(QMessageBox::Critical, "Could not open image: " + QString::fromUtf8(error.what()));
    }
    return;
  }
  if (ConfirmSaveChanges()) OpenDocument(path);
}

void TCalcForm::FunctionSourceOpen(QObject*, const TFunctionEntry* entry) {
  // Built-in functions have no source to show, and the file of a user function may be gone by now;
  // the call then does nothing.
  if (!entry || !entry->IsUserFunction || !IsExisting(entry->FileName)) return;
  if (ConfirmSaveChanges()) OpenDocument(entry->FileName);
}

// The state is stored only when the window will really close. A failure there is reported but does
// not keep it open: canClose stays true.
void TCalcForm::FormCloseQuery(bool& canClose) {
  canClose = ConfirmSaveChanges();
  if (!canClose || !StoreApplicationState) return;
  try {
    StoreApplicationState();
  } catch (const std::exception& error) {
    const QString message = "Could not save application state: " + QString::fromUtf8(error.what());
    StatusLabel->setText(message);
    // The status line goes with the window: the user also gets a box that waits to be read.
    ShowMessage(QMessageBox::Warning, message);
  }
}
