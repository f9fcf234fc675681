// The flat command button: painting, hover and press states, clicks, keys and focus.

#include "dialogs/CommandButton.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "dialogs/CommandIcons.h"

namespace {
// Draws a flat button by hand and turns mouse and key input into one signal. The event handlers
// keep Hot, Pressed and FClickStarted up to date and ask for a repaint; paintEvent reads the look
// from that state and does not change it. Hot and Pressed serve the look, while FClickStarted
// decides at release whether a click took place. Mouse release and the keys both end in Click,
// which drops the request when the button is disabled.
const QColor HotFill(0xE8, 0xF1, 0xF7);
const QColor PressedFill(0xD5, 0xE3, 0xEE);
const QColor HotBorder(0x91, 0xAA, 0xC0);
} // namespace

TDarkCommand::TDarkCommand(QWidget* owner) : QWidget(owner), Glyph(24, 24, QImage::Format_ARGB32) {
  // A new QImage holds undefined pixels, so it is cleared until an icon is set.
  Glyph.fill(Qt::transparent);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover, true);
}

TDarkCommand::~TDarkCommand() = default;

void TDarkCommand::SetIconIndex(int index) {
  PaintCommandIcon(Glyph, index, 24);
  update();
}

void TDarkCommand::SetCaption(const QString& caption) {
  FCaption = caption;
  setAccessibleName(caption);
  update();
}

void TDarkCommand::Click() {
  if (isEnabled()) emit OnClick();
}

QSize TDarkCommand::sizeHint() const {
  // The caption starts at x = 36, so 44 leaves 8 pixels to its right: a caption 100 pixels wide
  // asks for 144, and one under 32 falls back to 76.
  return QSize(std::max(76, fontMetrics().horizontalAdvance(FCaption) + 44), 38);
}

void TDarkCommand::paintEvent(QPaintEvent*) {
  QPainter canvas(this);
  QColor brush = palette().color(QPalette::Button);
  if (isEnabled() && Hot) brush = HotFill;
  // Tested after Hot so that a press wins while the pointer is over the button.
  if (isEnabled() && Pressed) brush = PressedFill;
  canvas.fillRect(rect(), brush);
  if (Hot || hasFocus()) {
    canvas.setRenderHint(QPainter::Antialiasing, true);
    canvas.setPen(HotBorder);
    canvas.setBrush(brush);
    // Half-pixel coordinates put the one-pixel pen on pixel centres, so the smoothed edges stay
    // sharp, one pixel in from each side.
    canvas.drawRoundedRect(QRectF(1.5, 1.5, width() - 3, height() - 3), 2.5, 2.5);
    canvas.setRenderHint(QPainter::Antialiasing, false);
  }
  canvas.drawImage(7, (height() - 24) / 2, Glyph);
  canvas.setFont(font());
  canvas.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                isEnabled() ? QPalette::ButtonText : QPalette::WindowText));
  const QFontMetrics metrics(font());
  const int textY = (height() - metrics.height()) / 2;
  canvas.drawText(QRect(36, textY, std::max(0, width() - 36), metrics.height()),
                  Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, FCaption);
  if (hasFocus()) {
    // A dotted one-pixel frame over whatever fill is there, however the focus came.
    QPen dots(palette().color(QPalette::WindowText), 0, Qt::CustomDashLine);
    dots.setDashPattern({1, 1});
    canvas.setPen(dots);
    canvas.setBrush(Qt::NoBrush);
    canvas.drawRect(QRect(3, 3, width() - 7, height() - 7));
  }
}

void TDarkCommand::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  if (event->button() == Qt::LeftButton) {
    Pressed = true;
    FClickStarted = true;
  }
  update();
}

void TDarkCommand::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  const bool left = event->button() == Qt::LeftButton;
  // FClickStarted is tested rather than Pressed: dragging out clears Pressed but keeps the click
  // open, so press, drag out, drag back and release still clicks.
  const bool click = FClickStarted && left && rect().contains(event->position().toPoint());
  if (left) FClickStarted = false;
  Pressed = false;
  update();
  // Comes last, after the state is reset, since a slot may open a dialog or delete the button.
  if (click) Click();
}

void TDarkCommand::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  if (!(event->buttons() & Qt::LeftButton)) return;
  const bool inside = rect().contains(event->position().toPoint());
  if (!inside && (Hot || Pressed)) {
    Hot = false;
    Pressed = false;
    update();
  } else if (inside && !Hot) {
    Hot = true;
    update();
  }
}

void TDarkCommand::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  Hot = true;
  update();
}

void TDarkCommand::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  Hot = false;
  Pressed = false;
  update();
}

void TDarkCommand::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
    // The base class would ignore the event and pass it to the parent, where a dialog could press
    // its default button as well.
    event->accept();
    Click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TDarkCommand::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void TDarkCommand::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void TDarkCommand::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) {
    if (!isEnabled()) FClickStarted = false; // its release never arrives
    update();
  }
}
