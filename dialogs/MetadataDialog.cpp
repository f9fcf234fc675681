// The document-information form: its fields, logo pickers confined to the document folder, standard prompts.

#include "base/FileSystem.h"
#include "base/TextUtil.h"
#include "dialogs/MetadataDialog.h"
#include "dialogs/GuardedSlot.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <filesystem>
#include <system_error>

#include "dialogs/CommandButton.h"

namespace {


// Provides the replaceable prompt functions, the check that keeps chosen images below the document
// folder, and a form that moves document metadata into line edits and back. SetMetadata fills the
// controls, the user edits them or picks a logo, and GetMetadata builds a fresh record from them;
// accepting the form stores nothing by itself. A logo goes from PickLogo through
// ChooseImageInFolder and PathInsideFolder and ends as relative text in its edit. The member
// pointers to the edits stay in use after the controls have been moved into another dialog.
std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

} // namespace

TDialogPrompts StandardPrompts() {
  TDialogPrompts prompts;
  prompts.OpenFile = [](QWidget* parent, const QString& title, const QString& folder, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
  };
  prompts.Information = [](QWidget* parent, const QString& text) {
    // The title comes from the window around the parent, so a control embedded in another dialog
    // shows that dialog's title. A null parent gives an empty title.
    QMessageBox::information(parent, parent ? parent->window()->windowTitle() : QString(), text, QMessageBox::Ok);
  };
  prompts.InputQuery = [](QWidget* parent, const QString& title, const QString& prompt, QString& text) {
    bool ok = false;
    QString answer = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, text, &ok);
    // On Cancel the caller's text keeps its default.
    if (ok) text = answer;
    return ok;
  };
  prompts.Confirm = [](QWidget* parent, const QString& text) {
    // Escape or closing the box counts as No, so a confirmed action needs an explicit Yes.
    return QMessageBox::question(parent, parent ? parent->window()->windowTitle() : QString(), text,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  prompts.ChooseColor = [](QWidget* parent, QColor& color) {
    QColor chosen = QColorDialog::getColor(color, parent);
    // Cancel yields an invalid colour; returning before the assignment leaves the caller's colour
    // as it was.
    if (!chosen.isValid()) return false;
    color = chosen;
    return true;
  };
  return prompts;
}

// Compares the expanded paths as text. With folder "/docs/a" the base is "/docs/a/", so
// "/docs/a/img/x.png" gives "img/x.png". On false, relative is left untouched.
bool PathInsideFolder(const std::string& folder, const std::string& file, std::string& relative) {
  std::string base = FileSystem::ExpandFileName(folder);
  // Without the closing "/", the sibling "/docs/ab/x.png" would pass as lying below "/docs/a".
  if (base.empty() || base.back() != '/') base += '/';
  const std::string chosen = FileSystem::ExpandFileName(file);
  // Equal sizes mean the folder itself was chosen, which would give an empty relative path.
  if (chosen.compare(0, base.size(), base) != 0 || chosen.size() == base.size()) return false;
  relative = chosen.substr(base.size());
  return true;
}

QString ChooseImageInFolder(QWidget* parent, const TDialogPrompts& prompts, const std::string& folder,
                            const QString& title) {
  std::string base = FileSystem::ExpandFileName(folder);
  if (base.empty() || base.back() != '/') base += '/';
  // The picker merely starts in the folder and the user can browse elsewhere, so the result is
  // checked afterwards. "All files" also lets through names without an image extension.
  const QString file = prompts.OpenFile(parent, title, QString::fromStdString(base),
                                        "Images (*.png *.jpg *.jpeg *.svg);;All files (*)");
  if (file.isEmpty()) return {};
  std::string relative;
  if (!PathInsideFolder(base, file.toStdString(), relative)) {
    prompts.Information(parent, "Import or copy the image into the document folder first.");
    return {};
  }
  return QString::fromStdString(relative);
}

// Places the controls at fixed positions as direct children of the form.
// TOptionsDialog::EmbedMetadataForm depends on that: it walks the children and takes their
// creation order as the keyboard order.
TMetadataDialog::TMetadataDialog(QWidget* owner) : QDialog(owner) {
  setWindowTitle("Document information");
  setFixedSize(800, 574);
  setFont(QFont("DejaVu Sans", 10));
  setBackgroundRole(QPalette::Button);
  setForegroundRole(QPalette::ButtonText);
  setAutoFillBackground(true);

  // Puts a caption at top and its edit 23 pixels lower. For top 16 the edit spans 39 to 67, which
  // leaves 13 pixels before the next caption at 80.
  auto field = [this](const char* caption, int left, int top, int width) {
    auto* label = new QLabel(caption, this);
    label->setGeometry(left, top, width, 20);
    auto* edit = new QLineEdit(this);
    edit->setGeometry(left, top + 23, width, 28);
    edit->setBackgroundRole(QPalette::Base);
    return edit;
  };
  TitleEdit = field("Title", 20, 16, 760);
  SubtitleEdit = field("Subtitle", 20, 80, 760);
  AuthorEdit = field("Author", 20, 144, 370);
  DateEdit = field("Date (text or YYYY-MM-DD)", 410, 144, 370);
  ProjectEdit = field("Project", 20, 208, 370);
  RevisionEdit = field("Revision", 410, 208, 370);
  CompanyEdit = field("Company", 20, 272, 370);
  ClientEdit = field("Client / client description", 410, 272, 370);
  CoverImageEdit = field("Company / cover logo (cover-image)", 20, 336, 330);
  ClientImageEdit = field("Client logo (client-image)", 410, 336, 330);

  const char* pickerHints[] = {"Choose the company or cover logo from the document folder",
                               "Choose the client logo from the document folder"};
  const int pickerLefts[] = {358, 748};
  for (int tag = 0; tag < 2; ++tag) {
    auto* button = new QPushButton("…", this);
    button->setGeometry(pickerLefts[tag], 358, 32, 29);
    button->setToolTip(pickerHints[tag]);
    button->setAutoDefault(false);
    // The tag is captured by value, since the loop variable is gone by the time of a click;
    // PickLogo uses it to choose the edit.
    connect(button, &QPushButton::clicked, this, [this, tag] { RunGuarded(this, [&] { PickLogo(tag); }); });
  }

  CoverPageCheck = new QCheckBox("Cover page", this);
  CoverPageCheck->setObjectName("CoverPage");
  CoverPageCheck->setGeometry(20, 416, 190, 24);
  CoverPageCheck->setToolTip("Insert or remove @cover. The cover has no page number; the following page starts at 1.");

  auto* languageLabel = new QLabel("Field language", this);
  languageLabel->setGeometry(260, 420, 110, 20);
  LanguageCombo = new QComboBox(this);
  LanguageCombo->setObjectName("DocumentLanguage");
  LanguageCombo->setGeometry(380, 412, 250, 29);
  LanguageCombo->setToolTip(
      "Language of generated cover labels. Your text and the application interface are not translated.");
  // The order is fixed: SetMetadata and GetMetadata translate the indexes 0, 1 and 2 to "en", "pt"
  // and "es".
  LanguageCombo->addItems({"English (en)", "Portuguese (pt)", "Spanish (es)"});
  LanguageCombo->setCurrentIndex(0);

  auto* note = new QLabel(
      "Optional fields are omitted when empty. Logos use paths relative to the document folder. The cover adapts to "
      "Portrait or Landscape and is excluded from the contents.",
      this);
  note->setWordWrap(true);
  note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  note->setGeometry(20, 452, 760, 48);

  // The class of these two buttons matters: EmbedMetadataForm leaves TDarkCommand children behind,
  // so Apply and Cancel do not show up inside the options dialog.
  auto* apply = new TDarkCommand(this);
  apply->SetCaption("Apply");
  apply->SetIconIndex(3);
  apply->setGeometry(536, 520, 116, 34);
  connect(apply, &TDarkCommand::OnClick, this, &QDialog::accept);
  auto* cancel = new TDarkCommand(this);
  cancel->SetCaption("Cancel");
  cancel->SetIconIndex(5);
  cancel->setGeometry(656, 520, 124, 34);
  connect(cancel, &TDarkCommand::OnClick, this, &QDialog::reject);

  TitleEdit->setFocus();
}

TMetadataDialog::~TMetadataDialog() = default;

void TMetadataDialog::SetMetadata(const TDocumentMetadata& meta) {
  const std::pair<QLineEdit*, const std::string*> fields[] = {
      {TitleEdit, &meta.Title},       {SubtitleEdit, &meta.Subtitle}, {AuthorEdit, &meta.Author},
      {DateEdit, &meta.Date},         {ProjectEdit, &meta.Project},   {CompanyEdit, &meta.Company},
      {RevisionEdit, &meta.Revision}, {ClientEdit, &meta.Client},     {CoverImageEdit, &meta.CoverImage},
      {ClientImageEdit, &meta.ClientImage}};
  for (const auto& [edit, value] : fields) edit->setText(QString::fromStdString(*value));
  CoverPageCheck->setChecked(meta.HasCover);
  // Any language other than "pt" or "es" selects English, and GetMetadata then returns "en" in its
  // place.
  LanguageCombo->setCurrentIndex(meta.Language == "pt" ? 1 : meta.Language == "es" ? 2 : 0);
}

TDocumentMetadata TMetadataDialog::GetMetadata() const {
  TDocumentMetadata meta;
  meta.Title = Text(TitleEdit);
  meta.Subtitle = Text(SubtitleEdit);
  meta.Author = Text(AuthorEdit);
  meta.Date = Text(DateEdit);
  meta.Project = Text(ProjectEdit);
  meta.Company = Text(CompanyEdit);
  meta.Revision = Text(RevisionEdit);
  meta.Client = Text(ClientEdit);
  // The logo paths are trimmed because a stray blank would become part of the file name; the other
  // texts are returned as typed.
  meta.CoverImage = TrimText(Text(CoverImageEdit));
  meta.ClientImage = TrimText(Text(ClientImageEdit));
  meta.HasCover = CoverPageCheck->isChecked();
  const int language = LanguageCombo->currentIndex();
  meta.Language = language == 1 ? "pt" : language == 2 ? "es" : "en";
  return meta;
}

void TMetadataDialog::PickLogo(int tag) {
  // Without a folder there is nothing the logo path could be relative to.
  if (DocumentFolder.empty()) {
    Prompts.Information(CoverImageEdit->window(), "Open a document before choosing its logo.");
    return;
  }
  // Once embedded, the edits live in the options dialog, which then owns the boxes.
  QWidget* parent = CoverImageEdit->window();
  const QString relative =
      ChooseImageInFolder(parent, Prompts, DocumentFolder, "Choose a logo from the document folder");
  // An empty result means cancelled or refused, and the present logo then stays.
  if (!relative.isEmpty()) (tag == 0 ? CoverImageEdit : ClientImageEdit)->setText(relative);
}

// Return and Enter accept the form from a text field, and Escape rejects it. Once the controls are
// embedded elsewhere, their key presses go to the new parent and no longer arrive here.
void TMetadataDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      event->accept();
      accept();
      return;
    case Qt::Key_Escape:
      event->accept();
      reject();
      return;
    default: QDialog::keyPressEvent(event);
  }
}
