// Figure rendering: a large line figure, a bar chart, and many commands on one
// held figure (each command checks the figure; rendering happens once).

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/CalcEngine.h"
#include "interpreter/CalcPlot.h"

namespace {

// Wraps plain numbers as a quantity without a unit, the form that both curves and engine variables
// take here.
TQuantity Vector(const std::vector<double>& values) {
  return TPlotCommand::MakeVector(values, MakeScalar(0.0));
}

// The curves are added before the loop, so only RenderSVG is timed, on the same plot each time.
void BM_Render20SeriesOf10000Points(benchmark::State& state) {
  TCalcPlot plot;
  std::vector<double> x(10000);
  for (size_t i = 0; i < x.size(); ++i) x[i] = 0.001 * static_cast<double>(i);
  const TQuantity xs = Vector(x);
  for (int k = 0; k < 20; ++k) {
    std::vector<double> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) y[i] = std::sin(x[i] * (k + 1)) + 0.1 * k;
    // Markers go on curves 0, 5, 10 and 15 only, so the figure mixes plain lines with 40,000
    // marked points.
    plot.AddCurve(k % 2 ? "r" : "b", "-", k % 5 == 0 ? "o" : "none", 1.5, xs, Vector(y));
    // Names the curve just added, so this line must directly follow AddCurve.
    plot.Curves.back().DisplayName = "Series " + std::to_string(k + 1);
  }
  plot.Grid = plot.LegendOn = true;
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string svg = plot.RenderSVG();
    bytes = svg.size();
    benchmark::DoNotOptimize(svg.data());
  }
  state.counters["svg_bytes"] = static_cast<double>(bytes);
  // 200000 is 20 curves of 10,000 points and must follow those sizes. The flag multiplies it by
  // the iteration count and divides by the time.
  state.counters["points_per_s"] =
      benchmark::Counter(200000.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Render20SeriesOf10000Points)->Unit(benchmark::kMillisecond);

void BM_BarChart1000Bars(benchmark::State& state) {
  TCalcEngine engine;
  std::vector<double> y(1000);
  // Heights wrap around below 50: bar 6 is 43.8, while bar 7 would be 51.1 and becomes 1.1.
  for (size_t i = 0; i < y.size(); ++i) y[i] = std::fmod(static_cast<double>(i) * 7.3, 50.0);
  engine.SetVariable("y", Vector(y));
  size_t bytes = 0;
  for (auto _ : state) {
    // A new plot per iteration keeps bars from an earlier pass out of the figure, so the time
    // covers both commands and the render.
    TCalcPlot plot;
    plot.TryExecuteCommand("bar(y)", engine);
    plot.TryExecuteCommand("title('1000 bars')", engine);
    const std::string svg = plot.RenderSVG();
    bytes = svg.size();
    benchmark::DoNotOptimize(svg.data());
  }
  state.counters["svg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BarChart1000Bars)->Unit(benchmark::kMillisecond);

// N held plot commands of 1000 points each, then one render.
void BM_HeldCommandsThenOneRender(benchmark::State& state) {
  TCalcEngine engine;
  std::vector<double> x(1000);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i);
  engine.SetVariable("x", Vector(x));
  const int64_t n = state.range(0);
  for (auto _ : state) {
    TCalcPlot plot;
    // Must come before the plot commands, so that each adds a curve instead of replacing the
    // previous one. With n = 800 the render then draws 800,000 points.
    plot.TryExecuteCommand("hold on", engine);
    for (int64_t k = 0; k < n; ++k) plot.TryExecuteCommand("plot(x, x)", engine);
    const std::string svg = plot.RenderSVG();
    benchmark::DoNotOptimize(svg.data());
  }
  // N is the number of commands, so the fitted growth over 50, 200 and 800 shows whether a command
  // gets dearer as the figure fills.
  state.SetComplexityN(n);
}
BENCHMARK(BM_HeldCommandsThenOneRender)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
