// The render and export road without widgets: starts the render and export jobs, keeps the render
// folders, the stale-render count, the pending render and the render clock, and hands the finished
// jobs back with what became of them.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TPreviewCompiler;
class TRenderJob;
class TOfficeExportJob;

// What a full render starts from: copies of the window's text and settings.
struct TRenderRequest {
  std::string Source;
  std::string DocumentPath;
  std::string TypstPath;
  bool ShowSubstitution = false;
  std::int32_t Dpi = 96;
  std::int32_t RequestedPage = 1;
};

// What an office export starts from.
struct TExportRequest {
  std::string Source;
  std::string DocumentPath;
  std::string OutputPath;
  std::string PandocPath;
  bool ShowSubstitution = false;
};

// What became of a render job when it was handed back. The road has dropped the folder of every
// full render that did not succeed before it says so.
enum class TRenderOutcome {
  Superseded,   // a render was asked for while it ran: the next one is due now
  Stale,        // the text or an option changed while it ran: its result is dropped
  Stopped,      // the user stopped the full render
  Failed,       // the full render failed: no PDF to export until the next success
  RasterFailed, // the raster-only job failed
  Rasterised,   // the raster-only job made its page images
  Rendered      // the full render succeeded: its folder is the shown one now
};

class TRenderRoad : public QObject {
  Q_OBJECT
public:
  explicit TRenderRoad(QObject* parent = nullptr);
  ~TRenderRoad() override;

  // Asked for a render while a job runs: a long full render is stopped, any other job gets a
  // render after it (pending); false then. Otherwise the pending flag goes and the answer is true.
  bool MayStart();
  // Starts a full render into a fresh render folder of the document's folder.
  void StartRender(const TRenderRequest& request);
  // Starts rasterising `pages` (1-based) of the shown PDF at `dpi`.
  void StartRaster(std::int32_t dpi, std::vector<std::int32_t> pages);
  // Starts a DOCX or ODT export; false while one runs.
  bool StartExport(const TExportRequest& request);

  // The shown preview went out of date: its PDF is no longer exported and a running full render
  // stops at its next step.
  void MarkStale();
  // A full render of the current text has run for a second or more: Render and Escape stop it.
  bool RunsLong() const;
  // The user stops the running job (the calculation, typst and the rasterising at their next check).
  void Stop();
  // The running full render has gone stale: its calculation stops at its next step.
  void CancelStale();
  // Escape: stops a long render, else cancels a running export; false when neither runs.
  bool Escape();
  // Copies the PDF of the shown render to `target`, as Save writes a document; throws with the
  // reason when it cannot.
  void CopyPdfTo(const std::string& target) const;
  // The window closes: the jobs are cancelled and waited for, typst stops and every render folder
  // of this road goes.
  void Shutdown();

  // Path of the render folder number `counter` beside `documentPath`, with a trailing "/".
  static std::string RenderFolderOf(const std::string& documentPath, std::int32_t counter);

  // Runs the road's work on the main thread (hand-backs and clock ticks, with their receivers);
  // the window catches and reports what they throw. Unset, the work runs as it is.
  std::function<void(const std::function<void()>& body)> Guard;

  TRenderJob* const& Job() const { return FJob; }
  TOfficeExportJob* const& ExportJob() const { return FExportJob; }
  const std::int32_t& Generation() const { return FGeneration; }
  const std::int32_t& StartGeneration() const { return FStartGeneration; }
  const bool& Pending() const { return FPending; }
  const std::int32_t& Counter() const { return FCounter; }
  // The folder of the full render started last, of the shown preview, and the shown PDF while the
  // text is unchanged since that render.
  const std::string& LastRenderFolder() const { return FLastRenderFolder; }
  const std::string& CurrentOutputDir() const { return FCurrentOutputDir; }
  const std::string& CurrentPdfPath() const { return FCurrentPdfPath; }

signals:
  // A render job is handed back (the job is deleted after the receivers have run, so they are
  // connected directly).
  void RenderDone(TRenderJob& job, TRenderOutcome outcome);
  // An export job is handed back (deleted after the receivers have run).
  void ExportDone(TOfficeExportJob& job);
  // A long full render has run this many whole seconds (every quarter second).
  void ClockTick(long long seconds);
  // After every hand-back, once the job is gone.
  void RenderHandedBack();
  void ExportHandedBack();

private:
  void StartJob(TRenderJob* job);
  void JobFinished(TRenderJob* job);
  void HandBack(TRenderJob& job);
  void Guarded(const std::function<void()>& body);
  static void DeleteRenderFolder(const std::string& folder);

  std::unique_ptr<TPreviewCompiler> FCompiler; // lent to one full render at a time
  // At most one render job (full or raster-only) and one export job run.
  TRenderJob* FJob = nullptr;
  TOfficeExportJob* FExportJob = nullptr;
  // Raised by every change that puts the shown preview out of date; a job keeps its start value.
  std::int32_t FGeneration = 0;
  std::int32_t FStartGeneration = 0;
  bool FPending = false; // a render was asked for while a job ran
  bool FStopped = false; // the user stopped the running job
  std::int32_t FCounter = 0;
  std::string FLastRenderFolder;
  std::string FCurrentOutputDir;
  std::string FCurrentPdfPath;
  QTimer FClock;
  std::chrono::steady_clock::time_point FStartTime;
};
