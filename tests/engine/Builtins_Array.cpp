// Array family: zeros, ones, eye, mod, diag, sort, setdiff, eig.
#include <gtest/gtest.h>

#include <cmath>

#include "BuiltinsTestSupport.h"

using namespace builtins_test;
using V = std::vector<double>;

TEST(ArrayBuiltins, ZerosOnesEye) {
  // A single size n asks for an n by n array, so zeros(0) is 0 by 0.
  const TQuantity z = Array("zeros", {Num(0)})[0];
  EXPECT_TRUE(z.IsArray);
  EXPECT_EQ(z.Rows, 0);
  EXPECT_EQ(z.Cols, 0);
  const TQuantity z20 = Array("zeros", {Num(2), Num(0)})[0];
  EXPECT_EQ(z20.Rows, 2);
  EXPECT_EQ(z20.Cols, 0);
  const TQuantity z23 = Array("zeros", {Row({2, 3})})[0];
  EXPECT_EQ(z23.Rows, 2);
  EXPECT_EQ(z23.Cols, 3);
  EXPECT_EQ(Re(z23), V(6, 0.0));
  // A 1 by 1 result is still an array and does not collapse to a scalar.
  const TQuantity one = Array("ones", {Num(1)})[0];
  EXPECT_TRUE(one.IsArray);
  EXPECT_EQ(Re(one), V{1});
  EXPECT_EQ(Re(Array("ones", {Num(2), Num(3)})[0]), V(6, 1.0));
  const TQuantity eye = Array("eye", {Num(2), Num(3)})[0];
  EXPECT_EQ(Re(eye), (V{1, 0, 0, 0, 1, 0}));
  // The size vector may also be a column. The 3 by 2 result reads row by row as 1 0, 0 1, 0 0.
  EXPECT_EQ(Re(Array("eye", {Col({3, 2})})[0]), (V{1, 0, 0, 1, 0, 0}));
  // 512 * 512 = 262144 is exactly the size limit and is still allowed.
  EXPECT_EQ(Array("zeros", {Num(512), Num(512)})[0].Items.Count(), 262144);
}

TEST(ArrayBuiltins, ModFlooredWithDivisorSign) {
  // The result is a - floor(a / b) * b: for -5 and 3 the floor is -2, giving -5 + 6 = 1. A divisor
  // of 0 returns a. The pair 0.3 and 0.1 must give exactly 0 although neither number is exact in
  // binary, so a quotient that is whole up to rounding counts as whole. For 1e17 and 3 the plain
  // formula would lose the remainder, because the product no longer fits the 53 bits of a double.
  struct Case {
    double a, b, expected;
  } cases[] = {
      {5, 3, 2},        {-5, 3, 1},        {5, -3, -1},      {-5, -3, -2},    {5, 0, 5},
      {-1, 3, 2},       {1, -3, -2},       {0.3, 0.1, 0},    {1, 0.1, 0},     {7.5, 2, 1.5},
      {-7.5, 2, 0.5},   {5.5, -2, -0.5},   {0.75, 0.5, 0.25}, {-0.25, 1, 0.75}, {1e17, 3, 1},
      {2.5, 0.75, 0.25},
  };
  for (const Case& c : cases) {
    const TQuantity r = Array("mod", {Num(c.a), Num(c.b)})[0];
    EXPECT_EQ(r.Re, c.expected) << "mod(" << c.a << ", " << c.b << ")";
  }
  // Zeros take the sign of the divisor.
  EXPECT_FALSE(std::signbit(Array("mod", {Num(6), Num(3)})[0].Re));
  // The sign bit is tested because -0 and 0 compare equal.
  EXPECT_TRUE(std::signbit(Array("mod", {Num(6), Num(-3)})[0].Re));
  EXPECT_TRUE(std::signbit(Array("mod", {Num(0.3), Num(-0.1)})[0].Re));

  const TQuantity metres = Array("mod", {Num(7, Metre), Num(2, Metre)})[0];
  EXPECT_EQ(metres.Re, 1);
  EXPECT_TRUE(SameDims(metres.Dims, Metre));
  // A plain zero goes with any unit here, and the result takes the unit of the divisor.
  EXPECT_TRUE(SameDims(Array("mod", {Num(0), Num(2, Metre)})[0].Dims, Metre));
  // A scalar on either side is paired with every element of the other argument; two rows of equal
  // length are taken pair by pair.
  EXPECT_EQ(Re(Array("mod", {Row({1, 2, 3}), Num(2)})[0]), (V{1, 0, 1}));
  EXPECT_EQ(Re(Array("mod", {Num(7), Row({2, 3, 4})})[0]), (V{1, 1, 3}));
  EXPECT_EQ(Re(Array("mod", {Row({-1, 5}), Row({3, -3})})[0]), (V{2, -1}));
  TQuantity flag = MakeLogical(true);
  // A logical argument gives an ordinary number.
  EXPECT_FALSE(Array("mod", {flag, Num(2)})[0].IsLogical);
}

TEST(ArrayBuiltins, Diag) {
  const TQuantity d = Array("diag", {Row({1, 2, 3})})[0];
  EXPECT_EQ(d.Rows, 3);
  EXPECT_EQ(Re(d), (V{1, 0, 0, 0, 2, 0, 0, 0, 3}));
  // Two values moved one place off the diagonal need order 2 + 1 = 3. They land in row 1, column 2
  // and row 2, column 3.
  const TQuantity up = Array("diag", {Row({1, 2}), Num(1)})[0];
  EXPECT_EQ(Re(up), (V{0, 1, 0, 0, 0, 2, 0, 0, 0}));
  const TQuantity down = Array("diag", {Col({1, 2}, Metre), Num(-1)})[0];
  EXPECT_EQ(Re(down), (V{0, 0, 0, 1, 0, 0, 0, 2, 0}));
  EXPECT_TRUE(SameDims(down.Dims, Metre));
  const TQuantity m34 = Mat(3, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  // A matrix works the other way round: its diagonal is taken out as a column. One place to the
  // right of the main diagonal, the rows 1..4, 5..8 and 9..12 give 2, 7 and 12.
  const TQuantity super = Array("diag", {m34, Num(1)})[0];
  EXPECT_EQ(super.Cols, 1);
  EXPECT_EQ(Re(super), (V{2, 7, 12}));
  EXPECT_EQ(Re(Array("diag", {m34})[0]), (V{1, 6, 11}));
  EXPECT_EQ(Re(Array("diag", {m34, Num(-2)})[0]), (V{9}));
  // An offset past the edge of the matrix is no error and gives an empty column.
  const TQuantity none = Array("diag", {Mat(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}), Num(5)})[0];
  EXPECT_EQ(none.Rows, 0);
  EXPECT_EQ(none.Cols, 1);
  // A scalar counts as a vector of one element, so offset 1 makes a 2 by 2 matrix.
  EXPECT_EQ(Re(Array("diag", {Num(4), Num(1)})[0]), (V{0, 4, 0, 0}));
  // Complex values are accepted.
  const TQuantity c = Array("diag", {Cplx(1, 2)})[0];
  EXPECT_EQ(Im(c), V{2});
}

TEST(ArrayBuiltins, SortWithIndices) {
  TQuantities r = Array("sort", {Row({3, 1, 2})}, 2);
  EXPECT_EQ(Re(r[0]), (V{1, 2, 3}));
  // The indices count from 1 and name the old place of each sorted value: 1 came from place 2, 2
  // from place 3 and 3 from place 1.
  EXPECT_EQ(Re(r[1]), (V{2, 3, 1}));
  EXPECT_EQ(r[1].Rows, 1);
  r = Array("sort", {Row({2, 1, 2})}, 2);
  EXPECT_EQ(Re(r[1]), (V{2, 1, 3}));  // stable
  r = Array("sort", {Col({0.5, -1, 0.5, -7, 3}, Second)}, 2);
  EXPECT_EQ(Re(r[0]), (V{-7, -1, 0.5, 0.5, 3}));
  EXPECT_EQ(Re(r[1]), (V{4, 2, 1, 3, 5}));
  EXPECT_EQ(r[0].Cols, 1);
  EXPECT_TRUE(SameDims(r[0].Dims, Second));
  // A matrix is sorted column by column.
  r = Array("sort", {Mat(3, 2, {3, 10, 1, 30, 2, 20})}, 2);
  // The first column 3, 1, 2 has the order 2, 3, 1 and the second column 10, 30, 20 the order 1,
  // 3, 2. Both results are read row by row, which mixes the two columns in the expected lists.
  EXPECT_EQ(Re(r[0]), (V{1, 10, 2, 20, 3, 30}));
  EXPECT_EQ(Re(r[1]), (V{2, 1, 3, 3, 1, 2}));
  r = Array("sort", {Num(5)}, 2);
  EXPECT_EQ(r[0].Re, 5);
  // For a scalar the index is a plain scalar too.
  EXPECT_FALSE(r[1].IsArray);
  EXPECT_EQ(r[1].Re, 1);
  EXPECT_EQ(Array("sort", {Row({2, 1})}).size(), 1u);
  // A longer run exercises every merge width against an independent stable sort.
  TQuantity big = MakeArray(1, 1000);
  std::vector<std::pair<double, int>> expected;
  for (int i = 0; i < 1000; ++i) {
    // Only 37 different keys fall on 1000 places, so there are many ties, and the indices match
    // only if equal keys keep their order.
    const double key = (i * 7919) % 37;
    SetElement(big, i, key);
    expected.push_back({key, i + 1});
  }
  // Only the keys are compared. Comparing whole pairs would order ties by index and hide what the
  // stable sort is there to show.
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  r = Array("sort", {big}, 2);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(ElementRe(r[0], i), expected[i].first);
    EXPECT_EQ(ElementRe(r[1], i), expected[i].second);
  }
}

TEST(ArrayBuiltins, SetDiff) {
  TQuantities r = Array("setdiff", {Row({5, 1, 5, 3}), Num(3)}, 2);
  // The values come back sorted and without repeats.
  EXPECT_EQ(Re(r[0]), (V{1, 5}));
  EXPECT_EQ(Re(r[1]), (V{2, 1}));  // first occurrence of the repeated 5
  EXPECT_EQ(r[0].Rows, 1);
  r = Array("setdiff", {Col({4, 2, 9, 2, 7}), Row({9, 1, 4})}, 2);
  // 4 and 9 are taken away, and 2 is reported at its first place. Both outputs are columns because
  // the first argument is one, although the second is a row.
  EXPECT_EQ(Re(r[0]), (V{2, 7}));
  EXPECT_EQ(Re(r[1]), (V{2, 5}));
  EXPECT_EQ(r[0].Cols, 1);
  EXPECT_EQ(r[1].Cols, 1);
  r = Array("setdiff", {Num(4), MakeArray(0, 0)});
  EXPECT_TRUE(r[0].IsArray);
  EXPECT_EQ(r[0].Rows, 1);
  EXPECT_EQ(Re(r[0]), V{4});
  // When nothing is left, the result keeps the row shape with no columns.
  const TQuantity all = Array("setdiff", {Row({1, 2}), Row({2, 1})})[0];
  EXPECT_EQ(all.Rows, 1);
  EXPECT_EQ(all.Cols, 0);
  // A plain zero may stand beside lengths, as in mod, and the result keeps the metres.
  const TQuantity lengths = Array("setdiff", {Row({1, 2, 3}, Metre), Num(0)})[0];
  EXPECT_EQ(Re(lengths), (V{1, 2, 3}));
  EXPECT_TRUE(SameDims(lengths.Dims, Metre));
  // An empty argument is not checked for dimensions.
  EXPECT_EQ(Re(Array("setdiff", {Row({1}, Metre), MakeArray(0, 0, Second)})[0]), V{1});
}

TEST(ArrayBuiltins, EigValuesVectorsAndUnits) {
  // [V, D] = eig(K, M) with K in N/m and M in kg: D in s^-2.
  // det(K - lambda M) = 0 for K = [6 -2; -2 4], M = diag(2, 1) gives lambda = 2 and 5.
  const TDims stiffness{1, 0, -2};
  const TQuantity k = Mat(2, 2, {6, -2, -2, 4}, stiffness);
  const TQuantity m = Mat(2, 2, {2, 0, 0, 1}, Kilogram);
  TQuantities r = Array("eig", {k, m}, 2);
  EXPECT_EQ(r[0].Rows, 2);
  EXPECT_TRUE(IsDimensionless(r[0]));
  // The vectors are scaled so that v' M v = 1. For lambda = 2 the direction is (1, 1) and 2 * 1 +
  // 1 * 1 = 3, giving 1 / sqrt 3. For lambda = 5 it is (-1, 2) and 2 * 1 + 1 * 4 = 6. Element 1 is
  // row 1, column 2, so it belongs to the second vector; its expected sign is fixed here as well.
  EXPECT_NEAR(ElementRe(r[0], 0), 1 / std::sqrt(3.0), 1e-15);
  EXPECT_NEAR(ElementRe(r[0], 1), -1 / std::sqrt(6.0), 1e-15);
  EXPECT_NEAR(ElementRe(r[1], 0), 2, 1e-15);
  EXPECT_EQ(ElementRe(r[1], 1), 0);
  EXPECT_EQ(ElementRe(r[1], 2), 0);
  EXPECT_NEAR(ElementRe(r[1], 3), 5, 1e-14);
  EXPECT_TRUE(SameDims(r[1].Dims, TDims{0, 0, -2}));

  // With one output the eigenvalues come as a column in rising order and carry the unit of the
  // matrix.
  const TQuantity values = Array("eig", {k})[0];
  EXPECT_EQ(values.Rows, 2);
  EXPECT_EQ(values.Cols, 1);
  EXPECT_TRUE(SameDims(values.Dims, stiffness));
  // Eigenvalues of K alone: 5 -+ sqrt 5.
  EXPECT_NEAR(ElementRe(values, 0), 5 - std::sqrt(5.0), 1e-14);
  EXPECT_NEAR(ElementRe(values, 1), 5 + std::sqrt(5.0), 1e-14);

  const TQuantity scalar = Array("eig", {Num(4, Metre)})[0];
  EXPECT_TRUE(scalar.IsArray);
  EXPECT_EQ(Re(scalar), V{4});
}

TEST(ArrayBuiltins, Messages) {
  TQuantity handle = Num(0);
  // A non-null FunctionObject is enough to mark the quantity as a function reference. It points at
  // the local itself, which outlives the calls below.
  handle.FunctionObject = &handle;
  // One more than the largest order that eig takes.
  const TQuantity big = MakeArray(257, 257);
  // The rows also pin the order of the checks. A function reference is refused even under an
  // unknown name, so that test comes before the name is looked up. The 600 element row fails in
  // diag because its matrix would need 600 * 600 = 360000 elements.
  struct Case {
    const char* name;
    TQuantities args;
    int outCount;
    const char* message;
  } cases[] = {
      {"zeros", {handle}, 1, "A function reference cannot be used as a numeric value."},
      {"unknownname", {handle}, 1, "A function reference cannot be used as a numeric value."},
      {"ones", {Cplx(1, 1)}, 1, "This operation requires real values. Use real, imag or abs for complex values."},
      {"mod", {Cplx(1, 1), Num(2)}, 1, "This operation requires real values. Use real, imag or abs for complex values."},
      {"zeros", {}, 1, "zeros received an invalid number of arguments."},
      {"eye", {Num(1), Num(1), Num(1)}, 1, "eye received an invalid number of arguments."},
      {"mod", {Num(1)}, 1, "mod received an invalid number of arguments."},
      {"sort", {Num(1), Num(2)}, 1, "sort received an invalid number of arguments."},
      {"zeros", {Row({2, 3, 4})}, 1, "zeros size vector must contain [rows columns]."},
      {"ones", {Row({2.5, 3})}, 1, "ones requires an integer between 0 and 262144."},
      {"zeros", {Num(2.5)}, 1, "zeros requires an integer between 0 and 262144."},
      {"zeros", {Num(-1)}, 1, "zeros requires an integer between 0 and 262144."},
      {"zeros", {Num(3, Metre)}, 1, "zeros requires an integer between 0 and 262144."},
      {"zeros", {Num(300000)}, 1, "zeros requires an integer between 0 and 262144."},
      {"zeros", {Row({2, 3}), Num(2)}, 1, "This operation requires a scalar."},
      {"zeros", {Num(600), Num(600)}, 1, "Array size limit is 262144 elements"},
      {"diag", {Row({1, 2}), Num(0.5)}, 1, "diag requires an integer between -262144 and 262144."},
      {"diag", {MakeArray(1, 600)}, 1, "Array size limit is 262144 elements"},
      {"mod", {Num(1, Metre), Num(2, Second)}, 1, "mod requires compatible physical dimensions."},
      {"mod", {Row({1, 2}), Row({1, 2, 3})}, 1, "mod array dimensions must agree, or one argument must be a scalar."},
      {"sort", {Row({1})}, 3, "sort returns values and optionally indices."},
      {"setdiff", {Row({1}), Row({1})}, 3, "setdiff returns values and optionally indices."},
      {"eig", {Num(1)}, 3, "eig returns eigenvalues, or [vectors, diagonal]."},
      {"setdiff", {Mat(2, 2, {1, 2, 3, 4}), Num(1)}, 1, "setdiff currently requires vectors."},
      {"setdiff", {Row({1}), Mat(2, 2, {1, 2, 3, 4})}, 1, "setdiff currently requires vectors."},
      {"setdiff", {Row({1}, Metre), Row({1}, Second)}, 1, "setdiff requires compatible dimensions."},
      {"eig", {big}, 1, "eig requires a non-empty square matrix of order at most 256."},
      {"eig", {MakeArray(0, 0)}, 1, "eig requires a non-empty square matrix of order at most 256."},
      {"eig", {Mat(2, 3, {1, 2, 3, 4, 5, 6})}, 1, "eig requires a non-empty square matrix of order at most 256."},
      {"eig", {Mat(2, 2, {1, 0, 0, 1}), Num(1)}, 1, "eig matrices must have equal square dimensions."},
      {"eig", {Mat(2, 2, {1, 2, 2.001, 1})}, 1, "eig supports real symmetric matrices only (A)."},
      {"eig", {Num(1), Num(-1)}, 1, "eig requires B to be positive definite."},
  };
  for (const Case& c : cases) {
    TQuantities results;
    // ArrayBuiltin is called directly, so a declined call would show up as "(no error)" and not as
    // the message of the Array helper.
    EXPECT_EQ(ErrorOf([&] { ArrayBuiltin(c.name, c.args, c.outCount, results); }), c.message) << c.name;
  }
  // The table compares only texts; this pins the type of the exception as well.
  EXPECT_THROW(Array("zeros", {Row({2, 3}), Num(2)}), EArrayScalarOperation);

  // Declined: other names, and two outputs of the one-output functions.
  TQuantities results;
  // A declined call returns false instead of throwing and leaves the results empty. Names are
  // matched with their case.
  EXPECT_FALSE(ArrayBuiltin("polyval", {Num(1)}, 1, results));
  EXPECT_FALSE(ArrayBuiltin("zeros", {Num(2)}, 2, results));
  EXPECT_FALSE(ArrayBuiltin("Zeros", {Num(2)}, 1, results));
  EXPECT_TRUE(results.empty());
}

TEST(ArrayBuiltins, IntegerArgumentBounds) {
  // Both bounds belong to the allowed range.
  EXPECT_EQ(IntegerArgument(Num(-3), "k", -5, 5), -3);
  EXPECT_EQ(IntegerArgument(Num(5), "k", -5, 5), 5);
  EXPECT_EQ(ErrorOf([] { IntegerArgument(Num(6), "k", -5, 5); }), "k requires an integer between -5 and 5.");
  // 1e30 does not fit an int, so the range has to be tested on the double before it is converted.
  EXPECT_EQ(ErrorOf([] { IntegerArgument(Num(1e30), "k", -5, 5); }), "k requires an integer between -5 and 5.");
  EXPECT_EQ(ErrorOf([] { IntegerArgument(Cplx(1, 1), "k", 0, 5); }),
            "This operation requires real values. Use real, imag or abs for complex values.");
}
