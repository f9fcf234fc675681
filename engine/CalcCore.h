#pragma once

// Values of the calculation language: quantities with units, arrays, function
// handles; their text forms, operators and indexing.

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/CalcError.h"
#include "engine/ComplexValues.h"
#include "engine/Units.h"

// Exponents of kg, m and s, in that order.
using TDims = std::array<double, 3>;

inline constexpr int32_t MaxArrayElements = 262144;
// Bytes that the element storage of all arrays alive at once may take; an
// array beyond it raises OutOfMemoryMessage.
inline constexpr int64_t MaxArrayMemory = int64_t{1} << 30;
inline constexpr std::array<const char*, 3> BaseUnitSymbols{"kg", "m", "s"};

// Element storage of an array: compact {Re, Im} pairs, shared between copies
// and made unique before the first write (copy on write). Every element is a
// plain scalar with the array's Dims and logical flag, so only the numbers are
// kept. Reading: q.Items[i].Re, q.Items.Data(). Writing: q.Items.MutableData().
class TQuantityItems {
public:
  int32_t Count() const { return Store ? ViewCount : 0; }
  bool Empty() const { return Count() == 0; }
  const TComplexValue& operator[](size_t index) const { return Store->Data[index]; }
  const TComplexValue* Data() const { return Store ? Store->Data : nullptr; }
  const TComplexValue* begin() const { return Data(); }
  const TComplexValue* end() const { return Data() + Count(); }
  // Makes the storage this value's own, then gives write access.
  TComplexValue* MutableData();
  // Fresh storage of count zero elements (never shared).
  void Reset(int32_t count);
  // Fresh storage of count elements of undefined value, for a caller that
  // writes every one of them (never shared).
  void ResetForOverwrite(int32_t count);
  // Fresh storage for capacity elements that holds none yet (see Append).
  void ResetEmpty(int32_t capacity);
  // Adds count elements after the last one. The storage is extended in place
  // when nothing was added after this value's elements before (even when it is
  // shared: the others do not see past their own elements), else it is copied
  // into larger storage; so a row that grows one element at a time is copied
  // a logarithmic number of times.
  void Append(const TComplexValue* data, int32_t count);
  // True when every element's parts are finite. Remembers how far shared
  // storage was found finite, so a stored row that grows is not read again.
  bool AllFinite() const;
  // For a producer that has checked every element it wrote: AllFinite needs
  // no more reading.
  void MarkFinite() const;
  bool KnownFinite() const { return !Store || Store->Finite.load() >= ViewCount; }
  // True when no element has an imaginary part other than 0; remembered as
  // AllFinite is.
  bool AllReal() const;
  // For a producer that wrote imaginary parts of 0 only.
  void MarkReal() const;
  bool KnownReal() const { return !Store || Store->Real.load() >= ViewCount; }
  void Clear() { Store.reset(); }
  // True when no other value holds this storage, so writing to it changes
  // nothing else.
  bool Unique() const { return Store && Store.use_count() == 1; }
  bool SharesStorageWith(const TQuantityItems& other) const {
    return Store && Store == other.Store;
  }

private:
  // Elements in memory that large arrays hand on to the next array instead of
  // returning it to the system (see CalcCore.cpp).
  struct TBuffer {
    TComplexValue* Data = nullptr;
    int32_t Count = 0;               // elements allocated
    std::atomic<int32_t> Used{0};    // elements written by some value, from the start
    std::atomic<int32_t> Finite{0};  // leading elements known finite (0 after a write access)
    std::atomic<int32_t> Real{0};    // leading elements known real (0 after a write access)
    explicit TBuffer(int32_t count);
    ~TBuffer();
    TBuffer(const TBuffer&) = delete;
    TBuffer& operator=(const TBuffer&) = delete;
  };
  std::shared_ptr<TBuffer> Store;
  int32_t ViewCount = 0;  // this value's elements: the first ViewCount of the storage
};

struct TQuantity {
  double Re = 0.0;               // real part in SI base units (scalars)
  double Im = 0.0;               // imaginary part in SI base units (scalars)
  TDims Dims{0.0, 0.0, 0.0};     // exponents of kg, m, s (of the whole array for arrays)
  bool IsArray = false;
  bool IsLogical = false;        // logical 0/1 (every element, for arrays)
  int32_t Rows = 0;
  int32_t Cols = 0;
  TQuantityItems Items;          // row-major: element (i, j) at i * Cols + j (0-based)
  const void* FunctionObject = nullptr;  // not owned; non-null makes a function handle
  std::string FunctionName;
};

using TQuantities = std::vector<TQuantity>;

// Bytes of element storage held by the arrays alive now (variables,
// temporaries, captured scopes), counted at allocation and free.
int64_t ArrayMemoryInUse();

// ---- constructors and shape ----------------------------------------------

TQuantity MakeScalar(double value);
TQuantity MakeScalar(double value, const TDims& dims);
TQuantity MakeComplex(double re, double im);
TQuantity MakeLogical(bool value);
// q becomes a fresh dimensionless, non-logical rows x cols array of zeros.
// Raises "Array size limit is 262144 elements" for a negative or too large shape.
void InitArray(TQuantity& q, int32_t rows, int32_t cols);
// InitArray with elements of undefined value, for a caller that writes every one.
void InitArrayForOverwrite(TQuantity& q, int32_t rows, int32_t cols);
// InitArray on a fresh value, then Dims and IsLogical set.
TQuantity MakeArray(int32_t rows, int32_t cols, const TDims& dims = {0.0, 0.0, 0.0},
                    bool isLogical = false);

int32_t RowsOf(const TQuantity& q);       // 1 for a scalar
int32_t ColsOf(const TQuantity& q);       // 1 for a scalar
int32_t ElementCount(const TQuantity& q); // 1 for a scalar

// Element at 0-based row-major storage index as a scalar with the array's Dims
// and logical flag; a scalar yields a copy of itself whatever the index. No
// bounds check.
TQuantity ElementAt(const TQuantity& q, int32_t index);
// K-th element (0-based) in column order; a scalar yields itself.
TQuantity LinearElementAt(const TQuantity& q, int32_t k);
// Storage index of the K-th element in column order (0 for a scalar).
int32_t LinearToStorageIndex(const TQuantity& q, int32_t k);

// Fast element reads for hot loops (0-based storage index; a scalar broadcasts).
inline double ElementRe(const TQuantity& q, int32_t index) {
  return q.IsArray ? q.Items[static_cast<size_t>(index)].Re : q.Re;
}
inline double ElementIm(const TQuantity& q, int32_t index) {
  return q.IsArray ? q.Items[static_cast<size_t>(index)].Im : q.Im;
}
inline TComplexValue ElementValue(const TQuantity& q, int32_t index) {
  return q.IsArray ? q.Items[static_cast<size_t>(index)] : TComplexValue{q.Re, q.Im};
}
// Writes one element of an array (made unique first), or Re/Im of a scalar.
void SetElement(TQuantity& q, int32_t index, double re, double im = 0.0);

// ---- checks ---------------------------------------------------------------

bool HasImag(const TQuantity& q);
// "A function reference cannot be used as a numeric value."
void RequireNumeric(const TQuantity& q);
// RequireNumeric, then "This operation requires real values. Use real, imag or abs for complex values."
void RequireReal(const TQuantity& q);
// RequireNumeric, then EArrayScalarOperation "This operation requires a scalar." for an array.
void RequireScalar(const TQuantity& q);
// "Non-finite result" when a part of the value (or of any element) is infinite or NaN.
void RequireFinite(const TQuantity& q);

// Each exponent within 1e-9 (a NaN difference counts as equal); inline, as
// every operator asks.
inline bool SameDims(const TDims& a, const TDims& b) {
  return !(std::fabs(a[0] - b[0]) > 1e-9) && !(std::fabs(a[1] - b[1]) > 1e-9) &&
         !(std::fabs(a[2] - b[2]) > 1e-9);
}
bool SameDimension(const TQuantity& a, const TQuantity& b);
bool IsDimensionless(const TQuantity& q);
// A non-array exact zero without dimension takes the other's Dims (a first, then b).
void ZeroAdoptsDimension(TQuantity& a, TQuantity& b);

// ---- text forms (locale independent) -------------------------------------

// General form, 10 significant digits.
std::string FormatNumber(double value);
// Raises "Decimal places must be between 0 and 12, or Auto." for decimals
// above 12; decimals < 0 is Auto.
void RequireDecimals(int decimals);
// Fixed form with decimals 0..12; decimals < 0 gives the general form;
// above 12 raises as RequireDecimals.
std::string FormatDecimals(double value, int decimals);
// Value divided by scale, numbers in the general form.
std::string QuantityToText(const TQuantity& q, double scale = 1.0);
// Value divided by scale; decimals < 0 is Auto.
std::string FormatQuantity(const TQuantity& q, int decimals, double scale = 1.0);
// SI unit text of Dims ("kg*m*s^-2"); empty when dimensionless.
std::string DimensionToUnitText(const TQuantity& q);
std::string DimensionToUnitText(const TDims& dims);

// ---- operators --------------------------------------------------------------

// op: "+", "-", "*", ".*", "/", "./", "\\", "^", ".^".
TQuantity ApplyBinaryOperator(std::string_view op, const TQuantity& a, const TQuantity& b);
// The same for operands that are not needed afterwards: an element-wise result
// takes over the storage of an operand of its shape that no other value holds.
// Both operands are left unspecified.
TQuantity ApplyBinaryOperator(std::string_view op, TQuantity&& a, TQuantity&& b);
// Inverse of a real square matrix (at most 100 rows), or 1 ./ a for a scalar.
TQuantity InvertMatrix(const TQuantity& a);
TQuantity TransposeQuantity(const TQuantity& q, bool conjugate);
// op: "==", "~=", "!=", "<", ">", "<=", ">=".
TQuantity CompareQuantities(std::string_view op, const TQuantity& a, const TQuantity& b);
TQuantity LogicalNot(const TQuantity& a);
// Element-wise & (isAnd) and |.
TQuantity LogicalAndOr(const TQuantity& a, const TQuantity& b, bool isAnd);

// ---- indexing ---------------------------------------------------------------
// Index values in the language count from 1; every position here is 0-based.

struct TArraySelector {
  bool IsColon = false;  // a bare ":"
  TQuantity Value;       // the evaluated index (meaningless when IsColon)
};
using TArraySelectors = std::vector<TArraySelector>;
using TIndexList = std::vector<int32_t>;

struct TArraySelection {
  TIndexList Indices;  // 0-based row-major storage indices, in row-major order of the result
  int32_t Rows = 0;
  int32_t Cols = 0;
  bool SingleElement = false;  // every selector a plain scalar index
};

// 0-based positions chosen by one selector along a dimension of length extent.
TIndexList SelectorIndices(const TArraySelector& sel, int32_t extent);
TArraySelection ResolveSelection(const TQuantity& a, const TArraySelectors& sels);
// The value a(...).
TQuantity IndexQuantity(const TQuantity& a, const TArraySelectors& sels);
// a(...) = v; never grows a, and leaves a unchanged when it fails.
void AssignSlice(TQuantity& a, const TArraySelectors& sels, const TQuantity& v);
