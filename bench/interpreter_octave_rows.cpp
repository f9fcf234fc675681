// The workloads that bench/compare_octave.sh times against Octave: each row's
// set-up runs once, then only its statement is timed, through the interpreter.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/CalcEngine.h"
#include "interpreter/CalcProgram.h"
#include "base/TextUtil.h"

namespace {

struct TRow {
  const char* Name;
  const char* Setup;
  const char* Statement;
};

// Keep in step with the Octave side in bench/compare_octave.sh.
const TRow Rows[] = {
    {"loop", "", "acc = 0 m;\nfor k = 1:200000\nacc = acc + 2 m * k / 3;\nend"},
    {"elementwise", "x = linspace(0, 1, 262144) * 1 m;", "y = x.*x + 2 m*x - x./3*1 m;"},
    {"add", "x = linspace(0, 1, 262144) * 1 m;", "y = x + x;"},
    {"sin", "x = linspace(0, 1, 262144);", "y = sin(x);"},
    {"abs", "xv = mod((1:262144) * 7919, 10007);", "y = abs(xv);"},
    {"sqrt", "xv = mod((1:262144) * 7919, 10007);", "y = sqrt(xv);"},
    {"min", "xv = mod((1:262144) * 7919, 10007);", "y = min(xv);"},
    {"max", "xv = mod((1:262144) * 7919, 10007);", "y = max(xv);"},
    {"polyval", "x = linspace(0, 1, 100000);\np = [2, -3, 1, 5];", "y = polyval(p, x);"},
    {"select", "xv = mod((1:262144) * 7919, 10007);", "y = xv(xv > 5000);"},
    {"compare", "xv = mod((1:262144) * 7919, 10007);", "y = xv > 5000;"},
    {"mod", "xv = mod((1:262144) * 7919, 10007);", "y = mod(xv, 7);"},
    {"sort", "xv = mod((1:262144) * 7919, 10007);", "y = sort(xv);"},
    // Two lengths of the growing loop give its growth exponent.
    {"grow10000", "", "g = [];\nfor k = 1:10000\ng = [g, k];\nend"},
    {"grow20000", "", "g = [];\nfor k = 1:20000\ng = [g, k];\nend"},
    {"solve100", "B = mod((1:100)' * (1:100), 13) / 13 + 10 * eye(100);\nb = (1:100)';", "s = B \\ b;"},
    {"product200", "A = mod((1:200)' * (1:200), 17) / 17 + eye(200);", "C = A * A;"},
    {"product500", "A = mod((1:500)' * (1:500), 17) / 17 + eye(500);", "C = A * A;"},
    {"inv100", "B = mod((1:100)' * (1:100), 13) / 13 + 10 * eye(100);", "Bi = inv(B);"},
    {"eig256", "S = mod((1:256)' * (1:256), 19) / 19;\nS = S + S';", "e = eig(S);"},
    {"roots64", "p = mod((1:65) * 7, 11) - 5;", "r = roots(p);"},
    // A function defined in the set-up stays defined for the runs of the statement.
    {"calls1000", "function y = f(x)\ny = 2*x + 1;\nend", "for k = 1:1000\nz = f(k);\nend"},
    {"fib18", "function r = fib(n)\nif n < 2\nr = n;\nelse\nr = fib(n - 1) + fib(n - 2);\nend\nend",
     "q = fib(18);"},
};

void RunRow(benchmark::State& state, const TRow& row) {
  TCalcEngine engine;
  TCalcProgram program(engine, false);
  const std::vector<std::string> statement = SplitTextLines(row.Statement);
  try {
    if (*row.Setup) program.Run(SplitTextLines(row.Setup));
    for (auto _ : state) benchmark::DoNotOptimize(program.Run(statement));
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// Peak resident memory of the process in kB (VmHWM).
double PeakResidentKilobytes() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0.0;
  char line[256];
  double kb = 0.0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atof(line + 6);
  std::fclose(f);
  return kb;
}

// Run alone in a fresh process: the peak memory of a program, here one that
// holds one 262,144-element array with units (with or without its result
// line), or an empty one.
void RunPeakMemory(benchmark::State& state, const char* program) {
  TCalcEngine engine;
  TCalcProgram calculation(engine, false);
  for (auto _ : state) benchmark::DoNotOptimize(calculation.Run(SplitTextLines(program)));
  state.counters["peak_kB"] = PeakResidentKilobytes();
}

const bool Registered = [] {
  for (const TRow& row : Rows)
    benchmark::RegisterBenchmark((std::string("Row/") + row.Name).c_str(),
                                 [&row](benchmark::State& state) { RunRow(state, row); })
        ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("PeakMemory/empty",
                               [](benchmark::State& state) { RunPeakMemory(state, "x = 1;"); })
      ->Iterations(1);
  benchmark::RegisterBenchmark("PeakMemory/array", [](benchmark::State& state) {
    RunPeakMemory(state, "x = linspace(0, 1, 262144) * 1 m;");
  })->Iterations(1);
  benchmark::RegisterBenchmark("PeakMemory/shown", [](benchmark::State& state) {
    RunPeakMemory(state, "x = linspace(0, 1, 262144) * 1 m");
  })->Iterations(1);
  return true;
}();

}  // namespace
