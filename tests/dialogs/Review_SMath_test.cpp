// Review probes of the SMath import: expression rules, statement forms and worksheet edges.
#include <gtest/gtest.h>

#include <functional>

#include "SMathTestSupport.h"
#include "DialogTestSupport.h"
#include "dialogs/SMathImport.h"

namespace {

// Feeds small XML snippets to the SMath importer and compares the generated text, or the error
// message, with an expected string. TProbe covers single expressions: it parses a postfix token
// list and renders the resulting tree. TRun covers whole worksheets: it imports in its
// constructor, keeps either the text or the error, and Body cuts out the part to compare. Tables
// hold most cases, and results and errors share one column.
struct TProbe {
  std::vector<TSMathImage> Images;
  // Members are initialised in declaration order, so Images must stay above the importer that
  // receives it.
  TImporter Importer{Images};
  pugi::xml_document Xml;
  std::string Text(const std::string& xml) {
    EXPECT_TRUE(Xml.load_string(xml.c_str())) << xml;
    return Importer.ExpressionText(*Importer.ParsePostfix(Xml.first_child()));
  }
};

// Tokens come in postfix order, and an operator's last field is its operand count. In "a b c
// op:+:2 op:*:2" the sum takes b and c, then the product takes a and (b+c), giving (a*(b+c)). For
// mat the last two operands are the dimensions, so "a 1 1 fn:mat:3" is one element in a 1 by 1
// matrix. Names that cannot stand as they are get rewritten: 2a becomes v_2a, and U+0391, whose
// UTF-8 bytes are CE 91, becomes _uCE_u91.
TEST(ReviewSMath, ExpressionProbes) {
  struct Case {
    std::string Xml;
    std::string Expected;
  } cases[] = {
      {PostfixXml("a b op:+:3"), "Invalid argument count for +"},
      {PostfixXml("a b op:+:-1"), "Invalid argument count for +"},
      {PostfixXml("a b op:+:10001"), "Invalid argument count for +"},
      {PostfixXml("a b op:+:+2"), "(a+b)"},
      {"<input><e type=\"operand\">a</e><e type=\"operator\">-</e></input>", "Invalid argument count for -"},
      {"<input><e>a</e></input>", "Unsupported SMath token: "},
      {"<input><e type=\"Operand\">a</e></input>", "Unsupported SMath token: Operand"},
      {"<input><x type=\"operand\">a</x><e type=\"operand\">b</e></input>", "b"},
      {"<input></input>", "Invalid postfix expression"},
      {PostfixXml("a b c op:+:3"), "Unsupported expression: +"},
      {PostfixXml("a op:*:1"), "Unsupported expression: *"},
      {PostfixXml("a b op:::2 c op:+:2"), "Unsupported operator: :"},
      {PostfixXml("a b op:%:2"), "Unsupported operator: %"},
      {PostfixXml("c a b fn:if:3"), "Unsupported expression: if"},
      {PostfixXml("a b fn:if:2"), "Unsupported operator: if"},
      {PostfixXml("a 1 1 fn:mat:3"), "[a]"},
      {PostfixXml("a b fn:mat:2"), "Invalid SMath matrix"},
      {PostfixXml("a b c n 1 fn:mat:5"), "Invalid SMath matrix dimensions"},
      {PostfixXml("a b c 0 3 fn:mat:5"), "Invalid SMath matrix dimensions"},
      {PostfixXml("a b c d 2 2 fn:mat:6"), "Two-dimensional SMath matrix element ordering has not been verified"},
      {PostfixXml("a b c d e 2 2 fn:mat:7"), "Invalid SMath matrix dimensions"},
      {PostfixXml("x 13 fn:round:2"), "round decimal count must be an integer from -12 to 12"},
      {PostfixXml("x n fn:round:2"), "round decimal count must be an integer from -12 to 12"},
      {PostfixXml("x 1.5 fn:round:2"), "round decimal count must be an integer from -12 to 12"},
      {PostfixXml("a b op:+:2 0 fn:round:2"), "round((a+b))"},
      {PostfixXml("x fn:f:1"), "Unsupported function: f"},
      {PostfixXml("x fn:Sin:1"), "Unsupported function: Sin"},
      {PostfixXml("u:furlong"), "Unsupported unit: furlong"},
      {PostfixXml("u:kN"), "kN"},
      {PostfixXml("a op:\u00AC:1 b op:&:2"), "(~a&b)"},
      {PostfixXml("a b op:+:2 op:-:1"), "(-(a+b))"},
      {PostfixXml("a b op:\u2261:2 c op:\u2261:2"), "((a==b)==c)"},
      {PostfixXml("a b op:=:2 c op:=:2"), "((a==b)==c)"},
      {PostfixXml("a b op:<:2 c op:<:2"), "((a<b)<c)"},
      {PostfixXml("a b op:&:2 c op:&:2"), "((a&b)&c)"},
      {PostfixXml("a b c op:+:2 op:*:2"), "(a*(b+c))"},
      {PostfixXml("a b op:^:2 c op:*:2"), "(a^b*c)"},
      {PostfixXml("a b op:.^:2 c op:^:2"), "((a.^b)^c)"},
      {PostfixXml("a b c op:.^:2 op:^:2"), "(a^b.^c)"},
      {PostfixXml("a b op:*:2 fn:sin:1 c fn:max:2"), "max(sin(a*b),c)"},
      {PostfixXml(".5 inf op:*:2"), "(.5*inf)"},
      {PostfixXml("1e5 2a op:+:2"), "(1e5+v_2a)"},
      {PostfixXml("\u0391 \u03C2 op:+:2"), "(_uCE_u91+_uCF_u82)"},
      {PostfixXml("\u03D1 \u03F5 op:+:2"), "(theta+epsilon)"},
      {PostfixXml("true pi op:+:2"), "(sm_true+sm_pi)"},
      {PostfixXml("s:steel s:steel op:=:2"), "(\"steel\"==\"steel\")"},
  };
  for (const Case& c : cases) {
    // A new importer for each case keeps names and state from one expression out of the next.
    TProbe p;
    std::string result;
    std::string error = MessageOf([&] { result = p.Text(c.Xml); });
    // MessageOf yields "(no error)" when nothing was thrown; only then is the rendered text
    // compared.
    EXPECT_EQ(error == "(no error)" ? result : error, c.Expected) << c.Xml;
  }
}

// Error stays empty unless Import throws, and in that case Text stays empty.
struct TRun {
  std::vector<TSMathImage> Images;
  std::string Text, Error;
  explicit TRun(const std::string& xml, const std::string& name = "sheet.sm") {
    TImporter importer(Images);
    try {
      Text = importer.Import(xml, name);
    } catch (const std::exception& e) {
      Error = e.what();
    }
  }
  // Returns what lies between the header and the "@line" line. The search starts at offset 4 to
  // step over the opening "---" line and find the one that closes the header. Only that first
  // match counts, so "---" lines in the worksheet's own text remain in the result.
  std::string Body() const {
    std::size_t start = Text.find("---\n", 4);
    std::size_t end = Text.find("@line\n");
    // Without this check a missing header end would go unnoticed: npos + 4 wraps to 3, and substr
    // would return text from offset 3.
    if (start == std::string::npos || end == std::string::npos) return "(no body) " + Error;
    return Text.substr(start + 4, end - start - 4);
  }
};

// The picture case cuts this text at offset 40 and puts line breaks, a space and a tab around the
// pieces, so the importer has to ignore white space in it. A replacement needs at least 40
// characters, or substr throws.
const char Png[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEUlEQVR4nGP4z8DAAMIg4j8AGvMD/UInS7AAAAAASUVORK5CYII=";

// Text regions become paragraphs, math goes between ">>" and "<<", and an area on its own adds
// nothing. An active description turns into a trailing % comment, while one marked inactive is
// dropped. The picture width of 374.5 gives 50.00%, which makes 749 the full width. Regions with
// the same top keep their document order, whatever their zidazivav-order says: A with 7 still
// precedes B with 0.
TEST(ReviewSMath, WorksheetProbes) {
  struct Case {
    std::string Regions;
    std::string Expected;  // body, or the error
  } cases[] = {
      {TextRegion(1, "---") + TextRegion(2, "a: b") + TextRegion(3, "---") + TextRegion(4, "Rest"),
       "---\n\na: b\n\n---\n\nRest\n\n"},
      {TextRegion(1, "---") + TextRegion(2, "Rest"), "---\n\nRest\n\n"},
      {MathRegion(1, "y x fn:f:1 op:::2") + MathRegion(2, "x 1 op:::2"), "SMath region 1 (top=2): Unsupported function: f"},
      {"<region top=\"1\"><area/></region><region top=\"2\"><region top=\"3\"><text>T</text></region></region>",
       "T\n\n"},
      {"<region top=\"1\"><text>  </text><area><title>A</title></area></region>", ""},
      {"<region top=\"1\"><math>" + PostfixXml("x 1 op:::2") +
           "<description active=\"false\">D</description></math></region>",
       ">>\n% @smath-region 1\nx = 1\n<<\n\n"},
      {"<region top=\"1\"><math>" + PostfixXml("x 1 op:::2") + "<description>D</description></math></region>",
       ">>\n% @smath-region 1\nx = 1 % D\n<<\n\n"},
      {"<region top=\"1\" width=\"374.5\"><picture><raw format=\"PNG\" encoding=\"Base64\">\n " +
           std::string(Png).substr(0, 40) + "\n\t" + std::string(Png).substr(40) + "</raw></picture></region>",
       "![SMath image 1](smath-image-f9a14d84dfcf2954fd984c540c9bde8a48741914.png){width=50.00%}\n\n"},
      {"<region top=\"1\" zidazivav-order=\"7\"><text>A</text></region><region top=\"1\" zidazivav-order=\"0\"><text>B</text></region>",
       "A\n\nB\n\n"},
      {"<region top=\"-5\"><text>A</text></region><region><text>B</text></region>", "A\n\nB\n\n"},
  };
  for (const Case& c : cases) {
    TRun run(Worksheet(c.Regions));
    // A failed import shows its message here, so a case can expect an error in place of a body.
    EXPECT_EQ(run.Error.empty() ? run.Body() : run.Error, c.Expected) << c.Regions;
  }
}

// Text values are numbered as they are met: steel becomes 1 and oak 2, so the comparisons read
// grade==1 and grade~=2. Regions 1 and 2 use grade before region 3 defines it, so region 3 is
// written first, though the @smath-region comments keep the original numbers. Region 4 displays
// grade, which needs an if chain to turn the number back into its text.
TEST(ReviewSMath, NotesProbe) {
  TRun run(Worksheet(MathRegion(1, "y grade s:steel op:=:2 op:::2") + MathRegion(2, "z grade s:oak op:\u2260:2 op:::2") +
                     MathRegion(3, "grade s:steel op:::2") + MathRegion(4, "grade")));
  EXPECT_EQ(run.Error, "");
  EXPECT_EQ(run.Body(),
            ">>\n% @smath-region 3\ngrade = 1;\n% @smath-region 1\ny = grade==1\n% @smath-region 2\nz = grade~=2\n"
            "% @smath-region 4\nif grade == 1\n  disp(\"steel\")\nelseif grade == 2\n  disp(\"oak\")\nendif\n<<\n\n");
  // Searched in the whole text because the notes are not part of what Body returns.
  EXPECT_NE(run.Text.find("Text-valued variables use numeric identifiers internally; their original messages are "
                          "displayed with conditional disp commands.\nForward references were resolved by reordering "
                          "2 mathematical regions.\n"),
            std::string::npos)
      << run.Text;
}

} // namespace
