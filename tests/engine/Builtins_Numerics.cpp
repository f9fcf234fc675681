// Eigen solver, least-squares fit and root finder against exact and closed-form values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/PolyFit.h"
#include "engine/SymmetricEigen.h"

namespace {

std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

void ExpectRelNear(double expected, double actual, double rel) {
  EXPECT_NEAR(actual, expected, rel * std::fmax(std::fabs(expected), 1.0)) << "expected " << expected;
}

// Residual |A v - lambda B v| and B-orthonormality of every column.
void ExpectEigenPairs(const TRealArray& a, const TRealArray& b, int n, const TRealArray& values,
                      const TRealArray& vectors, double tol) {
  for (int p = 0; p < n; ++p) {
    for (int i = 0; i < n; ++i) {
      double av = 0, bv = 0;
      for (int k = 0; k < n; ++k) {
        av += a[i * n + k] * vectors[k * n + p];
        bv += (b.empty() ? (i == k ? 1.0 : 0.0) : b[i * n + k]) * vectors[k * n + p];
      }
      EXPECT_NEAR(av, values[p] * bv, tol) << "pair " << p << " row " << i;
    }
    for (int q = 0; q < n; ++q) {
      double g = 0;
      for (int i = 0; i < n; ++i)
        for (int k = 0; k < n; ++k)
          g += vectors[i * n + p] * (b.empty() ? (i == k ? 1.0 : 0.0) : b[i * n + k]) * vectors[k * n + q];
      EXPECT_NEAR(g, p == q ? 1.0 : 0.0, tol);
    }
  }
}

// The largest entry of A V - B V diag(values) and of V^T B V - I.
double LargestEigenError(const TRealArray& a, const TRealArray& b, int n, const TRealArray& values,
                         const TRealArray& vectors) {
  auto product = [n](const TRealArray& x, const TRealArray& y, bool transposeX) {
    TRealArray z(n * n, 0.0);
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < n; ++k) {
        const double xik = transposeX ? x[k * n + i] : x[i * n + k];
        for (int j = 0; j < n; ++j) z[i * n + j] += xik * y[k * n + j];
      }
    return z;
  };
  TRealArray identity(n * n, 0.0);
  for (int i = 0; i < n; ++i) identity[i * n + i] = 1.0;
  const TRealArray av = product(a, vectors, false);
  const TRealArray bv = product(b.empty() ? identity : b, vectors, false);
  const TRealArray gram = product(vectors, bv, true);
  double error = 0.0;
  for (int i = 0; i < n * n; ++i) {
    error = std::fmax(error, std::fabs(av[i] - bv[i] * values[i % n]));
    error = std::fmax(error, std::fabs(gram[i] - identity[i]));
  }
  return error;
}

}  // namespace

TEST(SymmetricEigen, TwoByTwoSignAndOrder) {
  TRealArray values, vectors;
  SolveSymmetricEigen({2, 1, 1, 2}, {}, 2, values, vectors);
  const double h = std::sqrt(0.5);  // eigenvectors (1, -1)/sqrt 2 and (1, 1)/sqrt 2
  ASSERT_EQ(values.size(), 2u);
  ExpectRelNear(1.0, values[0], 1e-15);
  ExpectRelNear(3.0, values[1], 1e-15);
  // Column 0 = (h, -h): of two entries of equal magnitude the first decides the sign.
  EXPECT_NEAR(vectors[0], h, 1e-15);
  EXPECT_NEAR(vectors[2], -h, 1e-15);
  EXPECT_NEAR(vectors[1], h, 1e-15);
  EXPECT_NEAR(vectors[3], h, 1e-15);
}

TEST(SymmetricEigen, TridiagonalClosedForm) {
  // Second-difference matrix: lambda_k = 2 - 2 cos(k pi / (n + 1)),
  // v_k(j) = sqrt(2 / (n + 1)) sin(j k pi / (n + 1)), j, k = 1..n.
  const int n = 12;
  TRealArray a(n * n, 0.0);
  for (int i = 0; i < n; ++i) {
    a[i * n + i] = 2;
    if (i > 0) a[i * n + i - 1] = a[(i - 1) * n + i] = -1;
  }
  TRealArray values, vectors;
  SolveSymmetricEigen(a, {}, n, values, vectors);
  const double pi = std::acos(-1.0);
  for (int k = 1; k <= n; ++k) {
    const double expected = 2 - 2 * std::cos(k * pi / (n + 1));
    EXPECT_NEAR(values[k - 1], expected, 1e-13);
    // |v(j)| = |v(n + 1 - j)|: the largest entry is a tie that rounding decides, so the
    // sign is compared through the first entry of the computed column.
    const double sign = (vectors[k - 1] < 0) == (std::sin(k * pi / (n + 1)) < 0) ? 1 : -1;
    for (int j = 1; j <= n; ++j)
      EXPECT_NEAR(vectors[(j - 1) * n + k - 1], sign * std::sqrt(2.0 / (n + 1)) * std::sin(j * k * pi / (n + 1)),
                  1e-13);
  }
  ExpectEigenPairs(a, {}, n, values, vectors, 1e-13);
}

TEST(SymmetricEigen, GeneralisedProblem) {
  // det(K - lambda M) = 2 lambda^2 - 14 lambda + 20: lambda = 2 and 5; v^T M v = 1 gives
  // (1, 1)/sqrt 3 and, after the sign rule, (-1, 2)/sqrt 6.
  const TRealArray k{6, -2, -2, 4}, m{2, 0, 0, 1};
  TRealArray values, vectors;
  SolveSymmetricEigen(k, m, 2, values, vectors);
  ExpectRelNear(2.0, values[0], 1e-15);
  ExpectRelNear(5.0, values[1], 1e-15);
  EXPECT_NEAR(vectors[0], 1 / std::sqrt(3.0), 1e-15);
  EXPECT_NEAR(vectors[2], 1 / std::sqrt(3.0), 1e-15);
  EXPECT_NEAR(vectors[1], -1 / std::sqrt(6.0), 1e-15);
  EXPECT_NEAR(vectors[3], 2 / std::sqrt(6.0), 1e-15);

  // A full B: eigenvalues of B^-1 for A = I, B = [2 1; 1 2] are 1/3 and 1.
  SolveSymmetricEigen({1, 0, 0, 1}, {2, 1, 1, 2}, 2, values, vectors);
  ExpectRelNear(1.0 / 3.0, values[0], 1e-15);
  ExpectRelNear(1.0, values[1], 1e-15);

  // A 5 x 5 pair checked by residuals and B-orthonormality.
  const int n = 5;
  TRealArray a(n * n), b(n * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      a[i * n + j] = 1.0 / (1 + i + j) + (i == j ? 3 : 0);
      b[i * n + j] = (i == j ? 4.0 : 0.0) + (std::abs(i - j) == 1 ? 1.0 : 0.0);
    }
  SolveSymmetricEigen(a, b, n, values, vectors);
  for (int p = 1; p < n; ++p) EXPECT_LE(values[p - 1], values[p]);
  ExpectEigenPairs(a, b, n, values, vectors, 1e-13);
}

TEST(SymmetricEigen, SmallAndDegenerateCases) {
  TRealArray values, vectors;
  SolveSymmetricEigen({-7.5}, {}, 1, values, vectors);
  EXPECT_EQ(values, TRealArray{-7.5});
  EXPECT_EQ(vectors, TRealArray{1.0});
  SolveSymmetricEigen({3}, {4}, 1, values, vectors);
  EXPECT_EQ(values, TRealArray{0.75});
  EXPECT_EQ(vectors, TRealArray{0.5});

  SolveSymmetricEigen(TRealArray(9, 0.0), {}, 3, values, vectors);
  EXPECT_EQ(values, TRealArray(3, 0.0));
  EXPECT_EQ(vectors, (TRealArray{1, 0, 0, 0, 1, 0, 0, 0, 1}));

  // Diagonal: sorted with the unit vectors permuted along.
  SolveSymmetricEigen({3, 0, 0, 0, -1, 0, 0, 0, 2}, {}, 3, values, vectors);
  EXPECT_EQ(values, (TRealArray{-1, 2, 3}));
  EXPECT_EQ(vectors, (TRealArray{0, 0, 1, 1, 0, 0, 0, 1, 0}));

  // Near 1e300 the matrix is normalised first.
  SolveSymmetricEigen({2e300, 1e300, 1e300, 2e300}, {}, 2, values, vectors);
  ExpectRelNear(1e300, values[0], 1e-15);
  ExpectRelNear(3e300, values[1], 1e-15);

  // Mismatch below n * 64 eps of the largest entry is symmetrised away.
  SolveSymmetricEigen({1, 2, 2 * (1 + 1e-15), 1}, {}, 2, values, vectors);
  ExpectRelNear(-1.0, values[0], 1e-14);
}

TEST(SymmetricEigen, Failures) {
  TRealArray values{1}, vectors{1};
  struct Case {
    TRealArray a, b;
    int n;
    const char* message;
  } cases[] = {
      {{}, {}, 0, "eig supports square matrices of order 1 to 256."},
      {{}, {}, 257, "eig supports square matrices of order 1 to 256."},
      {{1, 2, 3}, {}, 2, "Invalid A matrix size"},
      {{1, 0, 0, 1}, {1}, 2, "Invalid B matrix size"},
      {{1, NAN, NAN, 1}, {}, 2, "eig requires finite matrices"},
      {{1, 0, 0, 1}, {1, INFINITY, INFINITY, 1}, 2, "eig requires finite matrices"},
      {{1, 2, 2.001, 1}, {}, 2, "eig supports real symmetric matrices only (A)."},
      {{1, 0, 0, 1}, {1, 0, 0.5, 1}, 2, "eig supports real symmetric matrices only (B)."},
      {{1}, {0}, 1, "eig requires B to be positive definite."},
      {{1, 0, 0, 1}, {1, 0, 0, -1}, 2, "eig requires B to be positive definite."},
      {{1, 0, 0, 1}, {1, 1, 1, 1}, 2, "eig requires a numerically positive definite B."},
      {{1e300, 0, 0, 1e300}, {1e-300, 0, 0, 1e-300}, 2, "eig matrix scaling overflow."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { SolveSymmetricEigen(c.a, c.b, c.n, values, vectors); }), c.message);
    EXPECT_TRUE(values.empty() && vectors.empty());
  }
}

TEST(SymmetricEigen, LargerMatricesAgreeAcrossPaths) {
  // Orders that are not multiples of four, many and few rotations per pass, exact
  // zeros of either sign. Besides the residuals, the values alone and the problem
  // with B = I written out give exactly the same numbers.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto uniform = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0;
  };
  struct Case {
    const char* name;
    int n;
    std::function<double(int, int)> entry;  // for i <= j
  } cases[] = {
      {"dense", 97, [&](int, int) { return uniform(); }},
      {"blocks of five", 64,
       [&](int i, int j) { return i / 5 == j / 5 ? uniform() : (i + j) % 2 ? -0.0 : 0.0; }},
      {"small integers", 41, [&](int, int) { return std::floor(uniform() * 2.5 + 0.5); }},
      {"mostly signed zeros", 23,
       [&](int i, int j) { return (i * 7 + j) % 5 == 0 ? uniform() : (i + j) % 3 ? -0.0 : 0.0; }},
      {"all negative zeros", 6, [](int, int) { return -0.0; }},
      {"residues", 200, [](int i, int j) { return 2.0 * ((i + 1) * (j + 1) % 19) / 19.0; }},
  };
  auto same = [](const TRealArray& x, const TRealArray& y) {
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = c.n;
    TRealArray a(n * n), identity(n * n, 0.0);
    for (int i = 0; i < n; ++i) {
      identity[i * n + i] = 1.0;
      for (int j = i; j < n; ++j) a[i * n + j] = a[j * n + i] = c.entry(i, j);
    }
    TRealArray values, vectors, valuesOnly, valuesB, vectorsB;
    SolveSymmetricEigen(a, {}, n, values, vectors);
    const double largest = std::fmax(1.0, std::fmax(-values.front(), values.back()));
    EXPECT_LE(LargestEigenError(a, {}, n, values, vectors), 1e-14 * n * largest);
    SolveSymmetricEigenValues(a, {}, n, valuesOnly);
    EXPECT_TRUE(same(values, valuesOnly));
    SolveSymmetricEigen(a, identity, n, valuesB, vectorsB);
    EXPECT_TRUE(same(values, valuesB));
    EXPECT_TRUE(same(vectors, vectorsB));
  }

  // A generalised pair of order 40 with a full B.
  const int n = 40;
  TRealArray a(n * n), m(n * n), b(n * n);
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) a[i * n + j] = a[j * n + i] = uniform();
  for (double& v : m) v = uniform();
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double sum = i == j ? 2.0 : 0.0;
      for (int k = 0; k < n; ++k) sum += m[i * n + k] * m[j * n + k];
      b[i * n + j] = sum;
    }
  TRealArray values, vectors, valuesOnly;
  SolveSymmetricEigen(a, b, n, values, vectors);
  EXPECT_LE(LargestEigenError(a, b, n, values, vectors), 1e-11);
  SolveSymmetricEigenValues(a, b, n, valuesOnly);
  EXPECT_TRUE(same(values, valuesOnly));
}

TEST(SymmetricEigen, RoundingOfOneMatrixIsPinned) {
  // A singular 30 x 30 matrix: its middle eigenvalue is pure rounding, so any change
  // in the order of the floating-point operations shows.
  const int n = 30;
  TRealArray a(n * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a[i * n + j] = ((i + 1) * (j + 1) * 7 % 23 - 11) / 8.0;
  TRealArray values, vectors;
  SolveSymmetricEigen(a, {}, n, values, vectors);
  EXPECT_EQ(values[0], -0x1.43f0489704202p+3);
  EXPECT_EQ(values[14], 0x1.9349bf34af71bp-55);
  EXPECT_EQ(values[29], 0x1.7272717e82433p+3);
  EXPECT_EQ(vectors[0], 0x1.ca4d13676cc24p-3);
  EXPECT_EQ(vectors[31], 0x1.df455f4b87d16p-6);
  EXPECT_EQ(vectors[450], -0x1.fde7ed1c149a8p-6);
  EXPECT_EQ(vectors[899], -0x1.01d355be9aecep-3);
}

TEST(PolyFit, ExactPolynomials) {
  // y = 3x^3 - 2x + 5 at x = 0..10.
  TRealArray x, y;
  for (int i = 0; i <= 10; ++i) {
    x.push_back(i);
    y.push_back(3.0 * i * i * i - 2.0 * i + 5);
  }
  const TRealArray c = PolyFit(x, y, 3);
  ASSERT_EQ(c.size(), 4u);
  ExpectRelNear(3, c[0], 1e-12);
  EXPECT_NEAR(c[1], 0, 1e-12);
  ExpectRelNear(-2, c[2], 1e-12);
  ExpectRelNear(5, c[3], 1e-12);

  // Degree m - 1 interpolates: the parabola through (1, 1), (2, 4), (3, 9).
  const TRealArray p = PolyFit({1, 2, 3}, {1, 4, 9}, 2);
  ExpectRelNear(1, p[0], 1e-13);
  EXPECT_NEAR(p[1], 0, 1e-13);
  EXPECT_NEAR(p[2], 0, 1e-13);

  // Degree 0 is the mean.
  ExpectRelNear(2.5, PolyFit({0, 1, 2, 3}, {1, 2, 3, 4}, 0)[0], 1e-15);

  // Far from the origin: the fit is made in centred coordinates.
  const TRealArray line = PolyFit({1000, 1001, 1002}, {2001, 2003, 2005}, 1);
  ExpectRelNear(2, line[0], 1e-12);
  EXPECT_NEAR(line[1], 1, 1e-9);
}

TEST(PolyFit, NoisyData) {
  // Noise orthogonal to 1, x and x^2 on x = -2..2 (the discrete cubic (-1, 2, 0, -2, 1)):
  // the least-squares parabola is exactly the noiseless one, 0.5x^2 - x + 2.
  const TRealArray x{-2, -1, 0, 1, 2};
  const double noise[] = {-1, 2, 0, -2, 1};
  TRealArray y;
  for (int i = 0; i < 5; ++i) y.push_back(0.5 * x[i] * x[i] - x[i] + 2 + 0.3 * noise[i]);
  const TRealArray c = PolyFit(x, y, 2);
  ExpectRelNear(0.5, c[0], 1e-14);
  ExpectRelNear(-1, c[1], 1e-14);
  ExpectRelNear(2, c[2], 1e-14);

  // A straight line through 1000 scattered samples against the closed-form
  // regression slope and intercept, summed in long double.
  TRealArray xs, ys;
  unsigned state = 12345;
  for (int i = 0; i < 1000; ++i) {
    state = state * 1103515245u + 12345u;
    const double e = static_cast<double>((state >> 8) % 20001) / 10000.0 - 1.0;
    xs.push_back(0.01 * i);
    ys.push_back(4.25 * xs.back() - 7 + e);
  }
  long double mx = 0, my = 0;
  for (int i = 0; i < 1000; ++i) mx += xs[i], my += ys[i];
  mx /= 1000, my /= 1000;
  long double sxy = 0, sxx = 0;
  for (int i = 0; i < 1000; ++i) sxy += (xs[i] - mx) * (ys[i] - my), sxx += (xs[i] - mx) * (xs[i] - mx);
  const double slope = static_cast<double>(sxy / sxx);
  const double intercept = static_cast<double>(my - sxy / sxx * mx);
  const TRealArray fit = PolyFit(xs, ys, 1);
  ExpectRelNear(slope, fit[0], 1e-12);
  ExpectRelNear(intercept, fit[1], 1e-12);
}

TEST(PolyFit, Failures) {
  const TRealArray many(1048577 / 2 + 1, 1.0);
  struct Case {
    TRealArray x, y;
    int degree;
    const char* message;
  } cases[] = {
      {{1, 2}, {1}, 0, "polyfit requires equal non-empty vectors and degree 0 to 64."},
      {{}, {}, 0, "polyfit requires equal non-empty vectors and degree 0 to 64."},
      {{1, 2}, {1, 2}, -1, "polyfit requires equal non-empty vectors and degree 0 to 64."},
      {{1, 2}, {1, 2}, 65, "polyfit requires equal non-empty vectors and degree 0 to 64."},
      {{1, 2, 3}, {1, 2, 3}, 3, "polyfit degree must be smaller than the number of samples."},
      {many, many, 1, "polyfit design matrix is too large."},
      {{1, 1, 1}, {1, 2, 3}, 1,
       "polyfit is rank deficient or ill-conditioned. Reduce the degree or use distinct x values."},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf([&] { PolyFit(c.x, c.y, c.degree); }), c.message);
}

namespace {

TComplexArray Real(std::initializer_list<double> values) {
  TComplexArray out;
  for (double v : values) out.push_back(ComplexOf(v, 0.0));
  return out;
}

}  // namespace

TEST(PolyRoots, RealRootsSortedAndCleaned) {
  const TComplexArray r = PolyRoots(Real({1, -6, 11, -6}));
  ASSERT_EQ(r.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    ExpectRelNear(k + 1.0, r[k].Re, 1e-13);
    EXPECT_EQ(r[k].Im, 0.0);
  }
  // (x - 1)^2 (x - 2): the double root is found to about the square root of the tolerance.
  const TComplexArray d = PolyRoots(Real({1, -4, 5, -2}));
  ASSERT_EQ(d.size(), 3u);
  EXPECT_NEAR(d[0].Re, 1, 1e-6);
  EXPECT_NEAR(d[1].Re, 1, 1e-6);
  EXPECT_NEAR(d[0].Im, 0, 1e-6);
  ExpectRelNear(2, d[2].Re, 1e-13);
  // Leading zeros dropped, trailing zeros are zero roots; degree 1 plus a zero root is not sorted.
  const TComplexArray a = PolyRoots(Real({0, 0, 2, -4}));
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].Re, 2.0);
  const TComplexArray b = PolyRoots(Real({1, -2, 0}));
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].Re, 2.0);
  EXPECT_EQ(b[1].Re, 0.0);
  // Higher degree with zero roots: sorted together, zeros included.
  const TComplexArray z = PolyRoots(Real({1, -1, -4, 4, 0, 0}));  // x^2 (x-1)(x-2)(x+2)
  ASSERT_EQ(z.size(), 5u);
  const double expected[] = {-2, 0, 0, 1, 2};
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(z[k].Re, expected[k], 1e-13);
  EXPECT_TRUE(PolyRoots(Real({0, 0})).empty());
  EXPECT_TRUE(PolyRoots({}).empty());
  EXPECT_TRUE(PolyRoots(Real({5})).empty());
  EXPECT_EQ(PolyRoots(Real({2, 0, 0})).size(), 2u);
}

TEST(PolyRoots, ComplexRootsAndOrder) {
  // x^2 + 1: closed form, -i then i, not sorted.
  const TComplexArray q = PolyRoots(Real({1, 0, 1}));
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].Re, 0.0);
  EXPECT_EQ(q[0].Im, -1.0);
  EXPECT_EQ(q[1].Im, 1.0);
  // x^3 - 1: 1 and -1/2 +- (sqrt 3)/2 i, sorted by real part, then imaginary part.
  const TComplexArray c = PolyRoots(Real({1, 0, 0, -1}));
  ASSERT_EQ(c.size(), 3u);
  const double h = std::sqrt(3.0) / 2;
  EXPECT_NEAR(c[0].Re, -0.5, 1e-14);
  EXPECT_NEAR(c[0].Im, -h, 1e-14);
  EXPECT_NEAR(c[1].Re, -0.5, 1e-14);
  EXPECT_NEAR(c[1].Im, h, 1e-14);
  EXPECT_NEAR(c[2].Re, 1, 1e-14);
  EXPECT_EQ(c[2].Im, 0.0);
  // x^4 + 1: the four roots of modulus 1 at odd multiples of pi/4.
  const TComplexArray f = PolyRoots(Real({1, 0, 0, 0, 1}));
  ASSERT_EQ(f.size(), 4u);
  const double s = std::sqrt(0.5);
  const double re[] = {-s, -s, s, s}, im[] = {-s, s, -s, s};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(f[k].Re, re[k], 1e-14);
    EXPECT_NEAR(f[k].Im, im[k], 1e-14);
  }
  // Complex coefficients: (x - i)(x - 2i)(x + 1) = x^3 + (1 - 3i) x^2 + (-2 - 3i) x - 2.
  TComplexArray p{ComplexOf(1, 0), ComplexOf(1, -3), ComplexOf(-2, -3), ComplexOf(-2, 0)};
  const TComplexArray g = PolyRoots(p);
  ASSERT_EQ(g.size(), 3u);
  EXPECT_NEAR(g[0].Re, -1, 1e-13);
  EXPECT_NEAR(g[0].Im, 0, 1e-13);
  EXPECT_NEAR(g[1].Re, 0, 1e-13);
  EXPECT_NEAR(g[2].Re, 0, 1e-13);
  // Equal real parts (both 0 up to rounding) sort by imaginary part unless rounding separated them.
  EXPECT_NEAR(std::fmin(g[1].Im, g[2].Im), 1, 1e-13);
  EXPECT_NEAR(std::fmax(g[1].Im, g[2].Im), 2, 1e-13);
}

TEST(PolyRoots, ConjugatePairsKeepTheirOrderWhateverTheRounding) {
  // Each polynomial holds a conjugate pair whose computed real parts differ in the
  // last bits; the member with the negative imaginary part still comes first.
  const std::vector<std::vector<double>> polynomials = {
      {1, -4, -4, -5},      // (x - 5)(x^2 + x + 1)
      {1, 2, 3, 2},         // (x + 1)(x^2 + x + 2)
      {1, 5, 7, 12},        // (x + 4)(x^2 + x + 3)
      {1, 0, 1, 0, 2},      // x^4 + x^2 + 2
      {1, 0, 1, 0, 4},      // x^4 + x^2 + 4
      {1, -1, 1, -6},       // (x - 2)(x^2 + x + 3)
  };
  for (const std::vector<double>& p : polynomials) {
    TComplexArray coefficients;
    for (double c : p) coefficients.push_back(ComplexOf(c, 0));
    const TComplexArray r = PolyRoots(coefficients);
    ASSERT_EQ(r.size(), p.size() - 1);
    int pairs = 0;
    for (size_t k = 0; k + 1 < r.size(); ++k) {
      EXPECT_LE(r[k].Re, r[k + 1].Re + 1e-12);
      if (r[k].Im != 0.0 && std::fabs(r[k].Re - r[k + 1].Re) < 1e-9) {
        ++pairs;
        EXPECT_LT(r[k].Im, 0.0) << "pair at " << k << " of " << p.size() - 1;
        EXPECT_GT(r[k + 1].Im, 0.0);
      }
    }
    EXPECT_GE(pairs, 1);
  }
}

TEST(PolyRoots, RealPolynomialsGiveExactConjugatePairs) {
  const std::vector<std::vector<double>> polynomials = {
      {1, 4, 8, 8, 4},                      // (x^2 + 2x + 2)^2: a repeated pair
      {1, 0, 0, 0, 1},                      // x^4 + 1
      {3, 1, 7},                            // closed form
      {1, 0.3, 7.1},                        // closed form
      {1, -4, -4, -5},                      // (x - 5)(x^2 + x + 1)
      {1, 6, 21, 44, 63, 54, 27},           // (x^2 + 2x + 3)^3
      {2, -3, 5, -7, 11, -13, 17, -19, 23}, // degree 8
      {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1},  // x^16 - 1
  };
  for (const std::vector<double>& p : polynomials) {
    SCOPED_TRACE(::testing::Message() << "degree " << p.size() - 1 << ", " << p[1] << ", " << p[2]);
    TComplexArray coefficients;
    for (double c : p) coefficients.push_back(ComplexOf(c, 0));
    const TComplexArray r = PolyRoots(coefficients);
    ASSERT_EQ(r.size(), p.size() - 1);
    for (size_t k = 0; k < r.size(); ++k) {
      if (r[k].Im == 0.0) continue;
      // The conjugate comes next to it: negative imaginary part first, except in
      // the unsorted closed form, whose pair keeps its order.
      ASSERT_LT(k + 1, r.size());
      EXPECT_EQ(r[k + 1].Re, r[k].Re) << k;
      EXPECT_EQ(r[k + 1].Im, -r[k].Im) << k;
      if (r.size() > 2) EXPECT_LT(r[k].Im, 0.0) << k;
      ++k;
    }
  }
}

TEST(PolyRoots, RangeAndFailures) {
  // Roots of order 1e200 are found without overflow.
  const TComplexArray big = PolyRoots(Real({1, -1e200}));
  ASSERT_EQ(big.size(), 1u);
  EXPECT_NEAR(big[0].Re / 1e200, 1.0, 1e-13);
  // Degree 3 with roots 1e100, 2e100, 3e100: the cubed coefficient is near the top of the range.
  const TComplexArray wide = PolyRoots(Real({1, -6e100, 11e200, -6e300}));
  ASSERT_EQ(wide.size(), 3u);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(wide[k].Re / 1e100, k + 1.0, 1e-12);
  EXPECT_EQ(ErrorOf([] { PolyRoots(Real({1e-200, 1e200})); }),
            "roots coefficient scaling exceeds floating-point range.");
  TComplexArray p66(66, ComplexOf(1, 0));
  EXPECT_EQ(ErrorOf([&] { PolyRoots(p66); }), "roots degree limit is 64.");
}

TEST(PolyRoots, DegreeSixtyFour) {
  // The 64th roots of unity, exp(2 pi i k / 64), in ascending real part.
  TComplexArray unity(65, ComplexOf(0, 0));
  unity[0] = ComplexOf(1, 0);
  unity[64] = ComplexOf(-1, 0);
  const TComplexArray u = PolyRoots(unity);
  ASSERT_EQ(u.size(), 64u);
  const double pi = std::acos(-1.0);
  for (const TComplexValue& z : u) {
    EXPECT_NEAR(std::hypot(z.Re, z.Im), 1.0, 1e-14);
    const double k = std::atan2(z.Im, z.Re) * 32 / pi;
    EXPECT_NEAR(k, std::round(k), 1e-12);
  }
  for (size_t k = 1; k < u.size(); ++k) EXPECT_LE(u[k - 1].Re, u[k].Re + 1e-15);
  EXPECT_NEAR(u[0].Re, -1, 1e-14);
  EXPECT_NEAR(u[63].Re, 1, 1e-14);
  EXPECT_EQ(u[63].Im, 0.0);

  // 64 known roots on two circles; rounding the multiplied-out coefficients alone moves
  // roots of this polynomial by up to about 1e-7.
  TComplexArray roots;
  for (int j = 0; j < 32; ++j) {
    const double t = 2 * pi * (j + 0.25) / 32;
    roots.push_back(ComplexOf(0.5 * std::cos(t), 0.5 * std::sin(t)));
    roots.push_back(ComplexOf(2 * std::cos(t + 0.1), 2 * std::sin(t + 0.1)));
  }
  TComplexArray p{ComplexOf(1, 0)};
  for (const TComplexValue& r : roots) {
    p.push_back(ComplexOf(0, 0));
    for (size_t k = p.size() - 1; k >= 1; --k) p[k] = ComplexSub(p[k], ComplexMul(r, p[k - 1]));
  }
  const TComplexArray found = PolyRoots(p);
  ASSERT_EQ(found.size(), 64u);
  for (const TComplexValue& r : roots) {
    double nearest = 1e300;
    for (const TComplexValue& f : found) nearest = std::fmin(nearest, std::hypot(f.Re - r.Re, f.Im - r.Im));
    EXPECT_LT(nearest, 1e-6);
  }
}
