// Typst maths of calculation expressions: markup, failures, depth limit, width-aware calls, labels.

#include "document/CalcMath.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/CalcError.h"

namespace {

// A row of input and expected text. PlainMarkup fills Markup with the expected markup, while
// Failures reuses the field for the expected exception message.
struct TMathCase {
  const char* Expression;
  const char* Markup;
};

// Spacing decides how array literals split: "[a -b]" gives two elements, a and -b, while "[a - b]"
// and "[a-b]" give one subtraction. Parentheses switch that rule off, so "[(a -b)]" stays a single
// element. A change to whitespace handling has to keep all of these rows passing together.
TEST(CalcMath, PlainMarkup) {
  const TMathCase cases[] = {
      // names and subscripts
      {"F_Ed", "attach(F, br: upright(\"Ed\"))"},
      {"M_Ed", "attach(M, br: upright(\"Ed\"))"},
      {"x_1", "attach(x, br: 1)"},
      {"F_Ed_x", "attach(F, br: upright(\"Ed_x\"))"},
      {"_x", "italic(\"_x\")"},
      {"x_", "italic(\"x_\")"},
      {"Fy", "italic(\"Fy\")"},
      {"sigma_max", "attach(σ, br: upright(\"max\"))"},
      {"Omega + varsigma", "Ω + ς"},
      {"ALPHA", "italic(\"ALPHA\")"},
      {"kN", "upright(\"kN\")"},
      // operators and levels
      {"q*L^2/8", "frac(q dot attach(L, tr: 2), 8)"},
      {"a*b/c", "frac(a dot b, c)"},
      {"a/b/c", "frac(frac(a, b), c)"},
      {"a == b", "a = b"},
      {"a ~= b", "a != b"},
      {"a != b", "a != b"},
      {"a < b <= c", "a < b <= c"},
      {"a >= b > c", "a >= b > c"},
      {"a && b || c", "a op(\"&&\") b op(\"||\") c"},
      {"a & b | c", "a op(\"&\") b op(\"|\") c"},
      {"~a", "op(\"~\") a"},
      {"!a", "op(\"!\") a"},
      {"-x^2", "-attach(x, tr: 2)"},
      {"2^-3", "attach(2, tr: -3)"},
      {"a^b^c", "attach(a, tr: attach(b, tr: c))"},
      {"a.^2", "a op(\".^\") 2"},
      {"2.*x", "2 op(\".*\") x"},
      {"a./b .\\ c \\ d", "a op(\"./\") b op(\".\\\\\") c op(\"\\\\\") d"},
      {"A'", "attach(A, tr: upright(\"T\"))"},
      {"A.''", "attach(attach(A, tr: upright(\"T\")), tr: upright(\"T\"))"},
      {"a - b + c", "a - b + c"},
      {"2(x+1)", "2 thin lr((x + 1))"},
      {"(a)(b)", "lr((a)) thin lr((b))"},
      {"2 x", "2 thin x"},
      {"a:b:c", "a op(\":\") b op(\":\") c"},
      {":", "op(\":\")"},
      {"A(:, 1)", "op(\"A\") lr((op(\":\"), 1))"},
      {"a b", "a thin b"},
      // numbers and units
      {"1.5e-3", "1.5 times 10^(-3)"},
      {"2E+10", "2 times 10^(+10)"},
      {"2 m", "2 thin upright(\"m\")"},
      {"2 m^2", "2 thin attach(upright(\"m\"), tr: 2)"},
      {"5000 kg*m*s^-2", "5000 thin upright(\"kg\") dot upright(\"m\") dot attach(upright(\"s\"), tr: -2)"},
      {"3 + 4*i", "3 + 4 dot i"},
      // calls
      {"sin(x)", "op(\"sin\") lr((x))"},
      {"sin (x)", "op(\"sin\") lr((x))"},
      {"min(a, b)", "op(\"min\") lr((a, b))"},
      {"f_a(x)", "attach(f, br: a) lr((x))"},
      {"alpha(t)", "α lr((t))"},
      {"sqrt(a^2 + b^2)", "sqrt(attach(a, tr: 2) + attach(b, tr: 2))"},
      {"abs(x)", "abs(x)"},
      {"rand()", "op(\"rand\") lr(())"},
      // array literals
      {"[1 2; 3 4]", "mat(delim: \"[\", 1, 2; 3, 4)"},
      {"[1, -2]", "lr([1, -2])"},
      {"[a -b]", "lr([a, -b])"},
      {"[a - b]", "lr([a - b])"},
      {"[a-b]", "lr([a - b])"},
      {"[x (y)]", "lr([op(\"x\") lr((y))])"},
      {"[2 m 3 m]", "lr([2 thin upright(\"m\"), 3 thin upright(\"m\")])"},
      {"[1;2]", "mat(delim: \"[\", 1; 2)"},
      {"[]", "lr([])"},
      {"[(a -b)]", "lr([lr((a - b))])"},
      {"[f(a -b) c]", "lr([op(\"f\") lr((a - b)), c])"},
  };
  for (const TMathCase& c : cases) {
    std::string actual;
    try {
      // An exception escaping here would end the test at its first bad row, so it is caught and
      // turned into text.
      actual = ExpressionToMath(c.Expression);
    } catch (const std::exception& e) {
      // The "error: " text matches no expected markup, so the row fails below with the message
      // shown and the remaining rows still run.
      actual = std::string("error: ") + e.what();
    }
    EXPECT_EQ(actual, c.Markup) << c.Expression;
  }
}

// The message depends on where parsing stops. "[1 2" ends right after an element and lacks a
// separator, while in "[1 2 " the trailing space already counts as one, so the next operand is
// what is missing. A semicolon does not separate call arguments, so "f(a; b)" reports the missing
// parenthesis.
TEST(CalcMath, Failures) {
  const TMathCase cases[] = {
      {"", "Missing operand"},
      {"a)", "Unsupported expression"},
      {"a\"b", "Unsupported expression"},
      {"a:b:c:d", "Too many range separators"},
      {"[1; 2;]", "Unsupported math token"},
      {"[1, ]", "Unsupported math token"},
      {"#", "Unsupported math token"},
      {"(a", "Missing parenthesis"},
      {"f(a", "Missing function parenthesis"},
      {"f(a; b)", "Missing function parenthesis"},
      {"[1 2", "Missing array separator"},
      {"[1 2 ", "Missing operand"},
      {"a +", "Missing operand"},
  };
  for (const TMathCase& c : cases) {
    try {
      std::string markup = ExpressionToMath(c.Expression);
      // Reached only when nothing was thrown. The failure is not fatal, so later rows are still
      // checked.
      ADD_FAILURE() << c.Expression << " gave " << markup;
    } catch (const ECalcError& e) {
      // Both sides are C strings, so the characters must be compared; EXPECT_EQ would compare the
      // pointers.
      EXPECT_STREQ(e.what(), c.Markup) << c.Expression;
    }
  }
}

// Pins the limit from both sides: 127 prefix signs before the operand still convert, and one more
// throws.
TEST(CalcMath, PrefixDepthLimit) {
  EXPECT_EQ(ExpressionToMath(std::string(127, '-') + "x"), std::string(127, '-') + "x");
  EXPECT_THROW(
      {
        try {
          ExpressionToMath(std::string(128, '-') + "x");
        } catch (const ECalcError& e) {
          EXPECT_STREQ(e.what(), "Expression is too deeply nested");
          // Thrown again after the message check, because EXPECT_THROW needs to see the exception
          // leave the block.
          throw;
        }
      },
      ECalcError);
  // Parentheses nest through the prefix level too.
  EXPECT_THROW(ExpressionToMath(std::string(200, '(') + "x" + std::string(200, ')')), ECalcError);
}

// Count is the number of array literals that became sized calls. Wrappers such as nv-vector-attach
// add nothing to it, and "[]" stays plain markup with a count of 0.
struct TWideCase {
  const char* Expression;
  const char* Markup;
  int Count;
};

// The shape picks the call: one row gives nv-vector, even for "[5]", one column of several rows
// gives nv-column-vector, and anything larger gives nv-matrix. Slots are numbered from 0 within
// one expression, so "[1 2]*[3; 4]" uses slots 0 and 1 and reports 2.
TEST(CalcMath, WidthAwareCalls) {
  const std::string one = "($display(1)$).body", two = "($display(2)$).body";
  const TWideCase cases[] = {
      {"[1; 2]", "#nv-column-vector((($display(1)$).body,($display(2)$).body,), vector-width, info: none, slot: 0)", 1},
      {"[1 2]", "#nv-vector((($display(1)$).body,($display(2)$).body,), vector-width, info: none, slot: 0)", 1},
      {"[1 2; 3 4]",
       "#nv-matrix(((($display(1)$).body,($display(2)$).body,),(($display(3)$).body,($display(4)$).body,),), "
       "vector-width, info: none, slot: 0)",
       1},
      {"[]", "lr([])", 0},
      {"[5]", "#nv-vector((($display(5)$).body,), vector-width, info: none, slot: 0)", 1},
      {"a + b", "a + b", 0},
      {"a/b", "frac(a, b)", 0},
      {"[1 2]'",
       "#nv-vector-attach(($display(#nv-vector((($display(1)$).body,($display(2)$).body,), vector-width, info: "
       "none, slot: 0))$).body, ($upright(\"T\")$).body)",
       1},
      {"[1 2]^2",
       "#nv-vector-attach(($display(#nv-vector((($display(1)$).body,($display(2)$).body,), vector-width, info: "
       "none, slot: 0))$).body, ($display(2)$).body)",
       1},
      {"[1 2]/2",
       "#nv-vector-frac(($display(#nv-vector((($display(1)$).body,($display(2)$).body,), vector-width, info: "
       "none, slot: 0))$).body, ($display(2)$).body)",
       1},
      {"sqrt([1 2])",
       "#nv-vector-unary(\"sqrt\", ($display(#nv-vector((($display(1)$).body,($display(2)$).body,), vector-width, "
       "info: none, slot: 0))$).body)",
       1},
      {"[1 2]*[3; 4]",
       "#nv-vector((($display(1)$).body,($display(2)$).body,), vector-width, info: none, slot: 0) dot "
       "#nv-column-vector((($display(3)$).body,($display(4)$).body,), vector-width, info: none, slot: 1)",
       2},
  };
  for (const TWideCase& c : cases) {
    // No row expects a negative count, so a call that leaves the variable untouched fails the
    // check below.
    int count = -1;
    EXPECT_EQ(ExpressionToMathNamed(c.Expression, "vector-width", count), c.Markup) << c.Expression;
    EXPECT_EQ(count, c.Count) << c.Expression;
  }
}

// Keys are one-based positions of the opening bracket. In "[[1] 2] + [3]" brackets open at 1, 2
// and 11, so the outer and last arrays get their labels and the inner one gets none. Key "3" falls
// on a digit and has no effect. Slots follow the order in which arrays are finished: the inner
// array takes 0, the outer 1 and the last 2.
TEST(CalcMath, LabelsByBracketPosition) {
  const TMatrixLabels labels = {{"1", "(id: \"a\")"}, {"11", "(id: \"b\")"}, {"3", ""}};
  int count = 0;
  EXPECT_EQ(ExpressionToMathEx("[[1] 2] + [3]", "w", count, &labels),
           "#nv-vector((($display(#nv-vector((($display(1)$).body,), w, info: none, slot: 0))$).body,($display(2)$).body,), "
           "w, info: (id: \"a\"), slot: 1) + #nv-vector((($display(3)$).body,), w, info: (id: \"b\"), slot: 2)");
  EXPECT_EQ(count, 3);
}

TEST(CalcMath, QuotingAndVectorCalls) {
  // Backslashes and double quotes gain a backslash, while the line break passes through unchanged.
  EXPECT_EQ(MathQuote("a\\\"b\nc"), "\"a\\\\\\\"b\nc\"");
  EXPECT_TRUE(HasVectorCall("x #nv-vector-frac(y)"));
  EXPECT_TRUE(HasVectorCall("#nv-matrix("));
  // The leading # is required; the bare name does not count as a call.
  EXPECT_FALSE(HasVectorCall("nv-vector("));
  EXPECT_EQ(GreekLetter("omega"), "ω");
  EXPECT_EQ(GreekLetter("varphi"), "ϕ");
  EXPECT_EQ(GreekLetter("Sigma"), "Σ");
  // Only a whole name matches, and an unknown name gives an empty string.
  EXPECT_EQ(GreekLetter("sigmas"), "");
  EXPECT_EQ(MathIdentifier("Ed", true), "upright(\"Ed\")");
  // With true the underscore stays inside the upright name, unlike "F_Ed" in PlainMarkup, which
  // splits into a base and a subscript.
  EXPECT_EQ(MathIdentifier("x_y", true), "upright(\"x_y\")");
}

}  // namespace
