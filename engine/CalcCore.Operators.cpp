// Operators on quantities: element-wise arithmetic, matrix product, power and inverse, comparisons, logic.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/CalcCore.h"
#include "engine/WorkBudget.h"

namespace {

enum class TArithOp { Add, Sub, Mul, Div, Pow, Unsupported };

TArithOp ArithOpOf(std::string_view op) {
  if (op == "+") return TArithOp::Add;
  if (op == "-") return TArithOp::Sub;
  if (op == "*" || op == ".*") return TArithOp::Mul;
  if (op == "/" || op == "./") return TArithOp::Div;
  if (op == "^" || op == ".^") return TArithOp::Pow;
  return TArithOp::Unsupported;
}

const TDims NoDims{0.0, 0.0, 0.0};
constexpr TComplexValue NotFinite{std::numeric_limits<double>::quiet_NaN(), 0.0};

inline bool IsZeroScalar(TComplexValue v, const TDims& dims) {
  return v.Re == 0.0 && v.Im == 0.0 && SameDims(dims, NoDims);
}

[[noreturn]] void NonFinite() { throw ECalcError("Non-finite result"); }

inline void CheckFinite(double re, double im) {
  if (!std::isfinite(re) || !std::isfinite(im)) NonFinite();
}

// Real power in extended precision, rounded to double once.
double RealPower(double base, double exponent) {
  if (exponent == 0.0) return 1.0;
  if (base == 0.0 && exponent > 0.0) return 0.0;
  if (exponent == std::trunc(exponent) && std::fabs(exponent) <= 2147483647.0) {
    long long n = static_cast<long long>(exponent);
    long double x = base;
    if (n < 0) {
      x = 1.0L / x;
      n = -n;
    }
    long double result = 1.0L;
    while (n > 0) {
      if (n & 1) result *= x;
      n >>= 1;
      if (n > 0) x *= x;
    }
    return static_cast<double>(result);
  }
  if (base < 0.0) {
    // Only integral exponents get here with a negative base (beyond the range
    // of binary powering): the power of the magnitude, signed by the parity.
    const long double magnitude = std::exp(static_cast<long double>(exponent) *
                                           std::log(static_cast<long double>(-base)));
    return static_cast<double>(std::fmod(exponent, 2.0) != 0.0 ? -magnitude : magnitude);
  }
  return static_cast<double>(
      std::exp(static_cast<long double>(exponent) * std::log(static_cast<long double>(base))));
}

// The scalar rules, on raw parts. Writes the value and dimension of the
// result; raises for dimension errors and non-finite values.
inline void ScalarOperation(TArithOp op, std::string_view opText, TComplexValue a,
                            const TDims& da, TComplexValue b, const TDims& db,
                            TComplexValue& r, TDims& dr) {
  switch (op) {
    case TArithOp::Add:
    case TArithOp::Sub: {
      // Zero rule: a plain zero takes the other's dimension.
      dr = da;
      if (IsZeroScalar(a, da)) dr = db;
      if (!SameDims(dr, db) && !IsZeroScalar(b, db))
        throw ECalcError("Incompatible dimensions in addition/subtraction");
      if (op == TArithOp::Add) r = {a.Re + b.Re, a.Im + b.Im};
      else r = {a.Re - b.Re, a.Im - b.Im};
      break;
    }
    case TArithOp::Mul:
      if (a.Im == 0.0 && b.Im == 0.0) r = {a.Re * b.Re, 0.0};
      else r = ComplexMul(a, b);
      dr = {da[0] + db[0], da[1] + db[1], da[2] + db[2]};
      break;
    case TArithOp::Div:
      if (a.Im == 0.0 && b.Im == 0.0) {
        if (b.Re == 0.0) throw ECalcError("Division by zero");
        r = {a.Re / b.Re, 0.0};
      } else {
        r = ComplexDiv(a, b);
      }
      dr = {da[0] - db[0], da[1] - db[1], da[2] - db[2]};
      break;
    case TArithOp::Pow:
      if (!SameDims(db, NoDims)) throw ECalcError("Exponent must be dimensionless");
      if (b.Im != 0.0 && !SameDims(da, NoDims))
        throw ECalcError("Complex exponents require a dimensionless base");
      if (a.Im == 0.0 && b.Im == 0.0 && !(a.Re < 0.0 && b.Re != std::trunc(b.Re)))
        r = {RealPower(a.Re, b.Re), 0.0};
      else
        r = ComplexPower(a, b);
      dr = {da[0] * b.Re, da[1] * b.Re, da[2] * b.Re};
      break;
    case TArithOp::Unsupported:
      throw ECalcError("Unsupported operator: " + std::string(opText));
  }
  CheckFinite(r.Re, r.Im);
}

TQuantity ScalarResult(TComplexValue v, const TDims& dims) {
  TQuantity r;
  r.Re = v.Re;
  r.Im = v.Im;
  r.Dims = dims;
  return r;
}

// Whether both parts of every one of the n values are finite. x - x is +0 for
// a finite x and not a number otherwise, so the bits of those differences,
// or-ed together, are all zero exactly when every part is finite.
inline bool AllPartsFinite(const TComplexValue* values, int32_t n) {
#if defined(__SSE2__)
  __m128d bits = _mm_setzero_pd();
  for (int32_t i = 0; i < n; ++i) {
    const __m128d v = _mm_loadu_pd(&values[i].Re);
    bits = _mm_or_pd(bits, _mm_sub_pd(v, v));
  }
  return _mm_movemask_pd(_mm_cmpeq_pd(bits, _mm_setzero_pd())) == 3;
#else
  bool finite = true;
  for (int32_t i = 0; i < n; ++i)
    finite &= (std::fabs(values[i].Re) <= std::numeric_limits<double>::max()) &
              (std::fabs(values[i].Im) <= std::numeric_limits<double>::max());
  return finite;
#endif
}

// Applies f to the elements from index `from` on, broadcasting a scalar
// operand, and stops at the first result with an infinite or NaN part: its
// index is returned (count when there is none), and neither it nor any later
// element of out is written. When out is the storage of an operand (inPlace),
// results are made in short runs and stored once a run is all finite, so from
// the returned index on the operands still hold their own elements.
template <class F>
int32_t MapFiniteElements(const TComplexValue* pa, TComplexValue sa, const TComplexValue* pb,
                          TComplexValue sb, TComplexValue* out, bool inPlace, int32_t from,
                          int32_t count, F f) {
  constexpr int32_t RunLength = 256;
  // Left uninitialised: a short array must not pay for clearing the whole run.
  alignas(TComplexValue) unsigned char runBytes[RunLength * sizeof(TComplexValue)];
  for (int32_t p = from; p < count; p += RunLength) {
    const int32_t n = std::min(RunLength, count - p);
    TComplexValue* run = inPlace ? reinterpret_cast<TComplexValue*>(runBytes) : out + p;
    if (pa && pb) {
      for (int32_t i = 0; i < n; ++i) run[i] = f(pa[p + i], pb[p + i]);
    } else if (pa) {
      for (int32_t i = 0; i < n; ++i) run[i] = f(pa[p + i], sb);
    } else {
      for (int32_t i = 0; i < n; ++i) run[i] = f(sa, pb[p + i]);
    }
    bool finite = AllPartsFinite(run, n);
    int32_t stored = n;
    if (!finite)
      for (stored = 0; std::isfinite(run[stored].Re) && std::isfinite(run[stored].Im);) ++stored;
    if (inPlace)
      std::memcpy(static_cast<void*>(out + p), run, static_cast<size_t>(stored) * sizeof(TComplexValue));
    if (stored < n) return p + stored;
  }
  return count;
}

// Whether every element of an element-wise result has the same dimension, so
// that the per-element dimension rules can be settled once.
bool UniformDimension(TArithOp op, const TQuantity& a, const TQuantity& b) {
  switch (op) {
    case TArithOp::Add:
    case TArithOp::Sub: return SameDims(a.Dims, b.Dims);
    case TArithOp::Mul:
    case TArithOp::Div: return true;
    case TArithOp::Pow:
      // The exponent's imaginary part decides whether a dimensioned base is allowed.
      return !b.IsArray || (SameDims(a.Dims, NoDims) && SameDims(b.Dims, NoDims));
    case TArithOp::Unsupported: break;
  }
  return false;
}

// The element-wise operation. `donor`, when given, is a or b, a value the
// caller gives up: the result takes over its storage when it has the result's
// shape and no other value holds it.
TQuantity ElementWise(std::string_view opText, const TQuantity& a, const TQuantity& b,
                      TQuantity* donor) {
  if (a.IsArray && b.IsArray && (a.Rows != b.Rows || a.Cols != b.Cols))
    throw ECalcError("Array dimensions must agree");
  const TQuantity& shape = a.IsArray ? a : b;
  const TArithOp op = ArithOpOf(opText);
  const int32_t count = ElementCount(shape);
  TQuantity r;
  if (count == 0) {
    InitArray(r, shape.Rows, shape.Cols);
    // No element reaches the scalar rules, which reject an unknown operator.
    if (op == TArithOp::Unsupported) throw ECalcError("Unsupported operator: " + std::string(opText));
    if (op == TArithOp::Add || op == TArithOp::Sub) r.Dims = a.Dims;
    else if (op == TArithOp::Div)
      r.Dims = {a.Dims[0] - b.Dims[0], a.Dims[1] - b.Dims[1], a.Dims[2] - b.Dims[2]};
    else r.Dims = {a.Dims[0] + b.Dims[0], a.Dims[1] + b.Dims[1], a.Dims[2] + b.Dims[2]};
    return r;
  }
  if (donor && !(donor->IsArray && donor->Rows == shape.Rows && donor->Cols == shape.Cols &&
                 donor->Items.Unique()))
    donor = nullptr;
  // Told before a donor's storage is opened for writing, which forgets what is
  // known of it. A sum of operands known real is real, and is not scanned to tell.
  const bool realOperands =
      (op == TArithOp::Mul || op == TArithOp::Div) && !HasImag(a) && !HasImag(b);
  auto knownReal = [](const TQuantity& q) { return q.IsArray ? q.Items.KnownReal() : q.Im == 0.0; };
  const bool realResult = realOperands || ((op == TArithOp::Add || op == TArithOp::Sub) &&
                                           knownReal(a) && knownReal(b));
  TQuantityItems fresh;
  if (!donor) fresh.ResetForOverwrite(count);  // every element is written below
  // The operands are read from here on; with a donor, out is one of them.
  TComplexValue* out = donor ? donor->Items.MutableData() : fresh.MutableData();
  const TComplexValue* pa = a.IsArray ? a.Items.Data() : nullptr;
  const TComplexValue* pb = b.IsArray ? b.Items.Data() : nullptr;
  const TComplexValue sa{a.Re, a.Im}, sb{b.Re, b.Im};
  // The first element goes through the scalar rules; it raises the errors that
  // do not depend on the values and fixes the dimension of the result.
  TDims first{};
  ScalarOperation(op, opText, pa ? pa[0] : sa, a.Dims, pb ? pb[0] : sb, b.Dims, out[0], first);
  if (UniformDimension(op, a, b)) {
    // Same values as the scalar rules, without per-element dimension work.
    // The first failing element, through the scalar rules, raises its own error.
    auto map = [&](auto f) {
      const bool inPlace = donor != nullptr;
      for (int32_t p = 1; (p = MapFiniteElements(pa, sa, pb, sb, out, inPlace, p, count, f)) < count; ++p) {
        TDims ignored;
        ScalarOperation(op, opText, pa ? pa[p] : sa, a.Dims, pb ? pb[p] : sb, b.Dims, out[p], ignored);
      }
    };
    switch (op) {
      case TArithOp::Add:
        map([](TComplexValue x, TComplexValue y) { return TComplexValue{x.Re + y.Re, x.Im + y.Im}; });
        break;
      case TArithOp::Sub:
        map([](TComplexValue x, TComplexValue y) { return TComplexValue{x.Re - y.Re, x.Im - y.Im}; });
        break;
      case TArithOp::Mul:
        if (realOperands) {
          map([](TComplexValue x, TComplexValue y) { return TComplexValue{x.Re * y.Re, 0.0}; });
          break;
        }
        map([](TComplexValue x, TComplexValue y) {
          return (x.Im == 0.0 && y.Im == 0.0) ? TComplexValue{x.Re * y.Re, 0.0} : ComplexMul(x, y);
        });
        break;
      case TArithOp::Div:
        if (realOperands) {
          // A zero divisor gives a non-finite value, reported by the scalar rules.
          map([](TComplexValue x, TComplexValue y) { return TComplexValue{x.Re / y.Re, 0.0}; });
          break;
        }
        map([](TComplexValue x, TComplexValue y) {
          if (y.Re == 0.0 && y.Im == 0.0) return NotFinite;  // reported by the scalar rules
          return (x.Im == 0.0 && y.Im == 0.0) ? TComplexValue{x.Re / y.Re, 0.0} : ComplexDiv(x, y);
        });
        break;
      case TArithOp::Pow:
        map([](TComplexValue x, TComplexValue y) {
          if (x.Im == 0.0 && y.Im == 0.0 && !(x.Re < 0.0 && y.Re != std::trunc(y.Re)))
            return TComplexValue{RealPower(x.Re, y.Re), 0.0};
          if (x.Re == 0.0 && x.Im == 0.0 && !(y.Im == 0.0 && y.Re >= 0.0))
            return NotFinite;  // undefined power of zero, reported by the scalar rules
          return ComplexPower(x, y);
        });
        break;
      case TArithOp::Unsupported: break;
    }
  } else {
    // Each element is read before its result is written, so out may be an operand.
    TDims dims{};
    bool mismatch = false;
    for (int32_t p = 1; p < count; ++p) {
      ScalarOperation(op, opText, pa ? pa[p] : sa, a.Dims, pb ? pb[p] : sb, b.Dims, out[p], dims);
      if (!mismatch && !SameDims(first, dims)) mismatch = true;
    }
    if (mismatch) throw ECalcError("Array results require compatible dimensions");
  }
  r.IsArray = true;
  r.Rows = shape.Rows;
  r.Cols = shape.Cols;
  r.Dims = first;
  r.Items = donor ? std::move(donor->Items) : std::move(fresh);
  // Every element passed the finiteness check above, so storing the result
  // need not read it again.
  r.Items.MarkFinite();
  if (realResult) r.Items.MarkReal();
  return r;
}

// Four doubles operated on element by element (plain IEEE operations, so the
// same results as one at a time). The helpers are inlined into kernels built
// for each instruction set, so their vector argument passing never matters.
#pragma GCC diagnostic ignored "-Wpsabi"
using TDouble4 = double __attribute__((vector_size(32)));

[[gnu::always_inline]] inline TDouble4 Load4(const double* p) {
  TDouble4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

[[gnu::always_inline]] inline void Store4(double* p, TDouble4 v) { std::memcpy(p, &v, sizeof v); }

using TDouble8 = double __attribute__((vector_size(64)));

// A vector of real parts to and from complex values with zero imaginary parts,
// as two vectors of (re, im) pairs. Always inlined, so that no vector is ever
// passed between code built for different instruction sets.
[[gnu::always_inline]] inline void StoreReal(TComplexValue* to, TDouble4 v) {
  const TDouble4 zero{};
  const TDouble4 lo = __builtin_shufflevector(v, zero, 0, 4, 1, 5);
  const TDouble4 hi = __builtin_shufflevector(v, zero, 2, 6, 3, 7);
  std::memcpy(&to[0].Re, &lo, sizeof lo);
  std::memcpy(&to[2].Re, &hi, sizeof hi);
}
[[gnu::always_inline]] inline void StoreReal(TComplexValue* to, TDouble8 v) {
  const TDouble8 zero{};
  const TDouble8 lo = __builtin_shufflevector(v, zero, 0, 8, 1, 9, 2, 10, 3, 11);
  const TDouble8 hi = __builtin_shufflevector(v, zero, 4, 12, 5, 13, 6, 14, 7, 15);
  std::memcpy(&to[0].Re, &lo, sizeof lo);
  std::memcpy(&to[4].Re, &hi, sizeof hi);
}
[[gnu::always_inline]] inline void LoadReal(const TComplexValue* from, TDouble4& v) {
  TDouble4 lo, hi;
  std::memcpy(&lo, &from[0].Re, sizeof lo);
  std::memcpy(&hi, &from[2].Re, sizeof hi);
  v = __builtin_shufflevector(lo, hi, 0, 2, 4, 6);
}
[[gnu::always_inline]] inline void LoadReal(const TComplexValue* from, TDouble8& v) {
  TDouble8 lo, hi;
  std::memcpy(&lo, &from[0].Re, sizeof lo);
  std::memcpy(&hi, &from[4].Re, sizeof hi);
  v = __builtin_shufflevector(lo, hi, 0, 2, 4, 6, 8, 10, 12, 14);
}

// A Rows x (Vecs vectors of V) tile of c takes the products of kc inner indices
// from an a block packed Rows at a time (pa[j * Rows + r]) and a b panel packed
// row after row. Each sum goes on from the tile's value so far (from 0 on the
// first block) and adds its rounded products in increasing inner index, as a
// plain loop would; only the first `rows` x `cols` entries of the tile are real.
// On the last block, `finite` turns false when a finished sum is an infinity or
// not a number.
template <typename V, int32_t Rows, int32_t Vecs>
[[gnu::always_inline]] inline void ProductTile(const double* pa, const double* pb, int32_t kc,
                                               TComplexValue* c, int32_t ldc, int32_t rows,
                                               int32_t cols, bool first, bool last, bool& finite) {
  constexpr int32_t Lanes = sizeof(V) / sizeof(double);
  constexpr int32_t Width = Vecs * Lanes;
  const bool full = rows == Rows && cols == Width;
  V sum[Rows][Vecs];
  if (first) {
#pragma GCC unroll 16
    for (int32_t r = 0; r < Rows; ++r)
#pragma GCC unroll 4
      for (int32_t v = 0; v < Vecs; ++v) sum[r][v] = V{};
  } else if (full) {
#pragma GCC unroll 16
    for (int32_t r = 0; r < Rows; ++r)
#pragma GCC unroll 4
      for (int32_t v = 0; v < Vecs; ++v)
        LoadReal(c + static_cast<size_t>(r) * ldc + v * Lanes, sum[r][v]);
  } else {
    double edge[Rows][Width];
    for (int32_t r = 0; r < Rows; ++r)
      for (int32_t q = 0; q < Width; ++q)
        edge[r][q] = r < rows && q < cols ? c[static_cast<size_t>(r) * ldc + q].Re : 0.0;
    for (int32_t r = 0; r < Rows; ++r)
      for (int32_t v = 0; v < Vecs; ++v) std::memcpy(&sum[r][v], &edge[r][v * Lanes], sizeof(V));
  }
  for (int32_t j = 0; j < kc; ++j) {
    V b[Vecs];
#pragma GCC unroll 4
    for (int32_t v = 0; v < Vecs; ++v) std::memcpy(&b[v], pb + j * Width + v * Lanes, sizeof(V));
#pragma GCC unroll 16
    for (int32_t r = 0; r < Rows; ++r) {
      const double x = pa[j * Rows + r];
#pragma GCC unroll 4
      for (int32_t v = 0; v < Vecs; ++v) {
        const V term = x * b[v];
        sum[r][v] = sum[r][v] + term;
      }
    }
  }
  if (full) {
    // x - x is 0 for a finite x and not a number otherwise, and a sum of them tells.
    V check{};
#pragma GCC unroll 16
    for (int32_t r = 0; r < Rows; ++r)
#pragma GCC unroll 4
      for (int32_t v = 0; v < Vecs; ++v) {
        StoreReal(c + static_cast<size_t>(r) * ldc + v * Lanes, sum[r][v]);
        if (last) check = check + (sum[r][v] - sum[r][v]);
      }
    if (last)
      for (int32_t l = 0; l < Lanes; ++l)
        if (check[l] != 0.0) finite = false;
  } else {
    double edge[Rows][Width];
    for (int32_t r = 0; r < Rows; ++r)
      for (int32_t v = 0; v < Vecs; ++v) std::memcpy(&edge[r][v * Lanes], &sum[r][v], sizeof(V));
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t q = 0; q < cols; ++q) {
        c[static_cast<size_t>(r) * ldc + q] = {edge[r][q], 0.0};
        if (last && !std::isfinite(edge[r][q])) finite = false;
      }
  }
}

// c (m x n) = the real parts of a (m x k) times those of b (k x n), in blocks of
// the inner index that stay in cache: the b rows of a block are packed in panels
// of the tile width, the a rows in groups of the tile height. False when an
// element of c is an infinity or not a number.
template <typename V, int32_t Rows, int32_t Vecs>
[[gnu::always_inline]] inline bool BlockedProduct(const TComplexValue* a, const TComplexValue* b,
                                                  TComplexValue* c, int32_t m, int32_t k,
                                                  int32_t n) {
  constexpr int32_t Width = Vecs * static_cast<int32_t>(sizeof(V) / sizeof(double));
  constexpr int32_t InnerBlock = 256;
  constexpr int32_t RowBlock = 12 * Rows;
  if (k == 0) {
    std::fill_n(c, static_cast<size_t>(m) * n, TComplexValue{0.0, 0.0});
    return true;
  }
  bool finite = true;
  const int32_t panels = (n + Width - 1) / Width;
  // Both packed buffers start on a cache line, so that no vector load straddles two.
  const size_t sizeB = static_cast<size_t>(panels) * Width * std::min(k, InnerBlock);
  const size_t sizeA = static_cast<size_t>(RowBlock) * std::min(k, InnerBlock);
  // Every entry that a tile reads is packed first, so the buffer needs no zeros.
  const std::unique_ptr<double[]> storage(new double[sizeB + sizeA + 8]);
  double* packedB = storage.get() + (8 - reinterpret_cast<uintptr_t>(storage.get()) / 8 % 8) % 8;
  double* packedA = packedB + sizeB;
  for (int32_t j0 = 0; j0 < k; j0 += InnerBlock) {
    const int32_t kc = std::min(InnerBlock, k - j0);
    for (int32_t q = 0; q < panels; ++q) {
      double* panel = packedB + static_cast<size_t>(q) * Width * kc;
      const int32_t c0 = q * Width, cols = std::min(Width, n - c0);
      for (int32_t j = 0; j < kc; ++j) {
        const TComplexValue* row = b + static_cast<size_t>(j0 + j) * n + c0;
        double* to = panel + static_cast<size_t>(j) * Width;
        for (int32_t t = 0; t < cols; ++t) to[t] = row[t].Re;
        for (int32_t t = cols; t < Width; ++t) to[t] = 0.0;
      }
    }
    for (int32_t i0 = 0; i0 < m; i0 += RowBlock) {
      const int32_t mc = std::min(RowBlock, m - i0);
      const int32_t groups = (mc + Rows - 1) / Rows;
      for (int32_t g = 0; g < groups; ++g) {
        double* group = packedA + static_cast<size_t>(g) * Rows * kc;
        for (int32_t r = 0; r < Rows; ++r) {
          const int32_t i = i0 + g * Rows + r;
          if (i < m) {
            const TComplexValue* row = a + static_cast<size_t>(i) * k + j0;
            for (int32_t j = 0; j < kc; ++j) group[j * Rows + r] = row[j].Re;
          } else {
            for (int32_t j = 0; j < kc; ++j) group[j * Rows + r] = 0.0;
          }
        }
      }
      for (int32_t q = 0; q < panels; ++q) {
        const double* panel = packedB + static_cast<size_t>(q) * Width * kc;
        const int32_t c0 = q * Width, cols = std::min(Width, n - c0);
        for (int32_t g = 0; g < groups; ++g) {
          const int32_t r0 = i0 + g * Rows;
          ProductTile<V, Rows, Vecs>(packedA + static_cast<size_t>(g) * Rows * kc, panel, kc,
                                     c + static_cast<size_t>(r0) * n + c0, n,
                                     std::min(Rows, m - r0), cols, j0 == 0, j0 + kc == k,
                                     finite);
        }
      }
    }
  }
  return finite;
}

// The tile that suits each instruction set: as many sums as the vector registers hold.
// A product and its sum are never fused into one rounding, so every instruction
// set gives the plain loop's results.
#if defined(__clang__)
#define UNFUSED_ARITHMETIC
#else
#define UNFUSED_ARITHMETIC __attribute__((optimize("fp-contract=off")))
#endif

__attribute__((target("avx512f"))) UNFUSED_ARITHMETIC bool RealMatrixProductAvx512(
    const TComplexValue* a, const TComplexValue* b, TComplexValue* c, int32_t m, int32_t k,
    int32_t n) {
  return BlockedProduct<TDouble8, 8, 3>(a, b, c, m, k, n);
}

__attribute__((target("avx2"))) UNFUSED_ARITHMETIC bool RealMatrixProductAvx2(
    const TComplexValue* a, const TComplexValue* b, TComplexValue* c, int32_t m, int32_t k,
    int32_t n) {
  return BlockedProduct<TDouble4, 4, 2>(a, b, c, m, k, n);
}

UNFUSED_ARITHMETIC bool RealMatrixProductBaseline(const TComplexValue* a, const TComplexValue* b,
                                                  TComplexValue* c, int32_t m, int32_t k,
                                                  int32_t n) {
  return BlockedProduct<TDouble4, 4, 2>(a, b, c, m, k, n);
}

// c (m x n) = the real parts of a (m x k) times those of b (k x n), as real values;
// false when an element of c is an infinity or not a number.
bool RealMatrixProduct(const TComplexValue* a, const TComplexValue* b, TComplexValue* c, int32_t m,
                       int32_t k, int32_t n) {
  using TKernel = bool (*)(const TComplexValue*, const TComplexValue*, TComplexValue*, int32_t,
                           int32_t, int32_t);
  static const TKernel kernel = __builtin_cpu_supports("avx512f") ? RealMatrixProductAvx512
                                : __builtin_cpu_supports("avx2")  ? RealMatrixProductAvx2
                                                                  : RealMatrixProductBaseline;
  return kernel(a, b, c, m, k, n);
}

TQuantity MatrixProduct(const TQuantity& a, const TQuantity& b) {
  if (a.Cols != b.Rows)
    throw EArrayScalarOperation(
        "Inner matrix dimensions must agree; use .* for element-wise multiplication");
  const int32_t m = a.Rows, k = a.Cols, n = b.Cols;
  // Complex products are slower; the scan that tells them costs little beside
  // the product once both result extents are 16 or more.
  ChargeWork(int64_t{m} * k * n,
             m >= 16 && n >= 16 && (HasImag(a) || HasImag(b)) ? SlowOperationsPerStep : OperationsPerStep);
  TQuantity r;
  InitArrayForOverwrite(r, m, n);
  r.Dims = {a.Dims[0] + b.Dims[0], a.Dims[1] + b.Dims[1], a.Dims[2] + b.Dims[2]};
  TComplexValue* out = r.Items.MutableData();
  const TComplexValue* pa = a.Items.Data();
  const TComplexValue* pb = b.Items.Data();
  if (HasImag(a) || HasImag(b)) {
    for (int32_t i = 0; i < m; ++i)
      for (int32_t c = 0; c < n; ++c) {
        TComplexValue s{0.0, 0.0};
        for (int32_t j = 0; j < k; ++j)
          s = ComplexAdd(s, ComplexMul(pa[i * k + j], pb[j * n + c]));
        out[i * n + c] = s;
      }
    // An overflowing product is an error where it happens, not a value that a
    // later operation could hide.
    for (int32_t p = 0; p < m * n; ++p) CheckFinite(out[p].Re, out[p].Im);
  } else if (!RealMatrixProduct(pa, pb, out, m, k, n)) {
    NonFinite();
  } else {
    r.Items.MarkReal();
  }
  if (m * n == 1) return ScalarResult(out[0], r.Dims);
  r.Items.MarkFinite();  // checked above
  return r;
}

TQuantity Identity(int32_t order) {
  TQuantity r;
  InitArray(r, order, order);
  TComplexValue* out = r.Items.MutableData();
  for (int32_t i = 0; i < order; ++i) out[i * order + i].Re = 1.0;
  return r;
}

TQuantity AsOneByOne(const TQuantity& q) {
  TQuantity r;
  InitArray(r, 1, 1);
  r.Dims = q.Dims;
  r.Items.MutableData()[0] = TComplexValue{q.Re, q.Im};
  return r;
}

TQuantity MatrixPower(TQuantity a, const TQuantity& b) {
  RequireScalar(b);
  RequireReal(b);
  if (!SameDims(b.Dims, NoDims) || !(std::fabs(b.Re) <= 1000.0) || b.Re != std::trunc(b.Re))
    throw EArrayScalarOperation("Matrix exponent must be an integer between -1000 and 1000");
  if (a.Rows != a.Cols) throw EArrayScalarOperation("Matrix power requires a square matrix");
  int n = static_cast<int>(b.Re);
  if (n < 0) {
    a = InvertMatrix(a);
    n = -n;
  }
  // Every step is a matrix product; a 1 x 1 product comes back as a scalar,
  // which still counts as a 1 x 1 matrix for the next step.
  auto product = [](const TQuantity& x, const TQuantity& y) {
    return MatrixProduct(x.IsArray ? x : AsOneByOne(x), y.IsArray ? y : AsOneByOne(y));
  };
  TQuantity r = Identity(a.Rows);
  while (n > 0) {
    if (n % 2 == 1) r = product(r, a);
    n /= 2;
    if (n > 0) a = product(a, a);
  }
  return r;
}

// The first `steps` steps of Gauss-Jordan elimination applied to 4 * Quads
// columns of the n-row block `x` (row stride `stride`): at step k, rows k and swaps[k]
// exchange, row k is divided by pivots[k], and every other row s loses
// factors[k * n + s] times row k.
template <int32_t Quads>
inline void ApplyEliminationSteps(double* x, int32_t n, int32_t stride, int32_t steps,
                                  const int32_t* swaps, const double* pivots, const double* factors) {
  for (int32_t k = 0; k < steps; ++k) {
    double* rowK = x + static_cast<size_t>(k) * stride;
    double* rowP = x + static_cast<size_t>(swaps[k]) * stride;
    TDouble4 pivotRow[Quads];
    for (int32_t q = 0; q < Quads; ++q) {
      const TDouble4 fromP = Load4(rowP + 4 * q);
      Store4(rowP + 4 * q, Load4(rowK + 4 * q));
      pivotRow[q] = fromP / pivots[k];
      Store4(rowK + 4 * q, pivotRow[q]);
    }
    const double* f = factors + static_cast<size_t>(k) * n;
    for (int32_t s = 0; s < n; ++s) {
      if (s == k) continue;
      double* rowS = x + static_cast<size_t>(s) * stride;
      const double factor = f[s];
      for (int32_t q = 0; q < Quads; ++q)
        Store4(rowS + 4 * q, Load4(rowS + 4 * q) - factor * pivotRow[q]);
    }
  }
}

// The same steps on one column.
inline void ApplyEliminationStepsToColumn(double* x, int32_t n, int32_t stride, int32_t steps,
                                          const int32_t* swaps, const double* pivots,
                                          const double* factors) {
  for (int32_t k = 0; k < steps; ++k) {
    double& xk = x[static_cast<size_t>(k) * stride];
    std::swap(xk, x[static_cast<size_t>(swaps[k]) * stride]);
    xk /= pivots[k];
    const double* f = factors + static_cast<size_t>(k) * n;
    for (int32_t s = 0; s < n; ++s)
      if (s != k) x[static_cast<size_t>(s) * stride] -= f[s] * xk;
  }
}

// `width` columns of the n-row block x (row stride n) through the first `steps`
// steps, in column blocks that stay in cache.
__attribute__((target_clones("avx2", "default"))) void ReplayEliminationSteps(
    double* x, int32_t n, int32_t width, int32_t steps, const int32_t* swaps, const double* pivots,
    const double* factors) {
  int32_t j = 0;
  for (; j + 16 <= width; j += 16) ApplyEliminationSteps<4>(x + j, n, n, steps, swaps, pivots, factors);
  for (; j + 4 <= width; j += 4) ApplyEliminationSteps<1>(x + j, n, n, steps, swaps, pivots, factors);
  for (; j < width; ++j) ApplyEliminationStepsToColumn(x + j, n, n, steps, swaps, pivots, factors);
}

// Inverse of the row-major n x n matrix t by Gauss-Jordan elimination with
// partial pivoting on [t | identity]; "Singular matrix" for an exactly zero
// pivot. A column of the table only ever combines with itself, given the
// pivot rows, pivots and row factors of the steps. So the table is worked in
// narrow column blocks that stay in cache: each block of t takes the steps
// found so far and then finds the steps of its own columns; the identity takes
// all steps at the end. Every element sees the same operations in the same
// order as in a row-by-row sweep of the whole table. Columns left of the
// pivot column are never read again and are left as they are.
std::vector<double> GaussJordanInverse(std::vector<double> t, int32_t n) {
  std::vector<int32_t> swaps(static_cast<size_t>(n));
  std::vector<double> pivots(static_cast<size_t>(n));
  std::vector<double> factors(static_cast<size_t>(n) * n);
  constexpr int32_t BlockWidth = 16;
  for (int32_t j0 = 0; j0 < n; j0 += BlockWidth) {
    const int32_t end = std::min(j0 + BlockWidth, n);
    ReplayEliminationSteps(&t[j0], n, end - j0, j0, swaps.data(), pivots.data(), factors.data());
    for (int32_t k = j0; k < end; ++k) {
      int32_t p = k;
      for (int32_t s = k + 1; s < n; ++s)
        if (std::fabs(t[s * n + k]) > std::fabs(t[p * n + k])) p = s;
      if (t[p * n + k] == 0.0) throw ECalcError("Singular matrix");
      swaps[k] = p;
      if (p != k)
        for (int32_t j = k; j < end; ++j) std::swap(t[k * n + j], t[p * n + j]);
      double* rowK = &t[k * n];
      const double pivot = rowK[k];
      pivots[k] = pivot;
      for (int32_t j = k + 1; j < end; ++j) rowK[j] /= pivot;
      for (int32_t s = 0; s < n; ++s) {
        if (s == k) continue;
        double* rowS = &t[s * n];
        const double factor = rowS[k];
        factors[k * n + s] = factor;
        for (int32_t j = k + 1; j < end; ++j) rowS[j] -= factor * rowK[j];
      }
    }
  }
  std::vector<double> inverse(static_cast<size_t>(n) * n, 0.0);
  for (int32_t i = 0; i < n; ++i) inverse[i * n + i] = 1.0;
  ReplayEliminationSteps(inverse.data(), n, n, n, swaps.data(), pivots.data(), factors.data());
  return inverse;
}

// The exponent -e with 2^(e-1) <= v < 2^e, so that v * 2^-e lies in [0.5, 1);
// 0 for 0.
int32_t ScaleExponent(double v) {
  if (!(v > 0.0) || !std::isfinite(v)) return 0;
  int e = 0;
  std::frexp(v, &e);
  return -e;
}

// Powers of two R = 2^Row[i] (rows) and C = 2^Col[j] (columns) that
// equilibrate the row-major n x n matrix a: the largest element of every row
// of R A, then of every column of R A C, lies in [0.5, 1). Scaling by powers
// of two is exact, so (R A C)^-1 is C^-1 A^-1 R^-1 without rounding; only the
// pivots that partial pivoting picks change.
struct TEquilibration {
  std::vector<int32_t> Row, Col;
  // 2^Row and 2^Col. With every exponent within +-500 (Moderate), the product
  // of two factors is itself an exact power of two, and v times it rounds
  // once, as ldexp does.
  std::vector<double> RowFactor, ColFactor;
  bool Moderate = true;

  // v * 2^(Row[i] + Col[j]).
  double Scale(double v, int32_t i, int32_t j) const {
    return Moderate ? v * (RowFactor[i] * ColFactor[j]) : std::ldexp(v, Row[i] + Col[j]);
  }
  double ScaleByRow(double v, int32_t i) const { return Moderate ? v * RowFactor[i] : std::ldexp(v, Row[i]); }
  double ScaleByCol(double v, int32_t j) const { return Moderate ? v * ColFactor[j] : std::ldexp(v, Col[j]); }
};

TEquilibration Equilibrate(const std::vector<double>& a, int32_t n) {
  TEquilibration e;
  e.Row.resize(static_cast<size_t>(n));
  e.Col.resize(static_cast<size_t>(n));
  e.RowFactor.resize(static_cast<size_t>(n));
  e.ColFactor.resize(static_cast<size_t>(n));
  auto settle = [&e](int32_t exponent, double& factor) {
    factor = std::ldexp(1.0, exponent);
    if (exponent < -500 || exponent > 500) e.Moderate = false;
  };
  for (int32_t i = 0; i < n; ++i) {
    double largest = 0.0;
    for (int32_t j = 0; j < n; ++j) largest = std::max(largest, std::fabs(a[i * n + j]));
    e.Row[i] = ScaleExponent(largest);
    settle(e.Row[i], e.RowFactor[i]);
  }
  // The largest of every column of R A, row after row.
  std::vector<double> largest(static_cast<size_t>(n), 0.0);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) largest[j] = std::max(largest[j], e.ScaleByRow(std::fabs(a[i * n + j]), i));
  for (int32_t j = 0; j < n; ++j) {
    e.Col[j] = ScaleExponent(largest[j]);
    settle(e.Col[j], e.ColFactor[j]);
  }
  return e;
}

// R A C.
std::vector<double> EquilibratedMatrix(const std::vector<double>& a, int32_t n, const TEquilibration& e) {
  std::vector<double> s(a.size());
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) s[i * n + j] = e.Scale(a[i * n + j], i, j);
  return s;
}

// Largest column sum of moduli of the row-major n x n matrix m.
double OneNorm(const std::vector<double>& m, int32_t n) {
  std::vector<double> column(static_cast<size_t>(n), 0.0);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) column[j] += std::fabs(m[i * n + j]);
  double norm = 0.0;
  for (double c : column) norm = std::max(norm, c);
  return norm;
}

// Whether a matrix of order n with this 1-norm condition number counts as
// singular to working precision.
bool SingularByCondition(double condition, int32_t n) {
  return !(condition * n * std::numeric_limits<double>::epsilon() <= 1.0);
}

// In place, P s = L U for the row-major n x n matrix s, by elimination with
// partial pivoting: L (unit diagonal) below the diagonal, U on and above it;
// at step k row k exchanges with row swaps[k]. Ties keep the first row. False
// for an exactly zero pivot.
__attribute__((target_clones("avx2", "default"))) bool FactorLU(double* s, int32_t n, int32_t* swaps) {
  for (int32_t k = 0; k < n; ++k) {
    int32_t p = k;
    for (int32_t i = k + 1; i < n; ++i)
      if (std::fabs(s[i * n + k]) > std::fabs(s[p * n + k])) p = i;
    if (s[p * n + k] == 0.0) return false;
    swaps[k] = p;
    if (p != k)
      for (int32_t j = 0; j < n; ++j) std::swap(s[k * n + j], s[p * n + j]);
    const double* rowK = s + static_cast<size_t>(k) * n;
    const double pivot = rowK[k];
    auto update = [rowK, k, n](double* rowI, double f) {
      int32_t j = k + 1;
      for (; j + 4 <= n; j += 4) Store4(rowI + j, Load4(rowI + j) - f * Load4(rowK + j));
      for (; j < n; ++j) rowI[j] -= f * rowK[j];
    };
    // The vector code stays in the lambdas: clang refuses vector values in the body of a function
    // built for several instruction sets.
    auto updatePair = [rowK, k, n](double* rowI, double* rowH, double f, double g) {
      int32_t j = k + 1;
      for (; j + 4 <= n; j += 4) {
        const TDouble4 r = Load4(rowK + j);
        Store4(rowI + j, Load4(rowI + j) - f * r);
        Store4(rowH + j, Load4(rowH + j) - g * r);
      }
      for (; j < n; ++j) {
        rowI[j] -= f * rowK[j];
        rowH[j] -= g * rowK[j];
      }
    };
    int32_t i = k + 1;
    // Two rows at a time share the loads of row k; a row whose factor is 0 is left alone.
    for (; i + 2 <= n; i += 2) {
      double* rowI = s + static_cast<size_t>(i) * n;
      double* rowH = rowI + n;
      const double f = rowI[k] / pivot, g = rowH[k] / pivot;
      rowI[k] = f;
      rowH[k] = g;
      if (f == 0.0 || g == 0.0) {
        if (f != 0.0) update(rowI, f);
        if (g != 0.0) update(rowH, g);
        continue;
      }
      updatePair(rowI, rowH, f, g);
    }
    for (; i < n; ++i) {
      double* rowI = s + static_cast<size_t>(i) * n;
      const double f = rowI[k] / pivot;
      rowI[k] = f;
      if (f != 0.0) update(rowI, f);
    }
  }
  return true;
}

// x := (L U)^-1 P x for the n x k row-major block x (k right-hand sides).
__attribute__((target_clones("avx2", "default"))) void SolveFactored(const double* lu, int32_t n,
                                                                     const int32_t* swaps, double* x,
                                                                     int32_t k) {
  if (k == 1) {
    // One column: each row's sum of products in four interleaved partial sums.
    auto dot = [](const double* u, const double* v, int32_t count) {
      TDouble4 partial{0.0, 0.0, 0.0, 0.0};
      int32_t j = 0;
      for (; j + 4 <= count; j += 4) partial = partial + Load4(u + j) * Load4(v + j);
      double sum = (partial[0] + partial[1]) + (partial[2] + partial[3]);
      for (; j < count; ++j) sum += u[j] * v[j];
      return sum;
    };
    for (int32_t i = 0; i < n; ++i)
      if (swaps[i] != i) std::swap(x[i], x[swaps[i]]);
    for (int32_t i = 1; i < n; ++i) x[i] -= dot(lu + static_cast<size_t>(i) * n, x, i);
    for (int32_t i = n - 1; i >= 0; --i) {
      const double* rowI = lu + static_cast<size_t>(i) * n;
      x[i] = (x[i] - dot(rowI + i + 1, x + i + 1, n - 1 - i)) / rowI[i];
    }
    return;
  }
  auto row = [x, k](int32_t i) { return x + static_cast<size_t>(i) * k; };
  // rowI := rowI - f * rowJ over the k columns.
  auto subtract = [k](double* rowI, double f, const double* rowJ) {
    int32_t c = 0;
    for (; c + 4 <= k; c += 4) Store4(rowI + c, Load4(rowI + c) - f * Load4(rowJ + c));
    for (; c < k; ++c) rowI[c] -= f * rowJ[c];
  };
  for (int32_t i = 0; i < n; ++i)
    if (swaps[i] != i) std::swap_ranges(row(i), row(i) + k, row(swaps[i]));
  for (int32_t i = 1; i < n; ++i)
    for (int32_t j = 0; j < i; ++j)
      if (const double f = lu[i * n + j]; f != 0.0) subtract(row(i), f, row(j));
  for (int32_t i = n - 1; i >= 0; --i) {
    double* rowI = row(i);
    for (int32_t j = i + 1; j < n; ++j)
      if (const double f = lu[i * n + j]; f != 0.0) subtract(rowI, f, row(j));
    const double pivot = lu[i * n + i];
    for (int32_t c = 0; c < k; ++c) rowI[c] /= pivot;
  }
}

// x := (P^T L U)^-T x for one vector x.
void SolveFactoredTransposed(const double* lu, int32_t n, const int32_t* swaps, double* x) {
  for (int32_t i = 0; i < n; ++i) {
    x[i] /= lu[i * n + i];
    for (int32_t j = i + 1; j < n; ++j) x[j] -= lu[i * n + j] * x[i];
  }
  for (int32_t i = n - 1; i >= 0; --i)
    for (int32_t j = 0; j < i; ++j) x[j] -= lu[i * n + j] * x[i];
  for (int32_t i = n - 1; i >= 0; --i)
    if (swaps[i] != i) std::swap(x[i], x[swaps[i]]);
}

// A lower estimate of the 1-norm of the inverse of the factored matrix, from
// a few solves with it and its transpose (the estimator of Hager and Higham,
// with Higham's alternating-sign vector as a second guess).
double InverseOneNormEstimate(const std::vector<double>& lu, int32_t n, const std::vector<int32_t>& swaps) {
  auto oneNorm = [](const std::vector<double>& v) {
    double sum = 0.0;
    for (double x : v) sum += std::fabs(x);
    return sum;
  };
  std::vector<double> x(static_cast<size_t>(n), 1.0 / n), z(static_cast<size_t>(n));
  double estimate = 0.0;
  int32_t last = -1;
  for (int32_t iteration = 0; iteration < 5; ++iteration) {
    SolveFactored(lu.data(), n, swaps.data(), x.data(), 1);
    const double norm = oneNorm(x);
    if (iteration > 0 && norm <= estimate) break;
    estimate = norm;
    for (int32_t i = 0; i < n; ++i) z[i] = x[i] < 0.0 ? -1.0 : 1.0;
    SolveFactoredTransposed(lu.data(), n, swaps.data(), z.data());
    int32_t j = 0;
    for (int32_t i = 1; i < n; ++i)
      if (std::fabs(z[i]) > std::fabs(z[j])) j = i;
    if (j == last) break;
    last = j;
    std::fill(x.begin(), x.end(), 0.0);
    x[j] = 1.0;
  }
  for (int32_t i = 0; i < n; ++i) x[i] = (i % 2 ? -1.0 : 1.0) * (1.0 + (n > 1 ? double(i) / (n - 1) : 0.0));
  SolveFactored(lu.data(), n, swaps.data(), x.data(), 1);
  return std::max(estimate, 2.0 * oneNorm(x) / (3.0 * n));
}

// The inverse estimate is a lower bound and rarely off by more than a small
// factor; a condition within this factor of the limit is decided on the exact
// inverse.
constexpr double ConditionEstimateMargin = 1e3;

// X with M X = B for the real n x n matrix m (row-major, n <= 100) and the n x k
// row-major block b: M is equilibrated, eliminated with partial pivoting, and
// the solution unscaled. "Singular matrix" for a zero pivot or a condition
// number of the equilibrated matrix beyond working precision.
std::vector<double> SolveEquilibrated(const std::vector<double>& m, int32_t n, std::vector<double> b,
                                      int32_t k) {
  const TEquilibration e = Equilibrate(m, n);
  std::vector<double> lu = EquilibratedMatrix(m, n, e);
  const double norm = OneNorm(lu, n);
  std::vector<int32_t> swaps(static_cast<size_t>(n));
  if (!FactorLU(lu.data(), n, swaps.data())) throw ECalcError("Singular matrix");
  const double estimate = norm * InverseOneNormEstimate(lu, n, swaps);
  if (SingularByCondition(estimate, n)) throw ECalcError("Singular matrix");
  if (SingularByCondition(estimate * ConditionEstimateMargin, n)) {
    std::vector<double> inverse(static_cast<size_t>(n) * n, 0.0);
    for (int32_t i = 0; i < n; ++i) inverse[i * n + i] = 1.0;
    SolveFactored(lu.data(), n, swaps.data(), inverse.data(), n);
    if (SingularByCondition(norm * OneNorm(inverse, n), n)) throw ECalcError("Singular matrix");
  }
  for (int32_t i = 0; i < n; ++i)
    for (int32_t c = 0; c < k; ++c) b[i * k + c] = e.ScaleByRow(b[i * k + c], i);
  SolveFactored(lu.data(), n, swaps.data(), b.data(), k);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t c = 0; c < k; ++c) {
      double& x = b[i * k + c];
      x = e.ScaleByCol(x, i);
      CheckFinite(x, 0.0);
    }
  return b;
}

// The work of a solve of n rows with k right-hand sides: the factoring and the substitutions.
void ChargeSolve(int32_t n, int32_t k) { ChargeWork(int64_t{n} * n * (n + 2 * int64_t{k})); }

// x of a x = b for a real square a of at most 100 rows and an array b with as many rows; transposed,
// x of x a = b for b with as many columns, solved as the system a' x' = b'.
TQuantity SolveSystem(const TQuantity& a, const TQuantity& b, bool transposed) {
  const int32_t n = a.Rows, m = transposed ? b.Rows : b.Cols;
  const bool complex = HasImag(b);
  const int32_t k = complex ? 2 * m : m;
  ChargeSolve(n, k);
  // Entry (i, c) of b's side of the system, and of the solution, at this place of its array.
  const auto place = [&](int32_t i, int32_t c) { return static_cast<size_t>(transposed ? c * n + i : i * m + c); };
  std::vector<double> matrix(static_cast<size_t>(n) * n), rhs(static_cast<size_t>(n) * k);
  const TComplexValue* pa = a.Items.Data();
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) matrix[i * n + j] = pa[transposed ? j * n + i : i * n + j].Re;
  const TComplexValue* pb = b.Items.Data();
  for (int32_t i = 0; i < n; ++i)
    for (int32_t c = 0; c < m; ++c) {
      rhs[i * k + c] = pb[place(i, c)].Re;
      if (complex) rhs[i * k + m + c] = pb[place(i, c)].Im;
    }
  const std::vector<double> x = SolveEquilibrated(matrix, n, std::move(rhs), k);
  TQuantity r;
  if (transposed)
    InitArrayForOverwrite(r, m, n);
  else
    InitArrayForOverwrite(r, n, m);
  r.Dims = {b.Dims[0] - a.Dims[0], b.Dims[1] - a.Dims[1], b.Dims[2] - a.Dims[2]};
  TComplexValue* out = r.Items.MutableData();
  for (int32_t i = 0; i < n; ++i)
    for (int32_t c = 0; c < m; ++c) out[place(i, c)] = {x[i * k + c], complex ? x[i * k + m + c] : 0.0};
  if (n * m == 1) return ScalarResult(out[0], r.Dims);
  return r;
}

// Whether q is a real, finite square matrix that the solver takes, with
// `count` rows on the other side. Anything else goes by the inverse, which
// reports it.
bool SolvableMatrix(const TQuantity& q, int32_t count) {
  if (!(q.IsArray && q.Rows == q.Cols && q.Rows >= 1 && q.Rows <= 100 && q.Rows == count)) return false;
  const TComplexValue* p = q.Items.Data();
  for (int32_t i = 0; i < q.Rows * q.Cols; ++i)
    if (p[i].Im != 0.0 || !std::isfinite(p[i].Re)) return false;
  return true;
}

// The binary operators; an element-wise result may take over the storage of
// an operand the caller gives up (ownA, ownB: a and b, or null).
TQuantity BinaryOperation(std::string_view op, const TQuantity& a, const TQuantity& b,
                          TQuantity* ownA, TQuantity* ownB) {
  // Two numbers, the most frequent case, come straight to the scalar rules.
  if (!a.IsArray && !b.IsArray && !a.FunctionObject && !b.FunctionObject && op != "\\") {
    TComplexValue v;
    TDims dims;
    ScalarOperation(ArithOpOf(op), op, {a.Re, a.Im}, a.Dims, {b.Re, b.Im}, b.Dims, v, dims);
    return ScalarResult(v, dims);
  }
  RequireNumeric(a);
  RequireNumeric(b);
  if (op == "^" && a.IsArray) return MatrixPower(a, b);
  if (op == "\\") {
    if (b.IsArray && SolvableMatrix(a, b.Rows)) return SolveSystem(a, b, false);
    return ApplyBinaryOperator("*", InvertMatrix(a), b);
  }
  if (op == "/" && b.IsArray) {
    if (a.IsArray && SolvableMatrix(b, a.Cols)) return SolveSystem(b, a, true);
    return ApplyBinaryOperator("*", a, InvertMatrix(b));
  }
  if (op == "*" && a.IsArray && b.IsArray) return MatrixProduct(a, b);
  // An operand is an array here: two numbers took the scalar rules above.
  TQuantity* donor = ownA && a.IsArray && a.Items.Unique() ? ownA : ownB;
  return ElementWise(op, a, b, donor);
}

}  // namespace

TQuantity ApplyBinaryOperator(std::string_view op, const TQuantity& a, const TQuantity& b) {
  return BinaryOperation(op, a, b, nullptr, nullptr);
}

TQuantity ApplyBinaryOperator(std::string_view op, TQuantity&& a, TQuantity&& b) {
  return BinaryOperation(op, a, b, &a, &b);
}

TQuantity InvertMatrix(const TQuantity& a) {
  if (!a.IsArray) return ApplyBinaryOperator("./", MakeScalar(1.0), a);
  RequireReal(a);
  if (a.Rows == 0 || a.Rows != a.Cols)
    throw EArrayScalarOperation("Matrix division requires a non-empty square matrix");
  if (a.Rows > 100) throw ECalcError("Matrix division limit is 100 rows");
  const int32_t n = a.Rows;
  ChargeWork(3 * int64_t{n} * n * n);
  std::vector<double> source(static_cast<size_t>(n) * n);
  for (size_t p = 0; p < source.size(); ++p) source[p] = a.Items[p].Re;
  // The inverse of the equilibrated matrix R A C, unscaled: A^-1 = C (R A C)^-1 R.
  const TEquilibration e = Equilibrate(source, n);
  const std::vector<double> scaled = EquilibratedMatrix(source, n, e);
  const std::vector<double> inverse = GaussJordanInverse(scaled, n);
  TQuantity r;
  InitArrayForOverwrite(r, n, n);
  r.Dims = {-a.Dims[0], -a.Dims[1], -a.Dims[2]};
  TComplexValue* out = r.Items.MutableData();
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) {
      const double v = e.Scale(inverse[i * n + j], j, i);
      CheckFinite(v, 0.0);
      out[i * n + j] = {v, 0.0};
    }
  // A singular matrix rarely leaves an exact zero pivot; rounding leaves a
  // residue and an inverse of noise.
  if (SingularByCondition(OneNorm(scaled, n) * OneNorm(inverse, n), n)) throw ECalcError("Singular matrix");
  return r;
}

TQuantity TransposeQuantity(const TQuantity& q, bool conjugate) {
  RequireNumeric(q);
  if (!q.IsArray) {
    TQuantity r = q;
    if (conjugate) r.Im = 0.0 - r.Im;  // no negative zero for a real value
    return r;
  }
  TQuantity r;
  InitArrayForOverwrite(r, q.Cols, q.Rows);
  r.Dims = q.Dims;
  r.IsLogical = q.IsLogical;
  TComplexValue* out = r.Items.MutableData();
  const TComplexValue* in = q.Items.Data();
  for (int32_t i = 0; i < q.Rows; ++i)
    for (int32_t j = 0; j < q.Cols; ++j) {
      TComplexValue v = in[i * q.Cols + j];
      if (conjugate) v.Im = 0.0 - v.Im;
      out[j * q.Rows + i] = v;
    }
  return r;
}

namespace {

enum class TCompareOp { Eq, Ne, Lt, Gt, Le, Ge, Unknown };

TCompareOp CompareOpOf(std::string_view op) {
  if (op == "==") return TCompareOp::Eq;
  if (op == "~=" || op == "!=") return TCompareOp::Ne;
  if (op == "<") return TCompareOp::Lt;
  if (op == ">") return TCompareOp::Gt;
  if (op == "<=") return TCompareOp::Le;
  if (op == ">=") return TCompareOp::Ge;
  return TCompareOp::Unknown;
}

inline bool CompareScalars(TCompareOp op, TComplexValue a, TComplexValue b) {
  switch (op) {
    case TCompareOp::Eq: return a.Re == b.Re && a.Im == b.Im;
    case TCompareOp::Ne: return !(a.Re == b.Re && a.Im == b.Im);
    case TCompareOp::Lt: return a.Re < b.Re;
    case TCompareOp::Gt: return a.Re > b.Re;
    case TCompareOp::Le: return a.Re <= b.Re;
    case TCompareOp::Ge: return a.Re >= b.Re;
    case TCompareOp::Unknown: break;
  }
  throw ECalcError("Unknown comparison operator");
}

// Shape of an element-wise logical result; a and b are checked already.
// With `zeroed` false the caller writes every element.
TQuantity LogicalResultShape(const TQuantity& a, const TQuantity& b, const char* shapeMessage,
                             bool zeroed = true) {
  if (a.IsArray && b.IsArray && (a.Rows != b.Rows || a.Cols != b.Cols))
    throw ECalcError(shapeMessage);
  const TQuantity& shape = a.IsArray ? a : b;
  TQuantity r;
  if (zeroed)
    InitArray(r, shape.Rows, shape.Cols);
  else
    InitArrayForOverwrite(r, shape.Rows, shape.Cols);
  r.IsLogical = true;
  return r;
}

// Element-wise comparison of x and y (at least one an array, shapes checked)
// into count logical elements, with the operator fixed at compile time.
template <TCompareOp Op>
void CompareElements(const TQuantity& x, const TQuantity& y, TComplexValue* out, int32_t count) {
  if (x.IsArray && y.IsArray) {
    const TComplexValue* a = x.Items.Data();
    const TComplexValue* b = y.Items.Data();
    for (int32_t p = 0; p < count; ++p) out[p] = {CompareScalars(Op, a[p], b[p]) ? 1.0 : 0.0, 0.0};
  } else if (x.IsArray && Op != TCompareOp::Eq && Op != TCompareOp::Ne) {
    // Ordered: real parts only, as plain numbers.
    const double* a = &x.Items.Data()[0].Re;
    const double b = y.Re;
    double* to = &out[0].Re;
    for (int32_t k = 0; k < 2 * count; k += 2) {
      to[k] = CompareScalars(Op, {a[k], 0.0}, {b, 0.0}) ? 1.0 : 0.0;
      to[k + 1] = 0.0;
    }
  } else if (x.IsArray) {
    const TComplexValue* a = x.Items.Data();
    const TComplexValue b{y.Re, y.Im};
    for (int32_t p = 0; p < count; ++p) out[p] = {CompareScalars(Op, a[p], b) ? 1.0 : 0.0, 0.0};
  } else {
    const TComplexValue a{x.Re, x.Im};
    const TComplexValue* b = y.Items.Data();
    for (int32_t p = 0; p < count; ++p) out[p] = {CompareScalars(Op, a, b[p]) ? 1.0 : 0.0, 0.0};
  }
}

}  // namespace

TQuantity CompareQuantities(std::string_view op, const TQuantity& a, const TQuantity& b) {
  RequireNumeric(a);
  RequireNumeric(b);
  const TCompareOp code = CompareOpOf(op);
  if (code != TCompareOp::Eq && code != TCompareOp::Ne) {
    RequireReal(a);
    RequireReal(b);
  }
  TQuantity x = a, y = b;
  ZeroAdoptsDimension(x, y);
  if (!SameDimension(x, y)) throw ECalcError("Comparison requires compatible dimensions");
  if (!x.IsArray && !y.IsArray) return MakeLogical(CompareScalars(code, {x.Re, x.Im}, {y.Re, y.Im}));
  if (code == TCompareOp::Unknown) {
    // Fails at the first element, and not at all without elements.
    TQuantity r = LogicalResultShape(x, y, "Comparison array dimensions must agree");
    if (ElementCount(r) > 0) CompareScalars(code, ElementValue(x, 0), ElementValue(y, 0));
    return r;
  }
  TQuantity r = LogicalResultShape(x, y, "Comparison array dimensions must agree", false);
  TComplexValue* out = r.Items.MutableData();
  const int32_t count = ElementCount(r);
  switch (code) {
    case TCompareOp::Eq: CompareElements<TCompareOp::Eq>(x, y, out, count); break;
    case TCompareOp::Ne: CompareElements<TCompareOp::Ne>(x, y, out, count); break;
    case TCompareOp::Lt: CompareElements<TCompareOp::Lt>(x, y, out, count); break;
    case TCompareOp::Gt: CompareElements<TCompareOp::Gt>(x, y, out, count); break;
    case TCompareOp::Le: CompareElements<TCompareOp::Le>(x, y, out, count); break;
    case TCompareOp::Ge: CompareElements<TCompareOp::Ge>(x, y, out, count); break;
    case TCompareOp::Unknown: break;
  }
  r.Items.MarkFinite();  // zeros and ones
  r.Items.MarkReal();
  return r;
}

TQuantity LogicalNot(const TQuantity& a) {
  RequireReal(a);
  if (!IsDimensionless(a)) throw ECalcError("Logical negation requires dimensionless values");
  if (!a.IsArray) return MakeLogical(a.Re == 0.0);
  TQuantity r;
  InitArray(r, a.Rows, a.Cols);
  r.IsLogical = true;
  TComplexValue* out = r.Items.MutableData();
  const int32_t count = ElementCount(r);
  for (int32_t p = 0; p < count; ++p) out[p].Re = a.Items[static_cast<size_t>(p)].Re == 0.0 ? 1.0 : 0.0;
  return r;
}

TQuantity LogicalAndOr(const TQuantity& a, const TQuantity& b, bool isAnd) {
  RequireReal(a);
  RequireReal(b);
  if (!IsDimensionless(a) || !IsDimensionless(b))
    throw ECalcError("Logical operators require dimensionless values");
  auto combine = [isAnd](double x, double y) {
    return isAnd ? (x != 0.0 && y != 0.0) : (x != 0.0 || y != 0.0);
  };
  if (!a.IsArray && !b.IsArray) return MakeLogical(combine(a.Re, b.Re));
  TQuantity r = LogicalResultShape(a, b, "Logical array dimensions must agree");
  TComplexValue* out = r.Items.MutableData();
  const int32_t count = ElementCount(r);
  for (int32_t p = 0; p < count; ++p)
    out[p].Re = combine(ElementRe(a, p), ElementRe(b, p)) ? 1.0 : 0.0;
  return r;
}
