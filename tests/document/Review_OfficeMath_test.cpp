// TeX maths for the office export: array literals that end right after a separator.

#include <gtest/gtest.h>

#include <string>

#include "document/OfficeMath.h"
#include "engine/CalcError.h"

namespace {

// Checks the conversion of array expressions to TeX, both the errors for a dangling separator and
// the output for complete literals. A successful conversion is returned with a "converted: "
// prefix, so it cannot be mistaken for an expected error message.
std::string TeXError(const std::string& expression) {
  try {
    return "converted: " + ExpressionToTeX(expression);
  } catch (const ECalcError& error) {
    return error.what();
  }
}

TEST(ReviewOfficeMath, ASeparatorMustBeFollowedByAnElement) {
  struct TCase {
    const char* Expression;
    const char* Message;
  };
  // With a closing bracket the parser meets "]" where an element is due and names it; "[1;" runs
  // out of text instead, which gives the other message.
  const TCase cases[] = {
      {"[1; 2;]", "Unsupported math token: ]"},
      {"[1, 2,]", "Unsupported math token: ]"},
      {"[1;]", "Unsupported math token: ]"},
      {"[1, ]", "Unsupported math token: ]"},
      {"[1;", "Missing operand"},
  };
  for (const TCase& c : cases) EXPECT_EQ(TeXError(c.Expression), c.Message) << c.Expression;
}

TEST(ReviewOfficeMath, CompleteLiteralsStillConvert) {
  // The space before the bracket separates nothing, so no third column appears.
  EXPECT_EQ(ExpressionToTeX("[1 2 ]"), "\\begin{bmatrix}1 & 2\\end{bmatrix}");
  EXPECT_EQ(ExpressionToTeX("[ ]"), "\\left[\\right]");
  EXPECT_EQ(ExpressionToTeX("[1; 2]'"), "{\\begin{bmatrix}1 \\\\ 2\\end{bmatrix}}^{\\mathrm{T}}");
}

}  // namespace
