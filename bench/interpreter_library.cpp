// Cost of LibraryDefinitions for an unchanged library (the per-render call).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "interpreter/FunctionLibrary.h"

namespace fs = std::filesystem;

// Writes a library of small files into a new temporary folder, points both library variables at it
// and times repeated calls while the files stay as they are.
static void BM_LibraryDefinitionsUnchanged(benchmark::State& state) {
  std::string pattern = (fs::temp_directory_path() / "zidazivav-bench-XXXXXX").string();
  const std::string dir = ::mkdtemp(pattern.data());
  const int files = static_cast<int>(state.range(0));
  for (int i = 0; i < files; ++i) {
    // Files are spread over five subfolders, so 100 files give 20 in each.
    const std::string folder = dir + "/cat" + std::to_string(i % 5);
    fs::create_directories(folder);
    // The stream closes at the end of each pass, so every file is complete before timing starts.
    std::ofstream out(folder + "/f" + std::to_string(i) + ".calc");
    for (int k = 0; k < 10; ++k)
      out << "% Description: function " << k << "\n>>\nfn_" << i << "_" << k << " = @(a, b) a*b + " << k << "\n<<\n";
  }
  ::setenv("ZIDAZIVAV_SYSTEM_FUNCTIONS", dir.c_str(), 1);
  ::setenv("ZIDAZIVAV_USER_FUNCTIONS", dir.c_str(), 1);
  for (auto _ : state) benchmark::DoNotOptimize(LibraryDefinitions());
  state.counters["functions"] = files * 10;
  // Removed only after the loop, since the timed calls need the files in place.
  fs::remove_all(dir);
}
BENCHMARK(BM_LibraryDefinitionsUnchanged)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);
