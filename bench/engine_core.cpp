// Quantity core: element-wise operators with units on 512 x 512 arrays, inverse, product, text, indexing.

#include <benchmark/benchmark.h>

#include "engine/CalcCore.h"

namespace {

// Builds a ramp of lengths for the element-wise, formatting and indexing cases: element i is
// offset + i / 1000, so a 512 x 512 array with offset 1.0 runs from 1.0 to 263.143. The {0, 1, 0}
// gives the array the dimension of length.
TQuantity LengthArray(int rows, int cols, double offset) {
  TQuantity q = MakeArray(rows, cols, {0, 1, 0});
  TComplexValue* out = q.Items.MutableData();
  for (int i = 0; i < rows * cols; ++i) out[i].Re = offset + i * 1e-3;
  return q;
}

// 512 x 512 = 262,144 elements in metres.
void BM_ElementWiseAddWithUnits(benchmark::State& state) {
  // Both operands carry the same dimension, which a sum needs.
  const TQuantity a = LengthArray(512, 512, 1.0), b = LengthArray(512, 512, 2.0);
  for (auto _ : state) benchmark::DoNotOptimize(ApplyBinaryOperator("+", a, b));
  // 262144 is 512 * 512 written out; it has to change together with the array size, or the item
  // rate is wrong.
  state.SetItemsProcessed(state.iterations() * 262144);
}
BENCHMARK(BM_ElementWiseAddWithUnits)->Unit(benchmark::kMillisecond);

void BM_ElementWiseMulWithUnits(benchmark::State& state) {
  const TQuantity a = LengthArray(512, 512, 1.0), b = LengthArray(512, 512, 2.0);
  for (auto _ : state) benchmark::DoNotOptimize(ApplyBinaryOperator(".*", a, b));
  state.SetItemsProcessed(state.iterations() * 262144);
}
BENCHMARK(BM_ElementWiseMulWithUnits)->Unit(benchmark::kMillisecond);

void BM_ElementWiseDivideByScalarUnit(benchmark::State& state) {
  const TQuantity a = LengthArray(512, 512, 1.0);
  // The third place of the dimension is time, so the quotient is a length per time, and one scalar
  // divides the whole array.
  const TQuantity seconds = MakeScalar(2.0, {0, 0, 1});
  for (auto _ : state) benchmark::DoNotOptimize(ApplyBinaryOperator("./", a, seconds));
  state.SetItemsProcessed(state.iterations() * 262144);
}
BENCHMARK(BM_ElementWiseDivideByScalarUnit)->Unit(benchmark::kMillisecond);

void BM_ElementWisePower(benchmark::State& state) {
  const TQuantity a = LengthArray(512, 512, 1.0);
  // The exponent has no unit, so squaring a length gives an area.
  const TQuantity two = MakeScalar(2.0);
  for (auto _ : state) benchmark::DoNotOptimize(ApplyBinaryOperator(".^", a, two));
  state.SetItemsProcessed(state.iterations() * 262144);
}
BENCHMARK(BM_ElementWisePower)->Unit(benchmark::kMillisecond);

void BM_CompareArray(benchmark::State& state) {
  const TQuantity a = LengthArray(512, 512, 1.0);
  // The limit is a length like the array, so the two can be compared. It falls inside the ramp:
  // roughly the first 99,000 elements are below it and the other 163,000 above, so both outcomes
  // occur.
  const TQuantity limit = MakeScalar(100.0, {0, 1, 0});
  for (auto _ : state) benchmark::DoNotOptimize(CompareQuantities(">", a, limit));
  state.SetItemsProcessed(state.iterations() * 262144);
}
BENCHMARK(BM_CompareArray)->Unit(benchmark::kMillisecond);

// The diagonal is n + 1 and the other entries are 1 / (1 + i + j). For n = 100 the off-diagonal
// entries of the first row, the largest such sum, add up to about 4.2 against a diagonal of 101.
// The matrix is therefore strictly diagonally dominant and can be inverted and solved with.
TQuantity WellConditioned(int n) {
  TQuantity q = MakeArray(n, n, {1, 0, 0});
  TComplexValue* out = q.Items.MutableData();
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) out[i * n + j].Re = (i == j) ? n + 1.0 : 1.0 / (1 + i + j);
  return q;
}

void BM_Invert100x100(benchmark::State& state) {
  const TQuantity a = WellConditioned(100);
  for (auto _ : state) benchmark::DoNotOptimize(InvertMatrix(a));
}
BENCHMARK(BM_Invert100x100)->Unit(benchmark::kMillisecond);

void BM_MatrixProduct100x100(benchmark::State& state) {
  const TQuantity a = WellConditioned(100);
  for (auto _ : state) benchmark::DoNotOptimize(ApplyBinaryOperator("*", a, a));
}
BENCHMARK(BM_MatrixProduct100x100)->Unit(benchmark::kMillisecond);

void BM_LeftDivide100x100(benchmark::State& state) {
  const TQuantity a = WellConditioned(100);
  // The right-hand side has no unit while the matrix has one, so the solution carries the inverse
  // of the matrix's dimension.
  TQuantity b = MakeArray(100, 1, {0, 0, 0});
  for (int i = 0; i < 100; ++i) b.Items.MutableData()[i].Re = 1.0 + i;
  // The C++ escape stands for a single backslash, the left-division operator.
  for (auto _ : state) benchmark::DoNotOptimize(ApplyBinaryOperator("\\", a, b));
}
BENCHMARK(BM_LeftDivide100x100)->Unit(benchmark::kMillisecond);

// The real product at the sizes where blocking for the caches matters.
void BM_MatrixProduct(benchmark::State& state) {
  // From 200 to 500 the plain triple-loop count of multiplications grows 2.5^3, about 15.6 times,
  // which is the yardstick for comparing the two times.
  const TQuantity a = WellConditioned(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ApplyBinaryOperator("*", a, a));
}
BENCHMARK(BM_MatrixProduct)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_FormatArray(benchmark::State& state) {
  // Starting at 1/3 gives values without a short decimal form, such as 0.3333 and 0.3343 with
  // repeating digits, so formatting has to round them.
  const TQuantity a = LengthArray(100, 100, 1.0 / 3.0);
  for (auto _ : state) benchmark::DoNotOptimize(FormatQuantity(a, -1, 1.0));
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_FormatArray)->Unit(benchmark::kMillisecond);

void BM_IndexColon(benchmark::State& state) {
  const TQuantity a = LengthArray(512, 512, 1.0);
  // One selector that is a colon corresponds to A(:), which selects all 262,144 elements.
  TArraySelectors sels(1);
  sels[0].IsColon = true;
  for (auto _ : state) benchmark::DoNotOptimize(IndexQuantity(a, sels));
  state.SetItemsProcessed(state.iterations() * 262144);
}
BENCHMARK(BM_IndexColon)->Unit(benchmark::kMillisecond);

}  // namespace
