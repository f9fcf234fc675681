// The styles folder: style files listed, saved, loaded, renamed and deleted; images stored by digest.

#include "dialogs/StylesLibrary.h"
#include "base/TextUtil.h"

#include "document/Digest.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "dialogs/FileNaming.h"
#include "base/FileSystem.h"
#include "interpreter/ResourceFolders.h"

namespace {

namespace fs = std::filesystem;
using FileSystem::StatPath;

// 1048576 bytes, the limit LoadStyle sets when it reads a style file.
constexpr std::size_t MaxStyleFileBytes = 1u << 20;
// 268435456 bytes. CopyStyleImage holds the whole image in memory, so this also bounds what one
// copy can take.
constexpr std::size_t MaxStyleImageBytes = 256u << 20;
// Kept with its dot, because FileExtension returns the dot too and ListStyles cuts this many
// characters off a file name.
const std::string StyleExtension = ".calcstyle";

// For refusals worded for the user; FailFile below reports a system error with its path and throws
// the file error type instead.
[[noreturn]] void Fail(const std::string& message) { throw EStyleError(message); }

[[noreturn]] void FailFile(const std::string& what, const std::string& path, int err) {
  throw FileSystem::EFileError(what + " " + path + ": " + std::strerror(err));
}


// Extension of the last path component from its last ".", as the folder check compares it.
std::string FileExtension(const std::string& path) {
  // Looking at the last component alone keeps a dot in a folder name from counting:
  // "my.styles/plain" has no extension, and "a.b.calcstyle" has ".calcstyle".
  std::string name = FileSystem::BaseName(path);
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// Owns a descriptor and closes it on every way out, exceptions included. Copying is disabled
// because two owners would close the same number twice.
struct TFd {
  int Fd;
  explicit TFd(int fd) : Fd(fd) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
};

// Reads an open file to its end, hashing it.
std::string StreamFile(int fd, const std::string& path) {
  // The digest is built up in blocks of 64 KiB, so checking a large image does not need its size
  // in memory.
  TMd5 md5;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal can interrupt a read before any byte arrives; that is no failure, so the read is
      // repeated.
      if (errno == EINTR) continue;
      FailFile("Could not read", path, errno);
    }
    if (n == 0) break;
    md5.Add(buffer, static_cast<std::size_t>(n));
  }
  return md5.Hex();
}

// Opens a regular file for reading without following a link at the path itself; -1 otherwise.
int OpenRegular(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a named pipe without a writer; the flag is cleared
  // again once the file is known to be regular.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  // Asks the open descriptor rather than the path, so the file tested is the same one that is read
  // afterwards.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The caller now owns the descriptor and has to close it.
  return fd;
}

// A stored image must be a regular file with the expected digest.
void CheckStoredImage(const std::string& target, const std::string& digest) {
  int fd = OpenRegular(target);
  if (fd < 0) Fail("The stored style image has unexpected contents: " + target);
  // StreamFile can throw, so the descriptor needs its owner before the reading starts.
  TFd guard(fd);
  if (StreamFile(fd, target) != digest) Fail("The stored style image has unexpected contents: " + target);
}

// The style path made absolute after the folder and file-kind checks.
std::string CheckedStylePath(const std::string& path) {
  // Made absolute first, so that the parent comparison below works on full paths and callers get
  // the form that was checked.
  const std::string absolute = FileSystem::AbsolutePath(path);
  std::string folder = StylesFolder();
  // Both sides of the comparison end in one slash, whether or not the folder was given with one. A
  // parent of "/" is left alone below, as adding a slash would make it "//".
  if (folder.empty() || folder.back() != '/') folder += '/';
  const std::string parent = FileSystem::ParentDirectory(absolute);
  if ((parent == "/" ? parent : parent + "/") != folder || FileExtension(absolute) != StyleExtension)
    Fail("Choose a style in the styles folder.");
  // A path with nothing there passes, because SaveStyle checks the path of a style before creating
  // it.
  const FileSystem::TFileStamp st = StatPath(absolute);
  if (st.Exists && !st.IsRegular) Fail("The style must be a regular text file.");
  return absolute;
}

} // namespace

// Picks the folder in a fixed order: the environment variable, the styles beside a "src" folder in
// the resources, then the user's data folder. The last is filled from the resources the first
// time.
std::string StylesFolder(const std::string& exePath) {
  if (const char* env = std::getenv("ZIDAZIVAV_USER_STYLES"); env && *env) return FileSystem::AbsolutePath(env);
  std::string resources;
  try {
    resources = ResourceFolder(exePath);
  } catch (const std::exception&) {
    // Without resources the user folder is still returned, but nothing is copied into it.
    resources.clear();
  }
  // The names are appended directly, so resources has to end with a slash.
  if (!resources.empty() && StatPath(resources + "src", true).IsDirectory) return FileSystem::AbsolutePath(resources + "styles");
  const std::string folder = UserDataFolder() + "/zidazivav/styles";
  if (!resources.empty()) {
    // The marker records that the copy was made. Without it, a supplied style the user has deleted
    // would come back at the next call.
    const std::string marker = folder + "/.initialized";
    if (!StatPath(marker).Exists) {
      CopyResourceTree(resources + "styles", folder, {".calcstyle", ".png", ".jpg", ".jpeg", ".svg", ".webp"});
      // Without the marker the next call seeds again; nothing present is ever replaced.
      int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      // A marker that could not be created is no error; the folder is usable and the copy is tried
      // again next time.
      if (fd >= 0) ::close(fd);
    }
  }
  return folder;
}

// The empty test has to come first: it ends the condition before name[0] and trimmed[0] are read,
// and an empty name also has an empty trimmed form.
void ValidateStyleName(const std::string& name) {
  const std::string trimmed = TrimText(name);
  // The trimmed name is the file name, so it must not start with a dot either.
  if (trimmed.empty() || name.find_first_of("/\\") != std::string::npos || name[0] == '.' || trimmed[0] == '.')
    Fail("Enter a style name without path separators or a leading dot.");
}

void CheckStylePath(const std::string& path) { CheckedStylePath(path); }

// Fills two parallel lists: names[i] belongs to paths[i]. They come in the order the directory
// yields them, without sorting.
void ListStyles(std::vector<std::string>& names, std::vector<std::string>& paths) {
  names.clear();
  paths.clear();
  const std::string folder = StylesFolder();
  DIR* dir = ::opendir(folder.c_str());
  // A folder that cannot be opened, for instance because no style was saved yet, gives empty lists
  // and no error.
  if (!dir) return;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!EndsWith(name, StyleExtension)) continue;
    const std::string path = FileSystem::JoinPath(folder, name);
    // Directories and other special entries with the right ending are passed over, in line with
    // what CheckedStylePath accepts.
    if (!StatPath(path).IsRegular) continue;
    names.push_back(name.substr(0, name.size() - StyleExtension.size()));
    paths.push_back(path);
  }
  ::closedir(dir);
}

// Starts from an empty document and fills in just the language and the two images of the metadata,
// so a style carries none of the other details of the document it was made from.
std::string StyleFileText(const TDocumentOptions& options, const std::string& coverImage,
                          const std::string& clientImage) {
  TDocumentMetadata meta;
  meta.Language = "en";
  meta.CoverImage = coverImage;
  meta.ClientImage = clientImage;
  return WriteDocumentMetadata(WriteDocumentOptions("", options), meta);
}

// A non-empty existingPath means update: the text goes to that path, and name is validated but
// does not rename the file. Otherwise name gives the path of a new style.
std::string SaveStyle(const std::string& name, const TDocumentOptions& options, const TDocumentMetadata& meta,
                      const std::string& documentFolder, const std::string& existingPath) {
  ValidateStyleName(name);
  ValidateDocumentOptions(options);
  const std::string folder = StylesFolder();
  std::error_code ec;
  fs::create_directories(folder, ec); // a failure shows up when the files are written

  const bool update = !existingPath.empty();
  const std::string path =
      CheckedStylePath(update ? existingPath : folder + "/" + TrimText(name) + StyleExtension);
  // Refuses early, before images are copied. CreateFileExclusive below still covers a file that
  // appears between this test and the write.
  if (!update && StatPath(path, true).Exists) Fail("A style with this name exists. Select it and use Update.");

  TDocumentOptions style = options;
  // Images are copied before the style is written, so a failing copy ends the save with no style
  // file pointing at a missing image. The returned paths replace the document's own.
  style.HeaderImage = CopyStyleImage(options.HeaderImage, documentFolder, folder, "assets");
  const std::string cover = CopyStyleImage(meta.CoverImage, documentFolder, folder, "assets");
  const std::string client = CopyStyleImage(meta.ClientImage, documentFolder, folder, "assets");
  const std::string text = StyleFileText(style, cover, client);

  try {
    if (update) {
      // As Save writes a document: replaced whole, its permission bits and hard links kept.
      FileSystem::SaveFileReplacing(path, text);
    } else if (!FileSystem::CreateFileExclusive(path, text)) {
      Fail("Could not create the style without replacing an existing file.");
    }
  } catch (const FileSystem::EFileError& error) {
    Fail(std::string(update ? "Could not update the style. " : "Could not create the style. ") + error.what());
  }
  return path;
}

// Reads the style, copies its images into the document's folder, and then hands over the options
// and the two metadata images.
void LoadStyle(const std::string& path, const std::string& documentFolder, TDocumentOptions& options,
               TDocumentMetadata& meta) {
  const std::string file = CheckedStylePath(path);
  std::string text;
  // The failing cases need no break, because Fail and FailFile do not return.
  switch (FileSystem::ReadRegularFile(file, text, MaxStyleFileBytes)) {
    case FileSystem::TReadStatus::Ok: break;
    case FileSystem::TReadStatus::NotRegular: Fail("The style must be a regular text file.");
    case FileSystem::TReadStatus::TooLarge: Fail("Style file exceeds 1 MB");
    case FileSystem::TReadStatus::Missing: FailFile("Could not read", file, ENOENT);
    case FileSystem::TReadStatus::Failed: FailFile("Could not read", file, errno ? errno : EIO);
  }
  TDocumentOptions read = ReadDocumentOptions(text);
  TDocumentMetadata styleMeta;
  std::string body, frontMatter;
  // Just styleMeta is wanted; body and frontMatter are required by the call and then dropped.
  ParseDocumentMetadata(text, styleMeta, body, frontMatter);

  const std::string folder = StylesFolder();
  auto restore = [&](const std::string& rel) {
    if (rel.empty()) return rel;
    std::string source = folder;
    // The styles folder is the normal source. The document folder is used when the image is
    // missing there but present here under the same relative path.
    if (!documentFolder.empty() && !StatPath(folder + "/" + rel, true).IsRegular &&
        StatPath(documentFolder + "/" + rel, true).IsRegular)
      source = documentFolder;
    return CopyStyleImage(rel, source, documentFolder, "style-images");
  };
  read.HeaderImage = restore(read.HeaderImage);
  const std::string cover = restore(styleMeta.CoverImage);
  const std::string client = restore(styleMeta.ClientImage);

  // The caller's objects change after all copies have succeeded, so an exception leaves them as
  // they were. The other fields of meta are kept.
  options = read;
  meta.CoverImage = cover;
  meta.ClientImage = client;
}

// Copies an image under a name made from its content and returns the path relative to destRoot,
// such as "assets/", the digest and ".png". Equal images with the same extension share one file,
// so saving again adds no copy.
std::string CopyStyleImage(const std::string& relPath, const std::string& sourceFolder, const std::string& destRoot,
                           const std::string& subFolder) {
  if (relPath.empty()) return "";
  // Without a destination the copy would land below the file system root.
  if (sourceFolder.empty() || destRoot.empty()) Fail("A document folder is required to preserve style images.");
  // A colon covers drive letters as well as addresses with a scheme; a backslash could act as a
  // separator the loop below does not split on.
  if (relPath[0] == '/' || relPath.find_first_of(":\\") != std::string::npos)
    Fail("Style images must use relative file paths.");

  // Walks the path piece by piece, so that a link in a middle folder is noticed as well: for
  // "img/a.png" it tests "img", then "img/a.png". A ".." or an empty piece, as in "a//b", is
  // refused.
  std::string current = FileSystem::AbsolutePath(sourceFolder);
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = relPath.find('/', start);
    const std::string piece = relPath.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (piece.empty() || piece == "..") Fail("Invalid style image path.");
    if (piece != ".") {
      current = FileSystem::JoinPath(current, piece);
      const FileSystem::TFileStamp st = StatPath(current);
      if (!st.Exists || st.IsLink) Fail("Style image is missing or uses a symbolic link: " + relPath);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // Also catches a path such as ".", which passes the loop without leaving the source folder.
  if (!StatPath(current).IsRegular) Fail("Style image must be a regular file.");

  const std::string extension = LowerExtension(relPath);
  const std::string targetFolder = FileSystem::JoinPath(destRoot, subFolder);
  const FileSystem::TFileStamp folderStamp = StatPath(targetFolder);
  // A link in place of the image folder could send the copy anywhere.
  if (folderStamp.Exists && (!folderStamp.IsDirectory || folderStamp.IsLink))
    Fail("The style image folder must be a regular folder.");
  if (!folderStamp.Exists) {
    std::error_code ec;
    fs::create_directories(targetFolder, ec);
    if (ec) FailFile("Could not create the folder", targetFolder, ec.value());
  }

  // Read once: the name comes from the bytes that are stored.
  std::string bytes;
  switch (FileSystem::ReadRegularFile(current, bytes, MaxStyleImageBytes)) {
    case FileSystem::TReadStatus::Ok: break;
    case FileSystem::TReadStatus::TooLarge: Fail("Style image is too large: " + relPath);
    case FileSystem::TReadStatus::Failed: FailFile("Could not read", current, errno ? errno : EIO);
    default: Fail("Style image must be a regular file.");
  }
  TMd5 md5;
  md5.Add(bytes.data(), bytes.size());
  const std::string digest = md5.Hex();
  const std::string stored = subFolder + "/" + digest + extension;
  const std::string target = FileSystem::JoinPath(destRoot, stored);
  // The name is the digest, so a file already there should hold the same bytes. It is verified and
  // reused, not overwritten.
  if (StatPath(target).Exists) {
    CheckStoredImage(target, digest);
    return stored;
  }
  // Created whole under its name and never in place of an image that appeared meanwhile.
  try {
    // A false result means another file took the name since the test above; it is accepted if its
    // digest matches.
    if (!FileSystem::CreateFileExclusive(target, bytes)) CheckStoredImage(target, digest);
  } catch (const FileSystem::EFileError& error) {
    Fail(error.what());
  }
  return stored;
}

// Links the new name to the file and then removes the old one. A plain rename would silently
// replace a style that already has the new name, whereas link fails.
void RenameStyle(const std::string& path, const std::string& newName) {
  const std::string oldPath = CheckedStylePath(path);
  ValidateStyleName(newName);
  const std::string newPath = StylesFolder() + "/" + TrimText(newName) + StyleExtension;
  // Without this, keeping the same name would fail below, since link refuses a name that exists.
  if (newPath == oldPath) return;
  if (::link(oldPath.c_str(), newPath.c_str()) != 0) Fail("That style name already exists or cannot be created.");
  // If the old name cannot be removed, the new one is taken away again, so the style does not stay
  // listed twice.
  if (::unlink(oldPath.c_str()) != 0) {
    ::unlink(newPath.c_str());
    Fail("Could not rename the style.");
  }
}

// Removes the style file alone. Its images stay, because another style with the same picture
// refers to the same stored file.
void DeleteStyle(const std::string& path) {
  const std::string file = CheckedStylePath(path);
  if (::unlink(file.c_str()) != 0) Fail("Could not delete the style.");
}
