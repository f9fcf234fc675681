// The file primitives: refused links and FIFOs, atomic and exclusive writes, saves, removal, paths.

#include "base/FileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "TestChild.h"
#include "WorkerStack.h"

namespace fs = std::filesystem;
using namespace FileSystem;

namespace {

// Exercises the file functions on real files and checks what is left on disk: contents, permission
// bits, inodes and stray temporaries. The fixture gives each test a fresh folder below /tmp and
// deletes it afterwards, so a test that closes a folder with chmod has to reopen it first. Saves
// that must meet a refused permission, a size limit or a sudden kill run in a child through
// RunInChild, whose string result tells how the child ended. The parent then inspects the files
// that the child left.
class FileSystemTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so the pattern must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/fs-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Dir = pattern;
    // Copies of in-place saves go below the test's folder, not into the user's state folder.
    ::setenv("XDG_STATE_HOME", (Dir + "/state").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(Dir); }
  std::string Path(const std::string& name) const { return Dir + "/" + name; }
  // The stream is a temporary that closes at the end of the statement, so the text is in the file
  // when Write returns. An existing file is truncated but keeps its inode and mode.
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // A file that cannot be opened reads as an empty string, so a missing file shows up as a text
  // mismatch.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string Dir;
};

TEST_F(FileSystemTest, ReadRegularFileRefusesLinksFifosAndOversizedFiles) {
  Write(Path("a.calc"), "x = 1\n");
  fs::create_symlink(Path("a.calc"), Path("link.calc"));
  ASSERT_EQ(mkfifo(Path("pipe.calc").c_str(), 0600), 0);
  // One byte over the limit of 100 used below. The same file passes with a limit of 101, which
  // pins the limit as inclusive.
  Write(Path("big.calc"), std::string(101, 'x'));

  std::string text;
  EXPECT_EQ(ReadRegularFile(Path("a.calc"), text, 100), TReadStatus::Ok);
  EXPECT_EQ(text, "x = 1\n");
  EXPECT_EQ(ReadRegularFile(Path("link.calc"), text, 100), TReadStatus::NotRegular);
  // The fourth argument admits a link, which is refused by default.
  EXPECT_EQ(ReadRegularFile(Path("link.calc"), text, 100, true), TReadStatus::Ok);
  // A FIFO must neither block nor be read.
  EXPECT_EQ(ReadRegularFile(Path("pipe.calc"), text, 100), TReadStatus::NotRegular);
  EXPECT_EQ(ReadRegularFile(Path("big.calc"), text, 100), TReadStatus::TooLarge);
  // The text is filled even though the status is TooLarge, so a caller must go by the status and
  // not by whether the text is empty.
  EXPECT_EQ(text.size(), 101u);
  EXPECT_EQ(ReadRegularFile(Path("big.calc"), text, 101), TReadStatus::Ok);
  EXPECT_EQ(ReadRegularFile(Path("none.calc"), text, 100), TReadStatus::Missing);
}

TEST_F(FileSystemTest, AtomicWriteKeepsPermissionBitsAndLeavesNoTemporary) {
  Write(Path("doc.calc"), "old");
  // 0640 is not what a new file gets under the common umask 0022 (0644), so finding it again shows
  // that the mode was carried over from the old file.
  ASSERT_EQ(chmod(Path("doc.calc").c_str(), 0640), 0);
  WriteFileAtomic(Path("doc.calc"), "new text");
  EXPECT_EQ(Read(Path("doc.calc")), "new text");
  EXPECT_EQ(StatPath(Path("doc.calc")).Mode, 0640u);
  int entries = 0;
  for (auto& e : fs::directory_iterator(Dir)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

// Work files are replaced as user files are, only without waiting for the disk: a reader of the
// old file keeps reading it whole, the permission bits stay, and no temporary is left.
TEST_F(FileSystemTest, WorkFilesAreReplacedWhole) {
  Write(Path("document.pdf"), "old pdf");
  ASSERT_EQ(chmod(Path("document.pdf").c_str(), 0604), 0);
  // Opened before the replacement and read only after it. The descriptor stays with the old inode,
  // so it yields "old pdf" only if the new text went into another file; truncating in place would
  // break this reader.
  std::ifstream reader(Path("document.pdf"));
  ReplaceWorkFile(Path("document.pdf"), "new pdf", "preview-");
  EXPECT_EQ(Read(Path("document.pdf")), "new pdf");
  EXPECT_EQ(StatPath(Path("document.pdf")).Mode, 0604u);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "old pdf");

  // A new file has no old mode to keep, so the umask decides: 0666 without 0022 gives 0644. The
  // umask belongs to the whole process and is put back right after the call.
  const mode_t mask = ::umask(0022);
  ReplaceWorkFile(Path("document.typ"), "= New", "next-");
  ::umask(mask);
  EXPECT_EQ(Read(Path("document.typ")), "= New");
  EXPECT_EQ(StatPath(Path("document.typ")).Mode, 0644u);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(Dir)) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"document.pdf", "document.typ"}));
  EXPECT_THROW(ReplaceWorkFile(Path("missing/document.typ"), "x"), EFileError);
}

TEST_F(FileSystemTest, ExclusiveCreationNeverReplaces) {
  EXPECT_TRUE(CreateFileExclusive(Path("n.txt"), "first"));
  EXPECT_FALSE(CreateFileExclusive(Path("n.txt"), "second"));
  EXPECT_EQ(Read(Path("n.txt")), "first");
  // A plain creating open would follow this link and make its missing target. Exclusive creation
  // has to count the link itself as an existing entry, and the target must not appear.
  fs::create_symlink(Path("missing-target"), Path("dangling"));
  EXPECT_FALSE(CreateFileExclusive(Path("dangling"), "x"));
  EXPECT_FALSE(fs::exists(Path("missing-target")));
  EXPECT_TRUE(CopyFileExclusive(Path("n.txt"), Path("copy.txt"), 1000));
  EXPECT_EQ(Read(Path("copy.txt")), "first");
  EXPECT_FALSE(CopyFileExclusive(Path("n.txt"), Path("copy.txt"), 1000));
}

TEST_F(FileSystemTest, SaveThroughLinksWritesTheTargetAndKeepsItsMode) {
  fs::create_directory(Path("real"));
  Write(Path("real/doc.calc"), "old");
  ASSERT_EQ(chmod(Path("real/doc.calc").c_str(), 0604), 0);
  fs::create_symlink("real/doc.calc", Path("hop.calc"));
  // The chain is doc.calc to hop.calc to real/doc.calc. Both targets are relative and resolve
  // against the folder that holds the link.
  fs::create_symlink("hop.calc", Path("doc.calc"));
  EXPECT_EQ(FollowLinks(Path("doc.calc")), Path("real/doc.calc"));
  SaveFileReplacing(Path("doc.calc"), "new");
  EXPECT_TRUE(fs::is_symlink(Path("doc.calc")));
  EXPECT_EQ(Read(Path("real/doc.calc")), "new");
  EXPECT_EQ(StatPath(Path("real/doc.calc")).Mode, 0604u);
  // One entry means that no temporary was left beside the target, the folder where a replacement
  // would put it.
  EXPECT_EQ(std::distance(fs::directory_iterator(Path("real")), fs::directory_iterator{}), 1);
  // Two links that point at each other have no final target; FollowLinks must throw instead of
  // circling forever.
  fs::create_symlink("loop2", Path("loop1"));
  fs::create_symlink("loop1", Path("loop2"));
  EXPECT_THROW(FollowLinks(Path("loop1")), EFileError);
}

// Hidden temporary names left in a folder.
int Temporaries(const std::string& folder) {
  int count = 0;
  // Names from HiddenTempPath begin with a dot, and the comparison adds 1 for each such name. The
  // documents in these tests have no leading dot, so they are not counted.
  for (const auto& e : fs::directory_iterator(folder)) count += e.path().filename().string()[0] == '.';
  return count;
}

TEST_F(FileSystemTest, SaveReplacesAnOrdinaryFileAndWritesAHardLinkedOneInPlace) {
  // One text is longer than the old 9 bytes and one is shorter. Writing "short" in place without
  // cutting the file would leave "shortext\n".
  for (const std::string text : {"a longer text than before\n", "short"}) {
    SCOPED_TRACE(text);
    Write(Path("plain.calc"), "old text\n");
    Write(Path("linked.calc"), "old text\n");
    // Renaming a new file over linked.calc would give that name a new inode and leave
    // other-link.calc with the old text. That is why a file with two links is written in place.
    fs::create_hard_link(Path("linked.calc"), Path("other-link.calc"));
    const TFileStamp plain = StatPath(Path("plain.calc"));
    const TFileStamp linked = StatPath(Path("linked.calc"));
    EXPECT_EQ(linked.Links, 2u);
    SaveFileReplacing(Path("plain.calc"), text);
    SaveFileReplacing(Path("linked.calc"), text);
    EXPECT_EQ(Read(Path("plain.calc")), text);
    EXPECT_NE(StatPath(Path("plain.calc")).Inode, plain.Inode); // replaced atomically
    EXPECT_EQ(StatPath(Path("linked.calc")).Inode, linked.Inode);
    EXPECT_EQ(Read(Path("other-link.calc")), text); // both names keep one file
    EXPECT_EQ(Temporaries(Dir), 0);
    // The next round creates this link again, and create_hard_link throws if the name exists.
    fs::remove(Path("other-link.calc"));
  }
}

// Permission bits are obeyed as write() obeys them; a folder that refuses a new file still lets
// its writable documents be saved, in place.
TEST_F(FileSystemTest, SaveObeysPermissionsAndWritesInPlaceWhereTheFolderRefusesANewFile) {
  struct Case {
    std::string Name;
    mode_t FolderMode, FileMode;
    std::string Result; // "" when saved
  };
  const std::vector<Case> cases = {
      {"read-only file", 0777, 0444, "Could not write {path}: Permission denied"},
      {"read-only file in a closed folder", 0555, 0444, "Could not write {path}: Permission denied"},
      {"writable file in a closed folder", 0555, 0666, ""},
  };
  // mkdtemp creates the folder with mode 0700; 0755 lets other users pass through it too.
  ASSERT_EQ(chmod(Dir.c_str(), 0755), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The modes appear in decimal, so 0777 and 0444 give "511-292". The three pairs differ, and
    // each case gets its own folder.
    const std::string folder = Path(std::to_string(c.FolderMode) + "-" + std::to_string(c.FileMode));
    const std::string file = folder + "/doc.calc";
    fs::create_directory(folder);
    Write(file, "old text\n");
    ASSERT_EQ(chmod(file.c_str(), c.FileMode), 0);
    // The folder is closed last, because with 0555 the document could no longer be created in it.
    ASSERT_EQ(chmod(folder.c_str(), c.FolderMode), 0);
    const ino_t inode = StatPath(file).Inode;
    // The child returns an empty string after a save; an exception comes back as "exception: "
    // followed by its message, which is the form built for the comparison below.
    const std::string result = RunInChild([&] {
      SaveFileReplacing(file, "new text\n");
      return std::string();
    }, true);
    std::string expected = c.Result;
    if (!expected.empty()) expected = "exception: " + std::regex_replace(expected, std::regex("\\{path\\}"), file);
    EXPECT_EQ(result, expected);
    EXPECT_EQ(Read(file), c.Result.empty() ? "new text\n" : "old text\n");
    // The inode stays the same in all three cases: two saves are refused, and the third writes
    // into the existing file.
    EXPECT_EQ(StatPath(file).Inode, inode);
    EXPECT_EQ(StatPath(file).Mode, c.FileMode);
    EXPECT_EQ(Temporaries(folder), 0);
    // Without write permission on the folder, TearDown could not delete the document inside it.
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  }
}

// Beyond a file-size limit the save fails with the system's reason, the old text whole and no
// temporary file left, whether the file is replaced or written in place.
TEST_F(FileSystemTest, SaveBeyondAFileSizeLimitFailsAndKeepsTheOldText) {
  Write(Path("plain.calc"), "old text\n");
  Write(Path("linked.calc"), "old text\n");
  fs::create_hard_link(Path("linked.calc"), Path("other-link.calc"));
  // Twice the 4096 bytes that the child is allowed to write to a file.
  const std::string big(8192, 'x');
  for (const std::string name : {"plain.calc", "linked.calc"}) {
    SCOPED_TRACE(name);
    const std::string result = RunInChild([&] {
      // By default SIGXFSZ ends the process. When it is ignored, the write fails with EFBIG
      // instead, which becomes the "File too large" in the message.
      std::signal(SIGXFSZ, SIG_IGN); // as the program does
      SaveFileReplacing(Path(name), big);
      return std::string();
    }, false, 4096);
    EXPECT_EQ(result, "exception: Could not write " + Path(name) + ": File too large");
    EXPECT_EQ(Read(Path(name)), "old text\n");
    EXPECT_EQ(Temporaries(Dir), 0);
  }
}

// Name of the step at which KillAtStep strikes; null lets every step pass. It is a global because
// the hook is a plain function that receives only the step's name.
const char* StopAt = nullptr;

// SIGKILL cannot be caught, and no destructor or cleanup code runs after it, so the disk stays
// exactly as the save had left it at that step.
void KillAtStep(const char* step) {
  if (StopAt && std::string(step) == StopAt) ::raise(SIGKILL);
}

// Sorted names, so that two listings can be compared directly. A folder that does not exist gives
// an empty list.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (fs::is_directory(folder))
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A save killed at any step leaves the whole old or the whole new text: in the file, or in a copy
// the next opening finds. Whatever the step, the opening leaves no temporary file behind.
TEST_F(FileSystemTest, ASaveKilledAtAnyStepLeavesTheOldOrTheNewTextWhole) {
  // Road selects how the document is set up, which decides between replacing it and writing in
  // place. Step must match a name that the save passes to its hook on that road.
  struct Case {
    std::string Road;
    std::string Step;
  };
  const std::vector<Case> cases = {
      {"replace", "temporary written"},  {"hard link", "copy written"},   {"hard link", "half written"},
      {"hard link", "in place written"}, {"closed folder", "copy written"}, {"closed folder", "half written"},
      {"closed folder", "in place written"},
  };
  ASSERT_EQ(chmod(Dir.c_str(), 0755), 0);
  // About 110,000 bytes against 17 for the new text, so a write in place that stops halfway can
  // leave a mix of both.
  const std::string oldText = "# The old text of this document\n" + std::string(110000, 'o') + "\n";
  const std::string newText = "# Short new text\n";
  const std::string recovery = Path("saves");
  fs::create_directory(recovery);
  ASSERT_EQ(chmod(recovery.c_str(), 0777), 0);
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Road + ", killed at " + c.Step);
    const std::string folder = Path("case" + std::to_string(++round));
    const std::string doc = folder + "/doc.calc";
    fs::create_directory(folder);
    Write(doc, oldText);
    // The second name has to be made before the folder may be closed, and before the listing that
    // is compared after the kill.
    if (c.Road == "hard link") fs::create_hard_link(doc, folder + "/second.calc");
    ASSERT_EQ(chmod(doc.c_str(), 0666), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.Road == "closed folder" ? 0555 : 0777), 0);
    const std::vector<std::string> before = Entries(folder);
    const std::string result = RunInChild([&] {
      // Set inside the child, so the parent's own calls further down run without a hook.
      StopAt = c.Step.c_str();
      SetSaveStepHook(KillAtStep);
      SaveFileReplacing(doc, newText, recovery);
      // Reached only if the save never announced the step. The assertion below then fails, so a
      // misspelled or dropped step cannot pass unnoticed.
      return std::string("not stopped");
    }, true);
    ASSERT_EQ(result, "killed by signal 9");

    const std::string onDisk = Read(doc);
    TInterruptedSave found;
    const bool offered = FindInterruptedSave(doc, found, recovery);
    // A file that is wholly old or wholly new is acceptable with or without an offer. Only a mix
    // makes the recovery copy indispensable.
    if (onDisk != oldText && onDisk != newText) {
      EXPECT_TRUE(offered) << "the file holds a mix and nothing offers the whole text";
    }
    if (offered) {
      // The offer must hold the complete new text, whatever state the document is in.
      EXPECT_EQ(found.Text, newText);
      DiscardInterruptedSave(found);
    }
    // Same names as before the save: the temporary is gone, and a second hard link is still there.
    EXPECT_EQ(Entries(folder), before);
    EXPECT_TRUE(Entries(recovery).empty()) << Entries(recovery).front();
    TInterruptedSave again;
    // After the discard nothing may be offered again, or each opening would bring up the same
    // save.
    EXPECT_FALSE(FindInterruptedSave(doc, again, recovery));
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  }
}

// A temporary file of a save that is still running is left alone; a stale one goes with the next
// opening or save of its document, and the temporaries of another document stay.
TEST_F(FileSystemTest, StaleTemporariesGoAndRunningOnesStay) {
  Write(Path("doc.calc"), "text\n");
  // The name carries the document's own name, which is how temporaries of doc.calc are told from
  // those of other.calc in the same folder.
  const std::string stale = Path(".doc.calc.save-{00000000-0000-0000-0000-000000000001}.tmp");
  const std::string running = Path(".doc.calc.save-{00000000-0000-0000-0000-000000000002}.tmp");
  const std::string other = Path(".other.calc.save-{00000000-0000-0000-0000-000000000003}.tmp");
  for (const std::string& name : {stale, running, other}) Write(name, "partial");
  // flock locks belong to the open file and not to the process. A second open of this file, even
  // from this same process, finds it locked, so the test can play the running save itself.
  const int held = ::open(running.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  TInterruptedSave found;
  // There is nothing to recover, yet the call still clears the stale temporary.
  EXPECT_FALSE(FindInterruptedSave(Path("doc.calc"), found));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists(other));

  Write(stale, "partial");
  SaveFileReplacing(Path("doc.calc"), "new\n");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(running));
  ::close(held);
  // Closing the descriptor released the lock, so the file that was spared a moment ago now counts
  // as stale.
  SaveFileReplacing(Path("doc.calc"), "newer\n");
  EXPECT_FALSE(fs::exists(running));
  EXPECT_TRUE(fs::exists(other));
}

// Work folders named after a process go when that process has ended, never while it runs; folders
// held by a lock go only when no program holds them.
TEST_F(FileSystemTest, WorkFoldersOfEndedProgramsAreSwept) {
  // The child writes one byte once it has tried to take its lock. The parent waits for that byte,
  // so the sweeps below cannot run before the lock is in place.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t live = ::fork();
  ASSERT_GE(live, 0);
  if (live == 0) {
    ::close(ready[0]);
    // Lives in the child until it is killed, since the child stays in pause().
    TFolderLock lock;
    fs::create_directory(Dir + "/held-by-child");
    const bool held = lock.Hold(Dir + "/held-by-child");
    (void)!::write(ready[1], held ? "1" : "0", 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(answer, '1');
  // Exits at once and is reaped by waitpid, so its number belongs to no process any more. An
  // unreaped child would still exist as a zombie.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);

  const std::string build = Path(".calc-build");
  const std::string self = std::to_string(::getpid());
  // Covers an ended process with and without a suffix after its number, a living child, this
  // process, a name without a number, and a prefix that is never swept. Each folder has a
  // subfolder, so removal must work on folders that are not empty.
  for (const std::string& name :
       {"preview-" + std::to_string(ended), "render-" + std::to_string(ended) + "-3", "preview-" + std::to_string(live),
        "render-" + self + "-1", std::string("render-x-1"), "other-" + std::to_string(ended)})
    fs::create_directories(build + "/" + name + "/inner");
  RemoveFoldersOfEndedPrograms(build, "preview-");
  RemoveFoldersOfEndedPrograms(build, "render-");
  // Only the two folders of the ended process under the swept prefixes are gone. "render-x-1"
  // stays because it names no process.
  EXPECT_EQ(Entries(build), (std::vector<std::string>{"other-" + std::to_string(ended), "preview-" + std::to_string(live),
                                                      "render-" + self + "-1", std::string("render-x-1")}));

  // No one ever locks this folder, so it goes in the first sweep.
  fs::create_directories(Dir + "/held-stale/inner");
  TFolderLock mine;
  fs::create_directory(Dir + "/held-mine");
  ASSERT_TRUE(mine.Hold(Dir + "/held-mine"));
  RemoveUnheldFolders(Dir, "held-");
  EXPECT_TRUE(fs::exists(Dir + "/held-by-child"));
  EXPECT_TRUE(fs::exists(Dir + "/held-mine"));
  EXPECT_FALSE(fs::exists(Dir + "/held-stale"));
  ::kill(live, SIGKILL);
  ::waitpid(live, nullptr, 0);
  // The kernel dropped the child's lock when the child died, and waitpid made sure that had
  // happened. The lock in `mine` is still held, so that folder survives this sweep too.
  RemoveUnheldFolders(Dir, "held-");
  EXPECT_FALSE(fs::exists(Dir + "/held-by-child"));
  EXPECT_TRUE(fs::exists(Dir + "/held-mine"));
}

TEST_F(FileSystemTest, NewFilesAreExclusiveAndCopiesRefuseFifos) {
  Write(Path("a"), "same");
  EXPECT_TRUE(WriteNewFile(Path("b"), "same"));
  EXPECT_FALSE(WriteNewFile(Path("b"), "other"));
  EXPECT_EQ(Read(Path("b")), "same");
  EXPECT_TRUE(FilesIdentical(Path("a"), Path("b")));
  EXPECT_TRUE(CopyToNewFile(Path("a"), Path("c")));
  EXPECT_FALSE(CopyToNewFile(Path("a"), Path("c")));
  // Same length as "same" with a different last byte, so comparing sizes alone would not be
  // enough.
  Write(Path("d"), "samf");
  EXPECT_FALSE(FilesIdentical(Path("a"), Path("d")));
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer appears; with no writer here, a
  // plain open would hang the test.
  EXPECT_FALSE(FilesIdentical(Path("a"), Path("pipe")));
  EXPECT_THROW(CopyToNewFile(Path("pipe"), Path("e")), EFileError);
  // The refused copy must not leave an empty target behind.
  EXPECT_FALSE(fs::exists(Path("e")));
}

TEST_F(FileSystemTest, RemoveTreeNeverFollowsLinks) {
  fs::create_directories(Path("outside/keep"));
  Write(Path("outside/keep/file"), "precious");
  fs::create_directories(Path("tree/sub"));
  Write(Path("tree/sub/a"), "a");
  // Following this link during the removal would delete the folder outside the tree.
  fs::create_directory_symlink(Path("outside"), Path("tree/sub/link"));
  EXPECT_TRUE(RemoveTree(Path("tree")));
  EXPECT_FALSE(fs::exists(Path("tree")));
  EXPECT_EQ(Read(Path("outside/keep/file")), "precious");
  // A link given as the root is removed as a link.
  fs::create_directory_symlink(Path("outside"), Path("root-link"));
  EXPECT_TRUE(RemoveTree(Path("root-link")));
  EXPECT_TRUE(fs::exists(Path("outside/keep/file")));
  // A path that is already absent counts as removed.
  EXPECT_TRUE(RemoveTree(Path("does-not-exist")));
}

// However the argument spells a link (trailing slashes, "." steps, relative or absolute), the
// link itself goes and its target keeps every file; a spelling that names no entry of its own
// removes nothing.
TEST_F(FileSystemTest, RemoveTreeNeverFollowsALinkWhateverTheSpelling) {
  struct Case {
    std::string Spelling; // relative to the test folder; "@" makes it relative to the current folder
    bool Removed;         // the link is gone afterwards
  };
  // With a trailing slash or "/." the system itself would resolve the link to its target, so these
  // spellings have to be reduced to the link first. "link/.." names a parent folder and not the
  // link, so the call returns false and the link stays.
  const std::vector<Case> cases = {
      {"link", true},   {"link/", true},   {"link//", true}, {"link/.", true},
      {"link/./", true}, {"@link/", true}, {"link/..", false}, {"link/../", false},
  };
  fs::create_directories(Path("victim/sub"));
  const std::string here = fs::current_path().string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Spelling);
    // Written anew in each round, so damage done by one spelling does not show up as a failure of
    // the next.
    Write(Path("victim/keep"), "precious");
    Write(Path("victim/sub/deep"), "deep");
    fs::create_directory_symlink("victim", Path("link"));
    std::string argument = Path(c.Spelling);
    if (c.Spelling[0] == '@') {
      ASSERT_EQ(::chdir(Dir.c_str()), 0);
      argument = c.Spelling.substr(1);
    }
    const bool result = RemoveTree(argument);
    // Goes back before any expectation is checked, so a failure cannot leave later tests in a
    // folder that TearDown deletes.
    ASSERT_EQ(::chdir(here.c_str()), 0);
    EXPECT_EQ(result, c.Removed);
    EXPECT_EQ(fs::is_symlink(Path("link")), !c.Removed);
    EXPECT_EQ(Read(Path("victim/keep")), "precious");
    EXPECT_EQ(Read(Path("victim/sub/deep")), "deep");
    // Clears the link that the ".." cases leave in place. Where it is already gone, fs::remove
    // just returns false.
    fs::remove(Path("link"));
  }
  // A real folder spelled with a trailing slash is removed with its links, never their targets.
  fs::create_directories(Path("tree/inner"));
  fs::create_directory_symlink(Path("victim"), Path("tree/inner/to-victim"));
  EXPECT_TRUE(RemoveTree(Path("tree") + "//"));
  EXPECT_FALSE(fs::exists(Path("tree")));
  EXPECT_EQ(Read(Path("victim/sub/deep")), "deep");
}

TEST_F(FileSystemTest, EnsureRealDirectoryRefusesLinks) {
  EnsureRealDirectory(Path("a/b/c"));
  EXPECT_TRUE(fs::is_directory(Path("a/b/c")));
  fs::create_directory_symlink(Path("a"), Path("l"));
  // The link leads to a real folder and is still refused: the last entry must itself be a
  // directory.
  EXPECT_THROW(EnsureRealDirectory(Path("l")), EFileError);
}

TEST_F(FileSystemTest, EnsureRealDirectoryTakesAnyDepthOnAWorkerStack) {
  auto levels = [](int n) {
    std::string path;
    for (int k = 0; k < n; ++k) path += "d/";
    return path;
  };
  // As deep as a path the system accepts: every level is made.
  const std::string deep = Path("ok/") + levels(1500);
  EXPECT_EQ(WorkerStackOutcome([&] { EnsureRealDirectory(deep); }), "");
  EXPECT_TRUE(fs::is_directory(deep));
  // Far deeper (a hostile package entry): refused with the system's reason, nothing made.
  const std::string hostile = Path("deep/") + levels(30000);
  const std::string outcome = WorkerStackOutcome([&] { EnsureRealDirectory(hostile); });
  EXPECT_NE(outcome.find("File name too long"), std::string::npos) << outcome.substr(0, 200);
  EXPECT_FALSE(fs::exists(Path("deep")));
}

TEST_F(FileSystemTest, NamesAndPaths) {
  EXPECT_TRUE(std::regex_match(NewGuid(), std::regex(R"(\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\})")));
  std::string temp = HiddenTempPath("/x/y", "save-as-");
  // The 36 characters between the braces are 32 hex digits and 4 dashes.
  EXPECT_TRUE(std::regex_match(temp, std::regex(R"(/x/y/\.save-as-\{[0-9A-F-]{36}\}\.tmp)"))) << temp;
  EXPECT_EQ(JoinPath("a/", "/b"), "a/b");
  EXPECT_EQ(JoinPath("a", "b"), "a/b");
  EXPECT_EQ(ParentDirectory("/a/b.calc"), "/a");
  // A bare name gives an empty parent, not ".".
  EXPECT_EQ(ParentDirectory("b.calc"), "");
  EXPECT_EQ(BaseName("/a/b.calc"), "b.calc");
  fs::create_directories(Path("doc/img"));
  // By its spelling this path lies inside doc, but it resolves to /tmp. The check below therefore
  // fails if only the prefixes of the paths are compared.
  fs::create_directory_symlink("/tmp", Path("doc/escape"));
  EXPECT_TRUE(IsInsideFolder(Path("doc"), Path("doc/img")));
  EXPECT_FALSE(IsInsideFolder(Path("doc"), Path("doc/escape")));
}

} // namespace
