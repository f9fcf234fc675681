// Built-ins reached through expressions and statements of the evaluator.
#include <gtest/gtest.h>

#include "CalcEngine_TestSupport.h"

// Source text goes into a TCalcEngine and is checked as the text or quantities that come out, so
// parsing, units, the built-in and number formatting are exercised in one pass. Tables of cases
// run on one engine per test, which means a row that raises an error must leave the engine usable
// for the rows after it. Calls with two results go through EvaluateMultiple, and array calls are
// compared with a literal assembled from scalar calls.
TEST(BuiltinsEndToEnd, Expressions) {
  TCalcEngine engine;
  // Ties round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. mod takes the sign of the
  // divisor: -5 - 3 * floor(-5/3) = 1. In doubles 0.3/0.1 is 2.9999999999999996, so a bare floor
  // would leave about 0.1 where 0 is expected.
  const TLineCase cases[] = {
      {"length([])", "0"},
      {"length(zeros(0))", "0"},
      {"numel(1:length([]))", "0"},
      {"sum(1:length([1 2 3]))", "6"},
      {"min(3, [1 5], 2)", "1"},
      {"min(0, 2 m)", "0 m"},
      {"sin([0 pi/2])", "[0, 1]"},
      {"abs([-3 4i])", "[3, 4]"},
      {"round([2.5 3.5 -2.5])", "[2, 4, -2]"},
      {"linspace(0, 2 m, 3)", "[0, 1, 2] m"},
      {"mod(-5, 3)", "1"},
      {"mod(7 m, 2 m)", "1 m"},
      {"mod(0.3, 0.1)", "0"},
      {"sort([3 1 2])", "[1, 2, 3]"},
      {"setdiff([5 1 5 3], 3)", "[1, 5]"},
      {"diag([1 2], 1)", "[0, 1, 0; 0, 0, 2; 0, 0, 0]"},
      {"eig([2 1; 1 2])", "[1; 3]"},
      {"polyval([1 2 3], 2)", "11"},
      {"polyfit([0 1 2], [1 3 5] m, 1)", "[2, 1] m"},
      {"roots([1 -6 11 -6])", "[1; 2; 3]"},
      {"roots([1 0 1])", "[-1*i; 1*i]"},
      {"conv([1 1], [1 -1])", "[1, 0, -1]"},
      {"norm([3 4] m)", "5 m"},
      {"norm([1 2; 3 4])", "5.464985704"},
      {"imag((3 + 4i) m)", "4 m"},
      {"complex(1, 2)", "1 + 2*i"},
      {"sqrt(9 m^2)", "3 m"},
      {"zeros(2.5)", "error: zeros requires an integer between 0 and 262144."},
      {"ln(0)", "error: Non-finite result"},
      {"tand(90)", "error: tand is undefined at this angle"},
      {"sin(30 m)", "error: Function requires a dimensionless value"},
  };
  for (const TLineCase& c : cases) EXPECT_EQ(EvalText(engine, c.Input), c.Expected) << c.Input;
}

TEST(BuiltinsEndToEnd, TwoOutputs) {
  TCalcEngine engine;
  // The 1 stands at position 2 and the equal 2s at positions 1 and 3, which keep their order, so
  // the index output is 2, 1, 3.
  TQuantities sorted = engine.EvaluateMultiple("sort([2 1 2])", 2);
  ASSERT_EQ(sorted.size(), 2u);
  EXPECT_EQ(FormatQuantity(sorted[1], -1), "[2, 1, 3]");
  // x^2 - 1 divided by x + 1 is x - 1, and the zero remainder keeps the three coefficients of the
  // dividend.
  TQuantities qr = engine.EvaluateMultiple("deconv([1 0 -1], [1 1])", 2);
  ASSERT_EQ(qr.size(), 2u);
  EXPECT_EQ(FormatQuantity(qr[0], -1), "[1, -1]");
  EXPECT_EQ(FormatQuantity(qr[1], -1), "[0, 0, 0]");
  // This is the generalized problem A v = lambda B v. Inv(B) * A is [3 -1; -2 4], with trace 7 and
  // determinant 10, hence 2 and 5; kg/s^2 over kg leaves s^-2.
  TQuantities vd = engine.EvaluateMultiple("eig([6 -2; -2 4] kg/s^2, [2 0; 0 1] kg)", 2);
  ASSERT_EQ(vd.size(), 2u);
  EXPECT_EQ(FormatQuantity(vd[1], -1), "[2, 0; 0, 5]");
  EXPECT_EQ(DimensionToUnitText(vd[1]), "s^-2");
}

TEST(BuiltinsEndToEnd, ElementaryFunctionsOfArraysAgreeWithTheirElements) {
  TCalcEngine engine;
  const char* functions[] = {"sin", "cos", "tan", "atan", "acot", "sind", "cosd", "exp",
                             "ln", "log10", "floor", "ceil", "round", "deg2rad", "rad2deg"};
  // The 2x3 array covers row breaks, and the negative elements also take ln and log10 outside
  // their real domain.
  const char* arrays[] = {"[0.25, -1.5, 3; 7.5, 1e-3, 2.5]", "[-0.5, 0.5, 2.5]"};
  for (const char* f : functions)
    for (const char* a : arrays) {
      const std::string whole = std::string(f) + "(" + a + ")";
      const TQuantity source = engine.Evaluate(a);
      std::string pieces = "[";
      for (int32_t i = 0; i < source.Rows; ++i)
        for (int32_t j = 0; j < source.Cols; ++j) {
          const std::string element = FormatNumber(source.Items[i * source.Cols + j].Re);
          pieces += std::string(f) + "(" + element + ")";
          // Gives for example "[sin(0.25), sin(-1.5), sin(3); sin(7.5), ...]", with the bracket
          // closed after the last element.
          pieces += j + 1 < source.Cols ? ", " : (i + 1 < source.Rows ? "; " : "]");
        }
      // Comparing texts lets an error on one side match the same error on the other, but hides
      // differences beyond the printed digits.
      EXPECT_EQ(EvalText(engine, whole), EvalText(engine, pieces)) << whole;
    }
  // The first failing element raises what the scalar call raises.
  const TLineCase errors[] = {
      {"sin([1 m, 2 m])", "error: Function requires a dimensionless value"},
      {"sin([1, 2 + 1i])", "error: This operation requires real values. Use real, imag or abs for complex values."},
      {"ln([1, 0])", "error: Non-finite result"},
      {"tand([45, 90])", "error: tand is undefined at this angle"},
      {"exp([1, 1000])", "error: Non-finite result"},
  };
  for (const TLineCase& c : errors) EXPECT_EQ(EvalText(engine, c.Input), c.Expected) << c.Input;
}
