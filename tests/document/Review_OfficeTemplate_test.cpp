// Restyling of office packages: the header logo is looked up inside the document folder only.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "OfficePackageSupport.h"
#include "document/OfficeTemplate.h"

namespace {

// Runs the restyling of a pandoc package once per header image path and turns the outcome into
// text: the exception's message, or an empty string when the logo was accepted. The test lays out
// a document folder with files and links around it, then tries paths that resolve to either side
// of its boundary.
std::string RestyleError(const TTestFolder& folder, const std::string& document, const std::string& image,
                         int run) {
  TDocumentOptions options = DefaultDocumentOptions();
  options.HeaderImage = image;
  TDocumentMetadata meta;
  // The run number gives each case its own package and unpacking folder, so no case sees what an
  // earlier one left.
  const std::string name = "logo-" + std::to_string(run) + ".docx";
  const std::string package = MakePandocPackage(folder, name);
  try {
    ApplyOfficeTemplate(package, folder / (name + "-package"), document, folder.Path, options, meta, false);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// A link inside the document folder must not hand the package a file from outside it, as the PDF
// page setup already refuses.
TEST(ReviewOfficeTemplate, HeaderLogoLinkedFromOutsideTheFolderIsRefused) {
  TTestFolder outside, folder;
  std::vector<unsigned char> pixels(20 * 10 * 3, 90);
  stbi_write_jpg((outside / "secret.jpg").c_str(), 20, 10, 3, pixels.data(), 90);
  stbi_write_jpg((folder / "inside.jpg").c_str(), 20, 10, 3, pixels.data(), 90);
  std::filesystem::create_directory(folder / "doc");
  const std::string document = folder / "doc/report.calc";
  WriteWhole(document, "# Report\n");
  std::filesystem::create_symlink(outside / "secret.jpg", folder / "doc/outside-link.jpg");
  // Two links to directories: "loop" leads back into doc, so loop/logo.jpg is doc/logo.jpg and
  // allowed, while "up" leads to the parent, so up/inside.jpg has no ".." in it and still lands
  // outside.
  std::filesystem::create_symlink(folder / "doc", folder / "doc/loop");
  std::filesystem::create_symlink(folder.Path, folder / "doc/up");
  stbi_write_jpg((folder / "doc/logo.jpg").c_str(), 20, 10, 3, pixels.data(), 90);
  // A relative link target is resolved from the link's own folder, here doc, so this one stays
  // inside.
  std::filesystem::create_symlink("logo.jpg", folder / "doc/inner-link.jpg");

  struct TCase {
    const char* Image;
    const char* Message;
  };
  const TCase cases[] = {
      {"outside-link.jpg", "Header image is outside the document folder."},
      {"up/inside.jpg", "Header image is outside the document folder."},
      {"../inside.jpg", "Header image is outside the document folder."},
      {"inner-link.jpg", ""},
      {"loop/logo.jpg", ""},
  };
  int run = 0;
  for (const TCase& c : cases) EXPECT_EQ(RestyleError(folder, document, c.Image, ++run), c.Message) << c.Image;
}

}  // namespace
