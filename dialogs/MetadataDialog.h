// The document-information form: title, people, project, logos, cover page and cover language.
// The options dialog embeds its field controls on its Document page.
#pragma once

#include <QColor>
#include <QDialog>
#include <QString>

#include <functional>
#include <string>

#include "interpreter/DocumentMetadata.h"

class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class TDarkCommand;

// The small modal questions the dialogs ask; the standard set uses the platform's dialogs, and a
// test replaces them.
struct TDialogPrompts {
  // An existing file chosen in Folder, or an empty string when cancelled.
  std::function<QString(QWidget* parent, const QString& title, const QString& folder, const QString& filter)>
      OpenFile;
  // An information box with an OK button.
  std::function<void(QWidget* parent, const QString& text)> Information;
  // An input box; false when cancelled. Text holds the default and receives the answer.
  std::function<bool(QWidget* parent, const QString& title, const QString& prompt, QString& text)> InputQuery;
  // A Yes/No confirmation; true for Yes.
  std::function<bool(QWidget* parent, const QString& text)> Confirm;
  // A colour dialog starting on Color; false when cancelled.
  std::function<bool(QWidget* parent, QColor& color)> ChooseColor;
};

TDialogPrompts StandardPrompts();

// File's path relative to Folder (both made absolute, Folder with a trailing "/"), with "/"
// separators; false when File does not lie below Folder.
bool PathInsideFolder(const std::string& folder, const std::string& file, std::string& relative);

// Asks for an image below Folder (title as given) and returns its relative path; an empty string
// when cancelled or refused (the refusal is shown as an information box).
QString ChooseImageInFolder(QWidget* parent, const TDialogPrompts& prompts, const std::string& folder,
                            const QString& title);

class TMetadataDialog : public QDialog {
  Q_OBJECT
public:
  explicit TMetadataDialog(QWidget* owner = nullptr);
  ~TMetadataDialog() override;

  QLineEdit* TitleEdit = nullptr;
  QLineEdit* SubtitleEdit = nullptr;
  QLineEdit* AuthorEdit = nullptr;
  QLineEdit* DateEdit = nullptr;
  QLineEdit* ProjectEdit = nullptr;
  QLineEdit* CompanyEdit = nullptr;
  QLineEdit* RevisionEdit = nullptr;
  QLineEdit* ClientEdit = nullptr;
  QLineEdit* CoverImageEdit = nullptr;
  QLineEdit* ClientImageEdit = nullptr;
  QCheckBox* CoverPageCheck = nullptr;
  QComboBox* LanguageCombo = nullptr;
  std::string DocumentFolder; // logo paths are relative to it

  TDialogPrompts Prompts = StandardPrompts();

  void SetMetadata(const TDocumentMetadata& meta);
  TDocumentMetadata GetMetadata() const;

  // The logo picker of button tag 0 (cover logo) or 1 (client logo).
  void PickLogo(int tag);

protected:
  void keyPressEvent(QKeyEvent* event) override;
};
