#pragma once

// Small builders and checks shared by the quantity-core tests.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/CalcCore.h"

namespace calccoretest {

inline const TDims Metre{0, 1, 0};
inline const TDims Second{0, 0, 1};

inline TQuantity Mat(int rows, int cols, const std::vector<double>& values,
                     const TDims& dims = {0, 0, 0}) {
  TQuantity q = MakeArray(rows, cols, dims);
  for (int i = 0; i < rows * cols; ++i) SetElement(q, i, values[static_cast<size_t>(i)]);
  return q;
}

inline TQuantity Row(const std::vector<double>& values, const TDims& dims = {0, 0, 0}) {
  return Mat(1, static_cast<int>(values.size()), values, dims);
}

inline TQuantity Col(const std::vector<double>& values, const TDims& dims = {0, 0, 0}) {
  return Mat(static_cast<int>(values.size()), 1, values, dims);
}

inline TQuantity Logical(TQuantity q) {
  q.IsLogical = true;
  return q;
}

// Auto text with the SI unit, as a compact way to compare whole values.
inline std::string Text(const TQuantity& q) {
  std::string text = QuantityToText(q, 1.0);
  const std::string unit = DimensionToUnitText(q);
  if (!unit.empty()) text += " " + unit;
  if (q.IsLogical) text += " (logical)";
  return text;
}

enum class TErrorKind { Plain, ArrayScalar };

// Runs action and checks the message and whether the error is EArrayScalarOperation.
inline void ExpectCalcError(const std::function<void()>& action, const std::string& message,
                            TErrorKind kind = TErrorKind::Plain) {
  try {
    action();
    ADD_FAILURE() << "no error, expected: " << message;
  } catch (const EArrayScalarOperation& e) {
    EXPECT_EQ(e.what(), message);
    EXPECT_EQ(kind, TErrorKind::ArrayScalar) << "unexpected EArrayScalarOperation: " << message;
  } catch (const ECalcError& e) {
    EXPECT_EQ(e.what(), message);
    EXPECT_EQ(kind, TErrorKind::Plain) << "expected EArrayScalarOperation: " << message;
  }
}

}  // namespace calccoretest
