// Restyling of packages made by the real pandoc: page setup, header and footer, logo, styles,
// repacking, and refusal of unsafe archives.

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <functional>
#include <locale.h>
#include <string>
#include <vector>

#include "OfficePackageSupport.h"
#include "WorkerStack.h"
#include "document/OfficeTemplate.h"

namespace {

// Reads the first match in document order. A missing element gives "<missing>", but a missing
// attribute gives an empty string, so expecting "" states that the element is there without the
// attribute. pugixml does not resolve namespaces: the prefixes in the XPath must be those written
// in the file.
std::string Attr(const pugi::xml_document& doc, const char* xpath, const char* attribute) {
  pugi::xpath_node node = doc.select_node(xpath);
  return node ? node.node().attribute(attribute).value() : "<missing>";
}

// Gives 0 when nothing matches, so it also serves to prove that an element is absent.
size_t Count(const pugi::xml_document& doc, const char* xpath) { return doc.select_nodes(xpath).size(); }

// The common setup of the tests: a folder, a document in it, and options and metadata that a test
// changes before it calls Restyle. Folder is declared first, so it exists before the constructor
// writes into it and outlives the other members.
struct TOfficeCase {
  TTestFolder Folder;
  std::string Document;  // the .calc file whose folder holds the header image
  TDocumentOptions Options = DefaultDocumentOptions();
  TDocumentMetadata Meta;

  TOfficeCase() {
    Document = Folder / "report.calc";
    // The header image is looked up relative to the folder of this file, which is why tests write
    // their logos into Folder.
    WriteWhole(Document, "# Report\n");
    Meta.Title = "Beam check";
    Meta.Author = "A. Engineer";
  }

  // Makes the package with pandoc and restyles it; returns the package path.
  std::string Restyle(const std::string& name, bool landscape = false) {
    // The name decides both the format, by its extension, and the paths: plain.docx is packed at
    // Folder/plain.docx and worked on in Folder/plain.docx-package. Two packages in one case
    // therefore need different names.
    const std::string package = MakePandocPackage(Folder, name);
    ApplyOfficeTemplate(package, Folder / (name + "-package"), Document, Folder.Path, Options, Meta, landscape);
    return package;
  }
};

}  // namespace

// With no header or footer options set, the page number alone still calls for a footer part, while
// no header part may appear.
TEST(OfficeDocx, DefaultsGiveA4PortraitWithTwentyMillimetreMarginsAndOnlyAPageNumber) {
  TOfficeCase c;
  const std::string docx = c.Restyle("plain.docx");
  pugi::xml_document document, styles, settings, core, rels, types;
  ZipEntryXml(docx, "word/document.xml", document);
  ZipEntryXml(docx, "word/styles.xml", styles);
  ZipEntryXml(docx, "word/settings.xml", settings);
  ZipEntryXml(docx, "docProps/core.xml", core);
  ZipEntryXml(docx, "word/_rels/document.xml.rels", rels);
  ZipEntryXml(docx, "[Content_Types].xml", types);

  // Word measures pages in twips, 1440 to the inch: 210 mm is 210 x 1440 / 25.4 = 11905.5, rounded
  // to 11906, and 297 mm is 16838.
  EXPECT_EQ(Attr(document, "//w:body/w:sectPr/w:pgSz", "w:w"), "11906");
  EXPECT_EQ(Attr(document, "//w:body/w:sectPr/w:pgSz", "w:h"), "16838");
  EXPECT_EQ(Attr(document, "//w:body/w:sectPr/w:pgSz", "w:orient"), "portrait");
  // 20 mm is 1133.86 twips, rounded to 1134.
  for (const char* side : {"w:top", "w:bottom", "w:left", "w:right"})
    EXPECT_EQ(Attr(document, "//w:body/w:sectPr/w:pgMar", side), "1134") << side;
  // 283 twips is 5 mm (283.46 rounded), the distance of the header from the page edge.
  EXPECT_EQ(Attr(document, "//w:body/w:sectPr/w:pgMar", "w:header"), "283");
  EXPECT_EQ(Count(document, "//w:sectPr/w:headerReference"), 0u);
  EXPECT_EQ(Count(document, "//w:sectPr/w:footerReference"), 1u);
  EXPECT_EQ(Attr(document, "//w:sectPr/w:footerReference", "r:id"), "rIdNVFooter");
  EXPECT_EQ(Attr(document, "//m:jc", "m:val"), "left");

  // ZipEntryText gives an empty string for a missing entry, so this states that no header part was
  // written.
  EXPECT_TRUE(ZipEntryText(docx, "word/nv-header.xml").empty());
  pugi::xml_document footer;
  ZipEntryXml(docx, "word/nv-footer.xml", footer);
  EXPECT_EQ(Count(footer, "/w:ftr/w:p"), 1u);
  // The spaces around PAGE belong to the field instruction and are compared too.
  EXPECT_EQ(std::string(footer.select_node("//w:instrText").node().text().get()), " PAGE ");

  // A footer part takes effect only when three places agree: the reference in the section, this
  // relationship with the same id, and the content type checked next.
  EXPECT_EQ(Attr(rels, "//Relationship[@Id='rIdNVFooter']", "Target"), "nv-footer.xml");
  EXPECT_EQ(Attr(types, "//Override[@PartName='/word/nv-footer.xml']", "ContentType"),
            "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml");
  // Asks Word to bring fields up to date when the document is opened.
  EXPECT_EQ(Attr(settings, "/w:settings/w:updateFields", "w:val"), "true");
  EXPECT_EQ(std::string(core.select_node("//dc:title").node().text().get()), "Beam check");
  EXPECT_EQ(std::string(core.select_node("//dc:creator").node().text().get()), "A. Engineer");

  // Styles carry the document's fonts, pandoc's theme fonts are gone.
  EXPECT_EQ(Attr(styles, "//w:style[@w:styleId='Normal']/w:rPr/w:rFonts", "w:ascii"), "DejaVu Sans");
  // The empty string means that w:rFonts is there without the theme attribute. Word prefers a
  // theme font to w:ascii, so one left behind would hide the document's font.
  EXPECT_EQ(Attr(styles, "//w:style[@w:styleId='Normal']/w:rPr/w:rFonts", "w:asciiTheme"), "");
  // w:sz counts half points: 20 is 10 pt and, for the heading below, 36 is 18 pt.
  EXPECT_EQ(Attr(styles, "//w:style[@w:styleId='Normal']/w:rPr/w:sz", "w:val"), "20");
  EXPECT_EQ(Attr(styles, "//w:style[@w:styleId='Heading1']/w:rPr/w:sz", "w:val"), "36");
  EXPECT_EQ(Attr(styles, "//w:style[@w:styleId='CalculationMath']/w:rPr/w:rFonts", "w:ascii"),
            "New Computer Modern Math");
  // OOXML colours are written without the leading "#" that the options use.
  EXPECT_EQ(Attr(styles, "//w:style[@w:styleId='CalculationDescription']/w:rPr/w:color", "w:val"), "526070");
  // Paragraph spacing is in twentieths of a point, so 120 is 6 pt.
  EXPECT_EQ(Attr(styles, "//w:style[@w:styleId='CalculationDescription']/w:pPr/w:spacing", "w:before"), "120");
  EXPECT_EQ(Count(styles, "//w:style[@w:styleId='CalculationDescription']/w:pPr/w:keepNext"), 1u);
  // NVBlank is not in pandoc's package: created as a paragraph style with one exact body line.
  EXPECT_EQ(Attr(styles, "//w:style[@w:styleId='NVBlank']", "w:type"), "paragraph");
  // 200 twentieths of a point is 10 pt, the size of Normal; "exact" stops Word from growing the
  // line with its content.
  EXPECT_EQ(Attr(styles, "//w:style[@w:styleId='NVBlank']/w:pPr/w:spacing", "w:line"), "200");
  EXPECT_EQ(Attr(styles, "//w:style[@w:styleId='NVBlank']/w:pPr/w:spacing", "w:lineRule"), "exact");

  // Edited and created parts keep the schema sequence of their children.
  auto names = [](pugi::xml_node parent) {
    std::string text;
    // Text nodes are skipped and a space ends each name, so the expected strings end with a space
    // as well.
    for (pugi::xml_node child : parent.children())
      if (child.type() == pugi::node_element) text += std::string(child.name()) + " ";
    return text;
  };
  // OOXML prescribes the order of child elements, and Word may reject a part that breaks it, so
  // the order is compared as a whole and not just the presence of each child.
  EXPECT_EQ(names(styles.select_node("//w:style[@w:styleId='NVBlank']").node()), "w:name w:pPr w:rPr ");
  EXPECT_EQ(names(styles.select_node("//w:style[@w:styleId='Normal']/w:rPr").node()),
            "w:rFonts w:color w:sz w:szCs ");
  EXPECT_EQ(names(styles.select_node("//w:style[@w:styleId='CalculationDescription']/w:pPr").node()),
            "w:keepNext w:spacing ");
  const std::string settingsOrder = names(settings.document_element());
  // A missing w:updateFields gives npos, the largest value, and fails this check too.
  EXPECT_LT(settingsOrder.find("w:updateFields"), settingsOrder.find("w:themeFontLang")) << settingsOrder;
  EXPECT_EQ(Attr(document, "//w:body/w:sectPr/w:pgMar", "w:gutter"), "0");
}

// Sets every header and footer option together with a cover, so margins, section references,
// relationships and part contents are checked against each other in one package.
TEST(OfficeDocx, LandscapeHeaderLogoRulesFooterLinesAndCover) {
  TOfficeCase c;
  WriteJpeg(c.Folder / "logo.jpg", 400, 100);
  c.Options.HeaderImage = "logo.jpg";
  c.Options.HeaderImagePosition = "right";
  // The empty middle line prints nothing, yet it counts in the room reserved: the top margin below
  // is worked out from three lines.
  c.Options.HeaderLines = {"Project X", "", "Sheet <1> & \"2\""};
  c.Options.FooterLines = {"Company", ""};
  c.Options.HeaderRule = true;
  c.Options.FooterRule = true;
  // Less than the footer needs, so it is raised: the bottom margin below is expected at 19.525 mm
  // and not at 15 mm.
  c.Options.MarginBottom = 15;
  c.Options.Fonts[dsHeader].Family = "Liberation Serif";
  c.Meta.HasCover = true;
  const std::string docx = c.Restyle("full.docx", true);

  pugi::xml_document document, header, footer, headerRels, rels, types;
  ZipEntryXml(docx, "word/document.xml", document);
  ZipEntryXml(docx, "word/nv-header.xml", header);
  ZipEntryXml(docx, "word/nv-footer.xml", footer);
  ZipEntryXml(docx, "word/_rels/nv-header.xml.rels", headerRels);
  ZipEntryXml(docx, "word/_rels/document.xml.rels", rels);
  ZipEntryXml(docx, "[Content_Types].xml", types);

  // Landscape swaps the two lengths as well as setting w:orient; Word takes the page shape from
  // the lengths.
  EXPECT_EQ(Attr(document, "//w:sectPr/w:pgSz", "w:w"), "16838");
  EXPECT_EQ(Attr(document, "//w:sectPr/w:pgSz", "w:h"), "11906");
  EXPECT_EQ(Attr(document, "//w:sectPr/w:pgSz", "w:orient"), "landscape");
  // Header: 9 pt x 3 lines x 1.5 = 14.2875 mm, logo 30 x 7.5 mm: top = 24.2875 mm.
  EXPECT_EQ(Attr(document, "//w:sectPr/w:pgMar", "w:top"), std::to_string(DocxTwips(24.2875)));
  // Footer: 9 pt x 2 lines x 1.5 + 10 = 19.525 mm.
  EXPECT_EQ(Attr(document, "//w:sectPr/w:pgMar", "w:bottom"), std::to_string(DocxTwips(19.525)));

  // Section order: both header references, both footer references, then the page size; title page.
  std::vector<std::string> order;
  // Collects the section's children in file order, because the schema puts header and footer
  // references ahead of the page size.
  for (pugi::xml_node child : document.select_node("//w:body/w:sectPr").node().children()) order.push_back(child.name());
  // Stops here if there are fewer children, as the lines below index up to order[4].
  ASSERT_GE(order.size(), 5u);
  EXPECT_EQ(order[0], "w:headerReference");
  EXPECT_EQ(order[1], "w:headerReference");
  EXPECT_EQ(order[2], "w:footerReference");
  EXPECT_EQ(order[3], "w:footerReference");
  EXPECT_EQ(order[4], "w:pgSz");
  // w:titlePg makes Word use the references of type "first" on the first page; without it the
  // cover would carry the running header and footer.
  EXPECT_EQ(Attr(document, "//w:sectPr/w:titlePg", "w:val"), "true");
  EXPECT_EQ(Attr(document, "//w:sectPr/w:headerReference[@w:type='first']", "r:id"), "rIdNVFirstHeader");
  EXPECT_EQ(Attr(document, "//w:sectPr/w:footerReference[@w:type='default']", "r:id"), "rIdNVFooter");
  // Shows that the part exists, not that it prints anything.
  EXPECT_FALSE(ZipEntryText(docx, "word/nv-first-header.xml").empty());
  EXPECT_EQ(Attr(rels, "//Relationship[@Id='rIdNVFirstFooter']", "Target"), "nv-first-footer.xml");

  // Header: text left, logo right, columns T - IW - 6 and IW + 6 with T = 257 mm; then the rule.
  EXPECT_EQ(Count(header, "/w:hdr/w:tbl/w:tr/w:tc"), 2u);
  // 297 mm less two 20 mm margins is 257 mm. The text column takes 221 mm and the logo column 36
  // mm, which together fill the text width.
  EXPECT_EQ(Attr(header, "//w:tblGrid/w:gridCol[1]", "w:w"), std::to_string(DocxTwips(257 - 30 - 6)));
  EXPECT_EQ(Attr(header, "//w:tblGrid/w:gridCol[2]", "w:w"), std::to_string(DocxTwips(36)));
  pugi::xpath_node_set texts = header.select_nodes("//w:tc[1]//w:t");
  // Two texts for three header lines: the empty one leaves no w:t behind.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(std::string(texts[0].node().text().get()), "Project X");
  // pugixml decodes entities on reading, so the original characters come back only if they were
  // escaped once on writing.
  EXPECT_EQ(std::string(texts[1].node().text().get()), "Sheet <1> & \"2\"");
  EXPECT_EQ(Attr(header, "//w:tc[1]//w:rFonts", "w:ascii"), "Liberation Serif");
  // Drawing sizes are in EMU, 36000 to the millimetre: 30 x 36000 = 1080000. The 400 x 100 pixel
  // logo keeps its 4:1 shape, which gives 7.5 mm or 270000 for the height.
  EXPECT_EQ(Attr(header, "//w:tc[2]//wp:extent", "cx"), "1080000");  // 30 mm
  EXPECT_EQ(Attr(header, "//w:tc[2]//wp:extent", "cy"), "270000");   // 7.5 mm
  EXPECT_EQ(Attr(header, "//w:tc[2]/w:p/w:pPr/w:jc", "w:val"), "right");
  // The rule is the bottom border of a paragraph that follows the table directly in the header,
  // outside its cells.
  EXPECT_EQ(Attr(header, "/w:hdr/w:p/w:pPr/w:pBdr/w:bottom", "w:color"), "9BA5AF");
  // Relationships belong to the part that uses them, so the logo is listed in the header's own
  // .rels file; the target is relative to word/. The JPEG arrives as a PNG.
  EXPECT_EQ(Attr(headerRels, "//Relationship[@Id='rIdNVLogo']", "Target"), "media/nv-header.png");
  EXPECT_FALSE(ZipEntryText(docx, "word/media/nv-header.png").empty());
  // Declares the type for every .png in the package, so the logo needs no Override of its own.
  EXPECT_EQ(Attr(types, "//Default[@Extension='png']", "ContentType"), "image/png");

  // Footer: rule, the one set line, the page number.
  EXPECT_EQ(Count(footer, "/w:ftr/w:p"), 3u);
  // The footer rule is a top border on its own first paragraph, which is why the set line is the
  // second paragraph and the page number the third.
  EXPECT_EQ(Attr(footer, "/w:ftr/w:p[1]/w:pPr/w:pBdr/w:top", "w:val"), "single");
  EXPECT_EQ(std::string(footer.select_node("/w:ftr/w:p[2]//w:t").node().text().get()), "Company");
}

// The column widths in the table grid are scaled so that their sum is the text width. The first
// package checks the sum, the second the proportions.
TEST(OfficeDocx, BodyTablesSpanTheTextWidthAndKeepTheirProportions) {
  TOfficeCase c;
  // 210 mm less 25 and 15 leaves a text width of 170 mm.
  c.Options.MarginLeft = 25;
  c.Options.MarginRight = 15;
  const std::string docx = c.Restyle("table.docx");
  pugi::xml_document document;
  ZipEntryXml(docx, "word/document.xml", document);
  pugi::xpath_node_set columns = document.select_nodes("//w:body/w:tbl/w:tblGrid/w:gridCol");
  ASSERT_EQ(columns.size(), 2u);
  const long long first = columns[0].node().attribute("w:w").as_llong();
  const long long second = columns[1].node().attribute("w:w").as_llong();
  // Each column is rounded on its own, so the sum may miss the exact width by one twip.
  EXPECT_NEAR(first + second, DocxTwips(170), 1);
  // 25 mm is 1417.32 twips; unequal side margins also show that left and right are not swapped.
  EXPECT_EQ(Attr(document, "//w:sectPr/w:pgMar", "w:left"), "1417");

  // Unequal columns 1000 and 3000 keep their 1:3 shape: Round(1000 x 9637.795... / 4000) and so on.
  const std::string unequal = MakePandocPackage(c.Folder, "unequal.docx");
  // Unpacks a fresh pandoc package so that its table grid can be replaced by one with known
  // widths, then packs it again before the restyling.
  UnzipPackage(unequal, c.Folder / "unequal");
  std::string xml = ReadWhole(c.Folder / "unequal/word/document.xml");
  const std::size_t column = xml.find("<w:gridCol w:w=\"");
  ASSERT_NE(column, std::string::npos);
  // Searches backwards from the first column to the start of the grid that holds it.
  const std::size_t grid = xml.rfind("<w:tblGrid>", column);
  const std::size_t gridEnd = xml.find("</w:tblGrid>", column);
  // The replaced stretch ends just before </w:tblGrid>, so the closing tag stays and the new text
  // must not bring its own.
  xml.replace(grid, gridEnd - grid, "<w:tblGrid><w:gridCol w:w=\"1000\"/><w:gridCol w:w=\"3000\"/>");
  WriteWhole(c.Folder / "unequal/word/document.xml", xml);
  ZipPackageFolder(c.Folder / "unequal", unequal, false);
  // The text width is 170 mm again, 9637.795 twips. A quarter is 2409.45 and three quarters
  // 7228.35, hence the 2409 and 7228 below.
  c.Options.MarginLeft = c.Options.MarginRight = 20;
  ApplyOfficeTemplate(unequal, c.Folder / "unequal-package", c.Document, c.Folder.Path, c.Options, c.Meta, false);
  pugi::xml_document rescaled;
  ZipEntryXml(unequal, "word/document.xml", rescaled);
  EXPECT_EQ(Attr(rescaled, "//w:body/w:tbl/w:tblGrid/w:gridCol[1]", "w:w"), "2409");
  EXPECT_EQ(Attr(rescaled, "//w:body/w:tbl/w:tblGrid/w:gridCol[2]", "w:w"), "7228");
  // This still reads the first package, parsed before the margins were changed: 15 mm is 850.39
  // twips.
  EXPECT_EQ(Attr(document, "//w:sectPr/w:pgMar", "w:right"), "850");
}

// A logo without header lines may fill the whole text width; with a line set, the lack of room is
// an error, as the next test shows.
TEST(OfficeDocx, CenteredLogoWithoutLinesGetsThreeColumnsAndNoTextRoom) {
  // A logo as wide as the text leaves nothing for the text columns: they shrink to zero, never below.
  TOfficeCase c;
  WriteJpeg(c.Folder / "logo.jpg", 100, 100);
  c.Options.HeaderImage = "logo.jpg";
  c.Options.HeaderImagePosition = "center";
  c.Options.HeaderImageWidth = 120;
  c.Options.MarginLeft = c.Options.MarginRight = 45;  // text width 120 mm
  const std::string docx = c.Restyle("wide.docx");
  pugi::xml_document header;
  ZipEntryXml(docx, "word/nv-header.xml", header);
  EXPECT_EQ(Count(header, "//w:tr/w:tc"), 3u);
  EXPECT_EQ(Attr(header, "//w:gridCol[1]", "w:w"), "0");
  // The middle column is the 120 mm logo plus 8 mm. At 128 mm it is already wider than the text,
  // so the side columns get nothing.
  EXPECT_EQ(Attr(header, "//w:gridCol[2]", "w:w"), std::to_string(DocxTwips(128)));
  EXPECT_EQ(Attr(header, "//w:gridCol[3]", "w:w"), "0");
  EXPECT_EQ(Attr(header, "//w:tc[2]/w:p/w:pPr/w:jc", "w:val"), "center");
}

// Two limits with different messages. Margins of 50 mm leave 110 mm, where a 100 mm logo fits but
// leaves too little for text; margins of 60 mm leave 90 mm, less than the logo itself.
TEST(OfficeDocx, HeaderTextWithoutRoomBesideTheLogoIsRefused) {
  struct {
    double Margin, ImageWidth;
    const char* Message;
  } cases[] = {
      {50, 100, "Header logo and margins leave too little room for text. Reduce the logo width or margins."},
      {60, 100, "Header image width exceeds the printable page width."},
  };
  for (const auto& row : cases) {
    // A new case for each row gives a new folder, so the same file names can be used again.
    TOfficeCase c;
    WriteJpeg(c.Folder / "logo.jpg", 100, 100);
    c.Options.HeaderImage = "logo.jpg";
    c.Options.HeaderImageWidth = row.ImageWidth;
    c.Options.MarginLeft = c.Options.MarginRight = row.Margin;
    // The line of text is what makes the room beside the logo matter.
    c.Options.HeaderLines[0] = "Project";
    try {
      c.Restyle("room.docx");
      ADD_FAILURE() << "no error for margin " << row.Margin;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), row.Message);
    }
  }
}

TEST(OfficeDocx, HeaderRuleAloneMakesAHeaderWithOnlyTheRule) {
  TOfficeCase c;
  c.Options.HeaderRule = true;
  const std::string docx = c.Restyle("rule.docx");
  pugi::xml_document document, header;
  ZipEntryXml(docx, "word/document.xml", document);
  ZipEntryXml(docx, "word/nv-header.xml", header);
  // The rule paragraph is the header's sole child: no table and no empty text lines come with it.
  EXPECT_EQ(Count(header, "/w:hdr/*"), 1u);
  EXPECT_EQ(Count(header, "/w:hdr/w:p/w:pPr/w:pBdr/w:bottom"), 1u);
  EXPECT_EQ(Attr(document, "//w:sectPr/w:headerReference", "r:id"), "rIdNVHeader");
  EXPECT_EQ(Attr(document, "//w:sectPr/w:pgMar", "w:top"), "1134");  // the rule takes no room
}

// The same checks run in both orientations; apart from the page size and orientation, the expected
// values do not change.
TEST(OfficeOdt, DefaultsAndLandscapeSetEveryPageLayoutAndTheMasterPageFooter) {
  for (bool landscape : {false, true}) {
    TOfficeCase c;
    const std::string odt = c.Restyle(landscape ? "wide.odt" : "plain.odt", landscape);
    const std::vector<TZipEntry> entries = ZipEntries(odt);
    ASSERT_FALSE(entries.empty());
    // ODF wants mimetype as the first entry and uncompressed, so that the file type can be read at
    // a fixed place near the start of the package.
    EXPECT_EQ(entries[0].Name, "mimetype");
    EXPECT_TRUE(entries[0].Stored);
    EXPECT_EQ(ZipEntryText(odt, "mimetype"), "application/vnd.oasis.opendocument.text");
    for (const TZipEntry& entry : entries) EXPECT_EQ(entry.Name.find("fragment"), std::string::npos) << entry.Name;

    pugi::xml_document styles, meta;
    ZipEntryXml(odt, "styles.xml", styles);
    ZipEntryXml(odt, "meta.xml", meta);
    // Visits each page layout in the file and not just the first, since one left at pandoc's size
    // would change the pages that use it.
    for (pugi::xpath_node layout : styles.select_nodes("//style:page-layout-properties")) {
      const pugi::xml_node p = layout.node();
      EXPECT_STREQ(p.attribute("fo:page-width").value(), landscape ? "297mm" : "210mm");
      EXPECT_STREQ(p.attribute("fo:page-height").value(), landscape ? "210mm" : "297mm");
      EXPECT_STREQ(p.attribute("style:print-orientation").value(), landscape ? "landscape" : "portrait");
      for (const char* side : {"fo:margin-top", "fo:margin-bottom", "fo:margin-left", "fo:margin-right"})
        EXPECT_STREQ(p.attribute(side).value(), "20mm") << side;
    }
    // 9 pt x 3 lines x 1.3 = 35.1 pt = 12.3825 mm. The height uses a factor of 1.3 where the page
    // margin uses 1.5, and it is set even though no header line is given.
    EXPECT_EQ(Attr(styles, "//style:page-layout/style:header-style/style:header-footer-properties", "fo:min-height"),
              "12.3825mm");
    // The master page has no header, and a footer with only the page number.
    EXPECT_EQ(Count(styles, "//office:master-styles/style:master-page[1]/style:header"), 0u);
    EXPECT_EQ(Count(styles, "//office:master-styles/style:master-page[1]/style:footer"), 1u);
    EXPECT_EQ(Count(styles, "//style:master-page[1]/style:footer/text:p"), 1u);
    EXPECT_EQ(Count(styles, "//style:master-page[1]/style:footer//text:page-number"), 1u);

    EXPECT_EQ(Attr(styles, "//style:style[@style:name='Standard']/style:text-properties", "fo:font-size"), "10pt");
    // ODF writes a space in a style name as _20_, so this is the style shown as "Heading 1".
    EXPECT_EQ(Attr(styles, "//style:style[@style:name='Heading_20_1']/style:text-properties", "fo:font-family"),
              "DejaVu Sans");
    EXPECT_EQ(Attr(styles, "//style:style[@style:name='Calculation_20_Math']", "style:parent-style-name"),
              "Standard");
    EXPECT_EQ(Attr(styles, "//style:style[@style:name='NVPageBreak']/style:paragraph-properties",
                   "fo:break-before"),
              "page");
    // A description is kept on the page of the equation that follows it.
    EXPECT_EQ(Attr(styles, "//style:style[@style:name='Calculation_20_Description']/style:paragraph-properties",
                   "fo:keep-with-next"),
              "always");
    // An ODF style refers to a font by its declaration; exactly one is expected for each family,
    // however many styles use it.
    EXPECT_EQ(Count(styles, "//office:font-face-decls/style:font-face[@style:name='DejaVu Sans']"), 1u);
    EXPECT_EQ(Count(styles, "//office:font-face-decls/style:font-face[@style:name='New Computer Modern Math']"), 1u);
    // Two display levels make a second-level heading show its parent's number too, as in 1.2.
    EXPECT_EQ(Attr(styles, "//text:outline-level-style[2]", "text:display-levels"), "2");
    EXPECT_EQ(Attr(styles, "//text:outline-level-style[3]", "style:num-format"), "1");
    EXPECT_EQ(Attr(styles, "//text:outline-level-style[1]", "style:num-suffix"), " ");
    // The first-page master is made for documents with a cover, and this case has none.
    EXPECT_EQ(Count(styles, "//style:master-page[@style:name='NVFirstPage']"), 0u);
    EXPECT_EQ(std::string(meta.select_node("//office:meta/dc:title").node().text().get()), "Beam check");
    EXPECT_EQ(std::string(meta.select_node("//office:meta/meta:initial-creator").node().text().get()),
              "A. Engineer");
  }
}

// Covers what the default case leaves out in ODF: a logo table in the header, margins raised by
// the header and footer, and a cover page with its own master page.
TEST(OfficeOdt, CenteredLogoHeaderLinesCoverAndRaisedMargins) {
  TOfficeCase c;
  WriteJpeg(c.Folder / "logo.jpg", 400, 100);
  c.Options.HeaderImage = "logo.jpg";
  c.Options.HeaderImagePosition = "center";
  c.Options.HeaderLines = {"Line one", "Line two", ""};
  c.Options.FooterLines = {"", "Footer two"};
  c.Options.MarginBottom = 15;
  // The header's own font size sets the room it needs: 10 pt x 3 lines x 1.5 = 45 pt, or 15.875
  // mm, to which 10 mm are added.
  c.Options.Fonts[dsHeader].Size = 10;
  c.Meta.HasCover = true;
  const std::string odt = c.Restyle("logo.odt");
  pugi::xml_document styles, manifest;
  ZipEntryXml(odt, "styles.xml", styles);
  ZipEntryXml(odt, "META-INF/manifest.xml", manifest);

  // 10 pt header: 15.875 mm + 10 mm; 9 pt footer line: 19.525 mm.
  EXPECT_EQ(Attr(styles, "//style:page-layout-properties", "fo:margin-top"), "25.875mm");
  EXPECT_EQ(Attr(styles, "//style:page-layout-properties", "fo:margin-bottom"), "19.525mm");
  // 10 pt x 3 x 1.3 = 39 pt = 13.758333... mm, written with 15 significant digits.
  EXPECT_EQ(Attr(styles, "//style:header-footer-properties", "fo:min-height"), "13.7583333333333mm");

  // An XPath prefix that the checks below extend, so that they look only inside the header of the
  // first master page.
  const char* table = "//style:master-page[1]/style:header/table:table[@table:name='NVHeaderTable']";
  ASSERT_EQ(Count(styles, table), 1u);
  EXPECT_EQ(Attr(styles, (std::string(table) + "/table:table-column").c_str(), "table:number-columns-repeated"), "3");
  // With a centred logo the left cell holds an empty paragraph, the middle one the picture and the
  // right one the text.
  EXPECT_EQ(Count(styles, (std::string(table) + "//table:table-cell[1]/text:p/*").c_str()), 0u);
  EXPECT_EQ(Attr(styles, (std::string(table) + "//table:table-cell[2]//draw:frame").c_str(), "svg:width"), "30mm");
  EXPECT_EQ(Attr(styles, (std::string(table) + "//table:table-cell[2]//draw:frame").c_str(), "svg:height"), "7.5mm");
  // Two of the three header lines are set; the empty one gets no paragraph.
  EXPECT_EQ(Count(styles, (std::string(table) + "//table:table-cell[3]/text:p[@text:style-name='NVHeader']").c_str()),
            2u);
  EXPECT_EQ(Attr(styles, "//style:style[@style:name='NVHeaderImage']/style:paragraph-properties", "fo:text-align"),
            "center");
  // One paragraph for "Footer two" and one for the page number; the empty first line adds none.
  EXPECT_EQ(Count(styles, "//style:master-page[1]/style:footer/text:p"), 2u);
  // ODF lists each file of the package in the manifest, so the added picture needs an entry with
  // its media type.
  EXPECT_EQ(Attr(manifest, "//manifest:file-entry[@manifest:full-path='Pictures/nv-header.png']",
                 "manifest:media-type"),
            "image/png");
  EXPECT_FALSE(ZipEntryText(odt, "Pictures/nv-header.png").empty());

  // The name is read from the file, so the test does not depend on what pandoc calls its master
  // page.
  const std::string master = Attr(styles, "//office:master-styles/style:master-page[1]", "style:name");
  // The cover page is followed by the ordinary master page, which brings the running header and
  // footer back from the second page on.
  EXPECT_EQ(Attr(styles, "//style:master-page[@style:name='NVFirstPage']", "style:next-style-name"), master);
  // Sharing the page layout gives the cover the same size and margins as the other pages.
  EXPECT_EQ(Attr(styles, "//style:master-page[@style:name='NVFirstPage']", "style:page-layout-name"),
            Attr(styles, "//office:master-styles/style:master-page[1]", "style:page-layout-name"));
  // No children means no header and no footer on the cover.
  EXPECT_EQ(Count(styles, "//style:master-page[@style:name='NVFirstPage']/*"), 0u);
  // A paragraph of this style starts a page with the master page it names; this is how the cover
  // selects its page.
  EXPECT_EQ(Attr(styles, "//style:style[@style:name='NVCoverStart']", "style:master-page-name"), "NVFirstPage");

  // Properties keep the schema order: paragraph before text, header style before footer style.
  pugi::xml_node image = styles.select_node("//style:style[@style:name='NVHeaderImage']").node();
  // The ODF schema fixes this order, so properties added later must be inserted at their place and
  // not just appended.
  EXPECT_STREQ(image.first_child().name(), "style:paragraph-properties");
  EXPECT_STREQ(image.last_child().name(), "style:text-properties");
  // next_sibling looks only forward, so the check fails when the footer style stands before the
  // header style.
  for (pugi::xpath_node layout : styles.select_nodes("//style:page-layout[style:footer-style]"))
    EXPECT_TRUE(layout.node().child("style:header-style").next_sibling("style:footer-style"));
}

// The margin is the larger of the set value and what the header needs, 24.2875 mm at 9 pt. So 30
// mm stays, 20 mm is raised once a line is set, and a rule alone needs no room.
TEST(OfficeTemplate, TopMarginStaysWhenItIsAlreadyLargeEnoughOrNothingIsInTheHeader) {
  struct {
    double Top;
    bool Line, Rule;
    const char* Expected;
  } cases[] = {{30, true, false, "30mm"}, {20, false, true, "20mm"}, {20, true, false, "24.2875mm"}};
  for (const auto& row : cases) {
    TOfficeCase c;
    c.Options.MarginTop = row.Top;
    c.Options.HeaderRule = row.Rule;
    // One set line reserves the same room as three: 9 x 3 x 1.5 = 40.5 pt or 14.2875 mm, plus 10
    // mm.
    if (row.Line) c.Options.HeaderLines[0] = "Header";
    const std::string odt = c.Restyle("margin.odt");
    pugi::xml_document styles;
    ZipEntryXml(odt, "styles.xml", styles);
    EXPECT_EQ(Attr(styles, "//style:page-layout-properties", "fo:margin-top"), row.Expected) << row.Top;
  }
}

// The test creates neither image, so the first row also shows that the folder is checked before
// the existence of the file.
TEST(OfficeTemplate, HeaderImageMustStayInTheDocumentFolderAndExist) {
  struct {
    const char* Image;
    const char* Message;
  } cases[] = {{"../logo.jpg", "Header image is outside the document folder."},
               {"missing.jpg", "Header image not found: missing.jpg"}};
  for (const auto& row : cases) {
    TOfficeCase c;
    c.Options.HeaderImage = row.Image;
    try {
      c.Restyle("image.docx");
      ADD_FAILURE() << row.Image;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), row.Message);
    }
  }
}

TEST(OfficeTemplate, PngLogoIsDrawnByTypstAndFittedToItsBox) {
  TOfficeCase c;
  std::vector<unsigned char> pixels(400 * 100 * 3, 200);
  // The last argument is the length of a pixel row in bytes: 400 pixels of three bytes.
  stbi_write_png((c.Folder / "logo.png").c_str(), 400, 100, 3, pixels.data(), 400 * 3);
  c.Options.HeaderImage = "logo.png";
  // The box is 40 x 20 mm and the logo 4:1, so the width is the limit: 40 mm wide and 10 mm high,
  // half of the height allowed.
  c.Options.HeaderImageWidth = 40;
  c.Options.HeaderImageHeight = 20;
  const std::string docx = c.Restyle("png.docx");
  // The first four bytes of the PNG signature show that the entry really holds a PNG and not just
  // the name of one.
  EXPECT_EQ(ZipEntryText(docx, "word/media/nv-header.png").substr(0, 4), "\x89PNG");
  pugi::xml_document header;
  ZipEntryXml(docx, "word/nv-header.xml", header);
  // typst draws the logo 170 mm wide; the fit keeps the 4:1 shape inside 40 x 20 mm.
  EXPECT_EQ(Attr(header, "//wp:extent", "cx"), "1440000");
  // 10 mm is 360000 EMU; the margin of 3600, a tenth of a millimetre, allows for a drawn picture
  // of whole pixels whose shape is not exactly 4:1.
  EXPECT_NEAR(std::stod(Attr(header, "//wp:extent", "cy")), 360000, 3600);
}

TEST(OfficeTemplate, TextThatXmlForbidsIsRemovedFromHeaderFooterAndProperties) {
  // The literal is split after \x01 because "b" is a hex digit and would join the escape. XML 1.0
  // forbids the control characters 01 and 1F but allows tab and newline, which stay.
  EXPECT_EQ(ToDOMString(std::string("a\x01" "b\x1f" "c\td\n", 8)), "abc\td\n");
  // Removed are U+FFFE, which XML does not allow, a surrogate encoded in UTF-8, and a lone FF
  // byte, which is not UTF-8 at all; the valid two-byte character stays whole.
  EXPECT_EQ(ToDOMString("\xEF\xBF\xBE" "x\xED\xA0\x80" "y\xC3\xA9\xFF"), "xy\xC3\xA9");
  // Escaping also drops forbidden characters, so its callers need no separate pass for that.
  EXPECT_EQ(XmlEscape("<a & \"b\">\x02"), "&lt;a &amp; &quot;b&quot;&gt;");
  EXPECT_EQ(OfficeNumberText(25.875), "25.875");
  EXPECT_EQ(OfficeNumberText(10.0 * 3 * 1.3 * 25.4 / 72), "13.7583333333333");
  // Under a German locale printf-style output would give "19,525", which is no valid length in the
  // XML. Where that locale is not installed, newlocale returns null and the check is skipped.
  if (locale_t comma = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr)) {
    const locale_t previous = uselocale(comma);
    EXPECT_EQ(OfficeNumberText(19.525), "19.525");
    // The previous locale is put back first, because a locale must not be freed while the thread
    // uses it.
    uselocale(previous);
    freelocale(comma);
  }

  for (const char* name : {"ctl.docx", "ctl.odt"}) {
    TOfficeCase c;
    // The forbidden characters sit inside the text, so the result shows that they are dropped
    // without cutting off what follows.
    c.Options.HeaderLines[0] = "Rev\x01 A";
    c.Options.FooterLines[0] = "Page\x0b";
    c.Meta.Title = "Title\x07";
    c.Meta.Author = "Au\x1bthor";
    const std::string package = c.Restyle(name);
    const bool docx = std::string(name).ends_with(".docx");
    pugi::xml_document header, props;
    // In a docx the header is a part of its own, while ODF keeps it in styles.xml within the
    // master page.
    ZipEntryXml(package, docx ? "word/nv-header.xml" : "styles.xml", header);
    ZipEntryXml(package, docx ? "docProps/core.xml" : "meta.xml", props);
    EXPECT_NE(std::string(header.select_node(docx ? "//w:t" : "//style:header/text:p").node().text().get()).find("Rev A"),
              std::string::npos);
    EXPECT_EQ(std::string(props.select_node("//dc:title").node().text().get()), "Title");
  }
}

namespace {

// An archive with the given entries; a link entry carries the Unix link mode.
void WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files,
              const std::string& linkName = "") {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  // libzip does not copy the buffers and reads them only in zip_close, so the data must stay alive
  // and unmoved until then. The reserve, with one place more for the link, keeps push_back from
  // moving strings whose addresses were already handed over.
  std::vector<std::string> keep;
  keep.reserve(files.size() + 1);
  auto add = [&](const std::string& name, const std::string& data) {
    keep.push_back(data);
    // The final 0 leaves the buffer with the caller; libzip must not free memory that belongs to a
    // std::string.
    zip_source_t* source = zip_source_buffer(archive, keep.back().data(), keep.back().size(), 0);
    return zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  };
  for (const auto& [name, data] : files) ASSERT_GE(add(name, data), 0) << name;
  if (!linkName.empty()) {
    // A symbolic link in a zip is an ordinary entry whose data is the link target.
    const zip_int64_t index = add(linkName, "/etc/passwd");
    // The upper 16 bits of the attributes hold the Unix mode, hence the shift; 0120777 is a
    // symbolic link with all permissions.
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     (0120777u) << 16);
  }
  // The archive is written only here, so this is also where write errors appear.
  ASSERT_EQ(zip_close(archive), 0);
}

}  // namespace

// The rows hold a name that climbs out at once, one that first enters a folder and then climbs
// past it, an absolute path, and a symbolic link with an ordinary name. The link shows that
// checking names alone is not enough.
TEST(OfficeTemplate, UnsafeArchivesAreRefusedWithoutWritingOutsideTheWorkFolder) {
  struct {
    std::vector<std::pair<std::string, std::string>> Files;
    std::string Link;
  } cases[] = {
      {{{"mimetype", "x"}, {"../escaped.txt", "evil"}}, ""},
      {{{"mimetype", "x"}, {"word/../../escaped.txt", "evil"}}, ""},
      {{{"/tmp/escaped-absolute.txt", "evil"}}, ""},
      {{{"mimetype", "x"}}, "styles.xml"},
  };
  for (const auto& row : cases) {
    TTestFolder outer;
    // The work folder lies inside another test folder, so files written next to it can be looked
    // for.
    const std::string work = outer / "work";
    ASSERT_TRUE(FileSystem::MakeDirectory(work));
    const std::string package = work + "/document.odt";
    WriteZip(package, row.Files, row.Link);
    try {
      ApplyOfficeTemplate(package, work + "/package", outer / "report.calc", work, DefaultDocumentOptions(),
                          TDocumentMetadata(), false);
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
      // Only the start of the message is compared, since its end depends on the row.
      EXPECT_NE(std::string(e.what()).find("The office package holds an unsafe entry: "), std::string::npos)
          << e.what();
    }
    EXPECT_FALSE(PathExists(outer / "escaped.txt"));
    EXPECT_FALSE(PathExists("/tmp/escaped-absolute.txt"));
    // Nothing was unpacked at all: the names are checked before the first file is written.
    EXPECT_FALSE(PathExists(work + "/package/mimetype"));
    // This is the name of the link entry in the last row; no link may be left behind either.
    EXPECT_FALSE(PathExists(work + "/package/styles.xml"));
  }
}

// The bound applies to all entries together: each file of 300000 bytes is below 500000, but the
// two add up to 600000.
TEST(OfficeTemplate, UnpackingStopsAtTheSizeBound) {
  TTestFolder folder;
  const std::string package = folder / "big.docx";
  WriteZip(package, {{"a.bin", std::string(300000, 'a')}, {"b.bin", std::string(300000, 'b')}});
  try {
    UnzipPackage(package, folder / "out", 500000);
    ADD_FAILURE() << "accepted";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "The office package is too large to unpack.");
  }
  // The stated sizes are added up before the first byte is written.
  EXPECT_FALSE(PathExists(folder / "out/a.bin"));
  // A total equal to the bound is still accepted.
  UnzipPackage(package, folder / "ok", 600000);
  EXPECT_EQ(ReadWhole(folder / "ok/b.bin").size(), 300000u);
}

TEST(OfficeTemplate, EntryThatInflatesBeyondItsStatedSizeIsStoppedThere) {
  TTestFolder folder;
  const std::string package = folder / "bomb.docx";
  // A megabyte of one letter compresses to very little, so the archive itself stays small.
  WriteZip(package, {{"word/document.xml", std::string(1 << 20, 'a')}});
  // A zip bomb states a small size in both headers and inflates to far more.
  std::string bytes = ReadWhole(package);
  // Overwrites the four-byte uncompressed size in a header found by its signature. The first match
  // is the right one, as the archive has a single entry.
  auto stateSize = [&](const std::string& signature, std::size_t offset) {
    const std::size_t header = bytes.find(signature);
    ASSERT_NE(header, std::string::npos);
    // Zip numbers are little-endian: 1000 is 0x03E8, stored as E8 03 00 00.
    const char small[4] = {static_cast<char>(1000 & 0xFF), static_cast<char>(1000 >> 8), 0, 0};
    bytes.replace(header + offset, 4, small, 4);
  };
  // The size stands 22 bytes into the local header and 24 bytes into the central directory record.
  // Both are changed, so they agree with each other and only the data contradicts them.
  stateSize("PK\x03\x04", 22);
  stateSize("PK\x01\x02", 24);
  WriteWhole(package, bytes);
  try {
    UnzipPackage(package, folder / "out");
    ADD_FAILURE() << "accepted";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "The office package entry word/document.xml holds more than its stated size.");
  }
  // Part of the file may already be on disk when the excess is noticed, but never more than the
  // stated 1000 bytes.
  EXPECT_LE(FileSystem::StatPath(folder / "out/word/document.xml").Size, 1000);
}

TEST(OfficeTemplate, DeeplyNestedEntryIsRefusedBeforeAnyFolderIsMade) {
  // Builds a name with the given number of folders: nested(2) is "a/a/part.xml".
  auto nested = [](int levels) {
    std::string name;
    for (int k = 0; k < levels; ++k) name += "a/";
    return name + "part.xml";
  };
  TTestFolder folder;
  const std::string fits = folder / "fits.docx";
  // 64 folders is the deepest name accepted, so the limit is tested at its edge.
  WriteZip(fits, {{nested(64), "x"}});
  // The outcome is empty when the unpacking succeeds and the error's message when it throws.
  EXPECT_EQ(WorkerStackOutcome([&] { UnzipPackage(fits, folder / "fits"); }), "");
  EXPECT_EQ(ReadWhole(folder / ("fits/" + nested(64))), "x");
  // 24,000 levels, as a hostile package may hold: a clear refusal, on the export's stack.
  const std::string deep = folder / "deep.docx";
  WriteZip(deep, {{"mimetype", "x"}, {nested(24000), "y"}});
  EXPECT_EQ(WorkerStackOutcome([&] { UnzipPackage(deep, folder / "deep"); }),
            "The office package holds an entry nested more than 64 folders deep.");
  // mimetype comes first and is harmless, yet it must not be unpacked: the depth of all names is
  // checked before anything is written.
  EXPECT_FALSE(PathExists(folder / "deep/mimetype"));
  EXPECT_FALSE(PathExists(folder / "deep/a"));
}

// /dev/full is a Linux device that opens normally and fails each write for lack of space. With so
// few bytes a buffered writer may learn of this only on flush or close, so the error must be
// checked there too.
TEST(OfficeTemplate, WritersOnAFullDiskNameTheSystemsReason) {
  TTestFolder folder;
  const std::string source = folder / "logo.png";
  WriteWhole(source, "bytes");
  pugi::xml_document doc;
  doc.append_child("w:document");
  const std::pair<const char*, std::function<void()>> writers[] = {
      {"WriteTextFile", [] { WriteTextFile("/dev/full", "text"); }},
      {"CopyPackageFile", [&] { CopyPackageFile(source, "/dev/full"); }},
      {"SaveXmlDocument", [&] { SaveXmlDocument(doc, "/dev/full"); }},
  };
  for (const auto& [name, write] : writers) {
    SCOPED_TRACE(name);
    try {
      write();
      ADD_FAILURE() << "written";
    } catch (const FileSystem::EFileError& e) {
      EXPECT_NE(std::string(e.what()).find("/dev/full: No space left on device"), std::string::npos) << e.what();
    }
  }
}

TEST(OfficeTemplate, DocxRepackKeepsEveryEntryAndAddsNoMimetype) {
  TOfficeCase c;
  // The untouched package comes from the same Markdown as the restyled one, so its entry names are
  // what the repacking has to keep.
  const std::string before = MakePandocPackage(c.Folder, "orig.docx");
  std::vector<std::string> names;
  for (const TZipEntry& e : ZipEntries(before)) names.push_back(e.Name);
  const std::string docx = c.Restyle("repack.docx");
  std::vector<std::string> after;
  for (const TZipEntry& e : ZipEntries(docx)) after.push_back(e.Name);
  // Tests for inclusion and not equality, because restyling adds parts of its own such as the
  // footer.
  for (const std::string& name : names)
    EXPECT_NE(std::find(after.begin(), after.end(), name), after.end()) << name;
  // The mimetype entry belongs to ODF packages and has no place in a docx.
  EXPECT_EQ(std::find(after.begin(), after.end(), "mimetype"), after.end());
  EXPECT_NE(std::find(after.begin(), after.end(), "word/nv-footer.xml"), after.end());

  // The extension selects the format in any letter case.
  const std::string upper = c.Folder / "REPORT.DOCX";
  // The rename moves the untouched package, so its path in "before" is not valid from here on.
  ASSERT_EQ(std::rename(before.c_str(), upper.c_str()), 0);
  ApplyOfficeTemplate(upper, c.Folder / "upper-package", c.Document, c.Folder.Path, c.Options, c.Meta, true);
  pugi::xml_document document;
  ZipEntryXml(upper, "word/document.xml", document);
  // pandoc's package was not restyled before, so landscape here shows that the upper-case
  // extension was taken for docx.
  EXPECT_EQ(Attr(document, "//w:sectPr/w:pgSz", "w:orient"), "landscape");
}
