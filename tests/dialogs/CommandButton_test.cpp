// Pixels of the command icons and the behaviour of the command button.
#include <QApplication>

#include "DialogTestApplication.h"
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include "dialogs/CommandButton.h"
#include "dialogs/CommandIcons.h"

namespace {

QApplication& Application() { return DialogTestApplication(); }

const QRgb Key = qRgb(0xFF, 0x00, 0xFF);
const QRgb Stroke = qRgb(0x14, 0x5B, 0x8C);

bool FullyTransparent(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != 0) return false;
  return true;
}

QImage KeyCanvas() {
  QImage canvas(96, 96, QImage::Format_RGB32);
  canvas.fill(Key);
  return canvas;
}

TEST(CommandIcons, KindsOutsideTheSetAreFullyTransparent) {
  Application();
  for (int kind : {23, 24, 100, -1, -23}) {
    for (int size : {24, 20}) {
      QImage image;
      PaintCommandIcon(image, kind, size);
      ASSERT_EQ(image.size(), QSize(size, size));
      EXPECT_TRUE(FullyTransparent(image)) << kind << " at " << size;
    }
  }
}

TEST(CommandIcons, ReductionAveragesCoveredSamplesAndTakesAlphaFromTheirCount) {
  QImage canvas = KeyCanvas();
  // Pixel (0,0) at size 24: a full 4 x 4 block of the stroke colour.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) canvas.setPixel(x, y, Stroke);
  // Pixel (1,0): 8 samples, half black and half white.
  for (int y = 0; y < 2; ++y)
    for (int x = 4; x < 8; ++x) canvas.setPixel(x, y, x < 6 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
  // Pixel (2,0): one sample of 101, one of 100 (average 100.5: high byte of 100.5 * 257).
  canvas.setPixel(8, 0, qRgb(101, 101, 101));
  canvas.setPixel(9, 0, qRgb(100, 100, 100));
  // Almost the key does not count as the key.
  canvas.setPixel(12, 0, qRgb(0xFF, 0x01, 0xFF));
  const QImage icon = ReduceCommandIcon(canvas, 24);
  EXPECT_EQ(icon.pixel(0, 0), qRgba(0x14, 0x5B, 0x8C, 255));
  EXPECT_EQ(qAlpha(icon.pixel(1, 0)), 127);
  EXPECT_EQ(qRed(icon.pixel(1, 0)), 127); // 8 * 127.5 * 257 / 8 = 32767 -> high byte 127
  EXPECT_EQ(qAlpha(icon.pixel(2, 0)), 31);
  EXPECT_EQ(qRed(icon.pixel(2, 0)), 100); // (201 * 257 / 2) >> 8 = 25828 >> 8
  EXPECT_EQ(icon.pixel(3, 0), qRgba(0xFF, 0x01, 0xFF, 15));
  EXPECT_EQ(icon.pixel(5, 5), 0u); // all key: transparent black
}

TEST(CommandIcons, AtSize20TheLastSampledColumnAndRowAre94) {
  QImage canvas = KeyCanvas();
  for (int i = 0; i < 96; ++i) {
    canvas.setPixel(95, i, Stroke);
    canvas.setPixel(i, 95, Stroke);
  }
  EXPECT_TRUE(FullyTransparent(ReduceCommandIcon(canvas, 20)));
  for (int i = 0; i < 96; ++i) canvas.setPixel(94, i, Stroke);
  const QImage icon = ReduceCommandIcon(canvas, 20);
  // Column 94 is the sample i = 3 of target column 19 (24 * 79 / 20 = 94).
  EXPECT_EQ(qAlpha(icon.pixel(19, 10)), 63);
  EXPECT_EQ(qAlpha(icon.pixel(18, 10)), 0);
}

TEST(CommandIcons, PlusSignsAreGreenOnABlueFigure) {
  Application();
  const QRgb green = qRgb(0x23, 0x82, 0x5B);
  for (int kind : {1, 13}) {
    QImage icon;
    PaintCommandIcon(icon, kind, 24);
    SCOPED_TRACE(kind);
    // Pure plus colour only inside the plus's box (grid 8..16 x 10..18 with the pen's half width),
    // pure stroke colour only outside it.
    int greens = 0, blues = 0;
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 24; ++x) {
        const QRgb c = icon.pixel(x, y) | 0xFF000000u;
        const bool inPlus = x >= 7 && x <= 16 && y >= 9 && y <= 18;
        if (c == green) {
          ++greens;
          EXPECT_TRUE(inPlus) << x << "," << y;
        }
        if (c == (Stroke | 0xFF000000u)) {
          ++blues;
          EXPECT_FALSE(x >= 11 && x <= 12 && y >= 10 && y <= 17) << x << "," << y;
        }
      }
    }
    // On the folder the plus mixes with the fill at its edges.
    EXPECT_GT(greens, kind == 1 ? 10 : -1);
    EXPECT_GT(blues, 10);
    const QRgb centre = icon.pixel(12, 14);
    EXPECT_GE(qAlpha(centre), 239);
    EXPECT_GT(qGreen(centre), qRed(centre));
    EXPECT_GT(qGreen(centre), qBlue(centre));
  }
  // A stroke centred on a grid line covers 3 of the 4 sample columns on each side of it.
  QImage page, folder;
  PaintCommandIcon(page, 1, 24);
  PaintCommandIcon(folder, 13, 24);
  EXPECT_EQ(page.pixel(12, 14), qRgba(0x23, 0x82, 0x5B, 239));
  EXPECT_EQ(page.pixel(9, 14), qRgba(0x23, 0x82, 0x5B, 191));
  EXPECT_EQ(page.pixel(4, 12), qRgba(0x14, 0x5B, 0x8C, 191));
  EXPECT_EQ(folder.pixel(18, 11), qRgba(0xFB, 0xEF, 0xD7, 255)); // inside the folder body
  EXPECT_EQ(qAlpha(folder.pixel(1, 12)), 0);
}

TEST(CommandIcons, FiguresSitWhereTheGridPutsThem) {
  Application();
  QImage play, close, gear, help;
  PaintCommandIcon(play, 3, 24);
  PaintCommandIcon(close, 5, 24);
  PaintCommandIcon(gear, 21, 24);
  PaintCommandIcon(help, 9, 20);
  EXPECT_EQ(play.pixel(11, 12), qRgba(0x14, 0x5B, 0x8C, 255)); // inside the filled triangle
  EXPECT_EQ(play.pixel(21, 12), 0u);                           // right of its tip
  EXPECT_EQ(close.pixel(12, 12), qRgba(0xC3, 0x39, 0x39, 255)); // where the two strokes cross
  EXPECT_EQ(close.pixel(12, 3), 0u);
  EXPECT_GT(qAlpha(gear.pixel(12, 1)), 0);     // the tooth at the top (vertex 0 at radius 10)
  EXPECT_EQ(qAlpha(gear.pixel(12, 0)), 0);
  EXPECT_EQ(gear.pixel(12, 12), 0u);           // the hole in the hub
  EXPECT_EQ(help.size(), QSize(20, 20));
  EXPECT_EQ(qAlpha(help.pixel(10, 2)), 255);  // the circle's top at size 20, sampled at rows 9..13
  EXPECT_EQ(qAlpha(help.pixel(10, 1)), 0);
}

TEST(DarkCommand, ClicksOnlyWhileEnabledAndSwallowsEnterAndSpace) {
  Application();
  TDarkCommand button;
  button.resize(120, 38);
  button.SetCaption("Render");
  button.SetIconIndex(3);
  button.show();
  int clicks = 0;
  QObject::connect(&button, &TDarkCommand::OnClick, [&clicks] { ++clicks; });
  EXPECT_EQ(button.focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(button.accessibleName(), "Render");
  EXPECT_EQ(button.Glyph.pixel(11, 12), qRgba(0x14, 0x5B, 0x8C, 255));

  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(60, 19));
  EXPECT_EQ(clicks, 1);
  QTest::keyClick(&button, Qt::Key_Return);
  QTest::keyClick(&button, Qt::Key_Space);
  EXPECT_EQ(clicks, 3);
  // Pressed inside and released outside: no click, and the flag goes.
  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(60, 19));
  EXPECT_TRUE(button.Pressed);
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(200, 19));
  EXPECT_FALSE(button.Pressed);
  EXPECT_EQ(clicks, 3);

  button.setEnabled(false);
  button.Click();
  EXPECT_EQ(clicks, 3);
}

QRgb PaintedPixel(TDarkCommand& button, QPoint at) {
  QImage image(button.size(), QImage::Format_RGB32);
  button.render(&image);
  return image.pixel(at) | 0xFF000000u;
}

TEST(DarkCommand, FillShowsHotAndPressedOnlyWhileEnabled) {
  Application();
  TDarkCommand button;
  button.resize(120, 38);
  const QPoint inside(100, 19);
  const QRgb face = button.palette().color(QPalette::Button).rgb();
  EXPECT_EQ(PaintedPixel(button, inside), face);
  button.Hot = true;
  EXPECT_EQ(PaintedPixel(button, inside), qRgb(0xE8, 0xF1, 0xF7));
  EXPECT_EQ(PaintedPixel(button, QPoint(60, 1)), qRgb(0x91, 0xAA, 0xC0)); // the border
  button.Pressed = true;
  EXPECT_EQ(PaintedPixel(button, inside), qRgb(0xD5, 0xE3, 0xEE));
  button.setEnabled(false);
  EXPECT_EQ(PaintedPixel(button, inside), face);
  EXPECT_EQ(PaintedPixel(button, QPoint(60, 1)), qRgb(0x91, 0xAA, 0xC0)); // hot shows even disabled
}

} // namespace
