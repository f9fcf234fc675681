// Every example that start-up may open translates, calculates and compiles without an error.
#include <dirent.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "AppTest.h"
#include "document/CalcDoc.h"
#include "document/PDFPreview.h"
#include "document/PreviewCompiler.h"

namespace {

std::vector<std::string> ExampleFiles() {
  const std::string folder = std::string(ZIDAZIVAV_SOURCE_DIR) + "/resources/examples/";
  std::vector<std::string> files;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".calc") == 0) files.push_back(folder + name);
    }
    ::closedir(dir);
  }
  return files;
}

TEST(Examples, EveryExampleRendersWithoutError) {
  const std::vector<std::string> files = ExampleFiles();
  ASSERT_GE(files.size(), 3u);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    // Compile a copy so that the build folder does not land in the source tree.
    TTestFolder folder;
    const std::string copy = folder / FileSystem::BaseName(file);
    WriteWhole(copy, ReadWhole(file));
    std::string typst;
    ASSERT_NO_THROW(typst = BuildTypstDocument(ReadWhole(copy), copy, true));
    TPreviewCompiler compiler;
    try {
      compiler.Compile(HelperFolder() + "typst", typst, copy, folder.Path + "/out/", nullptr);
    } catch (const std::exception& error) {
      FAIL() << error.what();
    }
    const TPDFPreview pdf(folder.Path + "/out/document.pdf");
    EXPECT_GE(pdf.GetPageSizes().size(), 1u);
  }
}

} // namespace
