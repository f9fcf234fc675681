// Import of large SMath worksheets: a chain of regions that each read the name the next one
// assigns, so that every region waits until the last one is read, and the same regions in order.
#include <benchmark/benchmark.h>
#include <string>
#include <vector>

#include "dialogs/SMathImport.h"

namespace {

std::string Operand(const std::string& text) { return "<e type=\"operand\">" + text + "</e>"; }
std::string Operator(const std::string& text) { return "<e type=\"operator\" args=\"2\">" + text + "</e>"; }

// Region k assigns x_k; with `backward` it reads x_(k+1) (the last one reads nothing), else x_(k-1).
std::string ChainWorksheet(int regions, bool backward) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                    "<worksheet xmlns=\"http://smath.info/schemas/worksheet/1.0\"><regions>";
  for (int k = 1; k <= regions; ++k) {
    const int read = backward ? k + 1 : k - 1;
    const bool first = backward ? k == regions : k == 1;
    std::string input = Operand("x" + std::to_string(k));
    input += first ? Operand("1") : Operand("x" + std::to_string(read)) + Operand("1") + Operator("+");
    input += Operator(":");
    xml += "<region left=\"10\" top=\"" + std::to_string(10 * k) + "\"><math><input>" + input +
           "</input></math></region>";
  }
  return xml + "</regions></worksheet>";
}

void ImportChain(benchmark::State& state, bool backward) {
  const std::string xml = ChainWorksheet(static_cast<int>(state.range(0)), backward);
  for (auto _ : state) {
    std::vector<TSMathImage> images;
    TImporter importer(images);
    benchmark::DoNotOptimize(importer.Import(xml, "chain.sm"));
  }
}

void BM_ImportForwardReferences(benchmark::State& state) { ImportChain(state, true); }
void BM_ImportInOrder(benchmark::State& state) { ImportChain(state, false); }

} // namespace

BENCHMARK(BM_ImportForwardReferences)->Arg(1000)->Arg(3000)->Arg(9999)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportInOrder)->Arg(1000)->Arg(9999)->Unit(benchmark::kMillisecond);
