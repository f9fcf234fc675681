// PDF pages as PNG images: sizes, limits, pixels, unreadable files, unwritable PNGs, missing libraries.

#include "document/PDFPreview.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cairo.h>
#include <cstdint>
#include <sys/wait.h>

#include "document/ChildProcess.h"
#include "PreviewTestFolder.h"

using ::testing::AnyOf;
using ::testing::HasSubstr;

namespace {

// Compiles a Typst source with the typst command into `pdf`.
void MakePdf(const TTestFolder& folder, const std::string& source, const std::string& pdf) {
  // Each call writes the same page.typ, so a later call replaces the source of an earlier one.
  std::string typ = folder / "page.typ";
  WriteWhole(typ, source);
  TChildProcess typst;
  typst.Start(TypstCommand(), {"compile", "--root", folder.Path, typ, pdf}, folder.Path);
  // Output is drained while typst runs, so a long run of diagnostics cannot fill the pipe and hold
  // typst up. The read after the loop picks up what arrived between the last pass and the exit.
  std::string output;
  while (typst.Running()) {
    typst.ReadAvailable(output);
    ::usleep(2000);
  }
  typst.ReadAvailable(output);
  // A fatal assertion leaves only this function, which must therefore return void. The caller
  // carries on, and its tests then fail for want of the PDF.
  ASSERT_EQ(typst.ExitCode(), 0) << output;
}

// A decoded picture: rows from top to bottom without padding, one 32-bit value per pixel with
// alpha in the highest byte. At() checks no bounds, so tests compare the size first or use points
// known to lie inside.
struct TPixels {
  int Width = 0;
  int Height = 0;
  std::uint32_t At(int x, int y) const { return Data[static_cast<std::size_t>(y) * Width + x]; }
  std::vector<std::uint32_t> Data;
};

// A file that cannot be read gives a picture of size 0 × 0 with no data instead of an error.
// Callers notice it by the width.
TPixels ReadPng(const std::string& file) {
  TPixels pixels;
  cairo_surface_t* png = cairo_image_surface_create_from_png(file.c_str());
  if (cairo_surface_status(png) == CAIRO_STATUS_SUCCESS) {
    pixels.Width = cairo_image_surface_get_width(png);
    pixels.Height = cairo_image_surface_get_height(png);
    // Copied into an ARGB32 surface whatever the PNG's own format.
    cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels.Width, pixels.Height);
    cairo_t* cr = cairo_create(argb);
    cairo_set_source_surface(cr, png, 0, 0);
    // SOURCE copies alpha as it stands, so a transparent pixel of the PNG stays transparent here
    // and fails a comparison with OpaqueWhite.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Cairo may hold back drawing, so the surface is flushed before its memory is read directly.
    cairo_surface_flush(argb);
    // Rows are located by cairo's own stride, which need not be taken to equal Width * 4. The copy
    // in Data is packed.
    int stride = cairo_image_surface_get_stride(argb);
    const unsigned char* data = cairo_image_surface_get_data(argb);
    for (int y = 0; y < pixels.Height; ++y)
      for (int x = 0; x < pixels.Width; ++x)
        pixels.Data.push_back(*reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4));
    cairo_surface_destroy(argb);
  }
  // Needed on the failure path too: cairo returns an error surface, not null, and destroying that
  // is allowed.
  cairo_surface_destroy(png);
  return pixels;
}

constexpr std::uint32_t OpaqueWhite = 0xFFFFFFFFu;

// The tests share one folder and one PDF, so typst runs once for the whole suite. Each test writes
// under file names of its own and must leave a4.pdf in place.
class PDFPreviewTest : public ::testing::Test {
protected:
  // With a margin of 0 the placed offsets are page coordinates, and at 72 dpi one point is one
  // pixel: the black square covers 100 to 200 in both directions, the orange one 300 to 400 across
  // and 100 to 200 down.
  static void SetUpTestSuite() {
    Folder = new TTestFolder();
    // Two A4 pages without a page fill (transparent), a black square on the first.
    MakePdf(*Folder,
            "#set page(paper: \"a4\", fill: none, margin: 0pt)\n"
            "#place(top + left, dx: 100pt, dy: 100pt, rect(width: 100pt, height: 100pt, fill: black))\n"
            "#place(top + left, dx: 300pt, dy: 100pt, rect(width: 100pt, height: 100pt, fill: rgb(\"#ff8000\")))\n"
            "#pagebreak()\nSecond page.\n",
            *Folder / "a4.pdf");
  }
  static void TearDownTestSuite() {
    delete Folder;
    Folder = nullptr;
  }
  static std::string Pdf() { return *Folder / "a4.pdf"; }
  static TTestFolder* Folder;
};

TTestFolder* PDFPreviewTest::Folder = nullptr;

TEST_F(PDFPreviewTest, PageSizesOfEveryPage) {
  TPDFPreview preview(Pdf());
  TPDFPageSizes sizes = preview.GetPageSizes();
  ASSERT_EQ(sizes.size(), 2u);
  for (const TPDFPageSize& size : sizes) {
    // A4 is 210 × 297 mm; in points, 210 / 25.4 * 72 = 595.276 and 297 / 25.4 * 72 = 841.89.
    EXPECT_NEAR(size.Width, 595.276, 0.01);
    EXPECT_NEAR(size.Height, 841.89, 0.01);
  }
}

TEST_F(PDFPreviewTest, PageAndResolutionLimits) {
  TPDFPreview preview(Pdf());
  struct TCase {
    int Page;
    int Dpi;
    const char* Message; // nullptr: accepted
  };
  // Both ends of each range are tried: pages count from 1 to 2 and resolutions run from 36 to 288,
  // with the limits themselves accepted.
  const TCase cases[] = {
      {0, 96, "Preview page out of range."},    {3, 96, "Preview page out of range."},
      {0, 35, "Preview page out of range."},    // the page is tested first
      {1, 35, "Preview resolution out of range."}, {1, 289, "Preview resolution out of range."},
      {1, 36, nullptr},                         {2, 288, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("page " + std::to_string(c.Page) + " at " + std::to_string(c.Dpi) + " dpi");
    std::string png = *Folder / ("limit-" + std::to_string(c.Page) + "-" + std::to_string(c.Dpi) + ".png");
    if (c.Message) {
      try {
        preview.RenderPage(c.Page, c.Dpi, png);
        ADD_FAILURE() << "accepted";
      } catch (const EPDFPreviewError& e) {
        EXPECT_STREQ(e.what(), c.Message);
      }
      // A refused request must not leave a file behind, not even an empty one.
      EXPECT_FALSE(PathExists(png));
      // Drawing into memory has to apply the same limits with the same messages as writing a file.
      try {
        preview.DrawPage(c.Page, c.Dpi);
        ADD_FAILURE() << "drawn";
      } catch (const EPDFPreviewError& e) {
        EXPECT_STREQ(e.what(), c.Message);
      }
    } else {
      EXPECT_NO_THROW(preview.RenderPage(c.Page, c.Dpi, png));
      EXPECT_GT(ReadPng(png).Width, 0);
      EXPECT_GT(preview.DrawPage(c.Page, c.Dpi).Width, 0);
    }
  }
}

TEST_F(PDFPreviewTest, PixelSizesAreRoundedUp) {
  TPDFPreview preview(Pdf());
  struct TCase {
    int Dpi;
    int Width;
    int Height;
  };
  // Fractions of a pixel go up, so no edge of the page is cut off. At 72 dpi the width 595.276
  // becomes 596, and at 288 dpi 595.276 * 4 = 2381.1 becomes 2382; rounding to nearest would give
  // 595 and 2381.
  for (TCase c : {TCase{72, 596, 842}, TCase{144, 1191, 1684}, TCase{288, 2382, 3368}}) {
    std::string png = *Folder / ("size-" + std::to_string(c.Dpi) + ".png");
    preview.RenderPage(1, c.Dpi, png);
    TPixels pixels = ReadPng(png);
    EXPECT_EQ(pixels.Width, c.Width) << c.Dpi;
    EXPECT_EQ(pixels.Height, c.Height) << c.Dpi;
  }
}

TEST_F(PDFPreviewTest, TransparentAreasComeOutWhiteAndDrawingIsKept) {
  TPDFPreview preview(Pdf());
  std::string png = *Folder / "white.png";
  preview.RenderPage(1, 72, png);
  TPixels pixels = ReadPng(png);
  ASSERT_EQ(pixels.Width, 596);
  EXPECT_EQ(pixels.At(0, 0), OpaqueWhite);
  // The last column is only partly covered by the page, which ends at 595.276. It must still be
  // fully white, so the background has to fill the whole image and not just the page area.
  EXPECT_EQ(pixels.At(595, 841), OpaqueWhite);
  EXPECT_EQ(pixels.At(50, 500), OpaqueWhite);
  EXPECT_EQ(pixels.At(150, 150), 0xFF000000u); // inside the black square
}

// A page drawn into memory is the page its image file holds, pixel for pixel, at every size.
TEST_F(PDFPreviewTest, APageDrawnInMemoryIsItsImageFile) {
  TPDFPreview preview(Pdf());
  // 97 dpi gives a scale of about 1.347, so the edges of the squares fall between pixels and their
  // blended values are compared as well.
  for (const int dpi : {72, 97, 144}) {
    const std::string png = *Folder / ("memory-" + std::to_string(dpi) + ".png");
    preview.RenderPage(1, dpi, png);
    const TPixels file = ReadPng(png);
    const TPDFPageImage image = preview.DrawPage(1, dpi);
    // Sizes are asserted before the copy below, because its length comes from the file's picture
    // and would overrun a smaller image.
    ASSERT_EQ(image.Width, file.Width) << dpi;
    ASSERT_EQ(image.Height, file.Height) << dpi;
    ASSERT_TRUE(image.Pixels);
    const std::vector<std::uint32_t> drawn(image.Pixels.get(), image.Pixels.get() + file.Data.size());
    EXPECT_TRUE(drawn == file.Data) << dpi;
  }
  const TPDFPageImage page = preview.DrawPage(1, 72);
  EXPECT_EQ(page.Pixels[0], OpaqueWhite);
  // Pixels is indexed as packed rows of 596 values, so this is x = 150, y = 150, inside the black
  // square.
  EXPECT_EQ(page.Pixels[150 * 596 + 150], 0xFF000000u);
}

TEST_F(PDFPreviewTest, PagesAreWrittenQuicklyWithTheirColours) {
  TPDFPreview preview(Pdf());
  std::string png = *Folder / "colour.png";
  preview.RenderPage(1, 72, png);
  // The middle of the orange square, away from its blended edges.
  const std::uint32_t orange = ReadPng(png).At(350, 150);
  EXPECT_EQ(orange >> 24, 0xFFu);
  // A difference of 2 per channel is allowed for colour conversion; green 0x80 may be 126 to 130.
  EXPECT_NEAR(static_cast<int>((orange >> 16) & 0xFF), 0xFF, 2);
  EXPECT_NEAR(static_cast<int>((orange >> 8) & 0xFF), 0x80, 2);
  EXPECT_NEAR(static_cast<int>(orange & 0xFF), 0x00, 2);
  // The deflate stream of the image data says which level made it: 0 is the fastest.
  const std::string bytes = ReadWhole(png);
  const std::size_t data = bytes.find("IDAT");
  ASSERT_NE(data, std::string::npos);
  // The zlib header follows the four letters of the chunk type: its second byte, at offset 5,
  // holds the level in its top two bits. 0x01 gives 0, while 0x9C would give 2. The cast keeps
  // bytes above 0x7F from turning negative before the shift.
  EXPECT_EQ(static_cast<unsigned char>(bytes[data + 5]) >> 6, 0) << "deflate level flags";
}

TEST_F(PDFPreviewTest, ThePdfMayBeDeletedAfterOpening) {
  std::string copy = *Folder / "copy.pdf";
  // A copy is deleted rather than the shared PDF, which the other tests still need.
  WriteWhole(copy, ReadWhole(Pdf()));
  TPDFPreview preview(copy);
  ASSERT_EQ(::unlink(copy.c_str()), 0);
  std::string png = *Folder / "after-delete.png";
  // Page 2 is first used after the deletion, so it cannot be fetched by path at this point. Its
  // width is 595.276 * 96 / 72 = 793.7, rounded up to 794.
  preview.RenderPage(2, 96, png);
  EXPECT_EQ(ReadPng(png).Width, 794);
}

TEST_F(PDFPreviewTest, FilesThatAreNoPdf) {
  std::string text = *Folder / "not-a.pdf";
  WriteWhole(text, "This is plain text, not a PDF.\n");
  try {
    TPDFPreview preview(text);
    FAIL() << "opened a text file";
  } catch (const EPDFPreviewError& e) {
    // poppler's own message when it gives one.
    EXPECT_THAT(std::string(e.what()), AnyOf(HasSubstr("PDF document is damaged"), "Could not open the preview PDF."));
  }
  std::string empty = *Folder / "empty.pdf";
  WriteWhole(empty, "");
  // The variable needs its name: TPDFPreview(empty) alone would declare a new variable called
  // empty instead of opening the file.
  EXPECT_THROW(TPDFPreview preview(empty), EPDFPreviewError);

  try {
    TPDFPreview preview(*Folder / "missing.pdf");
    FAIL() << "opened a missing file";
  } catch (const EPDFPreviewError& e) {
    EXPECT_THAT(std::string(e.what()), HasSubstr("No such file or directory"));
  }
}

TEST_F(PDFPreviewTest, AnUnwritablePngIsReported) {
  TPDFPreview preview(Pdf());
  try {
    preview.RenderPage(1, 72, *Folder / "no-such-folder/page.png");
    FAIL() << "wrote into a missing folder";
  } catch (const EPDFPreviewError& e) {
    EXPECT_STREQ(e.what(), "Could not save the preview page.");
  }
}

TEST_F(PDFPreviewTest, AMissingLibraryNamesThePackagesAndALaterLoadSucceeds) {
  // Only the poppler name is wrong. The names outlive this test, so they must be put back before
  // another preview is opened.
  PDFPreviewTesting::SetLibraryNames(
      {"libpoppler-glib-not-installed.so.8", "libcairo.so.2", "libgobject-2.0.so.0", "libglib-2.0.so.0"});
  try {
    TPDFPreview preview(Pdf());
    ADD_FAILURE() << "opened without poppler";
  } catch (const EPDFPreviewError& e) {
    EXPECT_STREQ(e.what(),
                 "Native PDF preview requires Cairo and libpoppler-glib8t64 (or libpoppler-glib8 on older systems).");
  }
  // Found again without a restart.
  PDFPreviewTesting::SetLibraryNames({});
  // The empty list restored the usual names, and the earlier failure must not be remembered.
  TPDFPreview preview(Pdf());
  EXPECT_EQ(preview.GetPageSizes().size(), 2u);
}

TEST_F(PDFPreviewTest, AMissingEntryPointIsNamed) {
  // libglib in poppler's place: the first entry point is missing.
  PDFPreviewTesting::SetLibraryNames(
      {"libglib-2.0.so.0", "libcairo.so.2", "libgobject-2.0.so.0", "libglib-2.0.so.0"});
  try {
    TPDFPreview preview(Pdf());
    ADD_FAILURE() << "bound poppler from glib";
  } catch (const EPDFPreviewError& e) {
    // The library itself loads, so the error comes from the function lookup and names the first
    // function that is sought.
    EXPECT_STREQ(e.what(), "PDF preview library function missing: poppler_document_new_from_data");
  }
  PDFPreviewTesting::SetLibraryNames({});
  EXPECT_NO_THROW(TPDFPreview preview(Pdf()));
}

} // namespace
