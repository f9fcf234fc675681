// Save as: references that name the document folder itself.
#include "dialogs/CalculationFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Checks which error a save to another folder gives when an image reference names a directory or
// the parent folder. SetUp builds source and destination folders in a unique temporary directory,
// Save turns the outcome into a string, and TearDown deletes the tree.
class ReviewSaveAs : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/review-save-as-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Root = pattern;
    Src = Root + "/src/";
    Dst = Root + "/dst/";
    fs::create_directories(Src + "sub");
    fs::create_directories(Dst);
  }
  void TearDown() override { fs::remove_all(Root); }

  // Returns the exception's message, or an empty string when nothing was thrown; the rewritten
  // text in newText is dropped.
  std::string Save(const std::string& text) {
    std::string newText;
    try {
      SaveCalculationAs(text, Src + "doc.calc", Dst + "doc.calc", true, newText);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  std::string Root, Src, Dst;
};

// The folder is no file: not found, not outside.
TEST_F(ReviewSaveAs, ReferenceToTheDocumentFolderItselfIsNotFound) {
  // SetUp creates sub, so that reference fails although the path exists.
  for (const std::string ref : {"", ".", "./", "sub/..", "sub"}) {
    EXPECT_EQ(Save("Body ![a](" + ref + ")\n"), "Associated file not found: " + ref) << ref;
    // A rejected save must leave nothing behind, not even the document.
    EXPECT_TRUE(fs::is_empty(Dst)) << ref;
  }
  EXPECT_EQ(Save("Body ![a](..)\n"), "An associated file is outside the document folder: ..");
}

} // namespace
