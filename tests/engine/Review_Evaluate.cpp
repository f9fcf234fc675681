// Evaluator rules checked end to end.

#include <gtest/gtest.h>

#include <string>

#include "CalcEngine_TestSupport.h"

namespace {

TEST(ReviewEvaluate, ShortCircuitDoesNotCheckTheSkippedOperand) {
  TCalcEngine engine;
  const TLineCase cases[] = {
      // The skipped operand is parsed only: literals inside it are no values.
      {"1 || [1 2]", "1"},
      {"0 && [1:3]", "0"},
      {"1 || 2i", "1"},
      {"0 && [1 2] || 1", "1"},
      {"1 || 0 || [1 2]", "1"},
      {"0 && 1 && [1 2]", "0"},
      // An operand that is evaluated is still checked.
      {"1 && [1 2]", "error: This operation requires a scalar."},
      {"0 || 2i", "error: This operation requires real values. Use real, imag or abs for complex values."},
      {"0 || 2 m", "error: Logical operator requires dimensionless values"},
      // Syntax errors in a skipped operand still count.
      {"1 || [1 2", "error: Missing closing array bracket"},
      {"1 || (2", "error: Missing closing parenthesis"},
  };
  for (const TLineCase& c : cases) EXPECT_EQ(EvalText(engine, c.Input), c.Expected) << c.Input;
}

}  // namespace
