// Preview pages painted, the layout and zoom arithmetic, and the page viewer of the main window.

#include "app/PreviewPage.h"

#include <QApplication>
#include <QLabel>
#include <QComboBox>
#include <QCheckBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <sys/stat.h>

#include "app/MainForm.h"
#include "app/RenderJob.h"
#include "base/FileSystem.h"

// ---- TPreviewPage ------------------------------------------------------------------

TPreviewPage::TPreviewPage(QWidget* owner) : QWidget(owner) {}

// Defaulted because the page holds nothing that needs manual release; TCalcForm::ClearPages
// deletes the page widgets themselves.
TPreviewPage::~TPreviewPage() = default;

void TPreviewPage::paintEvent(QPaintEvent*) {
  QPainter canvas(this);
  canvas.fillRect(rect(), Qt::white);
  if (!Picture.isNull()) {
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Stretching to rect() lets an image made for another zoom or quality stay on screen, just
    // softer, until PollPages loads one at the current resolution.
    canvas.drawImage(rect(), Picture);
  } else {
    canvas.setPen(QColor(0x80, 0x80, 0x80));
    canvas.drawText(QPoint(14, 14 + canvas.fontMetrics().ascent()),
                    QString::fromUtf8("Rendering page %1…").arg(Tag));
  }
}

// ---- Arithmetic --------------------------------------------------------------------

TPreviewLayout ComputePreviewLayout(const TPDFPageSizes& sizes, std::int32_t requestedPage, TPreviewZoomMode mode,
                                    double zoom, int clientWidth, int clientHeight, double screenDpi,
                                    bool singlePage) {
  TPreviewLayout layout;
  layout.Zoom = zoom;
  if (sizes.empty()) return layout;
  const int count = static_cast<int>(sizes.size());
  layout.Anchor = std::clamp<int>(requestedPage, 1, count);
  const TPDFPageSize& anchor = sizes[static_cast<std::size_t>(layout.Anchor - 1)];
  // Written as a negated test so that NaN is refused along with zero and negative widths; Valid
  // stays false and Pages stays empty.
  if (!(anchor.Width > 0)) return layout;
  // Page margins take 24 pixels of the width, so subtracting 40 leaves 16 spare and a fitted page
  // needs no horizontal bar. A client 840 wide and a page of 600 points give 800 / 600 = 1.33
  // pixels per point. The floor of 40 keeps the scale positive in a tiny window.
  const double availW = std::max(40, clientWidth - 40);
  switch (mode) {
    case pzWidth:
      layout.Scale = availW / anchor.Width;
      break;
    case pzPage: {
      // A single page takes its height plus 24 pixels in the column, so 28 leaves it clear of a
      // vertical bar.
      const double availH = std::max(40, clientHeight - 28);
      layout.Scale = anchor.Height > 0 ? std::min(availW / anchor.Width, availH / anchor.Height) : availW / anchor.Width;
      break;
    }
    case pzManual:
      // A point is 1/72 inch: at 96 dpi and 150% the scale is 96 * 1.5 / 72 = 2 pixels per point.
      layout.Scale = screenDpi * (zoom / 100) / 72;
      break;
  }
  // Inverse of the manual formula, so the percentage matches the fitted scale. It is not limited
  // to 10..500 here.
  if (mode != pzManual) layout.Zoom = layout.Scale * 72 / screenDpi * 100;
  int y = 12, extentW = 0;
  for (int i = 0; i < count; ++i) {
    TPageBounds bounds;
    // Hidden pages still get an all-zero entry below, which keeps Pages[i] matched to sizes[i];
    // they take no room in the column.
    bounds.Visible = !(singlePage && i + 1 != layout.Anchor);
    if (bounds.Visible) {
      const auto& page = sizes[static_cast<std::size_t>(i)];
      bounds.Width = std::max(1, static_cast<int>(std::lround(page.Width * layout.Scale)));
      bounds.Height = std::max(1, static_cast<int>(std::lround(page.Height * layout.Scale)));
      // Stopping 12 above the page keeps its margin in view. With two pages 100 high the tops are
      // 12 and 128, so anchoring on the second scrolls to 116, and the column ends at 240.
      if (i + 1 == layout.Anchor) layout.AnchorTop = y - 12;
      bounds.Left = 12;
      bounds.Top = y;
      y += bounds.Height + 16;
      extentW = std::max(extentW, 12 + bounds.Width + 12);
    }
    layout.Pages.push_back(bounds);
  }
  layout.ExtentWidth = extentW;
  layout.ExtentHeight = y - 4; // 12 below the last page
  layout.Valid = true;
  return layout;
}

// Zoom below 100% doesn't lower the resolution, while zoom above raises it up to the cap: item 1
// at 150% gives 144, item 2 at 250% gives 360, cut to 288. An index of -1, as a combo box without
// a selection reports, counts as item 0.
int PreviewDpiFor(int qualityIndex, double zoom) {
  static const int base[] = {72, 96, 144};
  const int b = base[std::clamp(qualityIndex, 0, 2)];
  const float factor = std::max(1.0f, static_cast<float>(zoom / 100));
  return std::clamp(static_cast<int>(std::lround(factor * static_cast<float>(b))), 36, 288);
}

std::pair<int, int> PollPageRange(const std::vector<int>& tops, const std::vector<int>& heights,
                                  const std::vector<bool>& visible, int clientHeight, std::int32_t requestedPage) {
  const int count = static_cast<int>(tops.size());
  // Starting crossed over makes "nothing in view" recognisable afterwards as last < first.
  int first = count, last = 1;
  for (int i = 0; i < count; ++i) {
    if (!visible[static_cast<std::size_t>(i)]) continue;
    const int top = tops[static_cast<std::size_t>(i)];
    if (top < clientHeight && top + heights[static_cast<std::size_t>(i)] > 0) {
      first = std::min(first, i + 1);
      last = std::max(last, i + 1);
    }
  }
  // With ten pages, 4 and 5 in view give {3, 6}; none in view and page 7 requested gives {6, 8}.
  // Without any pages the result is {1, 0}, an empty range.
  if (last < first) first = last = std::min<int>(requestedPage, count);
  return {std::max(1, first - 1), std::min(count, last + 1)};
}

// Pointer plus scroll is the point's place in the content; it is scaled, then the pointer offset
// is taken off again. Pointer 100, scroll 300 and ratio 1.5 give 600 - 100 = 500. Negative results
// stop at 0.
int ZoomAnchorScroll(int pointer, int scroll, double ratio) {
  return std::max(0, static_cast<int>(std::lround((pointer + scroll) * ratio - pointer)));
}

int WheelZoomSteps(int delta) {
  if (delta == 0) return 0;
  // Fine-grained wheels and touchpads send deltas below 120, which would otherwise divide to zero:
  // 40 gives 1 step, -240 gives -2.
  const int steps = std::max(1, std::abs(delta) / 120);
  return delta < 0 ? -steps : steps;
}

bool ParseZoomEntry(const std::string& text, double& zoom) {
  std::string s;
  for (char c : text)
    if (c != '%') s += c;
  const auto begin = s.find_first_not_of(" \t");
  if (begin == std::string::npos) return false;
  const auto end = s.find_last_not_of(" \t");
  s = s.substr(begin, end - begin + 1);
  double value = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The whole text must be consumed, so "1 50" fails. from_chars also accepts "nan", which would
  // pass both range comparisons, hence the isfinite test. On failure the caller's zoom is left
  // untouched.
  if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(value)) return false;
  if (value < 10 || value > 500) return false;
  zoom = value;
  return true;
}

// ---- The viewer of the main window ------------------------------------------------------

double TCalcForm::ScreenDpi() const {
  const QScreen* screen = this->screen() ? this->screen() : QApplication::primaryScreen();
  return screen ? screen->logicalDotsPerInch() : 96.0;
}

// A scroll bar clamps the value to its current range, so the column must have its new size before
// this is called with a target position.
void TCalcForm::ScrollPreviewTo(int horizontal, int vertical) {
  PreviewBox->horizontalScrollBar()->setValue(horizontal);
  PreviewBox->verticalScrollBar()->setValue(vertical);
}

// Places the page widgets for the current mode, zoom and requested page, then scrolls to that
// page. UpdatingPages blocks re-entry, because moving pages and scroll bars can raise resize
// events that lead back here.
void TCalcForm::LayoutPreview() {
  if (UpdatingPages || !PreviewBox) return;
  if (Pages.empty()) {
    // No fit is computed without a page: the box names the mode in use instead of a stale figure.
    PreviewZoomCombo->setEditText(FitMode == pzWidth  ? QString("Fit Width")
                                  : FitMode == pzPage ? QString("Fit Page")
                                                      : QString::number(std::lround(Zoom)) + "%");
    UpdatePageBar();
    return;
  }
  UpdatingPages = true;
  try {
    const int anchor = std::clamp<int>(RequestedPage, 1, static_cast<int>(Pages.size()));
    // Without a usable anchor size the old geometry, zoom box and page bar stay as they are.
    if (!(Pages[static_cast<std::size_t>(anchor - 1)]->PageWidth > 0)) {
      UpdatingPages = false;
      return;
    }
    TPDFPageSizes sizes;
    for (const TPreviewPage* page : Pages) sizes.push_back({page->PageWidth, page->PageHeight});
    ScrollPreviewTo(0, 0);
    // Two passes: the second sees the client area left by the scroll bars the first one needs.
    const QSize full = PreviewBox->maximumViewportSize();
    // The extents the scroll area itself gives its bars.
    const int vBar = PreviewBox->verticalScrollBar()->sizeHint().width();
    const int hBar = PreviewBox->horizontalScrollBar()->sizeHint().height();
    int clientW = PreviewBox->viewport()->width(), clientH = PreviewBox->viewport()->height();
    TPreviewLayout layout;
    for (int pass = 0; pass < 2; ++pass) {
      layout = ComputePreviewLayout(sizes, RequestedPage, FitMode, Zoom, clientW, clientH, ScreenDpi(),
                                    SinglePageCheck->isChecked());
      // Storing the fitted percentage lets a later zoom step start from what is on screen, and
      // PreviewDpi uses it too.
      if (FitMode != pzManual) Zoom = layout.Zoom;
      // A bar in one direction takes room from the other. In a 800 x 600 area with 16 pixel bars,
      // an extent of 810 x 590 first needs only the horizontal bar, but that leaves 584 of height,
      // so the vertical one is needed as well.
      bool needV = layout.ExtentHeight > full.height();
      const bool needH = layout.ExtentWidth > full.width() - (needV ? vBar : 0);
      if (needH) needV = layout.ExtentHeight > full.height() - hBar;
      clientW = full.width() - (needV ? vBar : 0);
      clientH = full.height() - (needH ? hBar : 0);
    }
    PreviewZoomCombo->setEditText(QString::number(std::lround(Zoom)) + "%");
    for (std::size_t i = 0; i < Pages.size(); ++i) {
      const TPageBounds& b = layout.Pages[i];
      Pages[i]->setGeometry(b.Left, b.Top, b.Width, b.Height);
      Pages[i]->setVisible(b.Visible);
    }
    PreviewColumn->resize(std::max(1, layout.ExtentWidth), std::max(1, layout.ExtentHeight));
    // Must follow the resize, which sets the range this value is clamped to.
    PreviewBox->verticalScrollBar()->setValue(layout.AnchorTop);
  } catch (...) {
    UpdatingPages = false;
    throw;
  }
  UpdatingPages = false;
  UpdatePageBar();
}

void TCalcForm::UpdatePageBar() {
  // Setting the spin box can signal a change; the flag makes PageSelectionChange ignore it, so
  // refreshing the bar doesn't start another layout.
  UpdatingPageBar = true;
  PageSpin->setValue(std::clamp(RequestedPage, 1, 10000));
  PageSpin->setEnabled(PageCount > 0);
  // Without pages no page is shown: no number either.
  PageSpin->setSpecialValueText(PageCount > 0 ? QString() : QString::fromUtf8("–"));
  QString text = "of " + QString::number(PageCount);
  // RequestedPage may lie past the end and is kept: page 7 of a document with 5 pages reads "of 5
  // (showing 5)".
  if (PageCount > 0 && RequestedPage > PageCount) text += " (showing " + QString::number(PageCount) + ")";
  PageCountLabel->setText(text);
  PageCountLabel->setToolTip("Keep the selected page after recalculation");
  PreviousPageButton->setEnabled(PageCount >= 1 && RequestedPage >= 2);
  NextPageButton->setEnabled(RequestedPage < PageCount);
  UpdatingPageBar = false;
}

// The flag has to be cleared before the closing LayoutPreview, which would otherwise return at
// once. RequestedPage survives, so the same page is selected when new pages come.
void TCalcForm::ClearPages() {
  UpdatingPages = true;
  for (TPreviewPage* page : Pages) delete page;
  Pages.clear();
  PageCount = 0;
  PreviewColumn->resize(1, 1);
  UpdatingPages = false;
  LayoutPreview(); // the zoom box and the page bar without the pages that went
}

int TCalcForm::PreviewDpi() const { return PreviewDpiFor(QualityCombo->currentIndex(), Zoom); }

// Gives the pages near the view their images, from disk where possible, drops the others and
// requests a raster job for what is missing. It does nothing while a job exists or AutoRenderTimer
// runs.
void TCalcForm::PollPages() {
  if (Loading || UpdatingPages || CurrentOutputDir.empty() || PageCount == 0 || RenderJob ||
      AutoRenderTimer->isActive())
    return;
  std::vector<int> tops, heights;
  std::vector<bool> visible;
  const int offset = PreviewColumn->y(); // minus the vertical scroll position
  for (const TPreviewPage* page : Pages) {
    tops.push_back(offset + page->y());
    heights.push_back(page->height());
    visible.push_back(page->isVisibleTo(PreviewColumn) && page->width() > 0);
  }
  const auto [first, last] = PollPageRange(tops, heights, visible, PreviewBox->viewport()->height(), RequestedPage);
  const int dpi = PreviewDpi();
  std::vector<std::int32_t> wanted;
  for (int i = 1; i <= static_cast<int>(Pages.size()); ++i) {
    TPreviewPage* page = Pages[static_cast<std::size_t>(i - 1)];
    if (i >= first && i <= last) {
      if (page->RenderedDpi == dpi) continue;
      const std::string file = PageImagePath(CurrentOutputDir, dpi, i);
      struct stat st {};
      if (::stat(file.c_str(), &st) == 0) {
        QImage image;
        if (image.load(QString::fromStdString(file), "PNG")) {
          page->Picture = image;
          page->RenderedDpi = dpi;
          page->update();
          continue;
        }
        // A damaged image would be skipped by every job; it is made again.
        FileSystem::RemoveTree(file);
      }
      // The page keeps its old picture, if it has one, while the new resolution is being made.
      wanted.push_back(i);
      // Twelve pages at most go into one job; leaving the loop also leaves the later pages to
      // another poll.
      if (wanted.size() == 12) break;
    } else if (!page->Picture.isNull()) {
      // Frees the memory of a page out of range. Resetting RenderedDpi makes it load again when it
      // comes back.
      page->Picture = QImage();
      page->RenderedDpi = 0;
      page->update();
    }
  }
  if (!wanted.empty()) Road.StartRaster(dpi, std::move(wanted));
}

void TCalcForm::PageSelectionChange() {
  if (UpdatingPageBar) return;
  RequestedPage = std::clamp(PageSpin->value(), 1, 10000);
  LayoutPreview();
}

void TCalcForm::PageStepClick(int tag) {
  // The inner max keeps the clamp bounds in order when there are no pages.
  const int target = std::clamp(RequestedPage + tag, 1, std::max(1, PageCount));
  UpdatingPageBar = true;
  PageSpin->setValue(target);
  UpdatingPageBar = false;
  // Called directly after the muted change, so the layout runs exactly once, even if the spin box
  // already held the target.
  PageSelectionChange();
}

void TCalcForm::PreviewZoomClick(int tag) {
  if (tag == 2) {
    FitMode = pzWidth;
  } else if (tag == 3) {
    FitMode = pzPage;
  } else {
    FitMode = pzManual;
    // Any other tag counts steps of 10 points, starting from the fitted zoom if a fit mode was on:
    // 87 with tag 1 becomes 97.
    Zoom = std::clamp(Zoom + 10.0 * tag, 10.0, 500.0);
  }
  ScrollPreviewTo(0, 0);
  LayoutPreview();
}

void TCalcForm::PreviewZoomSelect() {
  double zoom = 0;
  if (ParseZoomEntry(PreviewZoomCombo->currentText().toStdString(), zoom)) {
    Zoom = zoom;
    FitMode = pzManual;
  } else {
    ShowMessage(QMessageBox::Information, "Enter a zoom percentage between 10% and 500%.");
  }
  // Also runs after a refused entry, to replace the typed text with the zoom in force.
  LayoutPreview();
}

// Returning false leaves the event to ordinary scrolling; true means it was taken as a zoom, even
// if no page is laid out.
bool TCalcForm::PreviewMouseWheel(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  if (!(event->modifiers() & Qt::ControlModifier) || delta == 0) return false;
  const TPreviewPage* reference = nullptr;
  for (const TPreviewPage* page : Pages) {
    if (page->isVisibleTo(PreviewColumn) && page->width() > 0) {
      reference = page;
      break;
    }
  }
  if (!reference) return true;
  const int oldWidth = reference->width();
  // Both positions must be read before LayoutPreview, which resets the scroll bars.
  const int h = PreviewBox->horizontalScrollBar()->value();
  const int v = PreviewBox->verticalScrollBar()->value();
  const QPoint pointer = PreviewBox->viewport()->mapFromGlobal(event->globalPosition().toPoint());
  FitMode = pzManual;
  Zoom = std::clamp(Zoom + 10.0 * WheelZoomSteps(delta), 10.0, 500.0);
  LayoutPreview();
  // Measured on the real widget, so rounding and the zoom limits are included; at 500% a further
  // step up gives ratio 1 and the view stays put.
  const double ratio = static_cast<double>(reference->width()) / oldWidth;
  ScrollPreviewTo(ZoomAnchorScroll(pointer.x(), h, ratio), ZoomAnchorScroll(pointer.y(), v, ratio));
  return true;
}

void TCalcForm::PreviewResize() {
  if (UpdatingPages) return;
  ResizeTimer->stop();
  // Restarting on every resize delays the layout until the resizing pauses.
  ResizeTimer->start();
}

void TCalcForm::ResizeTimerTick() {
  ResizeTimer->stop();
  LayoutPreview();
}

void TCalcForm::PreviewQualityChange() {
  if (Loading) return;
  StatusLabel->setText(QString::fromUtf8("Preview quality changed — PDF quality is unchanged"));
  // Quality changes the image resolution but not the page geometry, so polling is enough and no
  // layout is needed.
  PollPages();
}
