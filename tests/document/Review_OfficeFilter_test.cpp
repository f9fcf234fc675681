// The export filter with the real pandoc: captions of images laid side by side.

#include <gtest/gtest.h>
#include <zip.h>

#include <string>

#include "OfficePackageSupport.h"
#include "document/OfficeMarkup.h"

namespace {

const std::string FilterPath = std::string(ZIDAZIVAV_SOURCE_DIR) + "/resources/assets/office-export.lua";

// The text of the main XML part of the package pandoc makes of `markdown` in `folder`.
std::string ConvertIn(const TTestFolder& folder, const std::string& markdown, const std::string& format) {
  WriteWhole(folder / "in.md", markdown);
  const std::string output = folder / ("out." + format);
  std::string log;
  EXPECT_TRUE(ProvidedBy("/usr/bin/pandoc", "pandoc"));
  RunOfficeTool("/usr/bin/pandoc",
                {"--from=markdown+tex_math_dollars+fenced_divs+bracketed_spans+pipe_tables+table_captions",
                 "--to=" + format, "--standalone", "--lua-filter=" + FilterPath, "--output=" + output,
                 folder / "in.md"},
                folder.Path, log);
  EXPECT_EQ(log, "");
  return ZipEntryText(output, format == "docx" ? "word/document.xml" : "content.xml");
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

// A row of images (and a plot beside a result) keeps every caption in both formats, and each
// image is embedded once.
TEST(ReviewOfficeFilter, SideBySideImagesKeepTheirCaptions) {
  TTestFolder folder;
  WriteJpeg(folder / "left.jpg", 40, 20);
  WriteJpeg(folder / "right.jpg", 20, 20);
  const std::string markdown =
      ":::: {.nv-parallel}\n"
      "::: {.nv-cell}\n![Left view](<" + folder / "left.jpg" + ">){width=40mm}\n:::\n"
      "::: {.nv-cell}\n![Calculation plot](<" + folder / "right.jpg" + ">){width=100%}\n\n\n:::\n"
      "::: {.nv-cell}\n![](<" + folder / "right.jpg" + ">){width=20mm}\n:::\n"
      "::::\n";
  for (const char* format : {"docx", "odt"}) {
    SCOPED_TRACE(format);
    const std::string xml = ConvertIn(folder, markdown, format);
    EXPECT_NE(xml.find(">Calculation plot<"), std::string::npos);
    EXPECT_NE(xml.find(">Left view<"), std::string::npos);
  }
  const std::string odt = ConvertIn(folder, markdown, "odt");
  EXPECT_EQ(Count(odt, "<draw:frame"), 3u);
  EXPECT_EQ(Count(odt, "<table:table-cell"), 3u);
}

}  // namespace
