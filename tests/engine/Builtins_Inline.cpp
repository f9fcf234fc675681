// Inline built-ins: reductions, shape queries, linspace and the scalar elementary functions.
#include <gtest/gtest.h>

#include <cmath>

#include "BuiltinsTestSupport.h"

using namespace builtins_test;

namespace {

// pi and its fractions to 21 digits.
constexpr double Pi = 3.14159265358979323846;

}  // namespace

// The acot rows fix its branch: acot(-1) is 3*pi/4, in the range 0 to pi, where atan(1/x) would
// give -pi/4. acotd follows with 135. The log rows make log the natural logarithm, the same as ln,
// and log10 the decimal one.
TEST(InlineBuiltins, ElementaryValuesAgainstReferences) {
  // Reference values: closed forms, or 21-digit values of the functions.
  struct Case {
    const char* name;
    double x;
    double expected;
  } cases[] = {
      {"sin", 0.5, 0.479425538604203000273},  {"cos", 1, 0.540302305868139717401},
      {"tan", 1, 1.55740772465490223051},     {"cot", Pi / 4, 1},
      {"sec", Pi / 3, 2},                     {"csc", Pi / 6, 2},
      {"asin", 0.5, Pi / 6},                  {"acos", 0.5, Pi / 3},
      {"atan", 1, Pi / 4},                    {"acot", -1, 3 * Pi / 4},
      {"acot", 1, Pi / 4},                    {"asec", 2, Pi / 3},
      {"acsc", 2, Pi / 6},                    {"sind", 30, 0.5},
      {"cosd", 60, 0.5},                      {"tand", 45, 1},
      {"cotd", 45, 1},                        {"secd", 60, 2},
      {"cscd", 30, 2},                        {"asind", 0.5, 30},
      {"acosd", 0.5, 60},                     {"atand", 1, 45},
      {"acotd", -1, 135},                     {"asecd", 2, 60},
      {"acscd", 2, 30},                       {"deg2rad", 180, Pi},
      {"rad2deg", Pi / 2, 90},                {"exp", 1, 2.71828182845904523536},
      {"ln", 10, 2.30258509299404568402},     {"log", 2, 0.693147180559945309417},
      {"log10", 1000, 3},                     {"log10", 2, 0.301029995663981195214},
  };
  for (const Case& c : cases) {
    // The bound is relative, about 2.2e-16 for sin(0.5) and 4e-14 for the 90 of rad2deg. A row
    // that expected 0 would therefore demand an exact match.
    const TQuantity r = Inline(c.name, {Num(c.x)});
    // Two units in the last place: several arguments (pi/3, pi/6) are rounded doubles themselves.
    EXPECT_NEAR(r.Re, c.expected, 4.5e-16 * std::fabs(c.expected)) << c.name << "(" << c.x << ")";
    // Even the angle conversions return a plain scalar: degrees and radians carry no dimension.
    EXPECT_FALSE(r.IsArray);
    EXPECT_TRUE(IsDimensionless(r));
  }
  // No snapping to exact values: sin(pi) in degrees is a tiny non-zero number.
  const double s = Inline("sind", {Num(180)}).Re;
  EXPECT_NE(s, 0.0);
  // The sine of the double nearest pi is about 1.2e-16, so converting 180 degrees to radians in
  // double precision would miss this bound. The reduction has to carry more digits than a double
  // holds.
  EXPECT_LT(std::fabs(s), 1e-18);
}

// 0.49999999999999994 + 0.5 rounds to 1 in doubles, so rounding by floor(x + 0.5) would give 1
// instead of 0. The rows with 3e9, 1e300 and -1e20 lie outside the 32-bit integer range and would
// break a conversion through such an integer.
TEST(InlineBuiltins, RoundingFunctions) {
  struct Case {
    const char* name;
    double x, expected;
  } cases[] = {
      {"round", 2.5, 2},   {"round", 3.5, 4},   {"round", -2.5, -2}, {"round", -0.5, 0},
      {"round", 0.49999999999999994, 0},        {"round", 1e300, 1e300},
      {"floor", -0.5, -1}, {"floor", 3e9, 3e9}, {"floor", 2.7, 2},   {"ceil", -0.5, 0},
      {"ceil", 2.1, 3},    {"ceil", -1e20, -1e20},
  };
  for (const Case& c : cases) {
    const double r = Inline(c.name, {Num(c.x)}).Re;
    EXPECT_EQ(r, c.expected) << c.name << "(" << c.x << ")";
    // EXPECT_EQ treats -0 and 0 as equal, so the sign needs its own check. The standard rounding
    // functions return -0 for round(-0.5) and ceil(-0.5).
    if (c.expected == 0) {
      EXPECT_FALSE(std::signbit(r)) << "a zero result is +0";
    }
  }
}

TEST(InlineBuiltins, SqrtAbsKeepOrHalveDimensions) {
  // A negative real is not an error here; the root moves to the imaginary part.
  const TQuantity root = Inline("sqrt", {Num(-4)});
  EXPECT_EQ(root.Re, 0);
  EXPECT_EQ(root.Im, 2);
  // Dimensions are exponents in the order kg, m, s, and a root halves each: {0, 2, 0} becomes {0,
  // 1, 0}.
  const TQuantity metres = Inline("sqrt", {Num(9, {0, 2, 0})});
  EXPECT_EQ(metres.Re, 3);
  EXPECT_TRUE(SameDims(metres.Dims, Metre));
  // An odd exponent halves to a fraction, which the dimensions must hold without rounding.
  EXPECT_TRUE(SameDims(Inline("sqrt", {Num(2, Metre)}).Dims, TDims{0, 0.5, 0}));
  // sqrt(-4 - 4i): principal root 0.9101797211244547 - 2.1973682269356201i.
  const TQuantity c = Inline("sqrt", {Cplx(-4, -4)});
  // The real part of the principal root is not negative, and the imaginary part takes the sign of
  // the operand's imaginary part.
  EXPECT_NEAR(c.Re, 0.910179721124454706, 1e-15);
  EXPECT_NEAR(c.Im, -2.19736822693562014, 1e-15);
  EXPECT_EQ(Inline("abs", {Cplx(3, 4)}).Re, 5);
  // Squaring the parts directly would overflow, since 9e600 is far beyond the range of a double,
  // so the magnitude has to be scaled.
  EXPECT_EQ(Inline("abs", {Cplx(3e300, 4e300)}).Re, 5e300);
  const TQuantity a = Inline("abs", {Num(-2, Metre)});
  EXPECT_EQ(a.Re, 2);
  EXPECT_TRUE(SameDims(a.Dims, Metre));
  // A magnitude is a number, so the logical flag is dropped even though the value 1 is unchanged.
  TQuantity logical = MakeLogical(true);
  EXPECT_FALSE(Inline("abs", {logical}).IsLogical);
}

TEST(InlineBuiltins, MinMaxSumMean) {
  // Scalars and arrays may be mixed, and the result is taken over all their elements: 3, 1, 5 and
  // 2.
  EXPECT_EQ(Inline("min", {Num(3), Row({1, 5}), Num(2)}).Re, 1);
  EXPECT_EQ(Inline("max", {Num(3), Row({1, 5}), Num(2)}).Re, 5);
  // A plain zero is compatible with any unit, and when it wins it takes the unit of the other
  // value.
  const TQuantity zero = Inline("min", {Num(0), Num(2, Metre)});
  EXPECT_EQ(zero.Re, 0);
  EXPECT_TRUE(SameDims(zero.Dims, Metre));
  EXPECT_EQ(Inline("max", {Mat(2, 2, {4, -1, 9, 2}, Second)}).Re, 9);
  // A matrix is summed over all its elements, 1 + 2 + 3 + 4, and not column by column.
  EXPECT_EQ(Inline("sum", {Mat(2, 2, {1, 2, 3, 4})}).Re, 10);
  const TQuantity total = Inline("sum", {Row({1.5, 2.5}, Kilogram)});
  EXPECT_EQ(total.Re, 4);
  EXPECT_TRUE(SameDims(total.Dims, Kilogram));
  EXPECT_EQ(Inline("mean", {Row({1, 2, 3, 4})}).Re, 2.5);
  // An empty sum is a scalar zero that keeps the unit of the array, so it can still be added to
  // other lengths.
  const TQuantity empty = Inline("sum", {MakeArray(0, 0, Metre)});
  EXPECT_EQ(empty.Re, 0);
  EXPECT_FALSE(empty.IsArray);
  EXPECT_TRUE(SameDims(empty.Dims, Metre));
  TQuantity flags = Row({1, 1, 0});
  // sum counts the flags, so its result is a number, while max returns one of the elements and
  // keeps its logical flag.
  flags.IsLogical = true;
  EXPECT_FALSE(Inline("sum", {flags}).IsLogical);
  EXPECT_TRUE(Inline("max", {flags}).IsLogical);
  // Complex sums keep both parts.
  TQuantity z = MakeArray(1, 2);
  SetElement(z, 0, 1, 2);
  SetElement(z, 1, 3, -1);
  // The parts average separately: (1 + 3) / 2 = 2 and (2 - 1) / 2 = 0.5.
  const TQuantity zs = Inline("mean", {z});
  EXPECT_EQ(zs.Re, 2);
  EXPECT_EQ(zs.Im, 0.5);
}

TEST(InlineBuiltins, AnyAllLogical) {
  EXPECT_FALSE(Inline("any", {Row({0, 0})}).Re);
  EXPECT_TRUE(Inline("any", {Row({0, 3})}).IsLogical);
  EXPECT_EQ(Inline("any", {Row({0, 3})}).Re, 1);
  // With no elements all is true and any is false, the neutral values of "and" and "or".
  EXPECT_EQ(Inline("all", {MakeArray(0, 0)}).Re, 1);
  EXPECT_EQ(Inline("any", {MakeArray(0, 0)}).Re, 0);
  EXPECT_EQ(Inline("all", {Row({1, 0})}).Re, 0);
  // Unlike sum and mean, which refuse a scalar, all accepts one.
  EXPECT_EQ(Inline("all", {Num(2)}).Re, 1);
  // The test is for non-zero, not for positive or for at least 1, and the stored value becomes
  // exactly 1.
  const TQuantity l = Inline("logical", {Num(-0.5)});
  EXPECT_TRUE(l.IsLogical);
  EXPECT_EQ(l.Re, 1);
  EXPECT_EQ(Inline("logical", {Num(0)}).Re, 0);
}

TEST(InlineBuiltins, ShapeQueries) {
  // An empty array has length 0 whatever its shape, so a loop 1:length(v) over it does not run.
  EXPECT_EQ(Inline("length", {MakeArray(0, 0)}).Re, 0);
  // Taking the larger dimension would give 1 here and 3 for the 0x3 array below, hence the
  // separate rule for empty arrays.
  EXPECT_EQ(Inline("length", {MakeArray(1, 0)}).Re, 0);
  EXPECT_EQ(Inline("length", {MakeArray(0, 3)}).Re, 0);
  EXPECT_EQ(Inline("length", {Num(7)}).Re, 1);
  EXPECT_EQ(Inline("length", {Mat(2, 3, {1, 2, 3, 4, 5, 6})}).Re, 3);
  EXPECT_EQ(Inline("numel", {MakeArray(0, 0)}).Re, 0);
  EXPECT_EQ(Inline("numel", {Mat(2, 3, {1, 2, 3, 4, 5, 6})}).Re, 6);
  EXPECT_EQ(Inline("numel", {Num(7)}).Re, 1);
  EXPECT_EQ(Re(Inline("size", {Num(5)})), (std::vector<double>{1, 1}));
  EXPECT_EQ(Re(Inline("size", {MakeArray(2, 0)})), (std::vector<double>{2, 0}));
  // The second argument picks a dimension, 1 for rows and 2 for columns, and the answer is then a
  // scalar.
  EXPECT_EQ(Inline("size", {Mat(2, 3, {1, 2, 3, 4, 5, 6}), Num(2)}).Re, 3);
  EXPECT_EQ(Inline("size", {Mat(2, 3, {1, 2, 3, 4, 5, 6}), Num(1)}).Re, 2);
}

TEST(InlineBuiltins, Linspace) {
  const TQuantity hundred = Inline("linspace", {Num(0), Num(1)});
  // Without a count the result has 100 points, so the step is 1/99 and element 33 is 33/99, which
  // must be the double 1.0 / 3.0 exactly.
  ASSERT_EQ(ElementCount(hundred), 100);
  EXPECT_EQ(ElementRe(hundred, 99), 1.0);
  EXPECT_EQ(ElementRe(hundred, 33), 1.0 / 3.0);
  // With a single point it is the second endpoint that is returned.
  EXPECT_EQ(Re(Inline("linspace", {Num(0), Num(1), Num(1)})), (std::vector<double>{1}));
  const TQuantity none = Inline("linspace", {Num(0), Num(1), Num(0)});
  // A count of zero is valid and gives an empty row, 1x0, not an error.
  EXPECT_TRUE(none.IsArray);
  EXPECT_EQ(none.Rows, 1);
  EXPECT_EQ(none.Cols, 0);
  // The zero endpoint has no unit of its own and takes metres from the other one.
  const TQuantity lengths = Inline("linspace", {Num(0), Num(2, Metre), Num(3)});
  EXPECT_EQ(Re(lengths), (std::vector<double>{0, 1, 2}));
  EXPECT_TRUE(SameDims(lengths.Dims, Metre));
}

TEST(InlineBuiltins, LinspaceEndsOnItsEndpoints) {
  // (b - a) * k / (n - 1) + a rounds away from b at the last step, and its
  // difference overflows between endpoints of opposite sign near the range.
  const struct {
    // The count is a double because it is passed as a quantity like the endpoints.
    double A, B, N;
    TDims Dims;
  } cases[] = {
      {1000, 1e-9, 3, {0, 0, 0}}, {1, 1e-9, 4, {0, 0, 0}},     {-3.3, 0.3, 10, {0, 0, 0}},
      {1000, 1e-9, 3, Metre},     {-3.3, 0.3, 10, Metre},      {-1e308, 1e308, 2, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.A << " to " << c.B << ", " << c.N);
    const TQuantity q = Inline("linspace", {Num(c.A, c.Dims), Num(c.B, c.Dims), Num(c.N)});
    ASSERT_EQ(ElementCount(q), static_cast<int>(c.N));
    // Both ends are compared exactly, with no tolerance. From 1000 to 1e-9 the difference is
    // rounded to the spacing of doubles near 1000, about 1.1e-13, so adding 1000 back does not
    // recover 1e-9. From -1e308 to 1e308 the difference is 2e308, which is infinite as a double.
    EXPECT_EQ(ElementRe(q, 0), c.A);
    EXPECT_EQ(ElementRe(q, static_cast<int>(c.N) - 1), c.B);
    EXPECT_TRUE(SameDims(q.Dims, c.Dims));
  }
}

// The texts are compared whole, so rewording a message fails here. Note that atan2d names itself
// when the argument count is wrong but reports atan2 when the dimensions differ. The count 262145
// is one above the largest size that zeros accepts.
TEST(InlineBuiltins, Messages) {
  const TQuantity m = Mat(2, 2, {1, 2, 3, 4});
  struct Case {
    const char* name;
    TQuantities args;
    const char* message;
  } cases[] = {
      {"max", {MakeArray(0, 0)}, "max requires at least one value"},
      {"min", {}, "min requires at least one value"},
      {"max", {Num(1, Metre), Num(2, Second)}, "max requires compatible dimensions"},
      {"min", {Cplx(1, 1)}, "This operation requires real values. Use real, imag or abs for complex values."},
      {"sum", {Num(5)}, "sum requires one vector argument"},
      {"mean", {Num(5)}, "mean requires one vector argument"},
      {"mean", {MakeArray(0, 0)}, "mean requires a non-empty vector"},
      {"any", {Row({1}), Row({2})}, "any requires one argument"},
      {"all", {Num(1, Metre)}, "all requires dimensionless values"},
      {"transpose", {}, "transpose requires one argument"},
      {"inv", {m, m}, "inv requires one argument"},
      {"length", {}, "length requires one argument"},
      {"numel", {m, m}, "numel requires one argument"},
      {"size", {}, "size requires one or two arguments"},
      {"size", {m, Num(1, Metre)}, "size dimension must be dimensionless"},
      {"size", {Row({1, 2, 3}), Num(3)}, "size dimension must be 1 or 2"},
      {"linspace", {Num(0)}, "linspace requires two endpoints and an optional count"},
      {"linspace", {Num(1), Num(2, Metre)}, "linspace endpoints require compatible dimensions"},
      {"linspace", {Num(0), Num(1), Num(2.5)}, "Invalid linspace count"},
      {"linspace", {Num(0), Num(1), Num(-1)}, "Invalid linspace count"},
      {"linspace", {Num(0), Num(1), Num(262145)}, "Invalid linspace count"},
      {"tand", {Num(90)}, "tand is undefined at this angle"},
      {"cotd", {Num(0)}, "cotd is undefined at this angle"},
      {"secd", {Num(-90)}, "secd is undefined at this angle"},
      {"cscd", {Num(180)}, "cscd is undefined at this angle"},
      {"atan2", {Num(1)}, "atan2 requires two arguments"},
      {"atan2d", {Num(1), Num(2), Num(3)}, "atan2d requires two arguments"},
      {"atan2", {Num(1, Metre), Num(1)}, "atan2 requires compatible dimensions"},
      {"atan2d", {Num(0), Num(1, Metre)}, "atan2 requires compatible dimensions"},
      {"sin", {Num(30, Metre)}, "Function requires a dimensionless value"},
      {"sin", {Num(1), Num(2)}, "sin requires one argument"},
      {"sqrt", {}, "sqrt requires one argument"},
      {"exp", {Cplx(1, 1)}, "This operation requires real values. Use real, imag or abs for complex values."},
      {"ln", {Num(0)}, "Non-finite result"},
      {"asin", {Num(2)}, "Non-finite result"},
      {"exp", {Num(1000)}, "Non-finite result"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf([&] { Inline(c.name, c.args); }), c.message) << c.name;

  // An array given to a scalar function raises the class the evaluator retries element-wise.
  EXPECT_THROW(Inline("sin", {Row({0, 1})}), EArrayScalarOperation);
  // abs also accepts complex values and units, yet it must raise the same class for an array,
  // because a different exception would not lead to the element-wise retry.
  EXPECT_THROW(Inline("abs", {Row({0, 1})}), EArrayScalarOperation);
  // A non-null FunctionObject is what marks a quantity as a function reference. Pointing it at the
  // quantity itself gives an address that stays valid during the call.
  TQuantity handle = Num(0);
  handle.FunctionObject = &handle;
  EXPECT_EQ(ErrorOf([&] { Inline("cos", {handle}); }), "A function reference cannot be used as a numeric value.");
  EXPECT_EQ(ErrorOf([] { ArrayArgument({}); }), "Missing array argument");
}

TEST(InlineBuiltins, Atan2) {
  // Doubles near 2.36 are about 4.4e-16 apart, so this tolerance in effect asks for the very same
  // double. The point (-1, 1) lies in the second quadrant, which atan(y/x) alone would place at
  // -pi/4.
  EXPECT_NEAR(Inline("atan2", {Num(1), Num(-1)}).Re, 3 * Pi / 4, 1e-16);
  EXPECT_NEAR(Inline("atan2d", {Num(-1, Metre), Num(-1, Metre)}).Re, -135, 1e-13);
  // Only the ratio of the arguments matters, so their common unit cancels.
  EXPECT_TRUE(IsDimensionless(Inline("atan2", {Num(1, Metre), Num(2, Metre)})));
}

TEST(InlineBuiltins, NamesAndElementTexts) {
  // An array argument is applied to these one element at a time. Adding a scalar function to the
  // element-wise set calls for adding its name here too.
  const char* elementwise[] = {"logical", "abs",   "sqrt",  "sin",     "cos",     "tan",   "cot",   "sec",  "csc",
                               "asin",    "acos",  "atan",  "acot",    "asec",    "acsc",  "sind",  "cosd", "tand",
                               "cotd",    "secd",  "cscd",  "asind",   "acosd",   "atand", "acotd", "asecd",
                               "acscd",   "deg2rad", "rad2deg", "exp", "ln",      "log",   "log10", "floor",
                               "ceil",    "round"};
  for (const char* name : elementwise) EXPECT_TRUE(IsElementwiseFunction(name)) << name;
  // Reductions, shape queries and functions of two arguments must not be split into elements.
  // "Sin" is in the list because names are case-sensitive.
  for (const char* name : {"min", "max", "sum", "mean", "size", "length", "linspace", "atan2", "atan2d", "Sin",
                           "zeros", "inv", "transpose", "any", "all", "numel"})
    EXPECT_FALSE(IsElementwiseFunction(name)) << name;
  TQuantity unused;
  // A false return means the name is not handled here, which is different from raising an error.
  // zeros is a working built-in of the evaluator but is not an inline one.
  EXPECT_FALSE(InlineBuiltin("zeros", {Num(1)}, unused));
  EXPECT_FALSE(InlineBuiltin("SIN", {Num(1)}, unused));

  EXPECT_EQ(QuantityToSourceText(Num(0.5)), "0.5");
  // The unit follows as a parenthesised factor, so the product binds as one unit when the text is
  // read again.
  EXPECT_EQ(QuantityToSourceText(Num(2.5, {1, 2, 0})), "2.5*(kg*m^2)");
  EXPECT_EQ(QuantityToSourceText(Cplx(3, -4)), "complex(3,-4)");
  EXPECT_EQ(QuantityToSourceText(Cplx(0.1, 2, Second)), "complex(0.1,2)*(s)");
  EXPECT_EQ(UnitSuffixText(Num(1)), "");
  EXPECT_EQ(UnitSuffixText(Num(1, {1, 1, -2})), "*(kg*m*s^-2)");
  // The text reads back as exactly the same double.
  for (double v : {1.0 / 3.0, -2.5e-300, 1e20, 6.02214076e23, 0.1 + 0.2}) {
    // Short decimals are not enough here: 0.1 + 0.2 is 0.30000000000000004 and needs 17
    // significant digits to read back as the same double.
    const std::string text = QuantityToSourceText(Num(v));
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
  }
}

TEST(InlineBuiltins, ElementwiseResultTakesTheStorageOfAnArgumentNobodyElseHolds) {
  TQuantity given = Row({0.5, 1.5, -2.5});
  // The address is taken before the move, since given may not be read for it afterwards.
  const TComplexValue* storage = given.Items.Data();
  TQuantity r;
  ASSERT_TRUE(ElementwiseArrayBuiltin("floor", std::move(given), r));
  EXPECT_EQ(r.Items.Data(), storage);
  EXPECT_EQ(Re(r), (std::vector<double>{0, 1, -3}));

  const TQuantity held = Row({0.5, 1.5, -2.5});
  // The temporary copy shares its storage with held, so writing the results in place would change
  // held as well. The call has to use other storage.
  ASSERT_TRUE(ElementwiseArrayBuiltin("floor", TQuantity(held), r));
  EXPECT_FALSE(r.Items.SharesStorageWith(held.Items));
  EXPECT_EQ(Re(held), (std::vector<double>{0.5, 1.5, -2.5}));
  EXPECT_EQ(Re(r), (std::vector<double>{0, 1, -3}));

  // A declined call leaves its argument as it was.
  TQuantity declined = Row({1, 2});
  // std::move only casts, so the argument is lost only if the callee takes it. The name must
  // therefore be checked before the storage is taken, or a caller that falls back to another route
  // would pass on an emptied array.
  EXPECT_FALSE(ElementwiseArrayBuiltin("sum", std::move(declined), r));
  EXPECT_EQ(Re(declined), (std::vector<double>{1, 2}));
}
