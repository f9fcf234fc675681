// The render and export road: jobs in, outcomes out, render folders kept and dropped.
#include "app/RenderRoad.h"

#include <stdexcept>
#include <unistd.h>
#include <utility>

#include "app/RenderJob.h"
#include "document/PreviewCompiler.h"
#include "base/FileSystem.h"

namespace {
// Largest PDF an export copies (the preview library reads no larger file either).
constexpr std::size_t MaxExportPdfBytes = 2147483647u;
} // namespace

TRenderRoad::TRenderRoad(QObject* parent) : QObject(parent), FCompiler(std::make_unique<TPreviewCompiler>()) {
  // The clock looks four times a second, but RunsLong holds every tick back for the first second,
  // so the first number sent out is 1. The cast cuts fractions off: 2.9 seconds are reported as 2.
  FClock.setInterval(250);
  connect(&FClock, &QTimer::timeout, this, [this] {
    Guarded([this] {
      if (!RunsLong()) return;
      emit ClockTick(
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - FStartTime).count());
    });
  });
}

TRenderRoad::~TRenderRoad() { Shutdown(); }

// The process id keeps two running programs apart beside the same document, the counter two
// renders of one road: pid 4711 and counter 3 end in "/.calc-build/render-4711-3/". StartRaster
// appends a file name directly, so the trailing "/" has to stay.
std::string TRenderRoad::RenderFolderOf(const std::string& documentPath, std::int32_t counter) {
  return FileSystem::ParentDirectory(documentPath) + "/.calc-build/render-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter) + "/";
}

void TRenderRoad::DeleteRenderFolder(const std::string& folder) {
  if (!folder.empty()) FileSystem::RemoveTree(folder);
}

bool TRenderRoad::MayStart() {
  if (FJob) {
    // A long render is stopped without raising FPending, so the request counts as a stop and no
    // render follows from it.
    if (RunsLong()) {
      Stop();
      return false;
    }
    FPending = true;
    return false;
  }
  // FPending falls nowhere else: HandBack reads it but leaves it up. The render due after
  // Superseded therefore has to pass through here, or its own result would be reported as
  // Superseded too.
  FPending = false;
  return true;
}

void TRenderRoad::StartRender(const TRenderRequest& request) {
  auto* job = new TRenderJob;
  job->Source = request.Source;
  job->ShowSubstitution = request.ShowSubstitution;
  job->DocumentPath = request.DocumentPath;
  FLastRenderFolder = RenderFolderOf(request.DocumentPath, ++FCounter);
  job->OutputDir = FLastRenderFolder;
  job->Compiler = FCompiler.get();
  job->Dpi = request.Dpi;
  job->RequestedPage = request.RequestedPage;
  job->TypstPath = request.TypstPath;
  StartJob(job);
}

// The PDF is found through the folder and not through FCurrentPdfPath, because MarkStale and a
// failed full render empty that path while the shown folder stays.
void TRenderRoad::StartRaster(std::int32_t dpi, std::vector<std::int32_t> pages) {
  auto* job = new TRenderJob;
  job->RasterOnly = true;
  job->OutputDir = FCurrentOutputDir;
  job->PdfPath = FCurrentOutputDir + "document.pdf";
  job->Dpi = dpi;
  job->Pages = std::move(pages);
  StartJob(job);
}

void TRenderRoad::StartJob(TRenderJob* job) {
  FStartGeneration = FGeneration;
  FJob = job;
  FStopped = false;
  if (!job->RasterOnly) {
    FStartTime = std::chrono::steady_clock::now();
    FClock.start();
  }
  // QThread emits finished on the job's own thread. Queued with the road as context, the hand-back
  // runs in the event loop of the road's thread, so the road's fields need no lock.
  connect(job, &QThread::finished, this, [this, job] { JobFinished(job); }, Qt::QueuedConnection);
  job->start();
}

void TRenderRoad::Guarded(const std::function<void()>& body) {
  if (Guard) {
    Guard(body);
  } else {
    body();
  }
}

void TRenderRoad::JobFinished(TRenderJob* job) {
  // finished comes shortly before the thread has really ended, and a QThread must not be destroyed
  // while it still runs.
  job->wait();
  Guarded([&] { HandBack(*job); });
  delete job;
  emit RenderHandedBack();
}

void TRenderRoad::HandBack(TRenderJob& job) {
  // The road is free again before RenderDone goes out, so a receiver can start the next job at
  // once; stopping the clock later would stop that job's clock.
  FJob = nullptr;
  FClock.stop();
  const bool stopped = std::exchange(FStopped, false);
  const bool full = !job.RasterOnly;
  TRenderOutcome outcome = TRenderOutcome::Rendered;
  std::string old;
  // The first match wins. A render cancelled by MarkStale may carry an error message, yet it is
  // reported as Stale and not as Failed. A stop that came too late, with no error, still counts as
  // Rendered.
  if (FPending) {
    outcome = TRenderOutcome::Superseded;
  } else if (FStartGeneration != FGeneration) {
    outcome = TRenderOutcome::Stale;
  } else if (stopped && full && !job.ErrorMessage.empty()) {
    outcome = TRenderOutcome::Stopped;
  } else if (!job.ErrorMessage.empty()) {
    outcome = full ? TRenderOutcome::Failed : TRenderOutcome::RasterFailed;
    if (full) FCurrentPdfPath.clear();
  } else if (!full) {
    outcome = TRenderOutcome::Rasterised;
  } else {
    old = FCurrentOutputDir;
    FCurrentOutputDir = job.OutputDir;
    FCurrentPdfPath = job.PdfPath;
  }
  if (full && outcome != TRenderOutcome::Rendered) DeleteRenderFolder(job.OutputDir);
  emit RenderDone(job, outcome);
  // The former folder outlives RenderDone, so its page images remain on disk until the receivers
  // have changed over to the new ones.
  if (!old.empty() && old != FCurrentOutputDir) DeleteRenderFolder(old);
}

bool TRenderRoad::StartExport(const TExportRequest& request) {
  if (FExportJob) return false;
  auto* job = new TOfficeExportJob;
  job->Source = request.Source;
  job->DocumentPath = request.DocumentPath;
  job->OutputPath = request.OutputPath;
  job->PandocPath = request.PandocPath;
  job->ShowSubstitution = request.ShowSubstitution;
  FExportJob = job;
  connect(job, &QThread::finished, this, [this, job] {
    job->wait();
    Guarded([&] {
      FExportJob = nullptr;
      emit ExportDone(*job);
    });
    delete job;
    emit ExportHandedBack();
  }, Qt::QueuedConnection);
  job->start();
  return true;
}

// The raised count also makes a running raster job Stale at its hand-back, although CancelStale
// cancels only full renders. FCurrentOutputDir stays, since the old preview is still shown.
void TRenderRoad::MarkStale() {
  ++FGeneration;
  FCurrentPdfPath.clear();
  CancelStale();
}

bool TRenderRoad::RunsLong() const {
  // FStopped makes this false right after a stop, so a second Escape reaches a running export.
  return FJob && !FJob->RasterOnly && !FStopped && FStartGeneration == FGeneration &&
         std::chrono::steady_clock::now() - FStartTime >= std::chrono::seconds(1);
}

void TRenderRoad::Stop() {
  if (!FJob) return;
  FStopped = true;
  FJob->Cancel(); // the calculation, typst and the rasterising stop at their next check
}

void TRenderRoad::CancelStale() {
  if (FJob && !FJob->RasterOnly) FJob->Cancel();
}

bool TRenderRoad::Escape() {
  if (RunsLong()) {
    Stop();
    return true;
  }
  if (FExportJob) {
    FExportJob->Cancel(); // its calculation and pandoc stop at their next check
    return true;
  }
  return false;
}

// The whole PDF is read before the target is touched, so a failed read leaves an existing target
// as it was.
void TRenderRoad::CopyPdfTo(const std::string& target) const {
  std::string content;
  if (FileSystem::ReadRegularFile(FCurrentPdfPath, content, MaxExportPdfBytes) != FileSystem::TReadStatus::Ok)
    throw std::runtime_error("The rendered PDF could not be read: " + FCurrentPdfPath);
  // As Save writes a document: through links to the file they name, its mode kept.
  FileSystem::SaveFileReplacing(target, content);
}

// The destructor calls this again after an earlier call; by then the pointers are null and the
// folder name is empty, so nothing is done twice.
void TRenderRoad::Shutdown() {
  if (FExportJob) {
    TOfficeExportJob* job = std::exchange(FExportJob, nullptr);
    job->disconnect(this);
    job->Cancel();
    job->wait();
    delete job;
  }
  // A full render works with the compiler lent from FCompiler, so the job has to be over before
  // the compiler is reset below.
  if (FJob) {
    TRenderJob* job = std::exchange(FJob, nullptr);
    job->disconnect(this);
    job->Cancel(); // the calculation, typst and the rasterising all stop at their next check
    job->wait();
    // An unfinished full render's folder is not yet the current one and goes here. A raster job
    // works in the current folder, which is deleted below.
    if (!job->RasterOnly) DeleteRenderFolder(job->OutputDir);
    delete job;
  }
  FClock.stop();
  FCompiler.reset(); // stops typst and deletes its build folder
  DeleteRenderFolder(FCurrentOutputDir);
  FCurrentOutputDir.clear();
}
