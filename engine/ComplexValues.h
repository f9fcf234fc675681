#pragma once

// Complex values as plain pairs of doubles and the routines that compute with them.

#include <vector>

// Plain complex arithmetic shared by the operators and the complex built-ins.
// Every routine is pure; failures raise ECalcError (engine/CalcError.h).

struct TComplexValue {
  double Re = 0.0;
  double Im = 0.0;
};

using TComplexArray = std::vector<TComplexValue>;

TComplexValue ComplexOf(double re, double im);
TComplexValue ComplexAdd(TComplexValue a, TComplexValue b);
TComplexValue ComplexSub(TComplexValue a, TComplexValue b);
TComplexValue ComplexMul(TComplexValue a, TComplexValue b);
// Smith's scaling; raises "Division by zero" when b is 0 + 0i.
TComplexValue ComplexDiv(TComplexValue a, TComplexValue b);
double ComplexAbs(TComplexValue z);
// Principal square root.
TComplexValue ComplexSqrt(TComplexValue z);
// Principal value of z^w; raises "Undefined complex power of zero".
TComplexValue ComplexPower(TComplexValue z, TComplexValue w);
// Horner's rule, highest power first; an empty list gives 0.
TComplexValue ComplexPolyval(const TComplexArray& coeffs, TComplexValue z);
