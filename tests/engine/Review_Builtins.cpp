// Built-in function rules checked end to end.

#include <gtest/gtest.h>

#include <string>

#include "CalcEngine_TestSupport.h"

namespace {

TEST(ReviewBuiltins, SumStartsFromTheFirstElement) {
  TCalcEngine engine;
  const TLineCase cases[] = {
      {"sum([-0])", "-0"},
      {"sum([-0, -0])", "-0"},
      {"mean([-0, -0])", "-0"},
      {"sum([-0, 1])", "1"},
      {"sum([1 2; 3 4] m)", "10 m"},
      {"sum([1 + 2i, 3])", "4 + 2*i"},
      {"sum(zeros(0, 2))", "0"},
  };
  for (const TLineCase& c : cases) EXPECT_EQ(EvalText(engine, c.Input), c.Expected) << c.Input;
}

TEST(ReviewBuiltins, AbsIsRoundedOnceFromExtendedPrecision) {
  TCalcEngine engine;
  // sqrt(26) and sqrt(10) are correctly rounded; the modulus in double
  // precision misses them by one unit in the last place.
  const TLineCase cases[] = {
      {"abs(1 + 5i) == sqrt(26)", "1"},
      {"abs(-5 - 1i) == sqrt(26)", "1"},
      {"abs([1 + 5i, 3 - 1i]) == sqrt([26, 10])", "[1, 1]"},
      {"abs(3 + 4i)", "5"},
      {"abs(1e300 + 1e300i)", "1.414213562E300"},
      {"abs(-2 m)", "2 m"},
  };
  for (const TLineCase& c : cases) EXPECT_EQ(EvalText(engine, c.Input), c.Expected) << c.Input;
}

}  // namespace
