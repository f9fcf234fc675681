// The file primitives on POSIX calls: stamps, bounded reads, atomic and exclusive writes, safe removal.

#include "base/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <dirent.h>
#include <filesystem>
#include <fcntl.h>
#include <csignal>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>
#include <vector>

namespace FileSystem {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
  throw EFileError(what + " " + path + ": " + std::strerror(err));
}

// Closes a descriptor on every path out of a scope.
struct TFd {
  int Fd = -1;
  explicit TFd(int fd) : Fd(fd) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
  int Release() {
    int fd = Fd;
    Fd = -1;
    return fd;
  }
};

mode_t CurrentUmask() {
  // Read without touching it: setting and restoring it races with other threads, which could
  // leave the process with the temporary mask for good.
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status))
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask & 0777);
  }
  static std::mutex guard;
  const std::lock_guard<std::mutex> lock(guard);
  mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

void WriteAll(int fd, const std::string& content, const std::string& path) {
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Could not write", path, errno);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

void SyncFolder(const std::string& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Creates a new hidden temporary file beside `target`; -1 with errno set when that fails.
int OpenTemporary(const std::string& target, mode_t mode, const std::string& purpose, std::string& temp) {
  std::string folder = ParentDirectory(target);
  for (int attempt = 0; attempt < 8; ++attempt) {
    temp = HiddenTempPath(folder.empty() ? "." : folder, purpose);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Writes `content` into the new temporary file `fd`, syncs (unless told not to) and closes it; on
// failure the file is removed and the error names `shown`.
void FillTemporary(int fd, const std::string& temp, const std::string& content, const std::string& shown,
                   bool sync = true) {
  TFd guard(fd);
  try {
    WriteAll(fd, content, shown);
    if (sync && ::fsync(fd) != 0) Fail("Could not write", shown, errno);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  if (::close(guard.Release()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    Fail("Could not write", shown, err);
  }
}

// Writes a temporary file, synced unless told not to, next to `target`; returns its path.
std::string WriteTemporary(const std::string& target, const std::string& content, mode_t mode,
                           const std::string& purpose, bool sync = true) {
  std::string temp;
  int fd = OpenTemporary(target, mode, purpose, temp);
  if (fd < 0) {
    std::string folder = ParentDirectory(target);
    Fail("Could not create a temporary file in", folder.empty() ? "." : folder, errno);
  }
  FillTemporary(fd, temp, content, temp, sync);
  return temp;
}

bool RemoveAt(int dirFd, const char* name);

bool RemoveChildren(int fd) {
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  bool ok = true;
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (!RemoveAt(::dirfd(dir), entry->d_name)) ok = false;
  }
  ::closedir(dir);
  return ok;
}

// Removes `name` inside the folder `dirFd`; descends into real folders only.
bool RemoveAt(int dirFd, const char* name) {
  struct stat st {};
  if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) {
    int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = RemoveChildren(fd);
    if (::unlinkat(dirFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) ok = false;
    return ok;
  }
  return ::unlinkat(dirFd, name, 0) == 0 || errno == ENOENT;
}

} // namespace

TFileStamp StatPath(const std::string& path, bool followLinks) {
  TFileStamp result;
  struct stat st {};
  int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return result;
  result.Exists = true;
  result.IsLink = S_ISLNK(st.st_mode);
  result.IsRegular = S_ISREG(st.st_mode);
  result.IsDirectory = S_ISDIR(st.st_mode);
  result.Device = st.st_dev;
  result.Inode = st.st_ino;
  result.Size = st.st_size;
  result.ModTime = st.st_mtim;
  result.Mode = st.st_mode & 07777;
  result.Links = st.st_nlink;
  return result;
}

bool SameFile(const TFileStamp& a, const TFileStamp& b) {
  return a.Exists && b.Exists && a.Device == b.Device && a.Inode == b.Inode && a.Size == b.Size &&
         a.ModTime.tv_sec == b.ModTime.tv_sec && a.ModTime.tv_nsec == b.ModTime.tv_nsec;
}

TReadStatus ReadRegularFile(const std::string& path, std::string& content, std::size_t limit,
                            bool followLinks) {
  content.clear();
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (!followLinks) flags |= O_NOFOLLOW;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return TReadStatus::Missing;
    if (errno == ELOOP || errno == ENXIO) return TReadStatus::NotRegular;
    return TReadStatus::Failed;
  }
  TFd guard(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return TReadStatus::Failed;
  if (!S_ISREG(st.st_mode)) return TReadStatus::NotRegular;
  // Regular files never block; clear the flag anyway so reads behave normally.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::size_t want = limit + 1;
  content.reserve(std::min<std::size_t>(want, static_cast<std::size_t>(st.st_size) + 1));
  char buffer[65536];
  while (content.size() < want) {
    std::size_t chunk = std::min(sizeof buffer, want - content.size());
    ssize_t n = ::read(fd, buffer, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      content.clear();
      return TReadStatus::Failed;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content.size() > limit ? TReadStatus::TooLarge : TReadStatus::Ok;
}

std::string NewGuid() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_upper(id, text);
  return std::string("{") + text + "}";
}

std::string HiddenTempPath(const std::string& folder, const std::string& purpose) {
  return JoinPath(folder, "." + purpose + NewGuid() + ".tmp");
}

namespace {

void ReplaceAtomically(const std::string& path, const std::string& content, mode_t newMode,
                       const std::string& purpose, bool sync) {
  TFileStamp before = StatPath(path, true);
  mode_t mode = before.Exists && before.IsRegular ? before.Mode : (newMode & ~CurrentUmask());
  std::string temp = WriteTemporary(path, content, 0600, purpose, sync);
  if (::chmod(temp.c_str(), mode) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    Fail("Could not set the permissions of", temp, err);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    Fail("Could not replace", path, err);
  }
  if (sync) SyncFolder(ParentDirectory(path));
}

} // namespace

void WriteFileAtomic(const std::string& path, const std::string& content, mode_t newMode,
                     const std::string& purpose) {
  ReplaceAtomically(path, content, newMode, purpose, true);
}

void ReplaceWorkFile(const std::string& path, const std::string& content, const std::string& purpose) {
  ReplaceAtomically(path, content, 0666, purpose, false);
}

bool CreateFileExclusive(const std::string& path, const std::string& content, mode_t mode) {
  if (StatPath(path).Exists) return false;
  std::string temp = WriteTemporary(path, content, mode & ~CurrentUmask(), "create-");
  ::chmod(temp.c_str(), mode & ~CurrentUmask());
  int rc = ::link(temp.c_str(), path.c_str());
  int err = errno;
  ::unlink(temp.c_str());
  if (rc != 0) {
    if (err == EEXIST) return false;
    Fail("Could not create", path, err);
  }
  SyncFolder(ParentDirectory(path));
  return true;
}

bool CopyFileExclusive(const std::string& source, const std::string& target, std::size_t limit) {
  std::string content;
  switch (ReadRegularFile(source, content, limit)) {
    case TReadStatus::Ok: break;
    case TReadStatus::Missing: Fail("Could not read", source, ENOENT);
    case TReadStatus::NotRegular: throw EFileError("Not a regular file: " + source);
    case TReadStatus::TooLarge: throw EFileError("File is too large: " + source);
    case TReadStatus::Failed: Fail("Could not read", source, errno ? errno : EIO);
  }
  TFileStamp st = StatPath(source);
  return CreateFileExclusive(target, content, st.Mode & 0666 ? st.Mode & 0777 : 0666);
}

namespace {

// Opens a regular file for reading without blocking on a FIFO or device; -1 otherwise.
int OpenRegularForReading(const std::string& path, struct stat& st) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool ReadFully(int fd, char* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, buffer + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// Creates `path` exclusively, lets `fill` write into it and syncs it. A failure after creation
// removes the file again and throws.
template <class Fill>
bool CreateAndFill(const std::string& path, mode_t mode, Fill fill) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return false;
  TFd guard(fd);
  try {
    fill(fd);
    if (::fsync(fd) != 0) Fail("Could not write", path, errno);
    if (::close(guard.Release()) != 0) Fail("Could not write", path, errno);
  } catch (...) {
    ::unlink(path.c_str());
    throw;
  }
  return true;
}

} // namespace

bool WriteNewFile(const std::string& path, const std::string& content, mode_t mode) {
  return CreateAndFill(path, mode, [&](int fd) { WriteAll(fd, content, path); });
}

bool CopyToNewFile(const std::string& source, const std::string& path, mode_t mode) {
  struct stat st {};
  int in = OpenRegularForReading(source, st);
  if (in < 0) {
    if (errno == EINVAL) throw EFileError("Not a regular file: " + source);
    Fail("Could not read", source, errno);
  }
  TFd inGuard(in);
  return CreateAndFill(path, mode, [&](int fd) {
    std::string buffer(65536, '\0');
    for (;;) {
      std::size_t got = 0;
      if (!ReadFully(in, buffer.data(), buffer.size(), got)) Fail("Could not read", source, errno);
      if (got == 0) break;
      WriteAll(fd, buffer.substr(0, got), path);
    }
  });
}

bool FilesIdentical(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  int fa = OpenRegularForReading(a, sa);
  if (fa < 0) return false;
  TFd guardA(fa);
  int fb = OpenRegularForReading(b, sb);
  if (fb < 0) return false;
  TFd guardB(fb);
  if (sa.st_size != sb.st_size) return false;
  std::string bufA(65536, '\0'), bufB(65536, '\0');
  for (;;) {
    std::size_t gotA = 0, gotB = 0;
    if (!ReadFully(fa, bufA.data(), bufA.size(), gotA)) return false;
    if (gotA == 0) {
      // A exhausted: B must be too (it may have grown meanwhile).
      return ReadFully(fb, bufB.data(), 1, gotB) && gotB == 0;
    }
    if (!ReadFully(fb, bufB.data(), gotA, gotB) || gotB != gotA) return false;
    if (std::memcmp(bufA.data(), bufB.data(), gotA) != 0) return false;
  }
}

bool RenamePath(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  SyncFolder(ParentDirectory(to));
  return true;
}

bool RenamePathNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return false;
  SyncFolder(ParentDirectory(to));
  return true;
}

bool LinkPath(const std::string& existing, const std::string& newPath) {
  if (::link(existing.c_str(), newPath.c_str()) != 0) return false;
  SyncFolder(ParentDirectory(newPath));
  return true;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool RemoveEmptyFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool SetPermissions(const std::string& path, mode_t mode) { return ::chmod(path.c_str(), mode) == 0; }

std::string FollowLinks(const std::string& path) {
  std::string current = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string target(PATH_MAX, '\0');
    ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0) Fail("Could not read the link", current, errno);
    target.resize(static_cast<std::size_t>(n));
    if (target.empty()) Fail("Could not read the link", current, ENOENT);
    current = target[0] == '/' ? target : JoinPath(ParentDirectory(current), target);
  }
  Fail("Could not follow the links of", path, ELOOP);
}

namespace {

bool FolderRefused(int err) { return err == EACCES || err == EPERM; }

TSaveStepHook SaveStep = nullptr;

void ReachStep(const char* step) {
  if (SaveStep) SaveStep(step);
}

// Writes `content` into the existing regular file `target` without replacing its inode. Growth is
// reserved first, so a full disk or a file-size limit fails before the old text changes.
void WriteInPlace(const std::string& target, const std::string& path, const std::string& content) {
  int fd = ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) Fail("Could not write", path, errno);
  TFd guard(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) Fail("Could not write", path, errno);
  if (!S_ISREG(st.st_mode)) Fail("Could not write", path, EINVAL);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const off_t size = static_cast<off_t>(content.size());
  if (size > st.st_size && ::fallocate(fd, 0, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
    Fail("Could not write", path, errno);
  // From the start: the file was just opened. In two halves, so that a test can stop between them.
  const std::size_t half = content.size() / 2;
  WriteAll(fd, content.substr(0, half), path);
  ReachStep("half written");
  WriteAll(fd, content.substr(half), path);
  if (::ftruncate(fd, size) != 0 || ::fsync(fd) != 0) Fail("Could not write", path, errno);
  if (::close(guard.Release()) != 0) Fail("Could not write", path, errno);
}

} // namespace

namespace {

constexpr const char* SaveTempMark = ".save-";
constexpr std::size_t LongestNamedTemp = 200; // longer document names get an anonymous temporary

// ".<name>.save-" for the temporaries of the document `target`; empty when the name is too long.
std::string SaveTempPrefix(const std::string& target) {
  const std::string name = BaseName(target);
  if (name.size() > LongestNamedTemp) return {};
  return "." + name + SaveTempMark;
}

// Locks `fd` for writing; a sweeper that took the file meanwhile has removed it, which the
// caller learns from a false result (the name no longer leads to this file).
bool LockAndCheck(int fd, const std::string& path) {
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return false;
  struct stat mine {}, named {};
  return ::fstat(fd, &mine) == 0 && ::lstat(path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
         mine.st_ino == named.st_ino;
}

// A new locked temporary file beside `target`; -1 with errno set when that fails.
int OpenLockedTemporary(const std::string& target, const std::string& purpose, std::string& temp) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = OpenTemporary(target, 0600, purpose, temp);
    if (fd < 0) return -1;
    if (LockAndCheck(fd, temp)) return fd;
    ::close(fd);
  }
  errno = EBUSY;
  return -1;
}

// Removes `name` in the folder `dirFd` when it is a regular file no one holds a lock on.
void RemoveWhenUnheld(int dirFd, const char* name) {
  int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  TFd guard(fd);
  struct stat mine {}, named {};
  if (::fstat(fd, &mine) != 0 || !S_ISREG(mine.st_mode)) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return; // a running save holds it
  if (::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == mine.st_ino &&
      named.st_dev == mine.st_dev)
    ::unlinkat(dirFd, name, 0);
}

// Removes the temporaries that ended saves of `target` left beside it.
void RemoveStaleSaveTemps(const std::string& target) {
  const std::string prefix = SaveTempPrefix(target);
  if (prefix.empty()) return;
  const std::string folder = ParentDirectory(target);
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() > prefix.size() + 4 && name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(name.size() - 4, 4, ".tmp") == 0)
      names.push_back(name);
  }
  for (const std::string& name : names) RemoveWhenUnheld(::dirfd(dir), name.c_str());
  ::closedir(dir);
}

// A folder of this user that nobody else may enter, or an error.
bool PrivateFolder(const std::string& folder) {
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

// The folder for copies of in-place saves, made when missing.
std::string PreparedRecoveryFolder(const std::string& requested) {
  if (!requested.empty()) {
    EnsureRealDirectory(requested);
    return requested;
  }
  std::string preferred = SaveRecoveryFolder();
  try {
    EnsureRealDirectory(preferred);
    ::chmod(preferred.c_str(), 0700);
    if (PrivateFolder(preferred)) return preferred;
  } catch (const EFileError&) {
    // another place below
  }
  // A home the program may not write: a private folder of its own in the temporary folder.
  const std::string fallback = "/tmp/zidazivav-saves-" + std::to_string(::geteuid());
  ::mkdir(fallback.c_str(), 0700);
  if (!PrivateFolder(fallback)) Fail("Could not prepare a folder for the copy of", preferred, EACCES);
  return fallback;
}

std::string RecoveryCopyPath(const std::string& folder, dev_t device, ino_t inode) {
  return JoinPath(folder, std::to_string(static_cast<unsigned long long>(device)) + "-" +
                              std::to_string(static_cast<unsigned long long>(inode)) + ".calc");
}

// Writes `content` as the locked copy `copy`, synced; returns the descriptor that holds the lock.
int WriteRecoveryCopy(const std::string& copy, const std::string& content, const std::string& shown) {
  std::string temp;
  int fd = OpenLockedTemporary(copy, "copy-", temp);
  if (fd < 0) Fail("Could not write a copy of the text of", shown, errno);
  TFd guard(fd);
  try {
    WriteAll(fd, content, shown);
    if (::fsync(fd) != 0) Fail("Could not write a copy of the text of", shown, errno);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  if (::rename(temp.c_str(), copy.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    Fail("Could not write a copy of the text of", shown, err);
  }
  SyncFolder(ParentDirectory(copy));
  return guard.Release();
}

// The in-place write, with a whole copy of the new text kept until the file holds it.
void WriteInPlaceWithCopy(const std::string& target, const std::string& path, const std::string& content,
                          const TFileStamp& before, const std::string& recoveryFolder) {
  const std::string copy = RecoveryCopyPath(PreparedRecoveryFolder(recoveryFolder), before.Device, before.Inode);
  TFd lock(WriteRecoveryCopy(copy, content, path));
  ReachStep("copy written");
  WriteInPlace(target, path, content);
  ReachStep("in place written");
  ::unlink(copy.c_str());
  SyncFolder(ParentDirectory(copy));
}

// Removes the copy a killed in-place save of the file left, unless a running save holds it.
void RemoveRecoveryCopy(const std::string& recoveryFolder, const TFileStamp& file) {
  const std::string folder = recoveryFolder.empty() ? SaveRecoveryFolder() : recoveryFolder;
  const std::string name = BaseName(RecoveryCopyPath(folder, file.Device, file.Inode));
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  TFd guard(fd);
  RemoveWhenUnheld(fd, name.c_str());
}

} // namespace

std::string SaveRecoveryFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string base;
  if (state && state[0] == '/') {
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    base = JoinPath(home && *home ? home : "/", ".local/state");
  }
  return JoinPath(base, "zidazivav/saves");
}

void SetSaveStepHook(TSaveStepHook hook) { SaveStep = hook; }

void SaveFileReplacing(const std::string& path, const std::string& content, const std::string& recoveryFolder) {
  const std::string target = FollowLinks(path);
  const TFileStamp before = StatPath(target);
  std::string purpose = SaveTempPrefix(target);
  purpose = purpose.empty() ? std::string("save-") : purpose.substr(1);
  if (before.Exists) {
    if (!before.IsRegular) Fail("Could not write", path, before.IsDirectory ? EISDIR : EINVAL);
    // The mode bits are the user's say: a replace would otherwise succeed on a read-only file.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) Fail("Could not write", path, errno);
    // A replace would leave the other links with the old text.
    if (before.Links > 1) {
      WriteInPlaceWithCopy(target, path, content, before, recoveryFolder);
      RemoveStaleSaveTemps(target);
      return;
    }
  }
  std::string temp;
  int fd = OpenLockedTemporary(target, purpose, temp);
  if (fd < 0) {
    if (!before.Exists || !FolderRefused(errno)) Fail("Could not write", path, errno);
    WriteInPlaceWithCopy(target, path, content, before, recoveryFolder);
    return;
  }
  // The lock lasts until the rename is done: a stale temporary is one nobody holds.
  TFd lock(::dup(fd));
  FillTemporary(fd, temp, content, path);
  const mode_t mode = before.Exists ? before.Mode : (0666 & ~CurrentUmask());
  if (::chmod(temp.c_str(), mode) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    Fail("Could not write", path, err);
  }
  ReachStep("temporary written");
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    if (!before.Exists || !FolderRefused(err)) Fail("Could not write", path, err);
    WriteInPlaceWithCopy(target, path, content, before, recoveryFolder);
    return;
  }
  SyncFolder(ParentDirectory(target));
  ::close(lock.Release());
  RemoveStaleSaveTemps(target);
  if (before.Exists) RemoveRecoveryCopy(recoveryFolder, before);
}

bool FindInterruptedSave(const std::string& path, TInterruptedSave& found, const std::string& recoveryFolder) {
  found = TInterruptedSave();
  std::string target;
  try {
    target = FollowLinks(path);
  } catch (const EFileError&) {
    return false;
  }
  const TFileStamp file = StatPath(target);
  if (!file.IsRegular) return false;
  RemoveStaleSaveTemps(target);
  const std::string copy =
      RecoveryCopyPath(recoveryFolder.empty() ? SaveRecoveryFolder() : recoveryFolder, file.Device, file.Inode);
  int fd = ::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  TFd guard(fd);
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) return false; // a save is writing it now
  std::string text, current;
  if (ReadRegularFile(copy, text, std::size_t(1) << 30) != TReadStatus::Ok) return false;
  if (ReadRegularFile(target, current, text.size()) == TReadStatus::Ok && current == text) {
    ::unlink(copy.c_str());
    return false;
  }
  found.CopyPath = copy;
  found.Text = std::move(text);
  return true;
}

void DiscardInterruptedSave(const TInterruptedSave& found) {
  if (found.CopyPath.empty()) return;
  const std::string folder = ParentDirectory(found.CopyPath);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  TFd guard(fd);
  RemoveWhenUnheld(fd, BaseName(found.CopyPath).c_str());
}

namespace {

// The file name of the program a process runs, without a " (deleted)" mark; empty when unknown.
std::string ProgramName(const std::string& pid) {
  std::string target(PATH_MAX, '\0');
  const ssize_t n = ::readlink(("/proc/" + pid + "/exe").c_str(), target.data(), target.size());
  if (n <= 0) return {};
  target.resize(static_cast<std::size_t>(n));
  const std::string deleted = " (deleted)";
  if (target.size() > deleted.size() && target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
    target.resize(target.size() - deleted.size());
  return BaseName(target);
}

bool ProgramRunning(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  const std::string theirs = ProgramName(std::to_string(pid));
  // A process whose program cannot be read is taken to be ours: nothing it may own is removed.
  return theirs.empty() || theirs == ProgramName("self");
}

// "<digits>" or "<digits>-<digits>" after the prefix: the process id; 0 otherwise.
pid_t OwnerOf(const std::string& name, const std::string& prefix) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return 0;
  const std::string rest = name.substr(prefix.size());
  const std::size_t dash = rest.find('-');
  const std::string pid = rest.substr(0, dash);
  auto digits = [](const std::string& s) {
    return !s.empty() && s.size() < 10 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(pid) || (dash != std::string::npos && !digits(rest.substr(dash + 1)))) return 0;
  return static_cast<pid_t>(std::stol(pid));
}

// Opens `parent` as a real folder (never through a final link) and lists its entries.
bool ListFolder(const std::string& parent, int& dirFd, std::vector<std::string>& names) {
  dirFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) return false;
  DIR* dir = ::fdopendir(::dup(dirFd));
  if (!dir) return true;
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return true;
}

} // namespace

void RemoveFoldersOfEndedPrograms(const std::string& parent, const std::string& prefix) {
  int dirFd = -1;
  std::vector<std::string> names;
  if (!ListFolder(WithoutTrailingSlash(parent), dirFd, names)) return;
  TFd guard(dirFd);
  for (const std::string& name : names) {
    const pid_t pid = OwnerOf(name, prefix);
    if (pid <= 0 || pid == ::getpid() || ProgramRunning(pid)) continue;
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    RemoveAt(dirFd, name.c_str());
  }
}

TFolderLock& TFolderLock::operator=(TFolderLock&& other) noexcept {
  if (this != &other) {
    if (Fd >= 0) ::close(Fd);
    Fd = other.Fd;
    other.Fd = -1;
  }
  return *this;
}

TFolderLock::~TFolderLock() {
  if (Fd >= 0) ::close(Fd);
}

bool TFolderLock::Hold(const std::string& path) {
  const std::string folder = WithoutTrailingSlash(path);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  while (::flock(fd, LOCK_SH) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return false;
    }
  }
  // A sweeper that held it first has removed it.
  struct stat mine {}, named {};
  if (::fstat(fd, &mine) != 0 || ::lstat(folder.c_str(), &named) != 0 || mine.st_ino != named.st_ino ||
      mine.st_dev != named.st_dev) {
    ::close(fd);
    return false;
  }
  if (Fd >= 0) ::close(Fd);
  Fd = fd;
  return true;
}

void RemoveUnheldFolders(const std::string& parent, const std::string& prefix) {
  int dirFd = -1;
  std::vector<std::string> names;
  if (!ListFolder(WithoutTrailingSlash(parent), dirFd, names)) return;
  TFd guard(dirFd);
  for (const std::string& name : names) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    TFd folder(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) continue; // a running program uses it
    RemoveAt(dirFd, name.c_str());
  }
}

bool MakeDirectory(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) == 0) return true;
  if (errno == EEXIST) return false;
  Fail("Could not create the folder", path, errno);
}

void EnsureRealDirectory(const std::string& path) {
  // The system takes no longer name; say so before any level is made.
  if (path.size() >= PATH_MAX) Fail("Could not create the folder", path, ENAMETOOLONG);
  // Up to the nearest level that exists, then the missing ones downwards: a loop, so that the
  // depth of the path does not reach the stack.
  std::vector<std::string> missing;
  for (std::string level = path;;) {
    const TFileStamp st = StatPath(level);
    if (st.IsLink) throw EFileError("Refusing to use a symbolic link as a folder: " + level);
    if (st.Exists) {
      if (!st.IsDirectory) throw EFileError("Not a folder: " + level);
      break;
    }
    missing.push_back(level);
    std::string parent = ParentDirectory(level);
    if (parent.empty() || parent == level || parent == "/") break;
    level = std::move(parent);
  }
  for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
    if (!MakeDirectory(*level)) {
      const TFileStamp st = StatPath(*level);
      if (!st.IsDirectory || st.IsLink) throw EFileError("Not a folder: " + *level);
    }
  }
}

bool RemoveTree(const std::string& path) {
  if (path.empty()) return true;
  // The entry is removed by name inside its parent: with a trailing "/" or "/." the system would
  // resolve a final link and the delete would recurse into its target.
  std::string entry = path;
  for (;;) {
    while (entry.size() > 1 && entry.back() == '/') entry.pop_back();
    if (entry.size() > 2 && entry.compare(entry.size() - 2, 2, "/.") == 0) {
      entry.resize(entry.size() - 2);
      continue;
    }
    break;
  }
  const std::string name = BaseName(entry);
  // "..", "." or the root name no entry of their own.
  if (entry == "/" || name == "." || name == "..") return false;
  const std::string parent = ParentDirectory(entry);
  if (parent.empty()) return RemoveAt(AT_FDCWD, name.c_str());
  int dirFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return errno == ENOENT;
  TFd guard(dirFd);
  return RemoveAt(dirFd, name.c_str());
}

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) return {};
  return buffer;
}

bool IsInsideFolder(const std::string& folder, const std::string& path) {
  std::string base = RealPath(folder);
  std::string full = RealPath(path);
  if (base.empty() || full.empty()) return false;
  if (full == base) return true;
  if (base == "/") return true;
  return full.size() > base.size() && full.compare(0, base.size(), base) == 0 &&
         full[base.size()] == '/';
}

std::string ExpandFileName(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) p = path;
  return p.lexically_normal().string();
}

std::string AbsolutePath(const std::string& path) { return WithoutTrailingSlash(ExpandFileName(path)); }

std::string WithTrailingSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string JoinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  bool slashA = a.back() == '/';
  bool slashB = b.front() == '/';
  if (slashA && slashB) return a + b.substr(1);
  if (slashA || slashB) return a + b;
  return a + "/" + b;
}

std::string ParentDirectory(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  std::size_t slash = trimmed.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return trimmed.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  std::size_t slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

} // namespace FileSystem
