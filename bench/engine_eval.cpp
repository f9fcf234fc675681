// The evaluator: scalar statements with units, ranges, element-wise sine, large arrays, matrix product.

#include <benchmark/benchmark.h>

#include "engine/CalcEngine.h"

namespace {

// One execution of a scalar statement with units, substitution and a description.
void BM_ScalarStatementWithUnits(benchmark::State& state) {
  TCalcEngine engine;
  engine.Substitution = true;
  engine.ExecuteStatement("mass = 1200 % kg % Mass");
  engine.ExecuteStatement("acc = 9.81 m/s^2");
  engine.ExecuteStatement("L = 2.5 % m %");
  for (auto _ : state)
    benchmark::DoNotOptimize(engine.ExecuteStatement("M = mass*acc*L/8 + 2 kN*m % kN*m % Moment"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScalarStatementWithUnits)->Iterations(100000)->Unit(benchmark::kMicrosecond);

// Plain evaluation of a scalar expression (parser and name lookup only).
void BM_ScalarExpression(benchmark::State& state) {
  TCalcEngine engine;
  for (int k = 0; k < 200; ++k) engine.SetVariable(std::string("v").append(std::to_string(k)), MakeScalar(k + 1.0));
  for (auto _ : state)
    benchmark::DoNotOptimize(engine.Evaluate("(v10 m + v150*2 m)/(3 s) - v199 m/s + sqrt(v3^2)*1 m/s"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScalarExpression)->Iterations(100000)->Unit(benchmark::kMicrosecond);

// "s" is a unit symbol: as in a function body, the scalar may take its name.
void BM_SumOfSquaresRange(benchmark::State& state) {
  TCalcEngine engine;
  engine.AllowUnitNames = true;
  for (auto _ : state) benchmark::DoNotOptimize(engine.ExecuteStatement("s = sum((1:262144).^2)"));
}
BENCHMARK(BM_SumOfSquaresRange)->Unit(benchmark::kMillisecond);

// A scalar built-in applied to every element of a large array.
void BM_ElementwiseSine(benchmark::State& state) {
  TCalcEngine engine;
  engine.ExecuteStatement("x = 1:262144");
  for (auto _ : state) benchmark::DoNotOptimize(engine.Evaluate("sin(x)"));
}
BENCHMARK(BM_ElementwiseSine)->Unit(benchmark::kMillisecond);

// Reading a large array variable must not copy it.
void BM_LargeArrayRead(benchmark::State& state) {
  TCalcEngine engine;
  engine.ExecuteStatement("A = 1:262144");
  for (auto _ : state) benchmark::DoNotOptimize(engine.Evaluate("A(262144) + numel(A)"));
}
BENCHMARK(BM_LargeArrayRead)->Unit(benchmark::kMicrosecond);

void BM_MatrixProduct200(benchmark::State& state) {
  TCalcEngine engine;
  TQuantity a = MakeArray(200, 200, {0, 1, 0});
  TQuantity b = MakeArray(200, 200);
  TComplexValue* pa = a.Items.MutableData();
  TComplexValue* pb = b.Items.MutableData();
  for (int k = 0; k < 200 * 200; ++k) {
    pa[k].Re = (k % 17) * 0.25;
    pb[k].Re = (k % 13) * 0.5 - 1.0;
  }
  engine.SetVariable("A", a);
  engine.SetVariable("B", b);
  for (auto _ : state) benchmark::DoNotOptimize(engine.ExecuteStatement("C = A*B"));
}
BENCHMARK(BM_MatrixProduct200)->Unit(benchmark::kMillisecond);

// Indexed assignment into a large array in a loop-like sequence.
void BM_IndexedAssignmentLargeArray(benchmark::State& state) {
  TCalcEngine engine;
  engine.ExecuteStatement("A = 1:262144");
  for (auto _ : state) benchmark::DoNotOptimize(engine.ExecuteStatement("A(5) = 3"));
}
BENCHMARK(BM_IndexedAssignmentLargeArray)->Unit(benchmark::kMicrosecond);

}  // namespace
