// The offline tutorial: the PDF the build makes from docs/tutorial.calc is found from the build
// tree's bin/, and the tutorial and every tutorial example translate without error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "document/CalcDoc.h"
#include "interpreter/ResourceFolders.h"

namespace {

namespace fs = std::filesystem;

// Checks the tutorial as it is installed in the build tree and as it is translated. Paths are
// derived from the location of the executable, as the program would do it, and compared with the
// files in the source tree. The tutorial and its examples are then turned into Typst text, which
// is searched for the expected elements; no PDF is compiled here.
const std::string BinaryDir = ZIDAZIVAV_BINARY_DIR;
const std::string DocsSource = std::string(ZIDAZIVAV_SOURCE_DIR) + "/resources/docs";

std::string ReadWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<fs::path> TutorialExamples() {
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(DocsSource + "/tutorial-examples"))
    if (entry.path().extension() == ".calc") files.push_back(entry.path());
  // Directory order is unspecified, so callers must not rely on the order of this list.
  return files;
}

TEST(Tutorial, PdfIsFoundFromTheBuildTreesBin) {
  const std::string exe = BinaryDir + "/bin/zidazivav";
  const std::string pdf = TutorialPdfFile(exe);
  // equivalent compares the files themselves, so a differently spelled path or a link to the same
  // PDF passes.
  EXPECT_TRUE(fs::equivalent(pdf, BinaryDir + "/docs/ZidazIvav-Tutorial.pdf")) << pdf;
  EXPECT_EQ(ReadWhole(pdf).substr(0, 5), "%PDF-");
  // The build tree's docs is a real folder beside the linked resource folders.
  EXPECT_FALSE(fs::is_symlink(BinaryDir + "/docs"));
  EXPECT_TRUE(fs::is_directory(ResourceFolder(exe) + "examples"));
}

TEST(Tutorial, ExamplesAreReachedThroughTheResourceFolder) {
  const std::string examples = ResourceFolder(BinaryDir + "/bin/zidazivav") + "docs/tutorial-examples/";
  const std::vector<fs::path> files = TutorialExamples();
  // Without a minimum, an empty folder would let the loop below pass without comparing anything.
  EXPECT_GE(files.size(), 3u);
  for (const fs::path& file : files)
    EXPECT_EQ(ReadWhole(examples + file.filename().string()), ReadWhole(file)) << file;
}

TEST(Tutorial, TutorialAndExamplesTranslate) {
  std::vector<fs::path> files = TutorialExamples();
  files.insert(files.begin(), fs::path(DocsSource) / "tutorial.calc");
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const std::string text = ReadWhole(file);
    // A file that cannot be opened reads as an empty string, so this stops the test before it
    // translates nothing.
    ASSERT_FALSE(text.empty());
    // Both values of the switch are tried, since each may take its own path through the
    // translation.
    for (bool substitution : {true, false}) {
      std::string typst;
      EXPECT_NO_THROW(typst = BuildTypstDocument(text, file.string(), substitution));
      // If the translation threw, typst is still empty and this check fails as well.
      EXPECT_NE(typst.find("#heading(level: 1)"), std::string::npos);
    }
  }
}

TEST(Tutorial, TutorialShowsItsFiguresIncludeAndImage) {
  const fs::path file = fs::path(DocsSource) / "tutorial.calc";
  const std::string typst = BuildTypstDocument(ReadWhole(file), file.string(), true);
  std::size_t figures = 0;
  for (std::size_t at = typst.find("format: \"svg\""); at != std::string::npos;
       at = typst.find("format: \"svg\"", at + 1))
    ++figures;
  EXPECT_GE(figures, 4u);
  // The leading slash makes Typst resolve the image from its root folder.
  EXPECT_NE(typst.find("#image(\"/beam-sketch.svg\""), std::string::npos);
  EXPECT_NE(typst.find("Yield strength"), std::string::npos); // from the included file
  EXPECT_NE(typst.find("#outline("), std::string::npos);
}

} // namespace
