// The command icons drawn in grid units on a key-coloured canvas and reduced to their bitmap sizes.

#include "dialogs/CommandIcons.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace {

// Draws each icon as hard-edged figures on a magenta canvas and shrinks that to a bitmap with soft
// edges. PaintCommandIcon runs the two steps: DrawCommandIconCanvas lets DrawKind place the
// figures through TIconCanvas, then ReduceCommandIcon turns magenta into transparency and the
// share of covered samples into alpha. The reduction matches KeyColor exactly, so no figure may
// use that colour and nothing may be smoothed while drawing. The 24-unit grid, the factor 4 and
// WorkSize = 96 belong together and must change together.
constexpr int WorkSize = 96;
const QColor KeyColor(0xFF, 0x00, 0xFF);
const QColor StrokeColor(0x14, 0x5B, 0x8C);
const QColor DestructiveColor(0xC3, 0x39, 0x39);
const QColor PlusColor(0x23, 0x82, 0x5B);
const QColor FolderFill(0xFB, 0xEF, 0xD7);

// Draws on the work canvas in grid units (one unit is 4 pixels), with no smoothing, so that every
// pixel is either the key or a figure colour.
class TIconCanvas {
public:
  explicit TIconCanvas(QImage& image) : Painter(&image) {
    // With smoothing on, edge pixels would mix figure colour and key; the reduction would count
    // them as covered and leave a pink fringe.
    Painter.setRenderHint(QPainter::Antialiasing, false);
    Painter.setRenderHint(QPainter::TextAntialiasing, false);
    SetPen(StrokeColor);
    Painter.setBrush(Qt::NoBrush);
  }

  // Pens made here are 6 pixels wide, which is 1.5 pixels in a 24-pixel icon. PenColor remembers
  // the choice so that LetterInCircle can restore it.
  void SetPen(const QColor& color) {
    QPen pen(color);
    pen.setWidth(6);
    pen.setStyle(Qt::SolidLine);
    Painter.setPen(pen);
    PenColor = color;
  }

  void Line(int x1, int y1, int x2, int y2) { Painter.drawLine(x1 * 4, y1 * 4, x2 * 4, y2 * 4); }

  void Rect(int x1, int y1, int x2, int y2) {
    // With a pen, Qt strokes the right and bottom edges at x + width and y + height, so they land
    // on x2 * 4 and y2 * 4, just where Line would draw them.
    Painter.drawRect(QRect(x1 * 4, y1 * 4, (x2 - x1) * 4, (y2 - y1) * 4));
  }

  void FilledRect(int x1, int y1, int x2, int y2, const QColor& fill) {
    Painter.setBrush(fill);
    Rect(x1, y1, x2, y2);
    Painter.setBrush(Qt::NoBrush);
  }

  void Ellipse(int x1, int y1, int x2, int y2) {
    Painter.drawEllipse(QRect(x1 * 4, y1 * 4, (x2 - x1) * 4, (y2 - y1) * 4));
  }

  // Closes the outline back to the first point, unlike Polyline; without `fill` only the outline
  // is drawn.
  void Polygon(std::initializer_list<std::pair<int, int>> points, const QColor* fill = nullptr) {
    QPolygon polygon;
    for (const auto& [x, y] : points) polygon << QPoint(x * 4, y * 4);
    if (fill) Painter.setBrush(*fill);
    Painter.drawPolygon(polygon);
    Painter.setBrush(Qt::NoBrush);
  }

  void Polyline(std::initializer_list<std::pair<int, int>> points) {
    QPolygon polygon;
    for (const auto& [x, y] : points) polygon << QPoint(x * 4, y * 4);
    Painter.drawPolyline(polygon);
  }

  void Folder() {
    FilledRect(3, 7, 21, 20, FolderFill);
    // Drawn second so that its fill hides the body's top edge beneath the tab.
    FilledRect(4, 4, 11, 8, FolderFill);
  }

  void Page() {
    Rect(5, 3, 19, 21);
    Line(14, 3, 14, 8);
    Line(14, 8, 19, 8);
  }

  void DownArrow() {
    Line(12, 3, 12, 16);
    Line(7, 11, 12, 16);
    Line(12, 16, 17, 11);
  }

  void Plus(int cx, int cy) {
    Line(cx - 4, cy, cx + 4, cy);
    Line(cx, cy - 4, cx, cy + 4);
  }

  void Picture() {
    Rect(3, 7, 18, 22);
    Line(4, 19, 8, 14);
    Line(8, 14, 12, 18);
    Line(12, 18, 17, 12);
    Ellipse(6, 9, 9, 12);
  }

  // Walks 32 points round the centre (12, 12) from the top, two at radius 10 and two at 7.8 in
  // turn, which gives 8 teeth. For i = 0 the angle is -90 degrees and the point is 4 * (12, 2) =
  // (48, 8).
  void Gear() {
    QPolygon polygon;
    for (int i = 0; i < 32; ++i) {
      const double theta = i * M_PI / 16 - M_PI / 2;
      const double r = (i % 4 == 0 || i % 4 == 1) ? 10.0 : 7.8;
      polygon << QPoint(static_cast<int>(std::lround(4 * (12 + r * std::cos(theta)))),
                        static_cast<int>(std::lround(4 * (12 + r * std::sin(theta)))));
    }
    Painter.drawPolygon(polygon);
    Ellipse(9, 9, 15, 15);
  }

  void LetterInCircle(const QString& letter) {
    Ellipse(3, 3, 21, 21);
    QFont font("DejaVu Sans");
    font.setBold(true);
    font.setPixelSize(64);
    font.setStyleStrategy(QFont::NoAntialias);
    Painter.setFont(font);
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(letter);
    const int left = (WorkSize - width) / 2;
    // A plain pen set past SetPen, so PenColor still holds the figure colour that the last line
    // brings back.
    Painter.setPen(StrokeColor);
    Painter.drawText(QRect(left, 12, width + 8, WorkSize), Qt::AlignLeft | Qt::AlignTop, letter);
    SetPen(PenColor);
  }

  QPainter Painter;
  QColor PenColor;
};

// Coordinates are grid units from 0 to 24. Later figures paint over earlier ones, and SetPen
// affects only what follows it: kind 1 draws the page in StrokeColor and then the plus in
// PlusColor. An unknown kind draws nothing.
void DrawKind(TIconCanvas& c, int kind) {
  switch (kind) {
    case 0:
      c.Folder();
      c.Line(6, 14, 17, 14);
      c.Line(14, 11, 17, 14);
      c.Line(17, 14, 14, 17);
      break;
    case 1:
      c.Page();
      c.SetPen(PlusColor);
      c.Plus(12, 14);
      break;
    case 2:
      c.Rect(4, 3, 20, 21);
      c.Rect(8, 3, 16, 9);
      c.Rect(8, 14, 16, 21);
      c.Line(14, 5, 14, 8);
      break;
    case 3:
      c.Polygon({{8, 4}, {20, 12}, {8, 20}}, &StrokeColor);
      break;
    case 4:
      c.DownArrow();
      c.Line(4, 17, 4, 21);
      c.Line(4, 21, 20, 21);
      c.Line(20, 21, 20, 17);
      break;
    case 5:
      c.SetPen(DestructiveColor);
      c.Line(6, 6, 18, 18);
      c.Line(18, 6, 6, 18);
      break;
    case 6:
      c.Page();
      c.Line(8, 11, 16, 11);
      c.Line(8, 15, 16, 15);
      c.Line(8, 18, 13, 18);
      break;
    case 7:
      c.Picture();
      break;
    case 8:
      c.Line(4, 3, 4, 21);
      c.Line(4, 21, 22, 21);
      c.Line(6, 17, 10, 11);
      c.Line(10, 11, 15, 14);
      c.Line(15, 14, 21, 5);
      break;
    case 9:
      c.LetterInCircle("?");
      break;
    case 10:
      c.Polygon({{4, 15}, {15, 4}, {20, 9}, {9, 20}, {3, 21}});
      c.Line(13, 6, 18, 11);
      break;
    case 11:
      c.Rect(11, 3, 20, 21);
      c.Line(2, 12, 15, 12);
      c.Line(10, 7, 15, 12);
      c.Line(15, 12, 10, 17);
      break;
    case 12:
      c.SetPen(DestructiveColor);
      c.Line(4, 6, 20, 6);
      c.Rect(6, 6, 18, 21);
      c.Rect(9, 3, 15, 6);
      c.Line(10, 10, 10, 18);
      c.Line(14, 10, 14, 18);
      break;
    case 13:
      c.Folder();
      c.SetPen(PlusColor);
      c.Plus(12, 14);
      break;
    case 14:
      c.Rect(3, 15, 21, 21);
      c.Line(12, 2, 12, 15);
      c.Line(7, 10, 12, 15);
      c.Line(12, 15, 17, 10);
      break;
    case 15:
      c.Line(12, 21, 12, 4);
      c.Line(5, 11, 12, 4);
      c.Line(12, 4, 19, 11);
      break;
    case 16:
      c.Polyline({{19, 9}, {17, 5}, {12, 3}, {7, 5}, {4, 10}, {5, 16}, {10, 20}, {16, 19}, {20, 15}});
      c.Line(19, 3, 19, 9);
      c.Line(19, 9, 13, 9);
      break;
    case 17:
      c.Rect(5, 5, 19, 19);
      c.Line(2, 8, 2, 2);
      c.Line(2, 2, 8, 2);
      c.Line(16, 22, 22, 22);
      c.Line(22, 22, 22, 16);
      break;
    case 18:
      c.Rect(6, 3, 21, 20);
      c.Rect(10, 2, 17, 5);
      c.Picture();
      break;
    case 19:
      c.Rect(3, 4, 21, 20);
      c.Line(3, 9, 21, 9);
      c.Line(3, 14, 21, 14);
      c.Line(9, 4, 9, 20);
      c.Line(15, 4, 15, 20);
      break;
    case 20:
      c.Rect(3, 4, 18, 21);
      c.Rect(6, 5, 13, 10);
      c.Rect(6, 14, 15, 21);
      c.Line(13, 11, 22, 2);
      c.Line(16, 2, 22, 2);
      c.Line(22, 2, 22, 8);
      break;
    case 21:
      c.Gear();
      break;
    case 22:
      c.LetterInCircle("i");
      break;
    default:
      break;
  }
}

} // namespace

QImage DrawCommandIconCanvas(int kind) {
  QImage canvas(WorkSize, WorkSize, QImage::Format_RGB32);
  canvas.fill(KeyColor);
  {
    // The inner block ends the QPainter before the image is returned.
    TIconCanvas painter(canvas);
    DrawKind(painter, kind);
  }
  return canvas;
}

QImage ReduceCommandIcon(const QImage& canvas, int size) {
  QImage result(size, size, QImage::Format_ARGB32);
  result.fill(Qt::transparent);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      unsigned n = 0, red = 0, green = 0, blue = 0;
      for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
          // Maps sample i of pixel x to a canvas column. At size 24 this is 4 * x + i, so each
          // canvas pixel is read once; at size 48, x = 10 and i = 3 give 24 * 43 / 48 = 21. The
          // highest result stays below 96 for any positive size.
          const int column = 24 * (4 * x + i) / size;
          const int row = 24 * (4 * y + j) / size;
          const QRgb sample = canvas.pixel(column, row);
          // Magenta samples are left out of the sums, so the key does not tint an edge pixel.
          if (qRed(sample) == 255 && qGreen(sample) == 0 && qBlue(sample) == 255) continue;
          ++n;
          red += qRed(sample);
          green += qGreen(sample);
          blue += qBlue(sample);
        }
      }
      if (n == 0) {
        result.setPixel(x, y, qRgba(0, 0, 0, 0));
        continue;
      }
      // 16-bit channels, keeping the high byte.
      const auto high = [n](unsigned sum) { return static_cast<int>((sum * 257 / n) >> 8); };
      // 16 covered samples give 65535 >> 8 = 255, 8 give 127 and 1 gives 15. The colour is not
      // scaled by it, as Format_ARGB32 is not premultiplied.
      const int alpha = static_cast<int>((n * 65535 / 16) >> 8);
      result.setPixel(x, y, qRgba(high(red), high(green), high(blue), alpha));
    }
  }
  return result;
}

void PaintCommandIcon(QImage& bitmap, int kind, int size) {
  if (size <= 0) {
    bitmap = QImage();
    return;
  }
  // Checked against CommandIconCount, so a new case in DrawKind stays invisible until the count
  // grows too.
  if (kind < 0 || kind >= CommandIconCount) {
    bitmap = QImage(size, size, QImage::Format_ARGB32);
    bitmap.fill(qRgba(0, 0, 0, 0));
    return;
  }
  bitmap = ReduceCommandIcon(DrawCommandIconCanvas(kind), size);
}
