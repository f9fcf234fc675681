// Block interpreter: loops with units, user-function calls, figures under hold, built-ins at their limits.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/CalcEngine.h"
#include "interpreter/CalcProgram.h"
#include "base/TextUtil.h"

namespace {

// Runs the block on a fresh program per iteration. With `stoppedAtLimit`, a run that ends at the
// step limit counts as a run, and the flag tells whether the last one did.
void RunBlock(benchmark::State& state, const std::vector<std::string>& block, bool* stoppedAtLimit = nullptr) {
  for (auto _ : state) {
    TCalcEngine engine;
    TCalcProgram program(engine, false);
    try {
      benchmark::DoNotOptimize(program.Run(block));
      if (stoppedAtLimit) *stoppedAtLimit = false;
    } catch (const std::exception& e) {
      const bool atLimit = std::string(e.what()).find("Execution limit") != std::string::npos;
      if (stoppedAtLimit && atLimit) {
        *stoppedAtLimit = true;
        continue;
      }
      state.SkipWithError(e.what());
      break;
    }
  }
}

// 200,000 iterations of scalar arithmetic with units.
void BM_ForLoopWithUnits(benchmark::State& state) {
  RunBlock(state, SplitTextLines("L = 0 m;\n"
                        "for k = 1:200000\n"
                        "  L = L + 0.5 mm*k/1000;\n"
                        "end\n"
                        "L"));
}
BENCHMARK(BM_ForLoopWithUnits)->Unit(benchmark::kMillisecond);

// 1,000 calls of a small user function.
void BM_UserFunctionCalls(benchmark::State& state) {
  RunBlock(state, SplitTextLines("function A = area(w, h)\n"
                        "  A = w*h;\n"
                        "end\n"
                        "total = 0 m^2;\n"
                        "for k = 1:1000\n"
                        "  total = total + area(k*1 mm, 2 m);\n"
                        "end\n"
                        "total"));
}
BENCHMARK(BM_UserFunctionCalls)->Unit(benchmark::kMillisecond);

// Recursive calls: fib(18) makes 8,361 calls, 18 deep at most.
void BM_RecursiveFib(benchmark::State& state) {
  RunBlock(state, SplitTextLines("function f = fib(n)\n"
                        "  if n < 2\n"
                        "    f = n;\n"
                        "  else\n"
                        "    f = fib(n - 1) + fib(n - 2);\n"
                        "  end\n"
                        "end\n"
                        "fib(18)"));
}
BENCHMARK(BM_RecursiveFib)->Unit(benchmark::kMillisecond);

// 1,000 calls of an anonymous function that captures a variable.
void BM_AnonymousFunctionCalls(benchmark::State& state) {
  std::string block = "v = 1:200;\n";  // a larger defining scope
  for (int k = 0; k < 50; ++k) block += "a" + std::to_string(k) + " = " + std::to_string(k) + " m;\n";
  block = block +
          "c = 3 N;\n"
          "f = @(x) c*x;\n"
          "total = 0 J;\n"
          "for k = 1:1000\n"
          "  total = total + f(k*1 mm);\n"
          "end\n"
          "total";
  RunBlock(state, SplitTextLines(block));
}
BENCHMARK(BM_AnonymousFunctionCalls)->Unit(benchmark::kMillisecond);

// One block with 500 plot commands under hold on.
void BM_PlotsUnderHold(benchmark::State& state) {
  std::string block = "x = [0 1 2 3 4 5 6 7 8 9];\nhold on\n";
  for (int k = 0; k < 500; ++k) block += "plot(x, x*" + std::to_string(k) + ")\n";
  RunBlock(state, SplitTextLines(block));
}
BENCHMARK(BM_PlotsUnderHold)->Unit(benchmark::kMillisecond);

// Calls of built-ins whose work grows faster than their input, alone at their
// largest or repeated in a loop: each run ends with its result or with the step
// limit, within about a second ("stopped" tells which).
void BM_HeavyBuiltins(benchmark::State& state) {
  static const char* const blocks[] = {
      "c = conv(ones(1,30000), ones(1,30000));",
      "[q, r] = deconv(ones(1,60000), ones(1,30000));",
      "A = ones(512)/512;\nB = A^1000;",
      "A = ones(512)*(1+1i)/512;\nB = A*A;\nC = B*A;",
      "A = ones(512)/512;\nfor k = 1:1000000\n  B = A*A;\nend",
      "B = polyvalm(ones(1,65), eye(512)/512);",
      "A = eye(100) + ones(100)/100;\nb = ones(100,1);\nfor k = 1:1000000\n  x = A\\b;\nend",
      "A = eye(100) + ones(100)/100;\nfor k = 1:1000000\n  B = inv(A);\nend",
      "A = eye(256) + ones(256)/256;\nfor k = 1:1000000\n  [V, D] = eig(A);\nend",
      "x = linspace(0, 1, 16384);\ny = x.^2;\nfor k = 1:1000000\n  p = polyfit(x, y, 20);\nend",
      "x = mod((1:262144)*7919, 262147);\nfor k = 1:1000000\n  s = sort(x);\nend",
      "x = mod((1:262144)*7919, 262147);\nfor k = 1:1000000\n  d = setdiff(x, 1:1000);\nend",
      "p = [1 (1:64)/64];\nfor k = 1:1000000\n  r = roots(p);\nend",
      "c = poly(cos(pi*(1:30000)/30001)/2);",
      "y = polyval(ones(1,262144)/262144, linspace(0, 1, 262144));",
      "A = ones(1024, 256)/256;\nfor k = 1:1000000\n  v = norm(A);\nend",
  };
  const std::vector<std::string> block = SplitTextLines(blocks[state.range(0)]);
  state.SetLabel(block.size() == 1 ? block.front() : block.front() + " ... " + block.back());
  bool stopped = false;
  RunBlock(state, block, &stopped);
  state.counters["stopped"] = stopped ? 1 : 0;
}
BENCHMARK(BM_HeavyBuiltins)->DenseRange(0, 15)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
