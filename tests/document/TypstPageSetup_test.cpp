// Typst page set-up: the default page, room for matrices, header and footer lines, header image, fonts.

#include "document/TypstPageSetup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TempFolder.h"

namespace {

// The value text of a "#let name = value" line of the set-up.
std::string LetValue(const std::string& setup, const std::string& name) {
  // A missing name gives the same empty string as a line with an empty value, so a comparison with
  // a non-empty text also proves that the line exists.
  std::string key = "#let " + name + " = ";
  std::size_t at = setup.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  // The value runs to the end of its line. If no newline follows, the count stays huge and substr
  // stops at the end of the set-up.
  return setup.substr(at, setup.find('\n', at) - at);
}

// Returns the text between the brackets of the margin tuple. The 19 is the length of the searched
// prefix, and the first closing bracket ends the value, so a margin written with brackets of its
// own would be cut short.
std::string PageMargins(const std::string& setup) {
  std::size_t at = setup.find("#set page(margin: (");
  return at == std::string::npos ? "" : setup.substr(at + 19, setup.find(')', at) - at - 19);
}

// Turns the outcome of a set-up into text: the message of the exception, or an empty string when
// the page was built. The matrix flag is fixed to false here.
std::string SetupError(const TDocumentOptions& o, const std::string& file = "/tmp/doc.calc", bool landscape = false) {
  try {
    BuildTypstPageSetup(o, file, false, landscape);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(TypstPageSetup, DefaultPage) {
  std::string s = BuildTypstPageSetup(DefaultDocumentOptions(), "/tmp/doc.calc", false, false);
  // 20 mm is 20 / 25.4 * 72 = 56.6929133858268 pt. Top and bottom are written in points, while
  // left and right stay in millimetres.
  EXPECT_EQ(PageMargins(s), "top: 56.6929133858268pt, bottom: 56.6929133858268pt, left: 20mm, right: 20mm");
  EXPECT_EQ(LetValue(s, "nv-continuation-header-offset"), "0pt");
  EXPECT_EQ(LetValue(s, "nv-header-color"), "rgb(\"#526070\")");
  EXPECT_NE(s.find("#show math.equation: set text(fill: nv-header-color)\n])]\n"), std::string::npos);
  EXPECT_NE(s.find("#align(center)[#counter(page).display(\"1\")]\n]\n"), std::string::npos);
  EXPECT_NE(s.find("#set text(font: \"DejaVu Sans\", size: 10pt, fill: rgb(\"#000000\"))\n"), std::string::npos);
  EXPECT_NE(s.find("#show heading.where(level: 2): set text(font: \"DejaVu Sans\", size: 14pt, fill: rgb(\"#000000\"))\n"),
            std::string::npos);
}

TEST(TypstPageSetup, MatrixRoomAndHeaderLines) {
  TDocumentOptions o = DefaultDocumentOptions();
  // Only the third argument differs from the default page, and the top margin grows from 56.69 pt
  // to 58.17 pt.
  std::string s = BuildTypstPageSetup(o, "/tmp/doc.calc", true, false);
  EXPECT_EQ(LetValue(s, "nv-margin-top"), "58.1732283464567pt");

  o.HeaderLines[0] = std::string(100, 'x');  // 900 pt of text on 481.9 pt: two lines, H = 27
  s = BuildTypstPageSetup(o, "/tmp/doc.calc", false, false);
  // The offset is the header height H plus 5 pt: 27 + 5 = 32.
  EXPECT_EQ(LetValue(s, "nv-continuation-header-offset"), "32pt");
  // Empty lines before the last filled one keep their place, so the header is three lines high: 3
  // * 13.5 + 5 = 45.5. Below, the empty lines after "A" are dropped and only one line counts.
  o.HeaderLines = {"", "", "C"};
  s = BuildTypstPageSetup(o, "/tmp/doc.calc", false, false);
  EXPECT_EQ(LetValue(s, "nv-continuation-header-offset"), "45.5pt");  // three lines of 13.5 pt
  EXPECT_NE(s.find("#text(\"\")#linebreak()#text(\"\")#linebreak()#text(\"C\")])]"), std::string::npos);
  o.HeaderLines = {"A", "", ""};
  o.HeaderRule = true;
  s = BuildTypstPageSetup(o, "/tmp/doc.calc", false, false);
  EXPECT_EQ(LetValue(s, "nv-continuation-header-offset"), "25.5pt");  // 13.5 + 7 + 5
  EXPECT_NE(s.find("#text(\"A\")#block(above: 3pt)[#line(length: 100%, stroke: 0.4pt + rgb(\"#9ba5af\"))]])]"),
            std::string::npos);
}

TEST(TypstPageSetup, FooterAndLandscape) {
  TDocumentOptions o = DefaultDocumentOptions();
  o.FooterLines = {"Left footer", "Second"};
  o.FooterRule = true;
  // 5 mm is about 14.2 pt, less than the footer needs, so the bottom margin is raised to the
  // computed 60 pt.
  o.MarginBottom = 5;
  std::string s = BuildTypstPageSetup(o, "/tmp/doc.calc", false, true);
  // F = 2 * 9 * 1.5 + 7 = 34; bottom = (34 + 8) / 0.7 = 60.
  EXPECT_EQ(PageMargins(s), "top: 56.6929133858268pt, bottom: 60pt, left: 20mm, right: 20mm");
  // The footer rule comes before the text with its gap below it, the reverse of the header, where
  // the rule follows the text with its gap above. The page number moves into a column of its own
  // on the right.
  EXPECT_NE(s.find("#grid(columns: (1fr, auto), column-gutter: 6mm, [#block(below: 3pt)[#line(length: 100%, stroke: 0.4pt + "
                   "rgb(\"#9ba5af\"))]#text(\"Left footer\")#linebreak()#text(\"Second\")], [#counter(page).display(\"1\")])\n"),
            std::string::npos);
  // Landscape leaves 180 mm for top and bottom together.
  o = DefaultDocumentOptions();
  // 90 + 90 = 180 mm meets the limit exactly and still passes.
  o.MarginTop = o.MarginBottom = 90;
  EXPECT_EQ(SetupError(o, "/tmp/doc.calc", true), "");
  // 180.5 mm together is too much for a landscape page, but this call asks for portrait, where the
  // greater height leaves enough room.
  o.MarginTop = 90.5;
  EXPECT_EQ(SetupError(o, "/tmp/doc.calc", false), "");
  // An 80 mm logo with a rule needs 255.9 pt (90.3 mm) at the top; the room
  // checks run before the image file is looked for.
  o.MarginTop = 20;
  // The bottom margin is still 90 mm from above, so 90.3 + 90 = 180.3 mm goes just past the 180 mm
  // limit. The file is missing in both calls, which is what lets the two messages show the order
  // of the checks.
  o.HeaderImage = "missing.png";
  o.HeaderImageHeight = 80;
  o.HeaderRule = true;
  EXPECT_EQ(SetupError(o, "/tmp/doc.calc", true),
            "Header, footer and margins leave less than 30 mm for document content. Reduce their sizes or margins.");
  // Without the rule the header fits again, so the set-up gets as far as looking for the file.
  o.HeaderRule = false;
  EXPECT_EQ(SetupError(o, "/tmp/doc.calc", true), "Header image not found: missing.png");
}

TEST(TypstPageSetup, HeaderImageRoomAndPaths) {
  TTempFolder folder;
  folder.Write("img/logo.png", "png");
  // Write gives back the path of the new file. The set-up resolves image names against the folder
  // of this document.
  const std::string doc = folder.Write("report.calc", "");
  TDocumentOptions o = DefaultDocumentOptions();
  o.HeaderImage = "img/logo.png";
  o.HeaderImageWidth = 60;
  o.HeaderLines[0] = "Title";
  std::string s = BuildTypstPageSetup(o, doc, false, false);
  // The leading slash makes the path start at Typst's project root rather than at the source file.
  // The logo column takes its own width and the text gets the rest.
  EXPECT_NE(s.find("#grid(columns: (auto, 1fr), column-gutter: 6mm, align: horizon, [#image(\"/img/logo.png\", width: "
                   "60mm, height: 12mm, fit: \"contain\")], [#text(\"Title\")])])]"),
            std::string::npos);
  // A centred logo needs an equal flexible column on both sides, so the grid has three columns and
  // a narrower gutter.
  o.HeaderImagePosition = "center";
  EXPECT_NE(BuildTypstPageSetup(o, doc, false, false).find("#grid(columns: (1fr, auto, 1fr), column-gutter: 4mm"),
            std::string::npos);
  o.HeaderImagePosition = "right";
  EXPECT_NE(BuildTypstPageSetup(o, doc, false, false).find("[#text(\"Title\")], [#image("), std::string::npos);

  o.HeaderImagePosition = "left";
  // 210 - 2 * 70 = 70 mm, and 70 - 60 for the logo - 6 for the gutter leaves the 4 mm.
  o.MarginLeft = o.MarginRight = 70;  // W = 70 mm, 4 mm left for text
  EXPECT_EQ(SetupError(o, doc), "Header logo and margins leave too little room for text. Reduce the logo width or margins.");
  // With no header text the room beside the logo does not matter; the logo alone has to fit, and
  // 60 mm does in 70 mm. At 71 mm it no longer does.
  o.HeaderLines[0] = "";
  EXPECT_EQ(SetupError(o, doc), "");
  o.HeaderImageWidth = 71;
  EXPECT_EQ(SetupError(o, doc), "Header image width exceeds the printable page width.");

  o = DefaultDocumentOptions();
  o.HeaderImage = "logo.png";
  EXPECT_EQ(SetupError(o, doc), "Header image not found: logo.png");
  // The path climbs one level above the document folder. No such file was written there, yet the
  // message is about the folder and not about a missing image.
  o.HeaderImage = "img/../../outside.png";
  EXPECT_EQ(SetupError(o, doc), "header-image must be inside the document folder.");
  // A link inside the folder that leads out of it is refused too.
  TTempFolder outside;
  outside.Write("secret.png", "png");
  // Path is joined by plain concatenation here, so it has to end with a separator.
  std::filesystem::create_directory_symlink(outside.Path, folder.Path + "linked");
  o.HeaderImage = "linked/secret.png";
  EXPECT_EQ(SetupError(o, doc), "header-image must be inside the document folder.");
  std::filesystem::create_symlink(outside.Path + "secret.png", folder.Path + "logo-link.png");
  o.HeaderImage = "logo-link.png";
  EXPECT_EQ(SetupError(o, doc), "header-image must be inside the document folder.");
  // A relative link target is resolved from the folder of the link, so this one ends at
  // img/logo.png inside the document folder and is accepted. Links as such are not refused, only
  // those that lead out.
  std::filesystem::create_symlink("img/logo.png", folder.Path + "inner-link.png");
  o.HeaderImage = "inner-link.png";
  EXPECT_EQ(SetupError(o, doc), "");
}

TEST(TypstPageSetup, FontHelpers) {
  TFontOptions f{"Liberation \"Sans\"", "#102030", 10.5};
  // The quotes in the family name must be escaped, or they would end the Typst string early.
  EXPECT_EQ(TypstFontSpec(f), "font: \"Liberation \\\"Sans\\\"\", size: 10.5pt, fill: rgb(\"#102030\")");
  // Numbers are written with 15 significant digits, so the trailing 2677 is rounded to 268.
  EXPECT_EQ(TypstNumber(56.69291338582677), "56.6929133858268");

  // A header item has two runs, a label in the description font and a formula in the math font.
  // The cases below change one setting at a time to show which run is rewritten.
  const std::string item = "#text(size: 9pt, fill: rgb(\"#526070\"), \"Load\")#text(size: 12pt)[$x$]";
  TDocumentOptions o = DefaultDocumentOptions();
  // Size 0 keeps the sizes of the item, and with the default fonts nothing has to be written anew.
  EXPECT_EQ(TypstHeaderText(item, o, 0), item);
  // The size given is that of the formula, and the label keeps its proportion to it: 14 * 9 / 12 =
  // 10.5.
  EXPECT_EQ(TypstHeaderText(item, o, 14),
            "#text(font: \"DejaVu Sans\", size: 10.5pt, fill: rgb(\"#526070\"), \"Load\")"
            "#text(font: \"New Computer Modern Math\", size: 14pt, fill: rgb(\"#000000\"))[$x$]");
  o.Fonts[dsBody].Family = "Liberation Serif";  // the default description inherits the body font
  // Only the label gains a font name. Without it the run would take on the new body font, while
  // the description font itself is unchanged.
  EXPECT_EQ(TypstHeaderText(item, o, 0),
            "#text(font: \"DejaVu Sans\", size: 9pt, fill: rgb(\"#526070\"), \"Load\")#text(size: 12pt)[$x$]");
  o = DefaultDocumentOptions();
  o.Fonts[dsMath].Color = "#ff0000";
  // Now only the formula run is rewritten, with its 12 pt kept.
  EXPECT_EQ(TypstHeaderText(item, o, 0),
            "#text(size: 9pt, fill: rgb(\"#526070\"), \"Load\")"
            "#text(font: \"New Computer Modern Math\", size: 12pt, fill: rgb(\"#ff0000\"))[$x$]");
}
