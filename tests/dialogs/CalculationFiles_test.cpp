// Save as with the dependent files: copies, numbered names, rewritten references, refusals, failures.

#include "dialogs/CalculationFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs SaveCalculationAs on real files in a temporary folder and checks the text handed back, the
// files written and the error messages. Each test fills src/ and often dst/ through Write, saves
// through Save or directly, then inspects the outcome with Read and Listing. Save turns exceptions
// into strings, so success is the empty string and refusals can be compared as text. The document
// itself is passed as text, so src/doc.calc need not exist; its path only tells where references
// start from. NewText receives the rewritten document and lives as long as the test's fixture
// object.
class SaveAsTest : public ::testing::Test {
protected:
  // mkdtemp fills in the X characters of the array, so it has to be writable. Src and Dst end in a
  // slash because the tests append file names to them directly.
  void SetUp() override {
    char pattern[] = "/tmp/save-as-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Root = pattern;
    Src = Root + "/src/";
    Dst = Root + "/dst/";
    fs::create_directories(Src);
    fs::create_directories(Dst);
  }
  void TearDown() override { fs::remove_all(Root); }

  static void Write(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a save reads it.
    std::ofstream(path, std::ios::binary) << content;
  }
  // A file that can't be opened reads as "", the same as an empty one; Listing is what tells them
  // apart.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Every entry below a folder, relative, sorted.
  static std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      names.push_back(fs::relative(e.path(), folder).string());
    // Directory iteration has no defined order, so the comparisons with fixed lists depend on this
    // sort. Folders are entries too, which is why "img" appears in the expected lists.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Saves Text of src/doc.calc as dst/<name>; returns the error message or "".
  std::string Save(const std::string& text, const std::string& name = "doc.calc", bool confirm = true) {
    try {
      SaveCalculationAs(text, Src + "doc.calc", Dst + name, confirm, NewText);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  std::string Root, Src, Dst, NewText;
};

TEST_F(SaveAsTest, DifferingImageGetsNumberedNameAndEveryReferenceIsRewritten) {
  Write(Src + "img/plot.png", "new plot");
  Write(Src + "logo.png", "logo");
  Write(Src + "part.calc", "Part\n![p](img/plot.png)\n");
  Write(Dst + "img/plot.png", "old plot");
  Write(Dst + "logo.png", "logo");
  const std::string text =
      "---\n"
      "title: \"T\"\n"
      "cover-image: img/plot.png  \n"
      "client-image: \"logo.png\"\n"
      "header-image: 'img/plot.png'\n"
      "---\n"
      "Body ![a](img/plot.png) and ![b](./img/plot.png)\n"
      "\n"
      "| Picture | Note |\n"
      "| --- | --- |\n"
      "| ![c](img/plot.png) | x |\n"
      ": Caption ![d](img/plot.png)\n"
      "\n"
      ">> include \"part.calc\" <<\n"
      "`![code](img/plot.png)` % not a comment\n"
      "% ![comment](img/plot.png)\n"
      ">>\n"
      "% ![block](img/plot.png)\n"
      "<<\n";
  ASSERT_EQ(Save(text), "");
  const std::string expected =
      "---\n"
      "title: \"T\"\n"
      "cover-image: \"img/plot-2.png\"  \n"
      "client-image: \"logo.png\"\n"
      "header-image: \"img/plot-2.png\"\n"
      "---\n"
      "Body ![a](img/plot-2.png) and ![b](img/plot-2.png)\n"
      "\n"
      "| Picture | Note |\n"
      "| --- | --- |\n"
      "| ![c](img/plot-2.png) | x |\n"
      ": Caption ![d](img/plot-2.png)\n"
      "\n"
      ">> include \"part.calc\" <<\n"
      "`![code](img/plot.png)` % not a comment\n"
      "% ![comment](img/plot.png)\n"
      ">>\n"
      "% ![block](img/plot.png)\n"
      "<<\n";
  EXPECT_EQ(NewText, expected);
  EXPECT_EQ(Read(Dst + "doc.calc"), expected);
  EXPECT_EQ(Read(Dst + "img/plot.png"), "old plot");
  EXPECT_EQ(Read(Dst + "img/plot-2.png"), "new plot");
  // The new name also has to reach included calculations, or the copied part would show the old
  // plot.
  EXPECT_EQ(Read(Dst + "part.calc"), "Part\n![p](img/plot-2.png)\n");
  // The identical logo is reused, nothing else is written, no temporary file stays.
  EXPECT_EQ(Listing(Dst), (std::vector<std::string>{"doc.calc", "img", "img/plot-2.png", "img/plot.png",
                                                     "logo.png", "part.calc"}));
  // The source folder is untouched.
  EXPECT_EQ(Read(Src + "part.calc"), "Part\n![p](img/plot.png)\n");
}

TEST_F(SaveAsTest, CopiesIntoEmptyFolderAndReusesEarlierNumberedCopy) {
  Write(Src + "a/b/pic.png", "pic");
  Write(Src + "x.calc", ">> include \"y.calc\" <<\n");
  Write(Src + "y.calc", "![q](a/b/pic.png)\n");
  // y.calc is reached twice, through x.calc and directly. That is no cycle, so the save must
  // accept it and write one copy.
  const std::string text = ">> include \"x.calc\" <<\n>> include \"y.calc\" <<\n![p](a/b/pic.png)\n";
  ASSERT_EQ(Save(text), "");
  EXPECT_EQ(NewText, text);
  EXPECT_EQ(Read(Dst + "a/b/pic.png"), "pic");
  EXPECT_EQ(Read(Dst + "y.calc"), "![q](a/b/pic.png)\n");

  // A second save elsewhere finds a different pic.png and an identical earlier pic-2.png.
  const std::string other = Root + "/other/";
  Write(other + "a/b/pic.png", "different");
  Write(other + "a/b/pic-2.png", "pic");
  // Cleared so that the next check can't be met by the text left from the first save.
  NewText.clear();
  SaveCalculationAs(text, Src + "doc.calc", other + "doc.calc", true, NewText);
  EXPECT_EQ(NewText, ">> include \"x.calc\" <<\n>> include \"y.calc\" <<\n![p](a/b/pic-2.png)\n");
  EXPECT_EQ(Read(other + "y.calc"), "![q](a/b/pic-2.png)\n");
  // The absence of a pic-3.png shows that numbered candidates are compared by content before a new
  // number is taken.
  EXPECT_EQ(Listing(other), (std::vector<std::string>{"a", "a/b", "a/b/pic-2.png", "a/b/pic.png",
                                                       "doc.calc", "x.calc", "y.calc"}));
}

// References still hold when the folder stays the same, so nothing is looked up and missing files
// are no obstacle. No confirmation is needed because copy.calc does not exist yet.
TEST_F(SaveAsTest, SameFolderWritesTextUnchanged) {
  const std::string text = "![missing](nowhere.png)\n>> include \"absent.calc\" <<\n";
  SaveCalculationAs(text, Src + "doc.calc", Src + "copy.calc", false, NewText);
  EXPECT_EQ(NewText, text);
  EXPECT_EQ(Read(Src + "copy.calc"), text);
}

TEST_F(SaveAsTest, LineEndingsAndByteOrderMarkSurviveARewrite) {
  Write(Src + "p.png", "new");
  Write(Dst + "p.png", "old");
  // Mixes CR LF, lone CR and an unended last line, so a rewrite that split the text and joined it
  // with a single kind of line end would fail.
  const std::string text = "\xEF\xBB\xBF# T\r\n![a](p.png)\r\nx\ry\r![b](p.png)";
  ASSERT_EQ(Save(text), "");
  const std::string expected = "\xEF\xBB\xBF# T\r\n![a](p-2.png)\r\nx\ry\r![b](p-2.png)";
  EXPECT_EQ(NewText, expected);
  EXPECT_EQ(Read(Dst + "doc.calc"), expected);

  // A byte-order mark ahead of the front matter still opens it.
  Write(Dst + "q.png", "old");
  Write(Src + "q.png", "new");
  const std::string front = "\xEF\xBB\xBF---\ncover-image: q.png\n---\nBody\n";
  ASSERT_EQ(Save(front, "front.calc"), "");
  EXPECT_EQ(NewText, "\xEF\xBB\xBF---\ncover-image: \"q-2.png\"\n---\nBody\n");
}

// How a path is escaped depends on where it stands. In a table cell a\|b\\c.png names the file
// a|b\c.png, in body text the quotes are taken literally, and in front matter they are written as
// \". The new name must be escaped again for the same place.
TEST_F(SaveAsTest, TableCellPathsAreUnescapedAndEscapedAgain) {
  Write(Src + "a|b\\c.png", "new");
  Write(Dst + "a|b\\c.png", "old");
  Write(Src + "say \"x\".png", "new");
  Write(Dst + "say \"x\".png", "old");
  const std::string text = "| Img |\n| --- |\n| ![i](a\\|b\\\\c.png) |\n\n---\n\n"
                           "Not front matter ![j](say \"x\".png)\n";
  ASSERT_EQ(Save(text), "");
  EXPECT_EQ(NewText, "| Img |\n| --- |\n| ![i](a\\|b\\\\c-2.png) |\n\n---\n\n"
                     "Not front matter ![j](say \"x\"-2.png)\n");
  EXPECT_EQ(Read(Dst + "a|b\\c-2.png"), "new");

  const std::string front = "---\nheader-image: \"say \\\"x\\\".png\"\n---\n";
  // The first save already left an identical say "x"-2.png in the destination, so this one reuses
  // it and the number stays 2.
  ASSERT_EQ(Save(front, "front.calc"), "");
  EXPECT_EQ(NewText, "---\nheader-image: \"say \\\"x\\\"-2.png\"\n---\n");
}

TEST_F(SaveAsTest, RefusalsLeaveNothingBehind) {
  // One byte more than 1024 * 1024 = 1048576, the smallest size over the limit.
  Write(Src + "big.calc", std::string(1048577, 'x'));
  Write(Src + "img.calc", "x");
  // The two files include each other, and the document being saved is doc.calc itself, so the
  // circle closes on its name.
  Write(Src + "loop.calc", ">> include \"doc.calc\" <<\n");
  Write(Src + "doc.calc", ">> include \"loop.calc\" <<\n");
  Write(Root + "/outside.png", "o");
  // The link lies inside the source folder but its target doesn't, so the path text alone can't
  // reveal the problem.
  fs::create_symlink(Root + "/outside.png", Src + "link.png");
  fs::create_directory(Src + "folder.png");
  // An ordinary open of a pipe for reading waits for a writer, so a save that opened it before
  // checking its type would hang the test.
  ASSERT_EQ(mkfifo((Src + "pipe.png").c_str(), 0600), 0);
  struct Case {
    std::string Text;
    std::string Message;
  };
  const std::vector<Case> cases = {
      {"![x](../x.png)\n", "An associated file is outside the document folder: ../x.png"},
      {"![x](link.png)\n", "An associated file is outside the document folder: link.png"},
      {"![x](pipe.png)\n", "An associated file is not a regular file: pipe.png"},
      {"![x](folder.png)\n", "Associated file not found: folder.png"},
      {"![x](gone.png)\n", "Associated file not found: gone.png"},
      {">> include \"big.calc\" <<\n", "An included calculation exceeds 1 MB: big.calc"},
      {">> include \"sub/part.calc\" <<\n", "include accepts only a .calc filename in the same folder"},
      {">> include \"part.CALC\" <<\n", "include accepts only a .calc filename in the same folder"},
      {">> include part.calc <<\n", "include requires \"file.calc\""},
      {">> include \"loop.calc\" <<\n", "Circular include: doc.calc"},
      {">> include \"img.calc\" <<\n![i](img.calc)\n",
       "A file is referenced as both an image and a calculation: img.calc"},
      {"---\nheader-image: ../up.png\n---\n", "Header image must stay inside the document folder."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Save(c.Text), c.Message) << c.Text;
    // Checked after each case, while the destination has not yet been given any files: a refusal
    // must come before the first copy or folder is made.
    EXPECT_TRUE(fs::is_empty(Dst)) << c.Text;
  }
  EXPECT_EQ(Save("x", "doc.txt"), "Choose a .calc filename.");
  EXPECT_EQ(Save("x", "missing/doc.calc"), "Destination folder not found: " + Dst + "missing/");
  Write(Dst + "taken.calc", "old");
  // The only save in this test without confirmation; with it, an existing regular file may be
  // replaced, as OverwriteKeepsPermissionBits shows.
  EXPECT_EQ(Save("x", "taken.calc", false),
            "The destination calculation already exists. Confirm overwrite in Save as.");
  fs::create_symlink(Dst + "taken.calc", Dst + "link.calc");
  // Confirming the overwrite does not help here: a symbolic link is refused as a destination, and
  // the file it points to keeps its content.
  EXPECT_EQ(Save("x", "link.calc"), "Choose a regular destination file.");
  Write(Src + "pic.calc", "x");
  // The document and its included file would both need the name pic.calc in the destination, so
  // one would overwrite the other.
  EXPECT_EQ(Save(">> include \"pic.calc\" <<\n", "pic.calc"),
            "The destination filename conflicts with an associated calculation or image: pic.calc");
  EXPECT_EQ(Read(Dst + "taken.calc"), "old");
}

// Missing files are all named before anything is written; when the caller agrees, the document
// is saved without them, every file that exists is copied and their references stay as written.
TEST_F(SaveAsTest, MissingFilesAreNamedAndCanBeLeftOut) {
  Write(Src + "img/sketch-1.png", "sketch one");
  Write(Src + "part.calc", ">> include \"gone.calc\" <<\n![3](img/sketch-3.png)\n![1](img/sketch-1.png)\n");
  Write(Dst + "img/sketch-1.png", "another picture");
  const std::string text = "![1](img/sketch-1.png)\n![2](img/sketch-2.png)\n>> include \"part.calc\" <<\n"
                           "![2 again](img/sketch-2.png)\n";
  try {
    SaveCalculationAs(text, Src + "doc.calc", Dst + "doc.calc", true, NewText);
    ADD_FAILURE() << "saved with missing files";
  } catch (const EAssociatedFilesMissing& e) {
    // Names come in the order they are first met, going on into part.calc, and sketch-2.png is
    // listed once although it is referenced twice.
    EXPECT_EQ(e.Missing, (std::vector<std::string>{"img/sketch-2.png", "gone.calc", "img/sketch-3.png"}));
    EXPECT_STREQ(e.what(), "Associated file not found: img/sketch-2.png, gone.calc, img/sketch-3.png");
  }
  EXPECT_EQ(Listing(Dst), (std::vector<std::string>{"img", "img/sketch-1.png"}));

  // The last argument agrees to leaving files out. The call returns the path of the saved
  // document.
  EXPECT_EQ(SaveCalculationAs(text, Src + "doc.calc", Dst + "doc.calc", true, NewText, true), Dst + "doc.calc");
  // The number is added to the whole stem, so sketch-1.png becomes sketch-1-2.png, not
  // sketch-2.png, which would collide with the missing picture's reference.
  EXPECT_EQ(NewText, "![1](img/sketch-1-2.png)\n![2](img/sketch-2.png)\n>> include \"part.calc\" <<\n"
                     "![2 again](img/sketch-2.png)\n");
  EXPECT_EQ(Read(Dst + "doc.calc"), NewText);
  EXPECT_EQ(Read(Dst + "part.calc"), ">> include \"gone.calc\" <<\n![3](img/sketch-3.png)\n![1](img/sketch-1-2.png)\n");
  EXPECT_EQ(Read(Dst + "img/sketch-1-2.png"), "sketch one");
  EXPECT_EQ(Listing(Dst), (std::vector<std::string>{"doc.calc", "img", "img/sketch-1-2.png", "img/sketch-1.png",
                                                    "part.calc"}));
}

TEST_F(SaveAsTest, IncludeDepthSixteenSavesSeventeenFails) {
  // Writes c1.calc to c<levels>.calc, each including the next and the last holding plain text, so
  // the include depth equals levels.
  auto chain = [&](int levels) {
    for (int i = 1; i <= levels; ++i) {
      std::string next = i < levels ? ">> include \"c" + std::to_string(i + 1) + ".calc\" <<\n" : "end\n";
      Write(Src + "c" + std::to_string(i) + ".calc", next);
    }
  };
  chain(16);
  EXPECT_EQ(Save(">> include \"c1.calc\" <<\n"), "");
  EXPECT_TRUE(fs::exists(Dst + "c16.calc"));
  // The first save filled the destination, which has to be empty again for the final check to mean
  // anything.
  fs::remove_all(Dst);
  fs::create_directory(Dst);
  // Rewrites c16.calc as well, which now includes c17.calc instead of ending the chain.
  chain(17);
  EXPECT_EQ(Save(">> include \"c1.calc\" <<\n"), "Include depth limit of 16 exceeded while copying dependencies.");
  EXPECT_TRUE(fs::is_empty(Dst));
}

TEST_F(SaveAsTest, OverwriteKeepsPermissionBits) {
  Write(Dst + "doc.calc", "old");
  // A mode set explicitly, so the result does not depend on the umask under which the old file was
  // created.
  ASSERT_EQ(chmod((Dst + "doc.calc").c_str(), 0640), 0);
  ASSERT_EQ(Save("new text\n"), "");
  EXPECT_EQ(Read(Dst + "doc.calc"), "new text\n");
  struct stat st {};
  ASSERT_EQ(stat((Dst + "doc.calc").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Listing(Dst), std::vector<std::string>{"doc.calc"});
}

// The third picture has 200000 bytes against a limit of 65536, so two copies are complete when it
// fails. Undoing must remove those, the partial file and the new folders one, two and three, yet
// spare keep.png, which was there before and was only reused.
TEST_F(SaveAsTest, FailureWhileCopyingRemovesExactlyWhatWasCreated) {
  Write(Src + "one/a.png", "a");
  Write(Src + "two/b.png", "b");
  Write(Src + "three/c.png", std::string(200000, 'c'));
  Write(Src + "keep.png", "keep");
  Write(Dst + "keep.png", "keep");
  Write(Dst + "doc.calc", "old");
  // Writes beyond 64 KiB fail (EFBIG instead of the signal), so the third copy breaks off.
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  // By default SIGXFSZ ends the process; ignored, it lets the write return an error that the save
  // can handle.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered, since an unprivileged process could not raise the hard limit
  // again.
  small.rlim_cur = 65536;
  setrlimit(RLIMIT_FSIZE, &small);
  std::string message = Save("![a](one/a.png) ![b](two/b.png) ![c](three/c.png) ![k](keep.png)\n");
  // Restored before any check, because the limit and the signal setting apply to the whole process
  // and would affect later tests.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_NE(message.find("three/c.png"), std::string::npos) << message;
  EXPECT_EQ(Listing(Dst), (std::vector<std::string>{"doc.calc", "keep.png"}));
  EXPECT_EQ(Read(Dst + "doc.calc"), "old");
}

} // namespace
