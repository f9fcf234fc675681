// The width of an image reference, and images pasted from the clipboard into the document's folder.
#pragma once

#include <QDialog>

#include <stdexcept>
#include <string>

class QLabel;
class QLineEdit;

// A refused image name or a clipboard image that could not be stored; shown to the user unchanged.
class EImageFileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// "image-" + a new GUID in lower case without braces + ".png".
std::string NewPastedImageName();

// Folder + "/" + Name when Name is a new bare ".png" name that fits in an image reference.
std::string CheckPastedImageName(const std::string& folder, const std::string& name);

// Raises what SaveClipboardImage would refuse before any name is chosen: a missing Folder, or a
// clipboard without a picture.
void CheckClipboardImage(const std::string& folder);

// Writes the clipboard picture as the new PNG file Name in Folder (never replacing anything) and
// returns its path.
std::string SaveClipboardImage(const std::string& folder, const std::string& name);

// Edits a width option; OK only with a width that NormalizeImageWidth accepts and that fits the
// text width, left normalised in WidthEdit.
class TImageSizeDialog : public QDialog {
  Q_OBJECT
public:
  explicit TImageSizeDialog(QWidget* owner = nullptr);

  QLabel* ErrorLabel = nullptr;
  QLineEdit* WidthEdit = nullptr;
  // Text width of the document's page in mm; a wider absolute width is refused. 0: no limit.
  double TextWidthMm = 0;

  void Apply();
};

// Opens the dialog on Width; true after Apply, with the normalised width in Width.
bool ExecuteImageSizeDialog(QWidget* owner, std::string& width);
