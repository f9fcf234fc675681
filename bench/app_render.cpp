// Time from an edit of a 10-page report to its first page image on screen, through the main
// window's real render road (translation, calculation, typst, rasterising), the automatic 700 ms
// pause left out: the edit is followed by the render at once.
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <Qsci/qsciscintilla.h>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "app/MainForm.h"
#include "base/FileSystem.h"

namespace {

QApplication& Application() {
  static int argc = 1;
  static char name[] = "bench_app_render";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* application = new QApplication(argc, argv);
  return *application;
}

// Ten sections of prose, a calculation block and a figure, one page each.
std::string TenPageReport() {
  std::string text = "---\ndecimals: 3\n---\n";
  for (int i = 1; i <= 10; ++i) {
    const std::string n = std::to_string(i);
    if (i > 1) text += "@newpage\n";
    text += "# Beam B" + n + "\n\nThe beam carries the roof load between two columns. The check covers bending, "
            "shear and the deflection at midspan for the span of this bay.\n\n"
            ">>\nL = " + std::to_string(4 + i % 4) + " m % m % Span\ng_k = 4.5 kN/m % kN/m % Dead load\n"
            "q_k = 6 kN/m % kN/m % Live load\nq_d = 1.35*g_k + 1.5*q_k % kN/m % Design load\n"
            "M_d = q_d*L^2/8 % kN*m % Design moment\nV_d = q_d*L/2 % kN % Design shear\n"
            "<<\n\n"
            ">>\nx = linspace(0 m, L, 41);\nM_x = q_d/2*x.*(L - x);\nplot(x, M_x)\nxunit(\"m\")\n"
            "yunit(\"kN*m\")\nplotsize(120, 60)\ntitle(\"Bending moment\")\ngrid on\n<<\n";
  }
  return text;
}

bool WaitUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

void BM_EditToFirstPageImage(benchmark::State& state) {
  Application();
  char pattern[] = "/tmp/zidazivav-bench-XXXXXX";
  const std::string folder = ::mkdtemp(pattern);
  {
    std::ofstream(folder + "/report.calc") << TenPageReport();
  }
  {
    TCalcForm form(QStringList{QString::fromStdString(folder)});
    form.HelperFolder = std::string(ZIDAZIVAV_BINARY_DIR) + "/bin/";
    form.resize(1400, 900);
    form.show();
    // A first render starts the typst watch process, as it is when the user edits.
    form.Render();
    if (!WaitUntil([&] { return !form.RenderJob && form.PageCount > 0; }, 120000)) {
      state.SkipWithError("the first render failed");
      return;
    }
    state.counters["pages"] = form.PageCount;
    int edit = 0;
    for (auto _ : state) {
      QElapsedTimer timer;
      timer.start();
      form.Editor->append(QString::fromStdString("\nEdit " + std::to_string(++edit) + ".\n"));
      form.AutoRenderTimer->stop();
      form.Render();
      // Shown: the pages of this render are up and the first one has its image.
      const std::string folder = form.LastRenderFolder;
      const bool shown = WaitUntil([&] {
        return form.CurrentOutputDir == folder && form.PageCount > 0 && !form.Pages.front()->Picture.isNull() &&
               form.RenderGeneration == form.RenderStartGeneration;
      }, 120000);
      state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
      // The neighbouring pages follow in the pause before the next edit.
      if (!shown || !WaitUntil([&] { return !form.RenderJob; }, 120000)) {
        state.SkipWithError("render did not finish");
        break;
      }
    }
  }
  FileSystem::RemoveTree(folder);
}

BENCHMARK(BM_EditToFirstPageImage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
