// The office mode of the translator: whole documents as Pandoc Markdown
// (office/<name>.calc against office/<name>.md, where "@DOC@" stands for the
// fixture folder, "@WORK@" for the asset folder and "image-MD5" for a digest
// name; ZIDAZIVAV_UPDATE_GOLDEN=1 rewrites the expected files), and the
// constructs one at a time.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>

#include "LongDocuments.h"
#include "OfficeTestSupport.h"
#include "TempFolder.h"
#include "document/CalcDoc.h"
#include "base/TextUtil.h"
#include "document/DocumentOptions.h"
#include "document/OfficeMarkup.h"
#include "document/OfficeMath.h"

namespace fs = std::filesystem;

namespace {

const std::string OfficeDir = std::string(ZIDAZIVAV_TEST_DATA) + "/office/";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Placeholders(std::string text, const std::string& work) {
  text = ReplaceAll(text, work, "@WORK@/");
  text = ReplaceAll(text, OfficeDir, "@DOC@/");
  return std::regex_replace(text, std::regex("image-[0-9a-f]{32}"), "image-MD5");
}

class OfficeGolden : public testing::TestWithParam<std::string> {};

TEST_P(OfficeGolden, MatchesExpectedMarkdown) {
  TTempFolder work;
  const std::string calc = OfficeDir + GetParam() + ".calc";
  const std::string expected = OfficeDir + GetParam() + ".md";
  const std::string actual = Placeholders(BuildOfficeMarkdown(ReadFile(calc), calc, work.Path, false), work.Path);
  const char* update = std::getenv("ZIDAZIVAV_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::ofstream(expected, std::ios::binary) << actual;
    return;
  }
  EXPECT_EQ(actual, ReadFile(expected));
}

INSTANTIATE_TEST_SUITE_P(Office, OfficeGolden, testing::Values("report", "cover"));

// Body of a document with the given lines and no front matter.
std::string Office(const std::string& body, const std::string& folder) {
  TTempFolder work;
  return BuildOfficeMarkdown(body, folder + "doc.calc", work.Path + "assets/", false);
}

TEST(OfficeMarkdown, ProseAndListsAreSeparated) {
  TTempFolder doc;
  EXPECT_EQ(Office("Intro:\n- a\n- b\nAfter.\n", doc.Path), "Intro:\n\n- a\n- b\n\nAfter.\n");
  EXPECT_EQ(Office("Intro:\n3. a\nAfter.\n", doc.Path), "Intro:\n\n3. a\n\nAfter.\n");
  EXPECT_EQ(Office("- a\n% note\nAfter.\n", doc.Path), "- a\n\nAfter.\n");
  EXPECT_EQ(Office("one\ntwo\n\nthree\n", doc.Path), "one\n\\\ntwo\n\n::: {.nv-blank}\n:::\n\nthree\n");
  EXPECT_EQ(Office("+ plus\n1) one\n", doc.Path), "\\+ plus\n\\\n1\\) one\n");
}

TEST(OfficeMarkdown, TypstTranslationIsUnchangedByTheMends) {
  TTempFolder doc;
  const std::string typst = BuildTypstDocument("Intro:\n- a\nAfter.\n", doc.Path + "doc.calc", false);
  EXPECT_NE(typst.find("#text(\"Intro:\")\n- #text(\"a\")\n#text(\"After.\")\n"), std::string::npos);
}

TEST(OfficeMarkdown, CreatesTheAssetFolderAndStopsWhenCancelled) {
  TTempFolder doc, work;
  BuildOfficeMarkdown("text\n", doc.Path + "doc.calc", work.Path + "a/b/", false);
  EXPECT_TRUE(fs::is_directory(work.Path + "a/b"));
  CancelToken token;
  token.requested = true;
  SetOfficeExportThread(&token);
  const std::string error = ErrorOf([&] { BuildOfficeMarkdown("text\n", doc.Path + "doc.calc", work.Path, false); });
  SetOfficeExportThread(nullptr);
  EXPECT_EQ(error, "Document export cancelled.");
}

// The office translation hands on the front matter it read, for the package restyling: the same
// value a reading of the document gives, so the restyle needs no reading of its own.
TEST(OfficeMarkdown, HandsOnTheFrontMatterItRead) {
  TTempFolder doc, work;
  const std::string source =
      "---\ntitle: 'Beam'\nlanguage: ES\norientation: landscape\nmargin-left: 30\ndecimals: 2\n"
      "footer-rule: true\n---\n>>\nx = 1/3\n<<\n";
  TDocumentFrontMatter front;
  const std::string markdown = BuildOfficeMarkdown(source, doc.Path + "doc.calc", work.Path, false, &front);
  EXPECT_EQ(front, ReadDocumentFrontMatter(source));
  EXPECT_EQ(front.Meta.Title, "Beam");
  EXPECT_EQ(front.Meta.Language, "es");
  EXPECT_TRUE(front.Landscape);
  EXPECT_TRUE(front.Options.FooterRule);
  EXPECT_EQ(front.Options.MarginLeft, 30);
  EXPECT_EQ(front.Decimals, 2);
  EXPECT_EQ(source.substr(front.BodyStart), ">>\nx = 1/3\n<<\n");
  EXPECT_EQ(markdown, BuildOfficeMarkdown(source, doc.Path + "doc.calc", work.Path, false));
}

// A cancel asked while a block calculates stops both translations promptly, in a cheap loop and in
// blocks of heavy built-in calls alike; uncancelled, each calculation runs far longer than the bound.
TEST(OfficeMarkdown, BothTranslationsStopSoonAfterACancel) {
  struct TCase {
    const char* Name;
    bool Office;
    std::string Block;
  };
  const std::string cheap = ">>\nfor k = 1:300000\n  y = sum([k k k k]) + max([k 1 2 3]);\nend\n<<\n";
  const std::string heavy = LongSortDocument();
  const TCase cases[] = {
      {"preview, cheap loop", false, cheap},
      {"preview, heavy built-in", false, heavy},
      {"office export, cheap loop", true, cheap},
      {"office export, heavy built-in", true, heavy},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempFolder doc, work;
    CancelToken token;
    std::future<std::string> run = std::async(std::launch::async, [&] {
      return ErrorOf([&] {
        if (!c.Office) {
          BuildTypstDocument(c.Block, doc.Path + "doc.calc", false, &token);
          return;
        }
        SetOfficeExportThread(&token);
        try {
          BuildOfficeMarkdown(c.Block, doc.Path + "doc.calc", work.Path, false);
        } catch (...) {
          SetOfficeExportThread(nullptr);
          throw;
        }
        SetOfficeExportThread(nullptr);
      });
    });
    ASSERT_EQ(run.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << run.get();
    token.requested = true;
    EXPECT_EQ(run.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    const std::string error = run.get();
    EXPECT_NE(error.find(c.Office ? "Document export cancelled." : "cancelled"), std::string::npos) << error;
  }
}

TEST(OfficeMarkdown, ErrorsCarryFileAndLine) {
  TTempFolder doc;
  EXPECT_EQ(ErrorOf([&] { Office("ok\n![x](../x.png)\n", doc.Path); }), "doc.calc:2: Image is outside the working folder.");
  EXPECT_EQ(ErrorOf([&] { Office(">>\ny = 3 +\n<<\n", doc.Path); }).rfind("doc.calc:2: calculation line 1: ", 0), 0u);
}

// Results side by side are table cells, which clip what is wider: each equation of a cell fits
// the cell, or, when a member cannot be broken to fit, the group is set one result a line.
TEST(OfficeMarkdown, ParallelResultsFitTheirCellsOrStandOneALine) {
  TTempFolder doc;
  const TDocumentOptions options = DefaultDocumentOptions();
  const double emMm = options.Fonts[dsMath].Size * 25.4 / 72;
  std::string sum = "S = 1";
  for (int i = 2; i <= 14; ++i) sum += " + " + std::to_string(i * 1111);
  const struct {
    std::string block;
    int columns;  // 0: no columns
  } cases[] = {
      {"floors = 6;\nN_G = floors*185 kN % kN % Permanent |\nN_Q = floors*62 kN % kN % Variable", 2},
      {"a = 1 |\nb = 2 |\nc = 3", 3},
      {sum + " |\nT = 2", 2},  // the sum wraps after its operators
      {"p = 1234567.891*2345678.912*3456789.123*4567891.234 |\nq = 2", 0},
      {"x = 1 |\ny = 2 |\nz = 1234567.891*2345678.912 |\nw = 3", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    const std::string md = Office(">>\n" + c.block + "\n<<\n", doc.Path);
    if (c.columns == 0) {
      EXPECT_EQ(md.find("nv-parallel"), std::string::npos) << md;
      EXPECT_EQ(md.find("nv-cell"), std::string::npos) << md;
      continue;
    }
    int cells = 0;
    for (std::size_t p = 0; (p = md.find("::: {.nv-cell}", p)) != std::string::npos; ++p) ++cells;
    EXPECT_EQ(cells, c.columns) << md;
    const double cellEm = (PageTextWidthMm(options, false) / c.columns - 3) / emMm;
    for (std::size_t p = 0; (p = md.find("$$\n", p)) != std::string::npos;) {
      const std::size_t end = md.find("\n$$", p + 3);
      const std::string tex = md.substr(p + 3, end - p - 3);
      EXPECT_LE(TeXWidthEm(tex), cellEm) << tex;
      p = end + 4;
    }
  }
}

}  // namespace
