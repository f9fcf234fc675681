// Operator rules checked end to end: matrix powers of 1 x 1 arrays, powers of
// negative bases with huge integral exponents, operators on empty arrays.

#include <gtest/gtest.h>

#include <string>

#include "CalcCore_TestValues.h"
#include "CalcEngine_TestSupport.h"

namespace {

using namespace calccoretest;

// Text of the value with "(array)" for an array, so a 1 x 1 array and a
// scalar of the same value are told apart.
std::string ShapedText(TCalcEngine& engine, const std::string& expr) {
  try {
    const TQuantity q = engine.Evaluate(expr);
    return Text(q) + (q.IsArray ? " (array)" : "");
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
}

TEST(ReviewOperators, MatrixPowerOfOneByOneIsAScalarAfterAProduct) {
  TCalcEngine engine;
  const TLineCase cases[] = {
      {"[2]^2", "4"},
      {"[2]^3", "8"},
      {"[3]^4", "81"},
      {"[2 m]^2", "4 m^2"},
      {"[2]^-2", "0.25"},
      {"[2]^1", "2"},
      // No product is made for the exponent 0: the identity stays an array.
      {"[2]^0", "[1] (array)"},
      {"[1 2; 3 4]^3", "[37, 54; 81, 118] (array)"},
  };
  for (const TLineCase& c : cases) EXPECT_EQ(ShapedText(engine, c.Input), c.Expected) << c.Input;
}

TEST(ReviewOperators, NegativeBaseWithHugeIntegralExponent) {
  TCalcEngine engine;
  const TLineCase cases[] = {
      {"(-1)^1e20", "1"},
      {"(-1)^3000000001", "-1"},
      {"(-1)^-3000000001", "-1"},
      {"(-0.5)^1e20", "0"},
      {"[-1, 1].^1e20", "[1, 1] (array)"},
      {"(-1)^2147483647", "-1"},
      {"(-2)^1e20", "error: Non-finite result"},
      {"(-8)^(1/3)", "1 + 1.732050808*i"},
  };
  for (const TLineCase& c : cases) EXPECT_EQ(ShapedText(engine, c.Input), c.Expected) << c.Input;
}

TEST(ReviewOperators, UnknownOperatorFailsOnEmptyArraysToo) {
  const TQuantity empty = MakeArray(1, 0);
  for (const char* op : {"%", "&", ""}) {
    ExpectCalcError([&] { ApplyBinaryOperator(op, empty, empty); },
                    std::string("Unsupported operator: ") + op);
    ExpectCalcError([&] { ApplyBinaryOperator(op, MakeScalar(2), empty); },
                    std::string("Unsupported operator: ") + op);
  }
  // The shape check still comes first.
  ExpectCalcError([&] { ApplyBinaryOperator("%", empty, MakeArray(0, 1)); },
                  "Array dimensions must agree");
  EXPECT_EQ(Text(ApplyBinaryOperator("+", empty, empty)), "[]");
}

}  // namespace
