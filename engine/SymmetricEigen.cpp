#include "engine/SymmetricEigen.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/CalcError.h"

namespace {

constexpr int MaxEigenOrder = 256;
constexpr int MaxSweeps = 80;
constexpr long double Eps = 2.220446049250313e-16L;

[[noreturn]] void Fail(const std::string& message) { throw ECalcError(message); }

void ValidateEigenMatrix(const TRealArray& m, int n, const char* name) {
  if (m.size() != static_cast<size_t>(n) * static_cast<size_t>(n))
    Fail(std::string("Invalid ") + name + " matrix size");
  double s = 0.0;
  for (double v : m) {
    if (!std::isfinite(v)) Fail("eig requires finite matrices");
    s = std::fmax(s, std::fabs(v));
  }
  if (s <= 0.0) return;
  const long double tolerance = static_cast<long double>(n) * 64.0L * Eps;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      const double diff = std::fabs(m[i * n + j] / s - m[j * n + i] / s);
      if (static_cast<long double>(diff) > tolerance)
        Fail(std::string("eig supports real symmetric matrices only (") + name + ").");
    }
}

// Plane rotation of entries from..to-1 of two distinct rows.
__attribute__((target_clones("avx2", "default"))) void RotateRows(
    double* __restrict x, double* __restrict y, int from, int to, double cs, double sn) {
  for (int i = from; i < to; ++i) {
    const double a = x[i];
    const double b = y[i];
    x[i] = cs * a - sn * b;
    y[i] = cs * b + sn * a;
  }
}

// Row p of the symmetric n x n matrix c (row stride ld) into column p, except
// the diagonal and the entry of row `skip`.
void CopyRowToColumn(double* c, int n, int ld, int p, int skip) {
  const double* row = c + static_cast<size_t>(p) * ld;
  for (int i = 0; i < n; ++i)
    if (i != p && i != skip) c[static_cast<size_t>(i) * ld + p] = row[i];
}

void Solve(const TRealArray& a, const TRealArray& b, int n, TRealArray& values,
           TRealArray& vectors, bool wantVectors) {
  values.clear();
  vectors.clear();
  if (n < 1 || n > MaxEigenOrder)
    Fail("eig supports square matrices of order 1 to " + std::to_string(MaxEigenOrder) + ".");
  ValidateEigenMatrix(a, n, "A");
  const bool generalised = !b.empty();
  if (generalised) ValidateEigenMatrix(b, n, "B");

  const size_t nn = static_cast<size_t>(n) * n;
  auto at = [n](int i, int j) { return static_cast<size_t>(i) * n + j; };

  // Scale B to a unit diagonal.
  TRealArray d(n, 1.0);
  if (generalised)
    for (int i = 0; i < n; ++i) {
      const double bii = b[at(i, i)];
      if (!(bii > 0.0)) Fail("eig requires B to be positive definite.");
      d[i] = std::sqrt(bii);
    }

  // Cholesky factor of the scaled B (lower triangle of l).
  TRealArray l(nn, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) {
      double sum = generalised ? b[at(i, j)] / d[i] / d[j] : (i == j ? 1.0 : 0.0);
      for (int k = 0; k < j; ++k) sum -= l[at(i, k)] * l[at(j, k)];
      if (j == i) {
        if (!(static_cast<long double>(sum) > 64.0L * Eps))
          Fail("eig requires a numerically positive definite B.");
        l[at(i, i)] = std::sqrt(sum);
      } else {
        l[at(i, j)] = sum / l[at(j, j)];
      }
    }

  // C = L^-1 (D^-1 A D^-1) L^-T.
  TRealArray t(nn, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double sum = a[at(i, j)] / d[i] / d[j];
      for (int k = 0; k < i; ++k) sum -= l[at(i, k)] * t[at(k, j)];
      t[at(i, j)] = sum / l[at(i, i)];
    }
  TRealArray c(nn, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double sum = t[at(i, j)];
      for (int k = 0; k < j; ++k) sum -= c[at(i, k)] * l[at(j, k)];
      c[at(i, j)] = sum / l[at(j, j)];
    }

  double scale = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) {
      const double v = 0.5 * c[at(j, i)] + 0.5 * c[at(i, j)];
      if (!std::isfinite(v)) Fail("eig matrix scaling overflow.");
      c[at(i, j)] = v;
      c[at(j, i)] = v;
      scale = std::fmax(scale, std::fabs(v));
    }
  if (scale > 0.0)
    for (double& v : c) v /= scale;
  // The rotations copy rows into columns. A row stride of an odd number of
  // cache lines spreads the entries of a column over all cache sets.
  const int ld = 8 * (2 * ((n + 15) / 16) + 1);
  TRealArray work(static_cast<size_t>(ld) * n);
  for (int i = 0; i < n; ++i) std::copy_n(&c[at(i, 0)], n, &work[static_cast<size_t>(i) * ld]);
  auto wat = [ld](int i, int j) { return static_cast<size_t>(i) * ld + j; };

  // Cyclic Jacobi with a threshold on the full symmetric C. A rotation of the
  // pair (k, m) reads and writes rows k and m, which are contiguous, and copies
  // row m into column m. Column k is not read while k stays the same (those
  // rotations read rows k and m only), so it is copied once when the
  // rotations of row k end. vt holds the rotation accumulator transposed, so
  // that row p of vt is column p of V.
  TRealArray vt;
  if (wantVectors) {
    vt.assign(nn, 0.0);
    for (int i = 0; i < n; ++i) vt[at(i, i)] = 1.0;
  }
  bool converged = false;
  for (int sweep = 0; sweep < MaxSweeps; ++sweep) {
    double off = 0.0;
    for (int k = 0; k < n - 1; ++k)
      for (int m = k + 1; m < n; ++m) off = std::max(off, std::fabs(work[wat(k, m)]));
    if (static_cast<long double>(off) <= 8.0L * Eps) {
      converged = true;
      break;
    }
    const double threshold = sweep < 4 ? 0.1 * off : static_cast<double>(Eps);
    for (int k = 0; k < n - 1; ++k) {
      double* rowK = &work[wat(k, 0)];
      for (int m = k + 1; m < n; ++m) {
        const double apq = rowK[m];
        if (!(std::fabs(apq) > threshold)) continue;
        double* rowM = &work[wat(m, 0)];
        const double diff = rowM[m] - rowK[k];
        const double theta = diff / (2.0 * apq);
        double tn;
        if (std::fabs(theta) <= 1e150) {
          tn = 1.0 / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
          if (theta < 0.0) tn = -tn;
        } else {
          tn = apq / diff;
        }
        const double cs = 1.0 / std::sqrt(tn * tn + 1.0);
        const double sn = tn * cs;
        rowK[k] -= tn * apq;
        rowM[m] += tn * apq;
        rowK[m] = 0.0;
        rowM[k] = 0.0;
        RotateRows(rowK, rowM, 0, k, cs, sn);
        RotateRows(rowK, rowM, k + 1, m, cs, sn);
        RotateRows(rowK, rowM, m + 1, n, cs, sn);
        CopyRowToColumn(work.data(), n, ld, m, k);
        if (wantVectors) RotateRows(&vt[at(k, 0)], &vt[at(m, 0)], 0, n, cs, sn);
      }
      CopyRowToColumn(work.data(), n, ld, k, -1);
    }
  }
  if (!converged) Fail("eig did not converge within " + std::to_string(MaxSweeps) + " sweeps.");

  TRealArray vals(n);
  for (int p = 0; p < n; ++p) vals[p] = scale > 0.0 ? work[wat(p, p)] * scale : work[wat(p, p)];

  if (!wantVectors) {
    // The same order as below, without columns to move.
    for (int i = 0; i < n - 1; ++i) {
      int m = i;
      for (int j = i + 1; j < n; ++j)
        if (vals[j] < vals[m]) m = j;
      if (m != i) std::swap(vals[i], vals[m]);
    }
    for (double v : vals)
      if (!std::isfinite(v)) Fail("eig matrix scaling overflow.");
    values = std::move(vals);
    return;
  }

  // Back-transform: solve L^T y = V(:, p), then undo the diagonal scale.
  TRealArray vecs(nn, 0.0);
  TRealArray y(n);
  for (int p = 0; p < n; ++p) {
    const double* v = &vt[at(p, 0)];
    for (int i = n - 1; i >= 0; --i) {
      double sum = v[i];
      for (int k = i + 1; k < n; ++k) sum -= l[at(k, i)] * y[k];
      y[i] = sum / l[at(i, i)];
    }
    for (int i = 0; i < n; ++i) vecs[at(i, p)] = y[i] / d[i];
  }

  // Ascending order by selection sort, columns moved with their values.
  for (int i = 0; i < n - 1; ++i) {
    int m = i;
    for (int j = i + 1; j < n; ++j)
      if (vals[j] < vals[m]) m = j;
    if (m != i) {
      std::swap(vals[i], vals[m]);
      for (int r = 0; r < n; ++r) std::swap(vecs[at(r, i)], vecs[at(r, m)]);
    }
  }

  // Fixed sign: the first entry of largest magnitude of every column is positive.
  for (int p = 0; p < n; ++p) {
    int best = 0;
    for (int i = 1; i < n; ++i)
      if (std::fabs(vecs[at(i, p)]) > std::fabs(vecs[at(best, p)])) best = i;
    if (vecs[at(best, p)] < 0.0)
      for (int i = 0; i < n; ++i) vecs[at(i, p)] = -vecs[at(i, p)];
  }

  // Rescaling a normalised result can still leave the double range.
  for (double v : vals)
    if (!std::isfinite(v)) Fail("eig matrix scaling overflow.");
  for (double v : vecs)
    if (!std::isfinite(v)) Fail("eig matrix scaling overflow.");

  values = std::move(vals);
  vectors = std::move(vecs);
}

}  // namespace

void SolveSymmetricEigen(const TRealArray& a, const TRealArray& b, int n, TRealArray& values,
                         TRealArray& vectors) {
  Solve(a, b, n, values, vectors, true);
}

void SolveSymmetricEigenValues(const TRealArray& a, const TRealArray& b, int n,
                               TRealArray& values) {
  TRealArray unused;
  Solve(a, b, n, values, unused, false);
}
