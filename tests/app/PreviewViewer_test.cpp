// The preview viewer on a real multi-page render: lazy page images, page bar, zoom and fit modes.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

#include "AppTest.h"
#include "app/MainForm.h"
#include "app/RenderJob.h"

namespace {

// Page 1 has no break before it, so n pages need n - 1 "@newpage" lines; a count of 0 or 1 both
// give the single first page.
std::string PagesDocument(int pages) {
  std::string text = "# Page 1\n";
  for (int i = 2; i <= pages; ++i) text += "@newpage\n# Page " + std::to_string(i) + "\n";
  return text;
}

class PreviewViewer : public ::testing::Test {
protected:
  // The document is written before the form is built on its folder, and both timers are stopped
  // before the first render, so no timed render or poll interferes with the jobs a test starts.
  // Replacing ShowMessage collects message texts for comparison.
  void SetUp() override {
    TestApplication();
    WriteWhole(Folder / "pages.calc", PagesDocument(12));
    Form = std::make_unique<TCalcForm>(QStringList{QString::fromStdString(Folder.Path)});
    Form->HelperFolder = HelperFolder();
    Form->ShowMessage = [this](QMessageBox::Icon, const QString& text) { Messages.push_back(text.toStdString()); };
    Form->resize(1400, 900);
    Form->show();
    Form->AutoRenderTimer->stop();
    Form->PollTimer->stop(); // polls are run by hand
    Form->Render();
    ASSERT_TRUE(WaitUntil([this] { return !Form->RenderJob; }));
    ASSERT_EQ(Form->PageCount, 12) << Form->StatusLabel->text().toStdString();
  }

  // Runs polls until no raster-only job is left.
  void PollUntilSettled() {
    // Each poll may start one job, and a poll that leaves none running means nothing more is
    // wanted. The limit stops a page that is requested again and again from hanging the test;
    // reaching it is not reported here, so callers check the images themselves.
    for (int round = 0; round < 20; ++round) {
      Form->PollPages();
      if (!Form->RenderJob) return;
      ASSERT_TRUE(WaitUntil([this] { return !Form->RenderJob; }));
    }
  }

  // Tag holds the page number counted from 1, whereas Pages is indexed from 0: Pages[7] is page 8.
  std::vector<int> PagesWithImages() const {
    std::vector<int> pages;
    for (const TPreviewPage* page : Form->Pages)
      if (!page->Picture.isNull()) pages.push_back(page->Tag);
    return pages;
  }

  // Members are destroyed in reverse order, so the form goes before the folder object it works in.
  TTestFolder Folder;
  std::unique_ptr<TCalcForm> Form;
  std::vector<std::string> Messages;
};

TEST_F(PreviewViewer, ImagesFollowTheViewAndPagesFarAwayGiveThemBack) {
  PollUntilSettled();
  const std::vector<int> first = PagesWithImages();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front(), 1);
  EXPECT_LE(first.back(), 4);

  Form->PageSpin->setValue(8); // requested page 8 comes to the top of the view
  EXPECT_EQ(Form->RequestedPage, 8);
  // The 12 pixels are the margin above a page, which stays in view when the page is scrolled to
  // the top.
  EXPECT_EQ(Form->PreviewBox->verticalScrollBar()->value(), Form->Pages[7]->y() - 12);
  PollUntilSettled();
  const std::vector<int> later = PagesWithImages();
  ASSERT_FALSE(later.empty());
  // The range in view is widened by one page each way, so page 7 is kept above page 8 while the
  // images of the first pages have been given up.
  EXPECT_EQ(later.front(), 7);
  EXPECT_GE(later.back(), 9);
  EXPECT_TRUE(PathExists(PageImagePath(Form->CurrentOutputDir, Form->PreviewDpi(), 9)));
}

TEST_F(PreviewViewer, DamagedPageImageIsMadeAgain) {
  PollUntilSettled();
  // Page 2: its image was made by a raster-only job (the requested page came in memory).
  const std::string file = PageImagePath(Form->CurrentOutputDir, Form->PreviewDpi(), 2);
  ASSERT_TRUE(PathExists(file));
  WriteWhole(file, "not a PNG");
  // With picture and resolution both cleared the page counts as having no image, so the next poll
  // has to deal with the damaged file instead of keeping what is in memory.
  Form->Pages[1]->Picture = QImage();
  Form->Pages[1]->RenderedDpi = 0;
  PollUntilSettled();
  EXPECT_FALSE(Form->Pages[1]->Picture.isNull());
  EXPECT_EQ(Form->RenderJob, nullptr);
}

TEST_F(PreviewViewer, PageBarShowsTheRequestAndTheCount) {
  EXPECT_EQ(Form->PageCountLabel->text().toStdString(), "of 12");
  EXPECT_FALSE(Form->PreviousPageButton->isEnabled());
  EXPECT_TRUE(Form->NextPageButton->isEnabled());
  // A request beyond the end is kept as typed while the last page is shown, so the bar gives both
  // figures and only the way back is enabled.
  Form->PageSpin->setValue(15);
  EXPECT_EQ(Form->PageCountLabel->text().toStdString(), "of 12 (showing 12)");
  EXPECT_FALSE(Form->NextPageButton->isEnabled());
  EXPECT_TRUE(Form->PreviousPageButton->isEnabled());
  Form->PageStepClick(-1); // from 15 the step goes to the last page
  EXPECT_EQ(Form->RequestedPage, 12);
  Form->PageStepClick(1);
  EXPECT_EQ(Form->RequestedPage, 12);

  Form->SinglePageCheck->setChecked(true);
  int shown = 0;
  for (const TPreviewPage* page : Form->Pages) shown += page->isVisibleTo(Form->PreviewColumn) ? 1 : 0;
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(Form->Pages[11]->isVisibleTo(Form->PreviewColumn));
  // In single-page mode the one page laid out sits at the top margin, whatever its number.
  EXPECT_EQ(Form->Pages[11]->y(), 12);
}

TEST_F(PreviewViewer, ZoomButtonsEntriesAndFitModes) {
  EXPECT_EQ(Form->FitMode, pzWidth);
  QCoreApplication::processEvents(); // the scroll bars settle
  const int fitWidth = Form->Pages[0]->width();
  // The fit leaves 40 pixels of the box width free: a box of 635 gives a page of 595.
  EXPECT_EQ(fitWidth, Form->PreviewBox->viewport()->width() - 40);

  Form->PreviewZoomClick(1); // a step from a fit mode starts at the zoom the fit produced
  EXPECT_EQ(Form->FitMode, pzManual);
  const double stepped = Form->Zoom;
  Form->PreviewZoomCombo->setEditText("250%");
  Form->PreviewZoomSelect();
  EXPECT_DOUBLE_EQ(Form->Zoom, 250);
  EXPECT_EQ(Form->PreviewZoomCombo->currentText().toStdString(), "250%");
  // Resolution follows the zoom from a base of 96: 96 * 2.5 = 240, still below the ceiling of 288.
  EXPECT_EQ(Form->PreviewDpi(), 240);

  // A decimal comma is refused in any locale; the zoom stays and the box returns to the value in
  // use.
  Form->PreviewZoomCombo->setEditText("2,5");
  Form->PreviewZoomSelect();
  EXPECT_EQ(Messages, std::vector<std::string>{"Enter a zoom percentage between 10% and 500%."});
  EXPECT_DOUBLE_EQ(Form->Zoom, 250);
  EXPECT_EQ(Form->PreviewZoomCombo->currentText().toStdString(), "250%");

  Form->PreviewZoomClick(3);
  EXPECT_EQ(Form->FitMode, pzPage);
  // Fitting a page leaves 28 pixels of height free, and the extra pixel allows for rounding. The
  // width may be the tighter limit, hence no exact height.
  EXPECT_LE(Form->Pages[0]->height(), Form->PreviewBox->viewport()->height() - 28 + 1);
  EXPECT_GT(stepped, 10);
}

TEST_F(PreviewViewer, PagesThatGoKeepNoFigureOfTheirFitInTheZoomBox) {
  const auto shown = [this] { return Form->PreviewZoomCombo->currentText().toStdString(); };
  ASSERT_EQ(Form->FitMode, pzWidth);
  // Without this check the last expectation could pass simply because the box had never shown a
  // figure.
  ASSERT_NE(shown(), "Fit Width"); // the figure the fit gave the pages
  WriteWhole(Folder / "other.calc", "# Other\n");
  Form->OpenDocument(Folder / "other.calc"); // its pages are not rendered yet
  ASSERT_TRUE(Form->Pages.empty());
  EXPECT_EQ(shown(), "Fit Width");
}

TEST(PreviewViewerWithoutPages, TheZoomBoxShowsTheModeOrZoomInUse) {
  TestApplication();
  TTestFolder empty;
  TCalcForm form(QStringList{QString::fromStdString(empty.Path)});
  ASSERT_TRUE(form.Pages.empty());
  const auto shown = [&form] { return form.PreviewZoomCombo->currentText().toStdString(); };
  EXPECT_EQ(shown(), "Fit Width");
  // With no pages there is no fitted zoom to start from, so steps count from 100: up to 110, then
  // twice down to 90.
  form.PreviewZoomClick(1);
  EXPECT_EQ(shown(), "110%");
  form.PreviewZoomClick(-1);
  form.PreviewZoomClick(-1);
  EXPECT_EQ(shown(), "90%");
  form.PreviewZoomClick(3);
  EXPECT_EQ(shown(), "Fit Page");
  form.PreviewZoomCombo->setEditText("250");
  form.PreviewZoomSelect();
  EXPECT_EQ(shown(), "250%");
}

TEST_F(PreviewViewer, CtrlWheelZoomsTenPercentPerNotchAndNewImagesFollowTheResolution) {
  Form->PreviewZoomCombo->setEditText("100%");
  Form->PreviewZoomSelect();
  PollUntilSettled();
  const QPoint centre = Form->PreviewBox->viewport()->rect().center();
  // One wheel notch is 120 units, so 240 is two steps of ten percent: 100 becomes 120.
  QWheelEvent wheel(centre, Form->PreviewBox->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, 240),
                    Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(Form->PreviewBox->viewport(), &wheel);
  EXPECT_DOUBLE_EQ(Form->Zoom, 120);
  // 96 * 1.2 = 115.2, rounded to 115. The resolution is part of the image's file name, so the new
  // image does not replace the one made at 96.
  EXPECT_EQ(Form->PreviewDpi(), 115);
  PollUntilSettled();
  EXPECT_EQ(Form->Pages[0]->RenderedDpi, 115);
  EXPECT_TRUE(PathExists(PageImagePath(Form->CurrentOutputDir, 115, 1)));

  // Without Ctrl the box scrolls and the zoom stays.
  QWheelEvent plain(centre, Form->PreviewBox->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  // Had this notch been taken as a zoom step, the value would have dropped to 110.
  QApplication::sendEvent(Form->PreviewBox->viewport(), &plain);
  EXPECT_DOUBLE_EQ(Form->Zoom, 120);
}

} // namespace
