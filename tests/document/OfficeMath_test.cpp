// TeX maths of calculation expressions for the office export.

#include <gtest/gtest.h>

#include <string>

#include "document/OfficeMath.h"
#include "engine/CalcError.h"

namespace {

// Both strings are compared whole, so each brace and space in the expected TeX counts.
struct TTeXCase {
  const char* Expression;
  const char* TeX;
};

class ExpressionToTeXCases : public testing::TestWithParam<TTeXCase> {};

// Each table row runs as its own test, so one wrong conversion does not hide the others.
TEST_P(ExpressionToTeXCases, Converts) { EXPECT_EQ(ExpressionToTeX(GetParam().Expression), GetParam().TeX); }

// Spacing in the input carries meaning: "2 x" gives a thin space where "2*x" gives \cdot, and "[1
// -2]" is two cells where "[1 - 2]" is one. Greek commands end with a space, as in "\alpha ",
// because a letter written straight after would become part of the command name.
INSTANTIATE_TEST_SUITE_P(
    OfficeMath, ExpressionToTeXCases,
    testing::Values(
        TTeXCase{"a/b/c", "\\frac{\\frac{a}{b}}{c}"}, TTeXCase{"a*b/c", "\\frac{a \\cdot b}{c}"},
        TTeXCase{"2*x", "2 \\cdot x"}, TTeXCase{"2 x", "2\\,x"}, TTeXCase{"x^2", "{x}^{2}"},
        TTeXCase{"A'", "{A}^{\\mathrm{T}}"}, TTeXCase{"x.^2", "x \\mathbin{\\text{.^}} {2}"},
        TTeXCase{"2^-3", "{2}^{-3}"}, TTeXCase{"a.*b", "a \\mathbin{\\mathrm{.*}} b"},
        TTeXCase{"A\\b", "A \\mathbin{\\backslash} b"}, TTeXCase{"A.\\b", "A \\mathbin{.\\backslash} b"},
        TTeXCase{"[1, 2; 3, 4]", "\\begin{bmatrix}1 & 2 \\\\ 3 & 4\\end{bmatrix}"}, TTeXCase{"[]", "\\left[\\right]"},
        TTeXCase{"[1 -2]", "\\begin{bmatrix}1 & -2\\end{bmatrix}"},
        TTeXCase{"[1 - 2]", "\\begin{bmatrix}1 - 2\\end{bmatrix}"},
        TTeXCase{"[2 m 3 m]", "\\begin{bmatrix}2\\,\\text{m} & 3\\,\\text{m}\\end{bmatrix}"},
        TTeXCase{"[2 (b)]", "\\begin{bmatrix}2 & \\left(b\\right)\\end{bmatrix}"},
        TTeXCase{"sqrt(x)", "\\sqrt{x}"}, TTeXCase{"abs(x - 1)", "\\left\\lvert x - 1\\right\\rvert "},
        TTeXCase{"sin(x)", "\\operatorname{sin}\\left(x\\right)"},
        TTeXCase{"f_a(x, y)", "f_{a}\\left(x, y\\right)"}, TTeXCase{"1.5e-3", "1.5\\times 10^{-3}"},
        TTeXCase{"3 kN", "3\\,\\text{kN}"}, TTeXCase{"3 m^2", "3\\,{\\text{m}}^{2}"},
        TTeXCase{"alpha_max", "\\alpha _{\\text{max}}"}, TTeXCase{"speed", "\\textit{speed}"},
        TTeXCase{"x_", "\\textit{x\\_}"}, TTeXCase{"Omicron", "O"}, TTeXCase{"epsilon", "\\varepsilon "},
        TTeXCase{"varphi", "\\phi "}, TTeXCase{"sigma_x_y", "\\sigma _{\\text{x\\_y}}"},
        TTeXCase{"a == b", "a = b"}, TTeXCase{"a ~= b", "a \\ne b"}, TTeXCase{"a <= b", "a \\le b"},
        TTeXCase{"a && ~b || c", "a \\land \\neg b \\lor c"}, TTeXCase{"1:0.5:3", "1 : 0.5 : 3"},
        TTeXCase{"A(:, 1)", "\\operatorname{A}\\left(:, 1\\right)"},
        TTeXCase{"(a + b) c", "\\left(a + b\\right)\\,c"}, TTeXCase{"-x", "-x"},
        // An indexed Greek variable keeps its letter, as in the PDF.
        TTeXCase{"alpha(2) + beta(3)", "\\alpha \\left(2\\right) + \\beta \\left(3\\right)"},
        TTeXCase{"Omega(1, end)", "\\Omega \\left(1, \\textit{end}\\right)"},
        TTeXCase{"epsilon(2)", "\\varepsilon \\left(2\\right)"}, TTeXCase{"Rho(1)", "P\\left(1\\right)"},
        TTeXCase{"omicron(k)", "o\\left(k\\right)"}));

// Each expression must be refused with ECalcError and exactly this message; an exception of
// another type passes the catch and fails the test.
TEST(OfficeMath, ConversionErrors) {
  struct TError {
    std::string Expression;
    std::string Message;
  };
  const TError errors[] = {
      {"3 + ", "Missing operand"},
      {"a b c]", "Unsupported expression token: ]"},
      {"a:b:c:d", "Too many range separators"},
      {"(a + b", "Missing parenthesis"},
      {"sin(x", "Missing function parenthesis"},
      {"[1 2", "Missing array separator"},
      {"a @ b", "Unsupported expression token: @"},
      {"@", "Unsupported math token: @"},
      {std::string(129, '-') + "x", "Expression is too deeply nested"},
  };
  for (const TError& e : errors) {
    try {
      ExpressionToTeX(e.Expression);
      // Reached only when nothing was thrown; without it an expression that is wrongly accepted
      // would pass unnoticed.
      ADD_FAILURE() << e.Expression << " converted";
    } catch (const ECalcError& error) {
      EXPECT_EQ(error.what(), e.Message) << e.Expression;
    }
  }
  // 120 minus signs still convert and 129 are refused, so the limit lies between the two. Lowering
  // it below 120 breaks this line.
  EXPECT_EQ(ExpressionToTeX(std::string(120, '-') + "x"), std::string(120, '-') + "x");
}

TEST(OfficeMath, EscapeAndIdentifiers) {
  // The backslash becomes a command followed by a space, which keeps the next letter "i" out of
  // the command name.
  EXPECT_EQ(TeXEscape("a#b$c%d&e_f{g}h\\i"), "a\\#b\\$c\\%d\\&e\\_f\\{g\\}h\\backslash i");
  // With true, a word is set upright by \text, while the digits of "12" stay bare.
  EXPECT_EQ(TeXIdentifier("max", true), "\\text{max}");
  EXPECT_EQ(TeXIdentifier("x", false), "x");
  EXPECT_EQ(TeXIdentifier("12", true), "12");
  // TeX has no command for capital rho, so the Latin letter of the same shape stands in.
  EXPECT_EQ(TeXIdentifier("Rho", false), "P");
  // A leading underscore has no base to hang a subscript on, so the whole name becomes italic text
  // with the underscore escaped.
  EXPECT_EQ(TeXIdentifier("_a", false), "\\textit{\\_a}");
}

}  // namespace
