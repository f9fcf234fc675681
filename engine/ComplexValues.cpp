// Complex arithmetic on plain pairs: Smith's division, modulus, principal square root and power, polyval.

#include "engine/ComplexValues.h"

#include <cmath>

#include "engine/CalcError.h"

// Computes with complex numbers passed by value as pairs of doubles. Division and modulus scale by
// the larger part, and the square root and power start from that modulus. Power takes repeated
// squaring for whole real exponents and the polar form for others.
TComplexValue ComplexOf(double re, double im) { return {re, im}; }

TComplexValue ComplexAdd(TComplexValue a, TComplexValue b) { return {a.Re + b.Re, a.Im + b.Im}; }

TComplexValue ComplexSub(TComplexValue a, TComplexValue b) { return {a.Re - b.Re, a.Im - b.Im}; }

TComplexValue ComplexMul(TComplexValue a, TComplexValue b) {
  return {a.Re * b.Re - a.Im * b.Im, a.Im * b.Re + a.Re * b.Im};
}

TComplexValue ComplexDiv(TComplexValue a, TComplexValue b) {
  const double c = b.Re, d = b.Im;
  if (c == 0.0 && d == 0.0) throw ECalcError("Division by zero");
  // Smith's scaling keeps large parts from overflowing. A NaN comparison is
  // undecided and takes the first branch.
  if (!(std::fabs(d) <= std::fabs(c))) {
    // For (1+2i)/(3+4i), r = 0.75 and t = 6.25, giving 0.44+0.08i.
    const double r = c / d, t = c * r + d;
    return {(a.Re * r + a.Im) / t, (a.Im * r - a.Re) / t};
  }
  const double r = d / c, t = d * r + c;
  return {(a.Im * r + a.Re) / t, (a.Im - a.Re * r) / t};
}

double ComplexAbs(TComplexValue z) {
  const double x = std::fabs(z.Re), y = std::fabs(z.Im);
  if (x > y) {
    const double q = y / x;
    return x * std::sqrt(1.0 + q * q);
  }
  // Here y is the larger part; 3+4i gives 4 * 1.25 = 5. The test also keeps zero from being
  // divided by zero.
  if (x > 0.0) {
    const double q = x / y;
    return y * std::sqrt(1.0 + q * q);
  }
  return y;
}

TComplexValue ComplexSqrt(TComplexValue z) {
  const double m = ComplexAbs(z);
  if (m == 0.0) return {0.0, 0.0};
  // t is the larger part of the root, formed without cancellation; the other follows from z.Im /
  // (2t). For -3+4i, m = 5 and t = 2, so the root is 1+2i.
  const double t = std::sqrt(std::fabs(z.Re) * 0.5 + 0.5 * m);
  if (z.Re >= 0.0) return {t, z.Im / (2.0 * t)};
  // Taking the sign of z.Im keeps the real part from turning negative.
  const double im = z.Im < 0.0 ? -t : t;
  return {z.Im / (2.0 * im), im};
}

namespace {

// z^n by repeated squaring (of 1/z for n < 0) in extended precision, rounded
// to double once, so that exact cases such as (3i)^2 stay exact.
TComplexValue IntegralComplexPower(TComplexValue z, long long n) {
  using Real = long double;
  Real xr = z.Re, xi = z.Im;
  if (n < 0) {
    // Smith's division of 1 by z.
    if (std::fabs(xi) > std::fabs(xr)) {
      const Real r = xr / xi, t = xr * r + xi;
      xr = r / t;
      xi = -1.0L / t;
    } else {
      const Real r = xi / xr, t = xi * r + xr;
      xr = 1.0L / t;
      xi = -r / t;
    }
    n = -n;
  }
  // The result so far times x^n stays equal to the wanted power: n = 5 multiplies in x and x^4.
  Real rr = 1.0L, ri = 0.0L;
  while (n > 0) {
    if (n & 1) {
      // Held apart because the next line still needs the old rr.
      const Real pr = rr * xr - ri * xi;
      ri = ri * xr + rr * xi;
      rr = pr;
    }
    n >>= 1;
    // A squaring after the last bit would be unused and could overflow.
    if (n > 0) {
      const Real sr = xr * xr - xi * xi;
      xi = 2.0L * xr * xi;
      xr = sr;
    }
  }
  return {static_cast<double>(rr), static_cast<double>(ri)};
}

}  // namespace

TComplexValue ComplexPower(TComplexValue z, TComplexValue w) {
  const double m = ComplexAbs(z);
  if (m != 0.0) {
    // The bound keeps the cast in range and the loop to at most 31 rounds.
    if (w.Im == 0.0 && w.Re == std::trunc(w.Re) && std::fabs(w.Re) <= 2147483647.0)
      return IntegralComplexPower(z, static_cast<long long>(w.Re));
    const double h = std::atan2(z.Im, z.Re);
    const double l = std::log(m);
    // z^w is exp(w * (l + ih)); this is the modulus, the next line the angle.
    const double magnitude = std::exp(l * w.Re - w.Im * h);
    const double angle = l * w.Im + w.Re * h;
    return {magnitude * std::cos(angle), magnitude * std::sin(angle)};
  }
  // For base zero, 0^0 is 1 and a positive real exponent gives 0; other exponents raise the error.
  if (w.Re == 0.0 && w.Im == 0.0) return {1.0, 0.0};
  if (w.Im == 0.0 && w.Re > 0.0) return {0.0, 0.0};
  throw ECalcError("Undefined complex power of zero");
}

TComplexValue ComplexPolyval(const TComplexArray& coeffs, TComplexValue z) {
  TComplexValue s{0.0, 0.0};
  // Coefficients 2, 3, 4 at z = 2 run through 2, 7, 18.
  for (const TComplexValue& c : coeffs) s = ComplexAdd(ComplexMul(s, z), c);
  return s;
}
