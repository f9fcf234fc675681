// Preview compile and page rasterising times on a 20-page report: replacing the watched source of
// the running typst watch process until "compiled successfully" (with the PDF copy), a cold
// `typst compile` of the same source, and one A4 page rasterised at 96 and 144 dpi.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "document/ChildProcess.h"
#include "document/PDFPreview.h"
#include "document/PreviewCompiler.h"
#include "base/FileSystem.h"

namespace {

// Measures the preview's compile and rasterising steps with the typst binary from the build
// folder. Each benchmark works in a temporary folder of its own, and all but the cancel benchmark
// use the generated report. Those that use TPreviewCompiler first run a compile outside the
// measured time. The cancel benchmark instead feeds typst a script that runs long and reports the
// time from the cancel request to the return of Compile.
std::string TypstExe() { return std::string(ZIDAZIVAV_BINARY_DIR) + "/bin/typst"; }

// Draws a damped sine curve with a frame and axis labels; `n` shifts the phase and strengthens the
// damping, so the figures differ. Attributes use single quotes because ReportSource puts the SVG
// inside a double-quoted typst string, which a double quote would end.
std::string Figure(int n) {
  std::ostringstream svg;
  svg << "<svg xmlns='http://www.w3.org/2000/svg' width='700' height='400' viewBox='0 0 700 400'>"
      << "<rect x='40' y='20' width='640' height='340' fill='none' stroke='#444'/>";
  svg << "<polyline fill='none' stroke='#1f77b4' stroke-width='2' points='";
  for (int i = 0; i <= 200; ++i) {
    double x = 40 + i * 3.2;
    // The amplitude of at most 150 around 190 keeps y within 40..340, inside the frame's 20..360.
    double y = 190 - 150 * std::sin((i + n * 7) * 0.06) * std::exp(-i * 0.004 * n);
    svg << x << "," << y << " ";
  }
  svg << "'/>";
  for (int t = 0; t <= 10; ++t)
    svg << "<text x='" << 40 + t * 64 << "' y='385' font-size='14' text-anchor='middle'>" << t * 0.5 << "</text>";
  svg << "<text x='360' y='16' font-size='16' text-anchor='middle'>Figure " << n << ": deflection w(x) in mm</text>";
  svg << "</svg>";
  return svg.str();
}

// Text, maths, tables and 10 SVG figures over about 20 A4 pages.
std::string ReportSource() {
  std::ostringstream s;
  s << "#set page(paper: \"a4\", margin: 20mm)\n#set text(size: 11pt)\n#set heading(numbering: \"1.1\")\n";
  const std::string para =
      "The beam is checked for bending, shear and deflection under the characteristic and design load "
      "combinations. Material properties follow the product data sheet; partial factors are applied to "
      "actions and resistances as stated in the design basis. ";
  for (int i = 1; i <= 20; ++i) {
    s << "= Section " << i << "\n";
    for (int p = 0; p < 3; ++p) s << para << para << "\n\n";
    // The result is computed here so that the equation is true: section 2 gives 12 * 36 / 8 = 54.
    s << "$ M_(E d) = (q_d L^2) / 8 = (" << 10 + i << " dot 6.0^2) / 8 = " << (10 + i) * 36.0 / 8
      << " \"kN m\" $\n\n";
    s << "$ sigma = M / W = integral_0^L f(x) dif x + sum_(k=1)^n a_k x^k $\n\n";
    s << "#table(columns: 4, [Load case], [q (kN/m)], [M (kN m)], [Utilisation],\n";
    for (int r = 0; r < 6; ++r)
      s << "  [LC" << r + 1 << "], [" << 5 + r << "], [" << (5 + r) * 4.5 << "], [" << 0.1 * (r + i % 5) << "],\n";
    s << ")\n";
    // Even sections carry a figure, numbered by half the section: section 10 shows figure 5.
    if (i % 2 == 0) {
      s << "#figure(image(bytes(\"" << Figure(i / 2) << "\"), format: \"svg\", width: 150mm), caption: [Figure "
        << i / 2 << "])\n";
    }
    s << "#pagebreak()\n";
  }
  return s.str();
}

// Owns a fresh folder under /tmp and deletes the whole tree when it goes out of scope. Declare it
// before a compiler or preview that works in it: locals are destroyed in reverse order, so the
// folder goes last.
struct TBenchFolder {
  std::string Path;
  TBenchFolder() {
    // mkdtemp overwrites the X's in place, so the pattern must be a writable array, not a literal.
    char pattern[] = "/tmp/zidazivav-bench-XXXXXX";
    Path = ::mkdtemp(pattern);
  }
  ~TBenchFolder() { FileSystem::RemoveTree(Path); }
};

void BM_WatchedSourceReplaced(benchmark::State& state) {
  TBenchFolder folder;
  std::string source = ReportSource();
  TPreviewCompiler compiler;
  std::string doc = folder.Path + "/report.calc";
  compiler.Compile(TypstExe(), source, doc, folder.Path + "/warm/", nullptr); // process start, fonts
  int n = 0;
  for (auto _ : state) {
    // Output alternates between r1 and r0, so a compile never targets the folder the previous one
    // wrote.
    compiler.Compile(TypstExe(), source, doc, folder.Path + "/r" + std::to_string(++n % 2) + "/", nullptr);
  }
  // r1 is filled by the first iteration. The page count is read after the loop, outside the
  // measured time, and shows how long the report came out.
  TPDFPreview preview(folder.Path + "/r1/document.pdf");
  state.counters["pages"] = static_cast<double>(preview.GetPageSizes().size());
}
BENCHMARK(BM_WatchedSourceReplaced)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ColdTypstCompile(benchmark::State& state) {
  TBenchFolder folder;
  std::string typ = folder.Path + "/report.typ";
  FileSystem::WriteFileAtomic(typ, ReportSource());
  for (auto _ : state) {
    // A new process for each iteration keeps start-up in the measured time, unlike the watched
    // compile above.
    TChildProcess typst;
    typst.Start(TypstExe(), {"compile", "--root", folder.Path, typ, folder.Path + "/report.pdf"}, folder.Path);
    std::string output;
    while (typst.Running()) {
      typst.ReadAvailable(output);
      // Polling at this pace can add about a millisecond to the measured time.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (typst.ExitCode() != 0) state.SkipWithError(output.c_str());
  }
}
BENCHMARK(BM_ColdTypstCompile)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RasteriseA4Page(benchmark::State& state) {
  TBenchFolder folder;
  TPreviewCompiler compiler;
  compiler.Compile(TypstExe(), ReportSource(), folder.Path + "/report.calc", folder.Path + "/out/", nullptr);
  // From here on only the finished PDF is needed, so the compiler is stopped before the pages are
  // timed.
  compiler.Stop();
  TPDFPreview preview(folder.Path + "/out/document.pdf");
  // The resolution comes from the Arg values at the registration, one run for each.
  int dpi = static_cast<int>(state.range(0));
  for (auto _ : state) {
    preview.RenderPage(4, dpi, folder.Path + "/page.png"); // a page with a figure
  }
}
BENCHMARK(BM_RasteriseA4Page)->Arg(96)->Arg(144)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_CancelLatency(benchmark::State& state) {
  TBenchFolder folder;
  TPreviewCompiler compiler;
  std::string doc = folder.Path + "/report.calc";
  // A hundred million additions keep typst busy well past the 200 ms after which the cancel is
  // requested.
  const std::string slow = "#let n = 0\n#for i in range(10000) { for j in range(10000) { n += 1 } }\n#n\n";
  for (auto _ : state) {
    state.PauseTiming();
    // A short document is compiled first, so each cancel starts from a compiler that has just
    // handled an ordinary source.
    compiler.Compile(TypstExe(), "Warm.", doc, folder.Path + "/out/", nullptr);
    CancelToken job;
    std::chrono::steady_clock::time_point requested;
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      // The time is stored before the flag is raised, so the latency includes everything Compile
      // does after the request.
      requested = std::chrono::steady_clock::now();
      job.requested = true;
    });
    state.ResumeTiming();
    try {
      compiler.Compile(TypstExe(), slow, doc, folder.Path + "/out/", &job);
    } catch (const EPreviewError&) {
    }
    auto ended = std::chrono::steady_clock::now();
    // `requested` is written by the other thread, so it may be read only after this join; `ended`
    // is taken earlier to leave the join out of the result.
    canceller.join();
    state.SetIterationTime(std::chrono::duration<double>(ended - requested).count());
  }
}
// With manual time the reported figure is the one passed to SetIterationTime: a request at 200 ms
// and a return at 230 ms count as 30 ms.
BENCHMARK(BM_CancelLatency)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace
