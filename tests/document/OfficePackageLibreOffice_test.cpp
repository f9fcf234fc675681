// Restyled packages open in LibreOffice: each is converted to PDF, and the PDF holds the A4 page,
// the running header and footer lines and the body. Slow (seconds per conversion): ctest runs it
// under the "libreoffice" label. With ZIDAZIVAV_OFFICE_PREVIEW_DIR set, the packages and the first
// page of each PDF (as a PNG) are left there to look at.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "OfficePackageSupport.h"
#include "Prerequisites.h"
#include "document/OfficeTemplate.h"

namespace {

const char* const SofficeCommand = "/usr/bin/soffice";

// Converts the package and returns the path of the PDF, which LibreOffice names after the input's
// stem: report.docx gives pdf/report.pdf. report.odt gives the same path, so a PDF must be read
// before the next package is converted.
std::string ConvertToPdf(const TTestFolder& folder, const std::string& package) {
  // A profile of its own keeps the run apart from the user's settings and from an office instance
  // already open. The URL needs an absolute folder path.
  const std::string profile = "file://" + folder.Path + "/lo-profile";
  std::string log;
  // The limit is 180 seconds instead of the usual 60; on a timeout RunProgram returns -1, which
  // fails the check below.
  const int status = RunProgram(SofficeCommand,
                                {"--headless", "-env:UserInstallation=" + profile, "--convert-to", "pdf",
                                 "--outdir", folder / "pdf", package},
                                folder.Path, log, 180);
  EXPECT_EQ(status, 0) << log;
  const std::string stem = FileSystem::BaseName(package);
  return folder / ("pdf/" + stem.substr(0, stem.rfind('.')) + ".pdf");
}

// The "-" sends the text to standard output, where RunProgram collects it. The exit status is not
// looked at: a failed run shows up as missing text in the caller.
std::string PdfText(const std::string& pdf) {
  std::string text;
  RunProgram("/usr/bin/pdftotext", {"-layout", pdf, "-"}, "", text);
  return text;
}

std::string PdfInfo(const std::string& pdf) {
  std::string text;
  RunProgram("/usr/bin/pdfinfo", {pdf}, "", text);
  return text;
}

}  // namespace

TEST(OfficePackageLibreOffice, RestyledDocxAndOdtConvertToPdfWithHeaderFooterAndBody) {
  // The tools are asserted first, so a missing one is reported as such and not as a failed
  // conversion.
  ASSERT_TRUE(ProvidedBy(SofficeCommand, "libreoffice-writer-nogui"));
  ASSERT_TRUE(ProvidedBy("/usr/lib/libreoffice/program/libswlo.so", "libreoffice-writer-nogui"));
  ASSERT_TRUE(ProvidedBy("/usr/bin/pdftotext", "poppler-utils"));
  ASSERT_TRUE(ProvidedBy("/usr/bin/pdfinfo", "poppler-utils"));
  TTestFolder folder;
  const std::string document = folder / "report.calc";
  WriteWhole(document, "# Report\n");
  WriteJpeg(folder / "logo.jpg", 400, 100);
  TDocumentOptions options = DefaultDocumentOptions();
  options.HeaderImage = "logo.jpg";
  options.HeaderImagePosition = "right";
  options.HeaderLines = {"Project Alpha bridge", "Sheet 7", ""};
  options.FooterLines = {"Example Engineering Ltd", ""};
  options.HeaderRule = true;
  options.FooterRule = true;
  options.Fonts[dsHeading1].Color = "#aa2200";
  TDocumentMetadata meta;
  meta.Title = "Beam check";
  meta.Author = "A. Engineer";

  // Null when the variable is unset, which skips the preview block below.
  const char* preview = std::getenv("ZIDAZIVAV_OFFICE_PREVIEW_DIR");
  for (const char* name : {"report.docx", "report.odt"}) {
    SCOPED_TRACE(name);
    const std::string package = MakePandocPackage(folder, name);
    // The package is rewritten in place, so the same path is converted next.
    ApplyOfficeTemplate(package, folder / (std::string(name) + "-package"), document, folder.Path, options, meta,
                        false);
    const std::string pdf = ConvertToPdf(folder, package);
    ASSERT_TRUE(PathExists(pdf));
    const std::string info = PdfInfo(pdf);
    EXPECT_NE(info.find("595.3"), std::string::npos) << info;  // A4: 595.3 x 841.9 pt
    // A4 height is 297 x 72 / 25.4 = 841.89 pt; the search takes the leading digits, so 841.89
    // matches.
    EXPECT_NE(info.find("841.8"), std::string::npos) << info;
    const std::string text = PdfText(pdf);
    // The first three come from the header and footer options, the others from the fixture
    // Markdown. Lower-case "beam" can only be the table cell, since the title is written "Beam
    // check".
    for (const char* expected : {"Project Alpha bridge", "Sheet 7", "Example Engineering Ltd", "Loads",
                                 "Body text of the report.", "Force on the support", "beam"})
      EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    if (preview) {
      std::string log;
      // pdftoppm appends the page number and .png to the given name, so the picture does not
      // overwrite the package copied under that name.
      RunProgram("/usr/bin/pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", pdf,
                                       std::string(preview) + "/" + name},
                 "", log);
      CopyPackageFile(package, std::string(preview) + "/" + name);
    }
  }
}
