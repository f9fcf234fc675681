#pragma once
// Built-in functions of the calculation language: the inline built-ins of the
// evaluator's primary level, the array family and the polynomial, matrix and
// complex family. Whatever they return is finite: a result with an infinite or
// NaN part raises "Non-finite result".

#include <string>

#include "engine/CalcCore.h"

// Polynomial, norm and complex family (polyval ... conj). False when `name` is
// not one of its functions; otherwise `results` holds `outCount` values.
bool PolyBuiltin(const std::string& name, const TQuantities& args, int outCount, TQuantities& results);

// Array family (zeros, ones, eye, mod, diag, sort, setdiff, eig). False when
// `name` is not one of its functions or does not have `outCount` outputs.
bool ArrayBuiltin(const std::string& name, const TQuantities& args, int outCount, TQuantities& results);

// True for the scalar functions that apply element by element to an array.
bool IsElementwiseFunction(const std::string& name);

// The elementary function `name` (sin ... round) of every element of the
// non-empty array `arg` in one pass, with the results, checks and messages of
// calling it element by element; false for other names and arguments, which
// leaves `arg` as it is. When true, `arg` is left unspecified: the results
// overwrite its storage when no other value holds it.
bool ElementwiseArrayBuiltin(const std::string& name, TQuantity&& arg, TQuantity& result);

// The inline built-ins of the primary level (reductions, shape queries, transpose, inv, linspace,
// elementary functions); true when `name` is one of them and `result` was computed.
bool InlineBuiltin(const std::string& name, const TQuantities& vals, TQuantity& result);

// Text that the evaluator reads back as the same scalar, e.g. "2.5*(kg*m^2)".
std::string QuantityToSourceText(const TQuantity& q);

// "*(" + unit + ")" for a value with a dimension, else "".
std::string UnitSuffixText(const TQuantity& q);

// The polynomial with coefficients `coeffs` (highest power first) written in `varName`.
std::string PolyoutText(const TQuantity& coeffs, const std::string& varName, int decimals);

// Shared argument helpers.

// The first argument; "Missing array argument" for an empty list.
TQuantity ArrayArgument(const TQuantities& args);

// A dimensionless whole number in lo..hi, else name + " requires an integer between lo and hi.".
int IntegerArgument(const TQuantity& q, const std::string& name, int lo, int hi);

// Floored modulo with the sign of the divisor; arrays element by element.
TQuantity ModQuantity(TQuantity a, TQuantity b);

// Stable ascending order (by real part) of the elements of q in linear order, as
// 0-based linear positions.
void SortPermutation(TIndexList& perm, const TQuantity& q);

// name + " received an invalid number of arguments." outside lo..hi.
void CheckArgumentCount(const TQuantities& args, const std::string& name, int lo, int hi);

// Coefficients of a scalar or vector in linear order; a matrix raises
// name + " requires a coefficient vector.".
TComplexArray CoefficientVector(const TQuantity& q, const std::string& name);
