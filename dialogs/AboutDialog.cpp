// The about box: link labels and the project, author and credits pages.

#include "dialogs/AboutDialog.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The page texts are UTF-8 literals that TextPage decodes. Adjacent literals join with nothing
// between them, so each piece carries its own trailing space, and "\n\n" gives the blank line
// between paragraphs.
const char* const ProjectText =
    "NORVO Math is a desktop workspace for calculation reports that stay readable and reproducible. A report is "
    "a plain-text .calc file that combines Markdown-style writing with physical units and a subset of "
    "MATLAB/Octave-style mathematics: quantities, vectors and matrices, complex numbers, user functions and "
    "plots.\n\n"
    "Every calculation runs locally on your computer. Typst typesets the PDF shown in the live preview, and "
    "Pandoc exports DOCX and ODT documents whose equations stay editable.\n\n"
    "Around the editor you find a plot editor, a worksheet-data tool for vectors and matrices, function "
    "categories with your own function libraries, document styles, table templates and images pasted from the "
    "clipboard. Landscape pages make presentation-style PDFs as easy as portrait reports.\n\n"
    "NORVO Math is not a complete MATLAB/Octave implementation: it covers the mathematics that engineering "
    "reports need. Planned directions are a wider function library, more plot kinds, richer import of "
    "existing worksheets and more checks of results against reference tools.";

const char* const AuthorText =
    "NORVO Math is written and maintained by the NORVO Math authors, engineers who write calculation reports "
    "for structures and building services and wanted a tool whose reports can be read, checked and rerun "
    "years later.\n\n"
    "Their work combines structural design practice with software development for engineering offices: "
    "design calculations, checking procedures and the tools that turn them into documents a reviewer can "
    "follow line by line.";

const char* const CreditsText =
    "Typst typesets the PDF preview and export. Typst is free software under the Apache License 2.0; the "
    "typst.ts compiler used beside it is licensed under the Apache License 2.0 as well.\n\n"
    "Pandoc converts documents to DOCX and ODT. Pandoc is free software under the GNU General Public License, "
    "version 2 or later, and runs as a separate program.\n\n"
    "Poppler renders the pages of the PDF preview and Cairo draws them. Poppler is licensed under the GNU "
    "General Public License, version 2 or later; Cairo under the GNU Lesser General Public License 2.1 or the "
    "Mozilla Public License 1.1. Both are loaded at run time from the system.\n\n"
    "Qt 6 provides the desktop interface, QScintilla the source editor. Qt is used under the GNU Lesser "
    "General Public License, version 3; QScintilla under the GNU General Public License, version 3.\n\n"
    "The DejaVu fonts set the text, under the Bitstream Vera font licence and its public-domain changes. New "
    "Computer Modern Math sets the mathematics, under the GUST Font License.\n\n"
    "GNU Octave served as the numerical reference for checks during development; it is free software under the "
    "GNU General Public License, version 3 or later, and is not part of NORVO Math.\n\n"
    "The detailed licence notices of these components are shipped with the application in its documentation "
    "folder.";

// Builds the content of one tab. The page starts without a parent and passes to the tab widget in
// addTab; layout and view belong to the page and go with it. The text is set as plain text, so
// markup characters would show as they are.
QWidget* TextPage(const char* text) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(12, 12, 12, 12);
  auto* view = new QPlainTextEdit(QString::fromUtf8(text), page);
  view->setReadOnly(true);
  view->setFrameShape(QFrame::NoFrame);
  // Wrapping at the widget's width goes with the horizontal bar being off: without it the ends of
  // long paragraphs could not be scrolled into view.
  view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  layout->addWidget(view);
  return page;
}

}  // namespace

// The address is kept only as the tooltip, and mouseReleaseEvent reads it back from there, so
// changing the tooltip later also changes the link's target.
TLinkLabel::TLinkLabel(const QString& caption, const QString& address, QWidget* parent) : QLabel(caption, parent) {
  setToolTip(address);
  setCursor(Qt::PointingHandCursor);
  setStyleSheet("color: #0000FF;");
  QFont f = font();
  f.setUnderline(true);
  setFont(f);
  // The labels are placed with move() and sit in no layout, so the size must be taken from the
  // caption here, after the font is set.
  adjustSize();
}

// Acts on release, not on press, and only while the pointer is still over the label: dragging off
// before letting go cancels the click. Both rect() and the event position are in the label's own
// coordinates.
void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    QDesktopServices::openUrl(QUrl(toolTip()));
}

// Stacks three bands in a fixed window. Header and bottom take 68 and 144 of the 640 pixels, which
// leaves 428 for the tabs.
TAboutDialog::TAboutDialog(QWidget* owner) : QDialog(owner) {
  setObjectName("AboutDialog");
  setWindowTitle("About NORVO Math");
  // Set before the children are made; they inherit it, except the title, which sets its own font.
  setFont(QFont("DejaVu Sans", 10));
  setFixedSize(780, 640);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* top = new QWidget(this);
  top->setFixedHeight(68);
  auto* title = new QLabel("NORVO Math 0.7.0", top);
  QFont titleFont("DejaVu Sans", 20);
  titleFont.setBold(true);
  title->setFont(titleFont);
  title->move(18, 14);
  title->adjustSize();
  layout->addWidget(top);

  auto* pages = new QTabWidget(this);
  pages->addTab(TextPage(ProjectText), "Project");
  pages->addTab(TextPage(AuthorText), "Author");
  pages->addTab(TextPage(CreditsText), "Credits");
  // The tabs get a layout of their own so that only they have side margins; the stretch of 1 gives
  // them the height the fixed bands leave.
  auto* middle = new QVBoxLayout;
  middle->setContentsMargins(12, 0, 12, 0);
  middle->addWidget(pages);
  layout->addLayout(middle, 1);

  auto* bottom = new QWidget(this);
  bottom->setFixedHeight(144);
  // Left and Top are pixels inside the bottom band: columns start at 18 and 270, rows are 32
  // apart.
  const struct {
    const char* Caption;
    const char* Address;
    int Left, Top;
  } links[] = {
      {"Project page", "https://norvo-math.example/", 18, 12},
      {"Source code repository", "https://norvo-math.example/source", 270, 12},
      {"Author's professional profile", "https://norvo-math.example/author/profile", 18, 44},
      {"Maker's website", "https://norvo-math.example/maker", 18, 76},
      {"About the author", "https://norvo-math.example/author", 270, 76},
  };
  // The bottom widget owns the labels, so no pointer to them is kept.
  for (const auto& link : links) (new TLinkLabel(link.Caption, link.Address, bottom))->move(link.Left, link.Top);
  auto* close = new QPushButton("Close", bottom);
  // The button ends at 760 of 780 pixels across and at 136 of the band's 144 down; changing the
  // window or band size means changing these numbers too.
  close->setGeometry(650, 104, 110, 32);
  // Enter presses the default button.
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(bottom);
}

// Escape closes the box like its Close button.
void TAboutDialog::reject() { accept(); }

// exec() returns once the box is closed, so the dialog can live on the stack. Its result is not
// used, since reject() also ends in accept().
void ShowAboutDialog(QWidget* owner) {
  TAboutDialog dialog(owner);
  dialog.exec();
}
