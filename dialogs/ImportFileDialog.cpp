// The import dialog: source browsing, the proposed destination name and the checks of the Import button.

#include "dialogs/ImportFileDialog.h"
#include "dialogs/QtText.h"
#include "dialogs/GuardedSlot.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>
#include <filesystem>

#include "dialogs/FileNaming.h"
#include "base/TextUtil.h"

namespace {

// Absolute form with "." and ".." resolved and a leading "~" for the home folder.
std::string AbsoluteFolder(const std::string& folder) {
  std::string expanded = folder;
  // A "~" counts only on its own or before "/", so "~ann/x" stays a literal name. With HOME at
  // /home/u, "~/docs/" becomes "/home/u/docs/" here and loses its last "/" below.
  if (!expanded.empty() && expanded[0] == '~' && (expanded.size() == 1 || expanded[1] == '/')) {
    const char* home = std::getenv("HOME");
    expanded = std::string(home ? home : "") + expanded.substr(1);
  }
  // Works on the text of the path, so the folder need not exist and symbolic links stay as
  // written. A trailing "/" survives the normalising, hence the loop below, which stops at one
  // character to keep the root "/".
  std::string text = std::filesystem::absolute(expanded).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

// The parent owns the label and deletes it; callers keep the pointer just to change its text or
// look.
QLabel* AddLabel(QWidget* parent, const QString& text, int left, int top, int width, int height) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(left, top, width, height);
  return label;
}

} // namespace

TImportFileDialog::TImportFileDialog(QWidget* owner) : QDialog(owner) {
  setWindowTitle("Import File");
  setFont(QFont("DejaVu Sans", 10));
  setFixedSize(600, 310);

  AddLabel(this, "Source file (.png, .calc or SMath .sm)", 20, 17, 550, 20);
  SourceEdit = new QLineEdit(this);
  SourceEdit->setGeometry(20, 43, 450, 30);
  // Fires for typed text and for the setText in BrowseClick alike, so both ways of naming a source
  // refresh the proposal. ErrorLabel and NameEdit are still null here, so the source text must not
  // be set before they exist.
  connect(SourceEdit, &QLineEdit::textChanged, this, [this] { RunGuarded(this, [&] { SourceChanged(); }); });

  auto* browse = new QPushButton(QString::fromUtf8("Browse\u2026"), this);
  browse->setGeometry(480, 42, 100, 32);
  // Buttons in a QDialog take Enter when focused unless this is off; without it Browse could
  // displace Import as the default.
  browse->setAutoDefault(false);
  connect(browse, &QPushButton::clicked, this, [this] { RunGuarded(this, [&] { BrowseClick(); }); });

  AddLabel(this, "Destination folder", 20, 91, 550, 20);
  FolderLabel = AddLabel(this, "", 20, 116, 560, 35);
  FolderLabel->setWordWrap(true);
  FolderLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  AddLabel(this, "Destination filename", 20, 156, 550, 20);
  NameEdit = new QLineEdit(this);
  NameEdit->setGeometry(20, 181, 560, 30);

  ErrorLabel = AddLabel(this, "", 20, 218, 560, 38);
  ErrorLabel->setWordWrap(true);
  ErrorLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QPalette errorPalette = ErrorLabel->palette();
  errorPalette.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x00));
  ErrorLabel->setPalette(errorPalette);

  auto* import = new QPushButton("Import", this);
  import->setGeometry(340, 265, 110, 32);
  import->setDefault(true);
  import->setToolTip("SMath files are converted and checked before saving. Unsupported regions are reported.");
  // Leads to ImportClick instead of accept, so the dialog closes only once the import has
  // succeeded.
  connect(import, &QPushButton::clicked, this, [this] { RunGuarded(this, [&] { ImportClick(); }); });

  auto* cancel = new QPushButton("Cancel", this);
  cancel->setGeometry(470, 265, 110, 32);
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  SourceEdit->setFocus();
}

std::string TImportFileDialog::Execute(const std::string& folder, QWidget* owner) {
  TImportFileDialog dialog(owner);
  // Must come before exec, because SourceChanged looks for a free name in DestinationFolder.
  dialog.SetDestinationFolder(folder);
  if (dialog.exec() != QDialog::Accepted) return "";
  return dialog.ImportedPath;
}

void TImportFileDialog::SetDestinationFolder(const std::string& folder) {
  DestinationFolder = AbsoluteFolder(folder);
  FolderLabel->setText(FromUtf8(DestinationFolder));
  FolderLabel->setToolTip(FromUtf8(DestinationFolder));
}

void TImportFileDialog::SourceChanged() {
  // An edited source makes the message of the last failed import stale.
  ErrorLabel->clear();
  const std::string source = Utf8(SourceEdit->text());
  const std::string ext = LowerExtension(source);
  // A half-typed path has no known extension yet. Leaving ProposedName alone here lets the next
  // complete path still recognise the old proposal in NameEdit and replace it.
  if (ext != ".calc" && ext != ".png" && ext != ".sm") return;
  const std::string proposed = UniqueImportName(DestinationFolder, source);
  // A name the user typed is never replaced.
  const std::string current = Utf8(NameEdit->text());
  if (current.empty() || current == ProposedName) NameEdit->setText(FromUtf8(proposed));
  ProposedName = proposed;
}

void TImportFileDialog::BrowseClick() {
  QFileDialog picker(this, "Import File");
  picker.setFileMode(QFileDialog::ExistingFile);
  picker.setNameFilters({"Supported files (*.calc *.png *.sm *.CALC *.PNG *.SM)",
                         "SMath worksheets (convert to .calc) (*.sm *.SM)", "Calculation files (*.calc *.CALC)",
                         "PNG images (*.png *.PNG)"});
  // Setting the text triggers SourceChanged, which proposes the destination name.
  if (picker.exec() == QDialog::Accepted && !picker.selectedFiles().isEmpty())
    SourceEdit->setText(picker.selectedFiles().first());
}

void TImportFileDialog::ImportClick() {
  try {
    // When the import throws, ImportedPath keeps its old value and accept is skipped, so the user
    // can correct the fields and try again.
    ImportedPath = ImportFileIntoFolder(TrimText(Utf8(SourceEdit->text())), DestinationFolder,
                                        TrimText(Utf8(NameEdit->text())), &ImportNotice);
    accept();
  } catch (const std::exception& e) {
    ErrorLabel->setText(QString::fromUtf8(e.what()));
  }
}
