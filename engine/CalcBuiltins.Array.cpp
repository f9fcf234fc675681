// Array family: zeros, ones, eye, mod, diag, sort, setdiff and eig.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "engine/CalcBuiltins.h"
#include "engine/SymmetricEigen.h"
#include "engine/WorkBudget.h"

namespace {

// Implements the array builtins and the argument helpers that go with them. ArrayBuiltin checks
// the arguments, picks the function by name, and at the end requires finite results; a name it
// does not know gives false. Sizes and offsets pass through IntegerArgument before an array is
// made from them. sort and setdiff order index permutations rather than the data, and they and eig
// charge their work to the budget before starting it. Matrix elements are stored row by row, and
// much of the index arithmetic here relies on that.
constexpr int MaxEigenOrder = 256;

[[noreturn]] void Fail(const std::string& message) { throw ECalcError(message); }

// Comparisons of sorting n values.
int64_t SortOperations(int64_t n) {
  // Finds the smallest count of at least 1 with 2^levels >= n: 1000 values need 10 levels and are
  // charged as 10000 operations.
  int64_t levels = 1;
  while ((int64_t{1} << levels) < n) ++levels;
  return n * levels;
}

bool IsOneOf(const std::string& name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// outCount must be at least 1. The other results are left as new quantities, and a function with a
// second output sets results[1] after this call, since assign would overwrite it.
void SetFirstResult(TQuantities& results, int outCount, TQuantity value) {
  results.assign(static_cast<size_t>(outCount), TQuantity());
  results[0] = std::move(value);
}

TQuantity DimensionlessScalar(double value) { return MakeScalar(value); }

// zeros, ones and eye share their size arguments.
TQuantity FilledArray(const std::string& name, const TQuantities& args) {
  int32_t rows, cols;
  // A single array holds both sizes, while a single number means a square, so zeros(3) is 3 by 3.
  if (args.size() == 1 && args[0].IsArray) {
    const TQuantity& sizes = args[0];
    if (ElementCount(sizes) != 2) Fail(name + " size vector must contain [rows columns].");
    rows = IntegerArgument(LinearElementAt(sizes, 0), name, 0, MaxArrayElements);
    cols = IntegerArgument(LinearElementAt(sizes, 1), name, 0, MaxArrayElements);
  } else {
    rows = IntegerArgument(args[0], name, 0, MaxArrayElements);
    cols = args.size() == 2 ? IntegerArgument(args[1], name, 0, MaxArrayElements) : rows;
  }
  TQuantity result = MakeArray(rows, cols);
  if (name == "ones") {
    TComplexValue* out = result.Items.MutableData();
    for (int32_t i = 0; i < result.Items.Count(); ++i) out[i] = {1.0, 0.0};
  } else if (name == "eye") {
    const int32_t n = std::min(rows, cols);
    // Row r, column c is stored at r * cols + c. In a 2 by 3 array the ones go to 0 and 4.
    for (int32_t k = 0; k < n; ++k) SetElement(result, k * cols + k, 1.0);
  }
  return result;
}

// A matrix with more than one row and column gives its diagonal as a column; a vector or scalar
// gives a square matrix with its elements on that diagonal. A positive k lies above the main
// diagonal, a negative one below.
TQuantity Diag(const TQuantities& args) {
  const int k = args.size() == 2 ? IntegerArgument(args[1], "diag", -MaxArrayElements, MaxArrayElements) : 0;
  const TQuantity& a = args[0];
  if (a.IsArray && a.Rows > 1 && a.Cols > 1) {
    const int64_t sr = std::max(-k, 0), sc = std::max(k, 0);
    // The diagonal starts at row sr, column sc and runs to the nearer edge: a 3 by 4 matrix with k
    // = 2 has min(3, 2) = 2 elements, stored at 2 and 7. An offset beyond the matrix makes the
    // minimum negative, which becomes an empty result.
    const int64_t n = std::max<int64_t>(0, std::min<int64_t>(a.Rows - sr, a.Cols - sc));
    TQuantity result = MakeArray(static_cast<int32_t>(n), 1, a.Dims, a.IsLogical);
    for (int64_t p = 0; p < n; ++p) {
      const TComplexValue e = a.Items[static_cast<size_t>((p + sr) * a.Cols + p + sc)];
      SetElement(result, static_cast<int32_t>(p), e.Re, e.Im);
    }
    return result;
  }
  const int64_t n = ElementCount(a);
  // The offset enlarges the matrix: 3 elements with k = -1 need 4 by 4 and start at row 1, column
  // 0.
  const int64_t m = n + std::abs(k);
  TQuantity result = MakeArray(static_cast<int32_t>(m), static_cast<int32_t>(m), a.Dims, a.IsLogical);
  const int64_t r0 = std::max(-k, 0), c0 = std::max(k, 0);
  for (int64_t p = 0; p < n; ++p) {
    const TComplexValue e = ElementValue(a, LinearToStorageIndex(a, static_cast<int32_t>(p)));
    SetElement(result, static_cast<int32_t>((p + r0) * m + p + c0), e.Re, e.Im);
  }
  return result;
}

// The stable ascending order of a vector's real parts by a radix sort, when
// no element is NaN: without NaN every stable sort gives the permutation the
// merge sort of SortPermutation gives. False (perm unspecified) with a NaN.
bool StablePermutationWithoutNaN(TIndexList& perm, const TQuantity& x) {
  const int32_t n = ElementCount(x);
  const TComplexValue* in = x.Items.Data();
  // Keys whose unsigned order is the order of the numbers; -0 keys as +0.
  std::vector<uint64_t> keys(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) {
    const double v = in[k].Re;
    // NaN is the one value that differs from itself.
    if (v != v) return false;
    uint64_t bits;
    // Both zeros get one key and so keep their input order. Sort copies the values from x, so a
    // minus sign on a zero is not lost.
    const double value = v == 0.0 ? 0.0 : v;
    std::memcpy(&bits, &value, sizeof bits);
    // The bits of positive doubles already rise with the value, and setting the top bit lifts them
    // above the negatives. Negative doubles run the other way, so inverting their bits corrects
    // the order and clears the top bit.
    keys[k] = (bits >> 63) ? ~bits : bits | (uint64_t{1} << 63);
  }
  // One pass counts the digits of all eight bytes. The counts stay right for later passes, because
  // those reorder the keys without changing them.
  std::vector<uint32_t> counts(8 * 256, 0);
  for (uint64_t key : keys)
    for (int b = 0; b < 8; ++b) ++counts[b * 256 + ((key >> (8 * b)) & 0xff)];
  perm.resize(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) perm[k] = k;
  std::vector<uint64_t> keysNext(static_cast<size_t>(n));
  TIndexList permNext(static_cast<size_t>(n));
  for (int b = 0; b < 8; ++b) {
    uint32_t* count = &counts[b * 256];
    // A byte shared by all keys would move nothing, so its pass is skipped. With n = 0 this holds
    // for each pass.
    bool allOne = false;
    for (int d = 0; d < 256; ++d) allOne = allOne || count[d] == static_cast<uint32_t>(n);
    if (allOne) continue;  // every key has this digit
    uint32_t start = 0;
    // Turns counts into start positions: 2, 0, 3 become 0, 2, 2.
    for (int d = 0; d < 256; ++d) {
      const uint32_t c = count[d];
      count[d] = start;
      start += c;
    }
    // Keys are placed in their present order, so equal digits keep the order reached by the lower
    // bytes. The whole sort depends on that.
    for (int32_t k = 0; k < n; ++k) {
      const uint32_t at = count[(keys[k] >> (8 * b)) & 0xff]++;
      keysNext[at] = keys[k];
      permNext[at] = perm[k];
    }
    keys.swap(keysNext);
    perm.swap(permNext);
  }
  return true;
}

void Sort(const TQuantities& args, int outCount, TQuantities& results) {
  if (outCount != 1 && outCount != 2) Fail("sort returns values and optionally indices.");
  const TQuantity& x = args[0];
  if (!x.IsArray) {
    SetFirstResult(results, outCount, x);
    if (outCount == 2) results[1] = DimensionlessScalar(1.0);
    return;
  }
  // A vector is one sort; a matrix is one sort of Rows values for each column.
  ChargeWork(x.Rows == 1 || x.Cols == 1 ? SortOperations(ElementCount(x)) : x.Cols * SortOperations(x.Rows),
             2 * SlowOperationsPerStep);
  TIndexList perm;
  // When a NaN stops the radix sort, perm is filled anew by SortPermutation below.
  if ((x.Rows == 1 || x.Cols == 1) && StablePermutationWithoutNaN(perm, x)) {
    TQuantity values;
    InitArrayForOverwrite(values, x.Rows, x.Cols);  // every element is written below
    values.Dims = x.Dims;
    values.IsLogical = x.IsLogical;
    TComplexValue* outValues = values.Items.MutableData();
    const TComplexValue* in = x.Items.Data();
    for (size_t p = 0; p < perm.size(); ++p) outValues[p] = in[perm[p]];
    SetFirstResult(results, outCount, std::move(values));
    if (outCount == 2) {
      TQuantity indices;
      InitArrayForOverwrite(indices, x.Rows, x.Cols);
      TComplexValue* outIndices = indices.Items.MutableData();
      // perm counts from 0, the indices returned to the user from 1.
      for (size_t p = 0; p < perm.size(); ++p) outIndices[p] = {perm[p] + 1.0, 0.0};
      results[1] = std::move(indices);
    }
    return;
  }
  TQuantity values = MakeArray(x.Rows, x.Cols, x.Dims, x.IsLogical);
  TQuantity indices = MakeArray(x.Rows, x.Cols);
  TComplexValue* outValues = values.Items.MutableData();
  TComplexValue* outIndices = indices.Items.MutableData();
  // A vector gets this far just when it holds a NaN.
  if (x.Rows == 1 || x.Cols == 1) {
    // Linear and storage order agree for a vector.
    SortPermutation(perm, x);
    for (size_t p = 0; p < perm.size(); ++p) {
      outValues[p] = x.Items[static_cast<size_t>(perm[p])];
      outIndices[p] = {perm[p] + 1.0, 0.0};
    }
  } else {
    // The elements of a column lie x.Cols apart in storage, so each column is copied into a
    // one-column array for SortPermutation. The indices are therefore row numbers within that
    // column.
    TQuantity column = MakeArray(x.Rows, 1);
    for (int32_t c = 0; c < x.Cols; ++c) {
      TComplexValue* col = column.Items.MutableData();
      for (int32_t r = 0; r < x.Rows; ++r) col[r] = x.Items[static_cast<size_t>(r * x.Cols + c)];
      SortPermutation(perm, column);
      for (int32_t r = 0; r < x.Rows; ++r) {
        outValues[r * x.Cols + c] = column.Items[static_cast<size_t>(perm[r])];
        outIndices[r * x.Cols + c] = {perm[r] + 1.0, 0.0};
      }
    }
  }
  SetFirstResult(results, outCount, std::move(values));
  if (outCount == 2) results[1] = std::move(indices);
}

// Walks a in ascending order and looks each value up in the sorted b. The result is ascending
// without repeats, and the indices refer to a: [3 1 3 2] without [2] gives [1 3] with indices [2
// 1].
void SetDiff(const TQuantities& args, int outCount, TQuantities& results) {
  if (outCount != 1 && outCount != 2) Fail("setdiff returns values and optionally indices.");
  // Copies, so that ZeroAdoptsDimension can adjust a dimension without touching the arguments.
  TQuantity a = args[0];
  TQuantity b = args[1];
  for (const TQuantity* q : {&a, &b})
    if (RowsOf(*q) > 1 && ColsOf(*q) > 1) Fail("setdiff currently requires vectors.");
  ZeroAdoptsDimension(a, b);
  // An empty vector has no values to compare, so its dimension is not held against the other one.
  if (ElementCount(a) > 0 && ElementCount(b) > 0 && !SameDimension(a, b))
    Fail("setdiff requires compatible dimensions.");
  ChargeWork(SortOperations(ElementCount(a)) + 2 * SortOperations(ElementCount(b)), 2 * SlowOperationsPerStep);
  TIndexList pa, pb;
  SortPermutation(pa, a);
  SortPermutation(pb, b);
  auto keyA = [&a](int32_t k) { return ElementValue(a, LinearToStorageIndex(a, k)); };
  auto keyB = [&b](int32_t k) { return ElementRe(b, LinearToStorageIndex(b, k)); };
  TComplexArray kept;
  TRealArray keptIndex;
  for (int32_t position : pa) {
    const TComplexValue e = keyA(position);
    // Equal values are neighbours in pa, so a look at the last kept one is enough. The sort is
    // stable, so the first occurrence in a is the one kept.
    if (!kept.empty() && kept.back().Re == e.Re) continue;
    bool found = false;
    // With an empty b, hi starts at -1 and the loop does not run, so nothing is removed.
    int64_t lo = 0, hi = static_cast<int64_t>(pb.size()) - 1;
    while (lo <= hi) {
      const int64_t mid = lo + (hi - lo) / 2;
      const double v = keyB(pb[static_cast<size_t>(mid)]);
      if (v == e.Re) {
        found = true;
        break;
      }
      if (v < e.Re) lo = mid + 1;
      else hi = mid - 1;
    }
    if (found) continue;
    kept.push_back(e);
    keptIndex.push_back(position + 1.0);
  }
  const int32_t j = static_cast<int32_t>(kept.size());
  // The result follows the direction of a: a row gives a row, otherwise a column.
  const bool row = RowsOf(a) == 1;
  TQuantity values = MakeArray(row ? 1 : j, row ? j : 1, a.Dims, a.IsLogical);
  TQuantity indices = MakeArray(row ? 1 : j, row ? j : 1);
  for (int32_t p = 0; p < j; ++p) {
    SetElement(values, p, kept[p].Re, kept[p].Im);
    SetElement(indices, p, keptIndex[p]);
  }
  SetFirstResult(results, outCount, std::move(values));
  if (outCount == 2) results[1] = std::move(indices);
}

void Eig(const TQuantities& args, int outCount, TQuantities& results) {
  if (outCount != 1 && outCount != 2) Fail("eig returns eigenvalues, or [vectors, diagonal].");
  const TQuantity& a = args[0];
  const int32_t n = RowsOf(a);
  if (ColsOf(a) != n || n < 1 || n > MaxEigenOrder)
    Fail("eig requires a non-empty square matrix of order at most " + std::to_string(MaxEigenOrder) + ".");
  // The charge grows with the cube of the order, and eigenvalues alone count half: order 100 costs
  // 500000 instead of 1000000.
  ChargeWork(static_cast<int64_t>(n) * n * n / (outCount == 1 ? 2 : 1));
  TDims dims = a.Dims;
  // Stays empty when eig gets one matrix, and is passed to the solver like that.
  TRealArray bMatrix;
  if (args.size() == 2) {
    const TQuantity& b = args[1];
    if (RowsOf(b) != n || ColsOf(b) != n) Fail("eig matrices must have equal square dimensions.");
    bMatrix.resize(static_cast<size_t>(n) * n);
    for (int32_t i = 0; i < n * n; ++i) bMatrix[i] = ElementRe(b, i);
    // With a second matrix the problem is a*v = lambda*b*v, so the eigenvalues have the dimension
    // of a divided by that of b, and the exponents are subtracted.
    for (int d = 0; d < 3; ++d) dims[d] -= b.Dims[d];
  }
  TRealArray aMatrix(static_cast<size_t>(n) * n);
  for (int32_t i = 0; i < n * n; ++i) aMatrix[i] = ElementRe(a, i);
  TRealArray values, vectors;
  if (outCount == 1) {
    SolveSymmetricEigenValues(aMatrix, bMatrix, n, values);
    TQuantity column = MakeArray(n, 1, dims);
    for (int32_t p = 0; p < n; ++p) SetElement(column, p, values[p]);
    SetFirstResult(results, outCount, std::move(column));
    return;
  }
  SolveSymmetricEigen(aMatrix, bMatrix, n, values, vectors);
  // The vectors are made without dims; the eigenvalues on the diagonal carry them.
  TQuantity v = MakeArray(n, n);
  TComplexValue* out = v.Items.MutableData();
  for (int32_t k = 0; k < n * n; ++k) out[k] = {vectors[k], 0.0};
  TQuantity diagonal = MakeArray(n, n, dims);
  for (int32_t p = 0; p < n; ++p) SetElement(diagonal, p * n + p, values[p]);
  SetFirstResult(results, outCount, std::move(v));
  results[1] = std::move(diagonal);
}

// Floored modulo of two real numbers in extended precision; b = 0 gives a.
double ModReal(double a, double b) {
  if (b == 0.0) return a;
  using Real = long double;
  const Real q = static_cast<Real>(a) / static_cast<Real>(b);
  // trunc goes towards zero, so a negative quotient that is not whole needs one less to be the
  // floor. For -7 and 3, -2.33 gives -2 and then -3, and the result is -7 + 9 = 2.
  Real f = std::trunc(q);
  if (q < f) f -= 1;
  const Real r = std::round(q);  // halves away from zero
  double result;
  // With a fractional divisor, a quotient this close to a whole number counts as whole, so 0.3 mod
  // 0.1 is 0 and not almost 0.1. The test for r = 0 prevents a division by zero.
  if (b != std::trunc(b) && r != 0 && std::fabs((q - r) / r) <= 2.220446049250313e-16L)
    result = 0.0;
  else
    result = static_cast<double>(static_cast<Real>(a) - static_cast<Real>(b) * f);
  // A zero result takes the sign of the divisor, and WholeMod does the same so that both agree.
  if (result == 0.0) result = std::copysign(0.0, b);
  return result;
}

// A whole number of magnitude below 2^31 (not 0 for a divisor): with two of
// them, the quotient lies at least 2^-31 (relatively) from any other whole
// number, so double arithmetic finds the floor that ModReal finds, and the
// remainder is exact.
inline bool WholeModulusOperand(double x) { return std::fabs(x) < 2147483648.0 && x == std::trunc(x); }

// ModReal of two whole numbers of magnitude below 2^31, b not 0.
inline double WholeMod(double a, double b) {
  if (b == 0.0) return a;
  // The result has the sign of b: for 7 and -3 the floor of -2.33 is -3, which leaves 7 - 9 = -2.
  const double result = a - b * std::floor(a / b);
  return result == 0.0 ? std::copysign(0.0, b) : result;
}

}  // namespace

void CheckArgumentCount(const TQuantities& args, const std::string& name, int lo, int hi) {
  const int count = static_cast<int>(args.size());
  if (count < lo || count > hi) Fail(name + " received an invalid number of arguments.");
}

int IntegerArgument(const TQuantity& q, const std::string& name, int lo, int hi) {
  RequireScalar(q);
  RequireReal(q);
  const double v = q.Re;
  // The order of the tests matters: the cast to int64_t is defined because NaN, infinities and
  // values outside the int limits have already been turned away.
  const bool accepted = IsDimensionless(q) && std::isfinite(v) && v >= lo && v <= hi &&
                        v == static_cast<double>(static_cast<int64_t>(v));
  if (!accepted)
    Fail(name + " requires an integer between " + std::to_string(lo) + " and " + std::to_string(hi) + ".");
  return static_cast<int>(v);
}

// A merge sort from the bottom up that moves positions and leaves q unchanged. The entries of perm
// are linear positions counted from 0, and the keys are the real parts, read once in advance.
void SortPermutation(TIndexList& perm, const TQuantity& q) {
  const int32_t n = ElementCount(q);
  std::vector<double> keys(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) keys[k] = ElementRe(q, LinearToStorageIndex(q, k));
  perm.resize(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) perm[k] = k;
  TIndexList merged(static_cast<size_t>(n));
  // Sorted runs of this width are merged in pairs, so 5 values pass through widths 1, 2 and 4. The
  // 64-bit type keeps the doubling and lo + 2 * width from overflowing.
  for (int64_t width = 1; width < n; width *= 2) {
    for (int64_t lo = 0; lo < n; lo += 2 * width) {
      // Both limits are cut at n. A last run without a partner has mid equal to hi and is simply
      // copied.
      const int64_t mid = std::min<int64_t>(lo + width, n), hi = std::min<int64_t>(lo + 2 * width, n);
      int64_t i = lo, j = mid, out = lo;
      while (out < hi) {
        // On equal keys the left run goes first, which makes the sort stable; SetDiff relies on
        // this for its indices.
        if (i < mid && (j >= hi || keys[perm[i]] <= keys[perm[j]]))
          merged[out++] = perm[i++];
        else
          merged[out++] = perm[j++];
      }
    }
    perm.swap(merged);
  }
}

// Takes its operands by value because ZeroAdoptsDimension may adjust them before the dimensions
// are compared.
TQuantity ModQuantity(TQuantity a, TQuantity b) {
  ZeroAdoptsDimension(a, b);
  if (!SameDimension(a, b)) Fail("mod requires compatible physical dimensions.");
  if (!a.IsArray && !b.IsArray) {
    TQuantity result = a;
    // The result starts as a copy of a, so a logical flag would stay on what is now a number.
    result.IsLogical = false;
    result.Re = ModReal(a.Re, b.Re);
    return result;
  }
  if (a.IsArray && b.IsArray && (a.Rows != b.Rows || a.Cols != b.Cols))
    Fail("mod array dimensions must agree, or one argument must be a scalar.");
  const TQuantity& shape = a.IsArray ? a : b;
  TQuantity result;
  InitArrayForOverwrite(result, shape.Rows, shape.Cols);  // every element is written below
  result.Dims = a.Dims;
  TComplexValue* out = result.Items.MutableData();
  const int32_t count = ElementCount(shape);
  // A whole scalar divisor allows plain double arithmetic for the elements that are whole as well;
  // the others still go through ModReal one by one.
  if (a.IsArray && !b.IsArray && WholeModulusOperand(b.Re)) {
    const TComplexValue* in = a.Items.Data();
    const double divisor = b.Re;
    bool finite = true;
    for (int32_t i = 0; i < count; ++i) {
      const double x = in[i].Re;
      const double r = WholeModulusOperand(x) ? WholeMod(x, divisor) : ModReal(x, divisor);
      out[i] = {r, in[i].Im};
      // A comparison with NaN is false, so NaN clears the flag just as an infinity does. The
      // single & evaluates both tests without a branch.
      finite &= (std::fabs(r) <= std::numeric_limits<double>::max()) &
                (std::fabs(in[i].Im) <= std::numeric_limits<double>::max());
    }
    // Checked in the same pass, so the caller's check reads nothing again.
    if (finite) result.Items.MarkFinite();
    // Imaginary parts are copied from a, so the result is known to be real when a is.
    if (a.Items.KnownReal()) result.Items.MarkReal();
    return result;
  }
  // A scalar operand is read with the running index too, so ElementRe has to give its value for
  // each i.
  for (int32_t i = 0; i < count; ++i)
    out[i] = {ModReal(ElementRe(a, i), ElementRe(b, i)), ElementIm(a, i)};
  return result;
}

bool ArrayBuiltin(const std::string& name, const TQuantities& args, int outCount, TQuantities& results) {
  results.clear();
  for (const TQuantity& q : args) RequireNumeric(q);
  // diag is absent from this list: it accepts complex elements and copies both parts.
  if (IsOneOf(name, {"zeros", "ones", "eye", "sort", "setdiff", "eig", "mod"}))
    for (const TQuantity& q : args) RequireReal(q);
  const bool multiOutput = IsOneOf(name, {"sort", "setdiff", "eig"});
  // A request for several outputs from a function with one is answered with false. The three
  // functions in the list check for 1 or 2 outputs themselves and throw.
  if (outCount != 1 && !multiOutput) return false;
  if (name == "zeros" || name == "ones" || name == "eye") {
    CheckArgumentCount(args, name, 1, 2);
    SetFirstResult(results, outCount, FilledArray(name, args));
  } else if (name == "mod") {
    CheckArgumentCount(args, name, 2, 2);
    SetFirstResult(results, outCount, ModQuantity(args[0], args[1]));
  } else if (name == "diag") {
    CheckArgumentCount(args, name, 1, 2);
    SetFirstResult(results, outCount, Diag(args));
  } else if (name == "sort") {
    CheckArgumentCount(args, name, 1, 1);
    Sort(args, outCount, results);
  } else if (name == "setdiff") {
    CheckArgumentCount(args, name, 2, 2);
    SetDiff(args, outCount, results);
  } else if (name == "eig") {
    CheckArgumentCount(args, name, 1, 2);
    Eig(args, outCount, results);
  } else {
    return false;
  }
  // Runs for each handled function, so an infinity or NaN does not leave here as a result.
  for (const TQuantity& q : results) RequireFinite(q);
  return true;
}
