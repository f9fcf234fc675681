// The render job (translate, compile, draw or rasterise pages) and the office export job, on worker threads.

#include "app/RenderJob.h"

#include <algorithm>
#include <exception>
#include <sys/stat.h>

#include "document/CalcDoc.h"
#include "document/OfficeExport.h"
#include "document/PreviewCompiler.h"
#include "engine/CalcError.h"

// Runs preview renders and office exports on worker threads, with inputs and results held in the
// job's own fields. A full render turns the source into a PDF and draws the requested page in
// memory; a raster-only job starts from an existing PDF and writes missing page images. Cancel
// just sets flags for the work to notice.
TRenderJob::TRenderJob(QObject* parent) : QThread(parent) { setStackSize(JobStackSize); }

void TRenderJob::Cancel() {
  FToken.requested = true;
  requestInterruption();
}

std::vector<std::int32_t> FullRenderPages(std::int32_t requestedPage, std::int32_t pageCount) {
  // Also keeps the clamp bounds in order; page 9 of 4 gives 4.
  if (pageCount < 1) return {};
  return {std::clamp<std::int32_t>(requestedPage, 1, pageCount)};
}

std::string PageImagePath(const std::string& outputDir, std::int32_t dpi, std::int32_t page) {
  // With the resolution in the name, images for several zooms can share a folder.
  return outputDir + "page-" + std::to_string(dpi) + "-" + std::to_string(page) + ".png";
}

void TRenderJob::run() {
  try {
    if (!RasterOnly) {
      const std::string typstSource = BuildTypstDocument(Source, DocumentPath, ShowSubstitution, &FToken);
      if (!Compiler) throw std::runtime_error("No preview compiler.");
      Compiler->Compile(TypstPath, typstSource, DocumentPath, OutputDir, &FToken);
      PdfPath = OutputDir + "document.pdf";
    }
    const TPDFPreview pdf(PdfPath);
    PageSizes = pdf.GetPageSizes();
    if (!RasterOnly) Pages = FullRenderPages(RequestedPage, static_cast<std::int32_t>(PageSizes.size()));
    for (const std::int32_t page : Pages) {
      // Stopping here is not an error: ErrorMessage stays empty and images already written remain.
      if (isInterruptionRequested() || FToken.requested) break;
      if (!RasterOnly) {
        FirstImage = pdf.DrawPage(page, Dpi);
        continue;
      }
      const std::string file = PageImagePath(OutputDir, Dpi, page);
      struct stat st {};
      if (::stat(file.c_str(), &st) != 0) pdf.RenderPage(page, Dpi, file);
    }
  } catch (const std::exception& error) {
    // An exception leaving run() would end the program, so it becomes text, never empty.
    ErrorMessage = ErrorMessageOf(error);
    if (ErrorMessage.empty()) ErrorMessage = "Render failed.";
  } catch (...) {
    ErrorMessage = "Render failed.";
  }
}

TOfficeExportJob::TOfficeExportJob(QObject* parent) : QThread(parent) { setStackSize(JobStackSize); }

void TOfficeExportJob::Cancel() {
  FToken.requested = true;
  requestInterruption();
}

void TOfficeExportJob::run() {
  try {
    ExportOfficeDocument(Source, DocumentPath, OutputPath, PandocPath, ShowSubstitution, &FToken);
  } catch (const std::exception& error) {
    ErrorMessage = ErrorMessageOf(error);
    if (ErrorMessage.empty()) ErrorMessage = "Export failed.";
  } catch (...) {
    ErrorMessage = "Export failed.";
  }
}
