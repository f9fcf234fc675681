// Array indexing of quantities: selectors resolved to element indices, indexed reads and slice assignment.

#include <algorithm>
#include <cmath>

#include "engine/CalcCore.h"

namespace {

bool IsPlainIndex(const TArraySelector& sel) {
  return !sel.IsColon && !sel.Value.IsArray && !sel.Value.IsLogical;
}

[[noreturn]] void SizeLimit() {
  throw ECalcError("Array size limit is " + std::to_string(MaxArrayElements) + " elements");
}

}  // namespace

TIndexList SelectorIndices(const TArraySelector& sel, int32_t extent) {
  TIndexList list;
  if (sel.IsColon) {
    list.resize(static_cast<size_t>(extent));
    for (int32_t i = 0; i < extent; ++i) list[static_cast<size_t>(i)] = i;
    return list;
  }
  const TQuantity& value = sel.Value;
  RequireReal(value);
  if (!IsDimensionless(value)) throw ECalcError("Indices must be dimensionless");
  const int32_t count = ElementCount(value);
  if (value.IsLogical) {
    if (!value.IsArray || value.Rows == 1 || value.Cols == 1) {
      // Linear and storage order agree: one pass over the mask's numbers.
      const TComplexValue* items = value.IsArray ? value.Items.Data() : nullptr;
      const int32_t inside = std::min(count, extent);
      list.resize(static_cast<size_t>(std::max(inside, 0)));
      // Without branches on the mask's values: every position is written, and
      // counted when it is selected.
      int32_t selected = 0;
      int invalid = 0;
      // A scalar mask is its own only element.
      const double* re = items ? &items[0].Re : &value.Re;
      int32_t* to = list.data();
      for (int32_t m = 0; m < inside; ++m) {
        const double x = re[2 * static_cast<size_t>(m)];
        to[selected] = m;
        selected += static_cast<int32_t>(x == 1.0);
        invalid |= static_cast<int>(x != 0.0) & static_cast<int>(x != 1.0);
      }
      if (invalid) throw ECalcError("Invalid logical mask");
      list.resize(static_cast<size_t>(selected));
      for (int32_t m = std::max(inside, 0); m < count; ++m) {
        const double x = items ? items[m].Re : value.Re;
        if (x == 0.0) continue;
        if (x != 1.0) throw ECalcError("Invalid logical mask");
        throw ECalcError("Logical mask selects beyond array bounds");
      }
      return list;
    }
    for (int32_t m = 0; m < count; ++m) {
      const double x = ElementRe(value, LinearToStorageIndex(value, m));
      if (x != 0.0 && x != 1.0) throw ECalcError("Invalid logical mask");
      if (x == 1.0) {
        if (m >= extent) throw ECalcError("Logical mask selects beyond array bounds");
        list.push_back(m);
      }
    }
    return list;
  }
  list.reserve(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) {
    const double x = ElementRe(value, LinearToStorageIndex(value, k));
    if (!std::isfinite(x) || x < 1.0 || x > MaxArrayElements || x != std::trunc(x))
      throw ECalcError("Indices must be positive dimensionless integers");
    if (x > extent) throw ECalcError("Index exceeds array bounds");
    list.push_back(static_cast<int32_t>(x) - 1);
  }
  return list;
}

TArraySelection ResolveSelection(const TQuantity& a, const TArraySelectors& sels) {
  if (sels.size() != 1 && sels.size() != 2)
    throw ECalcError("Use A(indices) or A(rows, columns)");
  TArraySelection result;
  const int32_t rowsA = RowsOf(a), colsA = ColsOf(a);
  if (sels.size() == 1) {
    const TArraySelector& sel = sels[0];
    TIndexList list = SelectorIndices(sel, ElementCount(a));
    const int32_t n = static_cast<int32_t>(list.size());
    result.SingleElement = IsPlainIndex(sel);
    const TQuantity& v = sel.Value;
    if (sel.IsColon) {
      result.Rows = n;
      result.Cols = 1;
    } else if (a.IsArray && (a.Rows == 1 || a.Cols == 1) &&
               (!v.IsArray || v.Rows == 1 || v.Cols == 1)) {
      // A vector keeps its orientation whatever the index vector's.
      result.Rows = a.Rows == 1 ? 1 : n;
      result.Cols = a.Rows == 1 ? n : 1;
    } else if (v.IsLogical) {
      result.Rows = n;
      result.Cols = 1;
    } else {
      result.Rows = RowsOf(v);
      result.Cols = ColsOf(v);
    }
    if ((rowsA == 1 || colsA == 1) && (result.Rows == 1 || result.Cols == 1)) {
      // A vector from a vector: positions are storage indices, in result order.
      result.Indices = std::move(list);
      return result;
    }
    result.Indices.resize(static_cast<size_t>(n));
    // The result is filled column by column from the list.
    for (int32_t i = 0; i < result.Rows; ++i)
      for (int32_t j = 0; j < result.Cols; ++j) {
        const int32_t k = list[static_cast<size_t>(j * result.Rows + i)];
        result.Indices[static_cast<size_t>(i * result.Cols + j)] =
            (k % rowsA) * colsA + k / rowsA;
      }
    return result;
  }
  const TIndexList rows = SelectorIndices(sels[0], rowsA);
  const TIndexList cols = SelectorIndices(sels[1], colsA);
  if (static_cast<int64_t>(rows.size()) * static_cast<int64_t>(cols.size()) > MaxArrayElements)
    SizeLimit();
  result.Rows = static_cast<int32_t>(rows.size());
  result.Cols = static_cast<int32_t>(cols.size());
  result.SingleElement = IsPlainIndex(sels[0]) && IsPlainIndex(sels[1]);
  result.Indices.resize(rows.size() * cols.size());
  size_t p = 0;
  for (int32_t r : rows)
    for (int32_t c : cols) result.Indices[p++] = r * colsA + c;
  return result;
}

namespace {

bool IsVector(const TQuantity& q) { return q.IsArray && (q.Rows == 1 || q.Cols == 1); }

// a(mask) for a vector a and a logical vector mask, without a list of
// positions: the mask is read twice, once to check and count, once to copy.
TQuantity SelectByVectorMask(const TQuantity& a, const TQuantity& mask) {
  RequireReal(mask);
  if (!IsDimensionless(mask)) throw ECalcError("Indices must be dimensionless");
  const int32_t count = ElementCount(mask);
  const int32_t extent = ElementCount(a);
  const int32_t inside = std::min(count, extent);
  const double* flags = &mask.Items.Data()[0].Re;  // every second number: the real parts
  int32_t selected = 0;
  int invalid = 0;
  for (int32_t m = 0; m < inside; ++m) {
    const double x = flags[2 * static_cast<size_t>(m)];
    selected += static_cast<int32_t>(x == 1.0);
    invalid |= static_cast<int>(x != 0.0) & static_cast<int>(x != 1.0);
  }
  if (invalid) throw ECalcError("Invalid logical mask");
  for (int32_t m = inside; m < count; ++m) {
    const double x = flags[2 * static_cast<size_t>(m)];
    if (x == 0.0) continue;
    if (x != 1.0) throw ECalcError("Invalid logical mask");
    throw ECalcError("Logical mask selects beyond array bounds");
  }
  // The result follows the vector a.
  TQuantity r;
  InitArrayForOverwrite(r, a.Rows == 1 ? 1 : selected, a.Rows == 1 ? selected : 1);
  r.Dims = a.Dims;
  r.IsLogical = a.IsLogical;
  if (selected > 0) {
    TComplexValue* out = r.Items.MutableData();
    const TComplexValue* in = a.Items.Data();
    // Each element is written at the next free place, which only a selected
    // one keeps; the loop ends with the last selected element.
    int32_t j = 0;
    for (int32_t m = 0; j < selected; ++m) {
      out[j] = in[m];
      j += static_cast<int32_t>(flags[2 * static_cast<size_t>(m)] == 1.0);
    }
  }
  // A stored a keeps its finding, so this reads it at most once.
  if (a.Items.AllFinite()) r.Items.MarkFinite();
  if (a.Items.KnownReal()) r.Items.MarkReal();
  return r;
}

}  // namespace

TQuantity IndexQuantity(const TQuantity& a, const TArraySelectors& sels) {
  if (sels.size() == 1 && !sels[0].IsColon && sels[0].Value.IsLogical && IsVector(sels[0].Value) &&
      !sels[0].Value.FunctionObject && IsVector(a))
    return SelectByVectorMask(a, sels[0].Value);
  const TArraySelection sel = ResolveSelection(a, sels);
  if (sel.SingleElement) return ElementAt(a, sel.Indices[0]);
  TQuantity r;
  InitArrayForOverwrite(r, sel.Rows, sel.Cols);  // every element is written below
  r.Dims = a.Dims;
  r.IsLogical = a.IsLogical;
  TComplexValue* out = r.Items.MutableData();
  const size_t n = sel.Indices.size();
  if (a.IsArray) {
    const TComplexValue* in = a.Items.Data();
    // The finite check of the result is done on the way (x - x is 0 only for
    // a finite x).
    bool finite = true;
    for (size_t p = 0; p < n; ++p) {
      const TComplexValue v = in[sel.Indices[p]];
      out[p] = v;
      finite = finite & ((v.Re - v.Re) == 0.0) & ((v.Im - v.Im) == 0.0);
    }
    if (finite) r.Items.MarkFinite();
    if (a.Items.KnownReal()) r.Items.MarkReal();
  } else {
    for (size_t p = 0; p < n; ++p) out[p] = {a.Re, a.Im};
  }
  return r;
}

void AssignSlice(TQuantity& a, const TArraySelectors& sels, const TQuantity& v) {
  // A function handle has no elements to write; it must not turn into a number.
  RequireNumeric(a);
  const TArraySelection sel = ResolveSelection(a, sels);
  const int32_t n = static_cast<int32_t>(sel.Indices.size());
  const int32_t count = ElementCount(v);
  if (count != 1) {
    if (count != n)
      throw ECalcError("Slice assignment sizes must agree; array deletion is not supported");
    if (sels.size() == 2 && n > 0 && (RowsOf(v) != sel.Rows || ColsOf(v) != sel.Cols))
      throw ECalcError("Slice assignment rows and columns must agree");
  }
  TQuantity value = v;
  // Only the shape kind and dimension of the target matter for the zero rule; a full copy would
  // share the element storage and force a copy of the whole array on the write below.
  TQuantity target;
  if (a.IsArray) {
    target.IsArray = true;
    target.Dims = a.Dims;
  } else {
    target = a;
  }
  ZeroAdoptsDimension(value, target);
  if (!SameDimension(target, value))
    throw ECalcError("Slice assignment requires compatible dimensions");
  // Array elements hold numbers only, so a handle cannot become one.
  if (a.IsArray) RequireNumeric(value);

  if (!a.IsArray) {
    // A scalar is replaced as a whole (every valid selection names it).
    if (n == 0) {
      a.Dims = target.Dims;
      return;
    }
    TQuantity element = count == 1 ? ElementAt(value, 0) : LinearElementAt(value, n - 1);
    if (a.IsLogical) {
      a = MakeLogical(element.Re != 0.0);
    } else {
      element.IsLogical = false;
      a = element;
    }
    return;
  }
  a.Dims = target.Dims;
  if (n == 0) return;
  TComplexValue* out = a.Items.MutableData();
  const TComplexValue single = ElementValue(value, 0);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t p = (i % sel.Rows) * sel.Cols + i / sel.Rows;
    TComplexValue x =
        count == 1 ? single : ElementValue(value, LinearToStorageIndex(value, i));
    if (a.IsLogical) x = {x.Re != 0.0 ? 1.0 : 0.0, 0.0};
    out[sel.Indices[static_cast<size_t>(p)]] = x;
  }
}
