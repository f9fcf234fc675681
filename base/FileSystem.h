// File primitives used by every writer of a user's file: bounded no-follow reads, atomic replacement,
// exclusive creation, hidden temporary names and recursive deletion that never follows a link.
#pragma once

#include <cstddef>
#include <ctime>
#include <stdexcept>
#include <string>
#include <sys/types.h>

namespace FileSystem {

// Failure of a file operation; the message names the path and the system's reason.
class EFileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// What lstat (or stat, when following links) says of a path.
struct TFileStamp {
  bool Exists = false;
  bool IsLink = false;
  bool IsRegular = false;
  bool IsDirectory = false;
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = 0;
  timespec ModTime{};
  mode_t Mode = 0; // permission bits only
  nlink_t Links = 0;
};

// Status of the path itself (a link is reported as a link) or, with followLinks, of what it points to.
TFileStamp StatPath(const std::string& path, bool followLinks = false);

// Same device, inode, size and modification time.
bool SameFile(const TFileStamp& a, const TFileStamp& b);

enum class TReadStatus { Ok, Missing, NotRegular, TooLarge, Failed };

// Reads a regular file of at most `limit` bytes. Without followLinks a symbolic link is NotRegular.
// FIFOs and devices are never opened for reading (no blocking). On TooLarge `content` holds the
// first limit + 1 bytes.
TReadStatus ReadRegularFile(const std::string& path, std::string& content, std::size_t limit,
                            bool followLinks = false);

// A new GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case digits.
std::string NewGuid();

// "<folder>/.<purpose><GUID>.tmp", e.g. purpose "save-as-" gives ".save-as-{...}.tmp".
std::string HiddenTempPath(const std::string& folder, const std::string& purpose);

// Writes `content` to a hidden temporary file in the target's folder, fsyncs it, gives it the target's
// permission bits (or `newMode` less the umask for a new file) and renames it over `path`.
// A symbolic link at `path` is replaced by the file itself; resolve it first to write its target.
void WriteFileAtomic(const std::string& path, const std::string& content, mode_t newMode = 0666,
                     const std::string& purpose = "write-");

// WriteFileAtomic without the syncs, for work files the program makes again whenever it needs them
// (the preview's source and its PDF copies): a reader still finds the old file or the new one whole;
// after a crash of the machine the file may be old or empty.
void ReplaceWorkFile(const std::string& path, const std::string& content, const std::string& purpose = "write-");

// Creates `path` with `content`, permission bits `mode` less the umask, never replacing anything
// that exists (link() of a synced temporary file). Returns false when `path` already exists
// (a dangling link counts as existing); throws on other failures.
bool CreateFileExclusive(const std::string& path, const std::string& content, mode_t mode = 0666);

// Copies a regular file (never through a link at `source`) to a new file `target` created
// exclusively. Returns false when the target exists.
bool CopyFileExclusive(const std::string& source, const std::string& target, std::size_t limit);

// Creates `path` by exclusive creation (never through a link; nothing may exist there) with
// `mode` less the umask, writes `content` and syncs it. Returns false, with errno set, when the file
// could not be created; throws when writing fails, after removing the partial file.
bool WriteNewFile(const std::string& path, const std::string& content, mode_t mode = 0666);

// The same with the bytes of the regular file `source` (links at `source` followed; FIFOs and
// devices are refused without being opened for blocking reads), copied in blocks.
bool CopyToNewFile(const std::string& source, const std::string& path, mode_t mode = 0666);

// Byte-for-byte equality of two regular files (sizes first, then 64 KiB blocks). False when either
// cannot be read or is not a regular file.
bool FilesIdentical(const std::string& a, const std::string& b);

// Thin wrappers, so that renames, links and deletions of user files stay in this module.
// Each returns false with errno set on failure.
bool RenamePath(const std::string& from, const std::string& to);
// Fails (EEXIST) instead of replacing an entry that exists at `to`.
bool RenamePathNoReplace(const std::string& from, const std::string& to);
bool LinkPath(const std::string& existing, const std::string& newPath);
bool RemoveFile(const std::string& path);
bool RemoveEmptyFolder(const std::string& path);
bool SetPermissions(const std::string& path, mode_t mode);

// The file a chain of symbolic links at `path` ends in (relative targets taken from the link's
// folder); `path` itself when it is no link. Throws after 40 links.
std::string FollowLinks(const std::string& path);

// Writes `content` over the document at `path`, through its links to the real file. A file the
// user may not write is refused with the system's reason, as write() would. Ordinarily the file is
// replaced atomically (WriteFileAtomic: permission bits kept, a failure leaves the old file whole).
// A file with more than one hard link, or in a folder that refuses a new file, is written in place
// instead (the space is reserved before the first byte changes) and synced, after a whole copy
// of the new text is written and synced into `recoveryFolder` (empty: SaveRecoveryFolder()); the
// copy is removed once the file is written, so a save killed midway leaves it for
// FindInterruptedSave. The temporary file of a replace is locked while it is
// written and named after the document, so that stale ones can be told from running saves.
// Throws EFileError naming `path` and the system's reason; no temporary file is left on any failure.
void SaveFileReplacing(const std::string& path, const std::string& content, const std::string& recoveryFolder = "");

// Where in-place saves keep their copy of the new text: "zidazivav/saves" in XDG_STATE_HOME when
// it is an absolute path, else in the home folder's ".local/state".
std::string SaveRecoveryFolder();

// What a killed save of a document left that the user may want back.
struct TInterruptedSave {
  std::string CopyPath; // the copy of the text an in-place write was putting into the document
  std::string Text;
};

// Clears what killed saves of the document at `path` left beside it (temporary files no running
// save holds) and looks for the copy a killed in-place write left for it. True, with `found`
// filled, when such a copy remains and differs from the document; a copy equal to the document
// is removed.
bool FindInterruptedSave(const std::string& path, TInterruptedSave& found, const std::string& recoveryFolder = "");

// Removes the copy FindInterruptedSave found (after the user took it or declined it).
void DiscardInterruptedSave(const TInterruptedSave& found);

// Called with the name of each step a save reaches ("temporary written", "copy written",
// "half written", "in place written"); for tests that stop a save at a chosen point.
using TSaveStepHook = void (*)(const char* step);
void SetSaveStepHook(TSaveStepHook hook);

// Removes the folders in `parent` named `prefix` + PID or `prefix` + PID + "-" + number whose
// program has ended (no process of that id runs this program). `parent` itself is never followed
// as a link; missing folders are fine.
void RemoveFoldersOfEndedPrograms(const std::string& parent, const std::string& prefix);

// A lock on a folder held for the life of the object, telling others that a running program uses it.
class TFolderLock {
public:
  TFolderLock() = default;
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;
  TFolderLock(TFolderLock&& other) noexcept : Fd(other.Fd) { other.Fd = -1; }
  TFolderLock& operator=(TFolderLock&& other) noexcept;
  ~TFolderLock();
  // Locks the existing real folder `path`; false when it is gone or no folder.
  bool Hold(const std::string& path);

private:
  int Fd = -1;
};

// Removes the folders in `parent` whose name begins with `prefix`, that belong to this user and
// that no running program holds by a TFolderLock.
void RemoveUnheldFolders(const std::string& parent, const std::string& prefix);

// Creates one directory level with `mode`; false when something exists at `path` already.
bool MakeDirectory(const std::string& path, mode_t mode = 0777);

// Makes sure `path` is a real directory (creating missing levels with 0777 less the umask).
// Throws when a level is a symbolic link or not a directory.
void EnsureRealDirectory(const std::string& path);

// Deletes a file or folder tree without following any symbolic link, whatever the spelling of
// `path` (trailing "/" or "/." included): a link is removed as a link. Missing paths are fine.
// Returns false when something could not be removed, or when `path` names no entry of its own
// (the root, a final "..").
bool RemoveTree(const std::string& path);

// Canonical absolute path with every link resolved; empty when the path does not exist.
std::string RealPath(const std::string& path);

// True when `path` (resolved) is `folder` (resolved) or lies below it.
bool IsInsideFolder(const std::string& folder, const std::string& path);

// Absolute against the current folder with "." and ".." resolved lexically; no link is followed and
// a trailing "/" is kept.
std::string ExpandFileName(const std::string& path);
// ExpandFileName without trailing "/" (the root stays "/").
std::string AbsolutePath(const std::string& path);

// The path with one trailing "/" ("" becomes "/"); without trailing "/" (the root stays "/").
std::string WithTrailingSlash(std::string path);
std::string WithoutTrailingSlash(std::string path);

// Joins with exactly one "/" between the parts.
std::string JoinPath(const std::string& a, const std::string& b);
// Folder part of a path ("" for a bare name, "/" for a file in the root).
std::string ParentDirectory(const std::string& path);
// Last component of a path.
std::string BaseName(const std::string& path);

} // namespace FileSystem
