// Labels of bracket literals (names, units, positions, unbalanced brackets) and the preamble's layouts.

#include "document/MatrixLabels.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "TempFolder.h"
#include "document/ChildProcess.h"
#include "document/DocumentOptions.h"
#include "document/TypstPageSetup.h"
#include "Prerequisites.h"

namespace fs = std::filesystem;

namespace {

// Checks the labels attached to bracket literals and then the Typst functions that lay those
// matrices out. A label pairs a position in the expression text with a Typst dictionary, and this
// helper spells out the dictionary expected, so a changed field or spacing shows up in many tests.
// The label tests compare strings only. The last test builds a full Typst source and lets
// assertions inside it judge the layout.
std::string Entry(const std::string& id, const std::string& name, const std::string& title, const std::string& units,
                  bool anonymous) {
  return "(id: \"" + id + "\", name: \"" + name + "\", title: " + title + ", units: " + units +
         ", anonymous: " + (anonymous ? "true" : "false") + ", region: size.width)";
}

TEST(MatrixLabels, NamesUnitsAndPositions) {
  const TMatrixLabels labels = BuildMatrixLabels("[1 2; 3 4] kN", "", "K", "", "matrix-7-1");
  ASSERT_EQ(labels.size(), 1u);
  // The key is the position just after the opening bracket, as text. The same number ends the id,
  // which keeps ids unique within one expression.
  EXPECT_EQ(labels[0].first, "1");
  EXPECT_EQ(labels[0].second, Entry("matrix-7-1-1", "K", "($K$).body", "($upright(\"kN\")$).body", false));

  const TMatrixLabels nested = BuildMatrixLabels("x + [[1] 2]", "", "v", "m", "p");
  // The outer bracket at 4 gives 5 and the inner one at 5 gives 6, in the order they open. Both
  // take the name and the unit passed in.
  ASSERT_EQ(nested.size(), 2u);
  EXPECT_EQ(nested[0].first, "5");
  EXPECT_EQ(nested[1].first, "6");
  EXPECT_EQ(nested[1].second, Entry("p-6", "v", "($v$).body", "($upright(\"m\")$).body", false));
}

TEST(MatrixLabels, AnonymousLiterals) {
  const std::string matrix = "($italic(\"Matrix\")$).body";
  // Three names that can't serve as a label: an empty one, an indexed one, and one of 161
  // characters. The 160 characters tested below are still accepted.
  for (const std::string& name : {std::string(), std::string("v[2]"), std::string(161, 'a')}) {
    const TMatrixLabels labels = BuildMatrixLabels("[1 2]", "", name, "", "i");
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].second, Entry("i-1", "Matrix", matrix, "[]", true)) << name;  // no unit: nothing
  }
  EXPECT_NE(BuildMatrixLabels("[1 2]", "", std::string(160, 'a'), "", "i")[0].second.find("anonymous: false"),
            std::string::npos);
}

TEST(MatrixLabels, SymbolicNamesLabelSubstitutedLiterals) {
  const TMatrixLabels labels = BuildMatrixLabels("([1 2; 3 4])*([5; 6])", "A*x", "y", "kN", "s");
  // Both texts are walked side by side, and where A*x has a name the other has a literal in
  // parentheses, which takes that name. The result's name y and its unit kN are not used for these
  // literals.
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].first, "2");
  EXPECT_EQ(labels[0].second, Entry("s-2", "A", "($A$).body", "[]", false));
  EXPECT_EQ(labels[1].first, "15");
  EXPECT_EQ(labels[1].second, Entry("s-15", "x", "($x$).body", "[]", false));
  // A name that stands unchanged is skipped; the walk ends where the texts differ.
  const TMatrixLabels partly = BuildMatrixLabels("2*k + ([1 2]) - [3]", "2*k + v - w", "r", "", "t");
  // 2*k is equal in both texts and gives no label, and ([1 2]) stands for v. The [3] has no
  // parentheses, so it is not matched with w and falls back to the result's name r.
  ASSERT_EQ(partly.size(), 2u);
  EXPECT_NE(partly[0].second.find("name: \"v\""), std::string::npos);
  EXPECT_NE(partly[1].second.find("name: \"r\""), std::string::npos);
}

TEST(MatrixLabels, UnitsAfterTheBracket) {
  struct {
    const char* Text;
    const char* Units;
  } cases[] = {
      {"[1 2]m", "($upright(\"N\")$).body"},
      {"[1 2] kN/m^2", "($frac(upright(\"kN\"), attach(upright(\"m\"), tr: 2))$).body"},
      {"[1 2] m^-1", "($attach(upright(\"m\"), tr: -1)$).body"},
      {"[1 2] m + 3", "($upright(\"m\")$).body"},
      {"[1 2] kN*m) + 1", "($upright(\"kN\") dot upright(\"m\")$).body"},
      {"[1 2] m-2", "($upright(\"m\")$).body"},
      {"[1 2] abc", "($upright(\"N\")$).body"},
      {"[1 2]\tkN", "($upright(\"kN\")$).body"},
  };
  // A unit counts only after a blank, so "[1 2]m" keeps the default N, as does "abc", which is no
  // unit. Reading stops at a sign or a closing parenthesis, so "m-2" gives m, but the sign in
  // "m^-1" belongs to the exponent.
  for (const auto& c : cases) {
    const TMatrixLabels labels = BuildMatrixLabels(c.Text, "", "F", "N", "u");
    ASSERT_EQ(labels.size(), 1u) << c.Text;
    EXPECT_EQ(labels[0].second, Entry("u-1", "F", "($F$).body", c.Units, false)) << c.Text;
  }
}

TEST(MatrixLabels, UnbalancedBracketsEndTheTable) {
  EXPECT_TRUE(BuildMatrixLabels("[1 2", "", "a", "", "x").empty());
  // The label found before the unclosed bracket is kept.
  EXPECT_EQ(BuildMatrixLabels("[1] + [2", "", "a", "", "x").size(), 1u);
  // An unclosed parenthesis does not matter here, as the square brackets themselves are balanced.
  EXPECT_TRUE(BuildMatrixLabels("([1 2]", "v", "a", "", "x").size() == 1u);
}

TEST(MatrixLabels, TextHelpers) {
  EXPECT_EQ(TextAfterMatrix("[1 2 3] kN"), "kN");
  EXPECT_EQ(TextAfterMatrix("12.5 kN"), "kN");
  EXPECT_EQ(TextAfterMatrix("12.5"), "");
  EXPECT_EQ(TextAfterMatrix("[1; [2]]  kN*m "), "kN*m");
  // An empty unit is shown as 1, the mark of a quantity without dimension.
  EXPECT_EQ(LabelMath(""), "($1$).body");
  EXPECT_EQ(LabelMath("kN/m"), "($frac(upright(\"kN\"), upright(\"m\"))$).body");
  // Text that can't be read as an expression is put out as plain Typst text, with the quote
  // escaped so that the string literal stays whole.
  EXPECT_EQ(LabelMath("a \"#"), "text(\"a \\\"#\")");
  // The search starts just after an opening bracket, at depth one, and returns the position after
  // the matching one. From 2 the inner pair is skipped and the bracket at 7 gives 8.
  EXPECT_EQ(FindClosingBracket("f(a(b)c)d", 2, '(', ')'), 8);
  EXPECT_EQ(FindClosingBracket("f(a(b)c)d", 4, '(', ')'), 6);
  EXPECT_EQ(FindClosingBracket(")(a", 1, '(', ')'), 0);
  // The parenthesis at 1 raises the depth to two and only one closes, so nothing matches. A match
  // ends at 1 or later, which leaves 0 free to mean none.
  EXPECT_EQ(FindClosingBracket("((a)", 1, '(', ')'), 0);
}

// Runs the preamble under the default page setup with Typst assertions about
// the layout choices of the vector and matrix functions.
TEST(MatrixTypstPreamble, LayoutChoicesCompile) {
  const fs::path typst = fs::path(ZIDAZIVAV_BINARY_DIR) / "bin" / "typst";
  ASSERT_TRUE(TypstCommandReady());
  TTempFolder work;
  // A column of 12 entries stays whole and one of 13 is broken, and matrix rows have the same
  // limit. Wide content breaks by width instead. The number passed to nv-fit-vector equals the
  // count of vectors and matrices in the step, whose slots run from 0. Width checks allow 0.1pt
  // for rounding. The 60-row matrix must leave more than 60 row tags, which needs several bands of
  // columns. The text must not contain a closing parenthesis followed directly by a double quote,
  // which would end the raw string.
  const std::string checks = R"(
#let cells(n) = range(n).map(k => $#str(k + 1)$.body)
#let grid-of(rows, cols) = range(rows).map(r => range(cols).map(c => $#str(r * cols + c)$.body))
#let info = (id: "t", name: "v", title: $v$.body, units: [], anonymous: false, region: 300pt)
// The element functions of a content tree in reading order.
#let flat(value) = {
  if type(value) == content {
    (value.func(),) + value.fields().values().map(flat).flatten()
  } else if type(value) == array {
    value.map(flat).flatten()
  } else {
    ()
  }
}
#context {
  assert(not nv-has-vector-break(nv-column-vector(cells(12), 400pt)))
  assert(nv-has-vector-break(nv-column-vector(cells(13), 400pt)))
  assert(not nv-has-vector-break(nv-matrix(grid-of(12, 3), 400pt)))
  assert(nv-has-vector-break(nv-matrix(grid-of(13, 3), 400pt)))
  assert(nv-has-vector-break(nv-matrix(grid-of(2, 40), 200pt)))
  assert(not nv-has-vector-break(nv-vector(cells(5), 400pt)))
  assert(nv-has-vector-break(nv-vector(cells(80), 200pt)))
  assert.eq(nv-vector(cells(3), 0pt), nv-matrix(grid-of(1, 1), 0pt))
  assert(measure(math.equation(block: false, nv-vector(cells(80), 150pt))).width <= 150pt)
  let fitted = nv-fit-vector(w => $x = #nv-vector(cells(60), w, info: info)$.body, 1, 200pt)
  assert(nv-has-vector-break(fitted))
  assert(measure(math.equation(block: false, fitted)).width <= 200.1pt)
  let short = nv-fit-vector(w => $x = #nv-vector(cells(3), w)$.body, 1, 200pt)
  assert(not nv-has-vector-break(short))
  // The width is shared by need: a 3x3 matrix that fits the line keeps its columns together beside
  // a column vector and a long row vector, which wraps instead.
  let wide = range(3).map(r => range(3).map(c => $-1.12345678$.body))
  let step = w => $u = #nv-matrix(wide, w, slot: 0) \\ #nv-column-vector(cells(3), w, slot: 1) + #nv-vector(cells(40), w, slot: 2)$.body
  let matrix-width = nv-measure-math(math.mat(delim: "[", ..wide))
  let shared = nv-fit-vector(step, 3, matrix-width * 1.7)
  assert(not repr(shared).contains("cols "), message: "the matrix was banded")
  assert(nv-has-vector-break(shared))
  assert(measure(math.equation(block: false, shared)).width <= matrix-width * 1.7 + 0.1pt)
  let alone = nv-fit-vector(w => $u = #nv-matrix(wide, w, slot: 0) + #nv-column-vector(cells(3), w, slot: 1)$.body, 2, matrix-width * 1.3)
  assert(not nv-has-vector-break(alone))
  // Two long vectors in one step: no line holds two alignment points.
  let two = nv-fit-vector(w => $(#nv-vector(cells(40), w, slot: 0)) .* (1 - #nv-vector(cells(43), w, slot: 1))$.body, 2, 250pt)
  assert(nv-has-vector-break(two))
  let per-line = (0,)
  for element in flat(two) {
    if element == linebreak { per-line.push(0) } else if element == $&$.body.func() { per-line.at(-1) += 1 }
  }
  assert(per-line.len() > 4)
  assert(calc.max(..per-line) <= 1, message: repr(per-line))
}
// Multi-band matrix with tags on two pages.
#context $ K = #nv-matrix(grid-of(60, 30), 300pt, info: info) $
#context assert(query(<nv-matrix-row>).len() > 60)
#context assert.eq(query(<nv-matrix-row>).first().value.cols, 30)
)";
  // The checks come last because Typst needs a function to be defined before the text that calls
  // it.
  const std::string source = BuildTypstPageSetup(DefaultDocumentOptions(), work.Path + "t.calc", true, false) +
                             MatrixTypstPreamble() + checks;
  work.Write("t.typ", source);
  TChildProcess process;
  process.Start(typst.string(), {"compile", "--root", work.Path, work.Path + "t.typ", work.Path + "t.pdf"}, work.Path);
  std::string output;
  // Waits for both the exit and the end of the output, reading all the while so that a long error
  // report can't block the compiler.
  while (process.Running() || !process.OutputClosed()) {
    process.ReadAvailable(output);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  process.ReadAvailable(output);
  process.Wait();
  // A failed Typst assertion stops the compile with a nonzero code, and the printed output names
  // the assertion.
  EXPECT_EQ(process.ExitCode(), 0) << output;
  EXPECT_TRUE(fs::exists(work.Path + "t.pdf"));
}

}  // namespace
