// The document options dialog: document information, saved styles, page margins, header, footer
// and the fonts of the twelve text styles.
#pragma once

#include <QDialog>
#include <QDoubleSpinBox>
#include <QStringList>

#include <array>
#include <string>
#include <vector>

#include "dialogs/MetadataDialog.h"
#include "document/DocumentOptions.h"
#include "interpreter/DocumentMetadata.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QTabWidget;

// A numeric spin edit that reads and writes "." numbers, clamps typed values to its limits and
// gives back the exact value it was set to while the user leaves it alone.
class TFloatSpin : public QDoubleSpinBox {
  Q_OBJECT
public:
  TFloatSpin(QWidget* parent, double minimum, double maximum, double step);
  void SetExact(double value);
  double Exact() const;
  QValidator::State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;

private:
  double FExact = 0;
};

class TOptionsDialog : public QDialog {
  Q_OBJECT
public:
  explicit TOptionsDialog(QWidget* owner = nullptr);
  // The Options command in one step: DocumentFolder is the folder of DocumentPath, or
  // WorkspaceFolder without a document; the two records are read from DocumentText (their
  // readers' errors are raised). After exec() returns Accepted, NewDocumentText() is the result.
  TOptionsDialog(QWidget* owner, const std::string& documentText, const std::string& documentPath,
                 const std::string& workspaceFolder = "");
  ~TOptionsDialog() override;

  TMetadataDialog* MetadataForm = nullptr;
  QListWidget* SavedStyles = nullptr;
  std::vector<std::string> StylePaths;
  QTabWidget* Pages = nullptr;
  std::array<TFloatSpin*, 4> MarginEdits{};
  std::array<QLineEdit*, 3> HeaderLineEdits{};
  std::array<QLineEdit*, 2> FooterLineEdits{};
  QLineEdit* HeaderImageEdit = nullptr;
  QComboBox* ImagePositionCombo = nullptr;
  TFloatSpin* ImageWidthEdit = nullptr;
  TFloatSpin* ImageHeightEdit = nullptr;
  QCheckBox* HeaderRuleCheck = nullptr;
  QCheckBox* FooterRuleCheck = nullptr;
  QComboBox* StyleCombo = nullptr;
  QComboBox* FamilyCombo = nullptr;
  TFloatSpin* SizeEdit = nullptr;
  QLineEdit* ColorEdit = nullptr;
  QLabel* PreviewLabel = nullptr;
  TDocumentOptions Options;
  int CurrentStyle = dsBody;
  bool Updating = false;
  QLabel* StatusLabel = nullptr;
  std::string DocumentFolder;
  QScrollArea* DocumentBox = nullptr;
  std::array<QPushButton*, 5> StyleButtons{};
  QPushButton* ApplyButton = nullptr;
  QPushButton* CancelButton = nullptr;

  void SetPrompts(const TDialogPrompts& prompts);

  void SetMetadata(const TDocumentMetadata& meta);
  TDocumentMetadata GetMetadata() const;
  void SetOptions(const TDocumentOptions& options);
  // Raises the first validation message.
  TDocumentOptions GetOptions();

  // The document text given to the one-step constructor with its information and the options that
  // changed written back.
  std::string NewDocumentText();

  void SelectStyle(int index);
  void StoreCurrentStyle();
  void UpdateFontPreview();
  void RefreshStyles();
  // The buttons of the Styles page by tag: 0 save new, 1 load, 2 update, 3 rename, 4 delete.
  void StyleAction(int tag);
  void ChooseColor();
  void PickHeaderImage();
  void Apply();

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  struct TAnchor {
    QWidget* Control;
    QRect Design;
    bool Stretch; // left and right edges follow the dialog's width
  };
  void BuildPages();
  void EmbedMetadataForm();
  void Anchor(QWidget* control, bool stretch);
  void LayoutControls();

  TDialogPrompts Prompts = StandardPrompts();
  std::vector<TAnchor> Anchors;
  QWidget* BottomBar = nullptr;
  std::string DocumentText;
};

// The family list of the Fonts page for style Index, built from the installed families.
QStringList FontFamilyItems(int index, const QStringList& installed);

// The preview colour of a "#RRGGBB" text: characters 2-3, 4-5 and 6-7 as hexadecimal pairs;
// false when they are not hexadecimal.
bool PreviewColor(const QString& text, QColor& color);
