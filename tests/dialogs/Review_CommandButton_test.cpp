// The command button's flags and clicks through a press that leaves the button and comes back.
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "DialogTestApplication.h"
#include "dialogs/CommandButton.h"

namespace {

// Drives a command button with synthetic mouse events and compares its flags, click count and
// painted pixels with expected values. A case is a list of steps that Send delivers one by one to
// a fresh button, and FillAt then renders the button to read its fill. A second test shows two
// buttons in a real window, moves the focus between them and samples the dotted focus frame pixel
// by pixel.
struct TStep {
  char Kind;   // 'p' press, 'r' release, 'm' move with the left button held
  QPoint At;
};

struct TCase {
  const char* Name;
  std::vector<TStep> Steps;
  bool Hot, Pressed;
  int Clicks;
  QRgb Fill; // 0: the button face
};

// Qt separates the button that caused an event from the buttons held after it: a press has left in
// both, a release has left as cause and none held, a move has no cause but left held. sendEvent
// delivers at once, so the flags can be read as soon as it returns.
void Send(TDarkCommand& button, const TStep& step) {
  const QPointF at(step.At);
  const QPointF global(button.mapToGlobal(step.At));
  if (step.Kind == 'p') {
    QMouseEvent event(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&button, &event);
  } else if (step.Kind == 'r') {
    QMouseEvent event(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&button, &event);
  } else {
    QMouseEvent event(QEvent::MouseMove, at, global, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&button, &event);
  }
}

// The top byte of an RGB32 pixel carries no colour, so it is forced to 0xFF to compare equal with
// qRgb values, which are opaque.
QRgb FillAt(TDarkCommand& button, QPoint at) {
  QImage image(button.size(), QImage::Format_RGB32);
  button.render(&image);
  return image.pixel(at) | 0xFF000000u;
}

TEST(ReviewDarkCommand, HeldButtonLeavingAndComingBack) {
  DialogTestApplication();
  // The button is 120 by 38, so x = 300 lies beyond its right edge while the other two points are
  // inside.
  const QPoint in(60, 19), out(300, 19), in2(100, 30);
  const QRgb hot = qRgb(0xE8, 0xF1, 0xF7), pressed = qRgb(0xD5, 0xE3, 0xEE);
  const std::vector<TCase> cases = {
      {"press and release inside", {{'p', in}, {'r', in}}, true, false, 1, hot},
      {"held: moving inside keeps the press", {{'p', in}, {'m', in2}}, true, true, 0, pressed},
      {"held: leaving clears hot and pressed", {{'p', in}, {'m', out}}, false, false, 0, 0},
      {"released outside after leaving", {{'p', in}, {'m', out}, {'r', out}}, false, false, 0, 0},
      {"back inside: hot, not pressed", {{'p', in}, {'m', out}, {'m', in2}}, true, false, 0, hot},
      {"back inside and released: a click", {{'p', in}, {'m', out}, {'m', in2}, {'r', in2}}, true, false, 1, hot},
      {"release without a press here", {{'m', in}, {'r', in}}, true, false, 0, hot},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDarkCommand button;
    button.resize(120, 38);
    int clicks = 0;
    QObject::connect(&button, &TDarkCommand::OnClick, [&clicks] { ++clicks; });
    // Send produces no enter event, so the flag is set by hand.
    button.Hot = true; // the pointer entered first
    for (const TStep& step : c.Steps) Send(button, step);
    EXPECT_EQ(button.Hot, c.Hot);
    EXPECT_EQ(button.Pressed, c.Pressed);
    EXPECT_EQ(clicks, c.Clicks);
    const QRgb face = button.palette().color(QPalette::Button).rgb() | 0xFF000000u;
    // Zero can mark the plain face because qRgb never yields 0: its alpha is 0xFF.
    EXPECT_EQ(FillAt(button, QPoint(110, 19)), c.Fill ? c.Fill : face);
  }
}

TEST(ReviewDarkCommand, FocusShowsADottedFrameOverTheFillItLeavesAlone) {
  DialogTestApplication();
  QWidget window;
  window.resize(300, 60);
  auto* button = new TDarkCommand(&window);
  button->setGeometry(10, 10, 120, 38);
  // Gives the focus somewhere to go, so that button gains it anew with each reason in the loop.
  auto* other = new TDarkCommand(&window);
  other->setGeometry(140, 10, 120, 38);
  window.show();
  window.activateWindow();
  // A widget reports the focus only while its window is active, so the checks below depend on this
  // wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  const QRgb face = button->palette().color(QPalette::Button).rgb() | 0xFF000000u;
  const QRgb dot = button->palette().color(QPalette::WindowText).rgb() | 0xFF000000u;
  // Focus by the mouse and by the keyboard look the same.
  for (Qt::FocusReason reason : {Qt::MouseFocusReason, Qt::TabFocusReason}) {
    SCOPED_TRACE(reason);
    other->setFocus(reason);
    button->setFocus(reason);
    ASSERT_TRUE(button->hasFocus());
    // The real pointer may rest over the window, and the hot fill would then replace the face
    // colour sampled below.
    button->Hot = false;
    QImage image(button->size(), QImage::Format_RGB32);
    button->render(&image);
    const auto at = [&image](int x, int y) { return image.pixel(x, y) | 0xFF000000u; };
    EXPECT_EQ(at(60, 1), qRgb(0x91, 0xAA, 0xC0) | 0xFF000000u); // the border shows with the focus
    EXPECT_EQ(at(110, 19), face);                                // the fill is the button face
    EXPECT_EQ(at(110, 5), face);
    // Every other pixel of the frame from (3, 3) to (116, 34).
    int dots = 0, gaps = 0;
    for (int x = 20; x < 100; ++x) {
      dots += at(x, 3) == dot;
      gaps += at(x, 3) == face;
    }
    // Columns 20 to 99 are 80 pixels, so alternating gives 40 dots and 40 gaps; the total of 80
    // also rules out a third colour.
    EXPECT_EQ(dots, 40);
    EXPECT_EQ(gaps, 40);
    // Only the alternation matters here, not its phase, so one of two neighbouring pixels must be
    // a dot.
    EXPECT_EQ(at(3, 20) == dot || at(3, 21) == dot, true);
    EXPECT_EQ(at(116, 20) == dot || at(116, 21) == dot, true);
    EXPECT_EQ(at(60, 34) == dot || at(61, 34) == dot, true);
    EXPECT_NE(at(60, 35), dot);
  }
}

} // namespace
