// Import of PNG, .calc and SMath files into a workspace folder: proposals, refusals, exclusive
// creation and removal of what a failed import made.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "DialogTestSupport.h"
#include "dialogs/FileNaming.h"

namespace fs = std::filesystem;

namespace {

// Drives the import functions against real files in a temporary tree and compares results byte for
// byte or message for message. Tests that import put their input under Src, import it into Dest,
// then check the returned path or the text from MessageOf, often with a listing of Dest, so that a
// file left behind by a refusal shows up. SMath inputs come from the fixtures, and a good
// conversion is compared with the expected .calc and picture stored there. The name below is the
// picture file the plate worksheet yields; tests look for it and also occupy its place beforehand.
const char PngName[] = "smath-image-f9a14d84dfcf2954fd984c540c9bde8a48741914.png";


// The temporary stream is destroyed at the end of the statement, which closes the file, so the
// next call already reads the full content. Binary mode keeps bytes such as \r and \xFF as given.
// The parent folder must exist.
void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::string Fixture(const std::string& name) { return std::string(ZIDAZIVAV_TEST_DATA) + "/smath/" + name; }


// Keeps sources and results in sibling folders under one Root, so the listing of Dest shows only
// what an import or the test itself put there.
class FileImportTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/import-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Root = pattern;
    Src = Root + "/src";
    Dest = Root + "/workspace";
    fs::create_directory(Src);
    fs::create_directory(Dest);
  }
  // Symbolic links are removed without being followed, so the dangling one of the name test is no
  // obstacle.
  void TearDown() override { fs::remove_all(Root); }

  // Directory order is unspecified, so the names are sorted before they are compared. The order is
  // by byte: capitals come before small letters, as in Copy.calc, Second.png, figure.png.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Dest)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Returns the full path of the new file. The extension in the name matters, since the import
  // picks its treatment by it.
  std::string Source(const std::string& name, const std::string& content) {
    WriteFile(Src + "/" + name, content);
    return Src + "/" + name;
  }

  // The paths carry no trailing slash, so Dest + "/" + name can be compared literally with what an
  // import returns.
  std::string Root, Src, Dest;
};

TEST_F(FileImportTest, ProposesFreeNames) {
  // With report.calc and report-2.calc taken, the first free proposal for either report source is
  // report-3.calc.
  WriteFile(Dest + "/report.calc", "");
  WriteFile(Dest + "/report-2.calc", "");
  // The link points at nothing, so a check that follows links would call plot.png free. The
  // proposal still has to move on to plot-2.png.
  fs::create_symlink(Dest + "/missing", Dest + "/plot.png");
  // No source is created, so a proposal rests on the path text and on Dest alone. An .sm source
  // gets .calc, the extension is lowered while the stem keeps its case, and a backslash ends a
  // folder part too: C:\data\sheet.SM gives sheet.calc. The colon in bad:name.png stays, because
  // proposing a name does not validate it.
  struct Case {
    const char* Source;
    const char* Proposal;
  } cases[] = {
      {"/elsewhere/report.sm", "report-3.calc"},
      {"report.calc", "report-3.calc"},
      {"/elsewhere/Figure.PNG", "Figure.png"},
      {"C:\\data\\sheet.SM", "sheet.calc"},
      {"/elsewhere/plot.png", "plot-2.png"},
      {"/elsewhere/archive.tar.calc", "archive.tar.calc"},
      {"/elsewhere/bad:name.png", "bad:name.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(UniqueImportName(Dest, c.Source), c.Proposal) << c.Source;
}

TEST_F(FileImportTest, CopiesCalcAndPngByteForByte) {
  // The last two bytes are not valid text in UTF-8; a .calc file has to be copied without decoding
  // or repair.
  const std::string calc = Source("notes.calc", "# Notes\n>>\nx = 1\n<<\n\x01\xFF");
  std::string png("\x89PNG\r\n\x1A\n", 8);
  // The length is passed because the literal starts with zero bytes and would otherwise give an
  // empty string. What follows the signature is no real image, so acceptance rests on the first
  // eight bytes.
  png += std::string("\0\0\0\rIHDR anything after the signature", 36);
  const std::string image = Source("Figure.PNG", png);

  // A copied file gets its extension in lower case, Copy.CALC becoming Copy.calc, while the case
  // of the stem is kept.
  EXPECT_EQ(ImportFileIntoFolder(calc, Dest, "Copy.CALC"), Dest + "/Copy.calc");
  EXPECT_EQ(ReadFile(Dest + "/Copy.calc"), ReadFile(calc));
  EXPECT_EQ(ImportFileIntoFolder(image, Dest, "figure.png"), Dest + "/figure.png");
  EXPECT_EQ(ReadFile(Dest + "/figure.png"), png);
  // A folder given with a trailing slash must not lead to a double slash in the returned path.
  EXPECT_EQ(ImportFileIntoFolder(image, Dest + "/", "Second.PNG"), Dest + "/Second.png");

  // The process mask can only be read by setting it, so it is put back at once. A mask of 022
  // makes the expected mode 0666 & ~022 = 0644, that of an ordinarily created file.
  mode_t mask = umask(022);
  umask(mask);
  struct stat st {};
  ASSERT_EQ(stat((Dest + "/Copy.calc").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Copy.calc", "Second.png", "figure.png"}));
}

TEST_F(FileImportTest, Refusals) {
  const std::string calc = Source("notes.calc", "text");
  const std::string text = Source("photo.png", "this is not an image");
  // Seven of the eight signature bytes: a file shorter than the signature is refused with the same
  // message as a wrong one.
  const std::string shortPng = Source("short.png", std::string("\x89PNG\r\n\x1A", 7));
  const std::string sheet = Source("sheet.sm", ReadFile(Fixture("beam.sm")));
  const std::string other = Source("notes.txt", "text");
  WriteFile(Dest + "/taken.calc", "keep");
  // The rows also fix which check speaks first. Src is a folder without an extension and is
  // refused for its type, not for failing to open. The name taken.CALC collides because its
  // extension is lowered before the lookup. For a worksheet the required extension is that of the
  // result, .calc, not .sm.
  struct Case {
    std::string Source, Name, Message;
  } cases[] = {
      {other, "notes.calc", "Import accepts .png, .calc, and SMath .sm files."},
      {text, "photo.png", "The source file is not a PNG image."},
      {shortPng, "short.png", "The source file is not a PNG image."},
      {calc, "taken.calc", "A file or folder with this name already exists."},
      {calc, "taken.CALC", "A file or folder with this name already exists."},
      {calc, "notes.png", "Enter a .calc filename."},
      {calc, "notes", "Enter a .calc filename."},
      {sheet, "work.txt", "Enter a .calc filename."},
      {sheet, "taken.calc", "A file or folder with this name already exists."},
      {sheet, "../escape.calc", "Enter a name without folder paths."},
      {calc, ".hidden.calc", "Choose a name without a leading dot."},
      {Src + "/absent.calc", "absent.calc", "Could not open " + Src + "/absent.calc: No such file or directory"},
      {Src + "/absent.sm", "absent.calc", "Could not open " + Src + "/absent.sm: No such file or directory"},
      {Src, "src.calc", "Import accepts .png, .calc, and SMath .sm files."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MessageOf([&] { ImportFileIntoFolder(c.Source, Dest, c.Name); }), c.Message) << c.Name;
  EXPECT_EQ(MessageOf([&] { ImportFileIntoFolder(calc, Root + "/none", "a.calc"); }),
            "Destination folder not found: " + Root + "/none");
  // After all the refusals the folder still holds only the file placed there by the test, with its
  // content untouched.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"taken.calc"}));
  EXPECT_EQ(ReadFile(Dest + "/taken.calc"), "keep");
}

TEST_F(FileImportTest, WorksheetWithPictures) {
  const std::string sheet = Source("plate.sm", ReadFile(Fixture("plate.sm")));
  // A converted worksheet keeps the extension as typed, unlike a copied .calc file, whose
  // extension is lowered.
  EXPECT_EQ(ImportFileIntoFolder(sheet, Dest, "Plate.CALC"), Dest + "/Plate.CALC");
  EXPECT_EQ(ReadFile(Dest + "/Plate.CALC"), ReadFile(Fixture("plate.calc")));
  EXPECT_EQ(ReadFile(Dest + "/" + PngName), ReadFile(Fixture("marker.png")));

  // A second document shares the identical picture, which is left as it is.
  struct stat before {};
  ASSERT_EQ(stat((Dest + "/" + PngName).c_str(), &before), 0);
  EXPECT_EQ(ImportFileIntoFolder(sheet, Dest, "again.calc"), Dest + "/again.calc");
  struct stat after {};
  ASSERT_EQ(stat((Dest + "/" + PngName).c_str(), &after), 0);
  // An equal inode rules out a replaced file, and an equal modification time rules out one
  // rewritten in place.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Plate.CALC", "again.calc", PngName}));
}

TEST_F(FileImportTest, AWorksheetWithIllFormedTextIsImportedWithANotice) {
  // The old text shows that an import without a notice empties the string instead of leaving it
  // alone.
  std::string notice = "left from before";
  const std::string good = Source("plate.sm", ReadFile(Fixture("plate.sm")));
  ImportFileIntoFolder(good, Dest, "good.calc", &notice);
  EXPECT_EQ(notice, "");
  std::string bad = ReadFile(Fixture("beam.sm"));
  // Both bytes are invalid in UTF-8 and land right before the heading word. Each is replaced by
  // its own U+FFFD, so the result holds the three-byte sequence twice in front of Loads.
  bad.insert(bad.find("Loads"), "\xFF\xFE");
  ImportFileIntoFolder(Source("bad.sm", bad), Dest, "bad.calc", &notice);
  EXPECT_EQ(notice, "text that was not valid UTF-8 was replaced by \xEF\xBF\xBD");
  EXPECT_NE(ReadFile(Dest + "/bad.calc").find("\xEF\xBF\xBD\xEF\xBF\xBDLoads"), std::string::npos);
  // The eight signature bytes alone pass as a PNG, and this import clears the notice of the
  // previous one.
  ImportFileIntoFolder(Source("figure.png", "\x89PNG\r\n\x1A\n"), Dest, "figure.png", &notice);
  EXPECT_EQ(notice, "");
}

// A worksheet with two pictures: the marker, then a second one.
std::string TwoPictureSheet() {
  std::string sheet = ReadFile(Fixture("plate.sm"));
  // With top and left at 1 this region comes first in page order, although it is inserted last in
  // the text. The rollback test relies on that order.
  const std::string second =
      "<region top=\"1\" left=\"1\"><picture><raw format=\"png\" encoding=\"base64\">"
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGNgAAAAAgABSK+kcQAAAABJRU5ErkJggg=="
      "</raw></picture></region>";
  sheet.insert(sheet.find("</regions>"), second);
  return sheet;
}

TEST_F(FileImportTest, FailedImportRemovesWhatItMade) {
  const std::string sheet = Source("two.sm", TwoPictureSheet());
  {
    // The second picture, first in page order, is written before the marker.
    const std::string probe = Root + "/probe";
    fs::create_directory(probe);
    ImportFileIntoFolder(sheet, probe, "probe.calc");
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(probe)) count += entry.path().extension() == ".png";
    // Two distinct files must appear here; with a single one the later steps could not show that
    // an already written picture is removed.
    ASSERT_EQ(count, 2u);
  }
  const std::string marker = PngName;

  // The marker's place holds other bytes: the first picture, already written, goes again.
  WriteFile(Dest + "/" + marker, "other bytes");
  // The first picture is written, then the marker meets different content and the import stops
  // before the document is made. Only the file that was there before may remain.
  EXPECT_EQ(MessageOf([&] { ImportFileIntoFolder(sheet, Dest, "two.calc"); }),
            std::string("An image destination has different content: ") + PngName);
  EXPECT_EQ(Entries(), (std::vector<std::string>{marker}));
  EXPECT_EQ(ReadFile(Dest + "/" + marker), "other bytes");

  // A folder in the marker's place is not the picture either.
  fs::remove(Dest + "/" + marker);
  fs::create_directory(Dest + "/" + marker);
  EXPECT_EQ(MessageOf([&] { ImportFileIntoFolder(sheet, Dest, "two.calc"); }),
            std::string("An image destination has different content: ") + PngName);
  EXPECT_EQ(Entries(), (std::vector<std::string>{marker}));
  fs::remove(Dest + "/" + marker);

  // The document itself cannot be made (its name is too long for the file system): both pictures go.
  const std::string longName = std::string(300, 'n') + ".calc";
  // The name has 305 bytes. The failure comes after both pictures are written, so the rollback has
  // to cover them both.
  EXPECT_EQ(MessageOf([&] { ImportFileIntoFolder(sheet, Dest, longName); }),
            "Could not create the destination file; existing files are never overwritten.");
  EXPECT_TRUE(Entries().empty());
}

TEST_F(FileImportTest, ConversionErrorsCreateNothing) {
  const std::string broken = Source("broken.sm", "<worksheet><regions><region top=\"4\"><chart/></region></regions></worksheet>");
  EXPECT_EQ(MessageOf([&] { ImportFileIntoFolder(broken, Dest, "broken.calc"); }),
            "SMath region 1 (top=4): Unsupported region type: chart");
  // The postfix elements read x : 1 m + 1 s, a sum of a length and a time. The region types are
  // supported, so the refusal has to come from checking the converted text.
  const std::string unchecked = Source(
      "units.sm",
      "<worksheet><regions><region top=\"1\"><math><input><e type=\"operand\">x</e><e type=\"operand\">1</e>"
      "<e type=\"operand\" style=\"unit\">m</e><e type=\"operator\" args=\"2\">*</e><e type=\"operand\">1</e>"
      "<e type=\"operand\" style=\"unit\">s</e><e type=\"operator\" args=\"2\">*</e>"
      "<e type=\"operator\" args=\"2\">+</e><e type=\"operator\" args=\"2\">:</e></input></math></region>"
      "</regions></worksheet>");
  // Only the destination name at the head of the message is looked for, so the wording of the
  // calculation error may change.
  EXPECT_NE(MessageOf([&] { ImportFileIntoFolder(unchecked, Dest, "units.calc"); }).find("units.calc:"),
            std::string::npos);
  EXPECT_TRUE(Entries().empty());
}

} // namespace
