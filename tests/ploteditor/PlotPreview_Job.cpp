// The preview job: worksheet rows, the figure through typst into a PNG, its errors and cancellation.
#include "ploteditor/PlotPreview.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "PlotTestFolder.h"
#include "Prerequisites.h"
#include "document/PDFPreview.h"
#include "engine/CalcEngine.h"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs TPlotEditorJob from its input fields to the finished PNG and checks the rows, messages,
// context and work folder it leaves. Execute evaluates TextBefore into a context, or takes the one
// it was given, then runs the prelude and the graph script and renders the figure. Failures end up
// in ErrorMessage instead of being thrown. Inputs must be set before the run, and files must be
// read before the job is destroyed, because its work folder goes with it. The first tests call
// Execute on their own thread; the later ones start the job as a QThread.
const std::string SimpleGraph =
    "figure;\nhold on;\nplot(x, 2*x, \"color\", \"red\");\ngrid on;\ntitle(\"Preview\");\nhold off;\n";

// A document with data before the graph and a function defined after it.
const std::string Document =
    "---\ntitle: \"Job\"\n---\n"
    "Beam data\n"
    ">>\n"
    "x = [0 1 2 3] % m % Positions\n"
    "v = 3;\n"
    "f = @(t, s) t + s;\n"
    "<<\n"
    "Graph\n"
    ">>\n"
    "plot(x, 2*x);\n"
    "<<\n"
    ">>\n"
    "function y = late(u)\n"
    "  y = u;\n"
    "end\n"
    "function w = v(q)\n"
    "  w = q;\n"
    "end\n"
    "<<\n";

// Adding 6 keeps "Graph\n" itself, five letters and the line break. The cut is made at the first
// match, so that text must not occur earlier in Document.
std::string DocumentBefore() { return Document.substr(0, Document.find("Graph\n") + 6); }

// Sets only the fields every run needs; tests change single fields afterwards, so Fill has to come
// first.
void Fill(TPlotEditorJob& job, const std::string& fileName) {
  job.DocumentText = Document;
  job.TextBefore = DocumentBefore();
  job.FileName = fileName;
  job.GraphScript = SimpleGraph;
}

// Returns a pointer into job.Variables, valid only while the job lives, or nullptr if there is no
// such row. A second row with the same name fails the test without stopping it.
const TPlotVariable* Row(const TPlotEditorJob& job, const std::string& name) {
  const TPlotVariable* found = nullptr;
  for (const auto& row : job.Variables) {
    if (row->Name != name) continue;
    EXPECT_EQ(found, nullptr) << "two rows for " << name;
    found = row.get();
  }
  return found;
}

TEST(PlotEditorJob, RendersASimpleGraphIntoAnImage) {
  // Rendering needs the typst command, so without it the test stops here.
  ASSERT_TRUE(TypstCommandReady());
  TPlotTestFolder folder;
  // Kept outside the block so that the folder can be looked up after the job is destroyed.
  std::string tempDir;
  {
    TPlotEditorJob job;
    // 4 * 1024 * 1024 bytes. QThread applies the stack size when the thread starts, so it has to
    // be set by then.
    EXPECT_EQ(job.stackSize(), 4194304u);
    Fill(job, folder / "beam.calc");
    job.Prelude = "p = 5;\n";
    job.Execute();
    ASSERT_EQ(job.ErrorMessage, "");
    EXPECT_THAT(job.Svg, StartsWith("<svg"));
    EXPECT_THAT(job.Svg, HasSubstr("Preview"));

    tempDir = job.TempDir;
    const std::string tmp = std::filesystem::temp_directory_path().string();
    // The slash is optional because the system's temporary path may or may not end in one.
    EXPECT_TRUE(std::regex_match(tempDir, std::regex(tmp + "/?zidazivav-plot-\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                                           "[0-9A-F]{4}-[0-9A-F]{12}\\}/")))
        << tempDir;
    // TempDir ends in a slash, so file names are appended directly.
    EXPECT_EQ(job.PngPath, tempDir + "preview.png");
    const std::string png = ReadText(job.PngPath);
    // The size check keeps the header reads below in range; the last one touches byte 23.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // 180 mm at 96 dots per inch.
    const auto be32 = [&png](size_t at) {
      // PNG stores numbers with the high byte first. The casts to unsigned char keep bytes of 0x80
      // and above from turning negative before the shift.
      return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
             (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
    };
    // 180 / 25.4 * 96 = 680.3, with room for rounding. The width follows 8 signature bytes, 4
    // length bytes and 4 type bytes, so it starts at 16 and the height at 20.
    EXPECT_NEAR(be32(16), 680, 2);
    EXPECT_GT(be32(20), 100u);

    ASSERT_TRUE(job.Context);
    EXPECT_FALSE(job.Context->GetEngine().HasVariable("p"));  // the prelude ran on a copy

    const TPlotVariable* x = Row(job, "x");
    ASSERT_NE(x, nullptr);
    EXPECT_FALSE(x->IsFunction);
    // In "% m % Positions" the first part after the value is the unit and the second the
    // description.
    EXPECT_EQ(x->Description, "Positions");
    EXPECT_EQ(x->Units, "m");
    EXPECT_EQ(x->DisplayScale, 1.0);
    EXPECT_TRUE(x->Value.IsArray);
    EXPECT_EQ(x->Value.Cols, 4);
    const TPlotVariable* p = Row(job, "p");
    // p comes from the prelude, so it has a row although the context does not know it.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Value.Re, 5);
    const TPlotVariable* f = Row(job, "f");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->IsFunction);
    // Built from the parameter names, without the space the document has after the comma.
    EXPECT_EQ(f->Signature, "f(t,s)");
    // A function's row carries its signature only, not the function object.
    EXPECT_EQ(f->Value.FunctionObject, nullptr);
    // late is defined after the graph; it is found because functions are taken from the whole
    // document, not just from TextBefore.
    const TPlotVariable* late = Row(job, "late");
    ASSERT_NE(late, nullptr);
    EXPECT_TRUE(late->IsFunction);
    EXPECT_EQ(late->Signature, "late(u)");
    EXPECT_EQ(late->Value.FunctionObject, nullptr);
    // A variable and a function of the same name: one row, for the variable.
    const TPlotVariable* v = Row(job, "v");
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(v->IsFunction);
    EXPECT_EQ(v->Value.Re, 3);
    EXPECT_TRUE(PathExists(tempDir));
  }
  EXPECT_FALSE(PathExists(tempDir)) << "the job removes its work folder";
}

TEST(PlotEditorJob, ReusedContextIsNotEvaluatedAgain) {
  TPlotTestFolder folder;
  TPlotEditorJob first;
  Fill(first, folder / "beam.calc");
  first.GraphScript = "figure;\nplot(x, x);\n";
  first.Execute();
  ASSERT_EQ(first.ErrorMessage, "");
  ASSERT_TRUE(first.Context);

  TPlotEditorJob second;
  Fill(second, folder / "beam.calc");
  second.TextBefore = "Broken >> y = missing_name <<\n";  // would fail if evaluated
  second.Context = first.Context;
  // x and v can only come from the first job's context, as this job's own TextBefore sets neither.
  second.GraphScript = "figure;\nscatter(x, v*x);\n";
  second.Execute();
  EXPECT_EQ(second.ErrorMessage, "");
  EXPECT_EQ(second.Context, first.Context);
  EXPECT_FALSE(second.PngPath.empty());
}

TEST(PlotEditorJob, FunctionsOfIncludedFilesReachTheGraph) {
  TPlotTestFolder folder;
  WriteText(folder / "lib.calc", ">>\nfunction y = sq(u)\n  y = u.*u;\nend\n<<\n");
  TPlotEditorJob job;
  // sq appears nowhere in the document itself, only in the included file, so its row and the call
  // in the graph script both depend on the include being followed.
  job.DocumentText = "Functions >> include \"lib.calc\" <<\nGraph\n";
  job.TextBefore = "Functions >> include \"lib.calc\" <<\n";
  job.FileName = folder / "main.calc";
  job.GraphScript = "figure;\nplot(0:3, sq(0:3));\n";
  job.Execute();
  EXPECT_EQ(job.ErrorMessage, "");
  const TPlotVariable* sq = Row(job, "sq");
  ASSERT_NE(sq, nullptr);
  EXPECT_TRUE(sq->IsFunction);
  EXPECT_EQ(sq->Signature, "sq(u)");
}

TEST(PlotEditorJob, ErrorMessages) {
  TPlotTestFolder folder;
  struct TCase {
    std::string TextBefore;
    std::string Prelude;
    std::string Script;
    std::string Message;
  };
  // Each case fails at a different stage: no graph produced, an error in the script, in the
  // prelude, or in the text before. Script and prelude count lines from their own start, while the
  // text before is cited by file name and line.
  const TCase cases[] = {
      {DocumentBefore(), "", "a = 1;\n", "The plot did not produce a graph"},
      {DocumentBefore(), "", "", "The plot did not produce a graph"},
      {DocumentBefore(), "", "figure;\nplot(x, nope);\n", "calculation line 2: Unknown variable or unit: nope"},
      {DocumentBefore(), "q = ;\n", SimpleGraph, "calculation line 1: "},
      {"Text\n>> z = 1 +\n", "", SimpleGraph, "beam.calc:2: Unclosed inline calculation"},
  };
  for (const TCase& c : cases) {
    TPlotEditorJob job;
    Fill(job, folder / "beam.calc");
    job.TextBefore = c.TextBefore;
    job.Prelude = c.Prelude;
    job.GraphScript = c.Script;
    job.Execute();
    EXPECT_THAT(job.ErrorMessage, StartsWith(c.Message)) << c.Script;
    EXPECT_EQ(job.PngPath, "");
    // These runs fail before a work folder is recorded; compare the rasteriser error below, where
    // TempDir is set.
    EXPECT_EQ(job.TempDir, "");
  }
  // A failed context build leaves no context behind.
  TPlotEditorJob failed;
  Fill(failed, folder / "beam.calc");
  failed.TextBefore = "Text\n>> z = 1 +\n";
  failed.Execute();
  EXPECT_FALSE(failed.Context);
  // Rows reached before the graph failed are delivered.
  TPlotEditorJob partial;
  Fill(partial, folder / "beam.calc");
  partial.GraphScript = "b = 1;\n";
  partial.Execute();
  EXPECT_EQ(partial.ErrorMessage, "The plot did not produce a graph");
  EXPECT_NE(Row(partial, "x"), nullptr);
}

TEST(PlotEditorJob, ErrorsCiteTheLinesTheUserWrote) {
  const std::vector<std::string> sources = {"", "Series 1", ""};
  // The message with the line its error carries (0: none).
  const struct {
    std::string Message;
    int32_t Line;
    std::string Cited;
  } cases[] = {
      {"calculation line 2: Unknown variable or unit: nope", 2, "Series 1: Unknown variable or unit: nope"},
      {"calculation line 2: calculation line 1: Inner", 2, "Series 1: calculation line 1: Inner"},
      {"calculation line 1: No source", 1, "calculation line 1: No source"},
      {"calculation line 4: Past the end", 4, "calculation line 4: Past the end"},
      {"calculation line 0: Zero", 0, "calculation line 0: Zero"},
      {"calculation line : Odd", 0, "calculation line : Odd"},
      {"calculation line 99999999999999999999: Huge", 0, "calculation line 99999999999999999999: Huge"},
      {"plots.calc:3: Unclosed inline calculation", 0, "plots.calc:3: Unclosed inline calculation"},
  };
  // Only the outermost "calculation line" prefix is replaced; a nested one stays. A message is
  // left as it is when its line has no source, is past the end or is 0.
  for (const auto& c : cases) EXPECT_EQ(CiteScriptLine(c.Message, c.Line, sources), c.Cited) << c.Message;

  TPlotTestFolder folder;
  TPlotEditorJob job;
  Fill(job, folder / "beam.calc");
  job.GraphScript = "figure;\nplot(x, nope);\n";
  job.GraphSources = {"", "Series 1"};
  job.Execute();
  EXPECT_EQ(job.ErrorMessage, "Series 1: Unknown variable or unit: nope");

  TPlotEditorJob prelude;
  Fill(prelude, folder / "beam.calc");
  prelude.Prelude = "% @plot-parameter: a, 0, 10, 1, 2, \"\"\na = 2 + missing;\n";
  prelude.PreludeSources = {"Parameters line 1", "Parameter a"};
  prelude.Execute();
  EXPECT_EQ(prelude.ErrorMessage, "Parameter a: Unknown variable or unit: missing");
}

TEST(PlotEditorJob, RasteriserErrorKeepsItsText) {
  TPlotTestFolder folder;
  // The names are set outside the job and outlast it, hence the reset at the end; later tests
  // expect a PNG again.
  PDFPreviewTesting::SetLibraryNames({"libzidazivav-missing-poppler.so"});
  std::string tempDir;
  {
    TPlotEditorJob job;
    Fill(job, folder / "beam.calc");
    job.Execute();
    tempDir = job.TempDir;
    EXPECT_EQ(job.ErrorMessage,
              "Native PDF preview requires Cairo and libpoppler-glib8t64 (or libpoppler-glib8 on older systems).");
    EXPECT_EQ(job.PngPath, "");
    // The PDF was already written, so only the step from PDF to PNG failed, and the folder stays
    // until the job goes.
    EXPECT_TRUE(PathExists(tempDir + "document.pdf"));
  }
  PDFPreviewTesting::SetLibraryNames({});
  EXPECT_FALSE(PathExists(tempDir));
}

TEST(PlotEditorJob, CancelledBeforeItRuns) {
  TPlotTestFolder folder;
  TPlotEditorJob job;
  Fill(job, folder / "beam.calc");
  // The request is made before Execute and must still hold when it runs.
  job.RequestTermination();
  EXPECT_TRUE(job.TerminationRequested());
  job.Execute();
  // The function blocks of the document are the first interpreter steps.
  EXPECT_EQ(job.ErrorMessage, "calculation line 1: Plot evaluation cancelled");
  EXPECT_FALSE(job.Context);
  EXPECT_EQ(job.PngPath, "");
  EXPECT_EQ(job.TempDir, "");

  // Without function blocks the check before the first line stops it.
  TPlotEditorJob plain;
  Fill(plain, folder / "beam.calc");
  // The function blocks stand after the graph, so using the text before as the whole document
  // leaves none to run.
  plain.DocumentText = plain.TextBefore;
  plain.RequestTermination();
  plain.Execute();
  EXPECT_EQ(plain.ErrorMessage, "Plot evaluation cancelled");
  EXPECT_TRUE(plain.Variables.empty());
}

// ---- on its own thread -------------------------------------------------------------------------

class PlotEditorJobThread : public ::testing::Test {
protected:
  // QCoreApplication keeps references to argc and argv, so both are members, declared before App
  // and outliving it.
  int Argc = 1;
  char Name[16] = "test_ploteditor";
  char* Argv[2] = {Name, nullptr};
  QCoreApplication App{Argc, Argv};
};

TEST_F(PlotEditorJobThread, FinishedHandsTheResultBackToTheHandlerThatFreesIt) {
  TPlotTestFolder folder;
  QPointer<TPlotEditorJob> job = new TPlotEditorJob;
  Fill(*job, folder / "beam.calc");
  std::string png, error, tempDir;
  QEventLoop loop;
  // The loop is the receiver, so the signal sent from the worker thread is queued and the handler
  // runs on the test's thread, where the job may be deleted.
  QObject::connect(job, &QThread::finished, &loop, [&] {
    // Everything is copied out before the delete, which removes the folder with the PNG in it.
    error = job->ErrorMessage;
    tempDir = job->TempDir;
    png = ReadText(job->PngPath);  // loaded inside the handler
    delete job;
    loop.quit();
  });
  job->start();
  // Ends a hung run after 60 seconds; png is then still empty and the checks below fail.
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(error, "");
  EXPECT_EQ(png.substr(0, 4), "\x89PNG");
  EXPECT_TRUE(job.isNull());
  EXPECT_FALSE(PathExists(tempDir));

  // Nothing else frees a finished job behind its handler's back.
  QPointer<TPlotEditorJob> kept = new TPlotEditorJob;
  Fill(*kept, folder / "beam.calc");
  kept->GraphScript = "";
  kept->start();
  ASSERT_TRUE(kept->wait(60000));
  QCoreApplication::processEvents();
  // Delivers any pending deleteLater explicitly, since processEvents alone may leave it queued. If
  // something had scheduled the job's deletion, kept would now be null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(kept.isNull());
  EXPECT_EQ(kept->ErrorMessage, "The plot did not produce a graph");
  delete kept;
}

TEST_F(PlotEditorJobThread, TerminationDuringTheEvaluationStopsIt) {
  TPlotTestFolder folder;
  // Long enough that it is still running when cancelled.
  std::string before;
  // 200 blocks of 100000 steps make 20 million loop steps.
  for (int b = 0; b < 200; ++b) before += ">>\nacc = 0;\nfor k = 1:100000\n  acc = acc + k;\nend\n<<\n";
  TPlotEditorJob job;
  Fill(job, folder / "beam.calc");
  job.TextBefore = before;
  const auto started = std::chrono::steady_clock::now();
  job.start();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  job.RequestTermination();
  ASSERT_TRUE(job.wait(30000));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  // Only the end is compared, as the position in front depends on where the request caught the
  // loop.
  EXPECT_THAT(job.ErrorMessage, EndsWith("Plot evaluation cancelled"));
  EXPECT_FALSE(job.Context);
  EXPECT_EQ(job.PngPath, "");
  EXPECT_EQ(job.TempDir, "");
}

TEST_F(PlotEditorJobThread, DestroyingARunningJobStopsAndWaits) {
  TPlotTestFolder folder;
  std::string before;
  for (int b = 0; b < 200; ++b) before += ">>\nacc = 0;\nfor k = 1:100000\n  acc = acc + k;\nend\n<<\n";
  auto* job = new TPlotEditorJob;
  Fill(*job, folder / "beam.calc");
  job->TextBefore = before;
  job->start();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Qt aborts the program when a QThread is destroyed while running, so the job's destructor has
  // to stop the evaluation and wait for it. Getting past this line is the check.
  delete job;  // must not leave a running thread behind
}

}  // namespace
