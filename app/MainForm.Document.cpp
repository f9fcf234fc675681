// The document life cycle as far as the render road needs it: open, edit, save in place, and the
// views of the front matter in the options strip.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <Qsci/qsciscintilla.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <dirent.h>
#include <stdexcept>
#include <sys/stat.h>

#include "app/MainForm.h"
#include "interpreter/DocumentMetadata.h"
#include "interpreter/FileSystem.h"

namespace {

// Moves a document between disk and editor and keeps the form's state in step. OpenDocument fills
// the editor under the Loading flag; later edits reach EditorChange, which sets Modified, makes
// the preview stale and restarts the automatic render; SaveClick writes the text and clears
// Modified. The two sync methods carry settings from the front matter to the lists, each under its
// own flag so that the change is not written back into the text.
constexpr std::size_t MaxEditorFileBytes = 64u * 1024u * 1024u;

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsExistingFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool HasCalcExtension(const std::string& name) {
  // At least one character has to stand before the extension: ".calc" alone is refused, "a.CALC"
  // is accepted.
  if (name.size() < 6) return false;
  std::string ext = name.substr(name.size() - 5);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".calc";
}

} // namespace

// Returns an empty string if the folder cannot be opened or holds no suitable file. Names that
// begin with a dot are passed over.
std::string FirstCalcFileIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.empty() || name[0] == '.') continue;
      if (HasCalcExtension(name) && IsRegularFile(FileSystem::JoinPath(folder, name))) names.push_back(name);
    }
    ::closedir(dir);
  }
  if (names.empty()) return {};
  // readdir gives no useful order, so the names are sorted without regard to case: "A.calc" comes
  // before "b.calc".
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return QString::compare(QString::fromStdString(a), QString::fromStdString(b), Qt::CaseInsensitive) < 0;
  });
  return FileSystem::JoinPath(folder, names.front());
}

std::string TCalcForm::EditorText() const { return Editor->text().toStdString(); }

void TCalcForm::SetEditorText(const std::string& text) { Editor->setText(QString::fromUtf8(text)); }

void TCalcForm::MarkPreviewStale() {
  ++RenderGeneration;
  CurrentPdfPath.clear();
}

void TCalcForm::OpenDocument(const std::string& path) {
  Loading = true;
  try {
    std::string content;
    // Every failure throws before the editor or FileName is touched, so the former document stays
    // open. Files above 64 MiB are refused with a message of their own.
    switch (FileSystem::ReadRegularFile(path, content, MaxEditorFileBytes, true)) {
      case FileSystem::TReadStatus::Ok: break;
      case FileSystem::TReadStatus::TooLarge: throw std::runtime_error("The file is too large to open: " + path);
      default: throw std::runtime_error("Could not open the file: " + path);
    }
    SetEditorText(content);
    Editor->setCursorPosition(0, 0);
    Editor->setFirstVisibleLine(0);
    FileName = path;
    Modified = false;
    MarkPreviewStale();
    StatusLabel->setText(QString::fromUtf8("Document opened — waiting for preview"));
    setWindowTitle(QString::fromUtf8("ZidazIvav — ") + QString::fromStdString(FileSystem::BaseName(path)));
    RequestedPage = 1;
    ClearPages();
  } catch (...) {
    Loading = false;
    throw;
  }
  Loading = false;
  // The lists read the editor's text, so they are set after the new content is in place.
  SyncDecimalsList();
  SyncOrientationList();
  RestartAutoRender();
}

void TCalcForm::EditorChange() {
  // Comes before the Loading test, so the regions are brought up to date after a load as well.
  RegionsTimer->start();
  if (Loading) return;
  Modified = true;
  setWindowTitle(QString::fromUtf8("ZidazIvav — ") + QString::fromStdString(FileSystem::BaseName(FileName)) + " *");
  MarkPreviewStale();
  StatusLabel->setText(QString::fromUtf8("Modified — preview out of date"));
  RestartAutoRender();
}

// For changes outside the text: the preview becomes stale as after an edit, but Modified and the
// title stay as they are.
void TCalcForm::RenderingOptionsChanged() {
  if (Loading) return;
  MarkPreviewStale();
  StatusLabel->setText(QString::fromUtf8("Rendering options changed — preview out of date"));
  RestartAutoRender();
}

void TCalcForm::ApplyWorkspaceFolder() {
  if (!IsExistingFolder(WorkspaceFolder)) throw std::runtime_error("Folder not found: " + WorkspaceFolder);
  if (auto* label = qobject_cast<QLabel*>(WorkspaceBrowser)) label->setText(QString::fromStdString(WorkspaceFolder));
  WorkspaceLabel->setText(QString());
  WorkspaceLabel->setFixedHeight(0);
}

void TCalcForm::SaveClick() {
  if (FileName.empty()) return; // saving under a new name comes with the document commands
  try {
    const std::string text = EditorText();
    FILE* file = std::fopen(FileName.c_str(), "wb");
    if (!file) throw std::runtime_error("Could not save the file: " + FileName);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Buffered bytes may reach the disk only on closing, so fclose can be the first to report a
    // full disk. It runs after a short write too, which keeps the file from staying open.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) throw std::runtime_error("Could not save the file: " + FileName);
    Modified = false;
    setWindowTitle(QString::fromUtf8("ZidazIvav — ") + QString::fromStdString(FileSystem::BaseName(FileName)));
    // The text is on disk and Modified is cleared by now, so a missing workspace folder is
    // reported without undoing the save.
    ApplyWorkspaceFolder();
  } catch (const std::exception& error) {
    ShowMessage(QMessageBox::Critical, QString::fromUtf8(error.what()));
  }
}

void TCalcForm::SyncDecimalsList() {
  UpdatingDecimals = true;
  try {
    const int decimals = ReadDecimalsSetting(EditorText());
    // A negative value selects entry 0, 0 decimals entry 1 and 2 decimals entry 3, the reverse of
    // the step in DecimalsChange.
    DecimalsCombo->setCurrentIndex(decimals < 0 ? 0 : decimals + 1);
  } catch (const std::exception&) {
    // A malformed front matter shows its error when the document renders.
  }
  UpdatingDecimals = false;
}

void TCalcForm::SyncOrientationList() {
  UpdatingOrientation = true;
  try {
    // Depends on the order of the list: landscape is entry 1, and any other value shows entry 0.
    // If the setting cannot be read, the list keeps its entry.
    OrientationCombo->setCurrentIndex(ReadOrientationSetting(EditorText()) == "landscape" ? 1 : 0);
  } catch (const std::exception&) {
  }
  UpdatingOrientation = false;
}

// True means that the caller may go on and leave the document.
bool TCalcForm::ConfirmSaveChanges() {
  if (!Modified) return true;
  QMessageBox box(QMessageBox::Question, QApplication::applicationName(),
                  "Save changes to " + QString::fromStdString(FileSystem::BaseName(FileName)) + "?",
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
  const int answer = box.exec();
  if (answer == QMessageBox::Cancel) return false;
  if (answer == QMessageBox::Yes) {
    SaveClick();
    // SaveClick reports its own errors and returns nothing, so Modified is the sign of success. A
    // failed save, or a document without a file name, leaves it set and the caller is stopped.
    return !Modified;
  }
  return true;
}

