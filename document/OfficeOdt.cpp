// Restyling of an OpenDocument text package: paragraph styles and fonts, page layouts, the master
// page's header and footer, heading numbering, the cover's first page, the logo and the metadata.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "document/OfficeTemplate.h"
#include "engine/CalcError.h"
#include "base/FileSystem.h"
#include "base/TextUtil.h"

namespace {

std::string Mm(double value) { return OfficeNumberText(value) + "mm"; }
std::string Pt(double value) { return OfficeNumberText(value) + "pt"; }

void CollectElements(pugi::xml_node node, const char* name, std::vector<pugi::xml_node>& found) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    if (std::strcmp(child.name(), name) == 0) found.push_back(child);
    CollectElements(child, name, found);
  }
}

std::vector<pugi::xml_node> Elements(pugi::xml_node node, const char* name) {
  std::vector<pugi::xml_node> found;
  CollectElements(node, name, found);
  return found;
}

// The child `name` of `parent`, created in front of `next` when that exists (the schema order of
// style properties), else as the last child.
pugi::xml_node EnsureChildBefore(pugi::xml_node parent, const char* name, const char* next) {
  if (pugi::xml_node child = FindChildElement(parent, name)) return child;
  if (pugi::xml_node following = FindChildElement(parent, next)) return parent.insert_child_before(name, following);
  return parent.append_child(name);
}

pugi::xml_node ParagraphProperties(pugi::xml_node style) {
  return EnsureChildBefore(style, "style:paragraph-properties", "style:text-properties");
}

// A paragraph style below "office:styles" that carries only paragraph properties.
pugi::xml_node AddFlatParagraphStyle(pugi::xml_node officeStyles, const char* name) {
  pugi::xml_node style = officeStyles.append_child("style:style");
  SetXmlAttribute(style, "style:name", name);
  SetXmlAttribute(style, "style:family", "paragraph");
  return style;
}

void SetFlatSpacing(pugi::xml_node properties) {
  SetXmlAttribute(properties, "fo:margin-top", "0pt");
  SetXmlAttribute(properties, "fo:margin-bottom", "0pt");
  SetXmlAttribute(properties, "fo:line-height", "1pt");
}

// Writes the fragment, parses it, deletes the file and appends a copy of its root to `parent`.
void ImportFragment(const std::string& fileName, const std::string& xml, pugi::xml_node parent) {
  WriteTextFile(fileName, xml);
  pugi::xml_document fragment;
  try {
    LoadXmlDocument(fragment, fileName);
  } catch (...) {
    std::remove(fileName.c_str());
    throw;
  }
  std::remove(fileName.c_str());
  pugi::xml_node copy = parent.append_copy(fragment.document_element());
  // The styles root already binds every prefix the fragment declared.
  std::vector<pugi::xml_attribute> declarations;
  for (pugi::xml_attribute attribute : copy.attributes())
    if (StartsWith(attribute.name(), "xmlns:")) declarations.push_back(attribute);
  for (pugi::xml_attribute attribute : declarations) copy.remove_attribute(attribute);
}

// Formula edits for LibreOffice, which garbles a prefix or postfix bar (the bars of |x|) unless it
// is marked as a fence, shows only the first character of an operator word such as max, mod or .^,
// marks a dot followed by an operator (.* ./ .\ as pandoc writes them) as an error, and
// draws a/4 - 1 as a/(4 - 1) unless the fraction stands in a group of its own with a closing space.
void MendFormulas(const std::string& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::string part = folder + name + "/content.xml";
    if (!StartsWith(name.c_str(), "Formula-") || !FileSystem::StatPath(folder + name).IsDirectory ||
        !FileSystem::StatPath(part).IsRegular)
      continue;
    pugi::xml_document formula;
    LoadXmlDocument(formula, part);
    bool changed = false;
    for (pugi::xml_node mo : Elements(formula, "mo")) {
      const std::string form = mo.attribute("form").value();
      const std::string text = mo.child_value();
      if (text == "|" && (form == "prefix" || form == "postfix")) {
        SetXmlAttribute(mo, "fence", "true");
        changed = true;
      } else if (text.size() > 1 && std::all_of(text.begin(), text.end(), [](unsigned char c) {
                   return c > ' ' && c < 0x7f;
                 })) {
        mo.set_name("mi");
        SetXmlAttribute(mo, "mathvariant", "normal");
        changed = true;
      }
    }
    // ".*", "./" and ".\" arrive as a dot and an operator apart: one upright identifier each.
    for (pugi::xml_node dot : Elements(formula, "mi")) {
      pugi::xml_node op = dot.next_sibling();
      while (op && op.type() != pugi::node_element) op = op.next_sibling();
      if (std::strcmp(dot.child_value(), ".") != 0 || !op ||
          (std::strcmp(op.name(), "mo") != 0 && std::strcmp(op.name(), "mi") != 0))
        continue;
      const std::string sign = op.child_value();
      if (sign != "*" && sign != "/" && sign != "\\" && sign != "\xE2\x88\x96") continue;  // U+2216 for a backslash
      // The backslash as U+2216, as pandoc wrote it: a plain one escapes in LibreOffice's formula text.
      dot.text().set((sign == "*" || sign == "/" ? "." + sign : std::string(".\xE2\x88\x96")).c_str());
      SetXmlAttribute(dot, "mathvariant", "normal");
      dot.parent().remove_child(op);
      changed = true;
    }
    for (pugi::xml_node fraction : Elements(formula, "mfrac")) {
      if (!fraction.next_sibling()) continue;
      pugi::xml_node group = fraction.parent().insert_child_before("mrow", fraction);
      group.append_move(fraction);
      SetXmlAttribute(group.append_child("mspace"), "width", "0em");
      changed = true;
    }
    if (changed) SaveXmlDocument(formula, part);
  }
}

// A formula that shares its paragraph with a description arrives as inline maths (else pandoc
// would part the two): it is set as a display formula again, with full-size fractions.
void SetFormulaDisplayed(const std::string& folder, std::string object) {
  if (object.rfind("./", 0) == 0) object.erase(0, 2);
  if (!object.empty() && object.back() == '/') object.pop_back();
  const std::string part = folder + object + "/content.xml";
  if (!StartsWith(object.c_str(), "Formula-") || object.find('/') != std::string::npos ||
      !FileSystem::StatPath(part).IsRegular)
    return;
  pugi::xml_document formula;
  LoadXmlDocument(formula, part);
  pugi::xml_attribute display = formula.document_element().attribute("display");
  if (!display || std::strcmp(display.value(), "inline") != 0) return;
  display.set_value("block");
  SaveXmlDocument(formula, part);
  // LibreOffice sets a formula in text mode by this setting of the object.
  const std::string settingsPart = folder + object + "/settings.xml";
  if (!FileSystem::StatPath(settingsPart).IsRegular) return;
  pugi::xml_document settings;
  LoadXmlDocument(settings, settingsPart);
  for (pugi::xml_node item : Elements(settings, "config:config-item"))
    if (std::strcmp(item.attribute("config:name").value(), "IsTextMode") == 0) item.text().set("false");
  SaveXmlDocument(settings, settingsPart);
}

// Display equations of calculation blocks stand in the text line as characters. Anchored to their
// paragraph, LibreOffice moves a formula that does not fit to the next page without its paragraph,
// so the description kept with that paragraph stays behind at the foot of the page.
void SetCalculationFormulasAsCharacters(const std::string& folder) {
  const std::string part = folder + "content.xml";
  pugi::xml_document content;
  LoadXmlDocument(content, part);
  bool changed = false;
  for (pugi::xml_node paragraph : Elements(content, "text:p")) {
    if (std::strcmp(paragraph.attribute("text:style-name").value(), "Calculation_20_Math") != 0) continue;
    for (pugi::xml_node frame : paragraph.children("draw:frame")) {
      pugi::xml_attribute anchor = frame.attribute("text:anchor-type");
      if (frame.child("draw:object") && anchor && std::strcmp(anchor.value(), "paragraph") == 0) {
        anchor.set_value("as-char");
        changed = true;
      }
      SetFormulaDisplayed(folder, frame.child("draw:object").attribute("xlink:href").value());
    }
  }
  if (changed) SaveXmlDocument(content, part);
}

// The contents: the title in the first heading's font, the entries in the body font, each level
// indented 5 mm further, with the page number at a right tab with a dot leader at the text's edge.
void SetContentsStyles(pugi::xml_document& styles, const TDocumentOptions& options, double textWidthMm) {
  SetOdtParagraphStyle(styles, "Contents_20_Heading", "Contents Heading", options.Fonts[dsHeading1]);
  for (int level = 1; level <= 3; ++level)
    SetOdtParagraphStyle(styles, "Contents_20_" + std::to_string(level), "Contents " + std::to_string(level),
                         options.Fonts[dsBody]);
  for (pugi::xml_node style : Elements(styles.document_element(), "style:style")) {
    const std::string name = style.attribute("style:name").value();
    if (name == "Contents_20_Heading") {
      SetXmlAttribute(FindChildElement(style, "style:text-properties"), "fo:font-weight", "bold");
      pugi::xml_node properties = ParagraphProperties(style);
      SetXmlAttribute(properties, "fo:margin-top", "0mm");
      SetXmlAttribute(properties, "fo:margin-bottom", "3mm");
      continue;
    }
    if (name.size() != 13 || name.compare(0, 12, "Contents_20_") != 0 || name[12] < '1' || name[12] > '3') continue;
    const double indent = 5.0 * (name[12] - '1');
    pugi::xml_node properties = ParagraphProperties(style);
    SetXmlAttribute(properties, "fo:margin-left", Mm(indent));
    SetXmlAttribute(properties, "fo:margin-top", "0mm");
    SetXmlAttribute(properties, "fo:margin-bottom", "1mm");
    pugi::xml_node tabs = EnsureChildElement(properties, "style:tab-stops");
    while (pugi::xml_node tab = tabs.first_child()) tabs.remove_child(tab);
    pugi::xml_node tab = tabs.append_child("style:tab-stop");
    // Tab positions count from the paragraph's indent.
    SetXmlAttribute(tab, "style:position", Mm(textWidthMm - indent));
    SetXmlAttribute(tab, "style:type", "right");
    SetXmlAttribute(tab, "style:leader-style", "dotted");
    SetXmlAttribute(tab, "style:leader-text", ".");
  }
}

}  // namespace

void SetOdtParagraphStyle(pugi::xml_document& styles, const std::string& name,
                          const std::string& displayName, const TFontOptions& font) {
  pugi::xml_node root = styles.document_element();
  pugi::xml_node style;
  for (pugi::xml_node candidate : Elements(root, "style:style"))
    if (name == candidate.attribute("style:name").value()) style = candidate;
  if (!style) {
    style = EnsureChildElement(root, "office:styles").append_child("style:style");
    SetXmlAttribute(style, "style:name", name);
    SetXmlAttribute(style, "style:display-name", displayName);
    SetXmlAttribute(style, "style:family", "paragraph");
    SetXmlAttribute(style, "style:parent-style-name", "Standard");
  }
  pugi::xml_node text = EnsureChildElement(style, "style:text-properties");
  SetXmlAttribute(text, "fo:font-family", font.Family);
  SetXmlAttribute(text, "fo:font-size", Pt(font.Size));
  SetXmlAttribute(text, "fo:color", font.Color);
  SetXmlAttribute(text, "style:font-name", font.Family);

  pugi::xml_node declarations = EnsureChildElement(root, "office:font-face-decls");
  const std::string family = ToDOMString(font.Family);
  for (pugi::xml_node face : Elements(declarations, "style:font-face"))
    if (family == face.attribute("style:name").value()) return;
  pugi::xml_node face = declarations.append_child("style:font-face");
  SetXmlAttribute(face, "style:name", family);
  SetXmlAttribute(face, "svg:font-family", family);
}

void RestyleOdtPackage(const TOfficePageGeometry& page, const TDocumentOptions& options,
                       const TDocumentMetadata& meta, bool landscape) {
  const std::string& folder = page.PackageFolder;
  const std::string stylesPart = folder + "styles.xml";
  pugi::xml_document styles;
  LoadXmlDocument(styles, stylesPart);
  pugi::xml_node root = styles.document_element();
  EnsureChildElement(root, "office:font-face-decls");

  const struct {
    const char* Name;
    const char* DisplayName;
    TDocumentStyle Font;
  } paragraphStyles[] = {
      {"Standard", "Standard", dsBody},
      {"Text_20_body", "Text body", dsBody},
      {"Calculation_20_Description", "Calculation Description", dsDescription},
      {"Calculation_20_Math", "Calculation Math", dsMath},
      {"Title", "Title", dsCoverTitle},
      {"Subtitle", "Subtitle", dsCoverSubtitle},
      {"NVHeaderImage", "NVHeaderImage", dsHeader},
      {"NVBlank", "NVBlank", dsBody},
      {"NVHeader", "NVHeader", dsHeader},
      {"NVFooter", "NVFooter", dsFooter},
      {"Heading_20_1", "Heading 1", dsHeading1},
      {"Heading_20_2", "Heading 2", dsHeading2},
      {"Heading_20_3", "Heading 3", dsHeading3},
  };
  for (const auto& style : paragraphStyles)
    SetOdtParagraphStyle(styles, style.Name, style.DisplayName, options.Fonts[style.Font]);

  pugi::xml_node officeStyles = EnsureChildElement(root, "office:styles");
  SetContentsStyles(styles, options, page.PageWidthMm - options.MarginLeft - options.MarginRight);
  // The text of a description that opens the paragraph of its equation.
  pugi::xml_node description = officeStyles.append_child("style:style");
  SetXmlAttribute(description, "style:name", "NVDescription");
  SetXmlAttribute(description, "style:display-name", "Calculation Description Text");
  SetXmlAttribute(description, "style:family", "text");
  pugi::xml_node descriptionText = description.append_child("style:text-properties");
  SetXmlAttribute(descriptionText, "fo:font-family", options.Fonts[dsDescription].Family);
  SetXmlAttribute(descriptionText, "style:font-name", options.Fonts[dsDescription].Family);
  SetXmlAttribute(descriptionText, "fo:font-size", Pt(options.Fonts[dsDescription].Size));
  SetXmlAttribute(descriptionText, "fo:color", options.Fonts[dsDescription].Color);
  pugi::xml_node pageBreak = AddFlatParagraphStyle(officeStyles, "NVPageBreak");
  pugi::xml_node pageBreakProperties = ParagraphProperties(pageBreak);
  SetXmlAttribute(pageBreakProperties, "fo:break-before", "page");
  SetFlatSpacing(pageBreakProperties);

  for (pugi::xml_node layout : Elements(root, "style:page-layout-properties")) {
    SetXmlAttribute(layout, "fo:page-width", Mm(page.PageWidthMm));
    SetXmlAttribute(layout, "fo:page-height", Mm(page.PageHeightMm));
    SetXmlAttribute(layout, "style:print-orientation", landscape ? "landscape" : "portrait");
    SetXmlAttribute(layout, "fo:margin-top", Mm(page.TopMarginMm));
    SetXmlAttribute(layout, "fo:margin-bottom", Mm(page.BottomMarginMm));
    SetXmlAttribute(layout, "fo:margin-left", Mm(options.MarginLeft));
    SetXmlAttribute(layout, "fo:margin-right", Mm(options.MarginRight));
  }

  const double headerRoom =
      std::max(options.Fonts[dsHeader].Size * 3 * 1.3 * 25.4 / 72, page.LogoHeightMm);
  for (pugi::xml_node layout : Elements(root, "style:page-layout")) {
    pugi::xml_node properties =
        EnsureChildElement(EnsureChildBefore(layout, "style:header-style", "style:footer-style"),
                           "style:header-footer-properties");
    SetXmlAttribute(properties, "fo:min-height", Mm(headerRoom));
    SetXmlAttribute(properties, "fo:margin-bottom", "3mm");
    SetXmlAttribute(properties, "style:dynamic-spacing", "false");
  }

  pugi::xml_node masterStyles = EnsureChildElement(root, "office:master-styles");
  pugi::xml_node master = FindChildElement(masterStyles, "style:master-page");
  if (!master) throw ECalcError("The ODT package has no master page.");
  std::vector<pugi::xml_node> oldParts;
  for (pugi::xml_node child : master.children())
    if (child.type() == pugi::node_element &&
        (StartsWith(child.name(), "style:header") || StartsWith(child.name(), "style:footer")))
      oldParts.push_back(child);
  for (pugi::xml_node child : oldParts) master.remove_child(child);

  int level = 0;
  for (pugi::xml_node outline : Elements(root, "text:outline-level-style")) {
    SetXmlAttribute(outline, "style:num-format", "1");
    SetXmlAttribute(outline, "text:display-levels", std::to_string(++level));
    SetXmlAttribute(outline, "style:num-suffix", " ");
  }

  if (meta.HasCover) {
    pugi::xml_node first = masterStyles.append_child("style:master-page");
    SetXmlAttribute(first, "style:name", "NVFirstPage");
    SetXmlAttribute(first, "style:page-layout-name", master.attribute("style:page-layout-name").value());
    SetXmlAttribute(first, "style:next-style-name", master.attribute("style:name").value());
    pugi::xml_node cover = AddFlatParagraphStyle(officeStyles, "NVCoverStart");
    SetXmlAttribute(cover, "style:master-page-name", "NVFirstPage");
    pugi::xml_node coverProperties = ParagraphProperties(cover);
    SetFlatSpacing(coverProperties);
    // The cover is page 0, so that the first page after it is page 1.
    SetXmlAttribute(coverProperties, "style:page-number", "0");
  }

  std::string header;
  for (const std::string& line : options.HeaderLines)
    if (!line.empty()) header += "<text:p text:style-name=\"NVHeader\">" + XmlEscape(line) + "</text:p>";

  if (!page.LogoFile.empty()) {
    CopyPackageFile(page.LogoFile, folder + "Pictures/nv-header.png");
    const std::string logo =
        "<text:p text:style-name=\"NVHeaderImage\"><draw:frame draw:name=\"Header logo\" "
        "text:anchor-type=\"as-char\" svg:width=\"" +
        Mm(page.LogoWidthMm) + "\" svg:height=\"" + Mm(page.LogoHeightMm) +
        "\"><draw:image xlink:href=\"Pictures/nv-header.png\" xlink:type=\"simple\" xlink:show=\"embed\" "
        "xlink:actuate=\"onLoad\"/></draw:frame></text:p>";
    if (header.empty()) header = "<text:p/>";
    auto cell = [](const std::string& content) {
      return "<table:table-cell office:value-type=\"string\">" + content + "</table:table-cell>";
    };
    const std::string& position = options.HeaderImagePosition;
    std::string cells;
    if (position == "right") cells = cell(header) + cell(logo);
    else if (position == "center") cells = "<table:table-cell><text:p/></table:table-cell>" + cell(logo) + cell(header);
    else cells = cell(logo) + cell(header);
    header = "<table:table table:name=\"NVHeaderTable\"><table:table-column table:number-columns-repeated=\"" +
             std::string(position == "center" ? "3" : "2") + "\"/><table:table-row>" + cells +
             "</table:table-row></table:table>";

    const std::string manifestPart = folder + "META-INF/manifest.xml";
    pugi::xml_document manifest;
    LoadXmlDocument(manifest, manifestPart);
    pugi::xml_node entry = manifest.document_element().append_child("manifest:file-entry");
    SetXmlAttribute(entry, "manifest:full-path", "Pictures/nv-header.png");
    SetXmlAttribute(entry, "manifest:media-type", "image/png");
    SaveXmlDocument(manifest, manifestPart);
  }

  std::string declarations;
  for (pugi::xml_attribute attribute : root.attributes())
    if (StartsWith(attribute.name(), "xmlns:"))
      declarations += std::string(" ") + attribute.name() + "=\"" + XmlEscape(attribute.value()) + "\"";

  if (!header.empty())
    ImportFragment(folder + "header-fragment.xml", "<style:header" + declarations + ">" + header + "</style:header>",
                   master);

  std::string footer;
  for (const std::string& line : options.FooterLines)
    if (!line.empty()) footer += "<text:p text:style-name=\"NVFooter\">" + XmlEscape(line) + "</text:p>";
  footer +=
      "<text:p text:style-name=\"NVFooter\"><text:page-number text:select-page=\"current\">1</text:page-number>"
      "</text:p>";
  ImportFragment(folder + "footer-fragment.xml", "<style:footer" + declarations + ">" + footer + "</style:footer>",
                 master);

  for (pugi::xml_node style : Elements(root, "style:style")) {
    const std::string name = style.attribute("style:name").value();
    if (name == "NVHeaderImage") {
      SetXmlAttribute(ParagraphProperties(style), "fo:text-align",
                      options.HeaderImagePosition);
    } else if (name == "Calculation_20_Description") {
      // As in the PDF and DOCX: a description goes to the next page with its equation.
      SetXmlAttribute(ParagraphProperties(style), "fo:keep-with-next", "always");
    } else if (name == "Calculation_20_Math") {
      // The formulas stand in the line as characters: centred as their frames were, with the room
      // below that the frames took.
      pugi::xml_node properties = ParagraphProperties(style);
      SetXmlAttribute(properties, "fo:text-align", "center");
      SetXmlAttribute(properties, "fo:margin-bottom", "6pt");
      // A description shares the paragraph of its equation: the two are not parted by a page break.
      SetXmlAttribute(properties, "fo:keep-together", "always");
    } else if (name == "NVBlank") {
      pugi::xml_node properties = ParagraphProperties(style);
      SetXmlAttribute(properties, "fo:margin-top", "0pt");
      SetXmlAttribute(properties, "fo:margin-bottom", "0pt");
      SetXmlAttribute(properties, "fo:line-height", Pt(options.Fonts[dsBody].Size));
      // The spacer after a heading, which keeps with it, keeps with what follows in turn.
      SetXmlAttribute(properties, "fo:keep-with-next", "always");
    }
  }

  SaveXmlDocument(styles, stylesPart);
  SetCoreProperties(folder + "meta.xml", "office:meta", "meta:initial-creator", meta);
  MendFormulas(folder);
  SetCalculationFormulasAsCharacters(folder);
}
