// Quantity values: constructors, array shapes and limits, storage order and sharing, checks, error family.

#include <gtest/gtest.h>

#include <cmath>

#include "CalcCore_TestValues.h"

using namespace calccoretest;

// A fresh scalar has no imaginary part, flags, function object or dimension. Logicals are stored
// as 1.0 or 0.0 in Re with IsLogical set.
TEST(CalcCoreValues, ConstructorsStartFresh) {
  const TQuantity s = MakeScalar(2.5);
  EXPECT_EQ(s.Re, 2.5);
  EXPECT_EQ(s.Im, 0.0);
  EXPECT_FALSE(s.IsArray || s.IsLogical || s.FunctionObject);
  EXPECT_TRUE(IsDimensionless(s));
  const TQuantity c = MakeComplex(1, -2);
  EXPECT_EQ(c.Im, -2.0);
  const TQuantity l = MakeLogical(true);
  EXPECT_EQ(l.Re, 1.0);
  EXPECT_TRUE(l.IsLogical);
  EXPECT_EQ(MakeLogical(false).Re, 0.0);
}

TEST(CalcCoreValues, InitArrayShapeAndLimit) {
  TQuantity q = MakeScalar(3, Metre);
  q.IsLogical = true;
  // 512 x 512 is exactly the 262144-element limit, so it must succeed. The call also clears the
  // logical flag and the metre dimension set above.
  InitArray(q, 512, 512);
  EXPECT_TRUE(q.IsArray);
  EXPECT_FALSE(q.IsLogical);
  EXPECT_TRUE(IsDimensionless(q));
  EXPECT_EQ(ElementCount(q), 262144);
  EXPECT_EQ(q.Items.Count(), 262144);
  EXPECT_EQ(q.Items[262143].Re, 0.0);
  // 512 x 513 is one row's worth over the limit. -1 x 0 multiplies to 0, so a test of the product
  // alone would accept it. 65536 x 65536 is 2^32, which wraps to 0 in 32-bit arithmetic.
  for (auto shape : {std::pair{512, 513}, std::pair{-1, 0}, std::pair{0, -1},
                     std::pair{65536, 65536}}) {
    TQuantity r = MakeScalar(7);
    ExpectCalcError([&] { InitArray(r, shape.first, shape.second); },
                    "Array size limit is 262144 elements");
    // A rejected shape must leave the old value in place.
    EXPECT_EQ(r.Re, 7.0);
  }
  // Empty shapes are valid and keep both extents, so 0 x 5 stays distinct from 5 x 0.
  for (auto shape : {std::pair{0, 0}, std::pair{0, 5}, std::pair{5, 0}}) {
    TQuantity r;
    InitArray(r, shape.first, shape.second);
    EXPECT_EQ(RowsOf(r), shape.first);
    EXPECT_EQ(ColsOf(r), shape.second);
    EXPECT_EQ(ElementCount(r), 0);
  }
  EXPECT_EQ(RowsOf(MakeScalar(1)), 1);
  EXPECT_EQ(ColsOf(MakeScalar(1)), 1);
  EXPECT_EQ(ElementCount(MakeScalar(1)), 1);
}

TEST(CalcCoreValues, ElementsInStorageAndColumnOrder) {
  const TQuantity m = Mat(2, 3, {1, 2, 3, 4, 5, 6}, Metre);
  // Storage is row by row: index 4 of a 2 x 3 array is row 1, column 1, which holds 5.
  const TQuantity e = ElementAt(m, 4);
  EXPECT_FALSE(e.IsArray);
  EXPECT_EQ(e.Re, 5.0);
  EXPECT_TRUE(SameDimension(e, m));
  // LinearElementAt walks down the columns instead: k = 3 means row 3 % 2 = 1, column 3 / 2 = 1,
  // again the 5.
  const double columnOrder[] = {1, 4, 2, 5, 3, 6};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(LinearElementAt(m, k).Re, columnOrder[k]);
  const TQuantity s = MakeComplex(2, 3);
  EXPECT_EQ(ElementAt(s, 17).Im, 3.0);  // a scalar broadcasts
  EXPECT_EQ(LinearElementAt(s, 5).Re, 2.0);
  EXPECT_EQ(ElementRe(s, 9), 2.0);
  EXPECT_TRUE(ElementAt(Logical(Row({1, 0})), 1).IsLogical);
}

TEST(CalcCoreValues, CopiesShareStorageUntilWritten) {
  TQuantity a = MakeArray(512, 512);
  TQuantity b = a;
  EXPECT_TRUE(a.Items.SharesStorageWith(b.Items));
  // The first write through b must detach it, leaving a's elements at zero.
  SetElement(b, 0, 5, 1);
  EXPECT_FALSE(a.Items.SharesStorageWith(b.Items));
  EXPECT_EQ(a.Items[0].Re, 0.0);
  EXPECT_EQ(b.Items[0].Re, 5.0);
  EXPECT_EQ(b.Items[0].Im, 1.0);
  // Compact storage: two doubles per element.
  EXPECT_EQ(sizeof(TComplexValue), 2 * sizeof(double));
}

TEST(CalcCoreValues, Checks) {
  EXPECT_FALSE(HasImag(MakeScalar(1)));
  EXPECT_TRUE(HasImag(MakeComplex(0, 1)));
  // A NaN imaginary part counts as present, although it is not a number.
  EXPECT_TRUE(HasImag(MakeComplex(0, std::nan(""))));
  TQuantity a = Row({1, 2});
  EXPECT_FALSE(HasImag(a));
  SetElement(a, 1, 2, -1);
  EXPECT_TRUE(HasImag(a));
  TQuantity handle;
  // A non-null FunctionObject is enough to mark a function reference; pointing it at the value
  // itself avoids a second object.
  handle.FunctionObject = &handle;
  const char* handleMessage = "A function reference cannot be used as a numeric value.";
  ExpectCalcError([&] { RequireNumeric(handle); }, handleMessage);
  ExpectCalcError([&] { RequireReal(handle); }, handleMessage);
  ExpectCalcError([&] { RequireScalar(handle); }, handleMessage);
  ExpectCalcError([&] { RequireReal(a); },
                  "This operation requires real values. Use real, imag or abs for complex values.");
  ExpectCalcError([&] { RequireScalar(a); }, "This operation requires a scalar.",
                  TErrorKind::ArrayScalar);
  // The checks are independent: a scalar may be complex, and a real value may be an array. An
  // exception here would fail the test.
  RequireScalar(MakeComplex(1, 1));
  RequireReal(Row({1}));
  ExpectCalcError([] { RequireFinite(MakeScalar(INFINITY)); }, "Non-finite result");
  ExpectCalcError([] { RequireFinite(Row({1, NAN})); }, "Non-finite result");
  RequireFinite(Row({1, 2}));
}

TEST(CalcCoreValues, DimensionEqualityAndZeroRule) {
  EXPECT_TRUE(SameDims({0, 1, 0}, {0, 1 + 1e-10, 0}));
  EXPECT_FALSE(SameDims({0, 1, 0}, {0, 1.00001, 0}));
  // A NaN exponent compares equal to 0, so SameDims cannot be used to detect one.
  EXPECT_TRUE(SameDims({NAN, 0, 0}, {0, 0, 0}));

  TQuantity zero = MakeScalar(0), length = MakeScalar(3, Metre);
  ZeroAdoptsDimension(zero, length);
  EXPECT_TRUE(SameDimension(zero, length));

  TQuantity negZero = MakeScalar(-0.0), length2 = MakeScalar(3, Metre);
  ZeroAdoptsDimension(length2, negZero);  // the second argument adopts too
  EXPECT_TRUE(SameDimension(negZero, length2));

  // None of these adopt: a zero that already has a dimension, a nonzero number, an array of zeros,
  // and a complex value whose real part alone is zero.
  const std::vector<TQuantity> leftAlone = {MakeScalar(0, Second), MakeScalar(1), Row({0, 0}),
                                            MakeComplex(0, 1)};
  for (const TQuantity& original : leftAlone) {
    // Both arguments can be modified, so each round starts from new copies.
    TQuantity q = original, other = MakeScalar(3, Metre);
    ZeroAdoptsDimension(q, other);
    EXPECT_EQ(q.Dims, original.Dims) << Text(original);
    EXPECT_EQ(other.Dims, Metre);
  }
}

// Catching by base reference keeps the dynamic type, so the casts can show that the array error is
// also an ECalcError and a std::runtime_error.
TEST(CalcCoreValues, ErrorFamily) {
  try {
    RequireScalar(Row({1, 2}));
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(dynamic_cast<const ECalcError*>(&e), nullptr);
    EXPECT_NE(dynamic_cast<const EArrayScalarOperation*>(&e), nullptr);
  }
}
