#pragma once
// Page-layout options kept in a document's front matter: margins, running
// header and footer, header image, rules and one font per text style; and the
// whole front matter as a translation reads it, once.

#include <array>
#include <string>
#include <string_view>

#include "interpreter/DocumentMetadata.h"

enum TDocumentStyle : int {
  dsCoverTitle,
  dsCoverSubtitle,
  dsHeading1,
  dsHeading2,
  dsHeading3,
  dsBody,
  dsTableFixed,
  dsTableBody,
  dsHeader,
  dsFooter,
  dsMath,
  dsDescription
};
inline constexpr int DocumentStyleCount = 12;

struct TFontOptions {
  std::string Family;
  std::string Color;  // "#rrggbb"
  double Size = 0;    // points
  bool operator==(const TFontOptions&) const = default;
};

// Plain value record; a default-constructed one is cleared, not the defaults
// (use DefaultDocumentOptions).
struct TDocumentOptions {
  double MarginTop = 0;  // mm
  double MarginBottom = 0;
  double MarginLeft = 0;
  double MarginRight = 0;
  std::array<std::string, 3> HeaderLines;
  std::array<std::string, 2> FooterLines;
  std::string HeaderImage;          // relative to the document folder
  std::string HeaderImagePosition;  // "left", "center" or "right"
  double HeaderImageWidth = 0;      // mm
  double HeaderImageHeight = 0;     // mm
  bool HeaderRule = false;
  bool FooterRule = false;
  std::array<TFontOptions, DocumentStyleCount> Fonts;
  bool operator==(const TDocumentOptions&) const = default;
};

// Key part of the font option keys ("font-" + key + "-size") and the label
// shown by the options dialog and used in messages, indexed by TDocumentStyle.
inline constexpr std::array<std::string_view, DocumentStyleCount> DocumentStyleKeys = {
    "cover-title", "cover-subtitle", "heading-1", "heading-2", "heading-3", "body",
    "table-fixed", "table-body", "header", "footer", "math", "description"};
inline constexpr std::array<std::string_view, DocumentStyleCount> DocumentStyleLabels = {
    "Cover title", "Cover subtitle", "Heading 1 (#)", "Heading 2 (##)", "Heading 3 (###)",
    "Body text", "Fixed table rows and columns", "Table contents", "Header", "Footer",
    "Mathematics", "Calculation descriptions"};

TDocumentOptions DefaultDocumentOptions();

// The defaults overridden by the option keys of the document's front matter,
// then validated. Raises the option messages and the front-matter reader's.
TDocumentOptions ReadDocumentOptions(const std::string& documentText);

// What a translation takes from the front matter of its main document, read in
// one pass.
struct TDocumentFrontMatter {
  TDocumentMetadata Meta;
  int Decimals = -1;  // -1 for auto
  bool SMathZero = false;
  bool Landscape = false;
  TDocumentOptions Options;
  std::size_t BodyStart = 0;  // offset of the body in the document text
  bool operator==(const TDocumentFrontMatter&) const = default;
};

// Raises what the separate readers raise, in this order: the front matter's own
// messages, then those of decimals, smath_zero, the options and orientation.
TDocumentFrontMatter ReadDocumentFrontMatter(const std::string& documentText);

// The document with every option line of its front matter replaced by the full
// set of 51 options (a front matter is created when there is none). Validates
// first and raises without producing text.
std::string WriteDocumentOptions(const std::string& documentText, const TDocumentOptions& options);

// The document with only the options that differ from those its front matter holds (the defaults
// for keys it lacks) written: such a key's line is rewritten in place, or appended in the fixed order
// when the front matter has none; every other line stays as written, and the text comes back
// unchanged when no option differs. Validates first and raises without producing text.
std::string WriteChangedDocumentOptions(const std::string& documentText, const TDocumentOptions& options);

// Width in mm between the left and right margins of the A4 page, upright or landscape.
double PageTextWidthMm(const TDocumentOptions& options, bool landscape);

// Raises ECalcError with the first problem's message.
void ValidateDocumentOptions(const TDocumentOptions& options);

// True for the 51 option keys (exact, case-sensitive).
bool IsDocumentOptionKey(std::string_view key);

// JSON string literal; "/" and bytes >= 128 are kept as they are.
std::string QuoteOptionValue(const std::string& s);

// Plain, single-quoted ('' for ') or JSON string value, trimmed.
std::string UnquoteOptionValue(const std::string& raw);

// Up to 15 significant digits, "." as separator: 20 -> "20", 12.5 -> "12.5".
std::string FormatOptionNumber(double value);

// label + " must fit on one line." for a text with LF, CR or NUL.
void CheckOptionLine(const std::string& text, const std::string& label);

// label + " must be between " + min + " and " + max + "." outside [min, max],
// for NaN and for infinities.
void CheckOptionRange(const std::string& label, double value, double min, double max);
