// The workspace browser's file actions: new folder, import, open, include, rename and delete, with
// the open document kept in step.
#include "app/MainForm.h"
#include "dialogs/QtText.h"

#include <QLabel>
#include <QTimer>
#include <Qsci/qsciscintilla.h>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

#include "app/WorkspaceBrowser.h"
#include "dialogs/FileNaming.h"
#include "dialogs/ImportFileDialog.h"
#include "base/FileSystem.h"
#include "base/TextUtil.h"

namespace {



// Local to this file through the unnamed namespace, so it does not clash with the function of the
// same name in MainForm.Documents.cpp.
std::string FolderPart(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }
std::string FilePart(const std::string& path) { return path.substr(path.rfind('/') + 1); }
// The closing slash has to go first: "/w/sub/" then gives "/w/", where FolderPart alone would
// return "/w/sub/" again.
std::string ParentOf(const std::string& path) { return FolderPart(FileSystem::WithoutTrailingSlash(path)); }

// The relative path from `folder` to `path`, with "/" and ".." steps.
std::string RelativePath(const std::string& folder, const std::string& path) {
  // Both sides are expanded first, then compared as text without looking at the disk. From
  // "/w/docs/" to "/w/img/a.png" the result is "../img/a.png".
  return std::filesystem::path(FileSystem::WithoutTrailingSlash(FileSystem::ExpandFileName(path)))
      .lexically_relative(FileSystem::WithoutTrailingSlash(FileSystem::ExpandFileName(folder)))
      .generic_string();
}

// stat fails on an empty path, so that is no folder either.
bool IsFolderPath(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// Each action runs inside one try: a step that cannot go on throws, and the handler at the end
// shows the reason in a box. An unknown action name does nothing.
void TCalcForm::WorkspaceFileAction(QObject* sender, const std::string& path, const std::string& actionName) {
  try {
    if (actionName == "new_folder") {
      // Declared outside the loop, so after a refused name the box opens again with what the user
      // typed. Only Cancel or a created folder ends the loop.
      QString name = "New Folder";
      for (;;) {
        if (!InputQuery("Create New Folder", "Folder name:", name)) return;
        try {
          const std::string newPath = NewFilePathAnyExt(path, TrimText(ToUtf8(name)));
          bool made = false;
          try {
            // An exception and a false result are treated alike: both leave made false and lead to
            // the one message below.
            made = FileSystem::MakeDirectory(newPath);
          } catch (const FileSystem::EFileError&) {
          }
          if (!made) throw std::runtime_error("Could not create the folder.");
          WorkspaceBrowser->Refresh(newPath);
          StatusLabel->setText("Folder created: " + FromUtf8(FilePart(newPath)));
          return;
        } catch (const std::exception& error) {
          ShowMessage(QMessageBox::Critical, QString::fromUtf8(error.what()));
        }
      }
    }
    if (actionName == "import") {
      TImportFileDialog dialog(this);
      dialog.SetDestinationFolder(path);
      if (RunDialog(dialog) != QDialog::Accepted) return;
      WorkspaceBrowser->Refresh(dialog.ImportedPath);
      // The document may refer to the imported file, so its preview counts as out of date. With no
      // document open there is nothing to render.
      if (!FileName.empty()) RenderingOptionsChanged();
      QString message = "Imported: " + FromUtf8(FilePart(dialog.ImportedPath));
      if (!dialog.ImportNotice.empty()) message += " (" + FromUtf8(dialog.ImportNotice) + ")";
      StatusLabel->setText(message);
      // The render the import armed shows its status behind the message instead of replacing it.
      if (AutoRenderTimer->isActive()) StatusNote = message;
      return;
    }
    if (actionName != "open" && actionName != "include" && actionName != "rename" && actionName != "delete") return;

    const bool isFolder = IsFolderPath(path);
    // A folder whose name ends in ".calc" is still a folder.
    const bool isCalc = !isFolder && LowerExtension(path) == ".calc";
    // Both paths are expanded before they are compared, since the browser and FileName may write
    // the same file differently.
    const bool isCurrent = !FileName.empty() && FileSystem::ExpandFileName(FileName) == FileSystem::ExpandFileName(path);
    const std::string kind = isFolder ? "Folder" : isCalc ? "Calculation" : "Image";
    // WorkspaceFolder ends in a slash and the given path may not, so both are compared without it.
    const bool isRoot = isFolder && FileSystem::WithoutTrailingSlash(FileSystem::ExpandFileName(path)) == FileSystem::WithoutTrailingSlash(WorkspaceFolder);
    if (isRoot && (actionName == "rename" || actionName == "delete"))
      throw std::runtime_error("The current workspace root cannot be renamed or deleted here.");

    if (actionName == "open") {
      if (isFolder) {
        // The root is already what the browser shows, so opening it does nothing.
        if (!isRoot) OpenWorkspaceFolder(sender, path);
      } else {
        OpenWorkspaceFile(sender, path);
      }
      return;
    }

    if (actionName == "include") {
      if (isFolder) throw std::runtime_error("Include accepts only .calc or .png files.");
      if (FileName.empty()) throw std::runtime_error("Create or open a .calc document before including a file.");
      std::string text;
      if (isCalc) {
        if (isCurrent) throw std::runtime_error("A calculation cannot include itself.");
        if (FolderPart(FileSystem::ExpandFileName(FileName)) != FolderPart(FileSystem::ExpandFileName(path)))
          throw std::runtime_error("Include accepts calculations from the same folder as the current document.");
        text = ">> include \"" + FilePart(path) + "\" <<\n";
        int line = 0, column = 0;
        Editor->getCursorPosition(&line, &column);
        // At column 0 the caret already stands at the start of a line. At column 5 a line break
        // goes in first, so the include does not end up behind other text.
        if (column >= 1) text = "\n" + text; // the include line starts a line of its own
      } else {
        // The link is relative to the document's folder: "img/a.png" below it gives
        // "![Image](img/a.png)".
        text = "![Image](" + RelativePath(FolderPart(FileName), path) + ")";
      }
      // Takes the place of the selection, or goes in at the caret if nothing is selected.
      Editor->replaceSelectedText(FromUtf8(text)); // runs EditorChange
      Editor->setFocus();
      return;
    }

    if (actionName == "rename") {
      QString newName = FromUtf8(FilePart(FileSystem::WithoutTrailingSlash(path)));
      std::string newPath;
      // This loop only settles the new name. Nothing on disk changes before it ends, and Cancel or
      // an unchanged name leaves the method.
      for (;;) {
        if (!InputQuery("Rename " + FromUtf8(kind), isFolder ? QString("Folder name:") : FromUtf8(kind + " filename:"),
                        newName))
          return;
        if (ToUtf8(newName) == FilePart(FileSystem::WithoutTrailingSlash(path))) return;
        try {
          // A file's old extension is passed along with the new name; a folder has none to keep.
          newPath = isFolder ? NewFilePathAnyExt(ParentOf(path), ToUtf8(newName))
                             : NewEntryPath(FolderPart(path), ToUtf8(newName), LowerExtension(path));
          break;
        } catch (const std::exception& error) {
          ShowMessage(QMessageBox::Critical, QString::fromUtf8(error.what()));
        }
      }
      // A rename that never replaces: a name taken since the check makes it fail.
      if (!FileSystem::RenamePathNoReplace(FileSystem::WithoutTrailingSlash(path), newPath))
        throw std::runtime_error("Could not rename the " + LowerAscii(kind) + ".");

      bool moved = false;
      if (isFolder) {
        // The closing slash keeps a sibling out: "/w/ab/x.calc" does not start with "/w/a/". If
        // "/w/a" becomes "/w/b", an open "/w/a/x.calc" continues as "/w/b/x.calc".
        const std::string oldDir = FileSystem::WithoutTrailingSlash(FileSystem::ExpandFileName(path)) + "/";
        const std::string newDir = FileSystem::WithoutTrailingSlash(newPath) + "/";
        const std::string current = FileSystem::ExpandFileName(FileName);
        if (!FileName.empty() && current.compare(0, oldDir.size(), oldDir) == 0) {
          FileName = newDir + current.substr(oldDir.size());
          moved = true;
        }
      } else if (isCurrent) {
        FileName = newPath;
        moved = true;
      }
      if (moved) UpdateCaption(); // still " *" while the text is unsaved

      if (!FileName.empty()) {
        // Taken after FileName was adjusted, so the links are worked out from where the document
        // lies now.
        const std::string documentFolder = FolderPart(FileName);
        const std::string oldRel = RelativePath(documentFolder, path);
        const std::string newRel = RelativePath(documentFolder, newPath);
        const std::string old = EditorText();
        std::string text = old;
        // A document that moved along with its folder keeps its place relative to the files
        // inside, so its links stay. Otherwise "](img/" becomes "](pics/"; the slash at the end
        // leaves "](img2/" alone.
        if (isFolder && !moved) {
          text = ReplaceAll(text, "](" + FileSystem::WithoutTrailingSlash(oldRel) + "/", "](" + FileSystem::WithoutTrailingSlash(newRel) + "/");
        } else if (isCalc && FolderPart(FileSystem::ExpandFileName(FileName)) == FolderPart(FileSystem::ExpandFileName(path))) {
          // Includes name a file of the same folder without a path, so the quoted file name is
          // enough to find them.
          text = ReplaceAll(text, "include \"" + FilePart(path) + "\"", "include \"" + FilePart(newPath) + "\"");
        } else if (!isFolder && !isCalc) {
          // The closing bracket makes the whole target match, so a longer path that merely starts
          // the same is left alone.
          text = ReplaceAll(text, "](" + oldRel + ")", "](" + newRel + ")");
        }
        // Skipped when nothing was replaced, so a rename the document does not refer to leaves it
        // unmodified.
        if (text != old) ReplaceEditorText(text, false, false); // runs EditorChange
      }
      // Needed even if the text stayed the same, since EditorChange has not run then and the
      // preview was made with the old name.
      RenderingOptionsChanged();
      WorkspaceBrowser->Refresh(newPath);
      StatusLabel->setText(FromUtf8(kind) + " renamed. References in the current document were updated.");
      return;
    }

    // delete
    if (isFolder && !IsFolderEmpty(path))
      throw std::runtime_error("Only empty folders can be deleted. Move or remove their files first.");
    const std::string name = FilePart(FileSystem::WithoutTrailingSlash(path));
    QString question;
    if (isCalc && isCurrent) {
      question = FromUtf8("Delete the current calculation \"" + name + "\" from disk?");
      if (Modified) question += " Unsaved changes will be discarded.";
    } else {
      question = FromUtf8("Delete \"" + name + "\" from disk? Document references will remain.");
    }
    if (!ConfirmYesNo("Delete " + FromUtf8(kind), question)) return;
    if (isFolder) {
      if (!FileSystem::RemoveEmptyFolder(FileSystem::WithoutTrailingSlash(path))) throw std::runtime_error("Could not delete the folder.");
    } else if (!FileSystem::RemoveFile(path)) {
      throw std::runtime_error("Could not delete the file.");
    }
    if (isCalc && isCurrent) {
      // Emptying the editor must not count as an edit, or the user would later be asked to save a
      // document that no longer exists. The flag is cleared on both ways out, as a Loading left
      // true would make EditorChange ignore typing.
      Loading = true;
      try {
        SetEditorText(""); // the undo history goes with the document
        FileName.clear();
        DocumentStamp = FileSystem::TFileStamp();
        DocumentByteOrderMark = false;
        Modified = false;
        MarkPreviewStale();
        RequestedPage = 1;
        ClearPages();
        UpdateCaption();
      } catch (...) {
        Loading = false;
        throw;
      }
      Loading = false;
      // A render armed by an earlier edit would otherwise still start, with no document left.
      AutoRenderTimer->stop();
      StatusLabel->setText("Calculation deleted. Open or create a document.");
    } else {
      RenderingOptionsChanged();
      StatusLabel->setText(FromUtf8(kind) + QString::fromUtf8(" deleted — preview out of date"));
    }
    // The deleted entry can no longer be shown, so the browser goes to the folder that held it.
    WorkspaceBrowser->Refresh(ParentOf(path));
  } catch (const std::exception& error) {
    ShowMessage(QMessageBox::Critical, QString::fromUtf8(error.what()));
  }
}
