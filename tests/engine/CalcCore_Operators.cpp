// Binary, matrix, comparison and logical operators on quantities, their errors and the storage they reuse.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "CalcCore_TestValues.h"

using namespace calccoretest;

namespace {

// Runs the binary, comparison, logical and matrix operators on quantities and checks result texts,
// units, error messages, storage addresses and, for real products, the exact bits. Tables drive
// most of it: each row goes through ApplyBinaryOperator or CompareQuantities, and the printed
// result or the error is compared. One group repeats operations with operands passed as
// temporaries, whose storage may take the result, and requires the same outcome as for operands
// that are kept. The rest covers overflow, inverse and division, bad scaling, and the line between
// singular and merely difficult matrices.
TQuantity M(double v) { return MakeScalar(v, Metre); }
TQuantity S(double v) { return MakeScalar(v, Second); }

struct TOpCase {
  TQuantity A;
  const char* Op;
  TQuantity B;
  const char* Text;
};

// Message and kind are both checked, because a caller can tell array/scalar errors from plain ones
// by their type.
struct TOpError {
  TQuantity A;
  const char* Op;
  TQuantity B;
  const char* Message;
  TErrorKind Kind;
};

// [1 + i, 2 - i]
TQuantity ComplexRow() {
  TQuantity q = Row({1, 2});
  SetElement(q, 0, 1, 1);
  SetElement(q, 1, 2, -1);
  return q;
}

TQuantity Handle() {
  TQuantity q;
  // Static, so the address stays valid after the function returns and the quantity can be stored
  // in tables.
  static int object;
  q.FunctionObject = &object;
  q.FunctionName = "f";
  return q;
}

}  // namespace

TEST(CalcCoreOperators, ResultsOfBinaryOperators) {
  const TQuantity m22 = Mat(2, 2, {1, 2, 3, 4});
  // A unitless zero takes the unit of the other operand, also as an all-zero array: [0, 0] + 3 m
  // is [3, 3] m. A 1 x 1 matrix product becomes a scalar, and an inner size of 0 gives a matrix of
  // zeros. Anything to the power 0 is 1, even a not-a-number. Fractional powers of negative
  // numbers keep their rounding residue, so (-1)^0.5 shows 6.123233996E-17 as its real part.
  const std::vector<TOpCase> cases = {
      {M(2), "+", M(3), "5 m"},
      {MakeScalar(0), "+", M(3), "3 m"},
      {M(3), "-", MakeScalar(0), "3 m"},
      {M(3), "*", S(2), "6 m*s"},
      {M(6), "/", S(2), "3 m*s^-1"},
      {M(6), "./", S(2), "3 m*s^-1"},
      {MakeLogical(true), "+", MakeLogical(true), "2"},
      {MakeComplex(1, 2), "*", MakeComplex(3, -1), "5 + 5*i"},
      {MakeComplex(1, 2), "/", MakeComplex(3, 4), "0.44 + 0.08*i"},
      {MakeComplex(1, 2), "-", MakeComplex(1, 2), "0"},
      {MakeScalar(2), "\\", MakeScalar(6), "3"},
      {m22, "*", Col({5, 6}), "[17; 39]"},
      {Row({1, 2}), "*", Col({3, 4}), "11"},
      {Row({1, 2}, Metre), "*", Col({3, 4}, Metre), "11 m^2"},
      {Mat(2, 1, {1, 1}), "*", Mat(1, 2, {0, 1}), "[0, 1; 0, 1]"},
      {Mat(2, 0, {}), "*", Mat(0, 2, {}), "[0, 0; 0, 0]"},
      {Row({1, 2, 3}), "+", MakeScalar(1), "[2, 3, 4]"},
      {MakeScalar(10), "-", Row({1, 2}), "[9, 8]"},
      {Row({1, 2}), ".*", Row({3, 4}), "[3, 8]"},
      {Row({1, 2}, Metre), "*", MakeScalar(2, Second), "[2, 4] m*s"},
      {Row({6, 8}), "/", MakeScalar(2), "[3, 4]"},
      {Row({0, 0}), "+", M(3), "[3, 3] m"},
      {MakeScalar(2), "^", Row({1, 2}), "[2, 4]"},
      {Row({1, 2}, Metre), ".^", MakeScalar(2), "[1, 4] m^2"},
      {Row({2, 3}), ".^", Row({2, 2}), "[4, 9]"},
      {Mat(0, 3, {}), "+", M(1), "[] "},
      {Mat(0, 3, {}, Metre), "./", S(1), "[] m*s^-1"},
      {Mat(0, 3, {}, Metre), ".*", S(1), "[] m*s"},
      {m22, "^", MakeScalar(2), "[7, 10; 15, 22]"},
      {m22, "^", MakeScalar(0), "[1, 0; 0, 1]"},
      {m22, "^", MakeScalar(-1), "[-2, 1; 1.5, -0.5]"},
      {Mat(2, 2, {1, 0, 0, 1}, Metre), "^", MakeScalar(3), "[1, 0; 0, 1] m^3"},
      {Mat(2, 2, {2, 0, 0, 4}), "^", MakeScalar(-2), "[0.25, 0; 0, 0.0625]"},
      {MakeScalar(-8), "^", MakeScalar(1.0 / 3.0), "1 + 1.732050808*i"},
      {MakeScalar(-2), "^", MakeScalar(3), "-8"},
      {MakeScalar(0), "^", MakeScalar(0), "1"},
      {MakeScalar(std::nan("")), "^", MakeScalar(0), "1"},
      {MakeScalar(0), "^", MakeScalar(2.5), "0"},
      {MakeScalar(2), "^", MakeScalar(-2), "0.25"},
      {MakeScalar(2), "^", MakeScalar(0.5), "1.414213562"},
      {M(4), "^", MakeScalar(0.5), "2 m^0.5"},
      {MakeScalar(1.0000001), "^", MakeScalar(100000000), "22026.45491"},
      {MakeComplex(0, 1), "^", MakeScalar(2), "-1"},
      {MakeScalar(-1), "^", MakeScalar(0.5), "6.123233996E-17 + 1*i"},
      {MakeScalar(std::exp(1.0)), "^", MakeComplex(0, std::acos(-1.0)), "-1 + 1.224646799E-16*i"},
      {ComplexRow(), ".*", Row({2, 3}), "[2 + 2*i, 6 - 3*i]"},
      {ComplexRow(), "./", MakeComplex(0, 1), "[1 - 1*i, -1 - 2*i]"},
      {ComplexRow(), "-", ComplexRow(), "[0, 0]"},
      {ComplexRow(), ".^", MakeScalar(2), "[2*i, 3 - 4*i]"},
      {Row({-8, 4}), ".^", MakeScalar(0.5), "[1.731912112E-16 + 2.828427125*i, 2]"},
      {Row({4, 9}, Metre), ".^", MakeScalar(0.5), "[2, 3] m^0.5"},
      {Row({2, 3}), ".^", Row({2, 0}), "[4, 1]"},
  };
  for (const TOpCase& c : cases) {
    const TQuantity r = ApplyBinaryOperator(c.Op, c.A, c.B);
    std::string text = Text(r);
    // Empty results are written as brackets plus unit, so that the unit of an array without
    // elements is checked too. A unitless one therefore ends in a blank.
    if (r.IsArray && r.Rows * r.Cols == 0) text = "[] " + DimensionToUnitText(r);
    EXPECT_EQ(text, c.Text) << Text(c.A) << " " << c.Op << " " << Text(c.B);
    // Arithmetic never yields a logical value, even from two logical operands: true + true is the
    // number 2.
    EXPECT_FALSE(r.IsLogical);
  }
}

TEST(CalcCoreOperators, ErrorsOfBinaryOperators) {
  const TQuantity m22 = Mat(2, 2, {1, 2, 3, 4});
  const TErrorKind AS = TErrorKind::ArrayScalar, PL = TErrorKind::Plain;
  // Large enough that its square, 1e400, exceeds the range of a double, while the value itself is
  // finite.
  const double huge = 1e200;
  // Zero is unit-free only if it has no unit itself and every element is zero, so 0 m + 3 s and
  // [0, 1] + 3 m both fail. An array has one unit for all elements, which is why [1, 2] m .^ [1,
  // 2] is refused: it would need m and m^2. Where several elements fail, the error of the first
  // one counts.
  const std::vector<TOpError> cases = {
      {M(2), "+", S(3), "Incompatible dimensions in addition/subtraction", PL},
      {MakeScalar(0, Metre), "+", S(3), "Incompatible dimensions in addition/subtraction", PL},
      {Row({0, 1}), "+", M(3), "Incompatible dimensions in addition/subtraction", PL},
      {Row({1, 2}), "*", Row({3, 4}),
       "Inner matrix dimensions must agree; use .* for element-wise multiplication", AS},
      {Row({1, 2}), "+", Row({1, 2, 3}), "Array dimensions must agree", PL},
      {Row({1, 2}, Metre), ".^", Row({1, 2}), "Array results require compatible dimensions", PL},
      {m22, "^", MakeScalar(0.5), "Matrix exponent must be an integer between -1000 and 1000", AS},
      {m22, "^", MakeScalar(1001), "Matrix exponent must be an integer between -1000 and 1000", AS},
      {m22, "^", M(2), "Matrix exponent must be an integer between -1000 and 1000", AS},
      {m22, "^", Row({1, 2}), "This operation requires a scalar.", AS},
      {m22, "^", MakeComplex(2, 1),
       "This operation requires real values. Use real, imag or abs for complex values.", PL},
      {Mat(2, 3, {1, 2, 3, 4, 5, 6}), "^", MakeScalar(2), "Matrix power requires a square matrix", AS},
      {Mat(2, 2, {1, 2, 2, 4}), "^", MakeScalar(-1), "Singular matrix", PL},
      {MakeScalar(1), "/", MakeScalar(0), "Division by zero", PL},
      {MakeComplex(1, 1), "/", MakeComplex(0, 0), "Division by zero", PL},
      {MakeScalar(0), "^", MakeScalar(-1), "Non-finite result", PL},
      {MakeScalar(huge), "*", MakeScalar(huge), "Non-finite result", PL},
      {Row({1, huge}), ".*", MakeScalar(huge), "Non-finite result", PL},
      {MakeScalar(2), "^", M(1), "Exponent must be dimensionless", PL},
      {M(2), "^", MakeComplex(0, 1), "Complex exponents require a dimensionless base", PL},
      {MakeScalar(0), "^", MakeComplex(0, 1), "Undefined complex power of zero", PL},
      {MakeScalar(1), "%", MakeScalar(2), "Unsupported operator: %", PL},
      {Row({1}), "%", MakeScalar(2), "Unsupported operator: %", PL},
      {Handle(), "+", MakeScalar(1), "A function reference cannot be used as a numeric value.", PL},
      {MakeScalar(1), "*", Handle(), "A function reference cannot be used as a numeric value.", PL},
      {Mat(0, 0, {}), "\\", MakeScalar(1), "Matrix division requires a non-empty square matrix", AS},
      {MakeScalar(1), "/", Row({1, 2}), "Matrix division requires a non-empty square matrix", AS},
      {MakeScalar(0), "\\", MakeScalar(1), "Division by zero", PL},
      {Row({1, 2}), "./", Row({1, 0}), "Division by zero", PL},
      {Row({4, 2}), "./", MakeScalar(0), "Division by zero", PL},
      {Row({1, huge, 1}), "./", Row({1, 1e-200, 0}), "Non-finite result", PL},  // first failing element
      {Row({1, 0}), ".^", MakeComplex(-1, 1), "Undefined complex power of zero", PL},
      {Row({1, 0}), ".^", MakeScalar(-1), "Non-finite result", PL},
      {Row({1, huge, 1}), ".*", Row({1, huge, 0}), "Non-finite result", PL},
      {Row({1, 2}, Metre), ".^", MakeComplex(0, 1), "Complex exponents require a dimensionless base", PL},
      {Row({1, 2}), ".^", Row({1, 2}, Metre), "Exponent must be dimensionless", PL},
      {Row({1, 2}, Metre), "-", Row({1, 2}, Second), "Incompatible dimensions in addition/subtraction", PL},
  };
  for (const TOpError& c : cases)
    ExpectCalcError([&] { ApplyBinaryOperator(c.Op, c.A, c.B); }, c.Message, c.Kind);
}

namespace {

// A copy that shares no storage with q, so that it may be given away.
TQuantity Unshared(const TQuantity& q) {
  TQuantity copy = q;
  // The copy shares its storage at first; asking for writable data is done only to give it storage
  // of its own, and the returned pointer is not needed.
  if (copy.IsArray) copy.Items.MutableData();
  return copy;
}

// n elements of `fill` with `value` at index `at`.
TQuantity LongRow(int n, double fill, int at, double value, const TDims& dims = {0, 0, 0}) {
  // The position must lie between 0 and n - 1, as it is used unchecked. LongRow(600, 3, 599, 5)
  // gives 599 threes followed by a 5.
  std::vector<double> values(static_cast<size_t>(n), fill);
  values[static_cast<size_t>(at)] = value;
  return Row(values, dims);
}

// The result text, or "error: " + the message and whether it is EArrayScalarOperation.
std::string Outcome(const std::function<TQuantity()>& operation) {
  // Turns success and failure into one string, so that two runs can be compared whichever way they
  // end. Handlers are tried in order, so the array/scalar one stands before the general one.
  try {
    const TQuantity r = operation();
    std::string text = Text(r);
    if (r.IsArray && r.Rows * r.Cols == 0) text = "[] " + DimensionToUnitText(r);
    return text;
  } catch (const EArrayScalarOperation& e) {
    return std::string("error (array/scalar): ") + e.what();
  } catch (const ECalcError& e) {
    return std::string("error: ") + e.what();
  }
}

}  // namespace

// An operand given away may take the result, which is written over it: every
// element must still be read as it was, the one whose error is raised too,
// also beyond the first few hundred elements.
TEST(CalcCoreOperators, OperandsGivenAwayGiveTheResultsAndErrorsOfKeptOnes) {
  const double huge = 1e200;
  struct TCase {
    TQuantity A;
    const char* Op;
    TQuantity B;
  };
  // The rows of 600 elements put the special value at the start, the end, or at 300, 400 and 513,
  // so reading an operand after it was overwritten would show there too. In the error cases,
  // elements before the failing one may already have been replaced when the error is found.
  const std::vector<TCase> cases = {
      {Row({1, 2, 3}, Metre), "+", Row({4, 5, 6}, Metre)},
      {Row({0, 0}), "+", M(3)},
      {MakeScalar(10), "-", Row({1, 2})},
      {Logical(Row({1, 0})), "+", Logical(Row({1, 1}))},
      {Row({1, 2}, Metre), "*", MakeScalar(2, Second)},
      {ComplexRow(), ".*", ComplexRow()},
      {ComplexRow(), "./", MakeComplex(0, 1)},
      {Row({4, 9}, Metre), ".^", Row({1, 1})},
      {Row({-8, 4}), ".^", MakeScalar(0.5)},
      {Mat(0, 3, {}, Metre), "./", S(1)},
      {Mat(2, 2, {1, 2, 3, 4}), "*", Col({5, 6})},
      {Mat(2, 2, {1, 2, 3, 4}), "^", MakeScalar(2)},
      {LongRow(600, 3, 599, 5), ".*", MakeScalar(2, Second)},
      {LongRow(600, 1, 0, 2), "-", LongRow(600, 1, 599, 4)},
      // Errors found after an element was written.
      {Row({1, 2, 3}), "./", Row({1, 0, 1})},
      {MakeScalar(1), "./", Row({1, 0})},
      {Row({1, 0, 2}), ".^", MakeScalar(-1)},
      {Row({1, huge, 1}), ".*", Row({1, huge, 0})},
      {Row({1, 0}), ".^", MakeComplex(-1, 1)},
      {Row({1, 2}, Metre), ".^", Row({1, 2})},
      {Row({1, 2}), "+", Row({1, 2, 3})},
      {Row({0, 1}), "+", M(3)},
      {LongRow(600, 1, 0, 1), "./", LongRow(600, 1, 300, 0)},
      {LongRow(600, 2, 400, 0), ".^", MakeScalar(-1)},
      {MakeScalar(huge), "*", LongRow(600, 1, 513, huge)},
  };
  for (const TCase& c : cases) {
    // The table entries are const here, so neither operand can be given away, and this outcome is
    // the reference for the three calls below.
    const std::string kept = Outcome([&] { return ApplyBinaryOperator(c.Op, c.A, c.B); });
    const std::string label = Text(c.A) + " " + c.Op + " " + Text(c.B);
    EXPECT_EQ(Outcome([&] { return ApplyBinaryOperator(c.Op, Unshared(c.A), Unshared(c.B)); }), kept)
        << label;
    // The left operand is a temporary as well, but it still shares its storage with the table
    // entry, so only the right one may be overwritten. The next call swaps the roles.
    EXPECT_EQ(Outcome([&] { return ApplyBinaryOperator(c.Op, TQuantity(c.A), Unshared(c.B)); }), kept)
        << label;
    EXPECT_EQ(Outcome([&] { return ApplyBinaryOperator(c.Op, Unshared(c.A), TQuantity(c.B)); }), kept)
        << label;
  }
}

TEST(CalcCoreOperators, ResultTakesTheStorageOfAnOperandNobodyElseHolds) {
  TQuantity left = Row({1, 2, 3});
  // The address is noted before the move, since the operand must not be relied on afterwards.
  const TComplexValue* storage = left.Items.Data();
  TQuantity r = ApplyBinaryOperator("*", std::move(left), M(2));
  EXPECT_EQ(r.Items.Data(), storage);
  EXPECT_EQ(Text(r), "[2, 4, 6] m");

  TQuantity right = Row({1, 2, 3});
  storage = right.Items.Data();
  // Subtraction shows that the order of operands is kept when the right one takes the result: 1 -
  // [1, 2, 3] is [0, -1, -2].
  r = ApplyBinaryOperator("-", MakeScalar(1), std::move(right));
  EXPECT_EQ(r.Items.Data(), storage);
  EXPECT_EQ(Text(r), "[0, -1, -2]");

  // A value held elsewhere is never written: the other operand, or a fresh array, takes the result.
  const TQuantity held = Row({1, 2, 3});
  TQuantity other = Row({10, 20, 30});
  storage = other.Items.Data();
  // The temporary shares storage with the held row and cannot be written, which leaves the second
  // operand to take the sum.
  r = ApplyBinaryOperator("+", TQuantity(held), std::move(other));
  EXPECT_EQ(r.Items.Data(), storage);
  EXPECT_EQ(Text(r), "[11, 22, 33]");
  // Both temporaries share the storage of the held row, so neither can take the result and a new
  // array is needed.
  r = ApplyBinaryOperator("+", TQuantity(held), TQuantity(held));
  EXPECT_FALSE(r.Items.SharesStorageWith(held.Items));
  EXPECT_EQ(Text(r), "[2, 4, 6]");
  EXPECT_EQ(Text(held), "[1, 2, 3]");
}

TEST(CalcCoreOperators, OverflowingMatrixProductIsAnErrorWhereItHappens) {
  // Otherwise 1 / ([1e200 1e200] * [1e200; 1e200]) would give 0 without complaint.
  const TQuantity row = Row({1e200, 1e200});
  // Each product is already 1e400, beyond the range of a double, so the infinity has to be
  // reported here and not in a later operation.
  const TQuantity col = Col({1e200, 1e200});
  ExpectCalcError([&] { ApplyBinaryOperator("*", row, col); }, "Non-finite result");
  // In this outer product only the first element overflows; the other three are 1e200, 1e200 and
  // 1.
  ExpectCalcError([&] { ApplyBinaryOperator("*", Col({1e200, 1}), Row({1e200, 1})); },
                  "Non-finite result");
  // Every element of the square is 2 * 1e320, so the check must also work inside a matrix power.
  const TQuantity big = Mat(2, 2, {1e160, 1e160, 1e160, 1e160});
  ExpectCalcError([&] { ApplyBinaryOperator("^", big, MakeScalar(2)); }, "Non-finite result");
  // An inverse whose elements overflow is rejected too; the exact-zero pivot
  // rule still lets a nearly singular matrix through with large elements.
  ExpectCalcError([&] { InvertMatrix(Mat(2, 2, {1e-310, 0, 0, 1})); }, "Non-finite result");
  // The determinant is about 1e-12, which makes the first element of the inverse about 4e12:
  // large, but finite and therefore accepted.
  const TQuantity nearly = InvertMatrix(Mat(2, 2, {1, 2, 2, 4.000000000001}));
  EXPECT_GT(std::fabs(nearly.Items[0].Re), 1e11);
}

TEST(CalcCoreOperators, OneOverflowingElementOfALargeProductIsAnError) {
  // A single element overflows, wherever it lies in the result and in the inner
  // index; every other element is a finite 0.
  struct TSpot {
    int32_t Row, Inner, Col;
  };
  const int32_t m = 40, k = 300, n = 50;
  // The spots include the first and the last position in all three directions, with others spread
  // between them.
  const std::vector<TSpot> spots = {{0, 0, 0},    {17, 3, 20},  {39, 299, 49},
                                    {31, 260, 7}, {8, 255, 47}, {35, 128, 24}};
  for (const TSpot& spot : spots) {
    TQuantity a = MakeArray(m, k), b = MakeArray(k, n);
    // Elements are stored row by row, so these two writes set one element in each factor. They
    // meet in a single product, which lands in the result at the row and column of the spot.
    SetElement(a, spot.Row * k + spot.Inner, 1e200);
    SetElement(b, spot.Inner * n + spot.Col, 1e200);
    ExpectCalcError([&] { ApplyBinaryOperator("*", a, b); }, "Non-finite result");
    // With 1e-200 in place of 1e200 the same product is 1. Finding it at the expected place
    // confirms that the overflow was tested at the intended spot.
    SetElement(b, spot.Inner * n + spot.Col, 1e-200);
    EXPECT_EQ(ApplyBinaryOperator("*", a, b).Items[spot.Row * n + spot.Col].Re, 1.0)
        << spot.Row << ", " << spot.Inner << ", " << spot.Col;
  }
}

TEST(CalcCoreOperators, ComplexMatrixProduct) {
  TQuantity a = Row({1, 0});
  SetElement(a, 1, 0, 1);  // [1, i]
  TQuantity b = Col({2, 0});
  SetElement(b, 1, 3, 0);  // [2; 3]
  EXPECT_EQ(Text(ApplyBinaryOperator("*", a, b)), "2 + 3*i");
  // The conjugate transpose of [1, i] is [1; -i], so the product is 1 + 1 = 2. Without the
  // conjugate it would be 1 - 1 = 0.
  EXPECT_EQ(Text(ApplyBinaryOperator("*", a, TransposeQuantity(a, true))), "2");
}

// Real products of every shape give the plain loop's sums bit for bit: each sum
// starts at 0 and adds its rounded products in increasing inner index, whatever
// blocking the kernel uses, so c*s - s*c of a rotation stays an exact zero.
TEST(CalcCoreOperators, RealMatrixProductMatchesThePlainLoopBitForBit) {
  struct TShape {
    int32_t M, K, N;
  };
  // Sizes range from single rows, columns and inner elements to several hundred, with neighbours
  // such as 24 and 25, so that complete blocks and leftovers of different lengths both occur.
  const std::vector<TShape> shapes = {{1, 1, 2},    {2, 3, 1},    {3, 1, 5},     {7, 9, 23},
                                      {8, 24, 24},  {9, 25, 25},  {17, 300, 31}, {33, 129, 49},
                                      {100, 1, 100}, {130, 257, 70}, {5, 600, 3}};
  // A fixed start value gives the same numbers in every run, so a mismatch can be reproduced.
  uint64_t state = 12345;
  auto next = [&state] {
    // Unsigned arithmetic wraps modulo 2^64, which this generator relies on.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Values of mixed sign and magnitude, a few exact zeros among them.
    const int64_t bits = static_cast<int64_t>(state >> 40);
    // Subtracting 2^23 centres the range on zero, giving values between about -2796 and 2796. The
    // division by 3 leaves most of them inexact, so that products and sums really round.
    return bits % 17 == 0 ? 0.0 : static_cast<double>(bits - (1 << 23)) * 1e-3 / 3.0;
  };
  for (const TShape& s : shapes) {
    TQuantity a = MakeArray(s.M, s.K, Metre), b = MakeArray(s.K, s.N);
    for (int32_t p = 0; p < s.M * s.K; ++p) SetElement(a, p, next());
    for (int32_t p = 0; p < s.K * s.N; ++p) SetElement(b, p, next());
    const TQuantity r = ApplyBinaryOperator("*", a, b);
    ASSERT_TRUE(r.IsArray);
    ASSERT_EQ(r.Rows, s.M);
    ASSERT_EQ(r.Cols, s.N);
    EXPECT_TRUE(SameDims(r.Dims, Metre));
    int32_t wrong = 0;
    for (int32_t i = 0; i < s.M; ++i)
      for (int32_t c = 0; c < s.N; ++c) {
        double sum = 0.0;
        for (int32_t j = 0; j < s.K; ++j) {
          // The volatile term forces each product to be rounded to a double before it is added. A
          // fused multiply-add would round only once and could give different bits from the
          // reference.
          const volatile double term = a.Items[i * s.K + j].Re * b.Items[j * s.N + c].Re;
          sum = sum + term;
        }
        const double got = r.Items[i * s.N + c].Re;
        // Comparing bytes also tells 0 from -0, which == treats as equal. Mismatches are counted,
        // so a bad shape gives one failure and not thousands.
        if (std::memcmp(&got, &sum, sizeof sum) != 0 || r.Items[i * s.N + c].Im != 0.0) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << s.M << " x " << s.K << " times " << s.K << " x " << s.N;
  }

  // A rotation times its transpose: the off-diagonal sums cancel exactly.
  const double c = std::cos(0.3), sn = std::sin(0.3);
  const TQuantity rot = Mat(2, 2, {c, -sn, sn, c});
  const TQuantity back = ApplyBinaryOperator("*", rot, TransposeQuantity(rot, false));
  EXPECT_EQ(back.Items[1].Re, 0.0);
  EXPECT_EQ(back.Items[2].Re, 0.0);
}

TEST(CalcCoreOperators, InverseAndLeftDivision) {
  EXPECT_EQ(Text(InvertMatrix(Mat(2, 2, {2, 0, 0, 4}))), "[0.5, 0; 0, 0.25]");
  // The determinant is -2, so the inverse is [4, -2; -3, 1] / -2, and its unit is the reciprocal
  // of the matrix unit.
  EXPECT_EQ(Text(InvertMatrix(Mat(2, 2, {1, 2, 3, 4}, Metre))), "[-2, 1; 1.5, -0.5] m^-1");
  EXPECT_EQ(Text(InvertMatrix(Mat(2, 2, {0, 1, 1, 0}))), "[0, 1; 1, 0]");  // needs a row swap
  EXPECT_EQ(Text(InvertMatrix(MakeComplex(0, 2))), "-0.5*i");
  EXPECT_EQ(Text(InvertMatrix(M(4))), "0.25 m^-1");
  ExpectCalcError([] { InvertMatrix(Mat(2, 2, {1, 2, 2, 4})); }, "Singular matrix");
  ExpectCalcError([] { InvertMatrix(Mat(2, 3, {1, 2, 3, 4, 5, 6})); },
                  "Matrix division requires a non-empty square matrix", TErrorKind::ArrayScalar);
  // 101 rows is the first size refused. The matrix is all zeros, so the size must be checked
  // before the search for a pivot, or the message would be about singularity.
  ExpectCalcError([] { InvertMatrix(MakeArray(101, 101)); }, "Matrix division limit is 100 rows");
  TQuantity complexMatrix = Mat(1, 1, {1});
  // A complex element is refused in an array even at size 1 x 1, whereas a complex scalar, as
  // above, can be inverted.
  SetElement(complexMatrix, 0, 1, 1);
  ExpectCalcError([&] { InvertMatrix(complexMatrix); },
                  "This operation requires real values. Use real, imag or abs for complex values.");

  const TQuantity m = Mat(2, 2, {1, 2, 3, 4});
  const TQuantity v = Col({5, 6});
  // Solving directly and multiplying by the inverse may differ in the last bits. The texts hold
  // ten digits, so such differences do not matter here.
  EXPECT_EQ(Text(ApplyBinaryOperator("\\", m, v)),
            Text(ApplyBinaryOperator("*", InvertMatrix(m), v)));
  EXPECT_EQ(Text(ApplyBinaryOperator("/", Row({5, 6}), m)),
            Text(ApplyBinaryOperator("*", Row({5, 6}), InvertMatrix(m))));

  // A x = b round trip on a well-conditioned 3 x 3 system.
  const TQuantity a3 = Mat(3, 3, {4, 1, 2, 1, 5, 3, 2, 3, 6});
  const TQuantity x = ApplyBinaryOperator("\\", a3, Col({1, 2, 3}));
  const TQuantity back = ApplyBinaryOperator("*", a3, x);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(back.Items[i].Re, i + 1.0, 1e-12);
}

TEST(CalcCoreOperators, BadlyScaledSystemKeepsItsDigits) {
  // One row dominated by a coefficient 1e10 times the others: pivoting on the
  // unscaled column picks that row and loses seven digits. Exact solution:
  const double exact[3] = {-1.625000000417857, -2.4375000005339285, 1.0000000009285714};
  // Each row holds three coefficients and then the right-hand side. The exact values fit: in the
  // first row, 1.5 * -1.625 + 2.4375 + 0.1 is 0.1 to the digits shown.
  const double rows[3][4] = {{1.5, -1, 0.1, 0.1}, {9, 10, 4.2e10, 4.2e10}, {0.5, -3, -1.5, 5}};
  std::array<int, 3> order = {0, 1, 2};
  // The order starts sorted, so next_permutation passes through all six row orders before it
  // returns false. The answer must not depend on which row comes first.
  do {
    std::vector<double> a, b;
    for (int r : order) {
      // Splits the row: the first three numbers go to the matrix, the fourth to the right-hand
      // side, both in the same order.
      a.insert(a.end(), rows[r], rows[r] + 3);
      b.push_back(rows[r][3]);
    }
    SCOPED_TRACE(::testing::Message() << "rows " << order[0] << order[1] << order[2]);
    const TQuantity matrix = Mat(3, 3, a);
    const TQuantity left = ApplyBinaryOperator("\\", matrix, Col(b));
    const TQuantity inverseTimes = ApplyBinaryOperator("*", InvertMatrix(matrix), Col(b));
    // x' = b' / A'
    const TQuantity right = ApplyBinaryOperator("/", Row(b), TransposeQuantity(matrix, false));
    // Left division, the inverse and right division must each reach the same accuracy. The
    // tolerance is relative to the exact value, so about twelve digits are required of every
    // component.
    for (const TQuantity* x : {&left, &inverseTimes, &right}) {
      ASSERT_EQ(ElementCount(*x), 3);
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(x->Items[static_cast<size_t>(i)].Re, exact[i], 1e-12 * std::fabs(exact[i])) << i;
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(CalcCoreOperators, SolveTakesComplexAndSeveralRightHandSides) {
  const TQuantity a = Mat(3, 3, {4, 1, 2, 1, 5, 3, 2, 3, 6}, Metre);
  const TQuantity x = ApplyBinaryOperator("\\", a, Col({1, 2, 3}));
  // [b, 2b] and b + 2bi give [x, 2x] and x + 2xi; b' / a' gives x'.
  const TQuantity twoColumns = ApplyBinaryOperator("\\", a, Mat(3, 2, {1, 2, 2, 4, 3, 6}));
  TQuantity complexB = Col({1, 2, 3});
  // Element i becomes (i + 1) + 2(i + 1)i, which is b + 2bi for b = [1; 2; 3].
  for (int i = 0; i < 3; ++i) SetElement(complexB, i, i + 1.0, 2.0 * (i + 1));
  const TQuantity complexX = ApplyBinaryOperator("\\", a, complexB);
  const TQuantity complexRow = ApplyBinaryOperator("/", TransposeQuantity(complexB, false), TransposeQuantity(a, false));
  ASSERT_EQ(twoColumns.Rows, 3);
  ASSERT_EQ(twoColumns.Cols, 2);
  // The matrix is in metres and the right-hand side has no unit, so the solution is in m^-1, for
  // left and right division alike.
  EXPECT_TRUE(SameDims(x.Dims, {0, -1, 0}));
  EXPECT_TRUE(SameDims(complexRow.Dims, {0, -1, 0}));
  for (int i = 0; i < 3; ++i) {
    const double xi = x.Items[static_cast<size_t>(i)].Re;
    // The result is stored row by row with two columns, so 2 * i is row i of the first solution
    // and 2 * i + 1 the same row of the second.
    EXPECT_DOUBLE_EQ(twoColumns.Items[static_cast<size_t>(2 * i)].Re, xi);
    EXPECT_DOUBLE_EQ(twoColumns.Items[static_cast<size_t>(2 * i + 1)].Re, 2 * xi);
    for (const TQuantity* z : {&complexX, &complexRow}) {
      EXPECT_DOUBLE_EQ(z->Items[static_cast<size_t>(i)].Re, xi);
      EXPECT_DOUBLE_EQ(z->Items[static_cast<size_t>(i)].Im, 2 * xi);
    }
  }
  // A 1 x 1 system gives a number; a nearly singular one is still solved.
  EXPECT_EQ(Text(ApplyBinaryOperator("\\", Mat(1, 1, {4}), Mat(1, 1, {2}))), "0.5");
  // The determinant is about 1e-12, which puts the first unknown near 2e12. Nearly singular
  // systems are solved as long as the result is finite.
  const TQuantity nearly = ApplyBinaryOperator("\\", Mat(2, 2, {1, 2, 2, 4.000000000001}), Col({1, 1}));
  EXPECT_GT(std::fabs(nearly.Items[0].Re), 1e11);
  // A matrix holding a not-a-number has no inverse of finite elements.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ExpectCalcError([&] { ApplyBinaryOperator("\\", Mat(2, 2, {1, nan, 0, 1}), Col({1, 1})); },
                  "Non-finite result");
  ExpectCalcError([&] { ApplyBinaryOperator("/", Row({1, 1}), Mat(2, 2, {1, nan, 0, 1})); },
                  "Non-finite result");
}

TEST(CalcCoreOperators, MatrixPowerOfOneByOneGivesScalarAfterProduct) {
  // Power 1 needs no multiplication, yet the result follows the rule for products and a 1 x 1
  // array comes back as a scalar.
  const TQuantity r = ApplyBinaryOperator("^", Mat(1, 1, {3}), MakeScalar(1));
  EXPECT_FALSE(r.IsArray);
  EXPECT_EQ(r.Re, 3.0);
}

TEST(CalcCoreOperators, TransposeAndConjugate) {
  const TQuantity a = Mat(2, 3, {1, 2, 3, 4, 5, 6}, Metre);
  const TQuantity t = TransposeQuantity(a, false);
  EXPECT_EQ(Text(t), "[1, 4; 2, 5; 3, 6] m");
  EXPECT_EQ(t.Rows, 3);
  EXPECT_EQ(t.Cols, 2);
  TQuantity z = Mat(1, 1, {1});
  // A non-zero imaginary part is needed to tell the two flag values apart; for real elements both
  // give the same text.
  SetElement(z, 0, 1, 2);
  EXPECT_EQ(Text(TransposeQuantity(z, true)), "[1 - 2*i]");
  EXPECT_EQ(Text(TransposeQuantity(z, false)), "[1 + 2*i]");
  EXPECT_EQ(Text(TransposeQuantity(MakeComplex(1, 2), true)), "1 - 2*i");
  // Negating an imaginary part of 0 would give -0. A real value must come back with a positive
  // zero there.
  EXPECT_FALSE(std::signbit(TransposeQuantity(MakeScalar(-1), true).Im));
  EXPECT_TRUE(TransposeQuantity(Logical(Row({1, 0})), false).IsLogical);
  ExpectCalcError([] { TransposeQuantity(Handle(), false); },
                  "A function reference cannot be used as a numeric value.");
}

TEST(CalcCoreOperators, Comparisons) {
  struct TCase {
    TQuantity A;
    const char* Op;
    TQuantity B;
    const char* Text;
  };
  // Equality looks at both parts of a complex value, so 3 + 4i and 3 + 5i differ. A unitless
  // scalar zero may be compared with any unit, which allows sign tests such as 1 m > 0. A
  // not-a-number equals nothing, itself included.
  const std::vector<TCase> cases = {
      {MakeComplex(3, 4), "==", MakeComplex(3, 4), "1 (logical)"},
      {MakeComplex(3, 4), "~=", MakeComplex(3, 4), "0 (logical)"},
      {MakeComplex(3, 4), "!=", MakeComplex(3, 5), "1 (logical)"},
      {Row({1, 2, 3}), ">", MakeScalar(2), "[0, 0, 1] (logical)"},
      {Row({1, 2, 3}), "<=", Row({3, 2, 1}), "[1, 1, 0] (logical)"},
      {M(1), ">", MakeScalar(0), "1 (logical)"},
      {MakeScalar(0), ">=", M(1), "0 (logical)"},
      {M(2), "<", M(3), "1 (logical)"},
      {MakeScalar(std::nan("")), "==", MakeScalar(std::nan("")), "0 (logical)"},
      {MakeScalar(std::nan("")), "~=", MakeScalar(1), "1 (logical)"},
  };
  for (const TCase& c : cases) {
    const TQuantity r = CompareQuantities(c.Op, c.A, c.B);
    EXPECT_EQ(Text(r), c.Text) << Text(c.A) << " " << c.Op << " " << Text(c.B);
  }
  const TErrorKind PL = TErrorKind::Plain;
  const char* realMessage =
      "This operation requires real values. Use real, imag or abs for complex values.";
  struct TError {
    TQuantity A;
    const char* Op;
    TQuantity B;
    const char* Message;
  };
  // Ordering needs real values; only equality accepts complex ones. An all-zero array is not
  // exempt from the unit check here, although it is in addition.
  const std::vector<TError> errors = {
      {MakeComplex(3, 4), "<", MakeScalar(5), realMessage},
      {M(1), ">", MakeScalar(1), "Comparison requires compatible dimensions"},
      {Row({0, 0}), "==", M(1), "Comparison requires compatible dimensions"},
      {Row({1, 2}), "==", Row({1, 2, 3}), "Comparison array dimensions must agree"},
      {MakeScalar(1), "=", MakeScalar(1), "Unknown comparison operator"},
      {Handle(), "==", MakeScalar(1), "A function reference cannot be used as a numeric value."},
  };
  for (const TError& e : errors)
    ExpectCalcError([&] { CompareQuantities(e.Op, e.A, e.B); }, e.Message, PL);
}

TEST(CalcCoreOperators, LogicalOperators) {
  EXPECT_EQ(Text(LogicalNot(Row({0, 2}))), "[1, 0] (logical)");
  EXPECT_EQ(Text(LogicalNot(MakeScalar(0))), "1 (logical)");
  // A not-a-number counts as true because it is not zero, so its negation is 0.
  EXPECT_EQ(Text(LogicalNot(MakeScalar(std::nan("")))), "0 (logical)");
  // The last argument selects the operation: true means "and", false means "or". A scalar operand
  // is combined with each element of the array.
  EXPECT_EQ(Text(LogicalAndOr(Row({1, 0}), MakeScalar(1), true)), "[1, 0] (logical)");
  EXPECT_EQ(Text(LogicalAndOr(Row({1, 0}), Row({0, 0}), false)), "[1, 0] (logical)");
  // Any non-zero number counts as true, negative ones too, so 0 or -3 gives 1.
  EXPECT_EQ(Text(LogicalAndOr(MakeScalar(0), MakeScalar(-3), false)), "1 (logical)");
  EXPECT_EQ(Text(LogicalAndOr(MakeScalar(0), MakeScalar(-3), true)), "0 (logical)");
  ExpectCalcError([] { LogicalNot(M(1)); }, "Logical negation requires dimensionless values");
  ExpectCalcError([] { LogicalNot(MakeComplex(0, 1)); },
                  "This operation requires real values. Use real, imag or abs for complex values.");
  ExpectCalcError([] { LogicalAndOr(MakeScalar(1), M(1), true); },
                  "Logical operators require dimensionless values");
  ExpectCalcError([] { LogicalAndOr(Row({1, 0}), Row({0, 0, 1}), false); },
                  "Logical array dimensions must agree");
}

TEST(CalcCoreOperators, ComplexRoutines) {
  // The tolerance is absolute and wide enough for expected values written with three decimals.
  auto near = [](TComplexValue z, double re, double im) {
    EXPECT_NEAR(z.Re, re, 1e-3);
    EXPECT_NEAR(z.Im, im, 1e-3);
  };
  near(ComplexSqrt({-4, 0}), 0, 2);
  // The root with the positive real part is expected; its imaginary part takes the sign of the
  // input, here negative.
  near(ComplexSqrt({-4, -4}), 0.910, -2.197);
  near(ComplexSqrt({3, 4}), 2, 1);
  near(ComplexSqrt({0, 0}), 0, 0);
  near(ComplexPower({0, 0}, {0, 0}), 1, 0);
  near(ComplexPower({0, 0}, {2, 0}), 0, 0);
  near(ComplexPower({2, 0}, {3, 0}), 8, 0);
  ExpectCalcError([] { ComplexPower({0, 0}, {-1, 0}); }, "Undefined complex power of zero");
  ExpectCalcError([] { ComplexPower({0, 0}, {0, 1}); }, "Undefined complex power of zero");
  near(ComplexDiv({1, 0}, {0, 2}), 0, -0.5);
  // Summing the squares of the divisor directly would give 2e600 and overflow, although the
  // quotient is simply 1.
  near(ComplexDiv({1e300, 1e300}, {1e300, 1e300}), 1, 0);  // no overflow
  ExpectCalcError([] { ComplexDiv({1, 0}, {0, 0}); }, "Division by zero");
  EXPECT_DOUBLE_EQ(ComplexAbs({3, 4}), 5);
  // The same hazard as in the division: the squares overflow, but the length, about 1.41e300, fits
  // in a double.
  EXPECT_DOUBLE_EQ(ComplexAbs({1e300, 1e300}), 1e300 * std::sqrt(2.0));
  EXPECT_EQ(ComplexAbs({0, -2}), 2);
  near(ComplexPolyval({{1, 0}, {0, 0}, {1, 0}}, {0, 1}), 0, 0);  // z^2 + 1 at i
  // An empty coefficient list is valid and gives zero.
  near(ComplexPolyval({}, {5, 5}), 0, 0);
  near(ComplexMul({1, 2}, {3, 4}), -5, 10);
  near(ComplexSub(ComplexOf(1, 2), ComplexAdd({1, 1}, {0, 1})), 0, 0);
}

TEST(CalcCoreOperators, IntegralPowersOfComplexValuesAreExact) {
  auto complexScalar = [](double re, double im, const TDims& dims = {0, 0, 0}) {
    TQuantity q = MakeComplex(re, im);
    q.Dims = dims;
    return q;
  };
  // Results are compared exactly, so a route through angle and logarithm, which leaves residues
  // near 1e-16, would fail. (1 + i)^4 is (2i)^2 = -4, and (1 + 2i)^3 is (-3 + 4i)(1 + 2i) = -11 -
  // 2i. The exponent 2147483647 leaves 3 when divided by 4, so that power of i is -i.
  const struct {
    TQuantity Base;
    double Exponent;
    double Re, Im;
  } cases[] = {
      {complexScalar(0, 3), 2, -9, 0},
      {complexScalar(1, 1), 4, -4, 0},
      {complexScalar(1, 2), 3, -11, -2},
      {complexScalar(1, 1), -2, 0, -0.5},
      {complexScalar(0, 2), -1, 0, -0.5},
      {complexScalar(0, -1), 5, 0, -1},
      {complexScalar(0, 1), 2147483647, 0, -1},
      {complexScalar(0, 3, Metre), 2, -9, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "(" << c.Base.Re << " + " << c.Base.Im << "i)^" << c.Exponent);
    for (const char* op : {"^", ".^"}) {
      const TQuantity r = ApplyBinaryOperator(op, c.Base, MakeScalar(c.Exponent));
      EXPECT_EQ(r.Re, c.Re) << op;
      EXPECT_EQ(r.Im, c.Im) << op;
      // The unit exponents are multiplied by the power, so 3i m squared is -9 m^2.
      EXPECT_TRUE(SameDims(r.Dims, {c.Base.Dims[0] * c.Exponent, c.Base.Dims[1] * c.Exponent,
                                    c.Base.Dims[2] * c.Exponent}));
    }
    // Element by element in an array, the same values.
    TQuantity row = Row({0, 0});
    // Both elements get the same base, which shows that the result does not depend on the position
    // in the array.
    SetElement(row, 0, c.Base.Re, c.Base.Im);
    SetElement(row, 1, c.Base.Re, c.Base.Im);
    row.Dims = c.Base.Dims;
    const TQuantity r = ApplyBinaryOperator(".^", row, MakeScalar(c.Exponent));
    for (int p = 0; p < 2; ++p) {
      EXPECT_EQ(r.Items[static_cast<size_t>(p)].Re, c.Re);
      EXPECT_EQ(r.Items[static_cast<size_t>(p)].Im, c.Im);
    }
  }
}

namespace {

// Global stiffness of a plane truss (two degrees of freedom per node, N/m), with
// the rows and columns of the fixed degrees of freedom removed.
TQuantity TrussStiffness(const std::vector<std::array<double, 2>>& nodes,
                         const std::vector<std::array<int, 2>>& bars, double ea,
                         const std::vector<int>& freeDofs) {
  // Node n owns two entries: 2n for its x direction and 2n + 1 for y.
  const size_t dofs = nodes.size() * 2;
  std::vector<double> k(dofs * dofs, 0.0);
  for (const auto& bar : bars) {
    const double dx = nodes[bar[1]][0] - nodes[bar[0]][0];
    const double dy = nodes[bar[1]][1] - nodes[bar[0]][1];
    const double length = std::hypot(dx, dy);
    // Direction cosines of the bar and its axial stiffness. The two nodes must not coincide, as
    // the length is a divisor.
    const double c = dx / length, s = dy / length, f = ea / length;
    const double local[2] = {c, s};
    for (int a = 0; a < 2; ++a)
      for (int b = 0; b < 2; ++b)
        for (int i = 0; i < 2; ++i)
          for (int j = 0; j < 2; ++j) {
            // Entries linking a node to itself are positive, those linking the two ends negative.
            // A horizontal bar has c = 1 and s = 0, so it adds f to the x entry of each end, -f
            // between them, and nothing in y.
            const double v = f * local[i] * local[j] * (a == b ? 1.0 : -1.0);
            // Added, not assigned, because all bars that meet at a node contribute to the same
            // entries.
            k[(2 * bar[a] + i) * dofs + 2 * bar[b] + j] += v;
          }
  }
  const int n = static_cast<int>(freeDofs.size());
  // The exponents stand for kg, m and s, so {1, 0, -2} is kg*s^-2, which equals N/m.
  TQuantity q = MakeArray(n, n, {1, 0, -2});
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) SetElement(q, i * n + j, k[freeDofs[i] * dofs + freeDofs[j]]);
  return q;
}

}  // namespace

TEST(CalcCoreOperators, SingularToWorkingPrecisionIsRefused) {
  // Singular matrices whose elimination leaves a rounding residue instead of a zero pivot.
  const struct {
    const char* Name;
    TQuantity Matrix;
  } singular[] = {
      {"tenths", Mat(3, 3, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9})},
      {"one to nine", Mat(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9})},
      {"scaled rows", Mat(3, 3, {1e-9, 2e-9, 3e-9, 4e6, 5e6, 6e6, 7, 8, 9})},
      // A triangle of bars on one pin: free to turn about it.
      {"truss on one pin", TrussStiffness({{0, 0}, {4.1, 0.3}, {1.7, 3.1}},
                                          {{0, 1}, {1, 2}, {2, 0}}, 2.1e8, {2, 3, 4, 5})},
  };
  // In the one-to-nine matrix, the first and third rows add up to twice the second; "tenths" has
  // the same pattern in inexact numbers. "Scaled rows" multiplies two of its rows by 1e-9 and 1e6,
  // so the verdict must not depend on the size of a row. The truss fixes only node 0, leaving
  // entries 2 to 5 free, so it can still rotate. Inverse and left division must both refuse.
  for (const auto& c : singular) {
    SCOPED_TRACE(c.Name);
    ExpectCalcError([&] { InvertMatrix(c.Matrix); }, "Singular matrix");
    ExpectCalcError([&] { ApplyBinaryOperator("\\", c.Matrix, Col(std::vector<double>(c.Matrix.Rows, 1.0))); },
                    "Singular matrix");
  }
}

TEST(CalcCoreOperators, BadlyScaledButRegularSystemsAreSolved) {
  // A pile head: translation (N/m) and rotation (N*m/rad) springs on very different scales.
  const TQuantity beam = Mat(2, 2, {1e9, 1e3, 1e3, 1e-2});
  const TQuantity mixed = Mat(3, 3, {1e9, 2e3, 0, 2e3, 1e-2, 1e-6, 0, 1e-6, 3e-2});
  // The same triangle with a pin and a roller: statically determinate.
  const TQuantity truss = TrussStiffness({{0, 0}, {4, 0}, {2, 3.4641016151377544}},
                                         {{0, 1}, {1, 2}, {2, 0}}, 2.1e8, {2, 4, 5});
  for (const TQuantity& a : {beam, mixed, truss}) {
    const int n = a.Rows;
    std::vector<double> ones(static_cast<size_t>(n), 1.0);
    const TQuantity x = ApplyBinaryOperator("\\", a, Col(ones));
    // No exact solution is needed: multiplying back must return the right-hand side of ones.
    const TQuantity back = ApplyBinaryOperator("*", a, x);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(back.Items[static_cast<size_t>(i)].Re, 1.0, 1e-6);
  }

  // A random, well-conditioned 100 x 100 matrix.
  uint64_t state = 12345;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Shifting by 11 leaves 53 bits, as many as a double holds exactly. Dividing by 2^53 gives a
    // value from 0 up to but not including 1, and the subtraction centres it on zero.
    return static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
  };
  // 100 rows is the largest size that inversion accepts. Adding 10 to the diagonal, against other
  // elements of at most 0.5, keeps the matrix well away from singular.
  TQuantity big = MakeArray(100, 100);
  for (int i = 0; i < 100; ++i)
    for (int j = 0; j < 100; ++j) SetElement(big, i * 100 + j, next() + (i == j ? 10.0 : 0.0));
  const TQuantity inverse = InvertMatrix(big);
  const TQuantity identity = ApplyBinaryOperator("*", big, inverse);
  for (int i = 0; i < 100; ++i)
    for (int j = 0; j < 100; ++j)
      EXPECT_NEAR(identity.Items[static_cast<size_t>(i * 100 + j)].Re, i == j ? 1.0 : 0.0, 1e-13);
}
