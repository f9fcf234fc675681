// Translating a generated document of nearly 1 MB (prose, lists, tables and
// 300 calculation blocks) into Typst, nearly 1 MB of prose under a front matter, and a short
// document holding one plot of 200,000 points.

#include <benchmark/benchmark.h>

#include <string>

#include "document/CalcDoc.h"

namespace {

std::string GeneratedDocument() {
  std::string text = "---\ntitle: Generated report\nauthor: Bench\nheader-line-1: Generated\nfooter-line-1: Footer\n---\n";
  const std::string prose =
      "The **beam** carries a *uniform* load and the `support` reactions follow from statics; "
      "see [the code](https://example.com/code) for the rules.\n";
  const std::string table =
      "| Load | Value | Unit |\n| --- | :---: | ---: |\n| Dead | 2.5 | kN/m |\n| Live | 3.0 | kN/m |\n"
      ": Loads\n{fixed-rows=1 fixed-cols=1 widths=200,100,80}\n\n";
  int blocks = 0;
  for (int section = 0; text.size() < 1000000; ++section) {
    text += "# Section " + std::to_string(section) + "\n";
    for (int i = 0; i < 12; ++i) text += prose;
    text += "\n- first item\n- second item\n1. numbered\n\n" + table;
    if (blocks < 300) {
      const std::string n = std::to_string(blocks++);
      text += ">>\nq" + n + " = " + n + " * 1.5 % kN/m % load " + n + "\nm" + n + " = q" + n + " * 6^2 / 8\n<<\n";
      text += "Inline >> q" + n + " * 2 << in a line.\n\n";
    }
  }
  return text;
}

void BM_TranslateDocument(benchmark::State& state) {
  const std::string source = GeneratedDocument();
  for (auto _ : state) {
    std::string typst = BuildTypstDocument(source, "/tmp/zidazivav-bench/report.calc", false);
    benchmark::DoNotOptimize(typst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size()));
  state.counters["source_bytes"] = static_cast<double>(source.size());
}
BENCHMARK(BM_TranslateDocument)->Unit(benchmark::kMillisecond);

// Nearly 1 MB of prose under a front matter with settings and layout options: the translation's
// own reading of the front matter and the body weighs here beside the prose conversion.
void BM_TranslateProseUnderFrontMatter(benchmark::State& state) {
  std::string source =
      "---\ntitle: Prose\nauthor: Bench\ndecimals: 3\norientation: landscape\nsmath_zero: true\n"
      "margin-top: 25\nheader-line-1: Generated\nfont-body-size: 11\n---\n";
  for (int section = 0; source.size() < 1000000; ++section) {
    source += "# Section " + std::to_string(section) + "\n";
    for (int i = 0; i < 40; ++i) source += "Plain prose of a report line " + std::to_string(i) + ".\n";
    source += "\n";
  }
  for (auto _ : state) {
    std::string typst = BuildTypstDocument(source, "/tmp/zidazivav-bench/report.calc", false);
    benchmark::DoNotOptimize(typst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_TranslateProseUnderFrontMatter)->Unit(benchmark::kMillisecond);

// The figure's SVG is a few megabytes that end up inside one Typst string.
void BM_TranslatePlotOf200000Points(benchmark::State& state) {
  const std::string source =
      "# Response\n\n>>\nt = linspace(0, 20, 200000);\nu = t.*(20 - t);\nplot(t, u)\ntitle(\"Response\")\n<<\n";
  std::size_t size = 0;
  for (auto _ : state) {
    std::string typst = BuildTypstDocument(source, "/tmp/zidazivav-bench/report.calc", false);
    size = typst.size();
    benchmark::DoNotOptimize(typst.data());
  }
  state.counters["typst_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_TranslatePlotOf200000Points)->Unit(benchmark::kMillisecond);

}  // namespace
