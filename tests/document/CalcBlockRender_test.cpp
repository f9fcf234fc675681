// Calculation block rendering: result lines, chains, parallel groups, and
// golden translations of whole documents in golden-blocks/ (compared with
// <name>.typ; ZIDAZIVAV_UPDATE_GOLDEN=1 rewrites them), each compiled by typst.

#include "document/CalcBlockRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "TempFolder.h"
#include "document/CalcDoc.h"
#include "document/ChildProcess.h"
#include "engine/CalcEngine.h"
#include "interpreter/CalcProgram.h"
#include "Prerequisites.h"

namespace fs = std::filesystem;

namespace {

const fs::path BlocksDir = fs::path(ZIDAZIVAV_TEST_DATA) / "golden-blocks";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

std::size_t Count(const std::string& s, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t p = s.find(part); p != std::string::npos; p = s.find(part, p + 1)) ++n;
  return n;
}

struct TRenderFixture {
  TRenderFixture() {
    Doc.Engine = std::make_unique<TCalcEngine>();
    Doc.Program = std::make_unique<TCalcProgram>(*Doc.Engine, true);
    Doc.Options = DefaultDocumentOptions();
  }
  std::string Block(const std::vector<std::string>& lines, bool hidden = false, double size = 0) {
    return RenderCalculationBlock(Doc, lines, hidden, size);
  }
  TDocument Doc;
};

TEST(CalcBlockRender, DisplayStepsNeverMakeTheNameAStep) {
  const std::string out = RenderResultLine("A = F/2 = (10 kN)/2 = 5 kN \xE2\x80\x94 Area", true, "matrix-1", "A = F/2");
  EXPECT_TRUE(Contains(out, "#block(below: 6pt)[#text(size: 9pt, fill: rgb(\"#526070\"), \"Area\")]\n"
                            "#text(size: 12pt)[#layout(size => {\nlet steps = (\n"
                            "($display(A = frac(F, 2))$).body,\n"
                            "($display(= frac(lr((10 thin upright(\"kN\"))), 2))$).body,\n"
                            "($display(= 5 thin upright(\"kN\"))$).body,\n);\n"))
      << out;
  EXPECT_TRUE(Contains(out, "\n]\n\n"));
  // The description stands above the maths.
  EXPECT_LT(out.find("Area"), out.find("steps"));

  const std::string bare = RenderResultLine("7", true, "matrix-2", "3 + 4");
  EXPECT_TRUE(Contains(bare, "let steps = (\n($display(7)$).body,\n);")) << bare;
}

TEST(CalcBlockRender, RejectedMathsFallsBackToText) {
  const std::string out = RenderResultLine("z = a # b = 3", true, "matrix-1", "");
  EXPECT_TRUE(Contains(out, "[#text(\"z = a # b\")],\n($display(= 3)$).body,")) << out;
  const std::string inlined = RenderResultLine("z = a # b = 3", false, "matrix-1", "");
  EXPECT_EQ(inlined, "$z$ #text(\" = \") #text(\"a # b\") #text(\" = \") $3$");
}

TEST(CalcBlockRender, InlineResultTypesetsEveryPart) {
  EXPECT_EQ(RenderResultLine("L = 6 m \xE2\x80\x94 Span", false, "matrix-4", "L = 6"),
            "$L$ #text(\" = \") $6 thin upright(\"m\")$ #text(\" \xE2\x80\x94 Span\")");
  const std::string vector = RenderResultLine("v = [1, 2] m", false, "matrix-5", "v = [1 2]");
  EXPECT_TRUE(Contains(vector, "$v$ #text(\" = \") #box(context layout(size => nv-inline-vector(vector-width => "
                               "($#nv-vector((($display(1)$).body,($display(2)$).body,), vector-width, info: "
                               "(id: \"matrix-5-1-1\", name: \"v\", "))
      << vector;
  EXPECT_TRUE(Contains(vector, "units: ($upright(\"m\")$).body, anonymous: false, region: size.width)) thin "
                               "upright(\"m\")$).body, 1, size.width)))"))
      << vector;
}

TEST(CalcBlockRender, VectorChainLabelsLiteralsWithTheLineName) {
  // The substituted form labels the literal with the name it stands for.
  const std::string out = RenderResultLine("f = K*u = ([4, -1; -1, 4] kN/m)*([0.5; 0.25] m) = [1.75; 0.5] kN",
                                           true, "matrix-3", "f = K*u");
  EXPECT_TRUE(Contains(out, "((vector-width) => ($display(f = K dot u)$).body, 0),\n")) << out;
  EXPECT_TRUE(Contains(out, "info: (id: \"matrix-3-2-2\", name: \"K\", title: ($K$).body, units: "
                            "($frac(upright(\"kN\"), upright(\"m\"))$).body, anonymous: false"))
      << out;
  EXPECT_TRUE(Contains(out, "info: (id: \"matrix-3-2-24\", name: \"u\""));
  EXPECT_TRUE(Contains(out, "info: (id: \"matrix-3-3-1\", name: \"f\", title: ($f$).body, units: "
                            "($upright(\"kN\")$).body"));
  EXPECT_TRUE(Contains(out, ", 2),\n((vector-width) => ($display(= #nv-column-vector("));
  EXPECT_TRUE(Contains(out, "for (render, count) in steps {\n  let step = nv-fit-vector(render, count, size.width);"));
  // A display line without vectors keeps the plain step layout.
  EXPECT_FALSE(Contains(RenderResultLine("e = [] = 0", true, "m", ""), "nv-fit-vector"));
}

TEST(CalcBlockRender, BlockOutputLines) {
  TRenderFixture f;
  EXPECT_EQ(f.Block({"k = 2", "disp('x')"}, true), "");
  EXPECT_EQ(f.Doc.MatrixCounter, 0);
  const std::string out = f.Block({"j = k*3", "disp('say \"hi\"')", "plot([1 2], [3 4])"});
  EXPECT_EQ(f.Doc.MatrixCounter, 1);
  EXPECT_TRUE(Contains(out, "($display(j = k dot 3)$).body,\n($display(= 6)$).body,"));
  EXPECT_TRUE(Contains(out, "#block(above: 6pt, below: 6pt)[#text(\"say \\\"hi\\\"\")]\n\n"));
  EXPECT_TRUE(Contains(out, "#block(above: 8pt, below: 8pt)[#image(bytes(\"<?xml") ||
              Contains(out, "#block(above: 8pt, below: 8pt)[#image(bytes(\"<svg"))
      << out.substr(0, 2000);
  EXPECT_TRUE(Contains(out, "\"), format: \"svg\", width: 100%)]\n\n"));
}

TEST(CalcBlockRender, FigureIsOneTypstStringOfItsSvgAloneAndInAGroup) {
  const std::vector<std::string> lines = {"plot([1 2], [3 4])", "title('a \\ \"b\"')"};
  TRenderFixture reference;
  const std::vector<std::string> run = reference.Doc.Program->Run(lines);
  ASSERT_EQ(run.size(), 1u);
  ASSERT_EQ(run[0].rfind(SvgLinePrefix, 0), 0u);
  const std::string svg = run[0].substr(SvgLinePrefix.size());
  ASSERT_NE(svg.find('"'), std::string::npos);
  const std::string image =
      "#block(above: 8pt, below: 8pt)[#image(bytes(" + TypstString(svg) + "), format: \"svg\", width: 100%)]\n\n";
  TRenderFixture f;
  EXPECT_EQ(f.Block(lines), image);
  // After a trailing "|" the figure is the group's last cell.
  const std::string group = f.Block({"a = 1 |", lines[0], lines[1]});
  EXPECT_TRUE(Contains(group, "[" + image + "],\n)\n\n")) << group.substr(0, 3000);
}

TEST(CalcBlockRender, ParallelGroups) {
  TRenderFixture f;
  const std::string three = f.Block({"a = 1 |", "b = 2 |", "c = 3"});
  EXPECT_EQ(Count(three, "#grid(columns: (1fr,1fr,1fr,), column-gutter: 8pt, row-gutter: 8pt, align: top,\n"), 1u);
  EXPECT_EQ(Count(three, "#block(width: 100%"), 3u);
  EXPECT_EQ(three.rfind(")\n\n"), three.size() - 3);

  // A text line closes a group; a following item stands on its own.
  const std::string closed = f.Block({"d = 4 |", "disp('end')", "e = 5"});
  EXPECT_EQ(Count(closed, "#grid(columns: (1fr,1fr,)"), 1u);
  EXPECT_LT(closed.find("#text(\"end\")"), closed.find(")\n\n#block(width: 100%"));

  try {
    f.Block({"p = 1", "r = 2 |"});
    ADD_FAILURE() << "a trailing group was accepted";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "A trailing | needs a following visible calculation in the same block.");
  }
}

TEST(CalcBlockRender, SizeOptionScalesMathsAndDescription) {
  TRenderFixture f;
  const std::string out = f.Block({"x = 2 % m % Length"}, false, 18);
  EXPECT_FALSE(Contains(out, "#text(size: 12pt)["));
  EXPECT_TRUE(Contains(out, "size: 18pt")) << out;
  EXPECT_TRUE(Contains(out, "size: 13.5pt")) << out;
}

TEST(CalcBlockRender, ParallelColumnsMarkup) {
  EXPECT_EQ(RenderParallelColumns({"A", "B"}, false),
            "#grid(columns: (1fr,1fr,), column-gutter: 8pt, row-gutter: 8pt, align: top,\n[A],\n[B],\n)\n\n");
}

// ---- golden documents ----

bool Updating() {
  const char* v = std::getenv("ZIDAZIVAV_UPDATE_GOLDEN");
  return v && std::string(v) == "1";
}

std::vector<std::string> BlockNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(BlocksDir))
    if (entry.path().extension() == ".calc") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

class GoldenBlocks : public testing::TestWithParam<std::string> {};

TEST_P(GoldenBlocks, MatchesExpectedText) {
  const fs::path calc = BlocksDir / (GetParam() + ".calc");
  const fs::path typ = BlocksDir / (GetParam() + ".typ");
  const std::string actual = BuildTypstDocument(ReadFile(calc), calc.string(), true);
  if (Updating()) {
    std::ofstream(typ, std::ios::binary) << actual;
    return;
  }
  ASSERT_TRUE(fs::exists(typ)) << "no expected file; run with ZIDAZIVAV_UPDATE_GOLDEN=1";
  EXPECT_EQ(actual, ReadFile(typ));
}

INSTANTIATE_TEST_SUITE_P(Blocks, GoldenBlocks, testing::ValuesIn(BlockNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(GoldenBlocksTypst, EverySourceCompiles) {
  const fs::path typst = fs::path(ZIDAZIVAV_BINARY_DIR) / "bin" / "typst";
  ASSERT_TRUE(TypstCommandReady());
  TTempFolder work;
  fs::copy(BlocksDir, work.Path, fs::copy_options::recursive);
  std::vector<std::string> names;
  for (const std::string& name : BlockNames())
    if (fs::exists(BlocksDir / (name + ".typ"))) names.push_back(name);
  ASSERT_FALSE(names.empty());
  // Two compiles at a time.
  for (std::size_t i = 0; i < names.size(); i += 2) {
    std::vector<std::unique_ptr<TChildProcess>> runs;
    std::vector<std::string> outputs(2);
    for (std::size_t k = i; k < std::min(i + 2, names.size()); ++k) {
      runs.push_back(std::make_unique<TChildProcess>());
      runs.back()->Start(typst.string(),
                         {"compile", "--root", work.Path, work.Path + names[k] + ".typ", work.Path + names[k] + ".pdf"},
                         work.Path);
    }
    for (std::size_t r = 0; r < runs.size(); ++r) {
      while (runs[r]->Running() || !runs[r]->OutputClosed()) {
        runs[r]->ReadAvailable(outputs[r]);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      runs[r]->ReadAvailable(outputs[r]);
      runs[r]->Wait();
      const std::string& name = names[i + r];
      EXPECT_EQ(runs[r]->ExitCode(), 0) << name << ":\n" << outputs[r];
      EXPECT_EQ(outputs[r].find("warning"), std::string::npos) << name << ":\n" << outputs[r];
      EXPECT_EQ(ReadFile(work.Path + name + ".pdf").substr(0, 5), "%PDF-") << name;
    }
  }
  if (const char* keep = std::getenv("ZIDAZIVAV_GOLDEN_PDF_DIR"))
    for (const std::string& name : names)
      fs::copy_file(work.Path + name + ".pdf", fs::path(keep) / (name + ".pdf"), fs::copy_options::overwrite_existing);
}

}  // namespace
