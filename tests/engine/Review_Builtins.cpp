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

}  // namespace
