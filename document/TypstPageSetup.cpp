// The Typst page set-up: margins grown for header and footer lines, fonts, the header image and rules.

#include "document/TypstPageSetup.h"

#include <algorithm>
#include <cmath>

#include "document/CalcDoc.Text.h"
#include "document/DocumentFiles.h"
#include "base/TextUtil.h"
#include "engine/CalcError.h"

namespace {

// Works out page margins that leave room for the header and footer, and writes the Typst set-up
// text around them. BuildTypstPageSetup does the geometry first, from estimated line counts, and
// throws when text or image cannot fit; then it builds the markup and emits it line by line. The
// nv- variables come first because later lines refer to them. TypstHeaderText works apart from
// this, on markup already rendered, whose font settings it swaps.
constexpr double PointsPerMm = 72.0 / 25.4;

[[noreturn]] void Fail(const std::string& message) { throw ECalcError(message); }

// Index of the last non-empty line, -1 when all are empty.
template <std::size_t N>
int LastNonEmpty(const std::array<std::string, N>& lines) {
  // Searching from the end keeps empty lines between filled ones: "A", "", "C" gives 2, so the gap
  // survives in the estimate and in the markup.
  for (int i = static_cast<int>(N) - 1; i >= 0; --i)
    if (!lines[static_cast<std::size_t>(i)].empty()) return i;
  return -1;
}

// Lines up to `last`, each taken as max(1, ceil(bytes * size / width)) lines
// (one em per character).
template <std::size_t N>
double EstimatedLineCount(const std::array<std::string, N>& lines, int last, double fontSize, double width) {
  double count = 0;
  // Bytes stand for characters, so multi-byte UTF-8 text is estimated longer rather than shorter.
  // 60 bytes at 10 pt in a width of 500 pt give ceil(1.2) = 2 lines, an empty line counts as 1,
  // and last = -1 gives 0. The width must be above 0.
  for (int i = 0; i <= last; ++i)
    count += std::max(1.0, std::ceil(static_cast<double>(lines[static_cast<std::size_t>(i)].size()) * fontSize / width));
  return count;
}

// Puts a line break between the lines and none after the last one; with last = -1 the result is
// empty.
template <std::size_t N>
std::string LinesMarkup(const std::array<std::string, N>& lines, int last) {
  std::string r;
  for (int i = 0; i <= last; ++i) {
    if (i > 0) r += "#linebreak()";
    r += "#text(" + TypstString(lines[static_cast<std::size_t>(i)]) + ")";
  }
  return r;
}

// The header image as typst markup, path relative to the document folder.
std::string HeaderImageMarkup(const TDocumentOptions& options, const std::string& fileName) {
  const std::string& path = options.HeaderImage;
  std::string folder = docfiles::FolderOf(fileName);
  std::string full = docfiles::ExpandFileName(folder + path);
  // The two folder tests look at the path as written and with links resolved, as CoverLogo does.
  if (path.empty() || path[0] == '/' || !docfiles::LexicallyInside(full, folder) ||
      !docfiles::ResolvedInside(full, folder))
    Fail("header-image must be inside the document folder.");
  // Fail does not return, so the first two cases cannot run on into the next.
  switch (docfiles::ImageFileKind(full)) {
    case docfiles::TImageFile::Missing: Fail("Header image not found: " + path);
    case docfiles::TImageFile::NotRegular: Fail("Header image is not a regular file: " + path);
    case docfiles::TImageFile::Regular: break;
  }
  if (const std::string size = docfiles::OversizedImage(full); !size.empty()) Fail("Header image is too large: " + size);
  return "#image(" + TypstString(docfiles::RootRelative(full, folder)) + ", width: " + TypstNumber(options.HeaderImageWidth) +
         "mm, height: " + TypstNumber(options.HeaderImageHeight) + "mm, fit: " + TypstString("contain") + ")";
}

// Already a quoted Typst string, so it goes into rgb(...) without further quoting.
const std::string RuleColor = TypstString("#9ba5af");

}  // namespace

std::string TypstNumber(double value) { return FormatOptionNumber(value); }

std::string TypstFontSpec(const TFontOptions& font) {
  return "font: " + TypstString(font.Family) + ", size: " + TypstNumber(font.Size) + "pt, fill: rgb(" +
         TypstString(font.Color) + ")";
}

// Replaces exact strings in finished markup, so it depends on the renderer writing these two font
// settings to the letter. Text without them comes back unchanged.
std::string TypstHeaderText(const std::string& text, const TDocumentOptions& options, double size) {
  const TDocumentOptions defaults = DefaultDocumentOptions();
  const TFontOptions& defaultMath = defaults.Fonts[dsMath];
  const TFontOptions& defaultDescription = defaults.Fonts[dsDescription];
  TFontOptions math = options.Fonts[dsMath];
  TFontOptions description = options.Fonts[dsDescription];
  // The factor comes from the maths font and is applied to both fonts, which keeps their ratio.
  // Size 6 with fonts of 12 and 9 pt gives 0.5, hence 6 and 4.5 pt.
  double scale = size > 0 ? size / math.Size : 1;
  math.Size *= scale;
  description.Size *= scale;
  std::string result = text;
  if (math.Size != 12 || math.Family != defaultMath.Family || math.Color != defaultMath.Color)
    result = ReplaceAll(result, "#text(size: 12pt)", "#text(" + TypstFontSpec(math) + ")");
  // The searched string names no font family, so that text would follow the body font. A
  // description font that differs from the body font therefore has to be spelled out even when it
  // is the default one.
  if (description.Size != 9 || description.Family != defaultDescription.Family ||
      description.Family != options.Fonts[dsBody].Family || description.Color != defaultDescription.Color)
    result = ReplaceAll(result, "#text(size: 9pt, fill: rgb(" + TypstString("#526070") + "), ",
                                 "#text(" + TypstFontSpec(description) + ", ");
  return result;
}

std::string BuildTypstPageSetup(const TDocumentOptions& options, const std::string& fileName, bool hasMatrixPreamble,
                                bool landscape) {
  const TFontOptions& headerFont = options.Fonts[dsHeader];
  const TFontOptions& footerFont = options.Fonts[dsFooter];
  // A4 in millimetres. Margins and image sizes come in millimetres too and are converted, while
  // font sizes are already points.
  const double pageWidth = landscape ? 297 : 210;
  const double pageHeight = landscape ? 210 : 297;
  const bool hasImage = !options.HeaderImage.empty();
  const int lastHeader = LastNonEmpty(options.HeaderLines);
  const int lastFooter = LastNonEmpty(options.FooterLines);
  // An image or a rule alone makes a header, even when its text lines are empty.
  const bool hasHeader = lastHeader >= 0 || hasImage || options.HeaderRule;
  const bool hasFooter = lastFooter >= 0 || options.FooterRule;

  const double printableMm = pageWidth - options.MarginLeft - options.MarginRight;
  double textWidth = printableMm * PointsPerMm;
  if (hasImage) {
    if (options.HeaderImageWidth > printableMm) Fail("Header image width exceeds the printable page width.");
    // A centred image leaves the text one of two equal side columns: 190 mm printable and a 40 mm
    // image give (190 - 48) / 2 = 71 mm. The 8 mm are two gutters of 4 mm and the 6 mm below are
    // one gutter, so these numbers must change together with the grids further down.
    if (options.HeaderImagePosition == "center")
      textWidth = (textWidth - (options.HeaderImageWidth + 8) * PointsPerMm) * 0.5;
    else
      textWidth -= (options.HeaderImageWidth + 6) * PointsPerMm;
  }
  // Without header text this does not matter, so an image alone may fill the printable width.
  if (lastHeader >= 0 && textWidth < 12 * PointsPerMm)
    Fail("Header logo and margins leave too little room for text. Reduce the logo width or margins.");

  double headerHeight = 0;
  if (hasHeader) {
    // Each estimated line takes 1.5 times the font size, so 2 lines at 10 pt need 30 pt.
    headerHeight = EstimatedLineCount(options.HeaderLines, lastHeader, headerFont.Size, std::max(textWidth, 1.0)) *
                   headerFont.Size * 1.5;
    // Image and text stand side by side, so the taller one counts. The rule lies below both and
    // adds its own height.
    if (hasImage) headerHeight = std::max(headerHeight, options.HeaderImageHeight * PointsPerMm);
    if (options.HeaderRule) headerHeight += 7;
  }
  const double continuationOffset = hasHeader ? headerHeight + 5 : 0;
  const double matrixRoom = hasMatrixPreamble ? std::max(4 * headerFont.Size, 36.0) : 0;
  double top = options.MarginTop * PointsPerMm;
  // The user's margin is the lower limit. The 5 mm match the distance from the page top at which
  // nv-running-header places the header. A 30 pt header without matrix room needs 30 + 14.17 + 8 =
  // 52.17 pt, so a margin of 25 mm (70.87 pt) stays as it is.
  if (hasHeader || hasMatrixPreamble) top = std::max(top, headerHeight + 5 * PointsPerMm + matrixRoom + 8);

  // Applies when no footer is set, because the page number is still printed then.
  double footerHeight = 12;
  if (hasFooter) {
    // 20 mm are set aside for the gutter and the page number beside the text. The lower limit
    // keeps the divisor above 0.
    double available = std::max(1.0, (printableMm - 20) * PointsPerMm);
    // A footer with just a rule still has the line of the page number.
    double count = std::max(1.0, EstimatedLineCount(options.FooterLines, lastFooter, footerFont.Size, available));
    footerHeight = count * footerFont.Size * 1.5 + (options.FooterRule ? 7 : 0);
  }
  // The page is set with a footer-descent of 30%, which leaves 70% of the bottom margin for the
  // footer. A footer of 12 pt therefore needs (12 + 8) / 0.7 = 28.57 pt.
  const double bottom = std::max(options.MarginBottom * PointsPerMm, (footerHeight + 8) / 0.7);
  // The small tolerance keeps rounding in the conversion to points from refusing an exact fit.
  if (top + bottom > (pageHeight - 30) * PointsPerMm + 1e-9)
    Fail("Header, footer and margins leave less than 30 mm for document content. Reduce their sizes or margins.");

  std::string headerText = LinesMarkup(options.HeaderLines, lastHeader);
  std::string footerText = LinesMarkup(options.FooterLines, lastFooter);
  if (hasImage) {
    // Comes after the layout checks, so a size that does not fit is reported before a bad path.
    std::string image = HeaderImageMarkup(options, fileName);
    // The empty first column balances the text column, which keeps the image in the middle. A
    // position other than "center" or "right" puts the image on the left.
    if (options.HeaderImagePosition == "center")
      headerText = "#grid(columns: (1fr, auto, 1fr), column-gutter: 4mm, align: horizon, [], [" + image + "], [" +
                   headerText + "])";
    else if (options.HeaderImagePosition == "right")
      headerText = "#grid(columns: (1fr, auto), column-gutter: 6mm, align: horizon, [" + headerText + "], [" + image + "])";
    else
      headerText = "#grid(columns: (auto, 1fr), column-gutter: 6mm, align: horizon, [" + image + "], [" + headerText + "])";
  }
  // Added after the grid, so the line runs under image and text alike. The footer's rule goes in
  // front of its text instead.
  if (options.HeaderRule) headerText += "#block(above: 3pt)[#line(length: 100%, stroke: 0.4pt + rgb(" + RuleColor + "))]";
  if (options.FooterRule) footerText = "#block(below: 3pt)[#line(length: 100%, stroke: 0.4pt + rgb(" + RuleColor + "))]" + footerText;

  const std::string pageNumber = "#counter(page).display(" + TypstString("1") + ")";
  const std::string right = TypstNumber(options.MarginRight) + "mm";
  std::string out;
  auto line = [&out](const std::string& text) { out += text + "\n"; };
  line("#let nv-margin-left = " + TypstNumber(options.MarginLeft) + "mm");
  line("#let nv-margin-top = " + TypstNumber(top) + "pt");
  line("#let nv-continuation-header-offset = " + TypstNumber(continuationOffset) + "pt");
  line("#let nv-header-font = " + TypstString(headerFont.Family));
  line("#let nv-header-size = " + TypstNumber(headerFont.Size) + "pt");
  line("#let nv-header-color = rgb(" + TypstString(headerFont.Color) + ")");
  line("#set page(margin: (top: " + TypstNumber(top) + "pt, bottom: " + TypstNumber(bottom) + "pt, left: " +
       TypstNumber(options.MarginLeft) + "mm, right: " + right + "), header-ascent: 80%, footer-descent: 30%)");
  line("#set text(" + TypstFontSpec(options.Fonts[dsBody]) + ")");
  line("#show math.equation: set text(font: " + TypstString(options.Fonts[dsMath].Family) + ", fill: rgb(" +
       TypstString(options.Fonts[dsMath].Color) + "))");
  // The index is computed from the level, so the three heading entries must follow one another in
  // the enumeration.
  for (int level = 1; level <= 3; ++level)
    line("#show heading.where(level: " + std::to_string(level) + "): set text(" +
         TypstFontSpec(options.Fonts[static_cast<std::size_t>(dsHeading1 + level - 1)]) + ")");
  // The pieces of the two functions stand on their own lines: typst needs a
  // line break after each set or show rule.
  line("#let nv-document-header() = [#place(top + left, box(width: 100%)[#set text(" + TypstFontSpec(headerFont) + ")");
  line("#set par(leading: 0.3em)");
  line("#show math.equation: set text(fill: nv-header-color)");
  // The closing signs end, in turn, the content of the box, the place call and the body of the
  // header function.
  line(headerText + "])]");
  line("#let nv-document-footer() = [#set text(" + TypstFontSpec(footerFont) + ")");
  line("#set par(leading: 0.3em)");
  // The page number appears in both branches, beside the footer text or centred by itself.
  if (hasFooter)
    line("#grid(columns: (1fr, auto), column-gutter: 6mm, [" + footerText + "], [" + pageNumber + "])");
  else
    line("#align(center)[" + pageNumber + "]");
  line("]");
  // The block is as wide as the page less both margins, measured by layout. The extra argument is
  // a function whose content follows the header inside the same block.
  line("#let nv-running-header(extra) = context layout(size => place(top + left, dx: nv-margin-left, dy: 5mm, "
       "block(width: size.width - nv-margin-left - " + right + ")[#nv-document-header()#extra()]))");
  // The header is drawn through the page background, so Typst's own header is turned off. The
  // function passed here adds nothing to it.
  line("#set page(header: none, background: align(top + left, context nv-running-header(() => [])), footer: context "
       "nv-document-footer())");
  return out;
}
