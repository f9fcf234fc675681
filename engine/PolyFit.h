#pragma once
// Least-squares polynomial fitting and polynomial roots on plain arrays.
// Coefficient lists are ordered highest power first.

#include "engine/ComplexValues.h"
#include "engine/SymmetricEigen.h"

// Degree + 1 coefficients of the least-squares polynomial through (x, y).
TRealArray PolyFit(const TRealArray& x, const TRealArray& y, int degree);

// All roots of p; as many as its degree after leading zero coefficients are dropped.
TComplexArray PolyRoots(const TComplexArray& p);
