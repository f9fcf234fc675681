// Resource folder layouts, tree copies that never replace or follow links, the user workspace.

#include "interpreter/ResourceFolders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

// Runs the resource look-up, tree copy and workspace code against real folder trees on disk. Each
// test builds its layout inside a TempFolder, calls the code with a path for the program, and
// compares the returned paths and the files left behind. The program itself is never created, so
// look-up has only its path and the folders around it to go by. Failures are checked as text
// through ErrorOf. Tests that prepare a workspace first redirect the data folder with ScopedEnv,
// which keeps them out of the real home folder.
class TempFolder {
public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "zidazivav-res-XXXXXX").string();
    // mkdtemp writes the generated name over the X's in place, so it needs a modifiable buffer.
    Path = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    // The error_code form doesn't throw, which would end the program from a destructor. Links are
    // removed as links, so one pointing back at the root is harmless.
    std::error_code ec;
    fs::remove_all(Path, ec);
  }
  std::string Path;
};

class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value) : Name(name) {
    const char* old = std::getenv(name);
    HadOld = old != nullptr;
    // Copied before the change below, because setenv or unsetenv may invalidate the pointer from
    // getenv. HadOld keeps "unset" apart from "set but empty".
    if (old) Old = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (HadOld)
      ::setenv(Name, Old.c_str(), 1);
    else
      ::unsetenv(Name);
  }

private:
  // Only the pointer is kept, so the name must outlive the object; the callers pass literals.
  const char* Name;
  bool HadOld = false;
  std::string Old;
};

// Creates missing parents and overwrites an existing file, so it also plays the user's edit. The
// temporary stream closes at the end of its statement, so the content can be read back at once.
void WriteFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A missing file reads as "", so comparing with non-empty text also proves that the file exists.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Returns "" when nothing is thrown, so expecting a message also fails if the call succeeds.
template <typename F>
std::string ErrorOf(F f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

const char* const kNotFound =
    "Application resources were not found. Reinstall ZidazIvav or keep its resource folders beside the project.";

}  // namespace

TEST(ResourceFolders, FindsDevelopmentAndInstalledLayouts) {
  TempFolder root;
  const std::string dev = root.Path + "/dev";
  fs::create_directories(dev + "/examples");
  fs::create_directories(dev + "/bin");
  EXPECT_EQ(ResourceFolder(dev + "/bin/zidazivav"), dev + "/");
  // The ".." is resolved before the result is built: bin/../bin still gives dev/ with one closing
  // slash.
  EXPECT_EQ(ResourceFolder(dev + "/bin/../bin/zidazivav"), dev + "/");

  const std::string inst = root.Path + "/usr";
  fs::create_directories(inst + "/share/zidazivav/docs");
  // From usr/lib/app/bin the search has to climb to usr before share/zidazivav is found.
  EXPECT_EQ(ResourceFolder(inst + "/lib/app/bin/zidazivav"), inst + "/share/zidazivav/");
  // The docs folder exists but the PDF doesn't, which has its own message, distinct from
  // kNotFound.
  EXPECT_EQ(ErrorOf([&] { TutorialPdfFile(inst + "/lib/app/bin/zidazivav"); }),
            "The offline tutorial PDF was not found. Rebuild the documentation or reinstall ZidazIvav.");
  WriteFile(inst + "/share/zidazivav/docs/ZidazIvav-Tutorial.pdf", "%PDF");
  EXPECT_EQ(TutorialPdfFile(inst + "/lib/app/bin/zidazivav"), inst + "/share/zidazivav/docs/ZidazIvav-Tutorial.pdf");

  EXPECT_EQ(ErrorOf([&] { ResourceFolder(root.Path + "/none/bin/zidazivav"); }), kNotFound);
  EXPECT_EQ(ErrorOf([&] { PrepareWorkspace(root.Path + "/none/bin/zidazivav"); }), kNotFound);
  EXPECT_EQ(ErrorOf([&] { TutorialPdfFile(root.Path + "/none/bin/zidazivav"); }), kNotFound);
}

TEST(ResourceFolders, CopiesTreesWithoutReplacingOrFollowingLinks) {
  TempFolder root;
  const std::string src = root.Path + "/src";
  const std::string dst = root.Path + "/out/a/b";
  WriteFile(src + "/One.calc", "one");
  WriteFile(src + "/Plot.PNG", "png");
  WriteFile(src + "/Notes.TXT", "txt");
  WriteFile(src + "/.hidden.calc", "hidden");
  WriteFile(src + "/.git/x.calc", "hidden folder");
  WriteFile(src + "/sub/deeper/Two.calc", "two");
  WriteFile(root.Path + "/secret.calc", "secret");
  // The links and the pipe carry the accepted .calc ending or lead to such files, so the ending
  // can't be what excludes them. Following linkdir would re-enter src through the root, and
  // opening the pipe for reading would wait for a writer.
  fs::create_symlink(root.Path + "/secret.calc", src + "/link.calc");
  fs::create_directory_symlink(root.Path, src + "/linkdir");
  ASSERT_EQ(::mkfifo((src + "/pipe.calc").c_str(), 0600), 0);

  // Endings match without regard to case: ".png" takes Plot.PNG here, and ".CALC" takes Two.calc
  // further down.
  CopyResourceTree(src + "/", dst, {".calc", ".png"});
  EXPECT_EQ(ReadFile(dst + "/One.calc"), "one");
  EXPECT_EQ(ReadFile(dst + "/Plot.PNG"), "png");
  EXPECT_EQ(ReadFile(dst + "/sub/deeper/Two.calc"), "two");
  EXPECT_FALSE(fs::exists(dst + "/Notes.TXT"));
  EXPECT_FALSE(fs::exists(dst + "/.hidden.calc"));
  EXPECT_FALSE(fs::exists(dst + "/.git"));
  // symlink_status looks at the link itself; plain exists would miss a copied link whose target is
  // gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dst + "/link.calc")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dst + "/linkdir")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dst + "/pipe.calc")));
  struct stat st {};
  ASSERT_EQ(::stat((dst + "/One.calc").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IWUSR);

  // The user's edits stay, deleted files come back.
  WriteFile(dst + "/One.calc", "edited");
  fs::remove(dst + "/sub/deeper/Two.calc");
  CopyResourceTree(src, dst, {".CALC"});
  EXPECT_EQ(ReadFile(dst + "/One.calc"), "edited");
  EXPECT_EQ(ReadFile(dst + "/sub/deeper/Two.calc"), "two");

  // A link in the destination is never written through.
  fs::remove(dst + "/One.calc");
  fs::create_symlink(root.Path + "/secret.calc", dst + "/One.calc");
  CopyResourceTree(src, dst, {".calc"});
  EXPECT_EQ(ReadFile(root.Path + "/secret.calc"), "secret");
  // The single-file copy keeps the same rule when called directly: writing through the link would
  // turn "secret" into "two".
  CopyResourceFile(src + "/sub/deeper/Two.calc", dst + "/One.calc");
  EXPECT_EQ(ReadFile(root.Path + "/secret.calc"), "secret");

  // A destination that is no folder is left alone; a missing source does nothing.
  WriteFile(root.Path + "/file", "x");
  CopyResourceTree(src, root.Path + "/file", {".calc"});
  EXPECT_EQ(ReadFile(root.Path + "/file"), "x");
  CopyResourceTree(root.Path + "/missing", root.Path + "/never", {".calc"});
  EXPECT_FALSE(fs::exists(root.Path + "/never"));
  WriteFile(root.Path + "/blocker", "x");
  // Here a parent of the destination is a regular file, so the folder can't be created and the
  // call throws, unlike the quiet return when the destination itself is a file.
  EXPECT_EQ(ErrorOf([&] { CopyResourceTree(src, root.Path + "/blocker/inside", {".calc"}); }),
            "Could not create the editable resource folder: " + root.Path + "/blocker/inside");

  // The top folder itself may be a link, as in a build tree.
  fs::create_directory_symlink(src, root.Path + "/srclink");
  CopyResourceTree(root.Path + "/srclink", root.Path + "/fromlink", {".calc"});
  EXPECT_EQ(ReadFile(root.Path + "/fromlink/One.calc"), "one");
}

TEST(ResourceFolders, TooDeepTreesAreRefused) {
  TempFolder root;
  std::string deep = root.Path + "/src";
  // 34 levels below src lie beyond the limit; the exact limit isn't pinned down here.
  for (int i = 0; i < 34; ++i) deep += "/d";
  fs::create_directories(deep);
  EXPECT_EQ(ErrorOf([&] { CopyResourceTree(root.Path + "/src", root.Path + "/dst", {".calc"}); }),
            "Resource folders exceed the supported nesting depth.");
}

TEST(ResourceFolders, PreparesTheUserWorkspace) {
  TempFolder root;
  const std::string share = root.Path + "/usr/share/zidazivav";
  WriteFile(share + "/examples/Intro.calc", "intro");
  WriteFile(share + "/examples/img/Fig.svg", "svg");
  WriteFile(share + "/examples/readme.md", "md");
  WriteFile(share + "/docs/tutorial-examples/Lesson.calc", "lesson");
  const std::string exe = root.Path + "/usr/lib/zidazivav/bin/zidazivav";
  {
    // The closing slash must not show up doubled in the workspace path. The temporary string may
    // die after this line, since setenv copies the value.
    ScopedEnv xdg("XDG_DATA_HOME", (root.Path + "/data/").c_str());
    const std::string w = PrepareWorkspace(exe);
    EXPECT_EQ(w, root.Path + "/data/zidazivav/workspace");
    EXPECT_EQ(ReadFile(w + "/Intro.calc"), "intro");
    EXPECT_EQ(ReadFile(w + "/img/Fig.svg"), "svg");
    EXPECT_EQ(ReadFile(w + "/tutorial/Lesson.calc"), "lesson");
    EXPECT_FALSE(fs::exists(w + "/readme.md"));
    WriteFile(w + "/Intro.calc", "mine");
    // A second preparation, as on a later start, must keep the edited file.
    PrepareWorkspace(exe);
    EXPECT_EQ(ReadFile(w + "/Intro.calc"), "mine");
  }
  {
    // A relative XDG_DATA_HOME is ignored, and the folder falls back to .local/share under HOME.
    ScopedEnv xdg("XDG_DATA_HOME", "relative/data");
    ScopedEnv home("HOME", (root.Path + "/home").c_str());
    EXPECT_EQ(UserDataFolder(), root.Path + "/home/.local/share");
    EXPECT_EQ(PrepareWorkspace(exe), root.Path + "/home/.local/share/zidazivav/workspace");
    EXPECT_EQ(ReadFile(root.Path + "/home/.local/share/zidazivav/workspace/Intro.calc"), "intro");
  }
}

// A development tree links its examples in from the sources: the workspace is still the user's
// own, seeded with copies, and the program's resource folders are recognised through the links.
TEST(ResourceFolders, ADevelopmentTreeSeedsTheUserWorkspaceByCopying) {
  TempFolder root;
  const std::string sources = root.Path + "/src/resources";
  WriteFile(sources + "/examples/Beam.calc", "beam");
  WriteFile(sources + "/functions/lib.calc", "lib");
  const std::string dev = root.Path + "/build";
  fs::create_directories(dev + "/bin");
  fs::create_directory_symlink(sources + "/examples", dev + "/examples");
  fs::create_directory_symlink(sources + "/functions", dev + "/functions");
  const std::string exe = dev + "/bin/zidazivav";
  ScopedEnv xdg("XDG_DATA_HOME", (root.Path + "/data").c_str());
  const std::string w = PrepareWorkspace(exe);
  EXPECT_EQ(w, root.Path + "/data/zidazivav/workspace");
  EXPECT_FALSE(fs::is_symlink(w + "/Beam.calc"));
  // If Beam.calc led back to the sources, this write would change the original read next.
  WriteFile(w + "/Beam.calc", "edited by the user");
  EXPECT_EQ(ReadFile(sources + "/examples/Beam.calc"), "beam");

  // Covers both the linked paths and their real targets, with and without a closing slash.
  for (const std::string& inside : {dev + "/examples", dev + "/examples/Beam.calc", sources + "/examples/",
                                    sources + "/functions/lib.calc", dev + "/bin"})
    EXPECT_TRUE(IsInsideResourceFolder(inside, exe)) << inside;
  // The parent of the resource folders doesn't count as inside, nor does a path that doesn't
  // exist.
  for (const std::string& outside : {w, w + "/Beam.calc", root.Path + "/src", root.Path + "/missing.calc"})
    EXPECT_FALSE(IsInsideResourceFolder(outside, exe)) << outside;
  // With no layout around the program the answer is false, not the exception ResourceFolder
  // throws.
  EXPECT_FALSE(IsInsideResourceFolder(dev + "/examples/Beam.calc", root.Path + "/none/bin/zidazivav"));
}
