// The resource folder beside the executable, the user data folder, and copies that never replace a file.

#include "interpreter/ResourceFolders.h"
#include "base/TextUtil.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "engine/CalcError.h"
#include "base/FileSystem.h"

namespace {

namespace fs = std::filesystem;

// Resource files are small; anything larger is not copied into a workspace.
constexpr std::size_t MaxResourceFileSize = 64u << 20;

// Finds the program's resource folder from the path of the executable and seeds an editable
// workspace with copies of its examples. PrepareWorkspace joins the parts: ResourceFolder gives
// the source root, UserDataFolder the destination root, and CopyResourceTree descends level by
// level through CopyLevel, which hands matching files to CopyResourceFile. Reported failures are
// ECalcError exceptions, which IsInsideResourceFolder turns into false. Nothing is remembered
// between calls except the constant extension list.
[[noreturn]] void ResourceError(const std::string& message) { throw ECalcError(message); }


bool IsExistingFolder(const std::string& path) {
  return FileSystem::StatPath(path, true).IsDirectory;
}

// Reads where the Linux link /proc/self/exe points. The error_code overload does not throw for a
// failed read, so failure shows as an empty string.
std::string RunningExecutable() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

// The executable's folder, absolute, with a trailing "/".
std::string ExecutableFolder(const std::string& exePath) {
  const std::string p = exePath.empty() ? RunningExecutable() : exePath;
  return FileSystem::WithTrailingSlash(FileSystem::AbsolutePath(FileSystem::ParentDirectory(FileSystem::AbsolutePath(p))));
}

// The result keeps the dot and starts at the last one: "a.b.PNG" gives ".PNG", while "README"
// gives an empty string.
std::string ExtensionOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// Both sides are lowered before the comparison, so "A.PNG" matches ".png".
bool HasExtension(const std::string& name, const std::vector<std::string>& extensions) {
  const std::string ext = LowerAscii(ExtensionOf(name));
  for (const std::string& e : extensions)
    if (ext == LowerAscii(e)) return true;
  return false;
}

// Names come in readdir order, unsorted. Skipping a leading dot drops hidden files and also "."
// and "..", without which CopyLevel would descend into the same folder again. A folder that cannot
// be opened counts as empty.
std::vector<std::string> FolderNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (!name.empty() && name[0] != '.') names.push_back(std::move(name));
  }
  ::closedir(d);
  return names;
}

void CopyLevel(const std::string& source, const std::string& dest, const std::vector<std::string>& extensions,
               int depth) {
  // The top folder has depth 0, so levels 0 to 32 are copied and the next one throws. Files copied
  // before that stay in place.
  if (depth > 32) ResourceError("Resource folders exceed the supported nesting depth.");
  // The top folder may be a link (a build tree links its resource folders);
  // nothing below it is ever followed.
  const FileSystem::TFileStamp src = FileSystem::StatPath(source, depth == 0);
  if (!src.IsDirectory || src.IsLink) return;
  const FileSystem::TFileStamp dst = FileSystem::StatPath(dest);
  if (!dst.Exists) {
    std::error_code ec;
    fs::create_directories(dest, ec);
    // The path is checked again after creation, so the copy goes on only when a folder really
    // stands there.
    if (ec || !FileSystem::StatPath(dest).IsDirectory)
      ResourceError("Could not create the editable resource folder: " + dest);
  } else if (!dst.IsDirectory) {
    // Something other than a folder already has this name; the whole subtree is skipped rather
    // than replacing it.
    return;
  }
  for (const std::string& name : FolderNames(source)) {
    const std::string from = source + "/" + name;
    const std::string to = dest + "/" + name;
    const FileSystem::TFileStamp st = FileSystem::StatPath(from);
    if (st.IsDirectory)
      CopyLevel(from, to, extensions, depth + 1);
    else if (st.IsRegular && HasExtension(name, extensions))
      CopyResourceFile(from, to);
  }
}

}  // namespace

std::string UserDataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // The XDG rules treat a relative value as invalid, so it falls through to the home folder, as an
  // unset one does.
  if (xdg && xdg[0] == '/') {
    std::string folder = xdg;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  std::string home;
  // An empty HOME counts as unset; the password database entry of the user is asked next.
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  }
  while (!home.empty() && home.back() == '/') home.pop_back();
  return home + "/.local/share";
}

const std::vector<std::string>& WorkspaceFileExtensions() {
  static const std::vector<std::string> extensions = {".calc", ".png", ".svg", ".sm", ".jpg", ".jpeg", ".webp"};
  return extensions;
}

std::string ResourceFolder(const std::string& exePath) {
  const std::string e = ExecutableFolder(exePath);
  const std::string c = FileSystem::WithTrailingSlash(FileSystem::AbsolutePath(e + "../"));
  if (IsExistingFolder(c + "examples")) return c;
  // With the executable in "/usr/lib/app/bin", the first try is "/usr/lib/app/examples" and this
  // one is "/usr/share/zidazivav".
  const std::string s = FileSystem::AbsolutePath(e + "../../../share/zidazivav");
  if (!IsExistingFolder(s))
    ResourceError(
        "Application resources were not found. Reinstall ZidazIvav or keep its resource folders beside the "
        "project.");
  return FileSystem::WithTrailingSlash(s);
}

std::string TutorialPdfFile(const std::string& exePath) {
  const std::string file = ResourceFolder(exePath) + "docs/ZidazIvav-Tutorial.pdf";
  if (!FileSystem::StatPath(file, true).IsRegular)
    ResourceError("The offline tutorial PDF was not found. Rebuild the documentation or reinstall ZidazIvav.");
  return file;
}

void CopyResourceFile(const std::string& source, const std::string& dest) {
  if (FileSystem::StatPath(dest).Exists) return;
  std::string content;
  switch (FileSystem::ReadRegularFile(source, content, MaxResourceFileSize)) {
    case FileSystem::TReadStatus::Ok: break;
    case FileSystem::TReadStatus::Missing:
    // A source that is gone or is no regular file is passed over quietly, so a tree copy
    // continues; the two cases below end the whole copy with an exception.
    case FileSystem::TReadStatus::NotRegular: return;
    case FileSystem::TReadStatus::TooLarge:
    case FileSystem::TReadStatus::Failed: ResourceError("Could not create a writable example: " + dest);
  }
  try {
    FileSystem::CreateFileExclusive(dest, content, 0666);
  } catch (const std::exception&) {
    ResourceError("Could not create a writable example: " + dest);
  }
}

void CopyResourceTree(const std::string& sourceDir, const std::string& destDir,
                      const std::vector<std::string>& extensions) {
  CopyLevel(FileSystem::AbsolutePath(sourceDir), FileSystem::AbsolutePath(destDir), extensions, 0);
}

std::string PrepareWorkspace(const std::string& exePath) {
  const std::string r = ResourceFolder(exePath);
  // Always copies: a user's edits (and the build folders of renders) never land in the program's
  // own examples, which a development tree links in from its sources.
  const std::string w = UserDataFolder() + "/zidazivav/workspace";
  // Runs on each call. Existing files are kept as they are, but an example the user deleted is
  // copied in again.
  CopyResourceTree(r + "examples", w, WorkspaceFileExtensions());
  if (IsExistingFolder(r + "docs/tutorial-examples"))
    CopyResourceTree(r + "docs/tutorial-examples", w + "/tutorial", WorkspaceFileExtensions());
  return w;
}

bool IsInsideResourceFolder(const std::string& path, const std::string& exePath) {
  std::string r;
  try {
    r = ResourceFolder(exePath);
  } catch (const std::exception&) {
    // Without a resource folder no path can lie in it, so the exception becomes a plain answer.
    return false;
  }
  if (FileSystem::IsInsideFolder(r, path)) return true;
  for (const char* sub : {"examples", "functions", "styles", "tables", "assets", "docs"})
    if (FileSystem::IsInsideFolder(r + sub, path)) return true;
  return false;
}
