// The render job on its own: a full render draws the requested page in memory, a raster-only one
// writes the images of the pages it is given, and a cancelled one stops before the next page.
#include <gtest/gtest.h>

#include "AppTest.h"
#include "app/RenderJob.h"
#include "document/PreviewCompiler.h"

namespace {

TEST(RenderJob, FullRenderThenRasterOnlyAndCancelled) {
  TestApplication();
  TTestFolder folder;
  const std::string document = folder / "four.calc";
  const std::string text = "# One\n@newpage\n# Two\n@newpage\n# Three\n@newpage\n# Four\n";
  WriteWhole(document, text);
  TPreviewCompiler compiler;

  TRenderJob full;
  EXPECT_EQ(full.stackSize(), 4u * 1024u * 1024u);
  full.Source = text;
  full.DocumentPath = document;
  full.OutputDir = folder / "render/";
  full.TypstPath = HelperFolder() + "typst";
  full.Compiler = &compiler;
  full.Dpi = 72;
  full.RequestedPage = 9;
  full.start();
  ASSERT_TRUE(full.wait(60000));
  ASSERT_EQ(full.ErrorMessage, "");
  EXPECT_EQ(full.PdfPath, folder / "render/document.pdf");
  ASSERT_EQ(full.PageSizes.size(), 4u);
  EXPECT_NEAR(full.PageSizes[0].Width, 595.3, 0.5);
  EXPECT_EQ(full.Pages, (std::vector<std::int32_t>{4}));  // the requested page, clamped
  ASSERT_TRUE(full.FirstImage.Pixels);
  EXPECT_EQ(full.FirstImage.Width, 596);
  EXPECT_EQ(full.FirstImage.Height, 842);
  EXPECT_EQ(full.FirstImage.Pixels[0], 0xFFFFFFFFu);
  // It goes to the window as it is: no image file is written for it.
  for (int page = 1; page <= 4; ++page) EXPECT_FALSE(PathExists(PageImagePath(full.OutputDir, 72, page))) << page;

  TRenderJob raster;
  raster.RasterOnly = true;
  raster.OutputDir = full.OutputDir;
  raster.PdfPath = full.PdfPath;
  raster.Dpi = 72;
  raster.Pages = {1, 4};
  raster.start();
  ASSERT_TRUE(raster.wait(60000));
  EXPECT_EQ(raster.ErrorMessage, "");
  EXPECT_TRUE(PathExists(PageImagePath(full.OutputDir, 72, 1)));
  EXPECT_FALSE(PathExists(PageImagePath(full.OutputDir, 72, 2)));
  EXPECT_TRUE(PathExists(PageImagePath(full.OutputDir, 72, 4)));
  EXPECT_TRUE(raster.FirstImage.Pixels == nullptr);

  TRenderJob cancelled;
  cancelled.RasterOnly = true;
  cancelled.OutputDir = full.OutputDir;
  cancelled.PdfPath = full.PdfPath;
  cancelled.Dpi = 144;
  cancelled.Pages = {2};
  cancelled.Cancel();
  cancelled.start();
  ASSERT_TRUE(cancelled.wait(60000));
  EXPECT_EQ(cancelled.ErrorMessage, "");
  EXPECT_FALSE(PathExists(PageImagePath(full.OutputDir, 144, 2)));

  TRenderJob broken;
  broken.RasterOnly = true;
  broken.PdfPath = folder / "missing.pdf";
  broken.Pages = {1};
  broken.start();
  ASSERT_TRUE(broken.wait(60000));
  EXPECT_NE(broken.ErrorMessage.find("missing.pdf"), std::string::npos) << broken.ErrorMessage;
}

} // namespace
