// Quantity basics: element storage that reuses large blocks and bounds their total, constructors, element access and the checks.

#include "engine/CalcCore.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

// ---- element storage ---------------------------------------------------------

namespace {

// Every array temporary of a large calculation is as large as its operands.
// Fresh memory of that size comes from the system page by page and goes back
// on free, so a few freed large blocks are kept and handed to the next large
// array instead: no page faults, and no zeroing of what is written anyway.
class TBlockPool {
public:
  static TBlockPool& Instance() {
    static TBlockPool* pool = new TBlockPool();  // outlives every static value
    return *pool;
  }

  void* Take(size_t bytes) {
    if (bytes >= MinPooledBytes) {
      std::lock_guard<std::mutex> lock(Mutex);
      for (size_t i = 0; i < Blocks.size(); ++i)
        if (Blocks[i].Bytes == bytes) {
          void* block = Blocks[i].Memory;
          HeldBytes -= bytes;
          Blocks.erase(Blocks.begin() + static_cast<std::ptrdiff_t>(i));
          return block;
        }
    }
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (!block) throw std::bad_alloc();
    return block;
  }

  void Give(void* block, size_t bytes) {
    if (bytes >= MinPooledBytes) {
      std::lock_guard<std::mutex> lock(Mutex);
      if (HeldBytes + bytes <= MaxHeldBytes && Blocks.size() < MaxBlocks) {
        Blocks.push_back({block, bytes});
        HeldBytes += bytes;
        return;
      }
    }
    std::free(block);
  }

private:
  static constexpr size_t MinPooledBytes = 256 * 1024;
  static constexpr size_t MaxHeldBytes = 8u << 20;
  static constexpr size_t MaxBlocks = 4;
  struct TBlock {
    void* Memory;
    size_t Bytes;
  };
  std::mutex Mutex;
  std::vector<TBlock> Blocks;
  size_t HeldBytes = 0;
};

// Element bytes of every live buffer; buffers may be freed on another thread
// than the one that made them, so the count is one for the process.
std::atomic<int64_t> ArrayBytes{0};

// Counts the bytes of a new buffer, refusing those beyond the bound.
void* TakeCountedBlock(int32_t count) {
  const int64_t bytes = static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(TComplexValue));
  if (ArrayBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes > MaxArrayMemory) {
    ArrayBytes.fetch_sub(bytes, std::memory_order_relaxed);
    throw ECalcError(OutOfMemoryMessage);
  }
  try {
    return TBlockPool::Instance().Take(static_cast<size_t>(bytes));
  } catch (...) {
    ArrayBytes.fetch_sub(bytes, std::memory_order_relaxed);
    throw;
  }
}

}  // namespace

int64_t ArrayMemoryInUse() { return ArrayBytes.load(std::memory_order_relaxed); }

TQuantityItems::TBuffer::TBuffer(int32_t count)
    : Data(static_cast<TComplexValue*>(TakeCountedBlock(count))), Count(count), Used(count) {}

TQuantityItems::TBuffer::~TBuffer() {
  const size_t bytes = static_cast<size_t>(Count) * sizeof(TComplexValue);
  TBlockPool::Instance().Give(Data, bytes);
  ArrayBytes.fetch_sub(static_cast<int64_t>(bytes), std::memory_order_relaxed);
}

TComplexValue* TQuantityItems::MutableData() {
  if (!Store) {
    Store = std::make_shared<TBuffer>(0);
    ViewCount = 0;
  } else if (Store.use_count() > 1) {
    auto copy = std::make_shared<TBuffer>(ViewCount);
    if (ViewCount > 0) std::memcpy(copy->Data, Store->Data, static_cast<size_t>(ViewCount) * sizeof(TComplexValue));
    Store = std::move(copy);
  }
  Store->Finite = 0;
  Store->Real = 0;
  return Store->Data;
}

void TQuantityItems::MarkFinite() const {
  if (Store && Store->Finite.load() < ViewCount) Store->Finite = ViewCount;
}

void TQuantityItems::MarkReal() const {
  if (Store && Store->Real.load() < ViewCount) Store->Real = ViewCount;
}

bool TQuantityItems::AllReal() const {
  if (!Store) return true;
  const int32_t known = Store->Real.load();
  const TComplexValue* data = Store->Data;
  for (int32_t i = known; i < ViewCount; ++i)
    if (data[i].Im != 0.0) return false;  // NaN compares unequal, so counts
  if (ViewCount > known && Store.use_count() > 1) Store->Real = ViewCount;
  return true;
}

bool TQuantityItems::AllFinite() const {
  if (!Store) return true;
  const int32_t known = Store->Finite.load();
  const TComplexValue* data = Store->Data;
  for (int32_t i = known; i < ViewCount; ++i)
    if (!std::isfinite(data[i].Re) || !std::isfinite(data[i].Im)) return false;
  // Only shared storage cannot be written (a write copies it first), so only
  // there does the finding last.
  if (ViewCount > known && Store.use_count() > 1) Store->Finite = ViewCount;
  return true;
}

void TQuantityItems::Reset(int32_t count) {
  ResetForOverwrite(count);
  if (count > 0) std::memset(static_cast<void*>(Store->Data), 0, static_cast<size_t>(count) * sizeof(TComplexValue));
}

void TQuantityItems::ResetForOverwrite(int32_t count) {
  Store = std::make_shared<TBuffer>(count);
  ViewCount = count;
}

void TQuantityItems::ResetEmpty(int32_t capacity) {
  Store = std::make_shared<TBuffer>(capacity);
  Store->Used = 0;
  ViewCount = 0;
}

void TQuantityItems::Append(const TComplexValue* data, int32_t count) {
  if (count <= 0) return;
  const int32_t have = Count();
  const int64_t need = static_cast<int64_t>(have) + count;
  if (Store && need <= Store->Count) {
    // Claims the elements after this value's own, unless another value has.
    int32_t expected = have;
    if (Store->Used.compare_exchange_strong(expected, static_cast<int32_t>(need))) {
      std::memcpy(static_cast<void*>(Store->Data + have), data, static_cast<size_t>(count) * sizeof(TComplexValue));
      ViewCount = static_cast<int32_t>(need);
      return;
    }
  }
  // Larger storage: half as much again as needed when elements are added to
  // existing ones, within the array size limit.
  int64_t capacity = need;
  if (have > 0) capacity = std::max<int64_t>(need, std::min<int64_t>(need + need / 2, MaxArrayElements));
  auto grown = std::make_shared<TBuffer>(static_cast<int32_t>(capacity));
  if (have > 0) std::memcpy(static_cast<void*>(grown->Data), Store->Data, static_cast<size_t>(have) * sizeof(TComplexValue));
  std::memcpy(static_cast<void*>(grown->Data + have), data, static_cast<size_t>(count) * sizeof(TComplexValue));
  grown->Used = static_cast<int32_t>(need);
  Store = std::move(grown);
  ViewCount = static_cast<int32_t>(need);
}

// ---- constructors and shape --------------------------------------------------

TQuantity MakeScalar(double value) {
  TQuantity q;
  q.Re = value;
  return q;
}

TQuantity MakeScalar(double value, const TDims& dims) {
  TQuantity q;
  q.Re = value;
  q.Dims = dims;
  return q;
}

TQuantity MakeComplex(double re, double im) {
  TQuantity q;
  q.Re = re;
  q.Im = im;
  return q;
}

TQuantity MakeLogical(bool value) {
  TQuantity q;
  q.Re = value ? 1.0 : 0.0;
  q.IsLogical = true;
  return q;
}

namespace {

// An empty array value of the given shape; its element buffer is left to the caller.
void InitArrayShape(TQuantity& q, int32_t rows, int32_t cols) {
  if (rows < 0 || cols < 0 ||
      static_cast<int64_t>(rows) * static_cast<int64_t>(cols) > MaxArrayElements)
    throw ECalcError("Array size limit is " + std::to_string(MaxArrayElements) + " elements");
  q = TQuantity();
  q.IsArray = true;
  q.Rows = rows;
  q.Cols = cols;
}

}  // namespace

void InitArray(TQuantity& q, int32_t rows, int32_t cols) {
  InitArrayShape(q, rows, cols);
  q.Items.Reset(rows * cols);
}

void InitArrayForOverwrite(TQuantity& q, int32_t rows, int32_t cols) {
  InitArrayShape(q, rows, cols);
  q.Items.ResetForOverwrite(rows * cols);
}

TQuantity MakeArray(int32_t rows, int32_t cols, const TDims& dims, bool isLogical) {
  TQuantity q;
  InitArray(q, rows, cols);
  q.Dims = dims;
  q.IsLogical = isLogical;
  return q;
}

int32_t RowsOf(const TQuantity& q) { return q.IsArray ? q.Rows : 1; }

int32_t ColsOf(const TQuantity& q) { return q.IsArray ? q.Cols : 1; }

int32_t ElementCount(const TQuantity& q) { return q.IsArray ? q.Rows * q.Cols : 1; }

TQuantity ElementAt(const TQuantity& q, int32_t index) {
  if (!q.IsArray) return q;
  TQuantity r;
  const TComplexValue& v = q.Items[static_cast<size_t>(index)];
  r.Re = v.Re;
  r.Im = v.Im;
  r.Dims = q.Dims;
  r.IsLogical = q.IsLogical;
  return r;
}

int32_t LinearToStorageIndex(const TQuantity& q, int32_t k) {
  if (!q.IsArray || q.Rows == 0) return 0;
  return (k % q.Rows) * q.Cols + k / q.Rows;
}

TQuantity LinearElementAt(const TQuantity& q, int32_t k) {
  if (!q.IsArray) return q;
  return ElementAt(q, LinearToStorageIndex(q, k));
}

void SetElement(TQuantity& q, int32_t index, double re, double im) {
  if (!q.IsArray) {
    q.Re = re;
    q.Im = im;
    return;
  }
  TComplexValue& v = q.Items.MutableData()[index];
  v.Re = re;
  v.Im = im;
}

// ---- checks ------------------------------------------------------------------

bool HasImag(const TQuantity& q) {
  if (!q.IsArray) return q.Im != 0.0;  // NaN compares unequal, so counts
  return !q.Items.AllReal();
}

void RequireNumeric(const TQuantity& q) {
  if (q.FunctionObject) throw ECalcError("A function reference cannot be used as a numeric value.");
}

void RequireReal(const TQuantity& q) {
  RequireNumeric(q);
  if (HasImag(q))
    throw ECalcError(
        "This operation requires real values. Use real, imag or abs for complex values.");
}

void RequireScalar(const TQuantity& q) {
  RequireNumeric(q);
  if (q.IsArray) throw EArrayScalarOperation("This operation requires a scalar.");
}

void RequireFinite(const TQuantity& q) {
  if (!q.IsArray) {
    if (!std::isfinite(q.Re) || !std::isfinite(q.Im)) throw ECalcError("Non-finite result");
    return;
  }
  if (!q.Items.AllFinite()) throw ECalcError("Non-finite result");
}

bool SameDimension(const TQuantity& a, const TQuantity& b) { return SameDims(a.Dims, b.Dims); }

bool IsDimensionless(const TQuantity& q) { return SameDims(q.Dims, TDims{0.0, 0.0, 0.0}); }

namespace {
bool IsPlainZero(const TQuantity& q) {
  return !q.IsArray && q.Re == 0.0 && q.Im == 0.0 && IsDimensionless(q);
}
}  // namespace

void ZeroAdoptsDimension(TQuantity& a, TQuantity& b) {
  if (IsPlainZero(a)) a.Dims = b.Dims;
  if (IsPlainZero(b)) b.Dims = a.Dims;
}
