// Import of large SMath worksheets: chains of math regions that each read the name the next one
// assigns, so that every region of a chain waits until its last one is read.
#include <benchmark/benchmark.h>
#include <string>
#include <vector>

#include "dialogs/SMathImport.h"

namespace {

std::string Operand(const std::string& text) { return "<e type=\"operand\">" + text + "</e>"; }
std::string Operator(const std::string& text) { return "<e type=\"operator\" args=\"2\">" + text + "</e>"; }

// `regions` regions from top to bottom. Math region k assigns x_k and reads x_(k+1), except the last
// of each chain of `chain` regions, which assigns a number; a text region ends each chain (and the
// calculation block its regions are written into).
std::string ChainWorksheet(int regions, int chain) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                    "<worksheet xmlns=\"http://smath.info/schemas/worksheet/1.0\"><regions>";
  int inChain = 0;
  for (int k = 1; k <= regions; ++k) {
    const std::string top = std::to_string(10 * k);
    if (inChain == chain) {
      xml += "<region left=\"10\" top=\"" + top + "\"><text><content><p>Next</p></content></text></region>";
      inChain = 0;
      continue;
    }
    ++inChain;
    const bool last = inChain == chain || k == regions;
    std::string input = Operand("x" + std::to_string(k));
    input += last ? Operand("1") : Operand("x" + std::to_string(k + 1)) + Operand("1") + Operator("+");
    input += Operator(":");
    xml += "<region left=\"10\" top=\"" + top + "\"><math><input>" + input + "</input></math></region>";
  }
  return xml + "</regions></worksheet>";
}

// The walk over the regions alone: one chain through the whole worksheet.
void BM_ReorderOneChain(benchmark::State& state) {
  const int regions = static_cast<int>(state.range(0));
  const std::string xml = ChainWorksheet(regions, regions);
  for (auto _ : state) {
    std::vector<TSMathImage> images;
    TImporter importer(images);
    importer.Document.load_string(xml.c_str());
    importer.ProcessRegions(FindChildNode(importer.Document.document_element(), "regions"));
    benchmark::DoNotOptimize(importer.Lines.data());
  }
}

// The whole import, check translation included, of chains short enough for one calculation block.
void BM_ImportChains(benchmark::State& state) {
  const std::string xml = ChainWorksheet(static_cast<int>(state.range(0)), 1000);
  for (auto _ : state) {
    std::vector<TSMathImage> images;
    TImporter importer(images);
    benchmark::DoNotOptimize(importer.Import(xml, "chain.sm"));
  }
}

} // namespace

BENCHMARK(BM_ReorderOneChain)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(9999)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportChains)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);
