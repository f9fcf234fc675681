// A left-to-right layout that wraps its items onto further rows when the width runs out.
#pragma once

#include <QLayout>
#include <QList>

class TFlowLayout : public QLayout {
public:
  TFlowLayout(QWidget* parent, int spacing);
  ~TFlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

private:
  int Arrange(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> Items;
  int Spacing;
};
