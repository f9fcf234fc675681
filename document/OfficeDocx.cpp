// Restyling of a WordprocessingML package: section page setup, running header and footer parts,
// paragraph styles, table grids, display equations, settings and core properties.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "document/OfficeTemplate.h"
#include "engine/CalcError.h"

namespace {

// Edits an unpacked DOCX folder in place. RestyleDocxPackage loads the document, style,
// relationship and content type parts into memory, changes the section and styles there, and
// writes new header and footer parts as plain text files beside them. Each new part must be wired
// up three times under matching names: a relationship, a content type override and a reference in
// the section. The ordering helpers run after the edits, because added children must end up in
// schema sequence. The four loaded parts are saved together near the end, and the settings and
// core properties follow separately.
const char* const WordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const char* const RelationshipsNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* const WordDrawingNs = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
const char* const DrawingNs = "http://schemas.openxmlformats.org/drawingml/2006/main";
const char* const PictureNs = "http://schemas.openxmlformats.org/drawingml/2006/picture";
const char* const PackageRelationshipsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
const char* const HeaderContentType = "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml";
const char* const FooterContentType = "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml";

// Smallest width of the text column beside the logo when the header has text lines.
constexpr double MinimumHeaderTextMm = 12;

std::string Twips(double mm) { return std::to_string(DocxTwips(mm)); }
// Drawing sizes are counted in English Metric Units, 36000 to the millimetre: a logo 40 mm wide
// gives 1440000.
std::string Emu(double mm) { return std::to_string(static_cast<long long>(std::nearbyint(mm * 36000))); }
// Font sizes are stored in half points, so 10.5 pt becomes 21. A size between two steps goes to
// the even one under the default rounding mode: 11.25 pt is 22.5 half points and becomes 22.
std::string HalfPoints(double points) {
  return std::to_string(static_cast<long long>(std::nearbyint(points * 2)));
}
// Drops the first character, so "#1A2B3C" becomes "1A2B3C", the form that w:color takes. The empty
// case is handled apart because substr(1) throws on an empty string.
std::string ColorDigits(const std::string& color) { return color.empty() ? color : color.substr(1); }

// Header and footer bodies are assembled as text with prefixed names, so their root element must
// declare every prefix those bodies use. A drawing in the header needs all five.
std::string HeaderNamespaces() {
  std::string text;
  const std::pair<const char*, const char*> bindings[] = {
      {"w", WordNs}, {"r", RelationshipsNs}, {"wp", WordDrawingNs}, {"a", DrawingNs}, {"pic", PictureNs}};
  for (const auto& [prefix, ns] : bindings) text += std::string(" xmlns:") + prefix + "=\"" + ns + "\"";
  return text;
}

// Builds the paragraph that shows the logo inline. The size is written twice, as the room taken in
// the line and as the size of the picture shape, and both must agree. The picture is found through
// the id rIdNVLogo, which has to match the relationship written in the header's own .rels file.
// Any position other than "center" or "right" leaves the paragraph with its default alignment.
std::string LogoParagraph(const TOfficePageGeometry& page, const std::string& position) {
  const std::string cx = Emu(page.LogoWidthMm);
  const std::string cy = Emu(page.LogoHeightMm);
  std::string p = "<w:p>";
  if (position == "center") p = "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr>";
  else if (position == "right") p = "<w:p><w:pPr><w:jc w:val=\"right\"/></w:pPr>";
  return p + "<w:r><w:drawing><wp:inline><wp:extent cx=\"" + cx + "\" cy=\"" + cy +
         "\"/><wp:docPr id=\"9000\" name=\"Header logo\"/><a:graphic><a:graphicData uri=\"" + PictureNs +
         "\"><pic:pic><pic:nvPicPr><pic:cNvPr id=\"0\" name=\"Header logo\"/><pic:cNvPicPr/></pic:nvPicPr>"
         "<pic:blipFill><a:blip r:embed=\"rIdNVLogo\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
         "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" +
         cx + "\" cy=\"" + cy +
         "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
         "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
}

// The header table of the logo and the header text. The text column never gets a negative width:
// with text lines it must keep the room the PDF page setup asks for, else it shrinks to nothing.
std::string LogoTable(const TOfficePageGeometry& page, const TDocumentOptions& options,
                      const std::string& headerText, bool hasLines) {
  const double textWidth = page.PageWidthMm - options.MarginLeft - options.MarginRight;
  const double imageWidth = options.HeaderImageWidth;
  const std::string& position = options.HeaderImagePosition;
  // The gutter is added to the logo's column below, so the columns fill the text width. With a
  // text width of 165 mm and a 40 mm logo on the left, rest is 165 - 40 - 6 = 119 and the columns
  // are 46 and 119.
  const double gutter = position == "center" ? 8 : 6;
  if (imageWidth > textWidth) throw ECalcError("Header image width exceeds the printable page width.");
  double rest = textWidth - imageWidth - gutter;
  // A centred logo has a column on both sides, so each gets half of what remains: (165 - 40 - 8) /
  // 2 = 58.5, giving columns of 58.5, 48 and 58.5. Equal sides keep the logo in the middle.
  if (position == "center") rest *= 0.5;
  // Tested before the clamp below and after the halving, so for a centred logo the minimum applies
  // to the single column that holds the text. A header without text lines skips the test and may
  // use a logo as wide as the text column.
  if (hasLines && rest < MinimumHeaderTextMm)
    throw ECalcError(
        "Header logo and margins leave too little room for text. Reduce the logo width or margins.");
  rest = std::max(rest, 0.0);

  const std::string logo = LogoParagraph(page, position);
  // A table cell must hold at least one paragraph, so an empty one stands in when there is no
  // header text.
  const std::string text = headerText.empty() ? "<w:p/>" : headerText;
  std::vector<std::string> cells;
  std::vector<double> columns;
  if (position == "right") {
    cells = {text, logo};
    columns = {rest, imageWidth + 6};
  } else if (position == "center") {
    // The left cell stays empty and only balances the text on the right.
    cells = {"<w:p/>", logo, text};
    columns = {rest, imageWidth + 8, rest};
  } else {
    cells = {logo, text};
    columns = {imageWidth + 6, rest};
  }
  std::string grid = "<w:tblGrid>";
  // The grid carries the column widths. The cells have none of their own, and the fixed layout set
  // on the table keeps content from resizing the columns.
  for (double width : columns) grid += "<w:gridCol w:w=\"" + Twips(width) + "\"/>";
  grid += "</w:tblGrid>";
  std::string row = "<w:tr>";
  for (const std::string& cell : cells) row += "<w:tc>" + cell + "</w:tc>";
  row += "</w:tr>";
  return "<w:tbl><w:tblPr><w:tblW w:w=\"5000\" w:type=\"pct\"/><w:tblLayout w:type=\"fixed\"/></w:tblPr>" +
         grid + row + "</w:tbl>";
}

// Adds a header or footer reference in front of `before`, or as the last child when `before` is a
// null node. `type` says which pages it serves, "first" or "default", and `id` must be the id of a
// relationship added to the document's .rels part.
void InsertReference(pugi::xml_node section, pugi::xml_node before, const char* kind, const char* type,
                     const char* id) {
  pugi::xml_node reference =
      before ? section.insert_child_before(kind, before) : section.append_child(kind);
  SetXmlAttribute(reference, "w:type", type);
  SetXmlAttribute(reference, "r:id", id);
}

// Skips text, comments and other nodes that are not elements. Without an element it returns a null
// node, which InsertReference takes as a request to append.
pugi::xml_node FirstElementChild(pugi::xml_node parent) {
  for (pugi::xml_node child : parent.children())
    if (child.type() == pugi::node_element) return child;
  return {};
}

// Accepts a number only when the whole text is consumed: "2400" gives 2400, while "24.5", an empty
// text or a value too large for the type gives 0. RescaleTables can therefore add up missing or
// malformed widths without a special case.
long long ReadInteger(const char* text) {
  long long value = 0;
  const char* end = text + std::strlen(text);
  const auto result = std::from_chars(text, end, value);
  return result.ec == std::errc() && result.ptr == end ? value : 0;
}

// Stretches or shrinks each table grid to the text width while keeping the proportions of its
// columns. At 165 mm the target is about 9354.33 twips, so columns of 2000 and 3000 become 3742
// and 5613. Each column is rounded by itself, so the total can differ slightly from the target.
// Only tables directly under the body are reached, not those nested in cells.
void RescaleTables(pugi::xml_node body, double textWidthMm) {
  const long double targetTwips = static_cast<long double>(textWidthMm) * 1440 / 25.4L;
  for (pugi::xml_node table : body.children("w:tbl")) {
    pugi::xml_node grid = FindChildElement(table, "w:tblGrid");
    if (!grid) continue;
    long long sum = 0;
    for (pugi::xml_node column : grid.children("w:gridCol")) sum += ReadInteger(column.attribute("w:w").value());
    // Without usable widths there are no proportions to keep, and the division below would be by
    // zero.
    if (sum <= 0) continue;
    for (pugi::xml_node column : grid.children("w:gridCol")) {
      const long long value = ReadInteger(column.attribute("w:w").value());
      const long long scaled = static_cast<long long>(std::nearbyint(value * targetTwips / sum));
      SetXmlAttribute(column, "w:w", std::to_string(scaled));
    }
  }
}

// Moves the children named in `order`, name by name, to the end of `parent`, keeping the relative
// order of equal names; other children stay in front.
void OrderChildren(pugi::xml_node parent, std::initializer_list<const char*> order) {
  for (const char* name : order) {
    // The matches are collected before any is moved: a moved node becomes the last child, so a
    // walk over the live siblings would end there and miss the rest.
    std::vector<pugi::xml_node> matches;
    for (pugi::xml_node child : parent.children(name)) matches.push_back(child);
    for (pugi::xml_node child : matches) parent.append_move(child);
  }
}

// Must run after the last reference has been inserted. It puts the header references before the
// footer references and both before the page size, whatever positions the insertions gave them.
void OrderSection(pugi::xml_node section) {
  OrderChildren(section, {"w:headerReference", "w:footerReference", "w:footnotePr", "w:endnotePr", "w:type",
                          "w:pgSz", "w:pgMar", "w:paperSrc", "w:pgBorders", "w:lnNumType", "w:pgNumType",
                          "w:cols", "w:formProt", "w:vAlign", "w:noEndnote", "w:titlePg", "w:textDirection",
                          "w:bidi", "w:rtlGutter", "w:docGrid", "w:printerSettings", "w:sectPrChange"});
}

// Word reads style parts by their schema sequence: children appended by the edits are moved to
// their place in the style, its paragraph and its run properties.
void OrderStyle(pugi::xml_node style) {
  OrderChildren(style, {"w:name", "w:aliases", "w:basedOn", "w:next", "w:link", "w:autoRedefine", "w:hidden",
                        "w:uiPriority", "w:semiHidden", "w:unhideWhenUsed", "w:qFormat", "w:locked",
                        "w:personal", "w:personalCompose", "w:personalReply", "w:rsid", "w:pPr", "w:rPr",
                        "w:tblPr", "w:trPr", "w:tcPr", "w:tblStylePr"});
  // Paragraph and run properties are looked up and not created, so a style without them stays
  // without them.
  if (pugi::xml_node paragraph = FindChildElement(style, "w:pPr"))
    OrderChildren(paragraph,
                  {"w:pStyle", "w:keepNext", "w:keepLines", "w:pageBreakBefore", "w:framePr", "w:widowControl",
                   "w:numPr", "w:suppressLineNumbers", "w:pBdr", "w:shd", "w:tabs", "w:suppressAutoHyphens",
                   "w:kinsoku", "w:wordWrap", "w:overflowPunct", "w:topLinePunct", "w:autoSpaceDE",
                   "w:autoSpaceDN", "w:bidi", "w:adjustRightInd", "w:snapToGrid", "w:spacing", "w:ind",
                   "w:contextualSpacing", "w:mirrorIndents", "w:suppressOverlap", "w:jc", "w:textDirection",
                   "w:textAlignment", "w:textboxTightWrap", "w:outlineLvl", "w:divId", "w:cnfStyle", "w:rPr",
                   "w:sectPr", "w:pPrChange"});
  if (pugi::xml_node run = FindChildElement(style, "w:rPr"))
    OrderChildren(run, {"w:rStyle", "w:rFonts", "w:b", "w:bCs", "w:i", "w:iCs", "w:caps", "w:smallCaps",
                        "w:strike", "w:dstrike", "w:outline", "w:shadow", "w:emboss", "w:imprint", "w:noProof",
                        "w:snapToGrid", "w:vanish", "w:webHidden", "w:color", "w:spacing", "w:w", "w:kern",
                        "w:position", "w:sz", "w:szCs", "w:highlight", "w:u", "w:effect", "w:bdr", "w:shd",
                        "w:fitText", "w:vertAlign", "w:rtl", "w:cs", "w:em", "w:lang", "w:eastAsianLayout",
                        "w:specVanish", "w:oMath", "w:rPrChange"});
}

// A new "w:updateFields" goes before the settings that follow it in the schema sequence.
void PlaceUpdateFields(pugi::xml_node settings, pugi::xml_node updateFields) {
  static const char* const later[] = {
      "w:hdrShapeDefaults", "w:footnotePr",         "w:endnotePr",  "w:compat",
      "w:docVars",          "w:rsids",              "m:mathPr",     "w:attachedSchema",
      "w:themeFontLang",    "w:clrSchemeMapping",   "w:doNotIncludeSubdocsInStats",
      "w:doNotAutoCompressPictures",                "w:forceUpgrade", "w:captions",
      "w:readModeInkLockDown", "w:smartTagType",    "sl:schemaLibrary", "w:shapeDefaults",
      "w:doNotEmbedSmartTags", "w:decimalSymbol",   "w:listSeparator"};
  // Stops at the first setting that belongs after the new element. With w:zoom, w:compat and
  // w:rsids present, the element lands between w:zoom and w:compat. When no later setting exists
  // it stays where it is.
  for (pugi::xml_node child : settings.children()) {
    if (child.type() != pugi::node_element) continue;
    for (const char* name : later)
      if (std::strcmp(child.name(), name) == 0) {
        settings.insert_move_before(updateFields, child);
        return;
      }
  }
}

// Sets the vertical spacing of the five text styles named below and leaves other styles alone. It
// can add paragraph properties, so OrderStyle has to run on these styles afterwards.
void SetStyleSpacing(pugi::xml_document& styles, const TDocumentOptions& options) {
  for (pugi::xml_node style : styles.document_element().children("w:style")) {
    const std::string id = style.attribute("w:styleId").value();
    if (id != "Normal" && id != "BodyText" && id != "NVBlank" && id != "CalculationDescription" &&
        id != "CalculationMath")
      continue;
    pugi::xml_node paragraph = EnsureChildElement(style, "w:pPr");
    pugi::xml_node spacing = EnsureChildElement(paragraph, "w:spacing");
    // Both distances are reset first, so spacing from the template does not survive; the branches
    // below then set only the ones that differ. The unit is a twentieth of a point: 120 is 6 pt
    // and 40 is 2 pt.
    SetXmlAttribute(spacing, "w:before", "0");
    SetXmlAttribute(spacing, "w:after", "0");
    if (id == "NVBlank") {
      // An exact line height equal to the body size makes the blank paragraph a spacer of known
      // height: 11 pt gives 220. Without the "exact" rule the value would be read as a multiple of
      // the line height.
      SetXmlAttribute(spacing, "w:line",
                      std::to_string(static_cast<long long>(std::nearbyint(options.Fonts[dsBody].Size * 20))));
      SetXmlAttribute(spacing, "w:lineRule", "exact");
      // The spacer after a heading, which keeps with it, keeps with what follows in turn.
      EnsureChildElement(paragraph, "w:keepNext");
    } else if (id == "CalculationDescription") {
      // The description sits close to the calculation below it and is kept on the same page; the
      // larger gap goes above it.
      SetXmlAttribute(spacing, "w:before", "120");
      SetXmlAttribute(spacing, "w:after", "40");
      EnsureChildElement(paragraph, "w:keepNext");
    } else if (id == "CalculationMath") {
      SetXmlAttribute(spacing, "w:after", "120");
    }
  }
}

// Walks the whole tree and changes the justification elements that are already there. An equation
// without one gets none and keeps the document's default.
void SetEquationsLeft(pugi::xml_node node) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    if (std::strcmp(child.name(), "m:jc") == 0) SetXmlAttribute(child, "m:val", "left");
    SetEquationsLeft(child);
  }
}

// Drops the empty separator of a bracket that holds one entry: it separates nothing, and
// LibreOffice reads a bracket that has it as closing with a parenthesis.
void DropLoneSeparators(pugi::xml_node node) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    if (std::strcmp(child.name(), "m:d") == 0) {
      // A null node can be searched safely in pugixml, so a bracket without properties simply
      // yields no separator.
      pugi::xml_node properties = child.child("m:dPr");
      pugi::xml_node separator = properties.child("m:sepChr");
      const auto entries = child.children("m:e");
      // A missing value attribute reads as an empty text and counts as empty too. With two or more
      // entries the empty separator stays, because there it does have an effect: it keeps the
      // default separator character from appearing between them.
      if (separator && separator.attribute("m:val").value()[0] == '\0' &&
          std::distance(entries.begin(), entries.end()) == 1)
        properties.remove_child(separator);
    }
    DropLoneSeparators(child);
  }
}

}  // namespace

// Family and colour are escaped because they are pasted into markup text here, not set on a parsed
// node.
std::string DocxRunProperties(const TFontOptions& font) {
  const std::string family = XmlEscape(font.Family);
  return "<w:rPr><w:rFonts w:ascii=\"" + family + "\" w:hAnsi=\"" + family + "\"/><w:sz w:val=\"" +
         HalfPoints(font.Size) + "\"/><w:color w:val=\"" + XmlEscape(ColorDigits(font.Color)) +
         "\"/></w:rPr>";
}

// Spaces at the start and end of the line, and runs of them, survive only because of the xml:space
// attribute.
std::string DocxParagraph(const std::string& text, const TFontOptions& font) {
  return "<w:p><w:r>" + DocxRunProperties(font) + "<w:t xml:space=\"preserve\">" + XmlEscape(text) +
         "</w:t></w:r></w:p>";
}

// Gives a style its font, size and colour, creating the style when the id is not found. The name
// and type are written only on creation, so an existing style keeps its own. The properties may be
// added out of schema order, so callers have to run OrderStyle afterwards.
void SetDocxParagraphStyle(pugi::xml_document& styles, const std::string& styleId,
                           const std::string& styleName, const TFontOptions& font) {
  pugi::xml_node root = styles.document_element();
  pugi::xml_node style;
  for (pugi::xml_node candidate : root.children("w:style"))
    if (styleId == candidate.attribute("w:styleId").value()) style = candidate;
  if (!style) {
    style = root.append_child("w:style");
    SetXmlAttribute(style, "w:styleId", styleId);
    SetXmlAttribute(style, "w:type", "paragraph");
    SetXmlAttribute(EnsureChildElement(style, "w:name"), "w:val", styleName);
  }
  pugi::xml_node run = EnsureChildElement(style, "w:rPr");
  pugi::xml_node fonts = EnsureChildElement(run, "w:rFonts");
  // Theme attributes take precedence over plain values in Word, so a leftover one would hide the
  // family set below. The same holds for the theme colour attributes removed further down.
  fonts.remove_attribute("w:asciiTheme");
  fonts.remove_attribute("w:hAnsiTheme");
  SetXmlAttribute(fonts, "w:ascii", font.Family);
  SetXmlAttribute(fonts, "w:hAnsi", font.Family);
  SetXmlAttribute(EnsureChildElement(run, "w:sz"), "w:val", HalfPoints(font.Size));
  // Text in complex scripts takes its size from this separate element.
  SetXmlAttribute(EnsureChildElement(run, "w:szCs"), "w:val", HalfPoints(font.Size));
  pugi::xml_node color = EnsureChildElement(run, "w:color");
  color.remove_attribute("w:themeColor");
  color.remove_attribute("w:themeShade");
  color.remove_attribute("w:themeTint");
  SetXmlAttribute(color, "w:val", ColorDigits(font.Color));
}

// The contents: the title in the first heading's font, the entries in the body font, each level
// indented 5 mm further, with the page number at a right tab with a dot leader at the text's edge.
void SetContentsStyles(pugi::xml_document& styles, const TDocumentOptions& options, double textWidthMm) {
  SetDocxParagraphStyle(styles, "TOCHeading", "TOC Heading", options.Fonts[dsHeading1]);
  // The style is looked up again because SetDocxParagraphStyle returns no node. It exists by now,
  // having been found or created just above.
  for (pugi::xml_node candidate : styles.document_element().children("w:style"))
    if (std::strcmp(candidate.attribute("w:styleId").value(), "TOCHeading") == 0) {
      pugi::xml_node run = EnsureChildElement(candidate, "w:rPr");
      SetXmlAttribute(EnsureChildElement(run, "w:b"), "w:val", "true");
      SetXmlAttribute(EnsureChildElement(run, "w:bCs"), "w:val", "true");
      OrderStyle(candidate);
    }
  for (int level = 1; level <= 3; ++level) {
    const std::string id = "TOC" + std::to_string(level);
    SetDocxParagraphStyle(styles, id, "toc " + std::to_string(level), options.Fonts[dsBody]);
    pugi::xml_node style;
    for (pugi::xml_node candidate : styles.document_element().children("w:style"))
      if (id == candidate.attribute("w:styleId").value()) style = candidate;
    pugi::xml_node paragraph = EnsureChildElement(style, "w:pPr");
    // Existing tab stops are removed first, so an entry's single tab character goes straight to
    // the right edge and not to a stop left by the template.
    pugi::xml_node tabs = EnsureChildElement(paragraph, "w:tabs");
    while (pugi::xml_node tab = tabs.first_child()) tabs.remove_child(tab);
    pugi::xml_node tab = tabs.append_child("w:tab");
    SetXmlAttribute(tab, "w:val", "right");
    SetXmlAttribute(tab, "w:leader", "dot");
    // Tab positions count from the margin and not from the indent, so all three levels use the
    // same value and their page numbers line up. The indents on the next line are 0, 5 and 10 mm.
    SetXmlAttribute(tab, "w:pos", Twips(textWidthMm));
    SetXmlAttribute(EnsureChildElement(paragraph, "w:ind"), "w:left", Twips(5.0 * (level - 1)));
    pugi::xml_node spacing = EnsureChildElement(paragraph, "w:spacing");
    SetXmlAttribute(spacing, "w:before", "0");
    SetXmlAttribute(spacing, "w:after", "60");
    OrderStyle(style);
  }
}

// `typeWord` is the last part of the relationship type, such as "header" or "footer". `target` is
// relative to the folder of the document part, so it is a bare file name for parts in the word
// folder. The id must be new, as nothing here looks for an existing one.
void AddRelationship(pugi::xml_document& rels, const std::string& id, const std::string& typeWord,
                     const std::string& target) {
  pugi::xml_node relationship = rels.document_element().append_child("Relationship");
  SetXmlAttribute(relationship, "Id", id);
  SetXmlAttribute(relationship, "Type", std::string(RelationshipsNs) + "/" + typeWord);
  SetXmlAttribute(relationship, "Target", target);
}

// Unlike a relationship target, the part name counts from the root of the package and starts with
// a slash: "/word/nv-header.xml" for the target "nv-header.xml".
void AddContentTypeOverride(pugi::xml_document& types, const std::string& partName,
                            const std::string& contentType) {
  pugi::xml_node entry = types.document_element().append_child("Override");
  SetXmlAttribute(entry, "PartName", partName);
  SetXmlAttribute(entry, "ContentType", contentType);
}

void RestyleDocxPackage(const TOfficePageGeometry& page, const TDocumentOptions& options,
                        const TDocumentMetadata& meta, bool landscape) {
  // Part names are appended directly, so the folder must end with a slash.
  const std::string& folder = page.PackageFolder;
  const std::string documentPart = folder + "word/document.xml";
  const std::string stylesPart = folder + "word/styles.xml";
  const std::string relsPart = folder + "word/_rels/document.xml.rels";
  const std::string typesPart = folder + "[Content_Types].xml";
  pugi::xml_document document, styles, rels, types;
  LoadXmlDocument(document, documentPart);
  LoadXmlDocument(styles, stylesPart);
  LoadXmlDocument(rels, relsPart);
  LoadXmlDocument(types, typesPart);

  pugi::xml_node body = FindChildElement(document.document_element(), "w:body");
  if (!body) throw ECalcError("The DOCX package has no document body.");
  // The section properties directly under the body govern the last section. Sections that end
  // earlier carry theirs inside a paragraph and are not touched here.
  pugi::xml_node section = EnsureChildElement(body, "w:sectPr");

  pugi::xml_node size = EnsureChildElement(section, "w:pgSz");
  // Width and height are written as given, without a swap for landscape. The page geometry must
  // already have them turned; the orientation below only labels the result.
  SetXmlAttribute(size, "w:w", Twips(page.PageWidthMm));
  SetXmlAttribute(size, "w:h", Twips(page.PageHeightMm));
  SetXmlAttribute(size, "w:orient", landscape ? "landscape" : "portrait");

  pugi::xml_node margins = EnsureChildElement(section, "w:pgMar");
  SetXmlAttribute(margins, "w:top", Twips(page.TopMarginMm));
  SetXmlAttribute(margins, "w:bottom", Twips(page.BottomMarginMm));
  SetXmlAttribute(margins, "w:left", Twips(options.MarginLeft));
  SetXmlAttribute(margins, "w:right", Twips(options.MarginRight));
  // Distance of header and footer from the page edge in twips: 283 is about 5 mm.
  SetXmlAttribute(margins, "w:header", "283");
  SetXmlAttribute(margins, "w:footer", "283");
  if (!margins.attribute("w:gutter")) SetXmlAttribute(margins, "w:gutter", "0");  // required by the schema

  if (meta.HasCover) {
    // This switch gives the first page its own header and footer. Both are parts with one empty
    // paragraph, so the cover shows no running text and no page number.
    SetXmlAttribute(EnsureChildElement(section, "w:titlePg"), "w:val", "true");
    // The cover is page 0, so that the first page after it is page 1.
    SetXmlAttribute(EnsureChildElement(section, "w:pgNumType"), "w:start", "0");
    WriteTextFile(folder + "word/nv-first-header.xml",
                  std::string("<w:hdr xmlns:w=\"") + WordNs + "\"><w:p/></w:hdr>");
    WriteTextFile(folder + "word/nv-first-footer.xml",
                  std::string("<w:ftr xmlns:w=\"") + WordNs + "\"><w:p/></w:ftr>");
    AddRelationship(rels, "rIdNVFirstHeader", "header", "nv-first-header.xml");
    AddRelationship(rels, "rIdNVFirstFooter", "footer", "nv-first-footer.xml");
    AddContentTypeOverride(types, "/word/nv-first-header.xml", HeaderContentType);
    AddContentTypeOverride(types, "/word/nv-first-footer.xml", FooterContentType);
    InsertReference(section, FirstElementChild(section), "w:headerReference", "first", "rIdNVFirstHeader");
    InsertReference(section, FindChildElement(section, "w:pgSz"), "w:footerReference", "first",
                    "rIdNVFirstFooter");
  }

  // Empty lines are skipped, so a list of nothing but empty lines counts as no header text.
  // hasLines passes that on to LogoTable, which asks for a minimum text width only when there is
  // text.
  std::string header;
  bool hasLines = false;
  for (const std::string& line : options.HeaderLines)
    if (!line.empty()) {
      header += DocxParagraph(line, options.Fonts[dsHeader]);
      hasLines = true;
    }

  if (!page.LogoFile.empty()) {
    // The copy gets a fixed PNG name and is declared as image/png below, so the logo file has to
    // hold PNG data.
    CopyPackageFile(page.LogoFile, folder + "word/media/nv-header.png");
    // The text paragraphs move into a table cell beside the logo. A header rule is appended after
    // this, so that it runs below both.
    header = LogoTable(page, options, header, hasLines);
    // Relationship ids are resolved per part: the logo is used in the header, so its relationship
    // belongs in the header's own file and would not be found in the document's.
    WriteTextFile(folder + "word/_rels/nv-header.xml.rels",
                  std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                              "<Relationships xmlns=\"") +
                      PackageRelationshipsNs + "\"><Relationship Id=\"rIdNVLogo\" Type=\"" + RelationshipsNs +
                      "/image\" Target=\"media/nv-header.png\"/></Relationships>");
    // A file extension may have only one default content type in a package, so the entry is added
    // only when pandoc has not already put one there.
    bool hasPng = false;
    for (pugi::xml_node entry : types.document_element().children("Default"))
      if (std::strcmp(entry.attribute("Extension").value(), "png") == 0) hasPng = true;
    if (!hasPng) {
      pugi::xml_node entry = types.document_element().append_child("Default");
      SetXmlAttribute(entry, "Extension", "png");
      SetXmlAttribute(entry, "ContentType", "image/png");
    }
  }

  // The rule is an empty paragraph with a border. Border widths count in eighths of a point, so 4
  // is half a point.
  if (options.HeaderRule)
    header += "<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"4\" w:color=\"9BA5AF\"/></w:pBdr></w:pPr></w:p>";

  std::string footer;
  // In the footer the rule comes first and has its border on top, which separates the page text
  // from the footer lines.
  if (options.FooterRule)
    footer += "<w:p><w:pPr><w:pBdr><w:top w:val=\"single\" w:sz=\"4\" w:color=\"9BA5AF\"/></w:pBdr></w:pPr></w:p>";
  for (const std::string& line : options.FooterLines)
    if (!line.empty()) footer += DocxParagraph(line, options.Fonts[dsFooter]);
  // The page number field is always added, so the footer is never empty and its part is written
  // without a test, unlike the header. The field carries no stored result; the number is worked
  // out when the page is laid out.
  footer +=
      "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> PAGE </w:instrText></w:r>"
      "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>";

  if (!header.empty()) {
    WriteTextFile(folder + "word/nv-header.xml", "<w:hdr" + HeaderNamespaces() + ">" + header + "</w:hdr>");
    AddRelationship(rels, "rIdNVHeader", "header", "nv-header.xml");
    AddContentTypeOverride(types, "/word/nv-header.xml", HeaderContentType);
    InsertReference(section, FirstElementChild(section), "w:headerReference", "default", "rIdNVHeader");
  }

  WriteTextFile(folder + "word/nv-footer.xml", "<w:ftr" + HeaderNamespaces() + ">" + footer + "</w:ftr>");
  AddRelationship(rels, "rIdNVFooter", "footer", "nv-footer.xml");
  AddContentTypeOverride(types, "/word/nv-footer.xml", FooterContentType);
  // Finds the first element that is not a header reference, so that the footer reference follows
  // the header ones. If there is none, the node stays null and the reference is appended.
  pugi::xml_node afterHeaders;
  for (pugi::xml_node child : section.children())
    if (child.type() == pugi::node_element && std::strcmp(child.name(), "w:headerReference") != 0) {
      afterHeaders = child;
      break;
    }
  InsertReference(section, afterHeaders, "w:footerReference", "default", "rIdNVFooter");

  // This table is used twice: to set the fonts, and later to choose which styles to put in order.
  // A style added here gets both. The names matter only for styles that have to be created.
  const struct {
    const char* Id;
    const char* Name;
    TDocumentStyle Font;
  } paragraphStyles[] = {
      {"NVBlank", "NVBlank", dsBody},
      {"Normal", "Normal", dsBody},
      {"BodyText", "Body Text", dsBody},
      {"CalculationDescription", "Calculation Description", dsDescription},
      {"CalculationMath", "Calculation Math", dsMath},
      {"Title", "Title", dsCoverTitle},
      {"Subtitle", "Subtitle", dsCoverSubtitle},
      {"Heading1", "heading 1", dsHeading1},
      {"Heading2", "heading 2", dsHeading2},
      {"Heading3", "heading 3", dsHeading3},
  };
  for (const auto& style : paragraphStyles)
    SetDocxParagraphStyle(styles, style.Id, style.Name, options.Fonts[style.Font]);

  SetContentsStyles(styles, options, page.PageWidthMm - options.MarginLeft - options.MarginRight);
  RescaleTables(body, page.PageWidthMm - options.MarginLeft - options.MarginRight);
  // Runs once all references and page settings are in place; anything added to the section later
  // would miss the ordering.
  OrderSection(section);
  SetEquationsLeft(document);
  DropLoneSeparators(document);
  // Comes before the ordering loop because it may add spacing and keep-with-next elements to the
  // styles.
  SetStyleSpacing(styles, options);
  for (pugi::xml_node style : styles.document_element().children("w:style"))
    for (const auto& edited : paragraphStyles)
      if (std::strcmp(style.attribute("w:styleId").value(), edited.Id) == 0) OrderStyle(style);

  // Nothing loaded above is written back before this point, so an error such as a logo that is too
  // wide leaves these four parts as they were, though new header files may already exist.
  SaveXmlDocument(document, documentPart);
  SaveXmlDocument(styles, stylesPart);
  SaveXmlDocument(rels, relsPart);
  SaveXmlDocument(types, typesPart);

  const std::string settingsPart = folder + "word/settings.xml";
  pugi::xml_document settings;
  LoadXmlDocument(settings, settingsPart);
  pugi::xml_node settingsRoot = settings.document_element();
  // Has to be read before the next line, which creates the element when it is missing. An element
  // that was already there keeps its place.
  const bool hadUpdateFields = FindChildElement(settingsRoot, "w:updateFields");
  pugi::xml_node updateFields = EnsureChildElement(settingsRoot, "w:updateFields");
  // Asks Word to refresh the fields when the document is opened, which fills in page numbers in a
  // table of contents that is built from a field.
  SetXmlAttribute(updateFields, "w:val", "true");
  if (!hadUpdateFields) PlaceUpdateFields(settingsRoot, updateFields);
  SaveXmlDocument(settings, settingsPart);

  SetCoreProperties(folder + "docProps/core.xml", "", "dc:creator", meta);
}
