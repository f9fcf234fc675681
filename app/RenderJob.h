// The worker threads of the main window: full and raster-only renders of the preview.
#pragma once

#include <QThread>
#include <cstdint>
#include <string>
#include <vector>

#include "document/PDFPreview.h"
#include "interpreter/CancelToken.h"

class TPreviewCompiler;

// Stack of every worker job.
inline constexpr unsigned JobStackSize = 4u * 1024u * 1024u;

// One render: translate, calculate, compile (full render only), then rasterise pages of the PDF.
// Filled completely by the main window before it starts; read back only after it has finished.
class TRenderJob : public QThread {
  Q_OBJECT
public:
  explicit TRenderJob(QObject* parent = nullptr);

  std::string Source;         // copy of the editor text (full render)
  std::string DocumentPath;   // path of the document (full render)
  std::string OutputDir;      // render folder, with a trailing "/"
  std::string TypstPath;      // the typst program (full render)
  std::string ErrorMessage;   // message of the exception that ended the job; empty on success
  std::string PdfPath;        // OutputDir + "document.pdf"
  bool ShowSubstitution = false;
  bool RasterOnly = false;
  TPreviewCompiler* Compiler = nullptr; // the main window's compiler, borrowed (full render)
  std::int32_t Dpi = 96;
  std::int32_t RequestedPage = 1;
  TPDFPageSizes PageSizes;
  std::vector<std::int32_t> Pages; // 1-based pages to rasterise
  // Full render: the requested page, drawn in memory and handed to the window as it is, not
  // written as an image file (the window's page poll makes the file if it ever needs one).
  TPDFPageImage FirstImage;

  // Asks the job to stop: the calculation at its next step, typst at its next poll and the
  // rasterising before the next page.
  void Cancel();

  const CancelToken& Token() const { return FToken; }

protected:
  void run() override;

private:
  CancelToken FToken;
};

// A DOCX or ODT export of a copy of the editor text.
class TOfficeExportJob : public QThread {
  Q_OBJECT
public:
  explicit TOfficeExportJob(QObject* parent = nullptr);

  std::string Source;
  std::string DocumentPath;
  std::string OutputPath;   // the DOCX or ODT file
  std::string PandocPath;   // the executable's folder + "pandoc"
  std::string ErrorMessage; // empty on success
  bool ShowSubstitution = false;

  void Cancel();

protected:
  void run() override;

private:
  CancelToken FToken;
};

// Pages a full render rasterises: the requested page (clamped), none for a PDF without pages. The
// job hands it back as soon as that page is made; the window's page poll then has its neighbours
// rasterised by a raster-only job.
std::vector<std::int32_t> FullRenderPages(std::int32_t requestedPage, std::int32_t pageCount);

// "page-<dpi>-<page>.png" in `outputDir` (which ends with "/").
std::string PageImagePath(const std::string& outputDir, std::int32_t dpi, std::int32_t page);
