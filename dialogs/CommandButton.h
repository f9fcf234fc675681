// The flat, custom-painted command button of the toolbars and of the form buttons.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

class TDarkCommand : public QWidget {
  Q_OBJECT
public:
  explicit TDarkCommand(QWidget* owner = nullptr);
  ~TDarkCommand() override;

  QImage Glyph;        // the icon, 24 x 24 with alpha
  bool Hot = false;     // the pointer is over the button
  bool Pressed = false; // the left button went down here and has not been released or left

  // Paints icon `index` at size 24 into Glyph and repaints.
  void SetIconIndex(int index);

  void SetCaption(const QString& caption);
  QString Caption() const { return FCaption; }

  // Fires OnClick only while the button is enabled.
  void Click();

  QSize sizeHint() const override;

signals:
  void OnClick();

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // While the left button is held the pointer's leaving and coming back count as leave and enter.
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  QString FCaption;
  bool FClickStarted = false; // the left button went down on the button and is still held
};
