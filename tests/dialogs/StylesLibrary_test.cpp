// Saved styles in a temporary styles folder: the file text, saving, updating, loading with images,
// renaming, deleting, refused links and paths, and the seeding of the user's styles folder.
#include "dialogs/StylesLibrary.h"
#include "DialogTestSupport.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Runs the action and turns a thrown std::exception into its message. An empty result stands for
// no exception, so the case tables below use "" for input that is accepted.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Creates the parent folders first, so a test can name a nested path in one call. An existing file
// is truncated and rewritten, and the unnamed stream closes at the end of the statement, so the
// bytes can be read back as soon as this returns.
void WriteFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}


// Computes the digest that the stored image names are expected to carry, independently of the
// library. The 16 digest bytes become 32 lower-case hex characters.
std::string Md5(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    static const char d[] = "0123456789abcdef";
    // High half first: a byte 0x4f appends '4' here and 'f' on the next line.
    hex += d[digest[i] >> 4];
    hex += d[digest[i] & 15];
  }
  return hex;
}

// Lists a folder's direct entries, hidden ones and subfolders included. The names are sorted
// because directory iteration has no fixed order, and a folder that does not exist gives the same
// empty list as an empty one.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Keeps an environment variable for the life of a test and puts it back afterwards.
class TEnvGuard {
public:
  explicit TEnvGuard(const char* name) : Name(name) {
    // The value is copied because a later setenv may invalidate the pointer from getenv. Had tells
    // a variable that was set to an empty text from one that was not set, which the destructor
    // must treat differently.
    if (const char* v = std::getenv(name)) Old = v, Had = true;
  }
  ~TEnvGuard() {
    if (Had) setenv(Name, Old.c_str(), 1);
    else unsetenv(Name);
  }
  void Set(const std::string& value) { setenv(Name, value.c_str(), 1); }
  void Unset() { unsetenv(Name); }

private:
  // The pointer is kept, not the text, so the name must outlive the guard. The tests pass string
  // literals.
  const char* Name;
  std::string Old;
  bool Had = false;
};

// Gives each test its own temporary root with a document folder, and points the user styles
// variable into that root. The library calls that take no folder argument then work on the
// temporary tree instead of the styles of whoever runs the tests.
class StylesLibraryTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/styles-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Root = pattern;
    // This is just a path. The folder itself is not created here, so the first save or WriteFile
    // of a test has to bring it into being.
    Styles = Root + "/styles";
    Doc = Root + "/doc";
    fs::create_directories(Doc);
    UserStyles.Set(Styles);
  }
  void TearDown() override { fs::remove_all(Root); }

  // Saves with Doc as the base for relative image paths. An empty existing path asks for a new
  // style called name; a non-empty one asks for an update of that file, and the name then has no
  // effect on the result.
  std::string Save(const std::string& name, const TDocumentOptions& options, const TDocumentMetadata& meta = {},
                   const std::string& existing = "") {
    return SaveStyle(name, options, meta, Doc, existing);
  }
  // Names from ListStyles without their paths. They are sorted here, so comparisons made through
  // this helper say nothing about the order in which the library returns them.
  std::vector<std::string> Names() {
    std::vector<std::string> names, paths;
    ListStyles(names, paths);
    std::sort(names.begin(), names.end());
    return names;
  }
  // Nothing hidden is left behind by an operation except the seeding marker.
  void ExpectNoTemporaryFiles(const std::string& folder) {
    // rfind with position 0 can match at the very start and nowhere else, so a result of 0 means
    // the name begins with the temporary prefix. A name such as ".initialized" gives npos and
    // passes.
    for (const std::string& name : Entries(folder)) EXPECT_NE(name.rfind(".style-", 0), 0u) << name;
  }

  // As a member, the guard reads the old value before SetUp changes it and puts it back after
  // TearDown has removed the folder.
  TEnvGuard UserStyles{"ZIDAZIVAV_USER_STYLES"};
  std::string Root, Styles, Doc;
};

TEST_F(StylesLibraryTest, StyleFileIsTheFrontMatterOfTheTwoWriters) {
  TDocumentOptions options = DefaultDocumentOptions();
  // The quotes inside the value check the escaping: the file has to hold a backslash before each
  // of them, as the check on line index 11 spells out.
  options.HeaderLines[0] = "ACME \"Structures\"";
  const std::string text = StyleFileText(options, "assets/a.png", "");
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // One opening marker, five metadata lines from title to language, the cover image, 51 option
  // lines and the closing marker make 59. The options therefore take indexes 7 to 57, and index 57
  // below is the last of them.
  ASSERT_EQ(lines.size(), 1u + 5u + 1u + 51u + 1u);
  const std::vector<std::string> head = {"---",          "title: \"\"",       "subtitle: \"\"",
                                         "author: \"\"", "date: \"\"",        "language: en",
                                         "cover-image: \"assets/a.png\"", "margin-top: 20"};
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 8), head);
  EXPECT_EQ(lines[11], "header-line-1: \"ACME \\\"Structures\\\"\"");
  EXPECT_EQ(lines[16], "header-image: \"\"");
  EXPECT_EQ(lines[22], "font-cover-title-family: \"DejaVu Sans\"");
  EXPECT_EQ(lines[57], "font-description-color: \"#526070\"");
  EXPECT_EQ(lines.back(), "---");
  EXPECT_EQ(text.back(), '\n');
  // Reading the text back must give equal options, which fails if a written option is lost or an
  // escape is not undone.
  EXPECT_EQ(ReadDocumentOptions(text), options);
}

// Blank names, both kinds of separator and a leading dot are refused. " .hidden" shows that the
// dot is looked for after trimming, while "Report v1.2" shows that a dot further in is allowed.
// The last accepted name ends in a two-byte UTF-8 letter, so bytes outside ASCII pass.
TEST_F(StylesLibraryTest, StyleNames) {
  const std::string refused = "Enter a style name without path separators or a leading dot.";
  struct Case {
    std::string name, message;
  } cases[] = {
      {"", refused},        {"   ", refused},     {"\t\n", refused},  {"a/b", refused},
      {"a\\b", refused},    {".hidden", refused}, {" .hidden", refused}, {"Report", ""},
      {" Report ", ""},     {"Report v1.2", ""},  {"Bericht \xC3\xBC", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { ValidateStyleName(c.name); }), c.message) << c.name;
}

TEST_F(StylesLibraryTest, SaveNewCreatesTrimmedNameAndNeverReplaces) {
  TDocumentOptions options = DefaultDocumentOptions();
  options.MarginTop = 25;
  const std::string path = Save(" Report ", options);
  EXPECT_EQ(path, Styles + "/Report.calcstyle");
  // The whole file is compared, so a save adds nothing to what StyleFileText returns for the same
  // options.
  EXPECT_EQ(ReadFile(path), StyleFileText(options, "", ""));
  EXPECT_EQ(Names(), std::vector<std::string>{"Report"});

  options.MarginTop = 30;
  // Without an existing path, a name in use is an error and not an overwrite. The margin read back
  // next is still 25, not the 30 of the refused save.
  EXPECT_EQ(ErrorOf([&] { Save("Report", options); }), "A style with this name exists. Select it and use Update.");
  EXPECT_EQ(ReadDocumentOptions(ReadFile(path)).MarginTop, 25);

  // 95 lies above the upper limit of 90. The list of names after these refusals still holds just
  // "Report", so a save with bad options or a bad name leaves no style behind.
  options.MarginLeft = 95;
  EXPECT_EQ(ErrorOf([&] { Save("Other", options); }), "Left margin (mm) must be between 0 and 90.");
  EXPECT_EQ(ErrorOf([&] { Save("a/b", options); }), "Enter a style name without path separators or a leading dot.");
  EXPECT_EQ(Names(), std::vector<std::string>{"Report"});
  ExpectNoTemporaryFiles(Styles);
}

TEST_F(StylesLibraryTest, UpdateReplacesTheFileAndKeepsItsPermissions) {
  TDocumentOptions options = DefaultDocumentOptions();
  const std::string path = Save("Report", options);
  // Sets a mode that the update has to carry over. If the update wrote a fresh file with default
  // permissions, the comparison with 0640 at the end would fail.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  options.FooterRule = true;
  options.Fonts[dsBody].Color = "#AABBCC";
  // Passing the existing path makes this an update: the same path comes back and no style called
  // "ignored name" appears in the list.
  EXPECT_EQ(Save("ignored name", options, {}, path), path);
  const TDocumentOptions read = ReadDocumentOptions(ReadFile(path));
  EXPECT_TRUE(read.FooterRule);
  // Colours come back in lower case, so "#AABBCC" is read as "#aabbcc". A comparison with the text
  // that was set would fail.
  EXPECT_EQ(read.Fonts[dsBody].Color, "#aabbcc");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries: 0100640 & 0777 leaves 0640.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Names(), std::vector<std::string>{"Report"});
  ExpectNoTemporaryFiles(Styles);
}

// An update is written as Save writes a document: a style with a second hard link keeps both names
// on the one file, which holds the new options.
TEST_F(StylesLibraryTest, UpdateKeepsHardLinksTogether) {
  TEnvGuard state{"XDG_STATE_HOME"};
  state.Set(Root + "/state"); // the copy of an in-place write goes there
  TDocumentOptions options = DefaultDocumentOptions();
  const std::string path = Save("Report", options);
  // Replacing the style by renaming a new file over it would give path a new inode and leave this
  // second name with the old options. The comparison of both files below detects that.
  fs::create_hard_link(path, Root + "/second-name.calcstyle");
  options.FooterRule = true;
  EXPECT_EQ(Save("ignored name", options, {}, path), path);
  EXPECT_TRUE(ReadDocumentOptions(ReadFile(path)).FooterRule);
  EXPECT_EQ(ReadFile(Root + "/second-name.calcstyle"), ReadFile(path));
  ExpectNoTemporaryFiles(Styles);
}

TEST_F(StylesLibraryTest, ImagesTravelByContent) {
  // The hex escape stops before the P because P is not a hex digit, so the string starts with the
  // single byte 0x89.
  const std::string logo = "\x89PNG logo bytes";
  const std::string digest = Md5(logo);
  WriteFile(Doc + "/img/logo.PNG", logo);
  WriteFile(Doc + "/client.jpg", "client");
  TDocumentOptions options = DefaultDocumentOptions();
  // The header and cover images name the same file in two spellings, with and without "./".
  // Together with the second save, this checks that equal bytes are stored once, however often and
  // in whatever spelling they are referred to.
  options.HeaderImage = "img/logo.PNG";
  TDocumentMetadata meta;
  meta.Title = "not saved";
  meta.CoverImage = "./img/logo.PNG";
  meta.ClientImage = "client.jpg";
  const std::string first = Save("First", options, meta);
  const std::string second = Save("Second", options, meta);
  // Stored names are the digest of the bytes plus the extension in lower case, so logo.PNG ends in
  // .png. Entries sorts by name, so the order expected here follows from the two digests; other
  // image contents may need the pair swapped.
  EXPECT_EQ(Entries(Styles + "/assets"),
            (std::vector<std::string>{digest + ".png", Md5("client") + ".jpg"}));
  const std::string text = ReadFile(first);
  EXPECT_NE(text.find("header-image: \"assets/" + digest + ".png\"\n"), std::string::npos);
  EXPECT_NE(text.find("cover-image: \"assets/" + digest + ".png\"\n"), std::string::npos);
  // The title passed along with the options must not reach the style file; of the metadata, the
  // images travel and the title does not.
  EXPECT_EQ(text.find("not saved"), std::string::npos);

  const std::string other = Root + "/other";
  fs::create_directories(other);
  TDocumentOptions loaded;
  TDocumentMetadata target;
  target.Title = "Kept";
  target.Language = "pt";
  // Loads into a different document folder. The images are copied there under style-images, and
  // the loaded paths are relative to that folder, not to the styles folder. Title and language of
  // the target stay as they were.
  LoadStyle(first, other, loaded, target);
  EXPECT_EQ(loaded.HeaderImage, "style-images/" + digest + ".png");
  EXPECT_EQ(target.CoverImage, "style-images/" + digest + ".png");
  EXPECT_EQ(target.ClientImage, "style-images/" + Md5("client") + ".jpg");
  EXPECT_EQ(target.Title, "Kept");
  EXPECT_EQ(target.Language, "pt");
  EXPECT_EQ(ReadFile(other + "/style-images/" + digest + ".png"), logo);

  // A document that already holds the image keeps its copy.
  struct stat before {}, after {};
  // Remembers the inode of the copied image. Writing the image again through a new file and a
  // rename would change the number even with equal bytes, so equal inodes after the second load
  // show that the existing copy was kept.
  ASSERT_EQ(stat((other + "/style-images/" + digest + ".png").c_str(), &before), 0);
  LoadStyle(second, other, loaded, target);
  ASSERT_EQ(stat((other + "/style-images/" + digest + ".png").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(Entries(other + "/style-images").size(), 2u);
  ExpectNoTemporaryFiles(other + "/style-images");
  ExpectNoTemporaryFiles(Styles + "/assets");
}

TEST_F(StylesLibraryTest, AlteredStoredImage) {
  const std::string logo = "logo";
  WriteFile(Doc + "/logo.png", logo);
  TDocumentOptions options = DefaultDocumentOptions();
  options.HeaderImage = "logo.png";
  const std::string path = Save("Report", options);
  const std::string stored = Styles + "/assets/" + Md5(logo) + ".png";
  // The file name still holds the digest of "logo" while the bytes are now different. Saving the
  // same image again meets this mismatch and reports it, and the style "Again" is not written.
  WriteFile(stored, "tampered");
  EXPECT_EQ(ErrorOf([&] { Save("Again", options); }),
            "The stored style image has unexpected contents: " + stored);
  EXPECT_EQ(Names(), std::vector<std::string>{"Report"});

  TDocumentOptions loaded;
  TDocumentMetadata meta;
  // Loading does not refuse the changed bytes. The copy in the document is named after the digest
  // of what was read, so its name and contents agree again.
  LoadStyle(path, Doc, loaded, meta);
  EXPECT_EQ(loaded.HeaderImage, "style-images/" + Md5("tampered") + ".png");
  EXPECT_EQ(ReadFile(Doc + "/" + loaded.HeaderImage), "tampered");
}

TEST_F(StylesLibraryTest, ImagePaths) {
  WriteFile(Doc + "/logo.png", "logo");
  WriteFile(Doc + "/img/a.png", "a");
  WriteFile(Root + "/outside.png", "outside");
  // The first link leads out of the document folder and the second stays inside it. Both must be
  // refused, so what counts is the link and not where it ends.
  fs::create_symlink(Root + "/outside.png", Doc + "/link.png");
  fs::create_directory_symlink(Doc + "/img", Doc + "/linked");
  fs::create_directories(Doc + "/folder.png");
  const std::string missing = "Style image is missing or uses a symbolic link: ";
  // A "." part is accepted, but ".." and empty parts are refused by their form: "img/../logo.png"
  // would lead to an existing file in the document folder and still fails. A leading slash, a
  // drive prefix and a backslash count as not relative. "linked/a.png" shows that a link is
  // refused in the middle of a path too, not just at its end.
  struct Case {
    std::string rel, message;
  } cases[] = {
      {"./logo.png", ""},
      {"img/./a.png", ""},
      {"../outside.png", "Invalid style image path."},
      {"img/../logo.png", "Invalid style image path."},
      {"img//a.png", "Invalid style image path."},
      {"img/", "Invalid style image path."},
      {"/tmp/logo.png", "Style images must use relative file paths."},
      {"c:logo.png", "Style images must use relative file paths."},
      {"img\\a.png", "Style images must use relative file paths."},
      {"none.png", missing + "none.png"},
      {"link.png", missing + "link.png"},
      {"linked/a.png", missing + "linked/a.png"},
      {"folder.png", "Style image must be a regular file."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ErrorOf([&] { CopyStyleImage(c.rel, Doc, Styles, "assets"); }), c.message) << c.rel;
  // An empty path means there is no image. It comes back empty even though no folder is given,
  // which is what lets styles without images load and save without one.
  EXPECT_EQ(CopyStyleImage("", "", "", "assets"), "");
  EXPECT_EQ(ErrorOf([&] { CopyStyleImage("logo.png", "", Styles, "assets"); }),
            "A document folder is required to preserve style images.");
  // The two accepted cases left one copy each, and none of the refused ones left a file.
  EXPECT_EQ(Entries(Styles + "/assets"), (std::vector<std::string>{Md5("a") + ".png", Md5("logo") + ".png"}));
}

TEST_F(StylesLibraryTest, ImageFolderMustBeARealFolder) {
  WriteFile(Doc + "/logo.png", "logo");
  const std::string refused = "The style image folder must be a regular folder.";
  // WriteFile makes a regular file with the name the image folder should have.
  WriteFile(Root + "/file-root/assets", "not a folder");
  EXPECT_EQ(ErrorOf([&] { CopyStyleImage("logo.png", Doc, Root + "/file-root", "assets"); }), refused);
  // A link in place of the folder would write the copy wherever it points.
  fs::create_directories(Root + "/elsewhere");
  fs::create_directories(Root + "/link-root");
  fs::create_directory_symlink(Root + "/elsewhere", Root + "/link-root/assets");
  EXPECT_EQ(ErrorOf([&] { CopyStyleImage("logo.png", Doc, Root + "/link-root", "assets"); }), refused);
  // The refusal has to come before the copy: the folder behind the link is still empty.
  EXPECT_TRUE(Entries(Root + "/elsewhere").empty());
  // A link where the stored copy belongs is not trusted either.
  const std::string stored = Root + "/store/assets/" + Md5("logo") + ".png";
  fs::create_directories(Root + "/store/assets");
  // The link leads to the very bytes whose digest names it, so a comparison that followed the link
  // would succeed. The refusal shows that the entry must be a regular file itself.
  fs::create_symlink(Doc + "/logo.png", stored);
  EXPECT_EQ(ErrorOf([&] { CopyStyleImage("logo.png", Doc, Root + "/store", "assets"); }),
            "The stored style image has unexpected contents: " + stored);
}

TEST_F(StylesLibraryTest, SymbolicLinkWhereAStyleIsExpected) {
  const TDocumentOptions options = DefaultDocumentOptions();
  const std::string real = Save("Real", options);
  WriteFile(Root + "/victim.txt", "keep me");
  // Three entries carry the style extension without being regular files: a link to an unrelated
  // file, a link to a valid style and a folder. The list skips them, and each call below refuses
  // them with the same message.
  fs::create_symlink(Root + "/victim.txt", Styles + "/x.calcstyle");
  fs::create_symlink(real, Styles + "/alias.calcstyle");
  fs::create_directories(Styles + "/folder.calcstyle");
  EXPECT_EQ(Names(), std::vector<std::string>{"Real"});

  const std::string refused = "The style must be a regular text file.";
  const std::string link = Styles + "/x.calcstyle";
  TDocumentOptions loaded = options;
  TDocumentMetadata meta;
  EXPECT_EQ(ErrorOf([&] { CheckStylePath(link); }), refused);
  EXPECT_EQ(ErrorOf([&] { LoadStyle(Styles + "/alias.calcstyle", Doc, loaded, meta); }), refused);
  // A new style called "x" would land on the link. The error is about the file type and not about
  // a name in use, so the entry is examined before the name conflict is reported.
  EXPECT_EQ(ErrorOf([&] { Save("x", options); }), refused);
  EXPECT_EQ(ErrorOf([&] { Save("x", options, {}, link); }), refused);
  EXPECT_EQ(ErrorOf([&] { RenameStyle(link, "y"); }), refused);
  EXPECT_EQ(ErrorOf([&] { DeleteStyle(link); }), refused);
  EXPECT_EQ(ErrorOf([&] { DeleteStyle(Styles + "/folder.calcstyle"); }), refused);
  // Neither a write nor a deletion went through the link, and the link itself is still in place.
  EXPECT_EQ(ReadFile(Root + "/victim.txt"), "keep me");
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(StylesLibraryTest, StylePathsOutsideTheFolder) {
  Save("Real", DefaultDocumentOptions());
  const std::string outside = "Choose a style in the styles folder.";
  // The check concerns the location and extension, not existence, so a missing style passes. ".."
  // is resolved first, which makes "styles/../styles/Real.calcstyle" acceptable. The extension
  // must match in case, and subfolders are outside. The folder named "stylesx" guards against a
  // plain prefix comparison, which would take it for the styles folder.
  struct Case {
    std::string path, message;
  } cases[] = {
      {Styles + "/Real.calcstyle", ""},
      {Styles + "/missing.calcstyle", ""},
      {Styles + "/../styles/Real.calcstyle", ""},
      {Styles + "/Real.CalcStyle", outside},
      {Styles + "/Real.calc", outside},
      {Styles + "/sub/Real.calcstyle", outside},
      {Root + "/Real.calcstyle", outside},
      {Styles + "x/Real.calcstyle", outside},
      {"", outside},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { CheckStylePath(c.path); }), c.message) << c.path;
}

TEST_F(StylesLibraryTest, RenameAndDelete) {
  WriteFile(Doc + "/logo.png", "logo");
  TDocumentOptions options = DefaultDocumentOptions();
  options.HeaderImage = "logo.png";
  const std::string a = Save("A", options);
  const std::string b = Save("B", options);
  const std::string content = ReadFile(a);

  // Renaming a style to its own name succeeds and leaves the file as it was, instead of running
  // into the check for a name in use.
  RenameStyle(a, "A");
  EXPECT_EQ(ReadFile(a), content);
  EXPECT_EQ(ErrorOf([&] { RenameStyle(a, "B"); }), "That style name already exists or cannot be created.");
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(ErrorOf([&] { RenameStyle(a, ".C"); }), "Enter a style name without path separators or a leading dot.");
  // A missing source gives the same message as an occupied target, so the text alone does not tell
  // a caller which of the two happened.
  EXPECT_EQ(ErrorOf([&] { RenameStyle(Styles + "/none.calcstyle", "D"); }),
            "That style name already exists or cannot be created.");
  RenameStyle(a, "  Renamed ");
  EXPECT_EQ(Names(), (std::vector<std::string>{"B", "Renamed"}));
  EXPECT_EQ(ReadFile(Styles + "/Renamed.calcstyle"), content);

  DeleteStyle(b);
  DeleteStyle(Styles + "/Renamed.calcstyle");
  EXPECT_TRUE(Names().empty());
  // Deleting styles leaves their images. "A" and "B" shared one stored file, and it is still there
  // after both are gone.
  EXPECT_EQ(Entries(Styles + "/assets"), std::vector<std::string>{Md5("logo") + ".png"});
  EXPECT_EQ(ErrorOf([&] { DeleteStyle(b); }), "Could not delete the style.");
}

TEST_F(StylesLibraryTest, LoadReadsOnlyOptionsAndLogos) {
  // A style written by hand, with keys that a style must not pass on, an unknown key, an unquoted
  // image path, a colour in single quotes and text after the closing marker. Loading must accept
  // it and take the margin, the colour and the cover image.
  const std::string path = Styles + "/Hand.calcstyle";
  WriteFile(Styles + "/assets/c.png", "cover");
  WriteFile(path,
            "---\ntitle: Someone else's\nlanguage: es\ncompany: X\nunknown: 1\ncover-image: assets/c.png\n"
            "margin-top: 33\nfont-body-color: '#ABCDEF'\n---\ntext after the block\n");
  TDocumentOptions options = DefaultDocumentOptions();
  TDocumentMetadata meta;
  meta.Title = "Mine";
  meta.ClientImage = "old-client.png";
  LoadStyle(path, Doc, options, meta);
  TDocumentOptions expected = DefaultDocumentOptions();
  expected.MarginTop = 33;
  expected.Fonts[dsBody].Color = "#abcdef";
  EXPECT_EQ(options, expected);
  EXPECT_EQ(meta.Title, "Mine");
  EXPECT_EQ(meta.Language, "en");
  EXPECT_EQ(meta.Company, "");
  EXPECT_EQ(meta.CoverImage, "style-images/" + Md5("cover") + ".png");
  // The style names no client image, so the one the document had is cleared. Images are replaced
  // as a set, while title, language and company stay untouched.
  EXPECT_EQ(meta.ClientImage, "");
}

TEST_F(StylesLibraryTest, FailedLoadChangesNothing) {
  struct Case {
    std::string text, message;
  } cases[] = {
      {"---\nmargin-top: 95\n---\n", "Top margin (mm) must be between 0 and 90."},
      {"---\nmargin-top: 10\nmargin-top: 12\n---\n", "Duplicate document option: margin-top"},
      {"---\nheader-image: missing.png\n---\n", "Style image is missing or uses a symbolic link: missing.png"},
      {"---\ntitle: x\n", "Missing closing --- in metadata"},
  };
  // Each case rewrites the same style file and starts from fresh options and metadata, so a
  // failure in one cannot carry over into the next.
  for (const auto& c : cases) {
    const std::string path = Styles + "/Broken.calcstyle";
    WriteFile(path, c.text);
    TDocumentOptions options = DefaultDocumentOptions();
    // None of the texts sets margin-left, so 7 is lost if the load resets or replaces the options
    // before it fails. The missing image is the telling case: its text is valid, so the error
    // comes after parsing, and the results must not have been handed over by then.
    options.MarginLeft = 7;
    TDocumentMetadata meta;
    meta.CoverImage = "cover.png";
    EXPECT_EQ(ErrorOf([&] { LoadStyle(path, Doc, options, meta); }), c.message) << c.text;
    EXPECT_EQ(options.MarginLeft, 7);
    EXPECT_EQ(meta.CoverImage, "cover.png");
  }
}

TEST_F(StylesLibraryTest, LoadWithoutDocumentFolderWritesNothing) {
  WriteFile(Doc + "/logo.png", "logo");
  TDocumentOptions options = DefaultDocumentOptions();
  options.HeaderImage = "logo.png";
  const std::string path = Save("Report", options);
  TDocumentOptions loaded;
  TDocumentMetadata meta;
  EXPECT_EQ(ErrorOf([&] { LoadStyle(path, "", loaded, meta); }),
            "A document folder is required to preserve style images.");
  // Joining an empty folder with "/style-images" would give a path at the root of the file system.
  // The refusal has to come before such a path is used.
  EXPECT_FALSE(fs::exists("/style-images/" + Md5("logo") + ".png"));
  // A style without images needs no folder.
  const std::string plain = Save("Plain", DefaultDocumentOptions());
  LoadStyle(plain, "", loaded, meta);
  EXPECT_EQ(loaded, DefaultDocumentOptions());
}

TEST_F(StylesLibraryTest, RelativeUserStylesFolder) {
  const fs::path old = fs::current_path();
  fs::current_path(Root);
  // The relative value is taken against the current folder. The "." part and the trailing slash
  // disappear from the result, so the path can be compared as plain text.
  UserStyles.Set("mine/./styles/");
  EXPECT_EQ(StylesFolder(), Root + "/mine/styles");
  Save("Report", DefaultDocumentOptions());
  EXPECT_EQ(Entries(Root + "/mine/styles"), std::vector<std::string>{"Report.calcstyle"});
  // The current folder belongs to the whole process. TearDown removes Root, so later tests would
  // otherwise start in a folder that no longer exists.
  fs::current_path(old);
}

// A resource tree beside a fake executable: bin/zidazivav, examples/ and styles/.
class StylesSeedingTest : public StylesLibraryTest {
protected:
  // Extends the base fixture, whose SetUp must run first because it sets Root. It builds the
  // resource tree and redirects the data folder, but does not create User: that is left to
  // StylesFolder.
  void SetUp() override {
    StylesLibraryTest::SetUp();
    Install = Root + "/install";
    Exe = Install + "/bin/zidazivav";
    // An empty file is enough, as the tests pass the path and do not run it.
    WriteFile(Exe, "");
    fs::create_directories(Install + "/examples");
    WriteFile(Install + "/styles/Classic.calcstyle", StyleFileText(DefaultDocumentOptions(), "", ""));
    WriteFile(Install + "/styles/Compact.calcstyle", StyleFileText(DefaultDocumentOptions(), "", ""));
    WriteFile(Install + "/styles/assets/logo.png", "resource logo");
    WriteFile(Install + "/styles/notes.txt", "not copied");
    // The base fixture has set this variable, and a folder named by the user is not seeded. It
    // must be unset for the default location below XDG_DATA_HOME to be used.
    UserStyles.Unset();
    Data.Set(Root + "/data");
    User = Root + "/data/zidazivav/styles";
  }
  TEnvGuard Data{"XDG_DATA_HOME"};
  std::string Install, Exe, User;
};

TEST_F(StylesSeedingTest, SeedsOnceAndKeepsDeletionsAndEdits) {
  // Asking for the folder is what seeds it. The expected entries lack notes.txt, so files without
  // the style extension stay behind, and the order is by byte value: the dot, then capitals, then
  // lower case.
  EXPECT_EQ(StylesFolder(Exe), User);
  EXPECT_EQ(Entries(User), (std::vector<std::string>{".initialized", "Classic.calcstyle", "Compact.calcstyle",
                                                     "assets"}));
  EXPECT_EQ(ReadFile(User + "/assets/logo.png"), "resource logo");
  struct stat st {};
  ASSERT_EQ(stat((User + "/.initialized").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);

  // With the marker in place, the second call must not bring Classic back, so a style the user
  // deleted stays deleted.
  ASSERT_TRUE(fs::remove(User + "/Classic.calcstyle"));
  EXPECT_EQ(StylesFolder(Exe), User);
  EXPECT_EQ(Names(), std::vector<std::string>{"Compact"});

  // Without the marker the missing files come back; present ones stay as the user left them.
  WriteFile(User + "/Compact.calcstyle", "edited");
  ASSERT_TRUE(fs::remove(User + "/.initialized"));
  StylesFolder(Exe);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Classic", "Compact"}));
  EXPECT_EQ(ReadFile(User + "/Compact.calcstyle"), "edited");
  EXPECT_TRUE(fs::exists(User + "/.initialized"));
}

TEST_F(StylesSeedingTest, OtherLayouts) {
  // A development tree uses its resource styles in place.
  fs::create_directories(Install + "/src");
  // The src folder beside bin is the one difference from the installed layout. It makes the
  // resource folder itself the result, with no marker written and no user folder created.
  EXPECT_EQ(StylesFolder(Exe), Install + "/styles");
  EXPECT_FALSE(fs::exists(Install + "/styles/.initialized"));
  EXPECT_FALSE(fs::exists(User));
  fs::remove(Install + "/src");

  // The user's own folder is never seeded.
  UserStyles.Set(Root + "/own");
  EXPECT_EQ(StylesFolder(Exe), Root + "/own");
  // The path is returned without creating the folder.
  EXPECT_FALSE(fs::exists(Root + "/own"));
  UserStyles.Unset();

  // Without resources nothing is seeded; a relative XDG_DATA_HOME falls back to the home folder.
  TEnvGuard home("HOME");
  home.Set(Root + "/home");
  Data.Set("relative/data");
  // There is no styles folder beside this executable path. The result is still a usable path, but
  // nothing is created for it, not even the home folder.
  EXPECT_EQ(StylesFolder(Root + "/nowhere/bin/zidazivav"), Root + "/home/.local/share/zidazivav/styles");
  EXPECT_FALSE(fs::exists(Root + "/home"));
}

TEST(StylesResources, ShippedStylesAreCanonicalAndValid) {
  const std::string folder = std::string(ZIDAZIVAV_SOURCE_DIR) + "/resources/styles";
  int count = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    // Skips entries that are not styles, such as a folder of images.
    if (e.path().extension() != ".calcstyle") continue;
    ++count;
    const std::string text = ReadFile(e.path().string());
    const TDocumentOptions options = ReadDocumentOptions(text);
    // Reading a shipped style and writing it again must give the same bytes, so order, quoting and
    // number format have to be those of StyleFileText. This also means that a shipped style has an
    // empty cover image.
    EXPECT_EQ(text, StyleFileText(options, "", "")) << e.path();
  }
  // Without this, a folder with no styles would pass, since the loop would have checked nothing.
  EXPECT_GT(count, 0);
}

} // namespace
