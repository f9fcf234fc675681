// The viewer on a real render: zoom about the pointer, resize coalescing and single-page mode.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <memory>

#include "AppTest.h"
#include "app/MainForm.h"
#include "app/RenderJob.h"

namespace {

// Renders a six-page document once per test and then drives the preview as a user would, with
// wheel events, zoom choices, window resizes and a change of quality. SetUp stops the automatic
// render and poll timers, so that a render starts only when a test asks for it, and waits until
// the render job is gone before the pages are used. Layout follows later on a timer, which is why
// the tests wait 200 ms before they measure.
class ReviewViewer : public ::testing::Test {
protected:
  void SetUp() override {
    TestApplication();
    std::string text = "# Page 1\n";
    // A page break goes before pages 2 to 6, which gives the six pages SetUp asserts.
    for (int i = 2; i <= 6; ++i) text += "@newpage\n# Page " + std::to_string(i) + "\n";
    WriteWhole(Folder / "pages.calc", text);
    Form = std::make_unique<TCalcForm>(QStringList{QString::fromStdString(Folder.Path)});
    Form->HelperFolder = HelperFolder();
    Form->ShowMessage = [this](QMessageBox::Icon, const QString& text) { Messages.push_back(text.toStdString()); };
    Form->resize(1400, 900);
    Form->show();
    Form->AutoRenderTimer->stop();
    Form->PollTimer->stop();
    Form->Render();
    // The form drops its job when the render ends, so an empty RenderJob means finished, not
    // successful; the page count below tells whether it worked.
    ASSERT_TRUE(WaitUntil([this] { return !Form->RenderJob; }));
    ASSERT_EQ(Form->PageCount, 6) << Form->StatusLabel->text().toStdString();
    QCoreApplication::processEvents();
  }

  void Wheel(QPoint at, int delta) {
    // The event goes to the viewport, not the scroll area, and its position is in viewport
    // coordinates.
    QWidget* viewport = Form->PreviewBox->viewport();
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
  }

  // Position of a viewport point on page 1, as fractions of the page's width and height.
  QPointF OnFirstPage(QPoint at) const {
    const TPreviewPage* page = Form->Pages[0];
    const QPoint inPage = page->mapFrom(Form->PreviewBox->viewport(), at);
    // The cast comes before the division, as whole numbers would give 0 for any point inside the
    // page: 150 of 600 must be 0.25.
    return {double(inPage.x()) / page->width(), double(inPage.y()) / page->height()};
  }

  TTestFolder Folder;
  std::unique_ptr<TCalcForm> Form;
  std::vector<std::string> Messages;
};

TEST_F(ReviewViewer, CtrlWheelKeepsThePointUnderThePointer) {
  const QPoint at(300, 250);
  // The steps add up to 0, so zooming in by 480 is undone by zooming out by 480.
  for (int delta : {120, 120, 240, -120, -360}) {
    const QPointF before = OnFirstPage(at);
    Wheel(at, delta);
    QTest::qWait(200);
    const QPointF after = OnFirstPage(at);
    SCOPED_TRACE(delta);
    // Both fractions are scaled by the new width, so the 8 is a tolerance in pixels at the current
    // zoom.
    EXPECT_NEAR(after.x() * Form->Pages[0]->width(), before.x() * Form->Pages[0]->width(), 8);
    EXPECT_NEAR(after.y() * Form->Pages[0]->height(), before.y() * Form->Pages[0]->height(), 8);
  }
}

TEST_F(ReviewViewer, OnlyAResizeOfTheBoxLaysOutAgain) {
  // The user scrolls; scroll bars that a zoom brings or removes leave that alone.
  Form->PreviewZoomClick(1);
  QTest::qWait(200);
  Form->PreviewBox->verticalScrollBar()->setValue(300);
  Form->PreviewZoomClick(2); // fit width again: the horizontal bar goes
  Form->PreviewBox->verticalScrollBar()->setValue(300);
  QTest::qWait(200);
  // The wait outlasts the 80 ms delay, so a layout set off by the scroll bars would have run by
  // now and moved the value away from 300.
  EXPECT_FALSE(Form->ResizeTimer->isActive());
  EXPECT_EQ(Form->PreviewBox->verticalScrollBar()->value(), 300);

  // A narrower window lays out once, 80 ms later, to the new width.
  const int before = Form->Pages[0]->width();
  Form->resize(1250, 900);
  QCoreApplication::processEvents();
  EXPECT_TRUE(Form->ResizeTimer->isActive());
  QTest::qWait(200);
  EXPECT_LT(Form->Pages[0]->width(), before);
  // The fitted page leaves 40 pixels of the viewport free: a viewport 640 wide gives a page 600
  // wide.
  EXPECT_EQ(Form->Pages[0]->width(), Form->PreviewBox->viewport()->width() - 40);
  EXPECT_EQ(Form->PreviewBox->verticalScrollBar()->value(), 0);
}

TEST_F(ReviewViewer, AFailedRasterJobStopsThePollUntilTheNextGoodRender) {
  Form->PollTimer->start();
  // A raster job draws from the finished PDF, so removing it makes the next one fail.
  FileSystem::RemoveTree(Form->CurrentPdfPath);
  Form->QualityCombo->setCurrentIndex(2); // new images wanted at once
  EXPECT_EQ(Form->StatusLabel->text().toStdString(), "Preview quality changed — PDF quality is unchanged");
  ASSERT_NE(Form->RenderJob, nullptr);
  EXPECT_TRUE(Form->RenderJob->RasterOnly);
  EXPECT_EQ(Form->RenderJob->Dpi, 144);
  ASSERT_TRUE(WaitUntil([this] { return !Form->RenderJob; }));
  // Searching backwards from position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(Form->StatusLabel->text().toStdString().rfind("Preview error: ", 0), 0u)
      << Form->StatusLabel->text().toStdString();
  EXPECT_FALSE(Form->PollTimer->isActive());
  EXPECT_TRUE(PathExists(Form->CurrentOutputDir)); // a raster job never deletes the shown folder
  EXPECT_EQ(Form->PageCount, 6);

  // A full render writes the PDF anew, and its pages use the 144 dpi chosen before the failure.
  Form->Render();
  ASSERT_TRUE(WaitUntil([this] { return !Form->RenderJob; }));
  EXPECT_TRUE(Form->PollTimer->isActive());
  EXPECT_EQ(Form->Pages[0]->RenderedDpi, 144);
}

} // namespace
