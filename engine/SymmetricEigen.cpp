// Eigenvalues and eigenvectors of real symmetric matrices by cyclic Jacobi rotations.
#include "engine/SymmetricEigen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

// Plane rotation of two distinct arrays of `count` entries: x = c x - s y, y = c y + s x.
__attribute__((target_clones("avx2", "default"))) void RotatePair(double* __restrict x,
                                                                 double* __restrict y, int count,
                                                                 double cs, double sn) {
  for (int i = 0; i < count; ++i) {
    const double a = x[i];
    const double b = y[i];
    x[i] = cs * a - sn * b;
    y[i] = cs * b + sn * a;
  }
}

// The strictly lower triangle of a symmetric matrix, row i holding the entries
// (i, 0 .. i-1) contiguously, and the diagonal apart.
struct TLowerMatrix {
  explicit TLowerMatrix(int n) : N(n), Start(n), Diag(n) {
    size_t size = 0;
    for (int i = 0; i < n; ++i) {
      Start[i] = size;
      size += static_cast<size_t>(i + 3) / 4 * 4;
    }
    Data.assign(size, 0.0);
  }
  double* Row(int i) { return Data.data() + Start[i]; }

  int N;
  std::vector<size_t> Start;
  TRealArray Diag;
  TRealArray Data;
};

// A rotation of the pair (k, M) whose effect on the rows below M is still to come.
struct TPendingRotation {
  int M;
  double Cs, Sn;
};
constexpr int MaxPending = 8;

typedef double TQuad __attribute__((vector_size(32)));

// The 4 x 4 block of rows a, b, c, d transposed in place.
inline void Transpose(TQuad& a, TQuad& b, TQuad& c, TQuad& d) {
  const TQuad t0 = __builtin_shufflevector(a, b, 0, 4, 2, 6);
  const TQuad t1 = __builtin_shufflevector(a, b, 1, 5, 3, 7);
  const TQuad t2 = __builtin_shufflevector(c, d, 0, 4, 2, 6);
  const TQuad t3 = __builtin_shufflevector(c, d, 1, 5, 3, 7);
  a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  b = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  c = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// The rotations p[0 .. count-1] of pass k, in order, on the entries (i, k) and
// (i, M) of the rows i = from .. n-1, each row a chain through its (i, k).
// Rows go four at a time, as four lanes where the columns M run in fours.
__attribute__((target_clones("avx2", "default"))) void ApplyPending(
    TLowerMatrix& c, int k, int from, const TPendingRotation* p, int count) {
  bool quads = count % 4 == 0;
  for (int q = 0; quads && q < count; q += 4)
    quads = p[q + 3].M == p[q].M + 3;
  int i = from;
  for (; i + 4 <= c.N; i += 4) {
    double* r0 = c.Row(i);
    double* r1 = c.Row(i + 1);
    double* r2 = c.Row(i + 2);
    double* r3 = c.Row(i + 3);
    if (quads) {
      TQuad x{r0[k], r1[k], r2[k], r3[k]};
      for (int q = 0; q < count; q += 4) {
        const int m = p[q].M;
        TQuad y0, y1, y2, y3;
        std::memcpy(&y0, r0 + m, sizeof y0);
        std::memcpy(&y1, r1 + m, sizeof y1);
        std::memcpy(&y2, r2 + m, sizeof y2);
        std::memcpy(&y3, r3 + m, sizeof y3);
        Transpose(y0, y1, y2, y3);
        TQuad* ys[4] = {&y0, &y1, &y2, &y3};
        for (int j = 0; j < 4; ++j) {
          const double cs = p[q + j].Cs;
          const double sn = p[q + j].Sn;
          const TQuad y = *ys[j];
          *ys[j] = cs * y + sn * x;
          x = cs * x - sn * y;
        }
        Transpose(y0, y1, y2, y3);
        std::memcpy(r0 + m, &y0, sizeof y0);
        std::memcpy(r1 + m, &y1, sizeof y1);
        std::memcpy(r2 + m, &y2, sizeof y2);
        std::memcpy(r3 + m, &y3, sizeof y3);
      }
      r0[k] = x[0];
      r1[k] = x[1];
      r2[k] = x[2];
      r3[k] = x[3];
      continue;
    }
    double x0 = r0[k], x1 = r1[k], x2 = r2[k], x3 = r3[k];
    for (int q = 0; q < count; ++q) {
      const int m = p[q].M;
      const double cs = p[q].Cs;
      const double sn = p[q].Sn;
      const double y0 = r0[m], y1 = r1[m], y2 = r2[m], y3 = r3[m];
      r0[m] = cs * y0 + sn * x0;
      r1[m] = cs * y1 + sn * x1;
      r2[m] = cs * y2 + sn * x2;
      r3[m] = cs * y3 + sn * x3;
      x0 = cs * x0 - sn * y0;
      x1 = cs * x1 - sn * y1;
      x2 = cs * x2 - sn * y2;
      x3 = cs * x3 - sn * y3;
    }
    r0[k] = x0;
    r1[k] = x1;
    r2[k] = x2;
    r3[k] = x3;
  }
  for (; i < c.N; ++i) {
    double* r = c.Row(i);
    double x = r[k];
    for (int q = 0; q < count; ++q) {
      const double y = r[p[q].M];
      r[p[q].M] = p[q].Cs * y + p[q].Sn * x;
      x = p[q].Cs * x - p[q].Sn * y;
    }
    r[k] = x;
  }
}

// A rotation of the pair (K, M) still to be applied to the accumulator.
struct TLoggedRotation {
  int K, M;
  double Cs, Sn;
};
constexpr int MaxLogged = 4096;

// The logged rotations, in order, on the rows K and M of vt (n x n). A strip of
// sixteen columns at a time is copied out, so that it stays in the first-level
// cache while it takes them all; row K stays in registers while K repeats.
__attribute__((target_clones("avx2", "default"))) void ApplyLog(double* vt, int n,
                                                               const TLoggedRotation* log,
                                                               int count, double* strip) {
  constexpr int Width = 16;
  for (int from = 0; from < n; from += Width) {
    const int width = std::min(Width, n - from);
    for (int r = 0; r < n; ++r)
      if (width == Width)
        std::memcpy(strip + r * Width, vt + static_cast<size_t>(r) * n + from, sizeof(double) * Width);
      else
        std::copy_n(vt + static_cast<size_t>(r) * n + from, width, strip + r * Width);
    for (int q = 0; q < count;) {
      double* xp = strip + log[q].K * Width;
      TQuad x0, x1, x2, x3;
      std::memcpy(&x0, xp, sizeof x0);
      std::memcpy(&x1, xp + 4, sizeof x1);
      std::memcpy(&x2, xp + 8, sizeof x2);
      std::memcpy(&x3, xp + 12, sizeof x3);
      for (const int k = log[q].K; q < count && log[q].K == k; ++q) {
        double* yp = strip + log[q].M * Width;
        const double cs = log[q].Cs;
        const double sn = log[q].Sn;
        TQuad y0, y1, y2, y3;
        std::memcpy(&y0, yp, sizeof y0);
        std::memcpy(&y1, yp + 4, sizeof y1);
        std::memcpy(&y2, yp + 8, sizeof y2);
        std::memcpy(&y3, yp + 12, sizeof y3);
        const TQuad u0 = cs * y0 + sn * x0, u1 = cs * y1 + sn * x1, u2 = cs * y2 + sn * x2,
                    u3 = cs * y3 + sn * x3;
        x0 = cs * x0 - sn * y0;
        x1 = cs * x1 - sn * y1;
        x2 = cs * x2 - sn * y2;
        x3 = cs * x3 - sn * y3;
        std::memcpy(yp, &u0, sizeof u0);
        std::memcpy(yp + 4, &u1, sizeof u1);
        std::memcpy(yp + 8, &u2, sizeof u2);
        std::memcpy(yp + 12, &u3, sizeof u3);
      }
      std::memcpy(xp, &x0, sizeof x0);
      std::memcpy(xp + 4, &x1, sizeof x1);
      std::memcpy(xp + 8, &x2, sizeof x2);
      std::memcpy(xp + 12, &x3, sizeof x3);
    }
    for (int r = 0; r < n; ++r)
      if (width == Width)
        std::memcpy(vt + static_cast<size_t>(r) * n + from, strip + r * Width, sizeof(double) * Width);
      else
        std::copy_n(strip + r * Width, width, vt + static_cast<size_t>(r) * n + from);
  }
}

// The largest magnitude of the off-diagonal entries (the row padding is zero).
__attribute__((target_clones("avx2", "default"))) double LargestOffDiagonal(const TLowerMatrix& c) {
  double lanes[4] = {0.0, 0.0, 0.0, 0.0};
  const double* data = c.Data.data();
  for (size_t i = 0; i < c.Data.size(); i += 4)
    for (int lane = 0; lane < 4; ++lane) {
      const double v = std::fabs(data[i + lane]);
      lanes[lane] = v > lanes[lane] ? v : lanes[lane];
    }
  return std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
}

// Cyclic Jacobi with a threshold; false when MaxSweeps end unconverged. A
// rotation of the pair (k, m) acts on the entries (k, i) and (m, i) of every i:
// for i < k on rows k and m, for k < i < m on column k and row m, for i > m on
// column k and column m. During pass k, column k is held contiguously in `col`
// from the visit of each row on. The column m part is deferred: row i takes it,
// with those of the other rotations since, just before its own rotation (k, i)
// or in a batch of MaxPending. `vt`, when given, is the rotation accumulator
// transposed (row p of vt is column p of V); it is not read before the end, so
// its rotations are logged and applied in batches of MaxLogged.
bool JacobiSweeps(TLowerMatrix& c, double* vt) {
  const int n = c.N;
  TRealArray col(n);
  TPendingRotation pending[MaxPending];
  std::vector<TLoggedRotation> log;
  TRealArray strip;
  if (vt) {
    log.reserve(MaxLogged);
    strip.assign(static_cast<size_t>(n) * 16, 0.0);
  }
  for (int sweep = 0; sweep < MaxSweeps; ++sweep) {
    const double off = LargestOffDiagonal(c);
    if (static_cast<long double>(off) <= 8.0L * Eps) {
      if (vt) ApplyLog(vt, n, log.data(), static_cast<int>(log.size()), strip.data());
      return true;
    }
    const double threshold = sweep < 4 ? 0.1 * off : static_cast<double>(Eps);
    for (int k = 0; k < n - 1; ++k) {
      double* rowK = c.Row(k);
      int count = 0;
      bool rotated = false;
      for (int m = k + 1; m < n; ++m) {
        double* rowM = c.Row(m);
        double apq = rowM[k];
        for (int q = 0; q < count; ++q) {
          const double y = rowM[pending[q].M];
          rowM[pending[q].M] = pending[q].Cs * y + pending[q].Sn * apq;
          apq = pending[q].Cs * apq - pending[q].Sn * y;
        }
        if (!(std::fabs(apq) > threshold)) {
          col[m] = apq;
          continue;
        }
        rotated = true;
        const double diff = c.Diag[m] - c.Diag[k];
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
        c.Diag[k] -= tn * apq;
        c.Diag[m] += tn * apq;
        col[m] = 0.0;
        RotatePair(rowK, rowM, k, cs, sn);
        RotatePair(&col[k + 1], rowM + k + 1, m - k - 1, cs, sn);
        if (vt) {
          log.push_back({k, m, cs, sn});
          if (log.size() == MaxLogged) {
            ApplyLog(vt, n, log.data(), MaxLogged, strip.data());
            log.clear();
          }
        }
        pending[count++] = {m, cs, sn};
        if (count == MaxPending) {
          ApplyPending(c, k, m + 1, pending, count);
          count = 0;
        }
      }
      if (rotated)
        for (int i = k + 1; i < n; ++i) c.Row(i)[k] = col[i];
    }
  }
  return false;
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

  // Cholesky factor of the scaled B (lower triangle of l). Without B it would be
  // the identity, exactly, and is not formed.
  TRealArray l(generalised ? nn : 0, 0.0);
  for (int i = 0; i < n && generalised; ++i)
    for (int j = 0; j <= i; ++j) {
      double sum = b[at(i, j)] / d[i] / d[j];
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
  TRealArray c(nn, 0.0);
  if (generalised) {
    // T row by row; each entry subtracts its terms in increasing k.
    TRealArray t(nn, 0.0);
    for (int i = 0; i < n; ++i) {
      double* ti = &t[at(i, 0)];
      for (int j = 0; j < n; ++j) ti[j] = a[at(i, j)] / d[i] / d[j];
      for (int k = 0; k < i; ++k) {
        const double lik = l[at(i, k)];
        const double* tk = &t[at(k, 0)];
        for (int j = 0; j < n; ++j) ti[j] -= lik * tk[j];
      }
      for (int j = 0; j < n; ++j) ti[j] /= l[at(i, i)];
    }
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double sum = t[at(i, j)];
        for (int k = 0; k < j; ++k) sum -= c[at(i, k)] * l[at(j, k)];
        c[at(i, j)] = sum / l[at(j, j)];
      }
  } else {
    // With L the identity both substitutions give A back, except that
    // subtracting the zero terms 0 * x turns a negative zero positive once an
    // earlier x of its column (first substitution) or row (second) has its
    // sign bit set.
    std::vector<char> negative(n, 0);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double v = a[at(i, j)];
        if (v == 0.0 && negative[j]) v = 0.0;
        negative[j] = negative[j] || std::signbit(v);
        c[at(i, j)] = v;
      }
    for (int i = 0; i < n; ++i) {
      bool rowNegative = false;
      for (int j = 0; j < n; ++j) {
        double& v = c[at(i, j)];
        if (v == 0.0 && rowNegative) v = 0.0;
        rowNegative = rowNegative || std::signbit(v);
      }
    }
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
  TLowerMatrix lower(n);
  for (int i = 0; i < n; ++i) {
    std::copy_n(&c[at(i, 0)], i, lower.Row(i));
    lower.Diag[i] = c[at(i, i)];
  }

  TRealArray vt;
  if (wantVectors) {
    vt.assign(nn, 0.0);
    for (int i = 0; i < n; ++i) vt[at(i, i)] = 1.0;
  }
  if (!JacobiSweeps(lower, wantVectors ? vt.data() : nullptr))
    Fail("eig did not converge within " + std::to_string(MaxSweeps) + " sweeps.");

  TRealArray vals(n);
  for (int p = 0; p < n; ++p) vals[p] = scale > 0.0 ? lower.Diag[p] * scale : lower.Diag[p];

  // Back-transform: solve L^T y = V(:, p), then undo the diagonal scale. Row p
  // of w is the eigenvector p until the end; w stays empty for the values alone.
  TRealArray w(wantVectors ? nn : 0, 0.0);
  if (wantVectors && generalised) {
    TRealArray lt(nn);  // lt(i, k) = L(k, i)
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < n; ++k) lt[at(i, k)] = l[at(k, i)];
    for (int p = 0; p < n; ++p) {
      const double* v = &vt[at(p, 0)];
      double* y = &w[at(p, 0)];
      for (int i = n - 1; i >= 0; --i) {
        const double* li = &lt[at(i, 0)];
        double sum = v[i];
        for (int k = i + 1; k < n; ++k) sum -= li[k] * y[k];
        y[i] = sum / li[i];
      }
      for (int i = 0; i < n; ++i) y[i] /= d[i];
    }
  } else if (wantVectors) {
    // L = I: y = V(:, p), but for the sign of zeros as above.
    for (int p = 0; p < n; ++p) {
      const double* v = &vt[at(p, 0)];
      double* y = &w[at(p, 0)];
      bool negative = false;
      for (int i = n - 1; i >= 0; --i) {
        y[i] = v[i] == 0.0 && negative ? 0.0 : v[i];
        negative = negative || std::signbit(y[i]);
      }
    }
  }

  // Ascending order by selection sort, vectors (if any) moved with their values.
  for (int i = 0; i < n - 1; ++i) {
    int m = i;
    for (int j = i + 1; j < n; ++j)
      if (vals[j] < vals[m]) m = j;
    if (m != i) {
      std::swap(vals[i], vals[m]);
      if (wantVectors) std::swap_ranges(&w[at(i, 0)], &w[at(i, 0)] + n, &w[at(m, 0)]);
    }
  }

  // Fixed sign: the first entry of largest magnitude of every vector is positive.
  if (wantVectors)
    for (int p = 0; p < n; ++p) {
      double* y = &w[at(p, 0)];
      int best = 0;
      for (int i = 1; i < n; ++i)
        if (std::fabs(y[i]) > std::fabs(y[best])) best = i;
      if (y[best] < 0.0)
        for (int i = 0; i < n; ++i) y[i] = -y[i];
    }

  // Rescaling a normalised result can still leave the double range.
  for (double v : vals)
    if (!std::isfinite(v)) Fail("eig matrix scaling overflow.");
  for (double v : w)
    if (!std::isfinite(v)) Fail("eig matrix scaling overflow.");

  if (wantVectors) {
    TRealArray vecs(nn);
    for (int p = 0; p < n; ++p)
      for (int i = 0; i < n; ++i) vecs[at(i, p)] = w[at(p, i)];
    vectors = std::move(vecs);
  }
  values = std::move(vals);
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
