// The flow layout of the main window's toolbars: items placed row by row, height for a given width.

#include "app/FlowLayout.h"

#include <QWidget>
#include <algorithm>

// Places items from left to right and starts a new row when the next one does not fit. One
// routine, Arrange, serves both measuring and placing, so the height reported for a width matches
// the later geometry.
TFlowLayout::TFlowLayout(QWidget* parent, int spacing) : QLayout(parent), Spacing(spacing) {}

TFlowLayout::~TFlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void TFlowLayout::addItem(QLayoutItem* item) { Items.append(item); }
int TFlowLayout::count() const { return static_cast<int>(Items.size()); }
QLayoutItem* TFlowLayout::itemAt(int index) const { return index >= 0 && index < Items.size() ? Items.at(index) : nullptr; }
QLayoutItem* TFlowLayout::takeAt(int index) { return index >= 0 && index < Items.size() ? Items.takeAt(index) : nullptr; }
Qt::Orientations TFlowLayout::expandingDirections() const { return {}; }
bool TFlowLayout::hasHeightForWidth() const { return true; }
int TFlowLayout::heightForWidth(int width) const { return Arrange(QRect(0, 0, width, 0), false); }

QSize TFlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : Items) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize TFlowLayout::sizeHint() const { return minimumSize(); }

void TFlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  Arrange(rect, true);
}

int TFlowLayout::Arrange(const QRect& rect, bool apply) const {
  const QMargins m = contentsMargins();
  const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
  int x = area.x(), y = area.y(), rowHeight = 0;
  for (QLayoutItem* item : Items) {
    // Asks about visibility relative to the parent, so items also count before the window is
    // shown.
    if (item->widget() && !item->widget()->isVisibleTo(item->widget()->parentWidget())) continue;
    const QSize hint = item->sizeHint();
    // QRect::right() is x + width - 1, hence the + 1. In an area 100 wide, an item of 40 at x = 60
    // still fits. The first item of a row stays there even if it is too wide.
    if (x > area.x() && x + hint.width() > area.right() + 1) {
      x = area.x();
      y += rowHeight + Spacing;
      rowHeight = 0;
    }
    if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
    x += hint.width() + Spacing;
    rowHeight = std::max(rowHeight, hint.height());
  }
  return y + rowHeight - rect.y() + m.bottom();
}
