// The preview pages of the main window and the arithmetic of their layout, resolution, visible
// range and zoom, kept in plain functions so that they can be checked without a window.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "document/PDFPreview.h"

// Preview fit mode, stored by its ordinal.
enum TPreviewZoomMode { pzManual = 0, pzWidth = 1, pzPage = 2 };

// One page of the preview: paints its image stretched, or a placeholder until one arrives.
class TPreviewPage : public QWidget {
  Q_OBJECT
public:
  explicit TPreviewPage(QWidget* owner = nullptr);
  ~TPreviewPage() override;

  QImage Picture;             // the page image; null until loaded, cleared when far from the view
  double PageWidth = 0;       // points
  double PageHeight = 0;      // points
  std::int32_t RenderedDpi = 0; // resolution of Picture; 0 when none
  std::int32_t Tag = 0;       // page number, 1-based

protected:
  // White, then the image stretched over the page or the "Rendering page …" placeholder. Wheel
  // events go on to the preview box, which zooms with Ctrl held.
  void paintEvent(QPaintEvent* event) override;
};

// Bounds of one page in the preview column; an invisible page has all zero.
struct TPageBounds {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool Visible = false;
};

struct TPreviewLayout {
  bool Valid = false;   // false: the anchor page has no positive width, nothing is laid out
  int Anchor = 0;       // requested page clamped to the pages, 1-based
  double Scale = 0;     // screen pixels per point
  double Zoom = 100;    // percent (recomputed in the fit modes)
  int AnchorTop = 0;    // vertical scroll position that puts the anchor at the top
  int ExtentWidth = 0;  // size of the column with its margins
  int ExtentHeight = 0;
  std::vector<TPageBounds> Pages;
};

// One layout pass over the pages for a client area of clientWidth x clientHeight pixels.
TPreviewLayout ComputePreviewLayout(const TPDFPageSizes& sizes, std::int32_t requestedPage, TPreviewZoomMode mode,
                                    double zoom, int clientWidth, int clientHeight, double screenDpi,
                                    bool singlePage);

// Resolution of new page images for the quality item (0..2, clamped) and the zoom in percent.
int PreviewDpiFor(int qualityIndex, double zoom);

// Pages to hold images: the pages at least partly inside a view of `clientHeight` pixels
// (tops[i] is page i+1's top relative to the view, heights[i] its height, visible[i] whether it is
// laid out), or the requested page when none is; then one more page on each side. Returns the
// 1-based pair First, Last.
std::pair<int, int> PollPageRange(const std::vector<int>& tops, const std::vector<int>& heights,
                                  const std::vector<bool>& visible, int clientHeight, std::int32_t requestedPage);

// Scroll position that keeps the point under the pointer in place after a zoom by `ratio`
// (new width / old width): pointer at `pointer` in the client, old scroll position `scroll`.
int ZoomAnchorScroll(int pointer, int scroll, double ratio);

// Zoom steps of one wheel event: |delta| div 120, at least 1, with the delta's sign; 0 for 0.
int WheelZoomSteps(int delta);

// Reads a zoom entry ("250", "250%", " 250.5 % ") with "." as decimal separator whatever the
// locale; false unless it is a number from 10 to 500.
bool ParseZoomEntry(const std::string& text, double& zoom);
