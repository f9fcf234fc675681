/*
 * Lets the built-in tests write values in one short call and read results back as plain vectors.
 * The builders turn numbers into quantities, the callers pass these to one of the three function
 * families, and Re, Im and ErrorOf reduce the outcome to something a test can compare. A caller
 * throws when its family declines the name, so a misspelt function fails the test instead of
 * yielding an empty result.
 */
#pragma once
// Small builders and probes shared by the built-in function tests.

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/CalcBuiltins.h"

namespace builtins_test {

// The exponents stand in the order kilogram, metre, second.
inline constexpr TDims Metre{0, 1, 0};
inline constexpr TDims Second{0, 0, 1};
inline constexpr TDims Kilogram{1, 0, 0};

// Values are given row by row. Their number is not compared with rows * cols, so the caller must
// supply a matching list.
inline TQuantity Mat(int rows, int cols, std::initializer_list<double> values, const TDims& dims = {0, 0, 0}) {
  TQuantity q = MakeArray(rows, cols, dims);
  int i = 0;
  for (double v : values) SetElement(q, i++, v);
  return q;
}
inline TQuantity Row(std::initializer_list<double> values, const TDims& dims = {0, 0, 0}) {
  return Mat(1, static_cast<int>(values.size()), values, dims);
}
inline TQuantity Col(std::initializer_list<double> values, const TDims& dims = {0, 0, 0}) {
  return Mat(static_cast<int>(values.size()), 1, values, dims);
}
inline TQuantity Num(double v, const TDims& dims = {0, 0, 0}) { return MakeScalar(v, dims); }
inline TQuantity Cplx(double re, double im, const TDims& dims = {0, 0, 0}) {
  TQuantity q = MakeComplex(re, im);
  q.Dims = dims;
  return q;
}

// Elements come out in the order in which Mat takes them.
inline std::vector<double> Re(const TQuantity& q) {
  std::vector<double> out;
  for (int i = 0; i < ElementCount(q); ++i) out.push_back(ElementRe(q, i));
  return out;
}
inline std::vector<double> Im(const TQuantity& q) {
  std::vector<double> out;
  for (int i = 0; i < ElementCount(q); ++i) out.push_back(ElementIm(q, i));
  return out;
}

inline TQuantity Inline(const std::string& name, const TQuantities& args) {
  TQuantity result;
  if (!InlineBuiltin(name, args, result)) throw std::logic_error("not an inline built-in: " + name);
  return result;
}
inline TQuantities Array(const std::string& name, const TQuantities& args, int outCount = 1) {
  TQuantities results;
  if (!ArrayBuiltin(name, args, outCount, results)) throw std::logic_error("declined: " + name);
  return results;
}
inline TQuantities Poly(const std::string& name, const TQuantities& args, int outCount = 1) {
  TQuantities results;
  if (!PolyBuiltin(name, args, outCount, results)) throw std::logic_error("declined: " + name);
  return results;
}

// A call that succeeds gives "(no error)", which keeps it apart from an exception with an empty
// message.
inline std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace builtins_test
