// Number and quantity texts: general and fixed forms, scale, decimals limit, independence of the locale.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/CalcCore.h"
#include "Prerequisites.h"

namespace {

// Compares the texts the engine gives for numbers, quantities and units with whole expected
// strings. Four tables pair inputs with texts, and CheckAllTexts sends each table through its own
// formatting call. It runs once under the locale the process already has and once under a locale
// with a decimal comma, and the same strings must come out both times. Separate tests cover the
// limit on decimals, the scale divisor and tiny imaginary parts.
struct TNumberCase {
  double Value;
  const char* Text;
};

// The general form keeps ten significant digits and drops trailing zeros, so 12345678901 becomes
// 1.23456789E10. The choice between plain and exponent form follows the rounded value:
// 9999999999.5 rounds up and prints as 1E10, and 0.0000099999999999 prints as 0.00001.
const std::vector<TNumberCase> GeneralCases = {
    {0.0, "0"},
    {-0.0, "-0"},
    {0.1, "0.1"},
    {100.0, "100"},
    {1234567890.0, "1234567890"},
    {12345678901.0, "1.23456789E10"},
    {1e10, "1E10"},
    {9.99999999995, "10"},
    {0.00001, "0.00001"},
    {0.00001234, "0.00001234"},
    {0.000001, "1E-6"},
    {-2.5e-7, "-2.5E-7"},
    {1e100, "1E100"},
    {-1e-100, "-1E-100"},
    {6.02214076e23, "6.02214076E23"},
    {3.14159265358979, "3.141592654"},
    {1.0000000005, "1.000000001"},
    {1.0 / 3.0, "0.3333333333"},
    {2.0 / 3.0, "0.6666666667"},
    {-1234.5, "-1234.5"},
    {999999999.95, "1000000000"},
    {9999999999.5, "1E10"},
    {0.0000099999999999, "0.00001"},
    {1.5e-320, "1.499983301E-320"},
    {5e-324, "4.940656458E-324"},
    {std::numeric_limits<double>::max(), "1.797693135E308"},
    {std::numeric_limits<double>::quiet_NaN(), "Nan"},
    {std::numeric_limits<double>::infinity(), "+Inf"},
    {-std::numeric_limits<double>::infinity(), "-Inf"},
};

struct TFixedCase {
  double Value;
  int Decimals;
  const char* Text;
};

// Halves round away from zero by the decimal value as written: 1.005 is stored slightly below
// 1.005 yet must give 1.01. A result that rounds to zero loses its minus sign, so -0.001 gives
// 0.00. Negative decimals select the general form.
const std::vector<TFixedCase> FixedCases = {
    {-0.001, 2, "0.00"},
    {0.009, 2, "0.01"},
    {1234.5678, 3, "1234.568"},
    {0.1, 12, "0.100000000000"},
    {0.5, 0, "1"},
    {1.5, 0, "2"},
    {2.5, 0, "3"},
    {-2.5, 0, "-3"},
    {1.005, 2, "1.01"},
    {2.675, 2, "2.68"},
    {1.125, 2, "1.13"},
    {1.004999999999998, 2, "1.00"},  // second-last digit 7: no round-up of the 4
    {1.0049, 2, "1.00"},
    {0.125, 2, "0.13"},
    {-0.125, 2, "-0.13"},
    {1.0 / 3.0, 4, "0.3333"},
    {1e23, 0, "99999999999999992000000"},
    {-0.0, 3, "0.000"},
    {0.0, 0, "0"},
    {0.0004, 3, "0.000"},
    {0.0005, 3, "0.001"},
    {9.9999, 2, "10.00"},
    {-9.9999, 0, "-10"},
    {0.4, 0, "0"},
    {-0.4, 0, "0"},
    {123.0, 2, "123.00"},
    {1.0 / 3.0, -1, "0.3333333333"},
};

struct TValueCase {
  TQuantity Value;
  int Decimals;
  const char* Text;
};

// Values are given row by row, and there must be at least rows * cols of them, since the vector
// index is unchecked.
TQuantity Array(int rows, int cols, std::vector<double> values) {
  TQuantity q;
  InitArray(q, rows, cols);
  for (int i = 0; i < rows * cols; ++i) SetElement(q, i, values[i]);
  return q;
}

std::vector<TValueCase> ValueCases() {
  TQuantity handle;
  handle.FunctionObject = &handle;
  handle.FunctionName = "f";
  TQuantity complexArray = Array(1, 2, {1, 0});
  SetElement(complexArray, 1, 0, -2);
  // Parts are judged after rounding: with 0 decimals 3 + 0.2i shrinks to 3, while -0.7 rounds to
  // -1 and stays as "- 1*i". If both parts become zero, a single 0 remains.
  return {
      {MakeComplex(3, 4), -1, "3 + 4*i"},
      {MakeComplex(1.5, -0.25), 2, "1.50 - 0.25*i"},
      {MakeComplex(0, 2), -1, "2*i"},
      {MakeComplex(0, -2), -1, "-2*i"},
      {MakeComplex(3, 0.2), 0, "3"},
      {MakeComplex(3, -0.7), 0, "3 - 1*i"},
      {MakeComplex(0, 0.2), 0, "0"},
      {MakeScalar(2.5), 1, "2.5"},
      {Array(1, 3, {1, 2, 3}), -1, "[1, 2, 3]"},
      {Array(3, 1, {1, 2, 3}), -1, "[1; 2; 3]"},
      {Array(2, 2, {1, 2, 3, 4}), -1, "[1, 2; 3, 4]"},
      {Array(0, 0, {}), -1, "[]"},
      {Array(2, 2, {1, 2, 3, 4}), 1, "[1.0, 2.0; 3.0, 4.0]"},
      {complexArray, -1, "[1, -2*i]"},
      {handle, 3, "f"},
  };
}

struct TUnitTextCase {
  TDims Dims;
  const char* Text;
};

// An exponent of 1e-10 counts as zero and its unit disappears, but 1.0000000001 is not taken as
// exactly one, so the caret is written and the digits then round to "s^1".
const std::vector<TUnitTextCase> UnitTextCases = {
    {{0, 0, 0}, ""},
    {{1, 1, -2}, "kg*m*s^-2"},
    {{0, 0.5, 0}, "m^0.5"},
    {{1, -1, -2}, "kg*m^-1*s^-2"},
    {{0, 0, 1.0000000001}, "s^1"},
    {{1e-10, 2, 0}, "m^2"},
    {{0, 1, 0}, "m"},
    {{1.0 / 3.0, 0, 0}, "kg^0.3333333333"},
};

// Runs every table of the number and value texts; used under several locales.
void CheckAllTexts() {
  for (const TNumberCase& c : GeneralCases)
    EXPECT_EQ(FormatNumber(c.Value), c.Text) << "value " << c.Text;
  for (const TFixedCase& c : FixedCases)
    EXPECT_EQ(FormatDecimals(c.Value, c.Decimals), c.Text)
        << "expected " << c.Text << " with " << c.Decimals << " decimals";
  for (const TValueCase& c : ValueCases())
    EXPECT_EQ(FormatQuantity(c.Value, c.Decimals, 1.0), c.Text);
  for (const TUnitTextCase& c : UnitTextCases) {
    TQuantity q;
    q.Dims = c.Dims;
    EXPECT_EQ(DimensionToUnitText(q), c.Text);
  }
}

}  // namespace

TEST(CalcCoreFormat, GeneralFixedValueAndUnitTexts) { CheckAllTexts(); }

TEST(CalcCoreFormat, TextsIgnoreCommaDecimalLocale) {
  // Passing nullptr only queries the locale. The returned text may be overwritten by a later
  // setlocale call, so it is copied before the locale changes.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  ASSERT_TRUE(GermanLocaleSet());
  char probe[32];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5");  // the locale really uses a comma
  CheckAllTexts();
  // The locale belongs to the whole process, so later tests would inherit the comma without this.
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(CalcCoreFormat, DecimalsAboveTwelveAreRejected) {
  try {
    FormatDecimals(1.0, 13);
    FAIL() << "no error";
  } catch (const ECalcError& e) {
    EXPECT_STREQ(e.what(), "Decimal places must be between 0 and 12, or Auto.");
  }
  // The limit is tied to formatting a number: the scalar fails, the empty array does not.
  EXPECT_THROW(FormatQuantity(MakeScalar(1), 13, 1.0), ECalcError);
  EXPECT_EQ(FormatQuantity(MakeArray(0, 3), 13, 1.0), "[]");  // no number to format
}

TEST(CalcCoreFormat, ScaleDividesEveryNumber) {
  EXPECT_EQ(FormatQuantity(MakeScalar(1500), 2, 1000), "1.50");
  EXPECT_EQ(QuantityToText(MakeComplex(3000, -4000), 1000), "3 - 4*i");
  TQuantity a = Array(1, 2, {0.0254, 0.0508});
  EXPECT_EQ(QuantityToText(a, 0.0254), "[1, 2]");
}

TEST(CalcCoreFormat, QuantityToTextKeepsZeroImaginaryText) {
  // Only the fixed form with 0 decimals can drop an imaginary part; the general
  // text always shows a non-zero one.
  EXPECT_EQ(QuantityToText(MakeComplex(3, 0.2), 1.0), "3 + 0.2*i");
  // 1e-320 is not zero, but divided by 1e10 it underflows to 0. QuantityToText still writes the
  // part; FormatQuantity with -1 decimals leaves it out.
  EXPECT_EQ(QuantityToText(MakeComplex(3, 1e-320), 1e10), "3E-10 + 0*i");
  EXPECT_EQ(FormatQuantity(MakeComplex(3, 1e-320), -1, 1e10), "3E-10");
}
