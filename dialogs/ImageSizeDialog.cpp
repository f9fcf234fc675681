// Names and files of images pasted from the clipboard, and the dialog that sets an image's width.

#include "dialogs/ImageSizeDialog.h"
#include "dialogs/GuardedSlot.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>

#include <algorithm>

#include "document/DocumentOptions.h"
#include "document/ImageSyntax.h"
#include "base/FileSystem.h"
#include "base/TextUtil.h"

namespace {

// Turns the clipboard's picture into a new PNG file and asks the user for an image width. For a
// paste, NewPastedImageName proposes a name, and SaveClipboardImage checks folder and clipboard,
// encodes the picture in memory, checks the name and creates the file; refusals on this path are
// thrown as EImageFileError. For the width, ExecuteImageSizeDialog fills WidthEdit and runs the
// dialog, Apply normalises the text in place, and the result is read back from the same field
// after acceptance.
[[noreturn]] void Fail(const std::string& message) { throw EImageFileError(message); }

// Looks at the whole string, so it needs a bare name; CheckPastedImageName rules out slashes first
// in the same condition.
std::string LowerExtension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : LowerAscii(name.substr(dot));
}

bool IsForbidden(unsigned char c) {
  return c < 32 || std::string_view("\"()*/:<>?[\\]|").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string NewPastedImageName() {
  std::string guid;
  try {
    guid = FileSystem::NewGuid();
  } catch (const std::exception&) {
    guid.clear();
  }
  // A GUID in braces has 36 + 2 characters. The test also catches the string cleared after a
  // failed generator, so both cases give one message.
  if (guid.size() != 38 || guid.front() != '{' || guid.back() != '}') Fail("Could not generate an image filename.");
  guid = guid.substr(1, 36);
  std::transform(guid.begin(), guid.end(), guid.begin(),
                 [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; });
  return "image-" + guid + ".png";
}

std::string CheckPastedImageName(const std::string& folder, const std::string& name) {
  if (name.empty() || name.find_first_of("/\\") != std::string::npos || LowerExtension(name) != ".png")
    Fail("Enter a PNG filename in the current folder.");
  for (char c : name)
    if (IsForbidden(static_cast<unsigned char>(c))) Fail("The image filename contains an unsupported character.");
  // Adds the slash only where it is missing: "/a" and "/a/" both give "/a/x.png".
  const std::string path = folder.empty() || folder.back() != '/' ? folder + "/" + name : folder + name;
  if (FileSystem::StatPath(path, true).Exists) Fail("A file with this name already exists.");
  return path;
}

void CheckClipboardImage(const std::string& folder) {
  if (!FileSystem::StatPath(folder, true).IsDirectory) Fail("Image folder not found: " + folder);
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  if (!mime || !mime->hasImage()) Fail("The clipboard does not contain an image. Copy an image and try again.");
}

std::string SaveClipboardImage(const std::string& folder, const std::string& name) {
  // Checked again here because the clipboard or the folder may have changed since an earlier call.
  CheckClipboardImage(folder);
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  const QImage image = qvariant_cast<QImage>(mime->imageData());
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) Fail("The clipboard image could not be read.");
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) Fail("The clipboard image could not be read.");
  // This check gives the specific messages; CreateFileExclusive below still has the last word if
  // the name is taken in between.
  const std::string path = CheckPastedImageName(folder, name);
  // Written aside and linked into place: a failed write leaves nothing, an existing name is never replaced.
  if (!FileSystem::CreateFileExclusive(path, std::string(png.constData(), static_cast<std::size_t>(png.size()))))
    Fail("A file with this name already exists.");
  return path;
}

TImageSizeDialog::TImageSizeDialog(QWidget* owner) : QDialog(owner) {
  setWindowTitle("Image Size");
  setFont(QFont("DejaVu Sans", 10));
  // The children are placed in fixed pixels for this size: 420 wide with 20 at each side makes
  // 460, so size and geometry must change together.
  setFixedSize(460, 230);

  auto* widthLabel = new QLabel("Width", this);
  widthLabel->setGeometry(20, 18, 420, 24);
  WidthEdit = new QLineEdit("85%", this);
  WidthEdit->setGeometry(20, 45, 420, 30);
  auto* examples = new QLabel(
      "Examples: 50%, 80mm, 8cm, 3in or 240pt. Percentages refer to the text width. Aspect ratio is always "
      "preserved.",
      this);
  examples->setWordWrap(true);
  examples->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  examples->setGeometry(20, 85, 420, 50);
  ErrorLabel = new QLabel(this);
  ErrorLabel->setWordWrap(true);
  ErrorLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  ErrorLabel->setGeometry(20, 136, 420, 35);
  ErrorLabel->setStyleSheet("color: #800000;");
  auto* apply = new QPushButton("Apply", this);
  apply->setGeometry(200, 184, 112, 32);
  apply->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setGeometry(328, 184, 112, 32);
  // Keeps Apply the default button even while Cancel has the focus.
  cancel->setAutoDefault(false);

  connect(WidthEdit, &QLineEdit::textChanged, ErrorLabel, &QLabel::clear);
  connect(apply, &QPushButton::clicked, this, [this] { RunGuarded(this, [&] { Apply(); }); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  WidthEdit->setFocus();
}

// The width limit applies only when TextWidthMm is above 0. The factor 1 + 1e-9 leaves room for
// rounding: at 160 mm the limit is 160.00000016 mm, so 160mm passes and 161mm is refused. An
// exception caught here becomes the text of ErrorLabel and the dialog stays open.
void TImageSizeDialog::Apply() {
  try {
    const std::string width = NormalizeImageWidth(WidthEdit->text().toStdString());
    // A wider image does not fit the page and is left out of the render.
    if (TextWidthMm > 0 && ImageWidthMm(width, TextWidthMm) > TextWidthMm * (1 + 1e-9))
      throw std::runtime_error("Image width must not exceed the text width of " + FormatOptionNumber(TextWidthMm) + "mm.");
    // Written back because ExecuteImageSizeDialog takes its result from this field.
    WidthEdit->setText(QString::fromStdString(width));
  } catch (const std::exception& e) {
    ErrorLabel->setText(QString::fromStdString(e.what()));
    WidthEdit->setFocus();
    return;
  }
  accept();
}

bool ExecuteImageSizeDialog(QWidget* owner, std::string& width) {
  TImageSizeDialog dialog(owner);
  dialog.WidthEdit->setText(QString::fromStdString(width));
  // On cancel the caller's `width` stays as it was.
  if (dialog.exec() != QDialog::Accepted) return false;
  width = dialog.WidthEdit->text().toStdString();
  return true;
}
