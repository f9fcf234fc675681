// The modal dialog in which the user picks the source file and the destination name of an import.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;

class TImportFileDialog : public QDialog {
  Q_OBJECT

public:
  explicit TImportFileDialog(QWidget* owner = nullptr);

  // Shows the dialog over `owner` for importing into `folder`; the full path of the created file,
  // or empty when the user cancelled.
  static std::string Execute(const std::string& folder, QWidget* owner);

  std::string DestinationFolder;  // absolute, without a trailing "/"
  std::string ProposedName;       // the destination name proposed last
  QLabel* FolderLabel = nullptr;
  QLabel* ErrorLabel = nullptr;
  QLineEdit* SourceEdit = nullptr;
  QLineEdit* NameEdit = nullptr;
  std::string ImportedPath;       // set by a successful import
  std::string ImportNotice;       // what the user should know about it, or empty

  void SetDestinationFolder(const std::string& folder);
  void SourceChanged();
  void BrowseClick();
  void ImportClick();
};
