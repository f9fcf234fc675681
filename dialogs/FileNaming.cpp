// Names of new workspace files: forbidden bytes, importable extensions, folder forms and free paths.

#include "dialogs/FileNaming.h"
#include "base/TextUtil.h"

#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>

namespace {

// Decides whether a name can be used for a new entry and builds its absolute path, without
// creating anything. NewFilePath is the main route: it expands and checks the folder, runs
// ValidateFileName, compares the extension, joins the path and last asks whether it is taken. A
// refused name or folder is thrown as EFileNameError. Folder tests follow links while PathExists
// does not, so even a dangling link occupies its name.
bool IsUnsupportedNameByte(unsigned char c) {
  if (c <= 0x1F) return true;
  switch (c) {
    case '"': case '(': case ')': case '*': case '/': case ':': case '<': case '>':
    case '?': case '[': case ']': case '\\': case '|':
      return true;
    default:
      return false;
  }
}

bool IsExistingFolder(const std::string& folder) {
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Only "~" alone or before a slash is expanded: "~/w" becomes HOME plus "/w", while "~u/w" is left
// as it is.
std::string ExpandHome(const std::string& folder) {
  if (!folder.empty() && folder[0] == '~' && (folder.size() == 1 || folder[1] == '/')) {
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + folder.substr(1);
  }
  return folder;
}

// Absolute form with "." and ".." resolved lexically and a leading "~" for the home folder.
std::string AbsoluteFolder(const std::string& folder) {
  // Works on the text alone: "/a/b/../c" becomes "/a/c" even if b is a link.
  std::filesystem::path path = std::filesystem::absolute(ExpandHome(folder)).lexically_normal();
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text == "/" ? text : text + "/";
}

} // namespace

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string LowerExtension(const std::string& path) {
  std::size_t sep = path.find_last_of("/\\");
  std::size_t start = sep == std::string::npos ? 0 : sep + 1;
  std::size_t dot = path.rfind('.');
  // A dot in a folder name or at the start of the name does not count: "a.b/c" and "x/.png" give
  // "", while "x/A.PNG" gives ".png".
  if (dot == std::string::npos || dot < start || dot == start) return "";
  return LowerAscii(path.substr(dot));
}

bool IsImportableExtension(const std::string& path) {
  std::string ext = LowerExtension(path);
  return ext == ".calc" || ext == ".png";
}

void ValidateFileName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
    throw EFileNameError("Enter a name without folder paths.");
  if (name[0] == '.') throw EFileNameError("Choose a name without a leading dot.");
  // Bytes from 0x80 up pass, so UTF-8 names are accepted.
  for (unsigned char c : name)
    if (IsUnsupportedNameByte(c)) throw EFileNameError("The name contains an unsupported character.");
}

std::string NewFilePath(const std::string& folder, const std::string& name,
                        const std::string& requiredExt) {
  if (!IsExistingFolder(ExpandHome(folder)))
    throw EFileNameError("Destination folder not found: " + folder);
  ValidateFileName(name);
  if (!requiredExt.empty() && LowerExtension(name) != requiredExt)
    throw EFileNameError("Enter a " + requiredExt + " filename.");
  std::string result = AbsoluteFolder(folder) + name;
  // Holds only at this moment: the name can be taken before the file is made, so the caller still
  // has to create it exclusively, as ImportFileIntoFolder does.
  if (PathExists(result)) throw EFileNameError("A file or folder with this name already exists.");
  return result;
}

std::string NewFilePathAnyExt(const std::string& folder, const std::string& name) {
  return NewFilePath(folder, name, "");
}

bool IsFolderEmpty(const std::string& folder) {
  if (!IsExistingFolder(folder)) throw EFileNameError("Folder not found: " + folder);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) throw EFileNameError("Folder not found: " + folder);
  bool empty = true;
  while (dirent* entry = ::readdir(dir)) {
    std::string n = entry->d_name;
    if (n != "." && n != "..") {
      empty = false;
      break;
    }
  }
  ::closedir(dir);
  return empty;
}
