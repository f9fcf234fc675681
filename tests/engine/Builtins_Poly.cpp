// Polynomial, norm and complex family, and the polyout text.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "BuiltinsTestSupport.h"
#include "Prerequisites.h"

using namespace builtins_test;
using V = std::vector<double>;

// Coefficients run from the highest power down, so {1, 2, 3} at 2 is 1*4 + 2*2 + 3 = 11. Most
// checks here compare exactly, because small integers and their products have no rounding in
// double.
TEST(PolyBuiltins, PolyvalAndPolyvalm) {
  EXPECT_EQ(Poly("polyval", {Row({1, 2, 3}), Num(2)})[0].Re, 11);
  // x = 0, 1, 2, 3 gives 3, 6, 11, 18. The result takes its shape from x and its unit from the
  // coefficients.
  const TQuantity grid = Poly("polyval", {Row({1, 2, 3}, Metre), Mat(2, 2, {0, 1, 2, 3})})[0];
  EXPECT_EQ(grid.Rows, 2);
  EXPECT_EQ(Re(grid), (V{3, 6, 11, 18}));
  EXPECT_TRUE(SameDims(grid.Dims, Metre));
  // An empty coefficient vector counts as the zero polynomial.
  EXPECT_EQ(Poly("polyval", {MakeArray(1, 0), Num(5)})[0].Re, 0);
  // (x^2 + 1) at x = i is 0; at 1 + i it is 1 + 2i.
  const TQuantity z = Poly("polyval", {Row({1, 0, 1}), Cplx(1, 1)})[0];
  EXPECT_EQ(z.Re, 1);
  EXPECT_EQ(z.Im, 2);
  // [1 2; 3 4]^2 + I = [8 10; 15 23].
  const TQuantity m = Poly("polyvalm", {Row({1, 0, 1}, Second), Mat(2, 2, {1, 2, 3, 4})})[0];
  // The constant term multiplies the identity matrix and is not added to every element: A^2 is [7
  // 10; 15 22], and only its diagonal grows by 1.
  EXPECT_EQ(Re(m), (V{8, 10, 15, 23}));
  EXPECT_TRUE(SameDims(m.Dims, Second));
  // A scalar is accepted as a 1 x 1 matrix, 2*3 + 1 = 7, and the result stays an array.
  const TQuantity s = Poly("polyvalm", {Row({2, 1}), Num(3)})[0];
  EXPECT_TRUE(s.IsArray);
  EXPECT_EQ(Re(s), V{7});
  EXPECT_EQ(Re(Poly("polyvalm", {MakeArray(0, 0), Mat(2, 2, {1, 2, 3, 4})})[0]), V(4, 0.0));
}

TEST(PolyBuiltins, PolyfitRowInUnitOfY) {
  // y = 2x^2 - 3x + 1 sampled exactly.
  const TQuantity c = Poly("polyfit", {Row({-1, 0, 1, 2, 3}), Row({6, 1, 0, 3, 10}, Metre), Num(2)})[0];
  // This has to be an ASSERT, since the element reads below need three coefficients to exist.
  ASSERT_EQ(c.Cols, 3);
  EXPECT_EQ(c.Rows, 1);
  EXPECT_NEAR(ElementRe(c, 0), 2, 1e-14);
  EXPECT_NEAR(ElementRe(c, 1), -3, 1e-14);
  EXPECT_NEAR(ElementRe(c, 2), 1, 1e-14);
  // With dimensionless x, each power of x is a pure number, so one unit, that of y, fits all
  // coefficients.
  EXPECT_TRUE(SameDims(c.Dims, Metre));
  // Degree 0 of a column gives the mean.
  EXPECT_NEAR(Poly("polyfit", {Col({1, 2, 3}), Col({2, 4, 9}), Num(0)})[0].Items[0].Re, 5, 1e-15);
}

TEST(PolyBuiltins, RootsAndPoly) {
  const TQuantity r = Poly("roots", {Row({1, -3, 2})})[0];
  EXPECT_EQ(r.Cols, 1);
  ASSERT_EQ(r.Rows, 2);
  EXPECT_NEAR(ElementRe(r, 0), 2, 1e-15);  // closed form, not sorted
  EXPECT_NEAR(ElementRe(r, 1), 1, 1e-15);
  // A unit common to all coefficients is a factor that does not move the roots, so they come back
  // dimensionless. From degree 3 on the roots are sorted, hence 1, 2, 3 in this order.
  const TQuantity cubic = Poly("roots", {Row({1, -6, 11, -6}, Metre)})[0];
  EXPECT_TRUE(IsDimensionless(cubic));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(ElementRe(cubic, k), k + 1, 1e-13);
  const TQuantity zeros = Poly("roots", {Row({2, 0, 0})})[0];
  EXPECT_EQ(Re(zeros), (V{0, 0}));
  // All three have degree 0 or no coefficients once leading zeros are dropped. The result has no
  // rows but keeps its one column, so it still has the shape of a root vector.
  for (const TQuantity& p : {Row({0, 0, 1}), Num(5), MakeArray(0, 0)}) {
    const TQuantity none = Poly("roots", {p})[0];
    EXPECT_EQ(none.Rows, 0);
    EXPECT_EQ(none.Cols, 1);
  }
  // x^2 + 2x + 5: -1 -+ 2i.
  const TQuantity complexRoots = Poly("roots", {Row({1, 2, 5})})[0];
  EXPECT_EQ(Re(complexRoots), (V{-1, -1}));
  EXPECT_EQ(Im(complexRoots), (V{-2, 2}));

  EXPECT_EQ(Re(Poly("poly", {Row({1, 2})})[0]), (V{1, -3, 2}));
  // The roots 1 + 2i and 1 - 2i give (x - 1)^2 + 4 = x^2 - 2x + 5. The imaginary parts must cancel
  // to exactly zero, not just to rounding.
  TQuantity pair = MakeArray(1, 2);
  SetElement(pair, 0, 1, 2);
  SetElement(pair, 1, 1, -2);
  const TQuantity real = Poly("poly", {pair})[0];
  EXPECT_EQ(Re(real), (V{1, -2, 5}));
  EXPECT_EQ(Im(real), (V{0, 0, 0}));
  // With no roots the product is empty, which is the constant polynomial 1.
  EXPECT_EQ(Re(Poly("poly", {MakeArray(0, 0)})[0]), V{1});
}

TEST(PolyBuiltins, DerivativeIntegralProductQuotient) {
  EXPECT_EQ(Re(Poly("polyder", {Row({3, 2, 1})})[0]), (V{6, 2}));
  // The derivative of a constant is a single 0, not an empty vector, and empty input gives the
  // same.
  EXPECT_EQ(Re(Poly("polyder", {Num(5)})[0]), V{0});
  EXPECT_EQ(Re(Poly("polyder", {MakeArray(0, 0)})[0]), V{0});
  // The second argument is the constant of integration and becomes the last coefficient: 6x + 2
  // integrates to 3x^2 + 2x + 1. Without it the last coefficient is 0.
  EXPECT_EQ(Re(Poly("polyint", {Row({6, 2}), Num(1)})[0]), (V{3, 2, 1}));
  EXPECT_EQ(Re(Poly("polyint", {Row({3, 0, 1})})[0]), (V{1, 0, 1, 0}));
  // A zero constant may come without a unit even though the coefficients are in metres; a nonzero
  // one must match, as the polyint case in Messages shows.
  const TQuantity integral = Poly("polyint", {Row({1}, Metre), Num(0)})[0];
  EXPECT_TRUE(SameDims(integral.Dims, Metre));
  EXPECT_EQ(Re(Poly("polyint", {Row({2}, Metre), Num(3, Metre)})[0]), (V{2, 3}));

  EXPECT_EQ(Re(Poly("conv", {Row({1, 1}), Row({1, -1})})[0]), (V{1, 0, -1}));
  // (x^2 + 2x + 3)(4x - 5) = 4x^3 + 3x^2 + 2x - 15, in m*s.
  const TQuantity product = Poly("conv", {Row({1, 2, 3}, Metre), Col({4, -5}, Second)})[0];
  EXPECT_EQ(Re(product), (V{4, 3, 2, -15}));
  // A row times a column gives a row. The exponents in TDims stand in the order kg, m, s, so {0,
  // 1, 1} is m*s.
  EXPECT_EQ(product.Rows, 1);
  EXPECT_TRUE(SameDims(product.Dims, TDims{0, 1, 1}));
  // An empty factor empties the product, which is still a row: 1 x 0.
  const TQuantity empty = Poly("conv", {MakeArray(0, 0), Row({1, 2})})[0];
  EXPECT_EQ(empty.Rows, 1);
  EXPECT_EQ(empty.Cols, 0);

  // The last argument asks for two outputs, quotient and remainder. The remainder keeps the length
  // of the dividend, with its leading zeros, so an exact division gives three zeros here.
  TQuantities qr = Poly("deconv", {Row({1, 0, -1}), Row({1, 1})}, 2);
  EXPECT_EQ(Re(qr[0]), (V{1, -1}));
  EXPECT_EQ(Re(qr[1]), (V{0, 0, 0}));
  // (4x^3 + 3x^2 + 2x - 13) / (4x - 5) = x^2 + 2x + 3 remainder 2; units m*s / s = m.
  qr = Poly("deconv", {Row({4, 3, 2, -13}, TDims{0, 1, 1}), Row({4, -5}, Second)}, 2);
  // Step by step: 4/4 = 1, then (3 + 5)/4 = 2, then (2 + 10)/4 = 3, and -13 + 15 = 2 is left over.
  EXPECT_EQ(Re(qr[0]), (V{1, 2, 3}));
  EXPECT_EQ(Re(qr[1]), (V{0, 0, 0, 2}));
  EXPECT_TRUE(SameDims(qr[0].Dims, Metre));
  EXPECT_TRUE(SameDims(qr[1].Dims, TDims{0, 1, 1}));
  // A dividend of lower degree than the divisor is returned whole as the remainder, with quotient
  // 0.
  qr = Poly("deconv", {Row({1, 2}), Row({1, 2, 3})}, 2);
  EXPECT_EQ(Re(qr[0]), V{0});
  EXPECT_EQ(Re(qr[1]), (V{1, 2}));

  // The first row holds the negated coefficients divided by the leading one, with ones below the
  // diagonal. In the next case, {2, 4, 6, 8} therefore starts with -2, -3, -4.
  EXPECT_EQ(Re(Poly("compan", {Row({1, -3, 2})})[0]), (V{3, -2, 1, 0}));
  EXPECT_EQ(Re(Poly("compan", {Row({2, 4, 6, 8})})[0]), (V{-2, -3, -4, 1, 0, 0, 0, 1, 0}));
  const TQuantity empty0 = Poly("compan", {Num(7)})[0];
  EXPECT_TRUE(empty0.IsArray);
  EXPECT_EQ(empty0.Rows, 0);
}

TEST(PolyBuiltins, Norms) {
  EXPECT_EQ(Poly("norm", {Row({3, 4})})[0].Re, 5);
  EXPECT_EQ(Poly("norm", {Row({3, 4}), Num(1)})[0].Re, 7);
  // The 1-norm of a matrix is its largest column sum of moduli: max(1 + 3, 2 + 4) = 6.
  EXPECT_EQ(Poly("norm", {Mat(2, 2, {1, -2, 3, 4}), Num(1)})[0].Re, 6);
  // Largest singular value of [1 2; 3 4]: sqrt(15 + sqrt(221)) = 5.464985704219043.
  const double sigma = Poly("norm", {Mat(2, 2, {1, 2, 3, 4})})[0].Re;
  EXPECT_NEAR(sigma, 5.46498570421904339, 1e-15);
  // A 3 x 2 matrix: A^T A = [35 44; 44 56], sigma^2 = (91 + sqrt(91^2 - 4*24)) / 2.
  const double tall = Poly("norm", {Mat(3, 2, {1, 2, 3, 4, 5, 6}), Num(2)})[0].Re;
  // 91 is the trace of A^T A and 24 its determinant, 35*56 - 44*44; 91^2 - 4*24 = 8185.
  EXPECT_NEAR(tall, std::sqrt((91 + std::sqrt(8185.0)) / 2), 1e-14);
  // A NaN from dividing by a largest modulus of zero would fail this equality.
  EXPECT_EQ(Poly("norm", {MakeArray(3, 3)})[0].Re, 0);
  EXPECT_EQ(Poly("norm", {MakeArray(0, 0)})[0].Re, 0);
  const TQuantity len = Poly("norm", {Row({-6, 8}, Metre)})[0];
  EXPECT_EQ(len.Re, 10);
  EXPECT_TRUE(SameDims(len.Dims, Metre));
  // Complex elements by modulus: |3 + 4i| + |12i| in the 1-norm, hypotenuse 13 in the 2-norm.
  TQuantity z = MakeArray(1, 2);
  SetElement(z, 0, 3, 4);
  SetElement(z, 1, 0, 12);
  EXPECT_EQ(Poly("norm", {z, Num(1)})[0].Re, 17);
  EXPECT_NEAR(Poly("norm", {z})[0].Re, 13, 1e-14);
  // p = 3: (1 + 8 + 27)^(1/3); large orders approach the largest modulus.
  EXPECT_NEAR(Poly("norm", {Row({1, 2, 3}), Num(3)})[0].Re, std::cbrt(36.0), 1e-15);
  // 3^1000 is beyond the range of double, so the powers must be taken relative to the largest
  // modulus: 3 * (1 + (2/3)^1000 + (1/3)^1000)^(1/1000), which rounds to 3.
  EXPECT_NEAR(Poly("norm", {Row({1, 2, 3}), Num(1000)})[0].Re, 3, 1e-15);
  // Huge values do not overflow the scaled sums.
  EXPECT_NEAR(Poly("norm", {Row({3e300, 4e300})})[0].Re, 5e300, 1e285);
  // The squares would reach 1e600. The tolerance of 1e286 is about 2e-15 relative to the result.
  EXPECT_NEAR(Poly("norm", {Mat(2, 2, {1e300, 2e300, 3e300, 4e300})})[0].Re, 5.46498570421904339e300, 1e286);
}

TEST(PolyBuiltins, ComplexParts) {
  const TQuantity c = Poly("complex", {Num(1), Num(2)})[0];
  EXPECT_EQ(c.Re, 1);
  EXPECT_EQ(c.Im, 2);
  // A scalar part is spread over all elements of the other part.
  const TQuantity row = Poly("complex", {Row({1, 2}), Num(3)})[0];
  EXPECT_EQ(Re(row), (V{1, 2}));
  EXPECT_EQ(Im(row), (V{3, 3}));
  // A zero real part without a unit agrees with any unit, so the result is in metres. Two nonzero
  // parts with different units are refused, as in Messages.
  const TQuantity zeroReal = Poly("complex", {Num(0), Num(2, Metre)})[0];
  EXPECT_EQ(zeroReal.Im, 2);
  EXPECT_TRUE(SameDims(zeroReal.Dims, Metre));
  EXPECT_EQ(Poly("complex", {Num(4)})[0].Im, 0);

  const TQuantity z = Cplx(3, 4, Metre);
  const TQuantity im = Poly("imag", {z})[0];
  EXPECT_EQ(im.Re, 4);
  EXPECT_EQ(im.Im, 0);
  EXPECT_TRUE(SameDims(im.Dims, Metre));
  EXPECT_EQ(Poly("real", {z})[0].Im, 0);
  EXPECT_EQ(Poly("conj", {z})[0].Im, -4);
  // Taking the real part of logical values turns them into plain numbers: the flag is cleared and
  // the values stay.
  TQuantity flags = Row({1, 0});
  flags.IsLogical = true;
  const TQuantity numeric = Poly("real", {flags})[0];
  EXPECT_FALSE(numeric.IsLogical);
  EXPECT_EQ(Re(numeric), (V{1, 0}));
  EXPECT_EQ(Im(Poly("conj", {row})[0]), (V{-3, -3}));
}

TEST(PolyBuiltins, Messages) {
  TQuantity handle = Num(0);
  // Setting FunctionObject makes the value count as a function reference. It points at a local
  // that outlives the table, so the copies held in the cases stay valid.
  handle.FunctionObject = &handle;
  const TQuantity m = Mat(2, 2, {1, 2, 3, 4});
  // Each case is one call and the full text of its error. The text "(no error)" expects success:
  // the 2 x 257 matrix passes in the 1-norm because the order limit of 256 belongs to the 2-norm,
  // checked after the loop.
  struct Case {
    const char* name;
    TQuantities args;
    int outCount;
    const char* message;
  } cases[] = {
      {"roots", {Row({1, 2})}, 2, "roots does not support the requested number of outputs."},
      {"deconv", {Row({1}), Row({1})}, 3, "deconv does not support the requested number of outputs."},
      {"polyval", {handle, Num(1)}, 1, "A function reference cannot be used as a numeric value."},
      {"polyval", {Row({1})}, 1, "polyval received an invalid number of arguments."},
      {"norm", {}, 1, "norm received an invalid number of arguments."},
      {"roots", {Mat(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9})}, 1, "roots requires a coefficient vector."},
      {"polyval", {m, Num(1)}, 1, "polyval requires a coefficient vector."},
      {"polyval", {Row({1, 2}), Num(2, Second)}, 1, "polyval requires dimensionless x; normalize physical coordinates first."},
      {"polyvalm", {Row({1}), Mat(2, 2, {1, 2, 3, 4}, Metre)}, 1, "polyvalm requires a dimensionless square matrix."},
      {"polyvalm", {Row({1}), Mat(2, 3, {1, 2, 3, 4, 5, 6})}, 1, "polyvalm requires a square matrix."},
      {"polyfit", {Row({1, 2}, Metre), Row({1, 2}), Num(1)}, 1,
       "polyfit requires dimensionless x. Normalize physical coordinates, for example x/1m."},
      {"polyfit", {Row({1, 2}), Row({1}), Num(1)}, 1, "polyfit x and y must have the same number of samples."},
      {"polyfit", {Cplx(1, 1), Num(1), Num(0)}, 1,
       "This operation requires real values. Use real, imag or abs for complex values."},
      {"polyfit", {m, m, Num(1)}, 1, "polyfit requires a coefficient vector."},
      {"polyfit", {Row({1, 2}), Row({1, 2}), Num(65)}, 1, "polyfit degree requires an integer between 0 and 64."},
      {"polyfit", {Row({1, 2}), Row({1, 2}), Num(0.5)}, 1, "polyfit degree requires an integer between 0 and 64."},
      {"polyfit", {Row({1, 2, 3}), Row({1, 2, 3}), Num(3)}, 1, "polyfit degree must be smaller than the number of samples."},
      {"polyfit", {Row({1, 1, 1}), Row({1, 2, 3}), Num(1)}, 1,
       "polyfit is rank deficient or ill-conditioned. Reduce the degree or use distinct x values."},
      {"poly", {Row({1, 2}, Metre)}, 1, "poly requires dimensionless roots."},
      {"polyint", {Row({1}, Metre), Num(2, Second)}, 1, "polyint constant must have coefficient units."},
      {"polyint", {Row({1}), Row({1, 2})}, 1, "This operation requires a scalar."},
      {"deconv", {Row({1, 2}), Row({0, 1})}, 1, "deconv requires a nonzero leading divisor coefficient."},
      {"deconv", {Row({1, 2}), MakeArray(0, 0)}, 1, "deconv requires a nonzero leading divisor coefficient."},
      {"compan", {Row({0, 1})}, 1, "compan requires a nonzero leading coefficient."},
      {"compan", {MakeArray(0, 0)}, 1, "compan requires a nonzero leading coefficient."},
      {"norm", {Row({1}), Num(1, Metre)}, 1, "norm order must be dimensionless."},
      {"norm", {Row({1}), Row({1, 2})}, 1, "This operation requires a scalar."},
      {"norm", {Row({1}), Cplx(2, 1)}, 1, "This operation requires real values. Use real, imag or abs for complex values."},
      {"norm", {Row({1, 2}), Num(0.5)}, 1, "norm currently supports orders >=1."},
      {"norm", {m, Num(3)}, 1, "Matrix norm supports orders 1 and 2."},
      {"norm", {MakeArray(2, 257), Num(1)}, 1, "(no error)"},
      {"complex", {Num(1, Metre), Num(2, Second)}, 1, "complex requires compatible physical dimensions."},
      {"complex", {Row({1, 2}), Row({1, 2, 3})}, 1, "complex array dimensions must agree."},
      {"complex", {Cplx(1, 1)}, 1, "This operation requires real values. Use real, imag or abs for complex values."},
      {"real", {}, 1, "real received an invalid number of arguments."},
      {"roots", {Row({1e-200, 1e200})}, 1, "roots coefficient scaling exceeds floating-point range."},
  };
  for (const Case& c : cases) {
    TQuantities results;
    EXPECT_EQ(ErrorOf([&] { PolyBuiltin(c.name, c.args, c.outCount, results); }), c.message) << c.name;
  }
  // Only the column count exceeds 256, so the limit is not on the smaller dimension. The single 1
  // keeps this apart from the zero matrix, whose norm is simply 0.
  TQuantity wide = MakeArray(2, 257);
  SetElement(wide, 0, 1);
  EXPECT_EQ(ErrorOf([&] { Poly("norm", {wide}); }), "Matrix 2-norm order limit is 256.");
  // Complex elements are refused in the 2-norm of a matrix, while the vector in Norms accepts
  // them.
  TQuantity complexMatrix = MakeArray(2, 2);
  SetElement(complexMatrix, 0, 1, 1);
  EXPECT_EQ(ErrorOf([&] { Poly("norm", {complexMatrix}); }),
            "This operation requires real values. Use real, imag or abs for complex values.");
  // The product would have 131073 + 131073 - 1 = 262145 coefficients.
  TQuantity longest = MakeArray(1, 131073);
  EXPECT_EQ(ErrorOf([&] { Poly("conv", {longest, longest}); }), "Convolution is too large.");

  TQuantities results;
  // A name outside this family returns false instead of raising an error and leaves the results
  // untouched. Names are case-sensitive and are matched before the output count is checked:
  // "Roots" with 3 outputs is just unknown, while "roots" with 2 is an error.
  EXPECT_FALSE(PolyBuiltin("zeros", {Num(1)}, 1, results));
  EXPECT_FALSE(PolyBuiltin("Roots", {Num(1)}, 3, results));
  EXPECT_TRUE(results.empty());
}

TEST(PolyBuiltins, PolyoutText) {
  // Zero terms are left out, a coefficient of 1 is still written, and the sign of each later term
  // becomes the separator. Only the first term carries its own minus. The last argument is the
  // number of decimals; with -1 no fixed count is applied.
  EXPECT_EQ(PolyoutText(Row({1, -3, 0, 2}), "x", -1), "1*x^3 - 3*x^2 + 2");
  EXPECT_EQ(PolyoutText(Row({1, -3, 0, 2}, Metre), "x", -1), "(1*x^3 - 3*x^2 + 2)*(m)");
  EXPECT_EQ(PolyoutText(Row({-1, 2}), "x", -1), "-1*x + 2");
  EXPECT_EQ(PolyoutText(Col({0.5, 0, -1.25}), "t_1", 2), "0.50*t_1^2 - 1.25");
  // When all terms drop out, a single 0 is written, so the text is never empty.
  EXPECT_EQ(PolyoutText(Row({0, 0}), "x", -1), "0");
  EXPECT_EQ(PolyoutText(MakeArray(0, 0, Second), "x", -1), "(0)*(s)");
  EXPECT_EQ(PolyoutText(Cplx(1, 2), "x", -1), "(1 + 2*i)");
  TQuantity z = MakeArray(1, 2);
  SetElement(z, 0, 0, -1);
  SetElement(z, 1, -4, 0);
  // A zero real part is omitted inside the parentheses, and a coefficient with zero imaginary part
  // is printed as a real one.
  EXPECT_EQ(PolyoutText(z, "s", -1), "(-1*i)*s - 4");
  EXPECT_EQ(PolyoutText(Row({2, 1}, TDims{1, 1, -2}), "x", -1), "(2*x + 1)*(kg*m*s^-2)");
  // A variable name must not be empty, start with a digit or contain an operator.
  EXPECT_EQ(ErrorOf([] { PolyoutText(Row({1}), "2x", -1); }), "Invalid polynomial variable name.");
  EXPECT_EQ(ErrorOf([] { PolyoutText(Row({1}), "", -1); }), "Invalid polynomial variable name.");
  EXPECT_EQ(ErrorOf([] { PolyoutText(Row({1}), "x-y", -1); }), "Invalid polynomial variable name.");
  EXPECT_EQ(ErrorOf([] { PolyoutText(Mat(2, 2, {1, 2, 3, 4}), "x", -1); }), "polyout requires a coefficient vector.");
}

TEST(PolyBuiltins, TextsIgnoreTheLocale) {
  // The name is copied into a string because a later setlocale call may overwrite the buffer it
  // returns.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  ASSERT_TRUE(GermanLocaleSet());
  // Both texts are built while the decimal separator is a comma, and the locale is restored before
  // they are compared, so later tests do not inherit it. A formatter that followed the locale
  // would write 0,50, and in the source text the comma would also clash with the argument
  // separator.
  const std::string poly = PolyoutText(Row({0.5, -1.25}), "x", 2);
  const std::string source = QuantityToSourceText(Cplx(0.5, -1.5, Metre));
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(poly, "0.50*x - 1.25");
  EXPECT_EQ(source, "complex(0.5,-1.5)*(m)");
}
