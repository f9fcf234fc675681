// Polynomial, norm and complex family, and the polyout text.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/CalcBuiltins.h"
#include "engine/PolyFit.h"
#include "engine/SymmetricEigen.h"
#include "engine/WorkBudget.h"

namespace {

// Evaluates polynomial, norm and complex-number functions by name and writes a polynomial as text.
// PolyBuiltin checks the name, the output count, the argument types and the argument count before
// it calls a helper, so the helpers index their arguments without checking the length. Most
// helpers read coefficients, highest power first, through CoefficientVector, work on plain complex
// numbers and attach the physical dimension only to the result. Costly helpers charge the work
// budget before their main loops. Rejected input leaves as an ECalcError, and PolyBuiltin tests
// the finished results for finiteness. PolyoutText is a separate entry that returns text.
constexpr int MaxNormOrder = 256;
// A name listed here but given no branch of its own in PolyBuiltin would fall into the last one
// and be treated as conj.
constexpr std::string_view PolyNames[] = {"polyval", "polyvalm", "polyfit", "roots",   "poly",
                                          "polyder", "polyint",  "conv",    "deconv",  "compan",
                                          "norm",    "complex",  "real",    "imag",    "conj"};

[[noreturn]] void Fail(const std::string& message) { throw ECalcError(message); }

// Needs outCount of at least 1, which PolyBuiltin ensures. Further slots hold default values until
// the caller fills them, as Deconv does for its remainder.
void SetFirstResult(TQuantities& results, int outCount, TQuantity value) {
  results.assign(static_cast<size_t>(outCount), TQuantity());
  results[0] = std::move(value);
}

// A 1 x n row (or n x 1 column) of complex scalars with the given dimension.
TQuantity ComplexVectorQuantity(const TComplexArray& values, const TDims& dims, bool column = false) {
  const int32_t n = static_cast<int32_t>(values.size());
  TQuantity result = MakeArray(column ? n : 1, column ? 1 : n, dims);
  // An empty list gives a 1 x 0 or 0 x 1 array, with nothing to copy.
  if (n > 0) std::copy(values.begin(), values.end(), result.Items.MutableData());
  return result;
}

// Dimension exponents add in a product (sign 1) and subtract in a quotient (sign -1): {1,0,0} and
// {2,0,0} with sign -1 give {-1,0,0}.
TDims AddDims(const TDims& a, const TDims& b, double sign) {
  return {a[0] + sign * b[0], a[1] + sign * b[1], a[2] + sign * b[2]};
}

// The comparison alone would also accept -0.0, so the sign bit is tested too.
bool IsPositiveZero(double v) { return v == 0.0 && !std::signbit(v); }

TComplexValue Scaled(TComplexValue z, double factor) { return {z.Re * factor, z.Im * factor}; }

// Since x has no dimension, every power of it is a plain number and the value keeps the dimension
// of the coefficients.
TQuantity Polyval(const TQuantities& args) {
  const TComplexArray p = CoefficientVector(args[0], "polyval");
  const TQuantity& x = args[1];
  if (!IsDimensionless(x)) Fail("polyval requires dimensionless x; normalize physical coordinates first.");
  ChargeWork(static_cast<int64_t>(p.size()) * ElementCount(x), SlowOperationsPerStep);
  if (!x.IsArray) {
    const TComplexValue v = ComplexPolyval(p, ComplexOf(x.Re, x.Im));
    TQuantity result = MakeComplex(v.Re, v.Im);
    result.Dims = args[0].Dims;
    return result;
  }
  TQuantity result;
  InitArrayForOverwrite(result, x.Rows, x.Cols);  // every element is written below
  result.Dims = args[0].Dims;
  TComplexValue* out = result.Items.MutableData();
  const TComplexValue* in = x.Items.Data();
  const int32_t count = x.Items.Count();
  // Real coefficients and a real x (imaginary parts +0) give the real part of
  // the complex Horner steps exactly, and an imaginary part of +0.
  bool realCoefficients = true;
  // One coefficient with an imaginary part other than +0 sends the whole array through the complex
  // evaluation.
  for (const TComplexValue& c : p) realCoefficients = realCoefficients && IsPositiveZero(c.Im);
  if (!realCoefficients) {
    for (int32_t i = 0; i < count; ++i) out[i] = ComplexPolyval(p, in[i]);
    return result;
  }
  std::vector<double> coefficients(p.size());
  for (size_t k = 0; k < p.size(); ++k) coefficients[k] = p[k].Re;
  const double* c = coefficients.data();
  const size_t n = coefficients.size();
  for (int32_t i = 0; i < count; ++i) {
    // The choice is made again for each element, so an array that mixes real and complex x uses
    // both paths.
    if (!IsPositiveZero(in[i].Im)) {
      out[i] = ComplexPolyval(p, in[i]);
      continue;
    }
    const double z = in[i].Re;
    double sum = 0.0;
    // Horner's scheme: coefficients 2, 3, 4 at z = 2 give 2, then 2*2+3 = 7, then 7*2+4 = 18. An
    // empty coefficient list leaves 0.
    for (size_t k = 0; k < n; ++k) sum = sum * z + c[k];
    out[i] = {sum, 0.0};
  }
  return result;
}

// Horner's scheme with matrix products: each step multiplies the running matrix by x and adds the
// next coefficient times the identity, so the coefficient reaches the diagonal only.
TQuantity Polyvalm(const TQuantities& args) {
  const TComplexArray p = CoefficientVector(args[0], "polyvalm");
  const TQuantity& x = args[1];
  if (!IsDimensionless(x)) Fail("polyvalm requires a dimensionless square matrix.");
  if (RowsOf(x) != ColsOf(x)) Fail("polyvalm requires a square matrix.");
  const int32_t n = RowsOf(x);
  TQuantity r = MakeArray(n, n);
  TQuantity identity = MakeArray(n, n);
  for (int32_t k = 0; k < n; ++k) SetElement(identity, k * n + k, 1.0);
  for (const TComplexValue& c : p) {
    r = ApplyBinaryOperator("*", r, x);
    r = ApplyBinaryOperator("+", r, ApplyBinaryOperator("*", identity, MakeComplex(c.Re, c.Im)));
  }
  // The loop used bare coefficient values, so their dimension has to be put back here.
  r.Dims = args[0].Dims;
  return r;
}

TQuantity Polyfit(const TQuantities& args) {
  const TQuantity& x = args[0];
  const TQuantity& y = args[1];
  RequireReal(x);
  RequireReal(y);
  if (!IsDimensionless(x)) Fail("polyfit requires dimensionless x. Normalize physical coordinates, for example x/1m.");
  const TComplexArray xs = CoefficientVector(x, "polyfit");
  const TComplexArray ys = CoefficientVector(y, "polyfit");
  if (xs.size() != ys.size()) Fail("polyfit x and y must have the same number of samples.");
  const int degree = IntegerArgument(args[2], "polyfit degree", 0, 64);
  // The estimate grows with the samples and the square of the coefficient count: 100 samples at
  // degree 2 count as 100*3*3 = 900. The degree is limited before this, and the first factor is
  // widened so that the product is formed in 64 bits.
  ChargeWork(static_cast<int64_t>(xs.size()) * (degree + 1) * (degree + 1), OperationsPerStep / 4);
  TRealArray xr(xs.size()), yr(ys.size());
  for (size_t i = 0; i < xs.size(); ++i) {
    xr[i] = xs[i].Re;
    yr[i] = ys[i].Re;
  }
  const TRealArray c = PolyFit(xr, yr, degree);
  TComplexArray coefficients(c.size());
  for (size_t i = 0; i < c.size(); ++i) coefficients[i] = {c[i], 0.0};
  // With a dimensionless x, every coefficient has the dimension of y.
  return ComplexVectorQuantity(coefficients, y.Dims);
}

// Starts from the constant polynomial 1 and multiplies in one factor (variable - root) at a time,
// so the leading coefficient stays 1 and an empty root list gives just 1.
TQuantity Poly(const TQuantities& args) {
  const TQuantity& r = args[0];
  if (!IsDimensionless(r)) Fail("poly requires dimensionless roots.");
  ChargeWork(static_cast<int64_t>(ElementCount(r)) * ElementCount(r), SlowOperationsPerStep);
  TComplexArray c{ComplexOf(1.0, 0.0)};
  for (const TComplexValue& z : CoefficientVector(r, "poly")) {
    c.push_back(ComplexOf(0.0, 0.0));
    // Runs from the end down because each step needs the old value of c[k - 1]. Roots 2 and 3 turn
    // [1] into [1, -2] and then [1, -5, 6].
    for (size_t k = c.size() - 1; k >= 1; --k) c[k] = ComplexSub(c[k], ComplexMul(z, c[k - 1]));
  }
  double largest = 0.0;
  for (const TComplexValue& v : c) largest = std::max(largest, ComplexAbs(v));
  // Rounding can leave tiny imaginary parts when conjugate roots are multiplied out. Those below
  // 1e-12 of the largest coefficient are set to zero; for [1, -5, 6] the limit is 6e-12.
  for (TComplexValue& v : c)
    if (std::fabs(v.Im) < largest * 1e-12) v.Im = 0.0;
  return ComplexVectorQuantity(c, TDims{0.0, 0.0, 0.0});
}

TQuantity Polyder(const TQuantities& args) {
  const TComplexArray p = CoefficientVector(args[0], "polyder");
  const size_t n = p.size();
  // A constant or an empty list still yields one coefficient, 0.
  TComplexArray d(std::max<size_t>(n, 2) - 1, ComplexOf(0.0, 0.0));
  // Multiplies each coefficient by its power: [3, 2, 1] gives [3*2, 2*1] = [6, 2]. Writing the
  // test as i + 1 < n avoids the unsigned wrap of n - 1 when n is 0.
  for (size_t i = 0; i + 1 < n; ++i) d[i] = Scaled(p[i], static_cast<double>(n - 1 - i));
  return ComplexVectorQuantity(d, args[0].Dims);
}

TQuantity Polyint(const TQuantities& args) {
  const TComplexArray p = CoefficientVector(args[0], "polyint");
  const size_t n = p.size();
  TComplexArray r(n + 1, ComplexOf(0.0, 0.0));
  // Divides by the new power: [6, 2] gives 6/2 and 2/1, so [3, 2, 0]. The last slot is the
  // integration constant, 0 unless a second argument supplies it.
  for (size_t i = 0; i < n; ++i) r[i] = ComplexDiv(p[i], ComplexOf(static_cast<double>(n - i), 0.0));
  if (args.size() == 2) {
    TQuantity k = args[1];
    RequireScalar(k);
    // ZeroAdoptsDimension works on copies of both values, and the result takes its dimension from
    // p0 after that call, not from the original argument.
    TQuantity p0 = args[0];
    ZeroAdoptsDimension(k, p0);
    if (!SameDimension(k, p0)) Fail("polyint constant must have coefficient units.");
    r[n] = ComplexOf(k.Re, k.Im);
    return ComplexVectorQuantity(r, p0.Dims);
  }
  return ComplexVectorQuantity(r, args[0].Dims);
}

TQuantity Conv(const TQuantities& args) {
  const TComplexArray a = CoefficientVector(args[0], "conv");
  const TComplexArray b = CoefficientVector(args[1], "conv");
  // If either factor is empty the product is empty; without this case two empty lists would wrap
  // the unsigned length.
  const size_t length = a.empty() || b.empty() ? 0 : a.size() + b.size() - 1;
  if (length > static_cast<size_t>(MaxArrayElements)) Fail("Convolution is too large.");
  // The whole work is counted before it starts, so that a call beyond the
  // budget does not run for nothing; each row of it asks for cancellation.
  ChargeWork(static_cast<int64_t>(a.size()) * static_cast<int64_t>(b.size()), SlowOperationsPerStep);
  TComplexArray c(length, ComplexOf(0.0, 0.0));
  for (size_t i = 0; i < a.size(); ++i) {
    PollWork();
    // Each product lands at the sum of its positions: [1, 2] with [1, 3] gives 1, 3 + 2 and 6, so
    // [1, 5, 6].
    for (size_t j = 0; j < b.size(); ++j) c[i + j] = ComplexAdd(c[i + j], ComplexMul(a[i], b[j]));
  }
  return ComplexVectorQuantity(c, AddDims(args[0].Dims, args[1].Dims, 1.0));
}

// Long division in place: num starts as the dividend and ends as the remainder, which is why it is
// a modifiable copy.
void Deconv(const TQuantities& args, int outCount, TQuantities& results) {
  TComplexArray num = CoefficientVector(args[0], "deconv");
  const TComplexArray den = CoefficientVector(args[1], "deconv");
  if (den.empty() || ComplexAbs(den[0]) == 0.0) Fail("deconv requires a nonzero leading divisor coefficient.");
  // A dividend shorter than the divisor gives the single quotient coefficient 0 and is itself the
  // remainder.
  const size_t quotientLength = num.size() >= den.size() ? num.size() - den.size() + 1 : 1;
  TComplexArray quotient(quotientLength, ComplexOf(0.0, 0.0));
  if (num.size() >= den.size()) {
    ChargeWork(static_cast<int64_t>(quotientLength) * static_cast<int64_t>(den.size()), SlowOperationsPerStep);
    for (size_t i = 0; i + den.size() <= num.size(); ++i) {
      PollWork();
      // Each step cancels the current leading term. For [1, 5, 6] by [1, 2] the first quotient
      // digit 1 leaves [0, 3, 6], the second, 3, leaves [0, 0, 0], so the quotient is [1, 3].
      quotient[i] = ComplexDiv(num[i], den[0]);
      for (size_t j = 0; j < den.size(); ++j) num[i + j] = ComplexSub(num[i + j], ComplexMul(quotient[i], den[j]));
    }
  }
  SetFirstResult(results, outCount, ComplexVectorQuantity(quotient, AddDims(args[0].Dims, args[1].Dims, -1.0)));
  // The remainder keeps the dividend's full length, with its cancelled leading entries, and the
  // dividend's dimension.
  if (outCount == 2) results[1] = ComplexVectorQuantity(num, args[0].Dims);
}

TQuantity Compan(const TQuantities& args) {
  const TComplexArray p = CoefficientVector(args[0], "compan");
  if (p.empty() || ComplexAbs(p[0]) == 0.0) Fail("compan requires a nonzero leading coefficient.");
  // The matrix order is the degree, so a lone constant gives a 0 x 0 matrix.
  const int32_t n = static_cast<int32_t>(p.size()) - 1;
  TQuantity result = MakeArray(n, n);
  for (int32_t i = 0; i < n; ++i) {
    // Dividing by the leading coefficient also cancels the common dimension, so the matrix is
    // dimensionless.
    const TComplexValue v = ComplexDiv(p[i + 1], p[0]);
    SetElement(result, i, -v.Re, -v.Im);
  }
  // Row i gets its 1 in column i - 1, just below the diagonal. [1, -5, 6] gives the rows [5, -6]
  // and [1, 0].
  for (int32_t i = 1; i < n; ++i) SetElement(result, i * n + i - 1, 1.0);
  return result;
}

TQuantity Norm(const TQuantities& args) {
  const TQuantity& a = args[0];
  double order = 2.0;
  if (args.size() == 2) {
    const TQuantity& p = args[1];
    RequireScalar(p);
    RequireReal(p);
    if (!IsDimensionless(p)) Fail("norm order must be dimensionless.");
    order = p.Re;
  }
  // Written as a negation so that a NaN order is rejected as well.
  if (!(order >= 1.0)) Fail("norm currently supports orders >=1.");
  if (a.IsArray && a.Rows > 1 && a.Cols > 1 && order == 2.0)
    ChargeWork(static_cast<int64_t>(a.Rows + a.Cols) * a.Cols * a.Cols, OperationsPerStep / 4);
  const int32_t count = ElementCount(a);
  double s = 0.0;
  // s is the largest magnitude. Dividing by it keeps squares and powers from overflowing, and when
  // it is 0 the scaled branches are skipped, so a zero or empty argument gives 0 without a
  // division by zero.
  for (int32_t i = 0; i < count; ++i) s = std::max(s, ComplexAbs(ElementValue(a, i)));
  double value = 0.0;
  if (a.IsArray && a.Rows > 1 && a.Cols > 1) {
    if (order == 2.0) {
      if (s > 0.0) {
        // The products below read real parts only, so a complex matrix has to be refused here.
        RequireReal(a);
        const int32_t n = a.Cols;
        if (n > MaxNormOrder) Fail("Matrix 2-norm order limit is " + std::to_string(MaxNormOrder) + ".");
        TRealArray g(static_cast<size_t>(n) * n, 0.0);
        // Builds the transpose of the scaled matrix times itself. It is symmetric, so only the
        // upper half is computed and then mirrored.
        for (int32_t i = 0; i < n; ++i)
          for (int32_t j = i; j < n; ++j) {
            double sum = 0.0;
            for (int32_t k = 0; k < a.Rows; ++k)
              sum += (a.Items[k * n + i].Re / s) * (a.Items[k * n + j].Re / s);
            g[i * n + j] = sum;
            g[j * n + i] = sum;
          }
        TRealArray values;
        SolveSymmetricEigenValues(g, {}, n, values);
        // The 2-norm is the square root of the largest eigenvalue, read from the end of the list,
        // times the scale. Rounding may push an eigenvalue slightly below zero, hence the max. The
        // diagonal matrix 3, 4 has s = 4 and eigenvalues 0.5625 and 1, which gives 4.
        value = s * std::sqrt(std::max(0.0, values.back()));
      }
    } else if (order == 1.0) {
      // The 1-norm is the largest column sum of magnitudes: rows [1, -2] and [3, 4] have sums 4
      // and 6, so 6.
      for (int32_t j = 0; j < a.Cols; ++j) {
        double sum = 0.0;
        for (int32_t i = 0; i < a.Rows; ++i) sum += ComplexAbs(a.Items[i * a.Cols + j]);
        value = std::max(value, sum);
      }
    } else {
      Fail("Matrix norm supports orders 1 and 2.");
    }
  } else if (s > 0.0) {
    using Real = long double;
    Real sum = 0.0L;
    for (int32_t i = 0; i < count; ++i)
      sum += std::pow(static_cast<Real>(ComplexAbs(ElementValue(a, i))) / s, static_cast<Real>(order));
    // Undoes the scaling after the root: [3, 4] at order 2 sums 0.5625 + 1 = 1.5625, whose root
    // 1.25 times 4 is 5.
    value = static_cast<double>(s * std::pow(sum, 1.0L / static_cast<Real>(order)));
  }
  return MakeScalar(value, a.Dims);
}

TQuantity Complex(const TQuantities& args) {
  TQuantity a = args[0];
  TQuantity b = args.size() == 2 ? args[1] : MakeScalar(0.0);
  RequireReal(a);
  RequireReal(b);
  ZeroAdoptsDimension(a, b);
  if (!SameDimension(a, b)) Fail("complex requires compatible physical dimensions.");
  if (a.IsArray && b.IsArray && (a.Rows != b.Rows || a.Cols != b.Cols))
    Fail("complex array dimensions must agree.");
  if (!a.IsArray && !b.IsArray) {
    // Starting from a copy of the real part keeps its dimension; the logical flag is cleared
    // because the result is a number.
    TQuantity result = a;
    result.IsLogical = false;
    result.Im = b.Re;
    return result;
  }
  // When only one argument is an array it sets the shape, and the scalar is paired with each of
  // its elements: [1, 2] with 3 gives 1+3i and 2+3i.
  const TQuantity& shape = a.IsArray ? a : b;
  TQuantity result = MakeArray(shape.Rows, shape.Cols, a.Dims);
  TComplexValue* out = result.Items.MutableData();
  for (int32_t i = 0; i < ElementCount(shape); ++i) out[i] = {ElementRe(a, i), ElementRe(b, i)};
  return result;
}

// real, imag and conj, part by part.
TQuantity ComplexPart(const TQuantity& z, const std::string& name) {
  auto apply = [&name](TComplexValue v) -> TComplexValue {
    if (name == "real") return {v.Re, 0.0};
    if (name == "imag") return {v.Im, 0.0};
    return {v.Re, -v.Im};
  };
  // The copy carries over the shape and dimension, so only the parts and the logical flag need
  // changing.
  TQuantity result = z;
  result.IsLogical = false;
  if (!z.IsArray) {
    const TComplexValue v = apply({z.Re, z.Im});
    result.Re = v.Re;
    result.Im = v.Im;
    return result;
  }
  TComplexValue* out = result.Items.MutableData();
  for (int32_t i = 0; i < result.Items.Count(); ++i) out[i] = apply(out[i]);
  return result;
}

// Accepts ASCII letters, digits and underscores with no digit in front, independent of the locale.
bool IsIdentifier(const std::string& name) {
  if (name.empty()) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(name[0])) return false;
  return std::all_of(name.begin(), name.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

}  // namespace

// A scalar counts as one coefficient and an empty array gives an empty list, so callers that need
// a leading coefficient must test for that themselves.
TComplexArray CoefficientVector(const TQuantity& q, const std::string& name) {
  RequireNumeric(q);
  if (q.IsArray && q.Rows > 1 && q.Cols > 1) Fail(name + " requires a coefficient vector.");
  if (!q.IsArray) return {ComplexOf(q.Re, q.Im)};
  // A vector's linear order is its storage order.
  return TComplexArray(q.Items.begin(), q.Items.end());
}

bool PolyBuiltin(const std::string& name, const TQuantities& args, int outCount, TQuantities& results) {
  // Happens even when the name is not recognised. The list must not be the same object as args,
  // which is read afterwards.
  results.clear();
  if (std::find(std::begin(PolyNames), std::end(PolyNames), name) == std::end(PolyNames)) return false;
  if (outCount != 1 && !(outCount == 2 && name == "deconv"))
    Fail(name + " does not support the requested number of outputs.");
  for (const TQuantity& q : args) RequireNumeric(q);
  if (name == "polyval") {
    CheckArgumentCount(args, name, 2, 2);
    SetFirstResult(results, outCount, Polyval(args));
  } else if (name == "polyvalm") {
    CheckArgumentCount(args, name, 2, 2);
    SetFirstResult(results, outCount, Polyvalm(args));
  } else if (name == "polyfit") {
    CheckArgumentCount(args, name, 3, 3);
    SetFirstResult(results, outCount, Polyfit(args));
  } else if (name == "roots") {
    CheckArgumentCount(args, name, 1, 1);
    // The count is capped at 65 before squaring, so the charge never exceeds 4*65*65 = 16900;
    // three coefficients charge 36.
    ChargeWork(4 * static_cast<int64_t>(std::min(ElementCount(args[0]), 65)) * std::min(ElementCount(args[0]), 65),
               SlowOperationsPerStep);
    // Roots come back as a column without dimension, because a unit common to all coefficients
    // does not move them.
    SetFirstResult(results, outCount,
                   ComplexVectorQuantity(PolyRoots(CoefficientVector(args[0], name)), TDims{0.0, 0.0, 0.0}, true));
  } else if (name == "poly") {
    CheckArgumentCount(args, name, 1, 1);
    SetFirstResult(results, outCount, Poly(args));
  } else if (name == "polyder") {
    CheckArgumentCount(args, name, 1, 1);
    SetFirstResult(results, outCount, Polyder(args));
  } else if (name == "polyint") {
    CheckArgumentCount(args, name, 1, 2);
    SetFirstResult(results, outCount, Polyint(args));
  } else if (name == "conv") {
    CheckArgumentCount(args, name, 2, 2);
    SetFirstResult(results, outCount, Conv(args));
  } else if (name == "deconv") {
    CheckArgumentCount(args, name, 2, 2);
    Deconv(args, outCount, results);
  } else if (name == "compan") {
    CheckArgumentCount(args, name, 1, 1);
    SetFirstResult(results, outCount, Compan(args));
  } else if (name == "norm") {
    CheckArgumentCount(args, name, 1, 2);
    SetFirstResult(results, outCount, Norm(args));
  } else if (name == "complex") {
    CheckArgumentCount(args, name, 1, 2);
    SetFirstResult(results, outCount, Complex(args));
  } else {
    CheckArgumentCount(args, name, 1, 1);
    SetFirstResult(results, outCount, ComplexPart(args[0], name));
  }
  // The helpers do not test for overflow themselves; this covers every output, including the
  // remainder of deconv.
  for (const TQuantity& q : results) RequireFinite(q);
  return true;
}

std::string PolyoutText(const TQuantity& coeffs, const std::string& varName, int decimals) {
  RequireNumeric(coeffs);
  if (coeffs.IsArray && coeffs.Rows > 1 && coeffs.Cols > 1) Fail("polyout requires a coefficient vector.");
  if (!IsIdentifier(varName)) Fail("Invalid polynomial variable name.");
  const int32_t n = ElementCount(coeffs);
  std::string text;
  for (int32_t p = 0; p < n; ++p) {
    // Terms are taken in linear order, which the index function maps to the storage position.
    TComplexValue c = ElementValue(coeffs, LinearToStorageIndex(coeffs, p));
    // Only exact zeros are left out: 0.001 at two decimals still appears as a term, written 0.00.
    if (c.Re == 0.0 && c.Im == 0.0) continue;
    // A negative real coefficient gives its sign to the joining text and is printed as a
    // magnitude, so the text never reads "+ -3".
    const bool negative = c.Im == 0.0 && c.Re < 0.0;
    if (negative) c.Re = -c.Re;
    std::string term = FormatQuantity(MakeComplex(c.Re, c.Im), decimals, 1.0);
    // Parentheses make the following power multiply both parts of a complex coefficient.
    if (c.Im != 0.0) term.insert(0, 1, '(').push_back(')');
    // The power is n - 1 - p: the last term has no variable, the one before it has no exponent.
    // [2, 0, -3] in x reads "2*x^2 - 3".
    if (p < n - 1) term.append(1, '*').append(varName);
    if (p < n - 2) term.append(1, '^').append(std::to_string(n - p - 1));
    if (!text.empty())
      text += negative ? " - " : " + ";
    else if (negative)
      text += "-";
    text += term;
  }
  // Reached with no text when all coefficients are zero or there are none.
  if (text.empty()) text.assign(1, '0');
  const std::string unit = DimensionToUnitText(coeffs);
  // The unit applies to the whole sum, so the sum is bracketed first, as in "(2*x^2 - 3)*(kg)".
  if (!unit.empty()) text.insert(0, 1, '(').append(")*(").append(unit).append(1, ')');
  return text;
}
