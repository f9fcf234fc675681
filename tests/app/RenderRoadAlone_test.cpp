// The render road driven without a window: renders and exports handed back with their outcome,
// the render folders kept and dropped, stale and pending renders, stopping, the PDF copy.
#include <QCoreApplication>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "AppTest.h"
#include "LongDocuments.h"
#include "app/RenderJob.h"
#include "app/RenderRoad.h"

namespace {

// Drives a TRenderRoad with no window around it, using real render and export jobs. A test builds
// a request, starts it, then waits in the event loop until the hand-back has arrived and the job
// is gone. The fixture's receiver copies what it needs out of the job into HandBacks, and the
// tests compare that with the road's own state and with the folders on disk. Render folders are
// numbered from 1 within a road, so the order of the starts in a test decides which folder it
// expects.
const char* FourPages = "# One\n@newpage\n# Two\n@newpage\n# Three\n@newpage\n# Four\n";
// A single page when rendered. The calculation gives M = 12*6^2/8 = 54 kN*m.
const char* GoodDocument = "# Report\n\n>>\nL = 6 m\nq = 12 kN/m\nM = q*L^2/8 % kN*m % Moment\n<<\n";

// What a hand-back showed, read while the job still existed.
struct THandBack {
  // Next() gives a default THandBack after a timeout, which reads as Rendered with no pages. The
  // failed wait has been reported by then.
  TRenderOutcome Outcome = TRenderOutcome::Rendered;
  bool RasterOnly = false;
  std::string ErrorMessage;
  std::string OutputDir;
  // Pages of the whole document, taken from PageSizes. Pages below holds the ones the job was to
  // draw: a four-page document asked for page 2 gives 4 here and {2} there.
  std::size_t PageCount = 0;
  std::vector<std::int32_t> Pages;
  // True when the job carries an image in memory; files written by a raster job do not count.
  bool Drawn = false;
  bool FolderThere = false; // the job's folder when the receivers ran
};

// Gives each test a new road, an empty folder and empty records. Dir must stay declared before
// Document, whose initialiser uses it.
class RenderRoadAlone : public ::testing::Test {
protected:
  void SetUp() override {
    TestApplication();
    Road = std::make_unique<TRenderRoad>();
    QObject::connect(Road.get(), &TRenderRoad::RenderDone, [this](TRenderJob& job, TRenderOutcome outcome) {
      // The braces fill THandBack by position, so a field added there needs its value at the same
      // place here. The last value looks at the disk during the signal, which shows whether the
      // folder went before the receivers ran.
      HandBacks.push_back({outcome, job.RasterOnly, job.ErrorMessage, job.OutputDir, job.PageSizes.size(), job.Pages,
                           static_cast<bool>(job.FirstImage.Pixels), PathExists(job.OutputDir)});
    });
    QObject::connect(Road.get(), &TRenderRoad::ClockTick, [this](long long seconds) { Ticks.push_back(seconds); });
  }

  // The receivers write into HandBacks and Ticks, which are declared after Road and would be
  // destroyed before it. Dropping the road here keeps them alive for as long as it can signal.
  void TearDown() override { Road.reset(); }

  TRenderRequest Request(const std::string& text, std::int32_t page = 1) {
    // The text goes to disk as well as into the request, so the file and Source agree.
    WriteWhole(Document, text);
    TRenderRequest request;
    request.Source = text;
    request.DocumentPath = Document;
    request.TypstPath = HelperFolder() + "typst";
    // At 72 dpi a PDF point is one pixel. The tests that look for image files must pass the same
    // 72 to PageImagePath.
    request.Dpi = 72;
    request.RequestedPage = page;
    return request;
  }

  // Waits for the next hand-back and gives it.
  THandBack Next(int ms = 60000) {
    // Counted on entry, so a hand-back that arrived earlier is not taken for the awaited one. Call
    // this after a start without running the event loop in between.
    const std::size_t before = HandBacks.size();
    // The signal comes while the job still exists. Waiting for Job() to become null as well leaves
    // the road free for the caller's next start.
    EXPECT_TRUE(WaitUntil([&] { return HandBacks.size() > before && !Road->Job(); }, ms)) << "no hand-back";
    return HandBacks.size() > before ? HandBacks[before] : THandBack{};
  }

  // The counter goes up with each full render, whether it succeeds or not; a raster job does not
  // use a number.
  std::string Folder(int counter) const { return TRenderRoad::RenderFolderOf(Document, counter); }

  TTestFolder Dir;
  std::string Document = Dir / "report.calc";
  std::unique_ptr<TRenderRoad> Road;
  std::vector<THandBack> HandBacks;
  std::vector<long long> Ticks;
};

TEST_F(RenderRoadAlone, ARenderIsHandedBackWithItsPagesAndReplacesTheShownFolder) {
  EXPECT_TRUE(Road->MayStart());
  Road->StartRender(Request(FourPages, 2));
  ASSERT_NE(Road->Job(), nullptr);
  // The folder is settled at the start, before any result is known, but it becomes the shown one
  // after success.
  EXPECT_EQ(Road->LastRenderFolder(), Folder(1));
  THandBack first = Next();
  EXPECT_EQ(first.Outcome, TRenderOutcome::Rendered) << first.ErrorMessage;
  EXPECT_FALSE(first.RasterOnly);
  EXPECT_EQ(first.PageCount, 4u);
  EXPECT_EQ(first.Pages, (std::vector<std::int32_t>{2}));
  EXPECT_TRUE(first.Drawn);
  EXPECT_EQ(Road->CurrentOutputDir(), Folder(1));
  EXPECT_EQ(Road->CurrentPdfPath(), Folder(1) + "document.pdf");
  EXPECT_TRUE(PathExists(Road->CurrentPdfPath()));

  // The page poll's job: images of the shown PDF, written into the shown folder.
  Road->StartRaster(72, {1, 3});
  THandBack raster = Next();
  EXPECT_EQ(raster.Outcome, TRenderOutcome::Rasterised) << raster.ErrorMessage;
  EXPECT_TRUE(raster.RasterOnly);
  EXPECT_TRUE(PathExists(PageImagePath(Folder(1), 72, 1)));
  EXPECT_TRUE(PathExists(PageImagePath(Folder(1), 72, 3)));
  // Page 2 was drawn by the full render, which passes its image on in memory, and the raster job
  // was not asked for it. So it has no file.
  EXPECT_FALSE(PathExists(PageImagePath(Folder(1), 72, 2)));
  EXPECT_EQ(Road->CurrentOutputDir(), Folder(1));

  // The next success becomes the shown folder; the one it replaces goes once the window has
  // taken the new pages.
  Road->StartRender(Request(GoodDocument));
  THandBack second = Next();
  EXPECT_EQ(second.Outcome, TRenderOutcome::Rendered) << second.ErrorMessage;
  EXPECT_EQ(second.PageCount, 1u);
  EXPECT_EQ(Road->CurrentOutputDir(), Folder(2));
  EXPECT_FALSE(PathExists(Folder(1)));
  EXPECT_TRUE(PathExists(Folder(2)));

  // The window closes: the shown folder goes with it.
  Road->Shutdown();
  EXPECT_FALSE(PathExists(Folder(2)));
  EXPECT_TRUE(Road->CurrentOutputDir().empty());
}

TEST_F(RenderRoadAlone, AFailedRenderKeepsTheShownFolderButNoPdfToExport) {
  Road->StartRender(Request(GoodDocument));
  ASSERT_EQ(Next().Outcome, TRenderOutcome::Rendered);
  // The name is not defined anywhere in the document, so the calculation fails and the error has
  // to mention it.
  Road->StartRender(Request(">>\nx = missing_name + 1\n<<\n"));
  const THandBack failed = Next();
  EXPECT_EQ(failed.Outcome, TRenderOutcome::Failed);
  EXPECT_NE(failed.ErrorMessage.find("missing_name"), std::string::npos) << failed.ErrorMessage;
  EXPECT_FALSE(failed.FolderThere);
  EXPECT_EQ(Road->CurrentOutputDir(), Folder(1));
  EXPECT_TRUE(PathExists(Folder(1)));
  // The old pages stay to look at, but the path is cleared although the file still exists in
  // Folder(1). CopyPdfTo then throws and leaves no target behind.
  EXPECT_TRUE(Road->CurrentPdfPath().empty());
  EXPECT_THROW(Road->CopyPdfTo(Dir / "copy.pdf"), std::runtime_error);
  EXPECT_FALSE(PathExists(Dir / "copy.pdf"));
}

// A render whose text went out of date while it ran is dropped, and so is one that another
// request superseded; the road is then free for the render that follows.
TEST_F(RenderRoadAlone, AStaleOrSupersededRenderIsDroppedAndTheRoadIsFreeAgain) {
  struct TCase {
    const char* Name;
    std::function<void(TRenderRoad&)> Meanwhile;
    TRenderOutcome Outcome;
    bool PendingMeanwhile;
  };
  // MayStart() is more than a question: during a short render it answers false and also notes a
  // pending request, which supersedes the running one. MarkStale() raises the generation and
  // leaves nothing pending.
  const TCase cases[] = {
      {"edit", [](TRenderRoad& road) { road.MarkStale(); }, TRenderOutcome::Stale, false},
      {"second request", [](TRenderRoad& road) { EXPECT_FALSE(road.MayStart()); }, TRenderOutcome::Superseded, true},
  };
  // Follows the road's own folder number. A dropped render uses one up too, so the first case
  // takes folders 1 and 2 and the second 3 and 4.
  int counter = 0;
  for (const TCase& c : cases) {
    // Empty in the first case, where nothing has been shown yet, and Folder(2) in the second.
    const std::string shownBefore = Road->CurrentOutputDir();
    Road->StartRender(Request(GoodDocument));
    ++counter;
    const std::int32_t generation = Road->Generation();
    c.Meanwhile(*Road);
    EXPECT_EQ(Road->Pending(), c.PendingMeanwhile) << c.Name;
    EXPECT_EQ(Road->Generation() != generation, c.Outcome == TRenderOutcome::Stale) << c.Name;
    const THandBack dropped = Next();
    EXPECT_EQ(dropped.Outcome, c.Outcome) << c.Name;
    EXPECT_EQ(dropped.OutputDir, Folder(counter)) << c.Name;
    EXPECT_FALSE(dropped.FolderThere) << c.Name << ": its folder is deleted";
    EXPECT_EQ(Road->CurrentOutputDir(), shownBefore) << c.Name << ": the shown pages stay";
    if (!shownBefore.empty()) {
      EXPECT_TRUE(PathExists(shownBefore)) << c.Name;
    }
    if (c.Outcome == TRenderOutcome::Stale) {
      EXPECT_TRUE(Road->CurrentPdfPath().empty()) << c.Name;
    }

    // Re-armed: the render that follows runs and is shown.
    EXPECT_TRUE(Road->MayStart()) << c.Name;
    EXPECT_FALSE(Road->Pending()) << c.Name;
    Road->StartRender(Request(GoodDocument));
    ++counter;
    const THandBack shown = Next();
    EXPECT_EQ(shown.Outcome, TRenderOutcome::Rendered) << c.Name << ": " << shown.ErrorMessage;
    EXPECT_EQ(Road->CurrentOutputDir(), Folder(counter)) << c.Name;
    EXPECT_EQ(Road->StartGeneration(), Road->Generation()) << c.Name;

    // After an edit the shown PDF is no longer exported.
    Road->MarkStale();
    EXPECT_TRUE(Road->CurrentPdfPath().empty()) << c.Name;
    EXPECT_EQ(Road->CurrentOutputDir(), Folder(counter)) << c.Name << ": the pages stay";
  }
}

// A full render that has run a second can be stopped by the Render command, by Escape or directly;
// its folder goes and the shown preview stays.
TEST_F(RenderRoadAlone, ALongRenderIsStoppedAndItsFolderDeleted) {
  // A good render first, so that there is a shown folder and a PDF which the stopped renders must
  // leave alone.
  Road->StartRender(Request(GoodDocument));
  ASSERT_EQ(Next().Outcome, TRenderOutcome::Rendered);
  const std::string shown = Road->CurrentOutputDir();
  EXPECT_FALSE(Road->Escape()) << "nothing runs";
  struct TCase {
    const char* Name;
    std::function<bool(TRenderRoad&)> Stop; // false when the stop was refused
  };
  // On a render that runs long, MayStart() stops it and notes nothing as pending, unlike on a
  // short one.
  const TCase cases[] = {
      {"Render", [](TRenderRoad& road) { return !road.MayStart(); }},
      {"Escape", [](TRenderRoad& road) { return road.Escape(); }},
      {"Stop", [](TRenderRoad& road) { road.Stop(); return true; }},
  };
  for (const TCase& c : cases) {
    // Ticks left from the case before would satisfy the wait below too early.
    Ticks.clear();
    Road->StartRender(Request(RunawayDocument()));
    EXPECT_FALSE(Road->RunsLong()) << c.Name << ": not within its first second";
    ASSERT_TRUE(WaitUntil([this] { return Road->RunsLong() && !Ticks.empty(); }, 20000)) << c.Name;
    EXPECT_GE(Ticks.front(), 1) << c.Name;
    // Read before the stop, while the name surely belongs to the render being stopped.
    const std::string folder = Road->LastRenderFolder();
    EXPECT_TRUE(c.Stop(*Road)) << c.Name;
    EXPECT_FALSE(Road->RunsLong()) << c.Name << ": a stopped render no longer counts as long";
    EXPECT_FALSE(Road->Pending()) << c.Name;
    const THandBack stopped = Next(20000);
    EXPECT_EQ(stopped.Outcome, TRenderOutcome::Stopped) << c.Name;
    EXPECT_FALSE(PathExists(folder)) << c.Name;
    EXPECT_EQ(Road->CurrentOutputDir(), shown) << c.Name;
    // A stop keeps the PDF path, where a failure clears it. The road was not told of an edit
    // through MarkStale(), so its generation is unchanged.
    EXPECT_FALSE(Road->CurrentPdfPath().empty()) << c.Name << ": the shown PDF still matches the text";
  }
}

TEST_F(RenderRoadAlone, ClosingDuringALongRenderWaitsForItAndLeavesNoFolder) {
  Road->StartRender(Request(RunawayDocument()));
  ASSERT_NE(Road->Job(), nullptr);
  // Gives the job's thread time to get going. Sleeping runs no events, so nothing can be handed
  // back meanwhile.
  QThread::msleep(100);
  Road->Shutdown();
  EXPECT_EQ(Road->Job(), nullptr);
  EXPECT_FALSE(PathExists(Folder(1)));
  // Delivers whatever was still queued, so a late hand-back would show up in HandBacks.
  QCoreApplication::processEvents();
  EXPECT_TRUE(HandBacks.empty()) << "a job cancelled at close is not handed back";
}

TEST_F(RenderRoadAlone, TheShownPdfIsCopiedAndRefusedWithoutOne) {
  EXPECT_THROW(Road->CopyPdfTo(Dir / "early.pdf"), std::runtime_error);
  EXPECT_FALSE(PathExists(Dir / "early.pdf"));
  Road->StartRender(Request(GoodDocument));
  ASSERT_EQ(Next().Outcome, TRenderOutcome::Rendered);
  Road->CopyPdfTo(Dir / "out.pdf");
  EXPECT_EQ(ReadWhole(Dir / "out.pdf"), ReadWhole(Road->CurrentPdfPath()));
  // Two empty strings would pass the comparison above as well.
  EXPECT_FALSE(ReadWhole(Dir / "out.pdf").empty());
}

class OfficeExportRoad : public RenderRoadAlone {
protected:
  // Unlike a render request it names an output file and pandoc, and has no page or resolution.
  TExportRequest Export(const std::string& text, const std::string& output) {
    WriteWhole(Document, text);
    TExportRequest request;
    request.Source = text;
    request.DocumentPath = Document;
    request.OutputPath = output;
    request.PandocPath = HelperFolder() + "pandoc";
    return request;
  }

  // Waits for the export's hand-back and gives its message (nullopt when none came).
  std::optional<std::string> Done(int ms = 60000) {
    // Keeps success, which is an empty message, apart from no hand-back at all, which is nullopt.
    std::optional<std::string> message;
    std::string output;
    // Connecting after the export has started is early enough, as the hand-back needs the event
    // loop. The receiver writes to locals, so it is disconnected before they go.
    auto connection = QObject::connect(Road.get(), &TRenderRoad::ExportDone, [&](TOfficeExportJob& job) {
      message = job.ErrorMessage;
      output = job.OutputPath;
    });
    EXPECT_TRUE(WaitUntil([&] { return message.has_value() && !Road->ExportJob(); }, ms)) << "no export hand-back";
    QObject::disconnect(connection);
    return message;
  }
};

TEST_F(OfficeExportRoad, AnExportIsHandedBackAndOnlyOneRunsAtATime) {
  const std::string target = Dir / "report.docx";
  ASSERT_TRUE(Road->StartExport(Export(GoodDocument, target)));
  ASSERT_NE(Road->ExportJob(), nullptr);
  // The second export is refused and not queued, which is why its file must still be missing at
  // the end.
  EXPECT_FALSE(Road->StartExport(Export(GoodDocument, Dir / "second.docx")));
  int handedBack = 0;
  QObject::connect(Road.get(), &TRenderRoad::ExportHandedBack, [&handedBack] { ++handedBack; });
  EXPECT_EQ(Done(), std::optional<std::string>(""));
  EXPECT_TRUE(WaitUntil([&handedBack] { return handedBack == 1; }));
  EXPECT_TRUE(PathExists(target));
  EXPECT_FALSE(PathExists(Dir / "second.docx"));
  EXPECT_TRUE(HandBacks.empty()) << "an export is no render";

  // A destination folder that does not exist: handed back with the reason.
  ASSERT_TRUE(Road->StartExport(Export(GoodDocument, Dir / "missing/report.odt")));
  const std::optional<std::string> failed = Done();
  ASSERT_TRUE(failed.has_value());
  EXPECT_FALSE(failed->empty());
}

TEST_F(OfficeExportRoad, EscapeCancelsARunningExport) {
  const std::string target = Dir / "long.docx";
  ASSERT_TRUE(Road->StartExport(Export(LongSortDocument(), target)));
  QThread::msleep(300);
  EXPECT_TRUE(Road->Escape());
  // The limit is far below the usual minute, so an export that ignored Escape and calculated on
  // would fail here.
  EXPECT_EQ(Done(3000), std::optional<std::string>("Document export cancelled."));
  EXPECT_FALSE(PathExists(target));
}

} // namespace
