// Naming rules of new workspace files: messages, extensions, free paths, home folder and emptiness.

#include "dialogs/FileNaming.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Calls the naming rules directly and compares the returned paths or the exact text of the error
// raised. Pure text rules run as plain tests, while those that look at the disk use a temporary
// folder that is removed afterwards. MessageOf turns a refusal into a string, so accepted and
// refused names can share one table.
class FileNamingTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/naming-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Dir = pattern;
  }
  void TearDown() override { fs::remove_all(Dir); }
  std::string Dir;
};

// Only EFileNameError is caught, and an empty result means accepted. An exception of another type
// leaves the helper and fails the test.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EFileNameError& e) {
    return e.what();
  }
  return "";
}

TEST(FileNaming, ValidateFileNameMessages) {
  // The names . and .. get the folder message and not the leading dot one, so the path rule comes
  // first. Bytes above 0x7F, the number sign and even the DEL byte are accepted.
  struct Case {
    std::string name, message;
  } cases[] = {
      {"", "Enter a name without folder paths."},
      {".", "Enter a name without folder paths."},
      {"..", "Enter a name without folder paths."},
      {"a/b.calc", "Enter a name without folder paths."},
      {"a\\b.calc", "Enter a name without folder paths."},
      {".hidden.calc", "Choose a name without a leading dot."},
      {"plot (1).png", "The name contains an unsupported character."},
      {"a:b.calc", "The name contains an unsupported character."},
      {"tab\tname.calc", "The name contains an unsupported character."},
      {"x[1].calc", "The name contains an unsupported character."},
      {"r\xC3\xA9sum\xC3\xA9 #2.calc", ""},
      {"del\x7F.calc", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MessageOf([&] { ValidateFileName(c.name); }), c.message) << c.name;
}

TEST(FileNaming, Extensions) {
  // A dot in a folder part does not start an extension, nor does the leading dot of a hidden name.
  EXPECT_EQ(LowerExtension("dir.v2/name"), "");
  EXPECT_EQ(LowerExtension(".hidden"), "");
  EXPECT_EQ(LowerExtension("A.Calc"), ".calc");
  EXPECT_TRUE(IsImportableExtension("x/PLOT.PNG"));
  EXPECT_TRUE(IsImportableExtension("a.calc"));
  // An .sm file is not counted here, although ImportFileIntoFolder takes it for conversion.
  EXPECT_FALSE(IsImportableExtension("sheet.sm"));
}

TEST_F(FileNamingTest, NewFilePathChecksInOrder) {
  EXPECT_EQ(MessageOf([&] { NewFilePath(Dir + "/missing", "a.calc", ".calc"); }),
            "Destination folder not found: " + Dir + "/missing");
  EXPECT_EQ(MessageOf([&] { NewFilePath(Dir, "work.txt", ".calc"); }), "Enter a .calc filename.");
  EXPECT_EQ(MessageOf([&] { NewFilePath(Dir, "work", ".calc"); }), "Enter a .calc filename.");
  // The folder is normalised, dropping the /./ part, while the typed name keeps its capitals,
  // extension included.
  EXPECT_EQ(NewFilePath(Dir + "/./", "WORK.CALC", ".calc"), Dir + "/WORK.CALC");
  fs::create_directory(Dir + "/sub");
  EXPECT_EQ(NewFilePathAnyExt(Dir + "/sub/..", "folder"), Dir + "/folder");

  std::ofstream(Dir + "/taken.calc") << "x";
  // The dangling link still occupies its name, so it blocks a new file just as taken.calc does.
  fs::create_symlink(Dir + "/nowhere", Dir + "/dangling.calc");
  EXPECT_EQ(MessageOf([&] { NewFilePath(Dir, "taken.calc", ".calc"); }),
            "A file or folder with this name already exists.");
  EXPECT_EQ(MessageOf([&] { NewFilePath(Dir, "dangling.calc", ".calc"); }),
            "A file or folder with this name already exists.");
  EXPECT_TRUE(PathExists(Dir + "/dangling.calc"));
}

TEST_F(FileNamingTest, HomeFolderAndEmptiness) {
  // The value is copied into a string first, because setenv may invalidate the pointer getenv
  // returned.
  std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", Dir.c_str(), 1);
  EXPECT_EQ(NewFilePathAnyExt("~", "n"), Dir + "/n");
  setenv("HOME", oldHome.c_str(), 1);

  EXPECT_TRUE(IsFolderEmpty(Dir));
  // A hidden file counts as content, so a folder that merely looks empty in a plain listing is not
  // empty.
  std::ofstream(Dir + "/.hidden") << "x";
  EXPECT_FALSE(IsFolderEmpty(Dir));
  EXPECT_EQ(MessageOf([&] { IsFolderEmpty(Dir + "/none"); }), "Folder not found: " + Dir + "/none");
}

} // namespace
