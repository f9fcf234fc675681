// Running out of memory in a render, an office export or a plot preview: the user reads that
// there was not enough memory, and the program goes on.
#include <QLabel>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <string>

#include "AppTest.h"
#include "FailingAllocator.h"
#include "app/MainForm.h"
#include "app/RenderJob.h"
#include "document/PreviewCompiler.h"
#include "ploteditor/PlotPreview.h"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// Caps the size of a single allocation, runs jobs whose work needs a larger one, and checks the
// exact text they report. RunLimited drives one job under the cap; a table feeds it the render,
// export and plot jobs, each with the message and source position expected. The last test goes
// through the main form instead, and renders the same document again once the cap is lifted.
const std::string OutOfMemory = "Not enough memory for this calculation";

// Large requests fail: sorting 262,144 numbers asks for 2 MiB of keys at once, the rest of a
// render for far less.
constexpr std::size_t Limit = 1024u * 1024u;
const std::string BigSort = "s = sort(1:262144);";

const std::string BigBlock = "# Big\n\nText.\n\n>>\nn = 3;\n" + BigSort + "\n<<\n";

template <typename TJob>
std::string RunLimited(TJob& job) {
  // The limit is one value for the whole process, so it also reaches the thread that does the
  // job's work. It must be set before start() and is lifted only after the return value has been
  // built.
  TAllocationLimit limit(Limit);
  job.start();
  EXPECT_TRUE(job.wait(60000));
  return job.ErrorMessage;
}

TEST(AllocationFailure, EveryJobReportsItInItsOwnWords) {
  TTestFolder folder;
  const std::string document = folder / "report.calc";
  struct TCase {
    const char* Name;
    std::function<std::string()> Run;
    std::string Message;
  };
  const TCase cases[] = {
      {"render, a block",
       [&] {
         TPreviewCompiler compiler;
         TRenderJob job;
         job.Source = BigBlock;
         job.DocumentPath = document;
         job.OutputDir = folder / "render/";
         job.TypstPath = HelperFolder() + "typst";
         job.Compiler = &compiler;
         return RunLimited(job);
       },
       "report.calc:7: calculation line 2: " + OutOfMemory},
      {"render, the translation",
       [&] {
         TPreviewCompiler compiler;
         TRenderJob job;
         // This text of over 3 MiB is built before RunLimited sets the limit. No calculation is
         // involved, so the message carries no position.
         job.Source = "# Long\n\n" + std::string(3 * Limit, 'x') + "\n";
         job.DocumentPath = document;
         job.OutputDir = folder / "render/";
         job.TypstPath = HelperFolder() + "typst";
         job.Compiler = &compiler;
         return RunLimited(job);
       },
       OutOfMemory},
      {"office export",
       [&] {
         TOfficeExportJob job;
         job.Source = BigBlock;
         job.DocumentPath = document;
         job.OutputPath = folder / "report.docx";
         job.PandocPath = HelperFolder() + "pandoc";
         return RunLimited(job);
       },
       "report.calc:7: calculation line 2: " + OutOfMemory},
      {"plot preview, the graph",
       [&] {
         TPlotEditorJob job;
         job.FileName = document;
         job.GraphScript = BigSort + "\nfigure;\nplot(1:3, 1:3);\n";
         return RunLimited(job);
       },
       "calculation line 1: " + OutOfMemory},
      {"plot preview, an inline calculation before it",
       [&] {
         TPlotEditorJob job;
         job.FileName = document;
         job.DocumentText = job.TextBefore = "Data >> " + BigSort + " <<\n";
         job.GraphScript = "figure;\nplot(1:3, 1:3);\n";
         return RunLimited(job);
       },
       "report.calc:1: " + OutOfMemory},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Run(), c.Message) << c.Name;
}

TEST(AllocationFailure, TheWindowShowsItAndGoesOn) {
  TestApplication();
  TTestFolder folder;
  WriteWhole(folder / "report.calc", BigBlock);
  auto form = std::make_unique<TCalcForm>(QStringList{QString::fromStdString(folder / "report.calc")});
  form->HelperFolder = HelperFolder();
  // Leaves the explicit Render() calls as the only ones that start a render.
  form->AutoRenderTimer->stop();
  {
    // The scope has to last until RenderJob is empty again; otherwise the limit could be gone
    // before the sort runs.
    TAllocationLimit limit(Limit);
    form->Render();
    ASSERT_TRUE(WaitUntil([&] { return !form->RenderJob; }));
  }
  const std::string status = form->StatusLabel->text().toStdString();
  EXPECT_THAT(status, EndsWith(": report.calc:7: calculation line 2: " + OutOfMemory));
  EXPECT_THAT(status, Not(HasSubstr("bad_alloc")));

  // With the memory back, the same text renders.
  form->Render();
  ASSERT_TRUE(WaitUntil([&] { return !form->RenderJob; }));
  EXPECT_EQ(form->PageCount, 1) << form->StatusLabel->text().toStdString();
}

} // namespace
