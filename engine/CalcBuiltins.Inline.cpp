// Inline built-ins of the primary level: reductions, shape queries, transpose,
// inv, linspace and the scalar elementary functions.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/CalcBuiltins.h"

namespace {

using Real = long double;

constexpr Real Pi = 3.141592653589793238462643383279502884L;
constexpr Real DegToRad = Pi / 180.0L;
constexpr Real RadToDeg = 180.0L / Pi;

// The order of the names matters. Sqrt and Abs stand before Sin because they accept values with a
// dimension, and code below tests "Sin or later" to find the elementary functions.
// ElementaryMapTable is indexed by the distance from Sin and ends at Round, so a new elementary
// function belongs between those two.
enum class EInline {
  Min, Max, Any, All, Logical, Sum, Mean, Transpose, Inv, Length, Numel, Size, Linspace,
  Sqrt, Abs, Sin, Cos, Tan, Cot, Sec, Csc, Asin, Acos, Atan, Acot, Asec, Acsc,
  Sind, Cosd, Tand, Cotd, Secd, Cscd, Asind, Acosd, Atand, Acotd, Asecd, Acscd,
  Atan2, Atan2d, Deg2rad, Rad2deg, Exp, Ln, Log10, Floor, Ceil, Round,
};

// The map is built once, on the first call, and its string_view keys point at literals, so they
// stay valid for the whole run. Callers can look up a std::string without copying it. Both "log"
// and "ln" lead to the natural logarithm.
const std::unordered_map<std::string_view, EInline>& InlineNames() {
  static const std::unordered_map<std::string_view, EInline> names{
      {"min", EInline::Min}, {"max", EInline::Max}, {"any", EInline::Any}, {"all", EInline::All},
      {"logical", EInline::Logical}, {"sum", EInline::Sum}, {"mean", EInline::Mean},
      {"transpose", EInline::Transpose}, {"inv", EInline::Inv}, {"length", EInline::Length},
      {"numel", EInline::Numel}, {"size", EInline::Size}, {"linspace", EInline::Linspace},
      {"sqrt", EInline::Sqrt}, {"abs", EInline::Abs}, {"sin", EInline::Sin}, {"cos", EInline::Cos},
      {"tan", EInline::Tan}, {"cot", EInline::Cot}, {"sec", EInline::Sec}, {"csc", EInline::Csc},
      {"asin", EInline::Asin}, {"acos", EInline::Acos}, {"atan", EInline::Atan},
      {"acot", EInline::Acot}, {"asec", EInline::Asec}, {"acsc", EInline::Acsc},
      {"sind", EInline::Sind}, {"cosd", EInline::Cosd}, {"tand", EInline::Tand},
      {"cotd", EInline::Cotd}, {"secd", EInline::Secd}, {"cscd", EInline::Cscd},
      {"asind", EInline::Asind}, {"acosd", EInline::Acosd}, {"atand", EInline::Atand},
      {"acotd", EInline::Acotd}, {"asecd", EInline::Asecd}, {"acscd", EInline::Acscd},
      {"atan2", EInline::Atan2}, {"atan2d", EInline::Atan2d}, {"deg2rad", EInline::Deg2rad},
      {"rad2deg", EInline::Rad2deg}, {"exp", EInline::Exp}, {"ln", EInline::Ln},
      {"log", EInline::Ln}, {"log10", EInline::Log10}, {"floor", EInline::Floor},
      {"ceil", EInline::Ceil}, {"round", EInline::Round},
  };
  return names;
}

// Being noreturn, it lets a function such as Size end in a Fail call without a final return.
[[noreturn]] void Fail(const std::string& message) { throw ECalcError(message); }

void RequireOneValue(const TQuantities& vals, const std::string& name) {
  if (vals.size() != 1) Fail(name + " requires one argument");
}

// The reference points into vals, so it must not outlive the argument list.
const TQuantity& ScalarArgument(const TQuantities& vals, const std::string& name) {
  RequireOneValue(vals, name);
  RequireScalar(vals[0]);
  return vals[0];
}

// Checks run from the argument count through scalar and real to dimension, so the first rule
// broken decides the message. The value is widened to long double here, and the functions that
// follow round once, on the way back to double.
Real DimensionlessArgument(const TQuantities& vals, const std::string& name) {
  const TQuantity& q = ScalarArgument(vals, name);
  RequireReal(q);
  if (!IsDimensionless(q)) Fail("Function requires a dimensionless value");
  return static_cast<Real>(q.Re);
}

// Whole numbers that fit 64 bits go through an integer, so -0.5 rounds to +0.
double ThroughInteger(Real v) {
  // The bound is 2^63: a larger magnitude would make the int64_t cast undefined. NaN fails the
  // comparison too, so it takes the plain conversion and stays NaN.
  if (std::fabs(v) < 9.2233720368547758e18L) return static_cast<double>(static_cast<int64_t>(v));
  return static_cast<double>(v);
}

// Ties go to the even neighbour: 2.5 has floor 2, which is even, and gives 2; 3.5 has floor 3 and
// gives 4; -2.5 has floor -3, which is odd, and gives -2.
Real RoundHalfEven(Real x) {
  const Real f = std::floor(x);
  const Real diff = x - f;
  if (diff > 0.5L) return f + 1;
  if (diff < 0.5L) return f;
  return std::fmod(f, 2.0L) == 0 ? f : f + 1;
}

// Arguments may mix scalars and arrays; their elements are compared as one flat sequence. A single
// non-empty array takes a shortcut without building a quantity per element. An empty one falls
// through to the general loop, finds no element there and ends in the error after it.
TQuantity MinMax(const TQuantities& vals, const std::string& name, bool isMax) {
  for (const TQuantity& v : vals) RequireReal(v);
  if (vals.size() == 1 && vals[0].IsArray && ElementCount(vals[0]) > 0) {
    // One array: every element has its dimension, so only the values decide.
    const TQuantity& v = vals[0];
    const TComplexValue* items = v.Items.Data();
    const int32_t count = ElementCount(v);
    // The index is tracked along with the value so that a full quantity is built once, for the
    // winner. The strict comparisons below keep the earliest of equal elements.
    int32_t best = 0;
    double current = items[0].Re;
    if (isMax) {
      for (int32_t i = 1; i < count; ++i)
        if (current < items[i].Re) current = items[best = i].Re;
    } else {
      for (int32_t i = 1; i < count; ++i)
        if (current > items[i].Re) current = items[best = i].Re;
    }
    return ElementAt(v, best);
  }
  bool haveCurrent = false;
  TQuantity current;
  for (const TQuantity& v : vals) {
    const int32_t count = ElementCount(v);
    for (int32_t i = 0; i < count; ++i) {
      // This is a copy, as is current, so ZeroAdoptsDimension can adjust them without touching the
      // caller's arguments. It has to run before the dimension check, which would otherwise judge
      // the unadjusted pair.
      TQuantity element = ElementAt(v, i);
      if (!haveCurrent) {
        current = std::move(element);
        haveCurrent = true;
        continue;
      }
      ZeroAdoptsDimension(current, element);
      if (!SameDimension(current, element)) Fail(name + " requires compatible dimensions");
      if (isMax ? current.Re < element.Re : current.Re > element.Re) current = std::move(element);
    }
  }
  if (!haveCurrent) Fail(name + " requires at least one value");
  return current;
}

// Stops at the first element that settles the answer: a non-zero one for any, a zero one for all.
// If none does, the answer is the opposite, so an empty array gives false for any and true for
// all.
TQuantity AnyAll(const TQuantities& vals, const std::string& name, bool isAny) {
  RequireOneValue(vals, name);
  const TQuantity& q = vals[0];
  RequireReal(q);
  if (!IsDimensionless(q)) Fail(name + " requires dimensionless values");
  const int32_t count = ElementCount(q);
  for (int32_t i = 0; i < count; ++i) {
    const bool nonZero = ElementRe(q, i) != 0.0;  // NaN counts as non-zero
    if (isAny && nonZero) return MakeLogical(true);
    if (!isAny && !nonZero) return MakeLogical(false);
  }
  return MakeLogical(!isAny);
}

// A scalar is refused even though its sum would be trivial. An empty array sums to zero in the
// array's own dimension, while its mean is an error because there is no count to divide by. Real
// and imaginary parts are accumulated separately in double.
TQuantity SumMean(const TQuantities& vals, const std::string& name, bool isMean) {
  if (vals.size() != 1 || !vals[0].IsArray) Fail(name + " requires one vector argument");
  const TQuantity& q = vals[0];
  const int32_t count = ElementCount(q);
  if (count == 0) {
    if (isMean) Fail("mean requires a non-empty vector");
    return MakeScalar(0.0, q.Dims);
  }
  // Every element carries the array's dimension, so they always agree.
  // Starts from the first element, so the sum of a negative zero stays one.
  double re = q.Items[0].Re, im = q.Items[0].Im;
  for (int32_t k = 1; k < count; ++k) {
    re += q.Items[static_cast<size_t>(k)].Re;
    im += q.Items[static_cast<size_t>(k)].Im;
  }
  if (isMean) {
    re /= count;
    im /= count;
  }
  TQuantity result = MakeComplex(re, im);
  result.Dims = q.Dims;
  return result;
}

TQuantity Size(const TQuantities& vals) {
  if (vals.empty() || vals.size() > 2) Fail("size requires one or two arguments");
  const TQuantity& q = vals[0];
  if (vals.size() == 1) {
    TQuantity result = MakeArray(1, 2);
    SetElement(result, 0, RowsOf(q));
    SetElement(result, 1, ColsOf(q));
    return result;
  }
  // The selector is compared exactly, so 1 gives the rows, 2 gives the columns, and 1.5 reaches
  // the error at the end.
  const TQuantity& which = vals[1];
  RequireScalar(which);
  if (!IsDimensionless(which)) Fail("size dimension must be dimensionless");
  if (which.Re == 1.0) return MakeScalar(RowsOf(q));
  if (which.Re == 2.0) return MakeScalar(ColsOf(q));
  Fail("size dimension must be 1 or 2");
}

// Returns a row of n values, 100 when no count is given. The endpoints are copied first because
// ZeroAdoptsDimension may adjust them before their dimensions are compared.
TQuantity Linspace(const TQuantities& vals) {
  if (vals.size() < 2 || vals.size() > 3) Fail("linspace requires two endpoints and an optional count");
  TQuantity a = vals[0];
  TQuantity b = vals[1];
  RequireScalar(a);
  RequireReal(a);
  RequireScalar(b);
  RequireReal(b);
  ZeroAdoptsDimension(a, b);
  if (!SameDimension(a, b)) Fail("linspace endpoints require compatible dimensions");
  int32_t n = 100;
  if (vals.size() == 3) {
    const TQuantity& c = vals[2];
    RequireScalar(c);
    RequireReal(c);
    // Written as !(c.Re >= 0.0) so that NaN is refused as well as negative counts. The limits must
    // be tested before the cast below, since converting NaN or an out-of-range double to int32_t
    // is undefined.
    if (!IsDimensionless(c) || !(c.Re >= 0.0) || c.Re > MaxArrayElements || c.Re != std::trunc(c.Re))
      Fail("Invalid linspace count");
    n = static_cast<int32_t>(c.Re);
  }
  TQuantity result;
  InitArrayForOverwrite(result, 1, n);  // every element is written below
  result.Dims = a.Dims;
  // One point yields the second endpoint, not the first. Handling it apart also keeps n - 1 from
  // being a zero divisor. A count of zero skips both branches and leaves an empty row.
  if (n == 1) {
    SetElement(result, 0, b.Re, a.Im);
  } else if (n > 1) {
    TComplexValue* out = result.Items.MutableData();
    // Multiplying before dividing computes each point from the start, so rounding errors do not
    // add up along the row. From 0 to 10 with n = 5, k = 1 gives 10 * 1 / 4 + 0 = 2.5 and k = 3
    // gives 7.5.
    for (int32_t k = 1; k + 1 < n; ++k) out[k] = {(b.Re - a.Re) * k / (n - 1) + a.Re, a.Im};
    // The ends are the endpoints themselves, not the rounded steps towards them.
    out[0] = {a.Re, a.Im};
    out[n - 1] = {b.Re, a.Im};
  }
  return result;
}

// Starts from a copy so the dimension carries over, then halves its exponents: an exponent of 2
// becomes 1, and an exponent of 1 becomes 0.5. Negative or complex input goes through ComplexSqrt,
// so it yields a complex root instead of NaN.
TQuantity SqrtOf(const TQuantity& q) {
  TQuantity result = q;
  result.IsLogical = false;
  if (q.Im == 0.0 && !(q.Re < 0.0)) {
    result.Re = std::sqrt(q.Re);
  } else {
    const TComplexValue root = ComplexSqrt(ComplexOf(q.Re, q.Im));
    result.Re = root.Re;
    result.Im = root.Im;
  }
  for (double& e : result.Dims) e *= 0.5;
  return result;
}

// The modulus by the overflow-safe formula, in extended precision.
double ModulusOf(double re, double im) {
  // Dividing the smaller part by the larger keeps the squared ratio at most 1. For 3 and 4, q is
  // 0.75 and the result is 4 * sqrt(1.5625) = 5. The test x > 0 also keeps two zeros away from the
  // division 0 / 0.
  const Real x = std::fabs(static_cast<Real>(re)), y = std::fabs(static_cast<Real>(im));
  if (x > y) {
    const Real q = y / x;
    return static_cast<double>(x * std::sqrt(1.0L + q * q));
  }
  if (x > 0.0L) {
    const Real q = x / y;
    return static_cast<double>(y * std::sqrt(1.0L + q * q));
  }
  return static_cast<double>(y);
}

// The copy keeps the dimension, so the modulus of a length is still a length. The logical mark is
// dropped because the result is a number.
TQuantity AbsOf(const TQuantity& q) {
  TQuantity result = q;
  result.IsLogical = false;
  result.Re = ModulusOf(q.Re, q.Im);
  result.Im = 0.0;
  return result;
}

TQuantity Atan2Of(const TQuantities& vals, const std::string& name, bool degrees) {
  if (vals.size() != 2) Fail(name + " requires two arguments");
  for (const TQuantity& v : vals) {
    RequireScalar(v);
    RequireReal(v);
  }
  // The angle depends on the ratio of the two values, which is a pure number when their dimensions
  // agree; the result therefore carries none. The first argument is the ordinate: atan2d(1, 1)
  // gives 45.
  if (!SameDimension(vals[0], vals[1])) Fail("atan2 requires compatible dimensions");
  Real angle = std::atan2(static_cast<Real>(vals[0].Re), static_cast<Real>(vals[1].Re));
  if (degrees) angle *= RadToDeg;
  return MakeScalar(static_cast<double>(angle));
}

// The caller passes the divisor as test, since rounding keeps it from being exactly zero at a
// pole. At 90 degrees the cosine comes out tiny but non-zero, and tand would return a huge finite
// number that later finiteness checks accept. The value is computed before the test, which is
// harmless as it is discarded on failure.
Real CheckedPole(Real value, Real test, const char* name) {
  if (std::fabs(test) < 1e-14L) Fail(std::string(name) + " is undefined at this angle");
  return value;
}

// The dimensionless real functions, in extended precision.
[[gnu::always_inline]] inline double ElementaryValue(EInline which, Real x) {
  // Input outside a function's domain is not reported here: asin(2) gives NaN and ln(0) gives
  // minus infinity, which the callers reject as non-finite. The degree functions with poles are
  // the exception and throw through CheckedPole. MapElementary passes a constant for which, so
  // after inlining the switch can fold to a single case.
  switch (which) {
    case EInline::Sin: return static_cast<double>(std::sin(x));
    case EInline::Cos: return static_cast<double>(std::cos(x));
    case EInline::Tan: return static_cast<double>(std::tan(x));
    case EInline::Cot: return static_cast<double>(1.0L / std::tan(x));
    case EInline::Sec: return static_cast<double>(1.0L / std::cos(x));
    case EInline::Csc: return static_cast<double>(1.0L / std::sin(x));
    case EInline::Asin: return static_cast<double>(std::asin(x));
    case EInline::Acos: return static_cast<double>(std::acos(x));
    case EInline::Atan: return static_cast<double>(std::atan2(x, 1.0L));
    // Using atan2 with x as the second argument places the result between 0 and pi and needs no
    // division, so x = 0 gives pi / 2 and x = -1 gives 3 pi / 4.
    case EInline::Acot: return static_cast<double>(std::atan2(1.0L, x));
    case EInline::Asec: return static_cast<double>(std::acos(1.0L / x));
    case EInline::Acsc: return static_cast<double>(std::asin(1.0L / x));
    case EInline::Sind: return static_cast<double>(std::sin(x * DegToRad));
    case EInline::Cosd: return static_cast<double>(std::cos(x * DegToRad));
    case EInline::Tand: {
      const Real r = x * DegToRad;
      return static_cast<double>(CheckedPole(std::tan(r), std::cos(r), "tand"));
    }
    case EInline::Secd: {
      const Real c = std::cos(x * DegToRad);
      return static_cast<double>(CheckedPole(1.0L / c, c, "secd"));
    }
    case EInline::Cotd: {
      const Real r = x * DegToRad;
      return static_cast<double>(CheckedPole(1.0L / std::tan(r), std::sin(r), "cotd"));
    }
    case EInline::Cscd: {
      const Real s = std::sin(x * DegToRad);
      return static_cast<double>(CheckedPole(1.0L / s, s, "cscd"));
    }
    case EInline::Asind: return static_cast<double>(std::asin(x) * RadToDeg);
    case EInline::Acosd: return static_cast<double>(std::acos(x) * RadToDeg);
    case EInline::Atand: return static_cast<double>(std::atan2(x, 1.0L) * RadToDeg);
    case EInline::Acotd: return static_cast<double>(std::atan2(1.0L, x) * RadToDeg);
    case EInline::Asecd: return static_cast<double>(std::acos(1.0L / x) * RadToDeg);
    case EInline::Acscd: return static_cast<double>(std::asin(1.0L / x) * RadToDeg);
    case EInline::Deg2rad: return static_cast<double>(x * DegToRad);
    case EInline::Rad2deg: return static_cast<double>(x * RadToDeg);
    case EInline::Exp: return static_cast<double>(std::exp(x));
    case EInline::Ln: return static_cast<double>(std::log(x));
    case EInline::Log10: return static_cast<double>(std::log10(x));
    case EInline::Floor: return ThroughInteger(std::floor(x));
    case EInline::Ceil: return ThroughInteger(std::ceil(x));
    case EInline::Round: return ThroughInteger(RoundHalfEven(x));
    default: return 0.0;
  }
}

std::string NumberSourceText(double value) {
  char buffer[64];
  // This overload writes the shortest decimal text that reads back as the same double, so 0.1
  // becomes "0.1", whatever the locale. That text fits well within 64 characters, so the error
  // code is not examined. No terminator is written, hence the string is built from the end
  // pointer.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

}  // namespace

// Must accept the same names as ElementwiseArrayBuiltin. The two-argument atan2 and atan2d lie
// inside the elementary range of the enum and have to be taken out by hand.
bool IsElementwiseFunction(const std::string& name) {
  const auto& names = InlineNames();
  const auto found = names.find(name);
  if (found == names.end()) return false;
  switch (found->second) {
    case EInline::Logical:
    case EInline::Abs:
    case EInline::Sqrt:
      return true;
    default:
      return found->second >= EInline::Sin && found->second != EInline::Atan2 &&
             found->second != EInline::Atan2d;
  }
}

namespace {

// One elementary function over the elements of an array, in storage order:
// out may be in, as each element is read before its result is written. Stops
// at the first element that is complex or gives a non-finite value and returns
// its index (count when there is none); that element is not written.
template <EInline Which>
int32_t MapElementary(const TComplexValue* in, TComplexValue* out, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    if (in[k].Im != 0.0) return k;
    const double v = ElementaryValue(Which, static_cast<Real>(in[k].Re));
    if (!std::isfinite(v)) return k;
    out[k] = {v, 0.0};
  }
  return count;
}

using TElementaryMap = int32_t (*)(const TComplexValue*, TComplexValue*, int32_t);

// MapElementary of every name from "sin" on, indexed from EInline::Sin.
template <size_t... Offsets>
constexpr std::array<TElementaryMap, sizeof...(Offsets)> ElementaryMaps(std::index_sequence<Offsets...>) {
  // Each offset gives its own instantiation, so the choice of function is made once per array and
  // not once per element.
  return {&MapElementary<static_cast<EInline>(static_cast<int>(EInline::Sin) + static_cast<int>(Offsets))>...};
}

// The + 1 makes Round the last entry. Atan2 and Atan2d have slots too, which keeps the indexing a
// plain subtraction; those entries would yield zeros, so ElementwiseArrayBuiltin turns both names
// away before it indexes the table.
constexpr auto ElementaryMapTable = ElementaryMaps(
    std::make_index_sequence<static_cast<size_t>(EInline::Round) - static_cast<size_t>(EInline::Sin) + 1>());

// sqrt over the elements of an array, as SqrtOf takes each; stops at the
// first element whose root is not finite and returns its index.
int32_t MapSqrt(const TComplexValue* in, TComplexValue* out, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    // Copied before out is written, because out may be the same storage.
    const TComplexValue z = in[k];
    TComplexValue root;
    if (z.Im == 0.0 && !(z.Re < 0.0))
      root = {std::sqrt(z.Re), 0.0};
    else
      root = ComplexSqrt(z);
    if (!std::isfinite(root.Re) || !std::isfinite(root.Im)) return k;
    out[k] = root;
  }
  return count;
}

// sqrt over finite real numbers, two roots per instruction where the machine
// has one for it (a root is correctly rounded however it is taken). Stops at
// the first pair that holds a negative number, which needs the complex rule;
// returns that pair's first index.
int32_t MapFiniteRealSqrt(const TComplexValue* in, TComplexValue* out, int32_t count) {
  int32_t k = 0;
#if defined(__SSE2__)
  const __m128d zero = _mm_setzero_pd();
  // Loads both complex values before storing either, which keeps in-place use correct. Each load
  // brings in a real and an imaginary part, so this relies on the two doubles lying side by side.
  // unpacklo gathers the two real parts, and after the root each is stored again with a zero
  // imaginary part.
  for (; k + 2 <= count; k += 2) {
    const __m128d first = _mm_loadu_pd(&in[k].Re);
    const __m128d second = _mm_loadu_pd(&in[k + 1].Re);
    const __m128d re = _mm_unpacklo_pd(first, second);
    if (_mm_movemask_pd(_mm_cmplt_pd(re, zero)) != 0) return k;
    const __m128d root = _mm_sqrt_pd(re);
    _mm_storeu_pd(&out[k].Re, _mm_unpacklo_pd(root, zero));
    _mm_storeu_pd(&out[k + 1].Re, _mm_unpackhi_pd(root, zero));
  }
#endif
  // Takes the odd last element, or the whole array when SSE2 is not available; in that case the
  // index returned is that of the negative number itself.
  for (; k < count; ++k) {
    if (in[k].Re < 0.0) return k;
    out[k] = {std::sqrt(in[k].Re), 0.0};
  }
  return count;
}

// abs over the elements of an array, as AbsOf takes each.
int32_t MapAbs(const TComplexValue* in, TComplexValue* out, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    const TComplexValue z = in[k];
    // A real number's modulus is its magnitude (ModulusOf gives 0 for NaN).
    const double m = z.Im == 0.0 ? (z.Re == z.Re ? std::fabs(z.Re) : 0.0) : ModulusOf(z.Re, z.Im);
    if (!std::isfinite(m)) return k;
    out[k] = {m, 0.0};
  }
  return count;
}

// abs of finite real elements (out may be in).
int32_t MapFiniteRealAbs(const TComplexValue* in, TComplexValue* out, int32_t count) {
  // Views the complex values as a flat run of doubles, with real parts at even positions and
  // imaginary parts at odd ones.
  const double* from = &in[0].Re;
  double* to = &out[0].Re;
  for (int32_t k = 0; k < 2 * count; k += 2) {
    to[k] = std::fabs(from[k]);
    to[k + 1] = 0.0;
  }
  return count;
}

// logical over the elements of a dimensionless array; stops at a complex one.
int32_t MapLogical(const TComplexValue* in, TComplexValue* out, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    if (in[k].Im != 0.0) return k;
    out[k] = {in[k].Re != 0.0 ? 1.0 : 0.0, 0.0};
  }
  return count;
}

}  // namespace

// Returns false, with arg and result untouched, when the name, an empty array or a non-array is
// not its business. Otherwise arg is consumed: its storage may become the result. An error thrown
// midway can leave arg partly overwritten, so the caller must not use it afterwards.
bool ElementwiseArrayBuiltin(const std::string& name, TQuantity&& arg, TQuantity& result) {
  const auto& names = InlineNames();
  const auto found = names.find(name);
  if (found == names.end() || !arg.IsArray || arg.FunctionObject || ElementCount(arg) == 0)
    return false;
  const EInline which = found->second;
  const bool ownRule = which == EInline::Abs || which == EInline::Sqrt || which == EInline::Logical;
  if (!ownRule && (which < EInline::Sin || which == EInline::Atan2 || which == EInline::Atan2d)) return false;
  // Nobody else holds the argument's storage: the results overwrite it.
  const bool inPlace = arg.Items.Unique();
  // Read before the maps run, since these marks describe the input values that in-place work
  // overwrites.
  const bool finiteReal = arg.Items.KnownFinite() && arg.Items.AllReal();
  TQuantity r;
  if (!inPlace) InitArrayForOverwrite(r, arg.Rows, arg.Cols);
  const int32_t count = ElementCount(arg);
  const TComplexValue* in = arg.Items.Data();
  TComplexValue* out = inPlace ? arg.Items.MutableData() : r.Items.MutableData();
  // Element by element as InlineBuiltin would take them, in storage order. A
  // value with a dimension fails at its first element, except for abs and sqrt.
  int32_t failed = 0;
  int32_t realSqrt = 0;
  if (which == EInline::Abs && finiteReal) {
    // Finite real numbers: their magnitudes, all finite.
    failed = MapFiniteRealAbs(in, out, count);
    r.Dims = arg.Dims;
  } else if (which == EInline::Abs) {
    failed = MapAbs(in, out, count);
    r.Dims = arg.Dims;
  } else if (which == EInline::Sqrt) {
    // Finite reals two at a time up to the first pair with a negative number, the rest one by one.
    realSqrt = finiteReal ? MapFiniteRealSqrt(in, out, count) : 0;
    // MapSqrt returns an index relative to where it started, so the offset is added back. With
    // five elements and a negative at index 3, the paired loop stops at 2 and MapSqrt handles the
    // last three.
    failed = realSqrt + MapSqrt(in + realSqrt, out + realSqrt, count - realSqrt);
    for (int d = 0; d < 3; ++d) r.Dims[d] = arg.Dims[d] * 0.5;
  } else if (which == EInline::Logical) {
    if (IsDimensionless(arg)) failed = MapLogical(in, out, count);
    r.IsLogical = true;
  } else {
    const TElementaryMap map = ElementaryMapTable[static_cast<size_t>(which) - static_cast<size_t>(EInline::Sin)];
    if (IsDimensionless(arg)) failed = map(in, out, count);
  }
  if (failed < count) {
    // The element is still the argument's: its scalar call raises the error.
    TQuantity scalar;
    // The maps leave the failing element unwritten, so it can still be read here even after
    // in-place work. Repeating it as a scalar gives the same message a scalar argument would get.
    InlineBuiltin(name, TQuantities{ElementAt(arg, failed)}, scalar);
    throw ECalcError("Non-finite result");  // not reached: the scalar call fails
  }
  if (inPlace) {
    // r was not initialised as an array in this case, so its shape is set by hand before it takes
    // over the storage.
    r.IsArray = true;
    r.Rows = arg.Rows;
    r.Cols = arg.Cols;
    r.Items = std::move(arg.Items);
  }
  r.Items.MarkFinite();  // every element was checked above
  // The other maps write zero imaginary parts throughout. Square roots are marked real just when
  // the real-only loop covered the whole array, because MapSqrt may have produced complex roots.
  if (which != EInline::Sqrt || realSqrt == count) r.Items.MarkReal();
  result = std::move(r);
  return true;
}

TQuantity ArrayArgument(const TQuantities& args) {
  if (args.empty()) Fail("Missing array argument");
  return args[0];
}

// Returns false and leaves result alone when the name is unknown, so the caller can look
// elsewhere. Elementwise functions accept a scalar here; arrays go through
// ElementwiseArrayBuiltin, which calls back with a single element to raise errors.
bool InlineBuiltin(const std::string& name, const TQuantities& vals, TQuantity& result) {
  const auto& names = InlineNames();
  const auto found = names.find(name);
  if (found == names.end()) return false;
  const EInline which = found->second;
  switch (which) {
    case EInline::Min: result = MinMax(vals, name, false); break;
    case EInline::Max: result = MinMax(vals, name, true); break;
    case EInline::Any: result = AnyAll(vals, name, true); break;
    case EInline::All: result = AnyAll(vals, name, false); break;
    case EInline::Logical: result = MakeLogical(DimensionlessArgument(vals, name) != 0.0L); break;
    case EInline::Sum: result = SumMean(vals, name, false); break;
    case EInline::Mean: result = SumMean(vals, name, true); break;
    case EInline::Transpose:
      if (vals.size() != 1) Fail("transpose requires one argument");
      result = TransposeQuantity(vals[0], false);
      break;
    case EInline::Inv:
      if (vals.size() != 1) Fail("inv requires one argument");
      result = InvertMatrix(vals[0]);
      break;
    case EInline::Length: {
      if (vals.size() != 1) Fail("length requires one argument");
      const TQuantity& q = vals[0];
      // An empty array has no elements to count, whatever its shape.
      const int32_t length = q.IsArray && ElementCount(q) == 0 ? 0 : std::max(RowsOf(q), ColsOf(q));
      result = MakeScalar(length);
      break;
    }
    case EInline::Numel:
      if (vals.size() != 1) Fail("numel requires one argument");
      result = MakeScalar(ElementCount(vals[0]));
      break;
    case EInline::Size: result = Size(vals); break;
    case EInline::Linspace: result = Linspace(vals); break;
    case EInline::Sqrt: result = SqrtOf(ScalarArgument(vals, name)); break;
    case EInline::Abs: result = AbsOf(ScalarArgument(vals, name)); break;
    case EInline::Atan2: result = Atan2Of(vals, name, false); break;
    case EInline::Atan2d: result = Atan2Of(vals, name, true); break;
    // Covers the functions from Sin to Round apart from the atan2 pair. They share ElementaryValue
    // with the array path, so a scalar and an array element give the same number.
    default: result = MakeScalar(ElementaryValue(which, DimensionlessArgument(vals, name))); break;
  }
  // Catches NaN and infinity from the cases above in one place, such as ln(0) or asin(2). The
  // result has already been assigned by then, so it should not be used after a throw.
  RequireFinite(result);
  return true;
}

// The brackets keep a compound unit together as one factor. A unit text of "m" gives "*(m)", and
// an empty one adds nothing.
std::string UnitSuffixText(const TQuantity& q) {
  const std::string unit = DimensionToUnitText(q);
  return unit.empty() ? std::string() : "*(" + unit + ")";
}

// Builds an expression from Re and Im, not from array items. A real 2.5 with unit text "m" becomes
// "2.5*(m)"; real part 1 and imaginary part -2 without a unit become "complex(1,-2)".
std::string QuantityToSourceText(const TQuantity& q) {
  if (q.Im == 0.0) return NumberSourceText(q.Re) + UnitSuffixText(q);
  return "complex(" + NumberSourceText(q.Re) + "," + NumberSourceText(q.Im) + ")" + UnitSuffixText(q);
}
