// PDF pages as PNG images, drawn by poppler-glib into cairo surfaces and written by libpng. Poppler
// and cairo are loaded at run time on first use, so only the preview fails where they are missing.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class EPDFPreviewError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Size of one page in PDF points (1/72 inch).
struct TPDFPageSize {
  double Width = 0;
  double Height = 0;
};

using TPDFPageSizes = std::vector<TPDFPageSize>;

// A page drawn in memory: opaque pixels of 32 bits (0xFFRRGGBB as a machine word), row after row.
struct TPDFPageImage {
  int Width = 0;
  int Height = 0;
  std::unique_ptr<std::uint32_t[]> Pixels; // Width * Height words
};

// Loads the four libraries and binds their entry points once per program, under one lock; a failed
// load is tried again by the next call.
void LoadPreviewLibraries();

// Binds one entry point of `library` (a dlopen handle) into `entry`.
void BindPreviewFunction(void*& entry, void* library, const std::string& name);

class TPDFPreview {
public:
  // Loads the libraries when needed and opens the PDF file (read whole into memory, so the file may
  // be deleted afterwards).
  explicit TPDFPreview(const std::string& fileName);
  TPDFPreview(const TPDFPreview&) = delete;
  TPDFPreview& operator=(const TPDFPreview&) = delete;
  virtual ~TPDFPreview();

  // One entry per page, in page order.
  TPDFPageSizes GetPageSizes() const;

  // Draws page `pageNo` (1-based) at `dpi` dots per inch (36 to 288) on white and writes it as the
  // PNG file `pngFile`.
  void RenderPage(int pageNo, int dpi, const std::string& pngFile) const;

  // The same page drawn into memory only, with the same checks and messages.
  TPDFPageImage DrawPage(int pageNo, int dpi) const;

private:
  void Release();

  void* Document = nullptr; // PopplerDocument*
  std::string Stream;       // the PDF bytes poppler reads from, alive as long as Document
};

namespace PDFPreviewTesting {
// Makes the loader use these library file names (empty: the standard ones) and forget what it
// loaded, so a test can show the message of a missing library.
void SetLibraryNames(const std::vector<std::string>& names);
} // namespace PDFPreviewTesting
