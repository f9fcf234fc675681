#pragma once
// Translation of a .calc document into Typst: the state of one translation,
// the prose grammar, includes, and the table and image renderers.

#include <memory>
#include <string>
#include <vector>

#include "document/CalcDoc.Text.h"
#include "document/DocumentOptions.h"
#include "document/ImageSyntax.h"
#include "document/TableSyntax.h"

class TCalcEngine;
class TCalcProgram;
struct CancelToken;

// Limits of one translation.
inline constexpr int MaxIncludeFiles = 200;
inline constexpr int MaxIncludeDepth = 16;
inline constexpr std::size_t MaxDocumentBytes = 1048576;
// Typst or Markdown text of one translation, includes and figures together.
inline constexpr std::size_t MaxTranslatedBytes = 64 * MaxDocumentBytes;

// State of one translation; created by an entry function, never shared between
// threads. Engine is declared before Program so the program goes first.
class TDocument {
 public:
  TDocument();
  ~TDocument();
  TDocument(const TDocument&) = delete;
  TDocument& operator=(const TDocument&) = delete;

  std::unique_ptr<TCalcEngine> Engine;
  std::unique_ptr<TCalcProgram> Program;
  std::vector<std::string> IncludeStack;  // full paths, main document first
  std::string BaseDir;                    // main document's folder, with trailing "/"
  int IncludeCount = 0;
  int MatrixCounter = 0;
  std::size_t OutputBytes = 0;  // text held by the files being converted
  TDocumentOptions Options;
  bool CoverDone = false;
  bool Landscape = false;
  bool OfficeMode = false;
  std::string AssetDir;  // office mode only
  std::string Language = "en";

  // Text width in mm of the A4 page in the document's orientation.
  double TextWidthMm() const;
};

// The complete Typst source of `source`, whose file is `fileName`. A set `cancel` request stops
// the calculation at its next step (not owned; nullptr: not cancellable).
std::string BuildTypstDocument(const std::string& source, const std::string& fileName,
                               bool substitution, const CancelToken* cancel = nullptr);

// The Pandoc Markdown of the document for the office export. Creates
// `assetDir` first; plot and image files for pandoc are written into it.
// `frontMatter` (may be null) receives the front matter the translation read,
// for the package restyling.
std::string BuildOfficeMarkdown(const std::string& source, const std::string& fileName, const std::string& assetDir,
                                bool substitution, TDocumentFrontMatter* frontMatter = nullptr);

// Converts one file's text (its front matter is cut off); used for the main
// document and recursively for every included file.
std::string ConvertSource(TDocument& doc, const std::string& source, const std::string& fileName);

// Inline markup of one line, cell or caption.
std::string ConvertInline(TDocument& doc, const std::string& text, const std::string& fileName);

// The text between ">>" and "<<" that is not run as a block: an include
// directive or one statement typeset inline.
std::string ConvertInlineCalculation(TDocument& doc, const std::string& text,
                                     const std::string& fileName);

std::string RenderTable(TDocument& doc, const TMarkdownTable& table, const std::string& fileName);

// `fileName` is the file holding the reference; `inRow` for the cells of a row
// of several images.
std::string RenderImageReference(TDocument& doc, const TImageReference& ref,
                                 const std::string& fileName, bool inRow);
