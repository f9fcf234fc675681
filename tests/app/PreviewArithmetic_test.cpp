// Layout, resolution, visible range and zoom anchoring of the preview, without a window.
#include <cmath>
#include <gtest/gtest.h>

#include "app/PreviewPage.h"
#include "app/RenderJob.h"

namespace {

const TPDFPageSize A4{595.0, 842.0};
const TPDFPageSize A4Landscape{842.0, 595.0};

TEST(PreviewLayout, FitWidthScalesTheRequestedPageIntoTheBoxLessTheMargins) {
  const TPDFPageSizes sizes{A4, A4, A4};
  const TPreviewLayout layout = ComputePreviewLayout(sizes, 2, pzWidth, 100, 635, 800, 96, false);
  ASSERT_TRUE(layout.Valid);
  EXPECT_DOUBLE_EQ(layout.Scale, 595.0 / 595.0);
  EXPECT_DOUBLE_EQ(layout.Zoom, 1.0 * 72 / 96 * 100);
  // A column 12 pixels from the left and top with 16 pixels between the pages.
  EXPECT_EQ(layout.Pages[0].Left, 12);
  EXPECT_EQ(layout.Pages[0].Top, 12);
  EXPECT_EQ(layout.Pages[0].Width, 595);
  EXPECT_EQ(layout.Pages[1].Top, 12 + 842 + 16);
  EXPECT_EQ(layout.Pages[2].Top, 12 + 2 * (842 + 16));
  EXPECT_EQ(layout.AnchorTop, layout.Pages[1].Top - 12);
  EXPECT_EQ(layout.Anchor, 2);
}

TEST(PreviewLayout, NarrowBoxKeepsFortyPixelsOfWidth) {
  const TPreviewLayout layout = ComputePreviewLayout({A4}, 1, pzWidth, 100, 60, 800, 96, false);
  EXPECT_DOUBLE_EQ(layout.Scale, 40.0 / 595.0);
  EXPECT_EQ(layout.Pages[0].Width, 40);
}

TEST(PreviewLayout, FitPageTakesTheSmallerOfTheTwoScales) {
  // Landscape page in a tall box: the width limits.
  TPreviewLayout layout = ComputePreviewLayout({A4Landscape}, 1, pzPage, 100, 640, 2000, 96, false);
  EXPECT_DOUBLE_EQ(layout.Scale, 600.0 / 842.0);
  // Portrait page in a wide box: the height limits.
  layout = ComputePreviewLayout({A4}, 1, pzPage, 100, 2000, 628, 96, false);
  EXPECT_DOUBLE_EQ(layout.Scale, 600.0 / 842.0);
}

TEST(PreviewLayout, ManualZoomUsesTheScreenResolution) {
  const TPreviewLayout layout = ComputePreviewLayout({A4}, 1, pzManual, 150, 100, 100, 96, false);
  EXPECT_DOUBLE_EQ(layout.Scale, 96 * 1.5 / 72);
  EXPECT_DOUBLE_EQ(layout.Zoom, 150);
  EXPECT_EQ(layout.Pages[0].Width, 1190);
  EXPECT_EQ(layout.Pages[0].Height, 1684);
}

TEST(PreviewLayout, RequestedPageBeyondTheEndAnchorsTheLastPageAndAllPagesShareItsScale) {
  const TPDFPageSizes sizes{A4, A4Landscape, {297.5, 421.0}};
  const TPreviewLayout layout = ComputePreviewLayout(sizes, 7, pzWidth, 100, 337, 800, 96, false);
  EXPECT_EQ(layout.Anchor, 3);
  EXPECT_DOUBLE_EQ(layout.Scale, 297.0 / 297.5);
  EXPECT_EQ(layout.Pages[0].Width, static_cast<int>(std::lround(595.0 * layout.Scale)));
  EXPECT_EQ(layout.Pages[1].Height, static_cast<int>(std::lround(595.0 * layout.Scale)));
}

TEST(PreviewLayout, SinglePageLaysOutOnlyTheAnchorAtTheTop) {
  const TPDFPageSizes sizes(5, A4);
  const TPreviewLayout layout = ComputePreviewLayout(sizes, 2, pzManual, 100, 800, 800, 72, true);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(layout.Pages[static_cast<std::size_t>(i)].Visible, i == 1);
  EXPECT_EQ(layout.Pages[0].Width, 0);
  EXPECT_EQ(layout.Pages[1].Top, 12);
  EXPECT_EQ(layout.AnchorTop, 0);
}

TEST(PreviewLayout, PageWithoutWidthAtTheAnchorLeavesTheLayoutAlone) {
  EXPECT_FALSE(ComputePreviewLayout({A4, {0, 842}}, 2, pzWidth, 100, 800, 800, 96, false).Valid);
  EXPECT_FALSE(ComputePreviewLayout({}, 1, pzWidth, 100, 800, 800, 96, false).Valid);
}

TEST(PreviewDpi, FollowsTheZoomAboveTheQualityBaseAndStaysIn36To288) {
  struct Case {
    int quality;
    double zoom;
    int dpi;
  } cases[] = {
      {1, 50, 96}, {1, 100, 96}, {1, 150, 144}, {2, 400, 288}, {0, 100, 72}, {0, 10, 72},
      {2, 125, 180}, {-3, 100, 72}, {7, 100, 144}, {1, 500, 288}, {1, 133.3, 128},
  };
  for (const Case& c : cases) EXPECT_EQ(PreviewDpiFor(c.quality, c.zoom), c.dpi) << c.quality << " " << c.zoom;
}

TEST(PreviewPollRange, VisiblePagesWidenedByOnePage) {
  // Ten pages of 100 pixels with 16 between them; the view shows y 0..299 of page 4 onwards.
  std::vector<int> tops, heights(10, 100);
  std::vector<bool> visible(10, true);
  for (int i = 0; i < 10; ++i) tops.push_back(12 + i * 116 - 360);
  EXPECT_EQ(PollPageRange(tops, heights, visible, 300, 1), std::make_pair(3, 7));
  // A page whose bottom edge is exactly at the top of the view is not in it.
  tops.assign(10, 0);
  for (int i = 0; i < 10; ++i) tops[static_cast<std::size_t>(i)] = i * 100 - 300;
  EXPECT_EQ(PollPageRange(tops, heights, visible, 100, 1), std::make_pair(3, 5));
}

TEST(PreviewPollRange, WithNothingInViewTheRequestedPageAndItsNeighbours) {
  const std::vector<int> tops{5000, 6000, 7000}, heights{100, 100, 100};
  EXPECT_EQ(PollPageRange(tops, heights, {true, true, true}, 300, 2), std::make_pair(1, 3));
  EXPECT_EQ(PollPageRange(tops, heights, {true, true, true}, 300, 9), std::make_pair(2, 3));
  // Single-page mode on page 2 of 5: pages 1 and 3 get images too.
  const std::vector<int> single{0, 12, 0, 0, 0}, sizes{0, 842, 0, 0, 0};
  EXPECT_EQ(PollPageRange(single, sizes, {false, true, false, false, false}, 600, 2), std::make_pair(1, 3));
}

TEST(PreviewZoom, WheelStepsAndAnchoring) {
  EXPECT_EQ(WheelZoomSteps(240), 2);
  EXPECT_EQ(WheelZoomSteps(30), 1);
  EXPECT_EQ(WheelZoomSteps(-30), -1);
  EXPECT_EQ(WheelZoomSteps(-360), -3);
  EXPECT_EQ(WheelZoomSteps(0), 0);
  // Doubling the size keeps the point under the pointer: (x + h) * 2 - x.
  EXPECT_EQ(ZoomAnchorScroll(100, 50, 2.0), 200);
  EXPECT_EQ(ZoomAnchorScroll(100, 0, 0.5), 0); // never negative
  EXPECT_EQ(ZoomAnchorScroll(10, 300, 1.1), 331);
}

TEST(PreviewZoom, EntriesAreReadWithADotWhateverTheLocale) {
  double zoom = 0;
  for (const char* good : {"250", "250%", " 250.5 % ", "10", "500%"}) EXPECT_TRUE(ParseZoomEntry(good, zoom)) << good;
  EXPECT_DOUBLE_EQ(zoom, 500);
  for (const char* bad : {"2,5", "600", "9.99", "", "%", "abc", "1e9", "nan"}) EXPECT_FALSE(ParseZoomEntry(bad, zoom)) << bad;
}

TEST(RenderPages, RequestedPageClamped) {
  using V = std::vector<std::int32_t>;
  // Only the requested page: the neighbours follow by the page poll once it is on screen.
  EXPECT_EQ(FullRenderPages(9, 4), (V{4}));
  EXPECT_EQ(FullRenderPages(1, 1), (V{1}));
  EXPECT_EQ(FullRenderPages(1, 5), (V{1}));
  EXPECT_EQ(FullRenderPages(3, 5), (V{3}));
  EXPECT_EQ(FullRenderPages(5, 5), (V{5}));
  EXPECT_EQ(FullRenderPages(0, 5), (V{1}));
  EXPECT_EQ(FullRenderPages(2, 0), V{});
  EXPECT_EQ(PageImagePath("/x/render-1-2/", 96, 3), "/x/render-1-2/page-96-3.png");
}

} // namespace
