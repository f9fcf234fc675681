// Numerical kernels of the built-ins at their size limits.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "engine/CalcBuiltins.h"
#include "engine/PolyFit.h"
#include "engine/SymmetricEigen.h"

namespace {

// Deterministic uniform numbers in [-1, 1).
struct TLcg {
  // Each generator starts from this fixed state, so a fresh one repeats the same sequence and the
  // inputs are the same in every run. The multiply and add in Next() wrap modulo 2^64, which is
  // well defined for an unsigned type.
  uint64_t State = 0x9E3779B97F4A7C15ull;
  double Next() {
    State = State * 6364136223846793005ull + 1442695040888963407ull;
    // The shift keeps the top 53 bits, an integer from 0 to 2^53 - 1, which a double holds
    // exactly. Dividing by 2^52 gives [0, 2), and subtracting 1 moves that to [-1, 1).
    return static_cast<double>(State >> 11) / 4503599627370496.0 - 1.0;
  }
};

// Draws the upper triangle with the diagonal and mirrors each value, so the symmetry is exact to
// the bit. For n = 256 that takes 32,896 draws for 65,536 elements.
TRealArray RandomSymmetric(int n) {
  TLcg rng;
  TRealArray a(static_cast<size_t>(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) a[i * n + j] = a[j * n + i] = rng.Next();
  return a;
}

// The input is built once outside the timed loop and is const, so each iteration solves the same
// matrix.
void BM_SymmetricEigen256(benchmark::State& state) {
  const int n = 256;
  const TRealArray a = RandomSymmetric(n);
  TRealArray values, vectors;
  for (auto _ : state) {
    SolveSymmetricEigen(a, {}, n, values, vectors);
    benchmark::DoNotOptimize(values.data());
  }
}
BENCHMARK(BM_SymmetricEigen256)->Unit(benchmark::kMillisecond);

void BM_SymmetricEigenValues256(benchmark::State& state) {
  const int n = 256;
  const TRealArray a = RandomSymmetric(n);
  TRealArray values;
  for (auto _ : state) {
    SolveSymmetricEigenValues(a, {}, n, values);
    benchmark::DoNotOptimize(values.data());
  }
}
BENCHMARK(BM_SymmetricEigenValues256)->Unit(benchmark::kMillisecond);

void BM_EigBuiltin256(benchmark::State& state) {
  const int n = 256;
  const TRealArray a = RandomSymmetric(n);
  TQuantity matrix = MakeArray(n, n);
  // The matrix is symmetric, so copying by linear index gives the same matrix whether elements are
  // numbered by rows or by columns.
  for (int i = 0; i < n * n; ++i) SetElement(matrix, i, a[i]);
  TQuantities results;
  for (auto _ : state) {
    // The matrix equals the one in BM_SymmetricEigen256, so the difference between the two times
    // is the cost of going through the built-in, including the argument list built here in each
    // iteration.
    ArrayBuiltin("eig", {matrix}, 2, results);
    benchmark::DoNotOptimize(results.data());
  }
}
BENCHMARK(BM_EigBuiltin256)->Unit(benchmark::kMillisecond);

void BM_PolyRoots64(benchmark::State& state) {
  TLcg rng;
  // 65 coefficients make a polynomial of degree 64.
  TComplexArray p(65);
  for (TComplexValue& c : p) c = {rng.Next(), 0.0};
  for (auto _ : state) {
    TComplexArray r = PolyRoots(p);
    benchmark::DoNotOptimize(r.data());
  }
}
BENCHMARK(BM_PolyRoots64)->Unit(benchmark::kMillisecond);

void BM_PolyRootsUnity64(benchmark::State& state) {
  TComplexArray p(65, TComplexValue{0.0, 0.0});
  // With only the two end coefficients set this is x^64 - 1. Its roots all have modulus 1 and lie
  // evenly around the unit circle, unlike those of the random polynomial above.
  p[0] = {1.0, 0.0};
  p[64] = {-1.0, 0.0};
  for (auto _ : state) {
    TComplexArray r = PolyRoots(p);
    benchmark::DoNotOptimize(r.data());
  }
}
BENCHMARK(BM_PolyRootsUnity64)->Unit(benchmark::kMillisecond);

// Degree 10 on the most samples the design-matrix limit admits (11 * 95325 <= 2^20).
void BM_PolyFitDegree10(benchmark::State& state) {
  const int m = static_cast<int>(state.range(0));
  TLcg rng;
  TRealArray x(m), y(m);
  for (int i = 0; i < m; ++i) {
    // 10.0 * i is computed in floating point, so the samples cover [0, 10) evenly: with m = 10000
    // the step is 0.001 and the last x is 9.999.
    x[i] = 10.0 * i / m;
    y[i] = std::sin(x[i]) + 0.01 * rng.Next();
  }
  for (auto _ : state) {
    TRealArray c = PolyFit(x, y, 10);
    benchmark::DoNotOptimize(c.data());
  }
  // The reported rate counts samples, not fits.
  state.SetItemsProcessed(state.iterations() * m);
}
BENCHMARK(BM_PolyFitDegree10)->Arg(10000)->Arg(95325)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// One scalar elementary function, as the evaluator calls it for every array element.
void BM_InlineScalarSin(benchmark::State& state) {
  const TQuantities args{MakeScalar(0.5)};
  TQuantity result;
  for (auto _ : state) {
    InlineBuiltin("sin", args, result);
    benchmark::DoNotOptimize(result.Re);
  }
}
BENCHMARK(BM_InlineScalarSin);

}  // namespace

namespace {

// A reduction over the largest array.
void BM_InlineMaxLargest(benchmark::State& state) {
  TQuantity a = MakeArray(512, 512);
  TLcg rng;
  for (int i = 0; i < 512 * 512; ++i) SetElement(a, i, rng.Next());
  // The argument list is made once, so the timed loop does not pay for building it.
  const TQuantities args{a};
  TQuantity result;
  for (auto _ : state) {
    InlineBuiltin("max", args, result);
    benchmark::DoNotOptimize(result.Re);
  }
}
BENCHMARK(BM_InlineMaxLargest)->Unit(benchmark::kMillisecond);

}  // namespace
