// The export filter with the real pandoc: what each nv- construct becomes in
// the DOCX and ODT packages.

#include <gtest/gtest.h>
#include <zip.h>

#include <string>

#include "TempFolder.h"
#include "Prerequisites.h"
#include "document/OfficeMarkup.h"

namespace {

// Runs the installed pandoc with the project's Lua filter on short Markdown texts and searches the
// XML of the resulting packages. Convert writes the input, calls pandoc and passes the package to
// ZipEntry, which returns one part as a string for the tests to search. A package or part that
// cannot be read yields an empty string, so it surfaces as a failed search in the test. The
// searches are literal, so even the space before "/>" counts.
const std::string FilterPath = std::string(ZIDAZIVAV_SOURCE_DIR) + "/resources/assets/office-export.lua";

std::string ZipEntry(const std::string& archive, const std::string& name) {
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  if (!zip) return "";
  std::string text;
  zip_stat_t st;
  if (zip_stat(zip, name.c_str(), 0, &st) == 0) {
    if (zip_file_t* file = zip_fopen(zip, name.c_str(), 0)) {
      text.resize(st.size);
      const zip_int64_t n = zip_fread(file, text.data(), st.size);
      // zip_fread returns -1 on an error, which as an unsigned size would be enormous; it becomes
      // 0 here, and a short read drops the unused tail.
      text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      zip_fclose(file);
    }
  }
  zip_close(zip);
  return text;
}

// The main XML part of the package pandoc makes of `markdown`.
std::string Convert(const std::string& markdown, const std::string& format) {
  TTempFolder work;
  const std::string input = work.Write("in.md", markdown);
  const std::string output = work.Path + "out." + format;
  std::string log;
  // EXPECT rather than ASSERT, since the fatal macros return without a value and Convert returns a
  // string.
  EXPECT_TRUE(ProvidedBy("/usr/bin/pandoc", "pandoc"));
  RunOfficeTool("/usr/bin/pandoc",
                {"--from=markdown+tex_math_dollars+fenced_divs+bracketed_spans+pipe_tables+table_captions",
                 "--to=" + format, "--standalone", "--lua-filter=" + FilterPath, "--output=" + output, input},
                work.Path, log);
  // The log takes standard error too, so even a mere pandoc warning fails the test.
  EXPECT_EQ(log, "");
  return ZipEntry(output, format == "docx" ? "word/document.xml" : "content.xml");
}

// The search resumes one character after each hit, so overlapping matches count. A part such as
// "<w:tblHeader" matches as a prefix, whatever attributes follow.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

TEST(OfficeFilter, FixedTableRowsKeepEveryCell) {
  // The two fixed rows are the header H1/H2 and the body row R1a/R1b. The line break splits the
  // last cell, hence "R2b" and "more" are looked up separately.
  const std::string markdown =
      "::: {.nv-table data-fixed-rows=\"2\" data-fixed-cols=\"1\" data-widths=\"300,100\"}\n"
      "| H1 | H2 |\n| --- | --- |\n| R1a | R1b |\n| R2a | R2b[]{.nv-linebreak}more |\n\n: Caption\n\n:::\n";
  for (const char* format : {"docx", "odt"}) {
    SCOPED_TRACE(format);
    const std::string xml = Convert(markdown, format);
    for (const char* cell : {"H1", "H2", "R1a", "R1b", "R2a", "R2b", "more", "Caption"})
      EXPECT_NE(xml.find(cell), std::string::npos) << cell;
  }
  const std::string docx = Convert(markdown, "docx");
  EXPECT_EQ(Count(docx, "<w:tblHeader"), 2u);  // both fixed rows repeat as headers
  EXPECT_NE(docx.find("<w:br />"), std::string::npos);
  // The widths 300 and 100 share 7920 twentieths of a point: 7920*300/400 = 5940 and 7920*100/400
  // = 1980.
  EXPECT_NE(docx.find("<w:gridCol w:w=\"5940\" />"), std::string::npos);  // widths 3 : 1
  EXPECT_NE(docx.find("<w:gridCol w:w=\"1980\" />"), std::string::npos);
}

TEST(OfficeFilter, StylesBreaksAndBlankLines) {
  const std::string markdown =
      "::: {.nv-cover-start}\n:::\n\n::: {custom-style=\"Calculation Math\"}\n$$\nx = 1\n$$\n:::\n\n"
      "::: {.nv-blank}\n:::\n\n::: {.nv-pagebreak}\n:::\n\nAfter\n";
  const std::string odt = Convert(markdown, "odt");
  // ODF writes a space in a style name as "_20_", while the DOCX style id below simply drops it.
  EXPECT_NE(odt.find("text:style-name=\"Calculation_20_Math\""), std::string::npos);
  EXPECT_NE(odt.find("<text:p text:style-name=\"NVCoverStart\"/>"), std::string::npos);
  EXPECT_NE(odt.find("<text:p text:style-name=\"NVBlank\"/>"), std::string::npos);
  EXPECT_NE(odt.find("<text:p text:style-name=\"NVPageBreak\"/>"), std::string::npos);
  // In ODT a formula is an embedded object, so content.xml holds just the link to it.
  EXPECT_NE(odt.find("<draw:object xlink:href=\"Formula-0/\""), std::string::npos);
  const std::string docx = Convert(markdown, "docx");
  EXPECT_NE(docx.find("<w:pStyle w:val=\"CalculationMath\" />"), std::string::npos);
  EXPECT_NE(docx.find("<w:pStyle w:val=\"NVBlank\"/>"), std::string::npos);
  EXPECT_NE(docx.find("<w:br w:type=\"page\"/>"), std::string::npos);
  EXPECT_NE(docx.find("<m:oMath"), std::string::npos);
}

TEST(OfficeFilter, ContentsAndSideBySideCells) {
  // The ampersand in the title checks XML escaping. The headings carry no numbers, so "1.1" must
  // come from the export.
  const std::string markdown =
      "::: {.nv-toc title=\"Table & index\"}\n:::\n\n# First\n\n## Second\n\n"
      ":::: {.nv-parallel}\n::: {.nv-cell}\nleft\n:::\n::: {.nv-cell}\nright\n:::\n::::\n";
  const std::string docx = Convert(markdown, "docx");
  // Numbered entries with a reference to the page of their heading.
  EXPECT_NE(docx.find(">1.1 Second<"), std::string::npos);
  // "second" is the identifier pandoc derives from the heading text; the page reference works only
  // while both agree.
  EXPECT_NE(docx.find("PAGEREF second \\h"), std::string::npos);
  EXPECT_NE(docx.find("Table &amp; index"), std::string::npos);
  // One grid column for each of the two cells; an extra table or column would change the count.
  EXPECT_EQ(Count(docx, "<w:gridCol "), 2u);
  const std::string odt = Convert(markdown, "odt");
  EXPECT_NE(odt.find("<text:table-of-content"), std::string::npos);
  EXPECT_NE(odt.find(">1.1 Second<text:tab/><text:bookmark-ref text:reference-format=\"page\" "
                     "text:ref-name=\"second\">"),
            std::string::npos);
  EXPECT_EQ(Count(odt, "<table:table-cell"), 2u);
}

}  // namespace
