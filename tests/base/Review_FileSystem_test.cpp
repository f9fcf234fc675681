// New files take the process umask, and finding it out never changes it, also from several threads.
#include "base/FileSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

TEST(ReviewFileSystem, UmaskIsReadWithoutBeingChangedUnderConcurrentWriters) {
  char pattern[] = "/tmp/review-umask-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  const mode_t old = ::umask(027);

  // A write into a missing folder looks the umask up and fails at once: a tight loop over the lookup.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 3000; ++i) {
        try {
          FileSystem::WriteFileAtomic(folder + "/missing/x.txt", "x");
        } catch (const FileSystem::EFileError&) {
          ++failures;
        }
      }
    });
  for (std::thread& thread : threads) thread.join();
  const mode_t after = ::umask(old);

  EXPECT_EQ(failures.load(), 4 * 3000);
  EXPECT_EQ(after, static_cast<mode_t>(027));
  ::umask(027);
  ASSERT_TRUE(FileSystem::CreateFileExclusive(folder + "/new.txt", "x"));
  FileSystem::WriteFileAtomic(folder + "/atomic.txt", "x");
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat((folder + "/new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(::stat((folder + "/atomic.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  std::filesystem::remove_all(folder);
}

} // namespace
