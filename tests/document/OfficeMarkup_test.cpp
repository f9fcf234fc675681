// Pandoc Markdown pieces, image preparation, the tool runner and the export
// job's cancellation slot.

#include "document/ChildProcess.h"
#include "document/OfficeMarkup.h"
#include "document/OfficeMath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "OfficeTestSupport.h"
#include "TempFolder.h"
#include "Prerequisites.h"

namespace fs = std::filesystem;

namespace {

// Clears the calling thread's registration when a test ends.
struct TRegisteredJob {
  // The slot receives the address of this token, so a test cancels its job by setting the flag
  // here.
  CancelToken Token;
  TRegisteredJob() { SetOfficeExportThread(&Token); }
  // A destructor body runs before the members are destroyed, so the slot is cleared while the
  // token still exists. The object must be destroyed on the thread that created it, because
  // registration is per thread.
  ~TRegisteredJob() { SetOfficeExportThread(nullptr); }
};

// Work files are replaced whole by the file writer: a link in place of one is replaced, never
// written through.
TEST(WriteTextLines, ReplacesAWorkFileWholeAndNeverWritesThroughALink) {
  TTempFolder work, elsewhere;
  const std::string target = elsewhere.Write("kept.txt", "precious");
  // The link occupies the name that is about to be written and points to a file in another folder,
  // so writing through it would change "precious".
  fs::create_symlink(target, work.Path + "document.md");
  // The input mixes in a CRLF and lacks a final line end; the file must come out with plain LF
  // after both lines.
  WriteTextLines(work.Path + "document.md", "one\r\ntwo");
  EXPECT_FALSE(fs::is_symlink(work.Path + "document.md"));
  std::ifstream in(work.Path + "document.md", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "one\ntwo\n");
  std::ifstream kept(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "precious");
  // One entry in the folder means that no temporary file is left beside the finished one.
  EXPECT_EQ(std::distance(fs::directory_iterator(work.Path), fs::directory_iterator()), 1);
}

TEST(PandocEscape, MarkupCharactersAndLineEnds) {
  EXPECT_EQ(PandocEscape("a_b*c"), "a\\_b\\*c");
  // The ampersand is left alone while the caret, which marks superscripts in Pandoc, is escaped.
  EXPECT_EQ(PandocEscape("x^2 & y"), "x\\^2 & y");
  // A backslash before a line end is Pandoc's hard break. The CRLF counts as a single line end, so
  // one break results.
  EXPECT_EQ(PandocEscape("one\r\ntwo"), "one\\\ntwo");
  EXPECT_EQ(PandocEscape("!#$*<>[\\]_`{|}"), "\\!\\#\\$\\*\\<\\>\\[\\\\\\]\\_\\`\\{\\|\\}");
  // Bytes outside ASCII pass through unchanged, which keeps UTF-8 sequences whole.
  EXPECT_EQ(PandocEscape("caf\xC3\xA9"), "caf\xC3\xA9");
}

TEST(PandocEscape, ListMarkersAtLineStartStayText) {
  EXPECT_EQ(PandocEscape("+ plus"), "\\+ plus");
  EXPECT_EQ(PandocEscape("1) first"), "1\\) first");
  EXPECT_EQ(PandocEscape("- minus"), "\\- minus");
  EXPECT_EQ(PandocEscape("12. twelve"), "12\\. twelve");
  // The rule applies after each line end inside the text, not just at the start of the string.
  EXPECT_EQ(PandocEscape("a\n+ b\n2) c"), "a\\\n\\+ b\\\n2\\) c");
  // The same characters in the middle of a line cannot open a list and stay bare.
  EXPECT_EQ(PandocEscape("a + b - 1) 2."), "a + b - 1) 2.");
  // A plus sign with no space after it is no list marker, so "+5" keeps its form even at the line
  // start.
  EXPECT_EQ(PandocEscape("+5 and 3.5"), "+5 and 3.5");
}

TEST(PandocCalculationLine, DisplayInlineAndDescription) {
  // The text after the em dash is the description. In display mode it moves ahead of the equation
  // into a block with its own style.
  EXPECT_EQ(PandocCalculationLine("F = 2*x = 6 kN \xE2\x80\x94 design force", true),
            "::: {custom-style=\"Calculation Description\"}\ndesign force\n:::\n\n"
            "::: {custom-style=\"Calculation Math\"}\n$$\nF = 2 \\cdot x = 6\\,\\text{kN}\n$$\n:::\n\n");
  EXPECT_EQ(PandocCalculationLine("alpha_max = 0.5", true),
            "::: {custom-style=\"Calculation Math\"}\n$$\n\\alpha _{\\text{max}} = 0.5\n$$\n:::\n\n");
  // Inline, the description stays behind the formula and is escaped as ordinary text, so its
  // asterisks do not become emphasis.
  EXPECT_EQ(PandocCalculationLine("b = 6 \xE2\x80\x94 the *b*", false),
            "$b = 6$ \xE2\x80\x94 the \\*b\\*");
  EXPECT_EQ(PandocCalculationLine("b", false), "$b$");
  // A calculation line that ends in an operator is refused with an error rather than set
  // incomplete.
  EXPECT_EQ(ErrorOf([] { PandocCalculationLine("x = 3 + ", true); }), "Missing operand");
}

// The equations of a display line: the TeX between each "$$" pair.
std::vector<std::string> Equations(const std::string& markdown) {
  std::vector<std::string> equations;
  for (std::size_t p = 0; (p = markdown.find("$$\n", p)) != std::string::npos;) {
    // The opening mark "$$\n" is three characters long, so the TeX starts at p + 3. Each opening
    // mark must have its closing "$$" on a line of its own.
    const std::size_t end = markdown.find("\n$$", p + 3);
    equations.push_back(markdown.substr(p + 3, end - p - 3));
    // Four characters cover the line end, the closing "$$" and the line end after it. Stopping
    // earlier would let the closing mark be taken for the next opening one.
    p = end + 4;
  }
  return equations;
}

TEST(PandocCalculationLine, WideResultsBreakIntoEquationsThatFit) {
  // One em at 12 pt is 12*25.4/72 = 4.23 mm, so 170 mm holds 40.2 em, rounded down here.
  const double width = 40;  // em of the maths font: 170 mm at 12 pt
  std::string vector = "v = linspace(0, 1, 41) = [";
  // 41 values from 1000 to 2000 in steps of 25. The second continuation is expected to start at
  // 1325 = 1000 + 13*25, so the row before it holds 13 values.
  for (int i = 0; i <= 40; ++i) vector += (i ? " " : "") + std::to_string(1000 + 25 * i);
  vector += "] m \xE2\x80\x94 Stations";
  std::string matrix = "A = [";
  // Columns are separated by a space and rows by a semicolon, with nothing before the first value.
  // The twelve columns are expected in groups of 5, 5 and 2.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 12; ++c) matrix += std::string(c ? " " : r ? "; " : "") + "1234.5678";
  matrix += "] kN";
  std::string sum = "S = 1";
  for (int i = 2; i <= 40; ++i) sum += " + " + std::to_string(i);
  // 820 = 40*41/2, the true sum of 1 to 40.
  sum += " = 820";
  struct {
    std::string line;
    // A line may give more equations than are listed; the extra ones are checked for width but not
    // for their start. Some literals are split after \x93 because a hex escape swallows the hex
    // digits that follow, and the next character is a digit.
    std::vector<std::string> starts;  // the start of each equation, in order
  } cases[] = {
      {vector, {"v = \\operatorname{linspace}", "\\text{= }\\text{[}1000, 1025, ", "\\hookrightarrow\\ 1325, ",
                "\\hookrightarrow\\ "}},
      {matrix, {"A \\text{ =}", "\\text{cols 1\xE2\x80\x93" "5 / 12}\\quad \\begin{bmatrix}1234.5678",
                "\\text{cols 6\xE2\x80\x93" "10 / 12}", "\\text{cols 11\xE2\x80\x93" "12 / 12}"}},
      {sum, {"S = 1 + 2 + ", "19 + 20", "35 + 36"}},
  };
  for (const auto& c : cases) {
    const std::string markdown = PandocCalculationLine(c.line, true, width);
    const std::vector<std::string> equations = Equations(markdown);
    // Fatal, because a shorter result would leave some listed starts unchecked without notice.
    ASSERT_GE(equations.size(), c.starts.size()) << markdown;
    std::string joined;
    for (std::size_t i = 0; i < equations.size(); ++i) {
      EXPECT_LE(TeXWidthEm(equations[i]), width) << equations[i];
      if (i < c.starts.size()) {
        EXPECT_EQ(equations[i].rfind(c.starts[i], 0), 0u) << equations[i];
      }
      // The line end kept between equations lets the checks below see where one equation stops and
      // the next begins.
      joined += equations[i] + "\n";
    }
    // Continuation lines end with the mark or the operator; nothing is lost.
    if (c.line == vector) {
      // The description appears ahead of the first equation, before the value is broken up.
      EXPECT_EQ(markdown.rfind("::: {custom-style=\"Calculation Description\"}\nStations\n:::\n\n", 0), 0u);
      EXPECT_NE(joined.find(", \\hookrightarrow\n"), std::string::npos);
      // The closing bracket and the unit follow the last value, 2000, and end their equation.
      EXPECT_NE(joined.find("1975, 2000\\text{]}\\,\\text{m}\n"), std::string::npos) << joined;
    }
    if (c.line == matrix) {
      EXPECT_NE(joined.find("1234.5678\\end{bmatrix}\\,\\text{kN}\n"), std::string::npos) << joined;
    }
    if (c.line == sum) {
      // The break falls after the operator: "18 +" ends one equation and 19 opens the next.
      EXPECT_NE(joined.find("18\\text{ +}\n19 + 20"), std::string::npos) << joined;
      // The result is a new step and starts an equation of its own with the equals sign.
      EXPECT_NE(joined.find("39 + 40\n\\text{= }820\n"), std::string::npos) << joined;
    }
  }
  // A line that fits stays one equation, as without a width.
  EXPECT_EQ(PandocCalculationLine("F = 2*x = 6 kN", true, width), PandocCalculationLine("F = 2*x = 6 kN", true));
  // Steps that fit the width share a row.
  const std::vector<std::string> rows = Equations(PandocCalculationLine(
      "x = [1 2 3] = [1 2 3] = " + std::string("[") + std::string(60, '7') + " 1]", true, width));
  // The sixty digits make the last step too long to join the others, so at least two rows are
  // needed, and the first must hold both short steps with a \quad between them.
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0].rfind("x = \\begin{bmatrix}1 & 2 & 3\\end{bmatrix}\\quad = \\begin{bmatrix}", 0), 0u) << rows[0];
}

// A root or a bracket wider than the line is opened so that the sum inside breaks after its
// operators: the bracket as text, the root as a bracket with the power 1/2.
TEST(PandocCalculationLine, WideRootsAndBracketsBreakInside) {
  const double width = 40;
  // The loop builds three sums of 16 terms: a_1^2 to a_16^2, a_1 to a_16, and the values 11.5 kN
  // to 26.5 kN.
  std::string squares, sum, values;
  for (int i = 1; i <= 16; ++i) {
    squares += (i > 1 ? " + " : "") + std::string("a_") + std::to_string(i) + "^2";
    sum += (i > 1 ? " + " : "") + std::string("a_") + std::to_string(i);
    values += (i > 1 ? " + " : "") + std::string("(") + std::to_string(10 + i) + ".5 kN)";
  }
  const struct {
    std::string line, first, last;
  } cases[] = {
      {"R = sqrt(" + squares + ") = sqrt(" + values + ") = 78.2 kN", "R = \\text{(}{a_{1}}^{2}", "\\text{)}^{1/2}"},
      {"B = 2*(" + sum + ") = 2*(" + values + ") = 608 kN", "B = 2 \\cdot \\text{(}a_{1}", "\\text{)}"},
      {"C = (" + values + ")/2 = 304 kN", "C = \\frac{", ""},  // inside a fraction: left alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::vector<std::string> equations = Equations(PandocCalculationLine(c.line, true, width));
    ASSERT_FALSE(equations.empty());
    EXPECT_EQ(equations[0].rfind(c.first, 0), 0u) << equations[0];
    std::string joined;
    for (const std::string& equation : equations) {
      joined += equation + "\n";
      // An empty last part marks the fraction case, which is not broken up, so neither the width
      // nor the brackets are checked for it.
      if (c.last.empty()) continue;
      EXPECT_LE(TeXWidthEm(equation), width) << equation;
      const auto count = [&](const std::string& word) {
        int n = 0;
        for (std::size_t p = 0; (p = equation.find(word, p)) != std::string::npos; ++p) ++n;
        return n;
      };
      // TeX requires \left and \right to pair within one equation. A bracket opened across several
      // equations must therefore be plain text on both sides.
      EXPECT_EQ(count("\\left"), count("\\right")) << "an unpaired bracket: " << equation;
    }
    // The first and last values of the sum must both survive, in the fraction case as well.
    for (const char* shown : {"11.5", "26.5"}) EXPECT_NE(joined.find(shown), std::string::npos) << shown;
    if (!c.last.empty()) {
      // The closing bracket ends its equation, and the following step begins the next one with its
      // equals sign.
      EXPECT_NE(joined.find(c.last + "\n\\text{= }"), std::string::npos) << joined;
    }
  }
}

TEST(TeXWidthEm, GrowsWithWhatIsShown) {
  EXPECT_LT(TeXWidthEm("x"), TeXWidthEm("x + y"));
  EXPECT_NEAR(TeXWidthEm("\\frac{a}{b}"), TeXWidthEm("a") + 0.3, 1e-9);  // the wider of the two parts
  // The same two numbers are narrower stacked in a column than side by side, so rows must not add
  // to the width.
  EXPECT_LT(TeXWidthEm("\\begin{bmatrix}1 \\\\ 2\\end{bmatrix}"), TeXWidthEm("\\begin{bmatrix}1 & 2\\end{bmatrix}"));
  // A subscript is set smaller, so it counts for less than the same word on the line.
  EXPECT_LT(TeXWidthEm("x_{\\text{max}}"), TeXWidthEm("x\\text{max}"));
  EXPECT_GT(TeXWidthEm("\\sqrt{a + b}"), TeXWidthEm("a + b"));
}

TEST(PandocParallelColumns, CellsInFences) {
  // An empty list still gives the outer fence, opened and closed.
  EXPECT_EQ(PandocParallelColumns({}), ":::: {.nv-parallel}\n::::\n\n");
  EXPECT_EQ(PandocParallelColumns({"a", "b"}),
            ":::: {.nv-parallel}\n::: {.nv-cell}\na\n:::\n::: {.nv-cell}\nb\n:::\n::::\n\n");
}

TEST(OfficeMarkup, PercentEncodeAndTypstString) {
  // The percent sign is itself encoded, as %25, so that decoding gives back the original path; the
  // slashes stay as separators.
  EXPECT_EQ(PercentEncodePath("/a b/(x)#1%<>[\\]\"\t.png"), "/a%20b/%28x%29%231%25%3C%3E%5B%5C%5D%22%09.png");
  EXPECT_EQ(PercentEncodePath("/plain/caf\xC3\xA9.png"), "/plain/caf\xC3\xA9.png");
  // Backslash and quote are escaped, whereas the line end stays as it is inside the quotes.
  EXPECT_EQ(OfficeTypstString("a\\b\"c\nd"), "\"a\\\\b\\\"c\nd\"");
}

TEST(OfficeImageWidthMm, UnitsAndTextWidthCap) {
  struct TCase {
    const char* Width;
    double TextWidth;
    const char* Mm;
  };
  // Points convert as 240*25.4/72 = 84.67 mm, written with 15 significant digits. Percentages
  // refer to the text width, so 85% of 50 mm is 42.5 mm. Both 120% and 300 mm exceed 170 mm and
  // are cut to it.
  for (const TCase& c : {TCase{"8cm", 170, "80mm"}, TCase{"240pt", 170, "84.6666666666667mm"},
                         TCase{"120%", 170, "170mm"}, TCase{"50%", 170, "85mm"}, TCase{"300mm", 170, "170mm"},
                         TCase{"2in", 170, "50.8mm"}, TCase{"12.5mm", 170, "12.5mm"}, TCase{"85%", 50, "42.5mm"}})
    EXPECT_EQ(OfficeImageWidthMm(c.Width, c.TextWidth), c.Mm) << c.Width;
}

TEST(OfficeMarkup, NumbersIgnoreTheLocale) {
  // German writes a decimal comma. Without that locale in force the checks below would prove
  // nothing, hence the fatal assertion.
  ASSERT_TRUE(GermanLocaleSet());
  EXPECT_EQ(OfficeImageWidthMm("240pt", 170), "84.6666666666667mm");
  // This covers reading as well as writing: a parser that followed the locale would stop at the
  // point and take 2 cm.
  EXPECT_EQ(OfficeImageWidthMm("2.5cm", 170), "25mm");
  // The locale belongs to the whole process and would otherwise carry over into later tests.
  std::setlocale(LC_ALL, "C");
}

class OfficeImages : public testing::Test {
 protected:
  // Sources and generated files live in separate folders, so a test can list Work and see exactly
  // what an image call produced. GoogleTest builds a new fixture for each test, so both start
  // fresh.
  TTempFolder Doc;
  TTempFolder Work;
  TImageReference Ref(const std::string& path, const std::string& width = "85%") {
    TImageReference ref;
    // The asterisks in the caption make each expected string check the escaping too.
    ref.Alt = "A *plan*";
    ref.Path = path;
    ref.Width = width;
    return ref;
  }
  // The tests here create no file under this name; it is passed on purely as a path.
  std::string DocPath() const { return Doc.Path + "report.calc"; }
};

TEST_F(OfficeImages, PngGoesToPandocAtItsOwnPath) {
  const std::string png = Doc.Write("img/site plan.png", PngHeaderBytes(4, 2));
  // The space in the file name appears encoded in the link, and 50% of the 170 mm text width gives
  // 85 mm.
  EXPECT_EQ(PandocImage(Ref("img/site plan.png", "50%"), DocPath(), Doc.Path, Work.Path, 170),
            "![A \\*plan\\*](<" + PercentEncodePath(png) + ">){width=85mm}");
  // The PNG is referenced where it lies, with nothing copied or converted.
  EXPECT_TRUE(fs::is_empty(Work.Path));
}

TEST_F(OfficeImages, SvgIsConvertedOncePerContent) {
  Doc.Write("a.svg", SmallSvg());
  Doc.Write("b.svg", SmallSvg());  // same bytes, another name
  const std::string first = PandocImage(Ref("a.svg"), DocPath(), Doc.Path, Work.Path, 170);
  std::vector<std::string> made;
  for (const auto& entry : fs::directory_iterator(Work.Path)) made.push_back(entry.path().filename().string());
  // Directory order is unspecified. Sorted, the .png comes before .svg and .typ, so cutting four
  // characters off the first name gives the common base.
  std::sort(made.begin(), made.end());
  ASSERT_EQ(made.size(), 3u);
  const std::string base = made[0].substr(0, made[0].size() - 4);
  // "image-" has 6 characters and the digest 32.
  EXPECT_EQ(base.size(), 6u + 32u);
  EXPECT_EQ(made[1], base + ".svg");
  EXPECT_EQ(made[2], base + ".typ");
  EXPECT_EQ(first, "![A \\*plan\\*](<" + Work.Path + base + ".png>){width=144.5mm}");
  std::ifstream png(Work.Path + base + ".png", std::ios::binary);
  char magic[4] = {};
  png.read(magic, 4);
  // A PNG file starts with the byte 0x89 followed by the letters PNG, so the comparison skips the
  // first byte.
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  int w = 0, h = 0;
  OfficeImagePixelSize(Work.Path + base + ".png", w, h);
  // 170/25.4*144 is about 964 pixels. The drawing follows the text width and not the 85% of this
  // reference, which would give about 819.
  EXPECT_NEAR(w, 170 / 25.4 * 144, 2);  // drawn 170 mm wide at 144 ppi
  // The second reference finds the PNG and runs no conversion.
  fs::remove(Work.Path + base + ".typ");
  // The link is identical although the file is b.svg, because the generated name depends on the
  // content and not on the source name.
  EXPECT_EQ(PandocImage(Ref("b.svg"), DocPath(), Doc.Path, Work.Path, 170), first);
  // A conversion would have written the deleted .typ file again, so its absence shows that the PNG
  // was reused.
  EXPECT_FALSE(fs::exists(Work.Path + base + ".typ"));
}

TEST_F(OfficeImages, PathChecks) {
  TTempFolder outside;
  outside.Write("secret.png", PngHeaderBytes(1, 1));
  // The path climbs out of the document folder and into its sibling, so it relies on both
  // temporary folders having the same parent. The folder path ends in a slash, which parent_path
  // removes before filename takes the last part.
  const std::string climb = "../" + fs::path(outside.Path).parent_path().filename().string() + "/secret.png";
  EXPECT_EQ(ErrorOf([&] { PandocImage(Ref(climb), DocPath(), Doc.Path, Work.Path, 170); }),
            "Image is outside the working folder.");
  // The link itself lies inside the folder, so its target has to be resolved for the check to
  // notice that it leads outside.
  fs::create_symlink(outside.Path + "secret.png", Doc.Path + "link.png");
  EXPECT_EQ(ErrorOf([&] { PandocImage(Ref("link.png"), DocPath(), Doc.Path, Work.Path, 170); }),
            "Image is outside the working folder.");
  EXPECT_EQ(ErrorOf([&] { PandocImage(Ref("img/none.png"), DocPath(), Doc.Path, Work.Path, 170); }),
            "Image not found: img/none.png");
  // A FIFO would stall the reader: refused by name before anything opens it.
  ASSERT_EQ(mkfifo((Doc.Path + "pipe.png").c_str(), 0600), 0);
  EXPECT_EQ(ErrorOf([&] { PandocImage(Ref("pipe.png"), DocPath(), Doc.Path, Work.Path, 170); }),
            "Image is not a regular file: pipe.png");
  // Cover logos must pass the same file check as images in the text and give the same message.
  TDocumentMetadata meta;
  meta.ClientImage = "pipe.png";
  EXPECT_EQ(ErrorOf([&] { PandocCover(meta, DocPath(), Doc.Path, Work.Path, 170); }),
            "Image is not a regular file: pipe.png");
}

TEST_F(OfficeImages, PlotBecomesFullWidthPng) {
  const std::string markup = PandocPlot(SmallSvg("#ff0000") + "\n", Work.Path);
  ASSERT_EQ(markup.rfind("![](<" + Work.Path + "image-", 0), 0u) << markup;  // no caption
  // The tail compared is exactly 20 characters long, including the blank line that ends the
  // paragraph.
  EXPECT_EQ(markup.substr(markup.size() - 20), ".png>){width=100%}\n\n");
  // The file names contain a digest, so the plot's source is recognised by its prefix alone.
  bool plotFile = false;
  for (const auto& entry : fs::directory_iterator(Work.Path))
    plotFile |= entry.path().filename().string().rfind("plot-", 0) == 0;
  EXPECT_TRUE(plotFile);
}

TEST_F(OfficeImages, CoverLogosLabelsAndFields) {
  // The two shapes test the logo size. At 22 mm high the square logo is 22 mm wide, while the 3:1
  // one would need 66 mm and is held to 64 mm.
  Doc.Write("wide.png", PngHeaderBytes(300, 100));
  Doc.Write("square.png", PngHeaderBytes(100, 100));
  TDocumentMetadata meta;
  meta.Language = "es";
  meta.CoverImage = "wide.png";
  meta.ClientImage = "square.png";
  meta.Company = "ACME_1";
  meta.Title = "Bridge";
  meta.Date = "2026";
  meta.Revision = "B";
  const std::string cover = PandocCover(meta, DocPath(), Doc.Path, Work.Path, 170);
  EXPECT_EQ(cover, "::: {.nv-cover-start}\n:::\n\n"
                   ":::: {.nv-cover-logos}\n::: {.nv-cell}\n![](<" + Doc.Path + "wide.png>){width=64mm}\n:::\n"
                   "::: {.nv-cell}\n![](<" + Doc.Path + "square.png>){width=22mm}\n:::\n::::\n\n"
                   "ACME\\_1\n\n::: {custom-style=\"Title\"}\nBridge\n:::\n\n"
                   "**Fecha:** 2026\n\n**Revisi\xC3\xB3n:** B\n\n::: {.nv-pagebreak}\n:::\n\n");
  // A fresh object drops the earlier fields. Without logos their group is left out, an unknown
  // language falls back to English labels, and an empty title still gets its block.
  meta = TDocumentMetadata();
  meta.Language = "xx";
  meta.Subtitle = "Sub";
  meta.Project = "P";
  EXPECT_EQ(PandocCover(meta, DocPath(), Doc.Path, Work.Path, 170),
            "::: {.nv-cover-start}\n:::\n\n::: {custom-style=\"Title\"}\n\n:::\n\n"
            "::: {custom-style=\"Subtitle\"}\nSub\n:::\n\n**Project:** P\n\n::: {.nv-pagebreak}\n:::\n\n");
}

TEST_F(OfficeImages, CoverLogoWidthKeepsSinglePrecisionDigits) {
  Doc.Write("logo.png", PngHeaderBytes(7, 3));
  TDocumentMetadata meta;
  meta.CoverImage = "logo.png";
  const std::string cover = PandocCover(meta, DocPath(), Doc.Path, Work.Path, 170);
  // 22*7/3 is 51.3333333333333 in double precision; the expected digits are those of the nearest
  // float. Computing in double would change the text and fail here.
  EXPECT_NE(cover.find("{width=51.3333320617676mm}"), std::string::npos) << cover;
  // A cover image that leaves the folder has its own message, different from the one for images in
  // the text.
  meta.CoverImage = "../logo.png";
  EXPECT_EQ(ErrorOf([&] { PandocCover(meta, DocPath(), Doc.Path, Work.Path, 170); }),
            "Cover image is outside the document folder.");
}

TEST(OfficeExportSlot, CancellationIsPerThread) {
  // With no token registered, the check does nothing.
  EXPECT_NO_THROW(CheckOfficeExportCancelled());
  TRegisteredJob job;
  EXPECT_NO_THROW(CheckOfficeExportCancelled());
  job.Token.requested = true;
  EXPECT_EQ(ErrorOf([] { CheckOfficeExportCancelled(); }), "Document export cancelled.");
  // The initial value shows that the thread really ran, since ErrorOf gives an empty string when
  // nothing is thrown.
  std::string other = "unset";
  std::thread([&] { other = ErrorOf([] { CheckOfficeExportCancelled(); }); }).join();
  EXPECT_EQ(other, "");
  // Once unregistered, the token no longer matters even though its flag is still set. The
  // destructor of job merely clears the slot again.
  SetOfficeExportThread(nullptr);
  EXPECT_NO_THROW(CheckOfficeExportCancelled());
}

TEST(RunOfficeTool, OutputAndExitStatus) {
  TTempFolder work;
  std::string output;
  // The command writes its folder to standard output and "err" to standard error; both must arrive
  // in the one string.
  RunOfficeTool("/bin/sh", {"-c", "pwd; echo err >&2"}, work.Path, output);
  EXPECT_NE(output.find("err\n"), std::string::npos);
  // The first output line is the folder the program ran in. It lacks the trailing slash that
  // work.Path has, so one is added.
  EXPECT_EQ(fs::weakly_canonical(output.substr(0, output.find('\n'))).string() + "/", work.Path);
  // A nonzero exit status becomes an error made of the program's base name and what it printed.
  EXPECT_EQ(ErrorOf([&] { RunOfficeTool("/bin/sh", {"-c", "echo broken; exit 3"}, work.Path, output); }),
            "sh: broken\n");
}

TEST(RunOfficeTool, TheMessageOfAVerboseFailureIsBounded) {
  TTempFolder work;
  std::string output;
  const std::string error = ErrorOf([&] {
    RunOfficeTool("/bin/sh", {"-c", "echo first; head -c 20000000 /dev/zero | tr '\\0' x; echo; echo last; exit 2"},
                  work.Path, output);
  });
  // The start and the end of the output are each kept up to KeptOutputPart; the 200 leaves room
  // for the program name and the cut marker. The command prints about 20 million characters.
  EXPECT_LE(error.size(), 2 * KeptOutputPart + 200);
  EXPECT_EQ(error.rfind("sh: first\n", 0), 0u) << error.substr(0, 40);
  // The end is kept as well as the start, as the last lines of a failing tool often hold the
  // actual cause.
  EXPECT_EQ(error.substr(error.size() - 5), "last\n");
  EXPECT_NE(error.find(OutputCutMarker), std::string::npos);
}

TEST(RunOfficeTool, CancelStopsTheProgram) {
  TTempFolder work;
  // The job is registered on this thread, the one that calls RunOfficeTool; the helper thread only
  // sets the flag.
  TRegisteredJob job;
  std::thread cancel([&] {
    // The pause lets the program start first, so that the cancel meets a running process.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    job.Token.requested = true;
  });
  const auto start = std::chrono::steady_clock::now();
  std::string output;
  const std::string error = ErrorOf([&] { RunOfficeTool("/bin/sleep", {"20"}, work.Path, output); });
  cancel.join();
  EXPECT_EQ(error, "Document export cancelled.");
  // The program would sleep for 20 seconds, so returning within 10 shows that it was stopped and
  // not waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
