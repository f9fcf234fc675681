// The options dialog: its pages and anchored controls, font and colour previews, saved styles and Apply.

#include "dialogs/OptionsDialog.h"
#include "base/TextUtil.h"
#include "dialogs/GuardedSlot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "dialogs/CommandButton.h"
#include "dialogs/StylesLibrary.h"
#include "base/FileSystem.h"

namespace {

// Client size the page layouts are drawn for; anchored controls follow the difference.
constexpr int DesignWidth = 820;
constexpr int DesignHeight = 630;
// The buttons in the bar end at 40 + 32 = 72, which leaves 12 pixels below them.
constexpr int BottomBarHeight = 84;
// Gap around the tab pages. In a dialog of 820 by 650 the pages get 820 - 32 = 788 by 650 - 84 -
// 32 = 534 pixels.
constexpr int PageSpacing = 16;

// 0.88 of a coordinate of the stand-alone form, rounded (no coordinate ends on a half).
int Narrower(int value) { return static_cast<int>(std::lround(value * 0.88)); }

// Accepts ASCII digits and letters only, which keeps out the signs and blanks that toInt would
// tolerate in PreviewColor.
bool IsHex(QChar c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

// A spin box that shows one decimal but remembers the full value given to SetExact until the shown
// value changes. Out-of-range numbers may be typed and are pulled to the nearest limit when the
// entry is finished.
TFloatSpin::TFloatSpin(QWidget* parent, double minimum, double maximum, double step) : QDoubleSpinBox(parent) {
  // "." numbers whatever the desktop's locale; "1,000" is no number here.
  QLocale c = QLocale::c();
  c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
  setLocale(c);
  setDecimals(1);
  setRange(minimum, maximum);
  setSingleStep(step);
  setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
  // Every change of the value, typed or stepped, replaces the exact value.
  connect(this, &QDoubleSpinBox::valueChanged, this, [this](double v) { FExact = v; });
}

// The order matters: setValue can emit valueChanged with the rounded number, which overwrites
// FExact. For 12.34 the box holds 12.3, and the last line puts 12.34 back.
void TFloatSpin::SetExact(double value) {
  const double bounded = std::clamp(value, minimum(), maximum());
  setValue(bounded);
  FExact = bounded;
}

// The spin shows one decimal; a value it was given keeps its further digits until edited.
double TFloatSpin::Exact() const { return FExact; }

// The base class rejects a key that would take the number past a limit or add a second decimal.
// Such text is let through as Intermediate while it is a finite number, and fixup settles it
// later: with limits 0 to 90, "123" can be typed and ends as 90.0. Text such as "inf" stays
// refused.
QValidator::State TFloatSpin::validate(QString& input, int& pos) const {
  const QValidator::State state = QDoubleSpinBox::validate(input, pos);
  if (state != QValidator::Invalid) return state;
  bool ok = false;
  const double v = locale().toDouble(input.trimmed(), &ok);
  return ok && std::isfinite(v) ? QValidator::Intermediate : QValidator::Invalid;
}

// Qt calls this when an entry is finished but not acceptable. Within 6 to 72, "2" becomes "6.0"
// and "12.345" becomes "12.3".
void TFloatSpin::fixup(QString& input) const {
  bool ok = false;
  const double v = locale().toDouble(input.trimmed(), &ok);
  if (ok && std::isfinite(v))
    input = textFromValue(std::clamp(v, minimum(), maximum()));
  else
    QDoubleSpinBox::fixup(input);
}

// Builds the family list for one document style. Mathematics gets its bundled font first and then
// the installed families with "math" in their name, in any case; the other styles get the
// installed families, with the bundled text font put in front when it is not among them.
QStringList FontFamilyItems(int index, const QStringList& installed) {
  QStringList items;
  if (index == dsMath) {
    items << "New Computer Modern Math";
    for (const QString& family : installed)
      if (family.toLower().contains("math") && !items.contains(family)) items << family;
    return items;
  }
  items = installed;
  if (!installed.contains("New Computer Modern")) items.prepend("New Computer Modern");
  return items;
}

// Reads the pairs at positions 1, 3 and 5, so "#ff8000" gives 255, 128, 0. The first character and
// anything past the seventh are not looked at. The colour is assigned only after the three pairs
// have been read, so a half-typed text leaves it unchanged.
bool PreviewColor(const QString& text, QColor& color) {
  int parts[3];
  for (int i = 0; i < 3; ++i) {
    const QString pair = text.mid(1 + 2 * i, 2);
    // The emptiness test is needed because all_of is true for an empty range, as when the text
    // ends early.
    if (pair.isEmpty() || !std::all_of(pair.begin(), pair.end(), IsHex)) return false;
    parts[i] = pair.toInt(nullptr, 16);
  }
  color = QColor(parts[0], parts[1], parts[2]);
  return true;
}

// Builds the controls before it fills them. BuildPages has to precede EmbedMetadataForm, which
// needs DocumentBox, and SetOptions comes last because it writes to controls on several pages.
TOptionsDialog::TOptionsDialog(QWidget* owner) : QDialog(owner) {
  setWindowTitle("Options");
  setFont(QFont("DejaVu Sans", 10));
  setSizeGripEnabled(true);
  setMinimumSize(760, 650);

  BottomBar = new QWidget(this);
  StatusLabel = new QLabel(BottomBar);
  StatusLabel->setGeometry(20, 4, 780, 26);
  StatusLabel->setWordWrap(true);
  QPalette maroon = StatusLabel->palette();
  maroon.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x00));
  StatusLabel->setPalette(maroon);
  // Anchor records the geometry the control has now, so setGeometry must come first.
  Anchor(StatusLabel, true);
  ApplyButton = new QPushButton("Apply", BottomBar);
  ApplyButton->setGeometry(550, 40, 116, 32);
  ApplyButton->setDefault(true);
  Anchor(ApplyButton, false);
  connect(ApplyButton, &QPushButton::clicked, this, [this] { RunGuarded(this, [&] { Apply(); }); });
  CancelButton = new QPushButton("Cancel", BottomBar);
  CancelButton->setGeometry(680, 40, 116, 32);
  Anchor(CancelButton, false);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

  Pages = new QTabWidget(this);
  Pages->setObjectName("OptionsPages");
  BuildPages();
  // The form stays hidden for the life of the dialog. It gives up its controls but still serves to
  // read and write them and to run the logo pickers.
  MetadataForm = new TMetadataDialog(this);
  MetadataForm->hide();
  EmbedMetadataForm();
  resize(DesignWidth, DesignHeight);
  // A resize of a dialog not yet shown delivers its event only on showing, so the first layout is
  // made by hand.
  LayoutControls();

  RefreshStyles();
  // Gives the controls usable values even when no document follows.
  SetOptions(DefaultDocumentOptions());
}

// The delegated constructor has built the controls and filled in defaults by the time this body
// runs, so it just replaces the values with those of the document.
TOptionsDialog::TOptionsDialog(QWidget* owner, const std::string& documentText, const std::string& documentPath,
                               const std::string& workspaceFolder)
    : TOptionsDialog(owner) {
  DocumentText = documentText;
  // A document that has not been saved has no folder of its own; its images are then relative to
  // the workspace.
  DocumentFolder = documentPath.empty() ? workspaceFolder : FileSystem::ParentDirectory(documentPath);
  TDocumentMetadata meta;
  std::string body, frontMatter;
  ParseDocumentMetadata(documentText, meta, body, frontMatter);
  // Comes after DocumentFolder is set, because SetMetadata hands the folder on to the form.
  SetMetadata(meta);
  SetOptions(ReadDocumentOptions(documentText));
}

TOptionsDialog::~TOptionsDialog() = default;

// Registers a control for LayoutControls with its present geometry as the design position. With
// stretch its width follows the dialog; otherwise it keeps its size and moves with the right edge.
void TOptionsDialog::Anchor(QWidget* control, bool stretch) {
  Anchors.push_back({control, control->geometry(), stretch});
}

void TOptionsDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  LayoutControls();
}

void TOptionsDialog::LayoutControls() {
  const int w = width(), h = height();
  BottomBar->setGeometry(0, h - BottomBarHeight, w, BottomBarHeight);
  Pages->setGeometry(PageSpacing, PageSpacing, w - 2 * PageSpacing, h - BottomBarHeight - 2 * PageSpacing);
  // The same difference serves the controls on the pages, since the pages are narrower than the
  // dialog by a constant. At width 900 it is 80: StatusLabel grows from 780 to 860 and ApplyButton
  // moves from 550 to 630.
  const int dx = w - DesignWidth;
  for (const TAnchor& a : Anchors) {
    // Starts from the design rectangle and not from the current one, so repeated resizing does not
    // add up.
    QRect r = a.Design;
    // A negative width is held at 0 when the dialog is much narrower than the design.
    if (a.Stretch)
      r.setWidth(std::max(0, r.width() + dx));
    else
      r.moveLeft(r.left() + dx);
    a.Control->setGeometry(r);
  }
}

// Creates the tabs from left to right at design coordinates. Each page starts without a parent and
// is owned by the tab widget from addTab on. Signals that reach the font preview are connected
// while later controls are still null, so nothing here may change those values after connecting.
void TOptionsDialog::BuildPages() {
  auto label = [](QWidget* page, const QString& text, int left, int top, int width) {
    auto* l = new QLabel(text, page);
    l->setGeometry(left, top, width, 24);
    return l;
  };
  auto bold = [&](QWidget* page, const QString& text, int left, int top, int width) {
    QLabel* l = label(page, text, left, top, width);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
  };
  auto note = [](QWidget* page, const QString& text, int left, int top, int width, int height) {
    auto* l = new QLabel(text, page);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setGeometry(left, top, width, height);
    return l;
  };
  // These edits are anchored at once and stretch with the dialog, whereas the boxes made by spin
  // keep their width of 130.
  auto edit = [this](QWidget* page, int left, int top, int width) {
    auto* e = new QLineEdit(page);
    e->setGeometry(left, top, width, 29);
    Anchor(e, true);
    return e;
  };
  auto spin = [](QWidget* page, int left, int top, double minimum, double maximum, double step) {
    auto* s = new TFloatSpin(page, minimum, maximum, step);
    s->setGeometry(left, top, 130, 29);
    return s;
  };

  // Document: the fields of the information form on a scroll box.
  auto* document = new QWidget;
  DocumentBox = new QScrollArea(document);
  DocumentBox->setFrameShape(QFrame::NoFrame);
  // The content keeps the size given by EmbedMetadataForm, and scroll bars appear when the page is
  // smaller.
  DocumentBox->setWidgetResizable(false);
  auto* documentLayout = new QVBoxLayout(document);
  documentLayout->setContentsMargins(0, 0, 0, 0);
  documentLayout->addWidget(DocumentBox);
  Pages->addTab(document, "Document");

  // Styles.
  auto* styles = new QWidget;
  label(styles, "Saved presentation styles (document identity is kept separately)", 20, 20, 650);
  SavedStyles = new QListWidget(styles);
  SavedStyles->setObjectName("SavedStyles");
  SavedStyles->setSelectionMode(QAbstractItemView::SingleSelection);
  SavedStyles->setGeometry(20, 58, 660, 245);
  Anchor(SavedStyles, true);
  // The position of a caption is its tag, and StyleAction switches on that number; a new order
  // here needs the same change there.
  const char* actions[] = {"Save new…", "Load", "Update", "Rename…", "Delete"};
  for (int tag = 0; tag < 5; ++tag) {
    StyleButtons[tag] = new QPushButton(actions[tag], styles);
    // Steps of 132 with a width of 124 leave gaps of 8 pixels; the fifth button runs from 548 to
    // 672.
    StyleButtons[tag]->setGeometry(20 + 132 * tag, 325, 124, 32);
    connect(StyleButtons[tag], &QPushButton::clicked, this,
            [this, tag] { RunGuarded(this, [&] { StyleAction(tag); }); });
  }
  note(styles,
       "Styles store layout and fonts as editable .calcstyle text files. Loading changes this dialog only until Apply "
       "is clicked. Logo and header images are copied into the editable styles folder and restored with the style.",
       20, 385, 660, 90);
  Pages->addTab(styles, "Styles");

  // Page.
  auto* pageSetup = new QWidget;
  bold(pageSetup, "Minimum page margins (mm)", 20, 22, 480);
  const char* margins[] = {"Top", "Bottom", "Left", "Right"};
  for (int i = 0; i < 4; ++i) {
    // Fills two columns row by row: Top at (20, 72), Bottom at (360, 72), Left at (20, 122) and
    // Right at (360, 122). SetOptions and GetOptions rely on the same order of indexes.
    const int left = i % 2 == 0 ? 20 : 360;
    const int top = i < 2 ? 72 : 122;
    label(pageSetup, margins[i], left, top, 110);
    MarginEdits[i] = spin(pageSetup, left + 120, top - 5, 0, 90, 1);
    MarginEdits[i]->setObjectName(QString("Margin%1").arg(i));
  }
  note(pageSetup,
       "Space is reserved for configured headers and footers. Page orientation is selected above the preview.", 20,
       184, 720, 58);
  note(pageSetup,
       "Options are stored in the current .calc document. They travel with Save as and remain editable as plain text.",
       20, 274, 720, 64);
  Pages->addTab(pageSetup, "Page");

  // Header.
  auto* header = new QWidget;
  bold(header, "Up to three lines of text", 20, 18, 500);
  for (int n = 1; n <= 3; ++n) {
    label(header, QString("Line %1").arg(n), 20, 16 + 42 * n, 90);
    HeaderLineEdits[n - 1] = edit(header, 120, 11 + 42 * n, 620);
    HeaderLineEdits[n - 1]->setObjectName(QString("HeaderLine%1").arg(n));
  }
  HeaderRuleCheck = new QCheckBox("Separator line below the header", header);
  HeaderRuleCheck->setGeometry(20, 194, 720, 25);
  label(header, "Image (relative to document folder)", 20, 239, 500);
  HeaderImageEdit = edit(header, 20, 267, 650);
  auto* headerImageButton = new QPushButton("…", header);
  headerImageButton->setGeometry(682, 266, 58, 30);
  headerImageButton->setToolTip("Choose a header image from the document folder");
  Anchor(headerImageButton, false);
  connect(headerImageButton, &QPushButton::clicked, this, [this] { RunGuarded(this, [&] { PickHeaderImage(); }); });
  label(header, "Image position", 20, 321, 180);
  ImagePositionCombo = new QComboBox(header);
  ImagePositionCombo->setGeometry(210, 316, 250, 29);
  // The indexes 0, 1 and 2 stand for "left", "center" and "right" in SetOptions and GetOptions.
  ImagePositionCombo->addItems({"Left image / right text", "Centered image / right text", "Right image / left text"});
  label(header, "Image width (mm)", 20, 369, 180);
  // The limits also act on loaded options: SetExact turns a stored width of 150 into 120, and
  // GetOptions returns that value.
  ImageWidthEdit = spin(header, 210, 364, 5, 120, 1);
  label(header, "Height (mm)", 390, 371, 135);
  ImageHeightEdit = spin(header, 530, 366, 1, 80, 1);
  ImageHeightEdit->setObjectName("HeaderImageHeight");
  note(header, "Images keep their proportions. Leave the image field empty for a text-only header.", 20, 417, 720, 40);
  Pages->addTab(header, "Header");

  // Footer.
  auto* footer = new QWidget;
  bold(footer, "Up to two lines of text", 20, 22, 500);
  for (int n = 1; n <= 2; ++n) {
    label(footer, QString("Line %1").arg(n), 20, 28 + 48 * n, 90);
    FooterLineEdits[n - 1] = edit(footer, 120, 23 + 48 * n, 620);
    FooterLineEdits[n - 1]->setObjectName(QString("FooterLine%1").arg(n));
  }
  FooterRuleCheck = new QCheckBox("Separator line above the footer", footer);
  FooterRuleCheck->setGeometry(20, 186, 720, 25);
  note(footer, "Footer text is saved in the .calc file. Page numbering remains available in the rendered report.", 20,
       246, 720, 56);
  Pages->addTab(footer, "Footer");

  // Fonts.
  auto* fonts = new QWidget;
  label(fonts, "Element", 20, 24, 160);
  StyleCombo = new QComboBox(fonts);
  StyleCombo->setObjectName("DocumentStyle");
  StyleCombo->setGeometry(200, 18, 540, 29);
  // The items are added before the signal is connected. The first one moves the index from -1 to
  // 0, which would otherwise run StoreCurrentStyle while the font controls are null.
  for (std::string_view styleLabel : DocumentStyleLabels)
    StyleCombo->addItem(QString::fromUtf8(styleLabel.data(), static_cast<int>(styleLabel.size())));
  Anchor(StyleCombo, true);
  // The boxes show one style at a time, so the edits are stored under the old CurrentStyle before
  // SelectStyle changes it. Updating keeps out the index change made by SelectStyle itself.
  connect(StyleCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (Updating || index < 0 || index >= DocumentStyleCount) return;
    RunGuarded(this, [&] {
      StoreCurrentStyle();
      SelectStyle(index);
    });
  });
  label(fonts, "Font family", 20, 86, 160);
  FamilyCombo = new QComboBox(fonts);
  FamilyCombo->setObjectName("StyleFamily");
  FamilyCombo->setEditable(true);
  // A typed family is used as it is but does not become a new list entry.
  FamilyCombo->setInsertPolicy(QComboBox::NoInsert);
  FamilyCombo->setGeometry(200, 80, 540, 29);
  Anchor(FamilyCombo, true);
  connect(FamilyCombo, &QComboBox::editTextChanged, this, [this] {
    if (!Updating) RunGuarded(this, [&] { UpdateFontPreview(); });
  });
  label(fonts, "Size (pt)", 20, 146, 160);
  SizeEdit = spin(fonts, 200, 140, 6, 72, 0.5);
  SizeEdit->setObjectName("StyleSize");
  connect(SizeEdit, &QDoubleSpinBox::valueChanged, this, [this] {
    if (!Updating) RunGuarded(this, [&] { UpdateFontPreview(); });
  });
  label(fonts, "Color (#RRGGBB)", 20, 206, 170);
  ColorEdit = new QLineEdit(fonts);
  ColorEdit->setObjectName("StyleColor");
  ColorEdit->setGeometry(200, 200, 180, 29);
  connect(ColorEdit, &QLineEdit::textChanged, this, [this] {
    if (!Updating) RunGuarded(this, [&] { UpdateFontPreview(); });
  });
  auto* colorButton = new QPushButton("Choose color…", fonts);
  colorButton->setGeometry(394, 199, 138, 30);
  connect(colorButton, &QPushButton::clicked, this, [this] { RunGuarded(this, [&] { ChooseColor(); }); });
  PreviewLabel = new QLabel("The quick brown fox — 123.45", fonts);
  PreviewLabel->setGeometry(20, 272, 720, 76);
  PreviewLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  PreviewLabel->setToolTip("Some document fonts are available only in the PDF preview.");
  Anchor(PreviewLabel, true);
  note(fonts,
       "Font families must be available to Typst. New Computer Modern Math is bundled and recommended for "
       "mathematics. A block opening such as >> size 16 scales mathematics and descriptions proportionally.",
       20, 374, 720, 80);
  Pages->addTab(fonts, "Fonts");
}

// Moves the controls of the hidden form to the Document page and narrows them to 0.88 of their
// width. The form's member pointers stay valid because the widgets are moved, not copied.
void TOptionsDialog::EmbedMetadataForm() {
  auto* content = new QWidget;
  std::vector<QWidget*> controls;
  // The controls are collected first, because setParent removes them from the very list being
  // walked here.
  for (QObject* child : MetadataForm->children()) {
    auto* control = qobject_cast<QWidget*>(child);
    if (control && !qobject_cast<TDarkCommand*>(control)) controls.push_back(control);
  }
  for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
    QWidget* control = *it;
    const QRect g = control->geometry();
    // Changing the parent moves a widget to (0, 0) and hides it, so its geometry is read before
    // and show is called after.
    control->setParent(content);
    // Only horizontal measures shrink: an edit at 410 with width 370 goes to 361 with width 326,
    // while its top and height stay.
    control->setGeometry(Narrower(g.left()), g.top(), Narrower(g.width()), g.height());
    control->show();
  }
  // Keyboard order stays that of the form, not the reverse order of the move.
  QWidget* previous = nullptr;
  for (QWidget* control : controls) {
    // Captions take no focus and would be dead links in the tab chain.
    if (control->focusPolicy() == Qt::NoFocus) continue;
    if (previous) QWidget::setTabOrder(previous, control);
    previous = control;
  }
  const QRect used = content->childrenRect();
  // QRect::right is the last pixel inside, hence the + 1 to get a size; 18 and 4 are the free
  // space kept at the right and below. Hidden children do not count in childrenRect, so the
  // controls must have been shown before.
  content->resize(used.right() + 1 + 18, used.bottom() + 1 + 4);
  DocumentBox->setWidget(content);
  MetadataForm->TitleEdit->setFocus();
}

// The form keeps its own copy for PickLogo, so both have to be replaced together.
void TOptionsDialog::SetPrompts(const TDialogPrompts& prompts) {
  Prompts = prompts;
  MetadataForm->Prompts = prompts;
}

void TOptionsDialog::SetMetadata(const TDocumentMetadata& meta) {
  MetadataForm->DocumentFolder = DocumentFolder;
  MetadataForm->SetMetadata(meta);
}

TDocumentMetadata TOptionsDialog::GetMetadata() const { return MetadataForm->GetMetadata(); }

void TOptionsDialog::SetOptions(const TDocumentOptions& options) {
  Updating = true;
  // Takes over the whole record, including the fonts of the styles not shown at the moment; the
  // controls hold just one font.
  Options = options;
  MarginEdits[0]->SetExact(options.MarginTop);
  MarginEdits[1]->SetExact(options.MarginBottom);
  MarginEdits[2]->SetExact(options.MarginLeft);
  MarginEdits[3]->SetExact(options.MarginRight);
  for (int i = 0; i < 3; ++i) HeaderLineEdits[i]->setText(QString::fromStdString(options.HeaderLines[i]));
  for (int i = 0; i < 2; ++i) FooterLineEdits[i]->setText(QString::fromStdString(options.FooterLines[i]));
  HeaderRuleCheck->setChecked(options.HeaderRule);
  FooterRuleCheck->setChecked(options.FooterRule);
  HeaderImageEdit->setText(QString::fromStdString(options.HeaderImage));
  ImageWidthEdit->SetExact(options.HeaderImageWidth);
  ImageHeightEdit->SetExact(options.HeaderImageHeight);
  const std::string& position = options.HeaderImagePosition;
  // An unknown position falls back to the left image.
  ImagePositionCombo->setCurrentIndex(position == "center" ? 1 : position == "right" ? 2 : 0);
  Updating = false;
  // Loads the body font from the new Options without storing the boxes first; storing would write
  // the old font over the one just received.
  SelectStyle(dsBody);
}

// Collects the options from the controls. It is not const, because the font being edited is first
// written back to Options.
TDocumentOptions TOptionsDialog::GetOptions() {
  StoreCurrentStyle();
  // Text that is still Intermediate, such as "123" in a margin box, has not become a value yet;
  // interpretText corrects and commits it before Exact is read.
  for (TFloatSpin* s : {MarginEdits[0], MarginEdits[1], MarginEdits[2], MarginEdits[3], ImageWidthEdit,
                        ImageHeightEdit})
    s->interpretText();
  // Starting from the stored record carries along the fonts and whatever else has no control read
  // below.
  TDocumentOptions result = Options;
  result.MarginTop = MarginEdits[0]->Exact();
  result.MarginBottom = MarginEdits[1]->Exact();
  result.MarginLeft = MarginEdits[2]->Exact();
  result.MarginRight = MarginEdits[3]->Exact();
  for (int i = 0; i < 3; ++i) result.HeaderLines[i] = HeaderLineEdits[i]->text().toStdString();
  for (int i = 0; i < 2; ++i) result.FooterLines[i] = FooterLineEdits[i]->text().toStdString();
  result.HeaderRule = HeaderRuleCheck->isChecked();
  result.FooterRule = FooterRuleCheck->isChecked();
  result.HeaderImage = TrimText(HeaderImageEdit->text().toStdString());
  result.HeaderImageWidth = ImageWidthEdit->Exact();
  result.HeaderImageHeight = ImageHeightEdit->Exact();
  const int position = ImagePositionCombo->currentIndex();
  result.HeaderImagePosition = position == 1 ? "center" : position == 2 ? "right" : "left";
  // An exception from here goes to the caller; Apply and StyleAction show its text in StatusLabel.
  ValidateDocumentOptions(result);
  return result;
}

// GetOptions runs first, so refused options stop the call before any text is built. The metadata
// is written into the original text and the options into that result; DocumentText itself stays
// unchanged, so the call can be repeated.
std::string TOptionsDialog::NewDocumentText() {
  const TDocumentOptions options = GetOptions();
  return WriteChangedDocumentOptions(WriteDocumentMetadata(DocumentText, GetMetadata()), options);
}

void TOptionsDialog::SelectStyle(int index) {
  // Clearing and refilling the boxes emits their change signals; the flag holds back the handlers
  // until the boxes agree with each other, and one preview follows at the end.
  Updating = true;
  CurrentStyle = index;
  StyleCombo->setCurrentIndex(index);
  FamilyCombo->setUpdatesEnabled(false);
  FamilyCombo->clear();
  FamilyCombo->addItems(FontFamilyItems(index, QFontDatabase::families()));
  FamilyCombo->setUpdatesEnabled(true);
  FamilyCombo->setToolTip(index == dsMath
                              ? "Choose an OpenType math font. New Computer Modern Math is bundled with the application."
                              : "Select an installed font, or type a family available in the document renderer.");
  const TFontOptions& font = Options.Fonts[static_cast<std::size_t>(index)];
  // Has to follow addItems, which puts the first family into the edit text.
  FamilyCombo->setEditText(QString::fromStdString(font.Family));
  SizeEdit->SetExact(font.Size);
  ColorEdit->setText(QString::fromStdString(font.Color));
  Updating = false;
  UpdateFontPreview();
}

void TOptionsDialog::StoreCurrentStyle() {
  // Commits a typed size before Exact is read below.
  SizeEdit->interpretText();
  TFontOptions& font = Options.Fonts[static_cast<std::size_t>(CurrentStyle)];
  font.Family = TrimText(FamilyCombo->currentText().toStdString());
  // Colours are kept in lower case, so "#FF8000" from ChooseColor is stored as "#ff8000".
  font.Color = LowerAscii(TrimText(ColorEdit->text().toStdString()));
  font.Size = SizeEdit->Exact();
}

void TOptionsDialog::UpdateFontPreview() {
  QFont font = PreviewLabel->font();
  font.setFamily(FamilyCombo->currentText());
  // The preview is capped at 28 points for the fixed height of its label. Halves go to the even
  // number in the default rounding mode, so 10.5 shows as 10 and 11.5 as 12.
  font.setPointSize(std::max(1, static_cast<int>(std::nearbyint(std::min(SizeEdit->value(), 28.0)))));
  PreviewLabel->setFont(font);
  QColor color;
  // While the colour text is unreadable the preview uses the dialog's normal text colour.
  if (!PreviewColor(ColorEdit->text(), color)) color = palette().color(QPalette::WindowText);
  QPalette p = PreviewLabel->palette();
  p.setColor(QPalette::WindowText, color);
  PreviewLabel->setPalette(p);
}

void TOptionsDialog::RefreshStyles() {
  std::vector<std::string> names, paths;
  ListStyles(names, paths);
  SavedStyles->clear();
  for (const std::string& name : names) SavedStyles->addItem(QString::fromStdString(name));
  // Names and paths run in parallel: the row in SavedStyles is the index into StylePaths, so both
  // are replaced together.
  StylePaths = paths;
}

// Runs the button with the given tag on the selected style. Failures end as text in StatusLabel;
// success reloads the list, which also drops the selection.
void TOptionsDialog::StyleAction(int tag) {
  try {
    std::string path;
    const QList<QListWidgetItem*> selected = SavedStyles->selectedItems();
    if (!selected.isEmpty()) {
      const int row = SavedStyles->row(selected.front());
      if (row >= 0 && row < static_cast<int>(StylePaths.size())) path = StylePaths[static_cast<std::size_t>(row)];
    }
    // Saving a new style, tag 0, is the one action that needs no selection.
    if (tag >= 1 && path.empty()) throw EStyleError("Select a saved style first.");
    const std::string fileName = FileSystem::BaseName(path);
    // Cuts at the last dot, so "Report.v2.calcstyle" gives "Report.v2".
    const std::string ownName = fileName.substr(0, fileName.rfind('.'));
    switch (tag) {
      case 0: {
        QString name = "New style";
        // Cancel leaves the function at once and keeps both the selection and the status text.
        if (!Prompts.InputQuery(this, "Save style", "Style name:", name)) return;
        SaveStyle(name.toStdString(), GetOptions(), GetMetadata(), DocumentFolder, "");
        break;
      }
      case 1: {
        // Starts from the present fields, so whatever LoadStyle does not set keeps its value. The
        // controls change after it has returned, and a failed load therefore leaves the dialog as
        // it was.
        TDocumentMetadata meta = GetMetadata();
        TDocumentOptions loaded;
        LoadStyle(path, DocumentFolder, loaded, meta);
        SetMetadata(meta);
        SetOptions(loaded);
        break;
      }
      // Saves under the style's own name and passes its path, where a new style passes an empty
      // one.
      case 2: SaveStyle(ownName, GetOptions(), GetMetadata(), DocumentFolder, path); break;
      case 3: {
        QString name = QString::fromStdString(ownName);
        if (!Prompts.InputQuery(this, "Rename style", "Style name:", name)) return;
        RenameStyle(path, name.toStdString());
        break;
      }
      case 4:
        if (Prompts.Confirm(this, "Delete selected style?")) DeleteStyle(path);
        break;
      default: return;
    }
    RefreshStyles();
    StatusLabel->clear();
  } catch (const std::exception& e) {
    StatusLabel->setText(QString::fromStdString(e.what()));
  }
}

void TOptionsDialog::ChooseColor() {
  // Starts from the previewed colour, which is usable even when the text in ColorEdit is not.
  QColor color = PreviewLabel->palette().color(QPalette::WindowText);
  if (!Prompts.ChooseColor(this, color)) return;
  // The new text triggers the preview through textChanged; red 255, green 128, blue 0 gives
  // "#FF8000".
  ColorEdit->setText(QString::asprintf("#%02X%02X%02X", color.red(), color.green(), color.blue()));
}

void TOptionsDialog::PickHeaderImage() {
  if (DocumentFolder.empty()) {
    Prompts.Information(this, "Choose a workspace folder first.");
    return;
  }
  const QString relative = ChooseImageInFolder(this, Prompts, DocumentFolder, "Choose header image");
  if (!relative.isEmpty()) HeaderImageEdit->setText(relative);
}

// Closes the dialog only when the options can be collected and validated; otherwise it stays open
// with the reason in StatusLabel. The changed document text is not made here but in
// NewDocumentText.
void TOptionsDialog::Apply() {
  try {
    const TDocumentOptions options = GetOptions();
    ValidateDocumentOptions(options);
    StatusLabel->clear();
    accept();
  } catch (const std::exception& e) {
    StatusLabel->setText(QString::fromStdString(e.what()));
  }
}
