#pragma once
// Pandoc Markdown pieces of the DOCX/ODT export, the preparation of image files
// for pandoc, the runner of the external programs (pandoc, typst) and the
// per-thread registration of the running export job with its cancellation.

#include <string>
#include <vector>

#include "document/ImageSyntax.h"
#include "interpreter/CancelToken.h"
#include "interpreter/DocumentMetadata.h"

// Registers (or, with nullptr, clears) the cancel token of the export job that
// runs on the calling thread. Translations on other threads never see it.
void SetOfficeExportThread(const CancelToken* job);
// The cancel token registered on the calling thread, or nullptr.
const CancelToken* OfficeExportJob();

// Raises "Document export cancelled." when the calling thread's registered job
// has been asked to stop.
void CheckOfficeExportCancelled();

// Writes `text` over the file at `path` as lines, each ended by a line feed; a failure raises
// "Cannot write file: " with the path and the system's reason.
void WriteTextLines(const std::string& path, const std::string& text);

// Text as Pandoc Markdown inline text: markup characters escaped, a line feed
// as a hard line break, carriage returns dropped, and list markers at the start
// of a line ("+ ", "- ", "1. ", "1) ") escaped so that they stay text.
std::string PandocEscape(const std::string& text);

// One result line ("target = expression = value — description") as TeX maths:
// a "Calculation Math" div when `display`, else "$...$" inline. A display line
// wider than `widthEm` (0: no limit) is set in several equations that fit.
std::string PandocCalculationLine(const std::string& resultLine, bool display, double widthEm = 0);

// True when every equation that PandocCalculationLine writes for the display line in `widthEm`
// fits that width (a step that cannot be broken may be wider).
bool PandocCalculationFits(const std::string& resultLine, double widthEm);

// Cells side by side: a ".nv-parallel" div of ".nv-cell" divs.
std::string PandocParallelColumns(const std::vector<std::string>& cells);

// Runs `exe` with `args` in `workDir`, collecting standard output and error into
// `output`. Raises on cancellation of the registered job, after two minutes,
// and on a non-zero exit status (program name + ": " + output).
void RunOfficeTool(const std::string& exe, const std::vector<std::string>& args, const std::string& workDir,
                   std::string& output);

// Typst string literal without line-feed escaping.
std::string OfficeTypstString(const std::string& s);

// The file pandoc should read for the image `source` (absolute): SVG, and PNG
// when `convertPng`, drawn 170 mm wide by typst into a PNG named by the MD5 of
// the file in `workDir`; other files are returned as they are.
std::string PrepareOfficeImage(const std::string& source, const std::string& workDir, bool convertPng);

// Blanks, quotes, brackets and the other bytes pandoc's link syntax reserves as
// "%XX".
std::string PercentEncodePath(const std::string& path);

// An image width option ("50%", "8cm", "240pt", ...) as millimetres text, at
// most `textWidthMm`.
std::string OfficeImageWidthMm(const std::string& width, double textWidthMm);

// Raises "Image not found: " or "Image is not a regular file: " + `shownPath`
// unless `full` is a regular file; both roads check before typst or pandoc run.
void CheckImageFile(const std::string& full, const std::string& shownPath);

// One image reference as a Pandoc image with an absolute path. `docPath` holds
// the reference, `rootDir` (trailing "/") is the folder images must lie in.
std::string PandocImage(const TImageReference& ref, const std::string& docPath, const std::string& rootDir,
                        const std::string& workDir, double textWidthMm);

// A calculation plot's SVG as a full-width Pandoc image without a caption.
std::string PandocPlot(const std::string& svg, const std::string& workDir);

// The cover page: start marker, logos, company, title, subtitle, field lines
// and the page break.
std::string PandocCover(const TDocumentMetadata& meta, const std::string& docPath, const std::string& rootDir,
                        const std::string& workDir, double textWidthMm);

// Pixel size of a PNG, JPEG, GIF or BMP file; raises a file error when the file
// cannot be decoded.
void OfficeImagePixelSize(const std::string& file, int& width, int& height);

// The folder of the running executable, with a trailing "/".
std::string OfficeExecutableFolder();
