// The cover page in Typst: the labels of the cover language, the information fields and the logos.

#include "document/TypstCover.h"

#include "document/CalcDoc.Text.h"
#include "document/DocumentFiles.h"
#include "document/TypstPageSetup.h"
#include "engine/CalcError.h"

namespace {

// Builds the Typst markup of a report's cover page as one string. BuildTypstCover picks the labels
// for the language, resolves both logos, and then joins title, client and the bottom fields in a
// layout that differs between portrait and landscape. The smaller builders return an empty string
// for empty input, so absent fields drop out. Document text passes through TypstString before it
// enters the markup, and a logo that fails a check ends the build with an ECalcError.
struct TCoverLabels {
  const char* Project;
  const char* Client;
  const char* Author;
  const char* Date;
  const char* Revision;
  const char* DefaultTitle;
};

// A language other than "pt" or "es", an empty one included, gets English. The sets are static, so
// the returned reference stays valid after the call.
const TCoverLabels& LabelsFor(const std::string& language) {
  static const TCoverLabels en{"PROJECT", "CLIENT", "AUTHOR", "DATE", "REVISION", "Calculation report"};
  static const TCoverLabels pt{"PROJETO", "CLIENTE", "AUTOR", "DATA", "REVIS\u00C3O", "Mem\u00F3ria de c\u00E1lculo"};
  static const TCoverLabels es{"PROYECTO", "CLIENTE", "AUTOR", "FECHA", "REVISI\u00D3N", "Memoria de c\u00E1lculo"};
  return language == "pt" ? pt : language == "es" ? es : en;
}

// Matches "C:logo.png" as well as "C:\logo.png", since both name a drive.
bool NamesDrive(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

}  // namespace

std::string CoverText(const std::string& text, const std::string& size, const std::string& weight) {
  if (text.empty()) return "";
  return "#block(below: 9pt)[#text(size: " + size + ", weight: " + TypstString(weight) + ", " + TypstString(text) + ")]\n";
}

std::string CoverField(const std::string& label, const std::string& value) {
  // Tested before the label is written, so a missing value leaves no label standing alone.
  if (value.empty()) return "";
  return "#block(below: 12pt)[#text(size: 8pt, fill: rgb(\"#607080\"), " + TypstString(label) + ")#linebreak()#v(4pt)" +
         CoverText(value, "11pt", "regular") + "]\n";
}

std::string CoverLogo(const std::string& path, const std::string& keyName, const std::string& fileName) {
  if (path.empty()) return "";
  std::string docDir = docfiles::FolderOf(fileName);
  // Absolute paths have to be refused before the join, because behind docDir they would no longer
  // look absolute.
  if (path[0] == '/' || NamesDrive(path)) throw ECalcError(keyName + ": use an image path relative to the document folder.");
  std::string full = docfiles::ExpandFileName(docDir + path);
  // Checked as written and again with the links resolved, so a link inside the
  // folder cannot lead out of it.
  if (!docfiles::LexicallyInside(full, docDir) || !docfiles::ResolvedInside(full, docDir))
    throw ECalcError(keyName + ": image is outside the document folder.");
  // Both failing kinds throw, so the code below deals with a regular file.
  switch (docfiles::ImageFileKind(full)) {
    case docfiles::TImageFile::Missing: throw ECalcError(keyName + ": image not found: " + path);
    case docfiles::TImageFile::NotRegular: throw ECalcError(keyName + ": image is not a regular file: " + path);
    case docfiles::TImageFile::Regular: break;
  }
  if (const std::string size = docfiles::OversizedImage(full); !size.empty())
    throw ECalcError(keyName + ": image is too large: " + size);
  return "#image(" + TypstString(docfiles::RootRelative(full, docDir)) + ", width: 64mm, height: 22mm, fit: \"contain\")";
}

std::string BuildTypstCover(const TDocumentMetadata& meta, const std::string& fileName, bool landscape,
                            const TDocumentOptions& options) {
  const TCoverLabels& labels = LabelsFor(meta.Language);
  const std::string coverLogo = CoverLogo(meta.CoverImage, "cover-image", fileName);
  const std::string clientLogo = CoverLogo(meta.ClientImage, "client-image", fileName);

  const std::string title = meta.Title.empty() ? labels.DefaultTitle : meta.Title;
  std::string titleBlock = "#block(below: 9pt)[#text(" + TypstFontSpec(options.Fonts[dsCoverTitle]) +
                           ", weight: \"bold\", " + TypstString(title) + ")]\n";
  if (!meta.Subtitle.empty())
    titleBlock += "#block(below: 9pt)[#text(" + TypstFontSpec(options.Fonts[dsCoverSubtitle]) + ", " +
                  TypstString(meta.Subtitle) + ")]\n";
  // The project is part of the title block and moves with it in both layouts. The client block
  // stays separate because landscape gives it its own column.
  if (!meta.Project.empty()) titleBlock += "#v(10pt)" + CoverField(labels.Project, meta.Project);
  const std::string clientBlock = CoverField(labels.Client, meta.Client);

  // The content bracket opened here is closed by the last piece of text at the end. Setting the
  // page counter to 0 makes the page after the cover number 1.
  std::string out =
      "#page(numbering: none, header: none, footer: none, background: none)[\n#counter(page).update(0)\n"
      "#set text(fill: rgb(\"#183248\"))\n";
  // The grid has two cells even with one logo, so a client logo alone still stands on the right.
  if (!coverLogo.empty() || !clientLogo.empty())
    out += "#grid(columns: (1fr, 1fr), column-gutter: 16mm, align: (left, right), [" + coverLogo + "], [" + clientLogo +
           "])\n#v(8mm)\n";
  out += CoverText(meta.Company, "12pt", "medium") + "#line(length: 100%, stroke: 1.2pt + rgb(\"#28718f\"))\n#v(1fr)\n";
  if (!landscape) {
    out += "#align(center)[" + titleBlock;
    if (!clientBlock.empty()) out += "#v(12mm)" + clientBlock;
    out += "]\n";
  } else if (!clientBlock.empty()) {
    out += "#grid(columns: (2fr, 1fr), column-gutter: 18mm, [" + titleBlock + "], [" + clientBlock + "])\n";
  } else {
    out += titleBlock;
  }
  // This flexible space and the one under the upper rule share the free height equally, which
  // centres the title between the rules. An empty field leaves its cell empty, so the others keep
  // their columns.
  out += "#v(1fr)\n#line(length: 100%, stroke: 0.5pt + rgb(\"#ccd6de\"))\n#v(6mm)\n"
         "#grid(columns: (1fr, 1fr, 1fr), column-gutter: 10mm, [" +
         CoverField(labels.Author, meta.Author) + "], [" + CoverField(labels.Date, meta.Date) + "], [" +
         CoverField(labels.Revision, meta.Revision) + "])\n]\n\n";
  return out;
}
