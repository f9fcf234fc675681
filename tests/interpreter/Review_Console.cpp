// printf formatting: sign flags and padding on the edges of the number forms.

#include <gtest/gtest.h>

#include <cmath>

#include "CalcProgram_TestRun.h"
#include "interpreter/CalcConsole.h"

namespace {

// "+" and " " stand in front of a non-negative number only; a negative zero
// already carries its "-" and gets no second sign.
TEST(ReviewConsole, SignFlagsNeverDoubleTheSign) {
  struct TCase {
    const char* Format;
    double Value;
    const char* Text;
  };
  const double negativeZero = std::copysign(0.0, -1.0);
  const TCase cases[] = {
      {"%+g", negativeZero, "-0"},       {"% g", negativeZero, "-0"},
      {"%+f", negativeZero, "-0.000000"}, {"%+e", negativeZero, "-0.000000e+00"},
      {"%+06.1f", negativeZero, "-000.0"}, {"% 6.1f", negativeZero, "  -0.0"},
      {"%+d", negativeZero, "+0"},       {"%+g", 0.0, "+0"},
      {"% g", 0.0, " 0"},                {"%+.1f", -0.01, "-0.0"},
      {"%+05d", 3.0, "+0003"},           {"% 05d", -3.0, "-0003"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(FormatConsoleValues(c.Format, {TConsoleValue{false, "", c.Value}}), c.Text) << c.Format;
}

TEST(ReviewConsole, NegativeZeroThroughAStatement) {
  TProgramRunner runner;
  EXPECT_EQ(runner.Outcome("z = -0;\nprintf('[%+g|% g]', z, z)"), Tagged("text", "[-0|-0]"));
}

}  // namespace
