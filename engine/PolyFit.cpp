// Polynomial fits by Householder QR on centred and scaled abscissae, and roots by Aberth-Ehrlich iteration.

#include "engine/PolyFit.h"

#include "engine/CalcError.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int MaxFitDegree = 64;
constexpr int MaxRootDegree = 64;
constexpr long double Eps = 2.220446049250313e-16L;
constexpr double Pi = 3.14159265358979323846;

[[noreturn]] void Fail(const std::string& message) { throw ECalcError(message); }

// Leja order of the points: each next point maximises the product of its distances to
// the points already taken. Multiplying out the factors in this order keeps the partial
// products of the expansion small.
std::vector<int> LejaOrder(const TComplexArray& z) {
  const int n = static_cast<int>(z.size());
  std::vector<int> order;
  std::vector<double> logDistance(n, 0.0);
  std::vector<bool> taken(n, false);
  int next = 0;
  for (int j = 1; j < n; ++j)
    if (ComplexAbs(z[j]) > ComplexAbs(z[next])) next = j;
  for (int step = 0; step < n; ++step) {
    order.push_back(next);
    taken[next] = true;
    int best = -1;
    for (int j = 0; j < n; ++j) {
      if (taken[j]) continue;
      logDistance[j] += std::log(std::fmax(ComplexAbs(ComplexSub(z[j], z[next])), 1e-300));
      if (best < 0 || logDistance[j] > logDistance[best]) best = j;
    }
    next = best;
  }
  return order;
}

// The roots of a polynomial with real coefficients: each root in the upper
// half-plane is matched with the nearest unmatched conjugate of a root in the
// lower half, and both become the exact conjugates of their mean.
void PairConjugates(TComplexArray& roots) {
  const size_t n = roots.size();
  std::vector<bool> matched(n, false);
  for (size_t i = 0; i < n; ++i) {
    if (!(roots[i].Im > 0.0)) continue;
    size_t best = n;
    double bestDistance = 0.0;
    for (size_t j = 0; j < n; ++j) {
      if (matched[j] || !(roots[j].Im < 0.0)) continue;
      const double d = ComplexAbs(ComplexOf(roots[i].Re - roots[j].Re, roots[i].Im + roots[j].Im));
      if (best == n || d < bestDistance) {
        best = j;
        bestDistance = d;
      }
    }
    if (best == n) continue;
    matched[best] = true;
    const double re = 0.5 * (roots[i].Re + roots[best].Re);
    const double im = 0.5 * (roots[i].Im - roots[best].Im);
    roots[i] = ComplexOf(re, im);
    roots[best] = ComplexOf(re, -im);
  }
}

}  // namespace

TRealArray PolyFit(const TRealArray& x, const TRealArray& y, int degree) {
  const size_t m = x.size();
  if (y.size() != m || m < 1 || degree < 0 || degree > MaxFitDegree)
    Fail("polyfit requires equal non-empty vectors and degree 0 to 64.");
  if (static_cast<size_t>(degree) >= m)
    Fail("polyfit degree must be smaller than the number of samples.");
  const size_t p = static_cast<size_t>(degree) + 1;
  if (m * p > 1048576) Fail("polyfit design matrix is too large.");

  // Centre and scale the abscissae.
  double mu = x[0];
  for (size_t i = 1; i < m; ++i) mu = mu + (x[i] - mu) / static_cast<double>(i + 1);
  double sigma = 0.0;
  for (double xi : x) sigma = std::fmax(sigma, std::fabs(xi - mu));
  if (sigma == 0.0) sigma = 1.0;

  // Vandermonde matrix of t = (x - mu) / sigma, highest power first.
  TRealArray a(m * p);
  for (size_t i = 0; i < m; ++i) {
    const double t = (x[i] - mu) / sigma;
    double v = 1.0;
    for (size_t j = p; j-- > 0;) {
      a[i * p + j] = v;
      v *= t;
    }
  }

  // Householder QR applied to the right-hand side as it goes.
  TRealArray b = y;
  TRealArray s(p);
  const long double rankTolerance = static_cast<long double>(m) * 64.0L * Eps;
  for (size_t k = 0; k < p; ++k) {
    double nrm = 0.0;
    for (size_t i = k; i < m; ++i) nrm = std::hypot(nrm, a[i * p + k]);
    if (!(static_cast<long double>(nrm) > rankTolerance))
      Fail("polyfit is rank deficient or ill-conditioned. Reduce the degree or use distinct x values.");
    const double alpha = a[k * p + k] < 0.0 ? nrm : -nrm;
    a[k * p + k] -= alpha;
    double sq = 0.0;
    for (size_t i = k; i < m; ++i) sq += a[i * p + k] * a[i * p + k];
    const double beta = 2.0 / sq;
    // Dot products of the reflector with every later column and with b, one pass over the rows.
    std::fill(s.begin(), s.end(), 0.0);
    double sb = 0.0;
    for (size_t i = k; i < m; ++i) {
      const double* row = &a[i * p];
      const double h = row[k];
      for (size_t j = k + 1; j < p; ++j) s[j] += h * row[j];
      sb += h * b[i];
    }
    for (size_t j = k + 1; j < p; ++j) s[j] *= beta;
    sb *= beta;
    for (size_t i = k; i < m; ++i) {
      double* row = &a[i * p];
      const double h = row[k];
      for (size_t j = k + 1; j < p; ++j) row[j] -= s[j] * h;
      b[i] -= sb * h;
    }
    a[k * p + k] = alpha;
  }

  // Back substitution gives the coefficients in t.
  TRealArray q(p);
  for (size_t i = p; i-- > 0;) {
    double sum = b[i];
    for (size_t j = i + 1; j < p; ++j) sum -= a[i * p + j] * q[j];
    q[i] = sum / a[i * p + i];
  }

  // Horner's scheme in t = (x - mu) / sigma turns them into coefficients in x.
  TRealArray c{q[0]};
  for (size_t k = 1; k < p; ++k) {
    TRealArray next(c.size() + 1, 0.0);
    for (size_t i = 0; i < c.size(); ++i) {
      next[i] += c[i] / sigma;
      next[i + 1] -= c[i] * mu / sigma;
    }
    next.back() += q[k];
    c = std::move(next);
  }
  return c;
}

TComplexArray PolyRoots(const TComplexArray& p) {
  TComplexArray result;
  const int count = static_cast<int>(p.size());
  int first = 0;
  while (first < count && ComplexAbs(p[first]) == 0.0) ++first;
  if (first == count) return result;
  int last = count - 1;
  int zeroRoots = 0;
  while (first < last && ComplexAbs(p[last]) == 0.0) {
    --last;
    ++zeroRoots;
  }
  const int n = last - first;
  if (n > MaxRootDegree) Fail("roots degree limit is 64.");
  const TComplexValue zero = ComplexOf(0.0, 0.0);
  if (n == 0) return TComplexArray(zeroRoots, zero);

  // Scale the variable so that the roots are of order one.
  const double a0 = ComplexAbs(p[first]);
  const double logA0 = std::log(a0);
  double bigL = -std::numeric_limits<double>::infinity();
  for (int k = 1; k <= n; ++k) {
    const double ak = ComplexAbs(p[first + k]);
    if (ak != 0.0) bigL = std::fmax(bigL, (std::log(ak) - logA0) / k);
  }
  if (std::isinf(bigL)) bigL = 0.0;
  const double scale = std::exp(bigL);
  if (!std::isfinite(scale) || scale == 0.0)
    Fail("roots coefficient scaling exceeds floating-point range.");
  const TComplexValue unitA0 = ComplexOf(p[first].Re / a0, p[first].Im / a0);
  TComplexArray q(n + 1, zero);
  q[0] = ComplexOf(1.0, 0.0);
  for (int k = 1; k <= n; ++k) {
    const TComplexValue& c = p[first + k];
    const double ak = ComplexAbs(c);
    if (ak == 0.0) continue;
    const TComplexValue unit = ComplexDiv(ComplexOf(c.Re / ak, c.Im / ak), unitA0);
    const double magnitude = std::exp(std::log(ak) - logA0 - k * bigL);
    q[k] = ComplexOf(unit.Re * magnitude, unit.Im * magnitude);
  }

  bool realCoefficients = true;
  for (const TComplexValue& c : p)
    if (c.Im != 0.0) realCoefficients = false;

  auto scaled = [scale](const TComplexValue& z) { return ComplexOf(z.Re * scale, z.Im * scale); };

  if (n == 1) {
    result.push_back(ComplexOf(-scale * q[1].Re, -scale * q[1].Im));
    result.insert(result.end(), zeroRoots, zero);
    return result;
  }
  if (n == 2) {
    const TComplexValue bq = q[1];
    const TComplexValue cq = q[2];
    const TComplexValue s =
        ComplexSqrt(ComplexSub(ComplexMul(bq, bq), ComplexMul(ComplexOf(4.0, 0.0), cq)));
    TComplexValue r = ComplexAdd(bq, s);
    const TComplexValue minus = ComplexSub(bq, s);
    if (ComplexAbs(r) < ComplexAbs(minus)) r = minus;
    r = ComplexOf(-r.Re / 2.0, -r.Im / 2.0);
    result.push_back(scaled(r));
    // Real coefficients and a complex root: the other is its conjugate.
    if (realCoefficients && r.Im != 0.0)
      result.push_back(ComplexOf(result[0].Re, -result[0].Im));
    else
      result.push_back(ComplexAbs(r) == 0.0 ? zero : scaled(ComplexDiv(cq, r)));
    result.insert(result.end(), zeroRoots, zero);
    return result;
  }

  // Aberth-Ehrlich iteration from circles of starting points.
  TRealArray absQ(n + 1);
  for (int k = 0; k <= n; ++k) absQ[k] = ComplexAbs(q[k]);
  TComplexArray z(n), next(n);
  TComplexArray product;
  bool found = false;
  for (int attempt = 0; attempt < 4 && !found; ++attempt) {
    const double radius = 1.2 + 0.25 * attempt;
    for (int j = 0; j < n; ++j) {
      const double theta = (j + 0.37 + 0.13 * attempt) * 2.0 * Pi / n;
      z[j] = ComplexOf(radius * std::cos(theta), radius * std::sin(theta));
    }
    bool converged = false;
    for (int sweep = 0; sweep < 2000 && !converged; ++sweep) {
      converged = true;
      for (int j = 0; j < n; ++j) {
        const TComplexValue zj = z[j];
        double fr = q[0].Re, fi = q[0].Im, dr = 0.0, di = 0.0;
        double e = absQ[0];
        const double absZ = ComplexAbs(zj);
        for (int k = 1; k <= n; ++k) {
          // df = df * z + f, f = f * z + q[k], e = |z| e + |q[k]|
          const double ndr = dr * zj.Re - di * zj.Im + fr;
          const double ndi = di * zj.Re + dr * zj.Im + fi;
          const double nfr = fr * zj.Re - fi * zj.Im + q[k].Re;
          const double nfi = fi * zj.Re + fr * zj.Im + q[k].Im;
          dr = ndr;
          di = ndi;
          fr = nfr;
          fi = nfi;
          e = absZ * e + absQ[k];
        }
        const TComplexValue f{fr, fi}, df{dr, di};
        if (ComplexAbs(f) / std::fmax(e, 1e-300) < 2e-14) {
          next[j] = zj;
          continue;
        }
        converged = false;
        if (ComplexAbs(df) < 1e-280) {
          next[j] = ComplexAdd(zj, ComplexOf((j + 1) * 1e-8, 1e-8));
          continue;
        }
        TComplexValue newton = ComplexDiv(f, df);
        double sr = 0.0, si = 0.0;
        for (int w = 0; w < n; ++w) {
          if (w == j) continue;
          double xr = zj.Re - z[w].Re, xi = zj.Im - z[w].Im;
          const double big = std::fmax(std::fabs(xr), std::fabs(xi));
          if (big < 1e-280 && ComplexAbs(ComplexOf(xr, xi)) < 1e-280) {
            xr = 1e-15;
            xi = 1e-15;
          }
          if (big > 1e-150 && big < 1e150) {
            // 1 / x = conj(x) / |x|^2, safe from overflow in this range.
            const double inverse = 1.0 / (xr * xr + xi * xi);
            sr += xr * inverse;
            si -= xi * inverse;
          } else {
            const TComplexValue r = ComplexDiv(ComplexOf(1.0, 0.0), ComplexOf(xr, xi));
            sr += r.Re;
            si += r.Im;
          }
        }
        const TComplexValue sum{sr, si};
        const TComplexValue denominator = ComplexSub(ComplexOf(1.0, 0.0), ComplexMul(newton, sum));
        if (ComplexAbs(denominator) > 1e-280) newton = ComplexDiv(newton, denominator);
        next[j] = ComplexSub(zj, newton);
      }
      z.swap(next);
    }
    if (!converged) continue;

    // Multiply the factors out again and compare with the scaled polynomial.
    const std::vector<int> order = LejaOrder(z);
    product.assign(1, ComplexOf(1.0, 0.0));
    for (int j : order) {
      product.push_back(zero);
      for (size_t k = product.size() - 1; k >= 1; --k)
        product[k] = ComplexSub(product[k], ComplexMul(z[j], product[k - 1]));
    }
    double worst = 0.0;
    for (int k = 0; k <= n; ++k) worst = std::fmax(worst, ComplexAbs(ComplexSub(product[k], q[k])));
    found = worst < 1e-7;
  }
  if (!found) Fail("roots did not converge reliably. Scale the polynomial or reduce its degree.");

  for (int j = 0; j < n; ++j) {
    TComplexValue root = scaled(z[j]);
    if (realCoefficients && std::fabs(root.Im) < std::fabs(root.Re) * 1e-11) root.Im = 0.0;
    result.push_back(root);
  }
  if (realCoefficients) PairConjugates(result);
  result.insert(result.end(), zeroRoots, zero);
  // Exchange sort by real part, then imaginary part. Real parts that agree to
  // rounding count as equal, so the two members of a conjugate pair always come
  // in the same order (negative imaginary part first) whatever their last bits.
  auto sameReal = [](const TComplexValue& u, const TComplexValue& v) {
    const double size = std::fmax(ComplexAbs(u), ComplexAbs(v));
    return std::fabs(u.Re - v.Re) <= 1e-10 * size;
  };
  for (size_t i = 0; i + 1 < result.size(); ++i)
    for (size_t j = i + 1; j < result.size(); ++j) {
      const TComplexValue& u = result[i];
      const TComplexValue& v = result[j];
      const bool before = sameReal(u, v) ? v.Im < u.Im : v.Re < u.Re;
      if (before) std::swap(result[i], result[j]);
    }
  return result;
}
