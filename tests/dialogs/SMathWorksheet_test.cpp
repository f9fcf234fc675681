// Whole-worksheet conversion of the SMath import: page order, reordering, notes, pictures,
// front matter and the check translation.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <functional>
#include <sstream>

#include "SMathTestSupport.h"
#include "dialogs/SMathImport.h"
#include "Prerequisites.h"

namespace {

std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(ZIDAZIVAV_TEST_DATA) + "/smath/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(SMathWorksheet, BeamFixture) {
  std::vector<TSMathImage> images;
  std::string text = ImportSMathFile(std::string(ZIDAZIVAV_TEST_DATA) + "/smath/beam.sm", images);
  EXPECT_EQ(text, ReadFixture("beam.calc"));
  EXPECT_TRUE(images.empty());
}

} // namespace
namespace {
TEST(SMathWorksheet, PlateFixture) {
  std::vector<TSMathImage> images;
  std::string text = ImportSMathFile(std::string(ZIDAZIVAV_TEST_DATA) + "/smath/plate.sm", images);
  EXPECT_EQ(text, ReadFixture("plate.calc"));
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].FileName, "smath-image-f9a14d84dfcf2954fd984c540c9bde8a48741914.png");
  EXPECT_EQ(images[0].Data, ReadFixture("marker.png"));
}
}

namespace {

const char Png[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEUlEQVR4nGP4z8DAAMIg4j8AGvMD/UInS7AAAAAASUVORK5CYII=";
const char PngName[] = "smath-image-f9a14d84dfcf2954fd984c540c9bde8a48741914.png";

std::string PictureRegion(int top, const std::string& widthAttribute, const std::string& raw) {
  return "<region left=\"10\" top=\"" + std::to_string(top) + "\"" + widthAttribute + "><picture>" + raw +
         "</picture></region>";
}

std::string RawPng(const std::string& data = Png) {
  return "<raw format=\"png\" encoding=\"base64\">" + data + "</raw>";
}

// Runs one import of worksheet text named "sheet.sm" in the test's folder.
struct TImportRun {
  std::vector<TSMathImage> Images;
  std::string Text;
  std::string Error;
  explicit TImportRun(const std::string& xml, const std::string& fileName = "sheet.sm") {
    TImporter importer(Images);
    try {
      Text = importer.Import(xml, fileName);
    } catch (const std::exception& e) {
      Error = e.what();
    }
  }
  // The body between the front matter and the closing notes.
  std::string Body() const {
    std::size_t start = Text.find("---\n", 4);
    std::size_t end = Text.find("@line\n");
    if (start == std::string::npos || end == std::string::npos) return "(no body) " + Error;
    return Text.substr(start + 4, end - start - 4);
  }
  std::string Notes() const {
    std::size_t start = Text.find("@line\n");
    return start == std::string::npos ? "(no notes) " + Error : Text.substr(start);
  }
};

TEST(SMathWorksheet, RefusedInputs) {
  const std::string OlderLayout = "This SMath worksheet uses an older file layout that cannot be imported; open "
                                  "and save it in a current SMath version first.";
  struct Case {
    std::string Xml;
    std::string Message;
  } cases[] = {
      {"<!doctype worksheet><worksheet><regions/></worksheet>", "SMath XML entity declarations are not supported"},
      {"<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><worksheet>&x;</worksheet>",
       "SMath XML entity declarations are not supported"},
      {"<worksheet><regions><!EnTiTy", "SMath XML entity declarations are not supported"},
      {"<worksheet><regions></worksheet>", "Start-end tags mismatch"},
      {"", "Not a SMath worksheet"},
      {"<document><regions/></document>", "Not a SMath worksheet"},
      {"<regions><region top=\"1\"/></regions>", OlderLayout},
      {"<sm:regions xmlns:sm=\"urn:x\"/>", OlderLayout},
      {"<worksheet><settings/></worksheet>", "SMath content regions were not found"},
      {Worksheet("<region top=\"3\"><plot/></region>"), "SMath region 1 (top=3): Unsupported region type: plot"},
      {Worksheet("<region><unknownThing/></region>"), "SMath region 1 (top=): Unsupported region type: unknownThing"},
      {Worksheet("<region top=\"7\"/>"), "SMath region 1 (top=7): Unsupported region type: unknown"},
      {Worksheet(TextRegion(1, "x") + MathRegion(45, "y 2 fn:f:1 op:::2")),
       "SMath region 2 (top=45): Unsupported function: f"},
      {Worksheet(MathRegion(5, "y 2")), "SMath region 1 (top=5): Invalid postfix expression"},
      {Worksheet("<region top=\"2\"><math/></region>"), "SMath region 1 (top=2): Missing mathematical input"},
      {Worksheet(MathRegion(1, "a 1 op:::2") + MathRegion(2, "b c op:+:2") + MathRegion(3, "d e f op:*:2 op:::2")),
       "Unresolved SMath dependencies in region 2: b, c"},
      {Worksheet(PictureRegion(4, "", "<raw format=\"jpg\" encoding=\"base64\">/9j/</raw>")),
       "SMath region 1 (top=4): Only embedded base64 PNG pictures are supported"},
      {Worksheet(PictureRegion(4, "", "<link href=\"picture.png\"/>")),
       "SMath region 1 (top=4): Only embedded base64 PNG pictures are supported"},
      {Worksheet(PictureRegion(4, "", "<raw format=\"png\" encoding=\"hex\">89504E47</raw>")),
       "SMath region 1 (top=4): Only embedded base64 PNG pictures are supported"},
      {Worksheet(PictureRegion(4, "", RawPng("R0lGODlhAQABAAAAACw="))),
       "SMath region 1 (top=4): Invalid embedded PNG picture"},
      {Worksheet(PictureRegion(4, "", RawPng("iVBORw0KGgo="))), "SMath region 1 (top=4): Invalid embedded PNG picture"},
      {Worksheet(PictureRegion(4, "", RawPng("iVBORw0KGgo*AAAN"))), "SMath region 1 (top=4): Invalid base64 picture data"},
      {Worksheet(PictureRegion(4, "", RawPng("iVBO=w0K"))), "SMath region 1 (top=4): Invalid base64 picture data"},
  };
  for (const Case& c : cases) {
    TImportRun run(c.Xml);
    EXPECT_EQ(run.Error, c.Message) << c.Xml;
  }
}

TEST(SMathWorksheet, IllFormedUtf8IsReplacedAndReported) {
  const std::string replacement = "\xEF\xBF\xBD";
  std::vector<TSMathImage> images;
  TImporter importer(images);
  const std::string text = importer.Import(
      Worksheet(TextRegion(1, "Load \xFF\xFE case") + MathRegion(2, "s:caf\xC3\xA9_\xE9") ), "sheet.sm");
  EXPECT_NE(text.find("Load " + replacement + replacement + " case\n"), std::string::npos) << text;
  EXPECT_NE(text.find("disp(\"caf\xC3\xA9 " + replacement + "\")"), std::string::npos) << text;
  EXPECT_TRUE(importer.ReplacedInvalidText);

  TImporter clean(images);
  clean.Import(Worksheet(TextRegion(1, "Caf\xC3\xA9")), "sheet.sm");
  EXPECT_FALSE(clean.ReplacedInvalidText);
}

// Region k assigns x_k and reads x_(k+1); the last one assigns a number, so every other region
// waits until the last is read and they are written in the reverse order.
TEST(SMathWorksheet, ALongChainOfForwardReferences) {
  const int count = 9999;
  std::string regions;
  for (int k = 1; k <= count; ++k) {
    const std::string x = "x" + std::to_string(k);
    regions += MathRegion(10 * k, k < count ? x + " x" + std::to_string(k + 1) + " 1 op:+:2 op:::2" : x + " 1 op:::2");
  }
  std::vector<TSMathImage> images;
  TImporter importer(images);
  ASSERT_TRUE(importer.Document.load_string(Worksheet(regions).c_str()));
  importer.ProcessRegions(FindChildNode(importer.Document.document_element(), "regions"));
  ASSERT_EQ(importer.Lines.size(), 2u * count + 3);
  EXPECT_EQ(importer.Lines[0], ">>");
  for (int k = count; k >= 1; --k) {
    const std::size_t line = 1 + 2 * static_cast<std::size_t>(count - k);
    ASSERT_EQ(importer.Lines[line], "% @smath-region " + std::to_string(k));
    ASSERT_EQ(importer.Lines[line + 1],
              "x" + std::to_string(k) + " = " + (k < count ? "x" + std::to_string(k + 1) + "+1" : "1"));
  }
  EXPECT_EQ(importer.Lines[2 * count + 1], "<<");
  EXPECT_EQ(importer.DeferredCount, count - 1);
  EXPECT_TRUE(importer.Pending.empty());
}

TEST(SMathWorksheet, InputSizeLimit) {
  const std::size_t limit = 5242880;
  std::string sheet = Worksheet(MathRegion(1, "x 1 op:::2"));
  std::string exact = sheet + "<!--" + std::string(limit - sheet.size() - 7, ' ') + "-->";
  ASSERT_EQ(exact.size(), limit);
  EXPECT_EQ(TImportRun(exact).Error, "");
  EXPECT_EQ(TImportRun(exact + " ").Error, "SMath input exceeds 5 MB");

  char pattern[] = "/tmp/smath-size-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/big.sm";
  for (const std::string* content : {&exact}) {
    std::ofstream(path, std::ios::binary) << *content;
    std::vector<TSMathImage> images;
    EXPECT_NO_THROW(ImportSMathFile(path, images));
    std::ofstream(path, std::ios::binary) << *content << "\n";
    try {
      ImportSMathFile(path, images);
      ADD_FAILURE() << "one byte over the limit was read";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "SMath input exceeds 5 MB");
    }
  }
  std::remove(path.c_str());
  rmdir(pattern);
}

TEST(SMathWorksheet, RegionsFollowThePage) {
  // Document order: A(top 50), B(top 20, left 90), C(top 20, left 10), D(top 20, left 10), E nested in A (top 10).
  std::string regions = std::string("<region top=\"50\" left=\"0\">") +
                        "<area><title><content><p>A</p></content></title></area>" +
                        "<region top=\"10\" left=\"5\"><text><content><p>E</p></content></text></region></region>" +
                        "<region top=\"20\" left=\"90\"><text><content><p>B</p></content></text></region>" +
                        "<region top=\"20\" left=\"10\"><text><content><p>C</p></content></text></region>" +
                        "<region top=\"20.0\" left=\"1e1\"><text><content><p>D</p></content></text></region>" +
                        "<region top=\"x\"><text><content><p>F</p></content></text></region>";
  TImportRun run(Worksheet(regions));
  EXPECT_EQ(run.Body(), "F\n\nE\n\nC\n\nD\n\nB\n\nA\n\n") << run.Error;
}

TEST(SMathWorksheet, BodyForms) {
  struct Case {
    const char* Name;
    std::string Regions;
    std::string Body;
  } cases[] = {
      {"forward reference inside one block",
       MathRegion(10, "a 1 op:::2") + MathRegion(20, "b 2 op:::2") + MathRegion(30, "c d op:::2") +
           MathRegion(40, "b") + MathRegion(50, "d 4 op:::2"),
       ">>\n% @smath-region 1\na = 1\n% @smath-region 2\nb = 2\n% @smath-region 4\nb\n% @smath-region 5\nd = 4\n"
       "% @smath-region 3\nc = d\n<<\n\n"},
      {"a region made ready later in a pass waits for the next pass when it comes before",
       MathRegion(10, "x b op:::2") + MathRegion(20, "c a op:::2") + MathRegion(30, "b c op:::2") +
           MathRegion(40, "a 1 op:::2"),
       ">>\n% @smath-region 4\na = 1\n% @smath-region 2\nc = a\n% @smath-region 3\nb = c\n% @smath-region 1\n"
       "x = b\n<<\n\n"},
      {"a name read twice and a region waiting for two names",
       MathRegion(10, "y a a op:*:2 b op:+:2 op:::2") + MathRegion(20, "b 2 op:::2") + MathRegion(30, "z a op:::2") +
           MathRegion(40, "a 3 op:::2"),
       ">>\n% @smath-region 2\nb = 2\n% @smath-region 4\na = 3\n% @smath-region 1\ny = a*a+b\n"
       "% @smath-region 3\nz = a\n<<\n\n"},
      {"percent description as a paragraph between blocks",
       MathRegion(10, "a 1 op:::2") + MathRegion(20, "b a 100 op:/:2 op:::2", "", "Share in %"),
       ">>\n% @smath-region 1\na = 1\n% @smath-region 2\n<<\n\nShare in %\n\n>>\nb = a/100\n<<\n\n"},
      {"text and displays",
       TextRegion(5, "Intro") + "<region top=\"6\"><text><content><p>Two\nlines</p><p>  </p></content></text></region>" +
           MathRegion(10, "s:Hello") + TextRegion(15, ""),
       "Intro\n\nTwo lines\n\n>>\n% @smath-region 3\ndisp(\"Hello\")\n<<\n\n"},
      {"picture widths",
       PictureRegion(10, " width=\"5\"", RawPng()) + PictureRegion(20, "", RawPng()) +
           PictureRegion(30, " width=\"53.4\"", RawPng()) + PictureRegion(40, " width=\"wide\"", RawPng()),
       std::string("![SMath image 1](") + PngName + "){width=1.00%}\n\n![SMath image 2](" + PngName +
           "){width=100.00%}\n\n![SMath image 3](" + PngName + "){width=7.13%}\n\n![SMath image 4](" + PngName +
           "){width=100.00%}\n\n"},
      {"picture between math regions closes the block",
       MathRegion(10, "a 1 op:::2") + PictureRegion(20, " width=\"749\"", RawPng()) + MathRegion(30, "a"),
       std::string(">>\n% @smath-region 1\na = 1\n<<\n\n![SMath image 2](") + PngName +
           "){width=100.00%}\n\n>>\n% @smath-region 3\na\n<<\n\n"},
  };
  for (const Case& c : cases) {
    TImportRun run(Worksheet(c.Regions));
    EXPECT_EQ(run.Body(), c.Body) << c.Name;
  }
}

TEST(SMathWorksheet, ClosingNotes) {
  TImportRun run(Worksheet(MathRegion(10, "a.b 2 op:::2") + MathRegion(20, "a_b 3 op:::2") +
                           MathRegion(30, "x c 1 op:>:2 q a.b fn:if:3 op:::2") + MathRegion(5, "c 1 op:::2")));
  EXPECT_EQ(run.Notes(),
            "@line\nImported from sheet.sm.\n- `a.b` -> `a_b`\n- `a_b` -> `a_b_2`\n"
            "Warning: source symbol `q` has no definition. A conditional branch using it may not have run for the "
            "current inputs.\n"
            "SMath compatibility: zero-valued scalar additive terms may adopt the dimensions of the other term. "
            "Nonzero terms remain unit checked.\n")
      << run.Error;
}

TEST(SMathWorksheet, FrontMatterAndDecimals) {
  auto settings = [](const std::string& inner) { return "<settings><calculation>" + inner + "</calculation></settings>"; };
  struct Case {
    std::string Settings;
    std::string DecimalsLine;
  } cases[] = {
      {settings("<significantDigitsMode>false</significantDigitsMode><precision>4</precision>"), "decimals: 4\n"},
      {settings("<precision> 0 </precision>"), "decimals: 0\n"},
      {settings("<significantDigitsMode>true</significantDigitsMode><precision>4</precision>"), ""},
      {settings("<significantDigitsMode>false</significantDigitsMode><precision>13</precision>"), ""},
      {settings("<significantDigitsMode>false</significantDigitsMode><precision>-1</precision>"), ""},
      {settings("<significantDigitsMode>false</significantDigitsMode>"), ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    TImportRun run(Worksheet(MathRegion(1, "x 1 op:::2"), c.Settings), "/somewhere/Load case 2.sm");
    EXPECT_EQ(run.Text.substr(0, run.Text.find("\n---\n") + 5),
              "---\nsmath_zero: true\ntitle: \"Load case 2\"\nsubtitle: \"Imported from SMath: Load case 2.sm\"\n"
              "author: \"\"\ndate: \"\"\nlanguage: en\n" + c.DecimalsLine + "---\n")
        << c.Settings << run.Error;
  }
}

TEST(SMathWorksheet, NumbersIgnoreTheLocale) {
  ASSERT_TRUE(GermanLocaleSet());
  TImportRun run(Worksheet(MathRegion(10, "x 2.5 u:m op:*:2 op:::2") +
                           PictureRegion(20, " width=\"374.5\"", RawPng())));
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(run.Body(), std::string(">>\n% @smath-region 1\nx = 2.5 % m % \n<<\n\n![SMath image 2](") + PngName +
                            "){width=50.00%}\n\n")
      << run.Error;
}

TEST(SMathWorksheet, NamespacePrefixesAreIgnored) {
  TImportRun run("<s:worksheet xmlns:s=\"urn:sheet\"><s:regions><s:region top=\"1\"><s:math><s:input>"
                 "<s:e type=\"operand\">x</s:e><s:e type=\"operand\">1</s:e><s:e type=\"operator\" args=\"2\">:</s:e>"
                 "</s:input></s:math></s:region></s:regions></s:worksheet>");
  EXPECT_EQ(run.Body(), ">>\n% @smath-region 1\nx = 1\n<<\n\n") << run.Error;
}

// The check folder for pictures lives in TMPDIR; point that at a fresh folder to watch it.
class SMathCheckFolder : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/smath-check-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Dir = pattern;
    const char* old = std::getenv("TMPDIR");
    OldTmp = old ? old : "";
    HadTmp = old != nullptr;
    setenv("TMPDIR", Dir.c_str(), 1);
  }
  void TearDown() override {
    if (HadTmp) setenv("TMPDIR", OldTmp.c_str(), 1);
    else unsetenv("TMPDIR");
    std::filesystem::remove_all(Dir);
  }
  bool DirEmpty() const { return std::filesystem::is_empty(Dir); }
  std::string Dir, OldTmp;
  bool HadTmp = false;
};

TEST_F(SMathCheckFolder, RemovedAfterSuccessAndFailure) {
  TImportRun good(Worksheet(PictureRegion(1, "", RawPng()) + MathRegion(2, "x 1 op:::2")));
  EXPECT_EQ(good.Error, "");
  EXPECT_EQ(good.Images.size(), 1u);
  EXPECT_TRUE(DirEmpty());

  // Metres plus seconds: the check translation refuses the document.
  TImportRun bad(Worksheet(PictureRegion(1, "", RawPng()) + MathRegion(2, "x 1 u:m op:*:2 2 u:s op:*:2 op:+:2 op:::2")));
  EXPECT_NE(bad.Error, "");
  EXPECT_NE(bad.Error.find("document.calc:"), std::string::npos) << bad.Error;
  EXPECT_TRUE(DirEmpty());

  TImportRun plain(Worksheet(MathRegion(2, "x 1 u:m op:*:2 2 u:s op:*:2 op:+:2 op:::2")), "/nowhere/beam.sm");
  EXPECT_NE(plain.Error.find("beam.calc:"), std::string::npos) << plain.Error;
}

TEST_F(SMathCheckFolder, MissingTemporaryFolder) {
  setenv("TMPDIR", (Dir + "/missing").c_str(), 1);
  TImportRun run(Worksheet(PictureRegion(1, "", RawPng())));
  EXPECT_EQ(run.Error, "Could not create image-validation directory");
}

} // namespace
