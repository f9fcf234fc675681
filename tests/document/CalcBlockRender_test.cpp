// Calculation block rendering: result lines, chains, parallel groups, and
// golden translations of whole documents in golden-blocks/ (compared with
// <name>.typ; ZIDAZIVAV_UPDATE_GOLDEN=1 rewrites them), each compiled by typst.

#include "document/CalcBlockRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "TempFolder.h"
#include "document/CalcDoc.h"
#include "document/ChildProcess.h"
#include "engine/CalcEngine.h"
#include "interpreter/CalcProgram.h"
#include "Prerequisites.h"

namespace fs = std::filesystem;

namespace {

// The build passes the test data folder in as the macro ZIDAZIVAV_TEST_DATA. The golden tests read
// their sources and expected files from here, and update mode writes back into the same folder.
const fs::path BlocksDir = fs::path(ZIDAZIVAV_TEST_DATA) / "golden-blocks";

// Reads in binary so that golden comparisons are byte for byte, line ends included. A file that
// cannot be opened gives an empty string and no error, so callers that care check for existence or
// compare the content.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t Count(const std::string& s, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t p = s.find(part); p != std::string::npos; p = s.find(part, p + 1)) ++n;
  return n;
}

// A document ready for calculation without going through the translator. The program takes a
// reference to the engine, so the engine must be made first. All Block calls of one fixture share
// Doc, hence variables and MatrixCounter carry over from one call to the next.
struct TRenderFixture {
  TRenderFixture() {
    Doc.Engine = std::make_unique<TCalcEngine>();
    Doc.Program = std::make_unique<TCalcProgram>(*Doc.Engine, true);
    Doc.Options = DefaultDocumentOptions();
  }
  std::string Block(const std::vector<std::string>& lines, bool hidden = false, double size = 0) {
    return RenderCalculationBlock(Doc, lines, hidden, size);
  }
  TDocument Doc;
};

// The name and the first form share one step, "A = F/2", and each later form starts with its own
// equals sign. The text after the em dash (the bytes E2 80 94) is split off as the description and
// gets its own sticky block.
TEST(CalcBlockRender, DisplayStepsNeverMakeTheNameAStep) {
  const std::string out = RenderResultLine("A = F/2 = (10 kN)/2 = 5 kN \xE2\x80\x94 Area", true, "matrix-1", "A = F/2");
  EXPECT_TRUE(Contains(out, "#block(below: 6pt, sticky: true)[#text(size: 9pt, fill: rgb(\"#526070\"), \"Area\")]\n"
                            "#text(size: 12pt)[#nv-steps((\n"
                            "($display(A = frac(F, 2))$).body,\n"
                            "($display(= frac(lr((10 thin upright(\"kN\"))), 2))$).body,\n"
                            "($display(= 5 thin upright(\"kN\"))$).body,\n))]\n"))
      << out;
  EXPECT_TRUE(Contains(out, "\n]\n\n"));
  // The description stands above the maths.
  EXPECT_LT(out.find("Area"), out.find("steps"));

  // A result without a name gives a single step with no equals sign, and the source "3 + 4" does
  // not show up as a step of its own.
  const std::string bare = RenderResultLine("7", true, "matrix-2", "3 + 4");
  EXPECT_TRUE(Contains(bare, "#nv-steps((\n($display(7)$).body,\n))]")) << bare;
}

// The "#" cannot be typeset as maths, so the part that holds it becomes a quoted text while the
// others stay maths. In display form the name is joined to that part and turns into text with it;
// inline the name is a part by itself and stays maths.
TEST(CalcBlockRender, RejectedMathsFallsBackToText) {
  const std::string out = RenderResultLine("z = a # b = 3", true, "matrix-1", "");
  EXPECT_TRUE(Contains(out, "[#text(\"z = a # b\")],\n($display(= 3)$).body,")) << out;
  const std::string inlined = RenderResultLine("z = a # b = 3", false, "matrix-1", "");
  EXPECT_EQ(inlined, "$z$ #text(\" = \") #text(\"a # b\") #text(\" = \") $3$");
}

TEST(CalcBlockRender, InlineResultTypesetsEveryPart) {
  EXPECT_EQ(RenderResultLine("L = 6 m \xE2\x80\x94 Span", false, "matrix-4", "L = 6"),
            "$L$ #text(\" = \") $6 thin upright(\"m\")$ #text(\" \xE2\x80\x94 Span\")");
  // The inline vector is wrapped in a box with a layout callback, because its markup needs the
  // width available at that place. The check is split in two so that the text between the vector's
  // name and its units is left open.
  const std::string vector = RenderResultLine("v = [1, 2] m", false, "matrix-5", "v = [1 2]");
  EXPECT_TRUE(Contains(vector, "$v$ #text(\" = \") #box(context layout(size => nv-inline-vector(vector-width => "
                               "($#nv-vector((($display(1)$).body,($display(2)$).body,), vector-width, info: "
                               "(id: \"matrix-5-1-1\", name: \"v\", "))
      << vector;
  EXPECT_TRUE(Contains(vector, "units: ($upright(\"m\")$).body, anonymous: false, region: size.width), slot: 0) thin "
                               "upright(\"m\")$).body, 1, size.width)))"))
      << vector;
}

// The vector ids end in the number of the part, with the name as 0, and the column of the opening
// bracket inside that part, counted from 1. In the substituted form, part 2, the bracket of K is
// at column 2 and that of u at column 24; the result is part 3 and its bracket is at column 1.
TEST(CalcBlockRender, VectorChainLabelsLiteralsWithTheLineName) {
  // The substituted form labels the literal with the name it stands for.
  const std::string out = RenderResultLine("f = K*u = ([4, -1; -1, 4] kN/m)*([0.5; 0.25] m) = [1.75; 0.5] kN",
                                           true, "matrix-3", "f = K*u");
  // The last item of each step is the number of vectors in it. The symbolic step has none and
  // gives 0; the substituted one has K and u and gives 2. The layout hands this count to
  // nv-fit-step.
  EXPECT_TRUE(Contains(out, "((vector-width) => ($display(f = K dot u)$).body, 0),\n")) << out;
  EXPECT_TRUE(Contains(out, "info: (id: \"matrix-3-2-2\", name: \"K\", title: ($K$).body, units: "
                            "($frac(upright(\"kN\"), upright(\"m\"))$).body, anonymous: false"))
      << out;
  EXPECT_TRUE(Contains(out, "info: (id: \"matrix-3-2-24\", name: \"u\""));
  EXPECT_TRUE(Contains(out, "info: (id: \"matrix-3-3-1\", name: \"f\", title: ($f$).body, units: "
                            "($upright(\"kN\")$).body"));
  EXPECT_TRUE(Contains(out, ", 2),\n((vector-width) => ($display(= #nv-column-vector("));
  EXPECT_TRUE(Contains(out, "for (render, count) in steps {\n  let (step, joined) = nv-fit-step(render, count, size.width, row);"));
  // A display line without vectors keeps the plain step layout.
  EXPECT_FALSE(Contains(RenderResultLine("e = [] = 0", true, "m", ""), "nv-fit-step"));
}

TEST(CalcBlockRender, BlockOutputLines) {
  TRenderFixture f;
  // A hidden block gives no markup and uses up no matrix number, but its statements still run: the
  // k set here is the one that the next block multiplies.
  EXPECT_EQ(f.Block({"k = 2", "disp('x')"}, true), "");
  EXPECT_EQ(f.Doc.MatrixCounter, 0);
  // With k = 2 from the hidden block, j is 2 * 3 = 6. Of the three output lines just one raises
  // MatrixCounter, and the quotes inside the disp text come out escaped for a Typst string.
  const std::string out = f.Block({"j = k*3", "disp('say \"hi\"')", "plot([1 2], [3 4])"});
  EXPECT_EQ(f.Doc.MatrixCounter, 1);
  EXPECT_TRUE(Contains(out, "($display(j = k dot 3)$).body,\n($display(= 6)$).body,"));
  EXPECT_TRUE(Contains(out, "#block(above: 6pt, below: 6pt)[#text(\"say \\\"hi\\\"\")]\n\n"));
  // The figure is embedded as SVG text, which may start with an XML declaration or directly with
  // the svg element; both are accepted.
  EXPECT_TRUE(Contains(out, "#block(above: 8pt, below: 8pt)[#image(bytes(\"<?xml") ||
              Contains(out, "#block(above: 8pt, below: 8pt)[#image(bytes(\"<svg"))
      << out.substr(0, 2000);
  EXPECT_TRUE(Contains(out, "\"), format: \"svg\", width: 100%)]\n\n"));
}

TEST(CalcBlockRender, FigureIsOneTypstStringOfItsSvgAloneAndInAGroup) {
  const std::vector<std::string> lines = {"plot([1 2], [3 4])", "title('a \\ \"b\"')"};
  // Runs the same lines straight through the program to get the raw SVG. The rendered block is
  // then compared with that SVG escaped by TypstString, so nothing may be lost or added between
  // the plot and the document.
  TRenderFixture reference;
  const std::vector<std::string> run = reference.Doc.Program->Run(lines);
  ASSERT_EQ(run.size(), 1u);
  // Searching backwards from position 0 can match at the start alone, so this is a "starts with"
  // test. The same form is used in many of the tests here.
  ASSERT_EQ(run[0].rfind(SvgLinePrefix, 0), 0u);
  const std::string svg = run[0].substr(SvgLinePrefix.size());
  // Without a quote in the SVG the comparison below would not exercise the escaping at all.
  ASSERT_NE(svg.find('"'), std::string::npos);
  const std::string image =
      "#block(above: 8pt, below: 8pt)[#image(bytes(" + TypstString(svg) + "), format: \"svg\", width: 100%)]\n\n";
  // A fresh fixture, so the figure is drawn from the same starting state as the reference run. Any
  // state left by an earlier plot could otherwise make the two SVG texts differ.
  TRenderFixture f;
  EXPECT_EQ(f.Block(lines), image);
  // After a trailing "|" the figure is the group's last cell.
  const std::string group = f.Block({"a = 1 |", lines[0], lines[1]});
  EXPECT_TRUE(Contains(group, "[" + image + "],\n)\n\n")) << group.substr(0, 3000);
}

TEST(CalcBlockRender, ParallelGroups) {
  TRenderFixture f;
  const std::string three = f.Block({"a = 1 |", "b = 2 |", "c = 3"});
  // Three items joined by a trailing "|" give one grid with a 1fr column for each of them, not
  // nested or repeated grids.
  EXPECT_EQ(Count(three, "#grid(columns: (1fr,1fr,1fr,), column-gutter: 8pt, row-gutter: 8pt, align: top,\n"), 1u);
  EXPECT_EQ(Count(three, "#block(width: 100%"), 3u);
  // The output must end with the closing bracket of the grid and an empty line: the last match
  // starts exactly three characters before the end.
  EXPECT_EQ(three.rfind(")\n\n"), three.size() - 3);

  // A text line closes a group; a following item stands on its own.
  const std::string closed = f.Block({"d = 4 |", "disp('end')", "e = 5"});
  EXPECT_EQ(Count(closed, "#grid(columns: (1fr,1fr,)"), 1u);
  EXPECT_LT(closed.find("#text(\"end\")"), closed.find(")\n\n#block(width: 100%"));

  // ADD_FAILURE marks the test as failed when no exception arrives, since the check in the handler
  // would then not run at all.
  try {
    f.Block({"p = 1", "r = 2 |"});
    ADD_FAILURE() << "a trailing group was accepted";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "A trailing | needs a following visible calculation in the same block.");
  }
}

// The description keeps its ratio to the maths, 9 pt to 12 pt, so a block size of 18 gives 18 * 9
// / 12 = 13.5 pt.
TEST(CalcBlockRender, SizeOptionScalesMathsAndDescription) {
  TRenderFixture f;
  const std::string out = f.Block({"x = 2 % m % Length"}, false, 18);
  EXPECT_FALSE(Contains(out, "#text(size: 12pt)["));
  EXPECT_TRUE(Contains(out, "size: 18pt")) << out;
  EXPECT_TRUE(Contains(out, "size: 13.5pt")) << out;
}

TEST(CalcBlockRender, ParallelColumnsMarkup) {
  EXPECT_EQ(RenderParallelColumns({"A", "B"}, false),
            "#grid(columns: (1fr,1fr,), column-gutter: 8pt, row-gutter: 8pt, align: top,\n[A],\n[B],\n)\n\n");
}

// ---- golden documents ----

bool Updating() {
  // Just the exact value "1" turns on rewriting. An unset variable or another value such as "0" or
  // "yes" leaves the tests comparing.
  const char* v = std::getenv("ZIDAZIVAV_UPDATE_GOLDEN");
  return v && std::string(v) == "1";
}

// Directory iteration has no defined order, so the names are sorted to keep the order of the tests
// the same on every machine. The extension is cut off; callers put .calc, .typ or .pdf back on.
std::vector<std::string> BlockNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(BlocksDir))
    if (entry.path().extension() == ".calc") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

class GoldenBlocks : public testing::TestWithParam<std::string> {};

// The source path is passed along with the text, so the translator knows in which folder the
// document lies. In update mode the result is written and the test ends without comparing
// anything; such a run says nothing about correctness.
TEST_P(GoldenBlocks, MatchesExpectedText) {
  const fs::path calc = BlocksDir / (GetParam() + ".calc");
  const fs::path typ = BlocksDir / (GetParam() + ".typ");
  const std::string actual = BuildTypstDocument(ReadFile(calc), calc.string(), true);
  if (Updating()) {
    std::ofstream(typ, std::ios::binary) << actual;
    return;
  }
  // A new .calc file without its .typ file fails here, with the way to create it in the message,
  // rather than through a comparison with an empty string.
  ASSERT_TRUE(fs::exists(typ)) << "no expected file; run with ZIDAZIVAV_UPDATE_GOLDEN=1";
  EXPECT_EQ(actual, ReadFile(typ));
}

// The file stem becomes the test name. GoogleTest accepts letters, digits and underscores in such
// names, so a golden file must be named accordingly.
INSTANTIATE_TEST_SUITE_P(Blocks, GoldenBlocks, testing::ValuesIn(BlockNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// One word of a typeset page, as pdftotext places it.
struct TPageWord {
  std::string Text;
  int Page = 0;
  // Positions are in points, measured from the top left corner of the page: a larger Top is
  // further down.
  double Left = 0, Right = 0;
  double Top = 0, Bottom = 0;
  double PageWidth = 0;
};

// Translates `source`, compiles it with typst and reads back every word with its box; empty, with
// a failure naming what to install, when typst or pdftotext is missing.
std::vector<TPageWord> TypesetWords(const std::string& source, bool substitution) {
  const fs::path typst = fs::path(ZIDAZIVAV_BINARY_DIR) / "bin" / "typst";
  const testing::AssertionResult typstReady = TypstCommandReady();
  const testing::AssertionResult pdftotext = ProvidedBy("/usr/bin/pdftotext", "poppler-utils");
  EXPECT_TRUE(typstReady);
  EXPECT_TRUE(pdftotext);
  // The failure is already recorded by the expectations above. Callers must check the result for
  // emptiness before they read words[0].
  if (!typstReady || !pdftotext) return {};
  TTempFolder work;
  // The stream is a temporary object, so it is flushed and closed at the end of this statement,
  // before typst opens the file.
  std::ofstream(work.Path + "doc.typ", std::ios::binary)
      << BuildTypstDocument(source, work.Path + "doc.calc", substitution);
  // Runs a command to its end and collects its output. The loop goes on until the process has
  // ended and its output is closed, reading all the while, so that a talkative child does not have
  // to wait for a reader. A bad exit code is a non-fatal failure: the steps after it still run.
  auto run = [](const std::string& exe, const std::vector<std::string>& args, const std::string& dir) {
    TChildProcess child;
    child.Start(exe, args, dir);
    std::string output;
    while (child.Running() || !child.OutputClosed()) {
      child.ReadAvailable(output);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Picks up what arrived between the last read in the loop and the end of the process, so that
    // the failure message is complete.
    child.ReadAvailable(output);
    child.Wait();
    EXPECT_EQ(child.ExitCode(), 0) << exe << ": " << output;
  };
  run(typst.string(), {"compile", "--root", work.Path, work.Path + "doc.typ", work.Path + "doc.pdf"}, work.Path);
  // With -bbox, pdftotext writes an HTML file with a page element for each page and a word element
  // with its box for each word. The parser below depends on that form.
  run("/usr/bin/pdftotext", {"-bbox", work.Path + "doc.pdf", work.Path + "doc.html"}, work.Path);
  if (const char* keep = std::getenv("ZIDAZIVAV_GOLDEN_PDF_DIR"))  // the page to look at, named by the test
    fs::copy_file(work.Path + "doc.pdf",
                  fs::path(keep) / (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".pdf"),
                  fs::copy_options::overwrite_existing);
  const std::string html = ReadFile(work.Path + "doc.html");
  std::vector<TPageWord> words;
  int page = 0;
  double pageWidth = 0;
  // The key includes the equals sign and the opening quote, so the number starts right behind it
  // and atof stops at the closing quote. The search does not end with the tag, so the attribute
  // has to be present in the tag at `from`.
  auto number = [&](std::size_t from, const char* key) {
    const std::size_t p = html.find(key, from);
    return p == std::string::npos ? 0.0 : std::atof(html.c_str() + p + std::strlen(key));
  };
  // Stops at every "<" in turn. The space in "<page " and "<word " keeps closing tags from
  // matching, and a word takes its page number and width from the last page tag seen before it.
  for (std::size_t p = 0; (p = html.find('<', p)) != std::string::npos; ++p) {
    if (html.compare(p, 6, "<page ") == 0) {
      ++page;
      pageWidth = number(p, "width=\"");
    } else if (html.compare(p, 6, "<word ") == 0) {
      const std::size_t close = html.find('>', p), end = html.find("</word>", p);
      words.push_back({html.substr(close + 1, end - close - 1), page, number(p, "xMin=\""), number(p, "xMax=\""),
                       number(p, "yMin=\""), number(p, "yMax=\""), pageWidth});
    }
  }
  return words;
}

TEST(TypesetBlocks, StepWiderThanTheTextIsScaledToTheWidth) {
  std::string source = ">>\n";
  std::string sum;
  for (int i = 1; i <= 16; ++i) {
    // The values run from 11.5 to 26.5. Their squares add up to 6116, whose root is the
    // 78.20485918 looked for below.
    source += "a_" + std::to_string(i) + " = " + std::to_string(10 + i) + ".5 % kN %\n";
    sum += (i > 1 ? " + " : "") + std::string("a_") + std::to_string(i) + "^2";
  }
  source += "R = sqrt(" + sum + ") % kN %\n<<\n";
  const std::vector<TPageWord> words = TypesetWords(source, true);
  ASSERT_FALSE(words.empty());
  // 20 mm are 20 / 25.4 * 72 = 56.69 pt. The checks allow one point more for rounding and glyph
  // edges.
  const double textRight = words[0].PageWidth - 20 / 25.4 * 72;  // the default right margin
  bool result = false;
  for (const TPageWord& word : words) {
    EXPECT_LE(word.Right, textRight + 1) << word.Text;
    // Looks for the digits inside the word, because the extracted word may hold more than the
    // number itself.
    result |= word.Text.find("78.20485918") != std::string::npos;
  }
  EXPECT_TRUE(result);
}

// A root or a bracket far wider than the text is broken over lines, not scaled down: every number
// of the steps is at least 70 % of the height of the short result.
TEST(TypesetBlocks, WideRootAndBracketStepsStayReadable) {
  std::string source = ">>\n";
  std::string squares, sum;
  for (int i = 1; i <= 16; ++i) {
    source += "a_" + std::to_string(i) + " = " + std::to_string(10 + i) + ".5 % kN %\n";
    squares += (i > 1 ? " + " : "") + std::string("a_") + std::to_string(i) + "^2";
    sum += (i > 1 ? " + " : "") + std::string("a_") + std::to_string(i);
  }
  source += "R = sqrt(" + squares + ") % kN %\nB = 2*(" + sum + ") % kN %\n<<\n";
  const std::vector<TPageWord> words = TypesetWords(source, true);
  ASSERT_FALSE(words.empty());
  const double textRight = words[0].PageWidth - 20 / 25.4 * 72;  // the default right margin
  double full = 0;
  // The result of R is short enough to stand at full size, so its height serves as the measure for
  // the numbers in the wide steps.
  for (const TPageWord& word : words)
    if (word.Text.find("78.20485918") != std::string::npos) full = word.Bottom - word.Top;
  ASSERT_GT(full, 0);
  int numbers = 0;
  for (const TPageWord& word : words) {
    EXPECT_LE(word.Right, textRight + 1) << word.Text;
    if (word.Text.find(".5") == std::string::npos) continue;
    ++numbers;
    EXPECT_GE(word.Bottom - word.Top, 0.7 * full) << word.Text;
  }
  // Each of the two steps substitutes the 16 values, which makes 2 * 16 = 32. The count keeps the
  // height check from passing because no numbers were found.
  EXPECT_GE(numbers, 32);
}

// A step with two vectors, one inside a bracket and a division, fills its rows like a step with
// one: each vector's rows use the line width, not a narrow column each.
TEST(TypesetBlocks, TwoVectorsWithADivisionUseTheLineWidth) {
  const std::vector<TPageWord> words =
      TypesetWords(">>\nx = linspace(0, 1, 26)*100 kN\ny = x.*(1 - x/(120 kN))\n<<\n", true);
  ASSERT_FALSE(words.empty());
  const double textRight = words[0].PageWidth - 20 / 25.4 * 72;  // the default right margin
  // Every row that continues (it ends with the mark) holds at least six numbers.
  const std::string hook = "\xE2\x86\xAA";  // the continuation mark
  int rows = 0, numbers = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const TPageWord& word = words[i];
    EXPECT_LE(word.Right, textRight + 1) << word.Text;
    // A word belongs to a new row when the page changes or its top moves by more than 2 pt;
    // smaller shifts are taken as the same row. The count then starts again for that row.
    if (i > 0 && (words[i - 1].Page != word.Page || std::fabs(words[i - 1].Top - word.Top) > 2)) numbers = 0;
    if (word.Text.find_first_of("0123456789") != std::string::npos) ++numbers;
    // The mark can also stand at the start of a row, so it is counted here just when it is the
    // last word of one.
    const bool rowEnd = i + 1 == words.size() || std::fabs(words[i + 1].Top - word.Top) > 2;
    if (rowEnd && word.Text.rfind(hook, 0) == 0) {
      ++rows;
      EXPECT_GE(numbers, 6) << "a row of " << numbers << " numbers at " << word.Top;
    }
  }
  EXPECT_EQ(words.back().Page, 1) << "the step runs onto another page";
  EXPECT_GE(rows, 4);
}

// A wide step whose pieces fit between its operators breaks into lines at full size: its
// numbers are as wide as the same number in a short step above it.
TEST(TypesetBlocks, WideSumBreaksAtItsOperatorsAtFullSize) {
  std::string terms;
  for (int k = 1000; k < 1040; ++k) terms += (k > 1000 ? " + " : "") + std::to_string(k);
  const std::vector<TPageWord> words = TypesetWords(">>\nb = 1000\ntotal = " + terms + "\n<<\n", false);
  ASSERT_FALSE(words.empty());
  const double textRight = words[0].PageWidth - 20 / 25.4 * 72;  // the default right margin
  std::vector<const TPageWord*> first, last;
  for (const TPageWord& word : words) {
    EXPECT_LE(word.Right, textRight + 1) << word.Text;
    // 1000 occurs as the value of b and as the first term of the sum, hence two hits. The total is
    // 40780, so the result adds no further match for either number.
    if (word.Text == "1000") first.push_back(&word);
    if (word.Text == "1039") last.push_back(&word);
  }
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_NEAR(first[1]->Right - first[1]->Left, first[0]->Right - first[0]->Left, 0.2);
  // A drop of more than 10 pt between the first and the last term means that the sum really was
  // broken over lines.
  EXPECT_GT(last[0]->Top - first[1]->Top, 10) << "the sum stays on one line";
}

// The rows of every vector that breaks start under its own opening bracket, also those of a
// second vector that opens on the last row of the first.
TEST(TypesetBlocks, VectorRowsLineUpUnderTheirOwnBracket) {
  std::string items;
  for (int k = 100; k < 160; ++k) items += std::to_string(k) + " ";
  const std::vector<TPageWord> words = TypesetWords(">>\na = [" + items + "] + 2*[" + items + "]\n<<\n", false);
  ASSERT_FALSE(words.empty());
  const double textRight = words[0].PageWidth - 20 / 25.4 * 72;  // the default right margin
  const std::string hook = "\xE2\x86\xAA";                        // the continuation mark
  // Used as a stack: "[" pushes the left edge of its word and "]" pops it, so the last entry
  // belongs to the vector whose rows are being read.
  std::vector<double> open;  // the opening brackets of the vectors not closed yet
  std::vector<double> rowStarts;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const TPageWord& word = words[i];
    EXPECT_LE(word.Right, textRight + 1) << word.Text;
    const bool lineStart = i == 0 || words[i - 1].Page != word.Page || std::fabs(words[i - 1].Top - word.Top) > 2;
    // This check comes before the brackets of the word are handled, so a row is measured against
    // the vector that was open when the row began.
    if (lineStart && word.Text.rfind(hook, 0) == 0) {
      ASSERT_FALSE(open.empty()) << "a row outside a vector at " << word.Top;
      EXPECT_NEAR(word.Left, open.back(), 0.5) << "the row at " << word.Top;
      rowStarts.push_back(word.Left);
    }
    for (char c : word.Text) {
      if (c == '[') {
        // The left edge of the word is that of the bracket just when the bracket is its first
        // character; otherwise the comparison would use a wrong position.
        ASSERT_EQ(word.Text[0], '[') << word.Text;
        open.push_back(word.Left);
      } else if (c == ']' && !open.empty()) {
        open.pop_back();
      }
    }
  }
  // Rows of the two vectors of the calculation and of the result, at three different places.
  std::sort(rowStarts.begin(), rowStarts.end());
  // After sorting, starts less than 0.5 pt apart fall together as one place, and what remains is
  // the number of different columns.
  EXPECT_EQ(std::unique(rowStarts.begin(), rowStarts.end(), [](double a, double b) { return b - a < 0.5; }) -
                rowStarts.begin(),
            3);
}

TEST(TypesetBlocks, DescriptionStaysWithItsEquation) {
  // Matrices of twelve rows cannot break; the filler lines move each one to the foot of a page.
  std::string rows;
  for (int r = 1; r <= 12; ++r) rows += (r > 1 ? "; " : "") + std::to_string(r) + " " + std::to_string(r + 1);
  std::string source;
  // The number of filler lines goes 1, 2, 3, 4, 0 and round again, which shifts the matrices to
  // different heights on their pages.
  for (int k = 1; k <= 12; ++k) {
    for (int line = 0; line < k % 5; ++line) source += "Filler line.\n";
    source += ">>\nK_" + std::to_string(k) + " = [" + rows + "] % kN % Description number " + std::to_string(k) + "\n<<\n";
  }
  const std::vector<TPageWord> words = TypesetWords(source, false);
  ASSERT_FALSE(words.empty());
  int descriptions = 0;
  for (std::size_t i = 0; i + 2 < words.size(); ++i) {
    if (words[i].Text != "Description") continue;
    ++descriptions;
    // "Description number 7" is three words, so words[i + 2] is the number and the equation starts
    // from i + 3. The first "=" after it marks the page on which the equation stands.
    std::size_t sign = i + 3;
    while (sign < words.size() && words[sign].Text != "=") ++sign;
    ASSERT_LT(sign, words.size());
    EXPECT_EQ(words[i + 2].Page, words[sign].Page) << "description " << words[i + 2].Text << " left alone";
  }
  // Makes sure that all twelve descriptions were found and compared, not just some of them.
  EXPECT_EQ(descriptions, 12);
}

TEST(GoldenBlocksTypst, EverySourceCompiles) {
  const fs::path typst = fs::path(ZIDAZIVAV_BINARY_DIR) / "bin" / "typst";
  ASSERT_TRUE(TypstCommandReady());
  TTempFolder work;
  // Works on a copy, so the PDF files do not land among the test data. Subfolders are copied too,
  // for whatever the documents refer to.
  fs::copy(BlocksDir, work.Path, fs::copy_options::recursive);
  std::vector<std::string> names;
  for (const std::string& name : BlockNames())
    if (fs::exists(BlocksDir / (name + ".typ"))) names.push_back(name);
  ASSERT_FALSE(names.empty());
  // Two compiles at a time.
  for (std::size_t i = 0; i < names.size(); i += 2) {
    std::vector<std::unique_ptr<TChildProcess>> runs;
    std::vector<std::string> outputs(2);
    // With an odd number of names the last round starts one process; the bound keeps names[k]
    // inside the list.
    for (std::size_t k = i; k < std::min(i + 2, names.size()); ++k) {
      runs.push_back(std::make_unique<TChildProcess>());
      runs.back()->Start(typst.string(),
                         {"compile", "--root", work.Path, work.Path + names[k] + ".typ", work.Path + names[k] + ".pdf"},
                         work.Path);
    }
    for (std::size_t r = 0; r < runs.size(); ++r) {
      while (runs[r]->Running() || !runs[r]->OutputClosed()) {
        runs[r]->ReadAvailable(outputs[r]);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      runs[r]->ReadAvailable(outputs[r]);
      runs[r]->Wait();
      // The processes of a round were started in the order of the names, so process r belongs to
      // names[i + r].
      const std::string& name = names[i + r];
      EXPECT_EQ(runs[r]->ExitCode(), 0) << name << ":\n" << outputs[r];
      // A warning leaves the exit code at 0, so the output has to be searched for it separately.
      EXPECT_EQ(outputs[r].find("warning"), std::string::npos) << name << ":\n" << outputs[r];
      // A PDF starts with this signature. A file that was not written reads as an empty string and
      // fails here as well.
      EXPECT_EQ(ReadFile(work.Path + name + ".pdf").substr(0, 5), "%PDF-") << name;
    }
  }
  if (const char* keep = std::getenv("ZIDAZIVAV_GOLDEN_PDF_DIR"))
    for (const std::string& name : names)
      fs::copy_file(work.Path + name + ".pdf", fs::path(keep) / (name + ".pdf"), fs::copy_options::overwrite_existing);
}

}  // namespace
