// The options dialog offscreen: a document text in, fields changed in code, Apply, the new text out;
// validation in the status line, the Fonts page, the Styles page actions and the image pickers.
#include "DialogTestApplication.h"
#include "DialogTestSupport.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "dialogs/CommandButton.h"
#include "dialogs/MetadataDialog.h"
#include "dialogs/OptionsDialog.h"
#include "dialogs/StylesLibrary.h"

namespace fs = std::filesystem;

namespace {

// Feeds a document text to the options dialog, changes its fields in code and compares the text,
// options or status line that come out. The fixture gives each test a document folder and a
// separate styles folder, the latter named by an environment variable. TScript stands in for the
// file, input, confirmation and colour boxes, so no modal box waits for a user: a test sets the
// answer, triggers the action, then reads what the dialog asked for. Later tests cover the font
// lists and preview, saved styles, keys, image pickers and the layout of the pages.
QApplication& App() { return DialogTestApplication(); }


// Creates the parent folders as well, so a test can name img/head.png or a file in the styles
// folder, which SetUp does not create.
void WriteFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Scripted answers for the boxes a dialog would otherwise show.
struct TScript {
  QString File;           // the file the open dialog returns
  QString Answer;         // the input box answer; empty cancels
  bool ConfirmYes = true; // the answer to a confirmation
  QColor Color;           // the colour dialog's choice; invalid cancels
  std::vector<QString> Shown; // texts of information boxes and confirmations
  // What the last box was called with. Title and prompt of the input box are joined by a bar, as
  // in "Save style|Style name:".
  QString LastTitle, LastFolder, LastQueryTitle, LastQueryDefault;

  // The functions hold a pointer to this script and read its fields when called. A test can
  // therefore change an answer after the dialog is open, but the script has to stay in place for
  // as long as the dialog uses it.
  TDialogPrompts Prompts() {
    TDialogPrompts p;
    // An empty File stands for a cancelled selection.
    p.OpenFile = [this](QWidget*, const QString& title, const QString& folder, const QString&) {
      LastTitle = title;
      LastFolder = folder;
      return File;
    };
    p.Information = [this](QWidget*, const QString& text) { Shown.push_back(text); };
    // The text comes in as the default and goes out as the answer. On cancel it is left as it was,
    // and only the false result tells.
    p.InputQuery = [this](QWidget*, const QString& title, const QString& prompt, QString& text) {
      LastQueryTitle = title + "|" + prompt;
      LastQueryDefault = text;
      if (Answer.isEmpty()) return false;
      text = Answer;
      return true;
    };
    p.Confirm = [this](QWidget*, const QString& text) {
      Shown.push_back(text);
      return ConfirmYes;
    };
    // An invalid colour means cancelled, so the caller's colour is left unchanged.
    p.ChooseColor = [this](QWidget*, QColor& color) {
      if (!Color.isValid()) return false;
      color = Color;
      return true;
    };
    return p;
  }
};

class OptionsDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    App();
    char pattern[] = "/tmp/options-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Root = pattern;
    Doc = Root + "/doc";
    Styles = Root + "/styles";
    fs::create_directories(Doc);
    // The variable belongs to the whole process. Its former value, or the fact that it was unset,
    // is kept so that TearDown can restore just that state.
    if (const char* old = std::getenv("ZIDAZIVAV_USER_STYLES")) OldStyles = old, HadStyles = true;
    setenv("ZIDAZIVAV_USER_STYLES", Styles.c_str(), 1);
  }
  void TearDown() override {
    // The dialog goes first, while its folders and the styles variable are still in place.
    Dialog.reset();
    if (HadStyles) setenv("ZIDAZIVAV_USER_STYLES", OldStyles.c_str(), 1);
    else unsetenv("ZIDAZIVAV_USER_STYLES");
    fs::remove_all(Root);
  }

  // The new dialog is built before the old one is destroyed, and a reference from an earlier call
  // is dangling afterwards. The prompts are set before anything can be clicked. The default text
  // has no front matter, so the dialog starts from the default options.
  TOptionsDialog& Open(const std::string& text = "Body\n") {
    Dialog = std::make_unique<TOptionsDialog>(nullptr, text, Doc + "/report.calc");
    Dialog->SetPrompts(Script.Prompts());
    return *Dialog;
  }
  // The name has to match exactly one row. The assertion leaves only this helper, not the calling
  // test.
  void SelectStyleRow(const std::string& name) {
    const auto items = Dialog->SavedStyles->findItems(QString::fromStdString(name), Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    items.front()->setSelected(true);
  }
  std::string Status() const { return Dialog->StatusLabel->text().toStdString(); }

  std::string Root, Doc, Styles, OldStyles;
  bool HadStyles = false;
  // Declared before Dialog, so it is destroyed after the dialog whose prompts point to it.
  TScript Script;
  std::unique_ptr<TOptionsDialog> Dialog;
};

// 12.25 and 10.25 have one decimal more than the edits show, which reveals whether an untouched
// value is rounded on the way out. There is no @cover line, so the cover box starts unchecked.
const std::string SampleText =
    "---\n"
    "title: \"Beam check\"\n"
    "author: \"A. Engineer\"\n"
    "language: pt\n"
    "cover-image: \"img/logo.png\"\n"
    "decimals: 3\n"
    "margin-top: 12.25\n"
    "header-image-position: center\n"
    "font-body-size: 10.25\n"
    "---\n"
    "# Loads\n"
    "Text.\n";

TEST_F(OptionsDialogTest, RoundTripOfADocumentText) {
  TOptionsDialog& d = Open(SampleText);
  EXPECT_EQ(d.DocumentFolder, Doc);
  EXPECT_EQ(d.MetadataForm->DocumentFolder, Doc);
  EXPECT_EQ(d.MetadataForm->TitleEdit->text(), "Beam check");
  EXPECT_EQ(d.MetadataForm->CoverImageEdit->text(), "img/logo.png");
  EXPECT_EQ(d.MetadataForm->LanguageCombo->currentIndex(), 1);
  EXPECT_FALSE(d.MetadataForm->CoverPageCheck->isChecked());
  // The edit rounds 12.25 to one decimal for display only.
  EXPECT_EQ(d.MarginEdits[0]->text(), "12.3");
  EXPECT_EQ(d.ImagePositionCombo->currentText(), "Centered image / right text");
  EXPECT_EQ(d.CurrentStyle, dsBody);
  EXPECT_EQ(d.StyleCombo->currentText(), "Body text");
  EXPECT_EQ(d.SizeEdit->text(), "10.3");

  // Nothing changed: the option lines come back as they were written, the fine values intact.
  EXPECT_EQ(d.NewDocumentText(), WriteDocumentMetadata(SampleText, d.GetMetadata()));

  // Blanks in the title and the header lines are kept, while those around image paths and the font
  // family are cut.
  d.MetadataForm->TitleEdit->setText("  Beam check, rev. B ");
  d.MetadataForm->ClientEdit->setText("City council");
  d.MetadataForm->ClientImageEdit->setText("  client.png\t");
  d.MetadataForm->CoverPageCheck->setChecked(true);
  d.MetadataForm->LanguageCombo->setCurrentIndex(2);
  d.MarginEdits[1]->setValue(30);
  d.HeaderLineEdits[0]->setText("  ACME Structures  ");
  d.FooterLineEdits[1]->setText("Page footer");
  d.HeaderRuleCheck->setChecked(true);
  d.HeaderImageEdit->setText(" img/head.png ");
  d.ImagePositionCombo->setCurrentIndex(2);
  d.ImageHeightEdit->setValue(20.5);
  // The fonts page shows one style at a time. Switching away has to store the math edits and
  // switching back has to bring them up again, without touching the body size in between.
  d.StyleCombo->setCurrentIndex(dsMath);
  d.FamilyCombo->setEditText("  STIX Two Math ");
  d.ColorEdit->setText("#AABBCC");
  d.StyleCombo->setCurrentIndex(dsBody);
  EXPECT_EQ(d.SizeEdit->text(), "10.3");
  d.StyleCombo->setCurrentIndex(dsMath);
  EXPECT_EQ(d.FamilyCombo->currentText(), "STIX Two Math");
  // The colour was typed in capitals and has been lowered when the style was stored.
  EXPECT_EQ(d.ColorEdit->text(), "#aabbcc");

  d.ApplyButton->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(Status(), "");
  const std::string text = d.NewDocumentText();
  // The changed options take the place of their lines or follow the front matter in the fixed order.
  EXPECT_EQ(text,
            "---\ntitle: \"  Beam check, rev. B \"\nsubtitle: \"\"\nauthor: \"A. Engineer\"\ndate: \"\"\nlanguage: es\n"
            "client: \"City council\"\ncover-image: \"img/logo.png\"\nclient-image: \"client.png\"\ndecimals: 3\n"
            "margin-top: 12.25\nheader-image-position: \"right\"\nfont-body-size: 10.25\nmargin-bottom: 30\n"
            "header-line-1: \"  ACME Structures  \"\nfooter-line-2: \"Page footer\"\nheader-image: \"img/head.png\"\n"
            "header-image-height: 20.5\nheader-rule: true\nfont-math-family: \"STIX Two Math\"\n"
            "font-math-color: \"#aabbcc\"\n---\n@cover\n\n# Loads\nText.\n");
  // Reading the written text back gives the options held by the dialog, so nothing is lost in
  // writing.
  EXPECT_EQ(ReadDocumentOptions(text), d.GetOptions());
}

TEST_F(OptionsDialogTest, ValidationStaysInTheDialog) {
  struct Case {
    std::function<void(TOptionsDialog&)> change;
    std::string message;
  } cases[] = {
      {[](TOptionsDialog& d) { d.HeaderImageEdit->setText("../logo.png"); },
       "Header image must stay inside the document folder."},
      {[](TOptionsDialog& d) { d.HeaderImageEdit->setText("/tmp/logo.png"); },
       "Header image must use a path relative to the document folder."},
      {[](TOptionsDialog& d) { d.FamilyCombo->setEditText("   "); }, "Body text: choose a font family."},
      {[](TOptionsDialog& d) {
         // The bad colour is entered under Heading 1 and the page then moves on to the footer
         // style. The message still names Heading 1, so the check is not limited to the style on
         // show.
         d.StyleCombo->setCurrentIndex(dsHeading1);
         d.ColorEdit->setText("red");
         d.StyleCombo->setCurrentIndex(dsFooter);
       },
       "Heading 1 (#): use a color in #RRGGBB format."},
      {[](TOptionsDialog& d) {
         // All four margins at 90, the highest value the edits allow, are accepted together.
         d.MarginEdits[0]->setValue(90);
         d.MarginEdits[1]->setValue(90);
         d.MarginEdits[2]->setValue(90);
         d.MarginEdits[3]->setValue(90);
       },
       ""},
  };
  for (const auto& c : cases) {
    TOptionsDialog& d = Open();
    // A leftover message shows that a successful Apply clears the line and a failed one replaces
    // it.
    d.StatusLabel->setText("old error");
    c.change(d);
    d.Apply();
    EXPECT_EQ(Status(), c.message);
    EXPECT_EQ(d.result(), c.message.empty() ? QDialog::Accepted : QDialog::Rejected) << c.message;
    EXPECT_EQ(d.StatusLabel->palette().color(QPalette::WindowText), QColor(0x80, 0x00, 0x00));
    if (!c.message.empty()) {
      // GetOptions refuses the same state with an exception, so a caller cannot take invalid
      // options past the dialog.
      EXPECT_THROW(d.GetOptions(), std::exception);
    }
  }
}

TEST_F(OptionsDialogTest, SpinEditsClampAndReadPoints) {
  TOptionsDialog& d = Open();
  // German uses the comma as its decimal separator. The spin edits have to keep to the point
  // whatever the default locale is, since the values end up in the document text.
  QLocale::setDefault(QLocale(QLocale::German));
  d.show();
  // The margin edits sit on the Page tab, which has to be in front for them to take focus and
  // keys.
  d.Pages->setCurrentIndex(2);
  d.MarginEdits[0]->setFocus();
  d.MarginEdits[0]->selectAll();
  QTest::keyClicks(d.MarginEdits[0], "95");
  // 95 can be typed, as the limit acts only when the text is interpreted; then it becomes 90.
  d.MarginEdits[0]->interpretText();
  EXPECT_EQ(d.MarginEdits[0]->value(), 90);
  // The comma is neither a decimal separator nor a group separator: the key is refused.
  d.MarginEdits[1]->setFocus();
  d.MarginEdits[1]->selectAll();
  QTest::keyClicks(d.MarginEdits[1], "1,5");
  d.MarginEdits[1]->interpretText();
  // With the comma refused, the keys 1 and 5 remain and give 15.
  EXPECT_EQ(d.MarginEdits[1]->value(), 15);
  d.MarginEdits[2]->findChild<QLineEdit*>()->setText("12.5");
  d.MarginEdits[2]->interpretText();
  EXPECT_EQ(d.MarginEdits[2]->text(), "12.5");
  // A value below the minimum is raised: 2 becomes 5 when interpreted.
  d.ImageWidthEdit->findChild<QLineEdit*>()->setText("2");
  d.ImageWidthEdit->interpretText();
  const TDocumentOptions o = d.GetOptions();
  // The default locale is shared by the whole process, so it is restored before the checks that
  // follow.
  QLocale::setDefault(QLocale::c());
  EXPECT_EQ(o.MarginTop, 90);
  EXPECT_EQ(o.MarginLeft, 12.5);
  EXPECT_EQ(o.HeaderImageWidth, 5);
}

TEST_F(OptionsDialogTest, PositionsAndTrimming) {
  TOptionsDialog& d = Open();
  TDocumentOptions o = DefaultDocumentOptions();
  // An unknown position falls back to the left one, both in the combo box and in the options read
  // back.
  o.HeaderImagePosition = "middle";
  // Header lines keep their blanks and tabs, as these may be meant for alignment, while the image
  // path is trimmed.
  o.HeaderLines = {" a ", "", "\tb"};
  d.SetOptions(o);
  EXPECT_EQ(d.ImagePositionCombo->currentText(), "Left image / right text");
  d.HeaderImageEdit->setText("\t logo.png  ");
  const TDocumentOptions read = d.GetOptions();
  EXPECT_EQ(read.HeaderImagePosition, "left");
  EXPECT_EQ(read.HeaderLines[0], " a ");
  EXPECT_EQ(read.HeaderLines[2], "\tb");
  EXPECT_EQ(read.HeaderImage, "logo.png");
}

TEST_F(OptionsDialogTest, FontsPagePreview) {
  TOptionsDialog& d = Open();
  // The preview size is limited to 28 points and rounded to a whole number with halves going to
  // the even one: 12.5 gives 12, 13.5 gives 14 and 28.5 gives 28.
  struct Case {
    double size;
    int shown;
  } cases[] = {{40, 28}, {12.5, 12}, {13.5, 14}, {6, 6}, {28.5, 28}};
  for (const auto& c : cases) {
    d.SizeEdit->setValue(c.size);
    EXPECT_EQ(d.PreviewLabel->font().pointSize(), c.shown) << c.size;
  }
  // Only the preview is limited; the option itself keeps 40.
  d.SizeEdit->setValue(40);
  EXPECT_EQ(d.GetOptions().Fonts[dsBody].Size, 40);

  d.FamilyCombo->setEditText("DejaVu Serif");
  EXPECT_EQ(d.PreviewLabel->font().family(), "DejaVu Serif");
  d.ColorEdit->setText("#12ab4C");
  EXPECT_EQ(d.PreviewLabel->palette().color(QPalette::WindowText), QColor(0x12, 0xAB, 0x4C));
  // A half-typed colour is no error while typing. The preview goes back to the normal text colour
  // until the value can be read.
  d.ColorEdit->setText("#12");
  EXPECT_EQ(d.PreviewLabel->palette().color(QPalette::WindowText), d.palette().color(QPalette::WindowText));

  Script.Color = QColor(0x0a, 0xbc, 0xde);
  d.ChooseColor();
  // The chooser writes capitals into the edit, while the options hold the colour in lower case.
  EXPECT_EQ(d.ColorEdit->text(), "#0ABCDE");
  EXPECT_EQ(d.GetOptions().Fonts[dsBody].Color, "#0abcde");
  // A cancelled colour dialog leaves the edit as it was.
  Script.Color = QColor();
  d.ChooseColor();
  EXPECT_EQ(d.ColorEdit->text(), "#0ABCDE");
}

TEST_F(OptionsDialogTest, FamilyLists) {
  // Math fonts are picked by the word math in the family name, in any case, so Mathilde is listed
  // and Fira Sans is not. The default family comes first even when it is not installed.
  const QStringList installed = {"DejaVu Sans", "STIX Two Math", "Mathilde", "Fira Sans", "Latin Modern MATH"};
  EXPECT_EQ(FontFamilyItems(dsMath, installed),
            (QStringList{"New Computer Modern Math", "STIX Two Math", "Mathilde", "Latin Modern MATH"}));
  EXPECT_EQ(FontFamilyItems(dsBody, installed).front(), "New Computer Modern");
  // One more than installed: the list is unfiltered and the default family is added in front.
  EXPECT_EQ(FontFamilyItems(dsBody, installed).size(), installed.size() + 1);
  // A default family that is already installed is neither added twice nor moved to the front.
  EXPECT_EQ(FontFamilyItems(dsHeading1, {"A", "New Computer Modern"}), (QStringList{"A", "New Computer Modern"}));
  EXPECT_EQ(FontFamilyItems(dsMath, {"New Computer Modern Math"}), QStringList{"New Computer Modern Math"});

  TOptionsDialog& d = Open();
  d.StyleCombo->setCurrentIndex(dsMath);
  // The fonts of the machine are not known, so only the first entry and the filter are checked on
  // the real list.
  ASSERT_GT(d.FamilyCombo->count(), 0);
  EXPECT_EQ(d.FamilyCombo->itemText(0), "New Computer Modern Math");
  for (int i = 1; i < d.FamilyCombo->count(); ++i) EXPECT_TRUE(d.FamilyCombo->itemText(i).toLower().contains("math"));
  EXPECT_EQ(d.FamilyCombo->currentText(), "New Computer Modern Math");
  EXPECT_TRUE(d.FamilyCombo->toolTip().startsWith("Choose an OpenType math font."));
  d.StyleCombo->setCurrentIndex(dsCoverTitle);
  EXPECT_EQ(d.FamilyCombo->currentText(), "DejaVu Sans");
  EXPECT_EQ(d.SizeEdit->value(), 30);
  EXPECT_EQ(d.ColorEdit->text(), "#183248");
}

TEST_F(OptionsDialogTest, PreviewColors) {
  // The first character is skipped without a check and up to six hexadecimal digits follow, so
  // x102030 is read and the seventh digit of #1234567 is ignored. With five digits the last part
  // is a single one: #12345 gives a blue of 5. Four digits are too few, and a blank or another
  // letter makes the text unreadable.
  struct Case {
    QString text;
    bool ok;
    QColor color;
  } cases[] = {
      {"#000000", true, QColor(0, 0, 0)},       {"#aAbBcC", true, QColor(0xAA, 0xBB, 0xCC)},
      {"#1234567", true, QColor(0x12, 0x34, 0x56)}, {"x102030", true, QColor(0x10, 0x20, 0x30)},
      {"#12345", true, QColor(0x12, 0x34, 0x5)},  {"#1234", false, {}},
      {"#12 456", false, {}},                     {"#GG0000", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    QColor color;
    EXPECT_EQ(PreviewColor(c.text, color), c.ok) << c.text.toStdString();
    if (c.ok) {
      EXPECT_EQ(color, c.color) << c.text.toStdString();
    }
  }
}

TEST_F(OptionsDialogTest, StyleActions) {
  TOptionsDialog& d = Open();
  // Button 0 saves a new style and needs no selection. The others load, update, rename and delete,
  // in that order, and each refuses to work without a selected row.
  for (int tag = 1; tag <= 4; ++tag) {
    d.StyleButtons[tag]->click();
    EXPECT_EQ(Status(), "Select a saved style first.") << tag;
  }

  // Save new: a cancelled name changes nothing.
  Script.Answer.clear();
  d.StyleButtons[0]->click();
  EXPECT_EQ(Script.LastQueryTitle, "Save style|Style name:");
  EXPECT_EQ(Script.LastQueryDefault, "New style");
  EXPECT_EQ(d.SavedStyles->count(), 0);
  // The message from the loop is still there, so cancelling the name returns without touching the
  // status line.
  EXPECT_EQ(Status(), "Select a saved style first.");

  // The image is a real file, because the saved style has to hand it back later when it is loaded.
  WriteFile(Doc + "/img/head.png", "header image");
  d.HeaderImageEdit->setText("img/head.png");
  d.MarginEdits[0]->setValue(33);
  // The blanks around the name are cut for both the list entry and the file name.
  Script.Answer = " Company ";
  d.StyleButtons[0]->click();
  EXPECT_EQ(Status(), "");
  ASSERT_EQ(d.SavedStyles->count(), 1);
  EXPECT_EQ(d.SavedStyles->item(0)->text(), "Company");
  EXPECT_EQ(d.StylePaths, std::vector<std::string>{Styles + "/Company.calcstyle"});
  // Saving under a taken name is refused and points to Update, so an existing style is not
  // replaced by accident.
  d.StyleButtons[0]->click();
  EXPECT_EQ(Status(), "A style with this name exists. Select it and use Update.");

  // Update replaces the selected style's own file without asking for a name.
  SelectStyleRow("Company");
  d.MarginEdits[0]->setValue(44);
  // Cleared first, so a title that is still empty after the click proves that no name was asked
  // for.
  Script.LastQueryTitle.clear();
  d.StyleButtons[2]->click();
  EXPECT_EQ(Status(), "");
  EXPECT_EQ(Script.LastQueryTitle, "");
  EXPECT_EQ(ReadDocumentOptions(ReadFile(Styles + "/Company.calcstyle")).MarginTop, 44);

  // Load changes the dialog, and only the two logos of the document information.
  d.MarginEdits[0]->setValue(10);
  d.HeaderImageEdit->clear();
  d.MetadataForm->TitleEdit->setText("Kept title");
  // The row is selected again before each action, so the test does not rely on the list keeping
  // its selection.
  SelectStyleRow("Company");
  d.StyleButtons[1]->click();
  EXPECT_EQ(Status(), "");
  EXPECT_EQ(d.MarginEdits[0]->value(), 44);
  // The image comes back as a file under style-images in the document folder, which keeps the path
  // relative as the options require.
  EXPECT_TRUE(d.HeaderImageEdit->text().startsWith("style-images/"));
  EXPECT_TRUE(fs::exists(Doc + "/" + d.HeaderImageEdit->text().toStdString()));
  EXPECT_EQ(d.MetadataForm->TitleEdit->text(), "Kept title");

  // Rename asks with the current name; Delete asks first.
  SelectStyleRow("Company");
  Script.Answer = "Final";
  d.StyleButtons[3]->click();
  EXPECT_EQ(Script.LastQueryTitle, "Rename style|Style name:");
  EXPECT_EQ(Script.LastQueryDefault, "Company");
  ASSERT_EQ(d.SavedStyles->count(), 1);
  EXPECT_EQ(d.SavedStyles->item(0)->text(), "Final");

  d.StatusLabel->setText("old");
  SelectStyleRow("Final");
  // Declining keeps the file, and the old status text is cleared all the same.
  Script.ConfirmYes = false;
  d.StyleButtons[4]->click();
  EXPECT_EQ(Script.Shown.back(), "Delete selected style?");
  EXPECT_EQ(Status(), "");
  EXPECT_TRUE(fs::exists(Styles + "/Final.calcstyle"));
  SelectStyleRow("Final");
  Script.ConfirmYes = true;
  d.StyleButtons[4]->click();
  EXPECT_FALSE(fs::exists(Styles + "/Final.calcstyle"));
  EXPECT_EQ(d.SavedStyles->count(), 0);

  // Invalid options are refused before anything is written.
  d.ColorEdit->setText("blue");
  Script.Answer = "Broken";
  d.StyleButtons[0]->click();
  EXPECT_EQ(Status(), "Body text: use a color in #RRGGBB format.");
  EXPECT_FALSE(fs::exists(Styles + "/Broken.calcstyle"));
}

TEST_F(OptionsDialogTest, KeysCloseTheDialog) {
  // SampleText names this logo as its cover image, and saving the style below succeeds with the
  // file in place.
  WriteFile(Doc + "/img/logo.png", "logo");
  TOptionsDialog& d = Open(SampleText);
  d.show();
  Script.Answer = "Kept";
  d.StyleButtons[0]->click();
  EXPECT_EQ(Status(), "");
  d.MetadataForm->TitleEdit->setText("Changed");
  d.MetadataForm->TitleEdit->setFocus();
  // Escape in an edit closes the whole dialog and drops the changed title. The style saved before
  // stays, since style actions write to disk at once.
  QTest::keyClick(d.MetadataForm->TitleEdit, Qt::Key_Escape);
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_FALSE(d.isVisible());
  EXPECT_TRUE(fs::exists(Styles + "/Kept.calcstyle"));

  // Opening again destroys the first dialog, so d must not be used from here on.
  TOptionsDialog& e = Open(SampleText);
  e.show();
  e.HeaderLineEdits[1]->setFocus();
  e.HeaderLineEdits[1]->setText("x");
  // Return in an edit acts like Apply and carries over the line typed just before.
  QTest::keyClick(e.HeaderLineEdits[1], Qt::Key_Return);
  EXPECT_EQ(e.result(), QDialog::Accepted);
  EXPECT_NE(e.NewDocumentText().find("header-line-2: \"x\"\n"), std::string::npos);

  TOptionsDialog& f = Open();
  f.show();
  f.HeaderImageEdit->setText("../x.png");
  // Return runs the same checks as the button, so an invalid path keeps the dialog open with its
  // message.
  QTest::keyClick(f.HeaderImageEdit, Qt::Key_Return);
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(Status(), "Header image must stay inside the document folder.");
}

TEST_F(OptionsDialogTest, ImagePickers) {
  WriteFile(Doc + "/img/logo.png", "logo");
  WriteFile(Root + "/outside.png", "outside");
  TOptionsDialog& d = Open();
  TMetadataDialog& m = *d.MetadataForm;
  // The chosen file is absolute, but the edit gets the path relative to the document folder.
  Script.File = QString::fromStdString(Doc + "/img/logo.png");
  // 0 picks the cover logo and 1 the client logo.
  m.PickLogo(0);
  EXPECT_EQ(m.CoverImageEdit->text(), "img/logo.png");
  EXPECT_EQ(Script.LastTitle, "Choose a logo from the document folder");
  EXPECT_EQ(Script.LastFolder.toStdString(), Doc + "/");
  m.PickLogo(1);
  EXPECT_EQ(m.ClientImageEdit->text(), "img/logo.png");

  Script.File = QString::fromStdString(Root + "/outside.png");
  // A file outside the document folder is refused with a hint, and the edit keeps its former path.
  m.PickLogo(1);
  EXPECT_EQ(Script.Shown.back(), "Import or copy the image into the document folder first.");
  EXPECT_EQ(m.ClientImageEdit->text(), "img/logo.png");
  // A sibling folder whose name begins like the document folder is outside it too.
  Script.File = QString::fromStdString(Doc + "2/logo.png");
  // The path begins with the same characters as the document folder, so a bare prefix comparison
  // would wrongly let it in. The separator has to be part of the test.
  d.PickHeaderImage();
  EXPECT_EQ(Script.Shown.back(), "Import or copy the image into the document folder first.");
  // An empty answer is a cancelled selection and leaves the edit alone.
  Script.File.clear();
  m.PickLogo(0);
  EXPECT_EQ(m.CoverImageEdit->text(), "img/logo.png");

  Script.File = QString::fromStdString(Doc + "/img/logo.png");
  d.PickHeaderImage();
  EXPECT_EQ(Script.LastTitle, "Choose header image");
  EXPECT_EQ(d.HeaderImageEdit->text(), "img/logo.png");

  d.DocumentFolder.clear();
  // Setting the metadata again makes the form take over the emptied folder. Its message differs
  // from the one for the header image.
  d.SetMetadata(d.GetMetadata());
  d.PickHeaderImage();
  EXPECT_EQ(Script.Shown.back(), "Choose a workspace folder first.");
  m.PickLogo(0);
  EXPECT_EQ(Script.Shown.back(), "Open a document before choosing its logo.");

  // A relative document folder is compared in its absolute form.
  const fs::path old = fs::current_path();
  // The working folder is shared by the process. It is changed for this one call and restored
  // before the checks, so a failed one cannot leave it behind.
  fs::current_path(Root);
  m.DocumentFolder = "doc";
  m.PickLogo(0);
  fs::current_path(old);
  EXPECT_EQ(m.CoverImageEdit->text(), "img/logo.png");
  EXPECT_EQ(Script.LastFolder.toStdString(), Doc + "/");
}

TEST_F(OptionsDialogTest, DocumentPageHoldsTheNarrowedForm) {
  // The information form is not shown itself. Its fields are moved into the scroll area of the
  // Document page, while its two command buttons stay with the hidden form, as the options dialog
  // has its own.
  TOptionsDialog& d = Open();
  TMetadataDialog& m = *d.MetadataForm;
  EXPECT_EQ(m.TitleEdit->geometry(), QRect(18, 39, 669, 28));
  EXPECT_EQ(m.DateEdit->geometry(), QRect(361, 167, 326, 28));
  EXPECT_EQ(m.LanguageCombo->geometry(), QRect(334, 412, 220, 29));
  EXPECT_EQ(m.TitleEdit->parentWidget(), d.DocumentBox->widget());
  EXPECT_EQ(m.CoverPageCheck->parentWidget(), d.DocumentBox->widget());
  EXPECT_EQ(m.findChildren<TDarkCommand*>().size(), 2);
  for (TDarkCommand* c : m.findChildren<TDarkCommand*>()) EXPECT_EQ(c->parentWidget(), &m);
  EXPECT_FALSE(m.isVisible());
  EXPECT_EQ(m.CoverPageCheck->objectName(), "CoverPage");
  EXPECT_EQ(m.LanguageCombo->objectName(), "DocumentLanguage");
  EXPECT_EQ(d.Pages->count(), 6);
  QStringList captions;
  for (int i = 0; i < d.Pages->count(); ++i) captions << d.Pages->tabText(i);
  EXPECT_EQ(captions, (QStringList{"Document", "Styles", "Page", "Header", "Footer", "Fonts"}));
  EXPECT_EQ(d.windowTitle(), "Options");
  EXPECT_EQ(m.windowTitle(), "Document information");
}

TEST_F(OptionsDialogTest, StandAloneInformationForm) {
  TMetadataDialog m;
  TDocumentMetadata meta;
  meta.Title = " T ";
  meta.Language = "es";
  meta.HasCover = true;
  meta.CoverImage = "c.png";
  m.SetMetadata(meta);
  EXPECT_EQ(m.LanguageCombo->currentText(), "Spanish (es)");
  // A language without an entry selects the first one, so reading the form back gives en and not
  // fr.
  meta.Language = "fr";
  m.SetMetadata(meta);
  EXPECT_EQ(m.LanguageCombo->currentIndex(), 0);
  // Tabs and line ends around an image path are cut as well as blanks, while the title keeps its
  // own.
  m.CoverImageEdit->setText("\t c.png \n");
  const TDocumentMetadata back = m.GetMetadata();
  EXPECT_EQ(back.Title, " T ");
  EXPECT_EQ(back.CoverImage, "c.png");
  EXPECT_EQ(back.Language, "en");
  EXPECT_TRUE(back.HasCover);
  // Showing the form again lets one object be tried with both keys: Return accepts it, Escape
  // rejects it.
  m.show();
  QTest::keyClick(m.AuthorEdit, Qt::Key_Return);
  EXPECT_EQ(m.result(), QDialog::Accepted);
  m.show();
  QTest::keyClick(m.AuthorEdit, Qt::Key_Escape);
  EXPECT_EQ(m.result(), QDialog::Rejected);
  EXPECT_EQ(m.size(), QSize(800, 574));
  const std::string folder = std::string(ZIDAZIVAV_BINARY_DIR) + "/screenshots";
  fs::create_directories(folder);
  EXPECT_TRUE(m.grab().save(QString::fromStdString(folder + "/metadata-form.png")));
}

// Each page drawn at the opening size and at the smallest one; every control stays on its page.
TEST_F(OptionsDialogTest, PagesAtOpeningAndSmallestSize) {
  // A saved style is put in place before the dialog opens, so the Styles page is drawn with an
  // entry in its list.
  WriteFile(Styles + "/Company.calcstyle", StyleFileText(DefaultDocumentOptions(), "", ""));
  TOptionsDialog& d = Open(SampleText);
  // A long message is set so that the status line is filled in the drawn pages.
  d.StatusLabel->setText("Header image must stay inside the document folder.");
  d.show();
  EXPECT_EQ(d.size(), QSize(820, 650));
  const std::string folder = std::string(ZIDAZIVAV_BINARY_DIR) + "/screenshots";
  fs::create_directories(folder);
  for (QSize size : {QSize(820, 650), QSize(760, 650)}) {
    d.resize(size);
    // Lets pending resize and layout events run, so the geometry read next is the final one.
    QApplication::processEvents();
    // QRect::right is one less than the true edge, hence the added 1. The button keeps 154 pixels
    // to the right edge, so its edge moves from 666 to 606 as the dialog narrows from 820 to 760.
    EXPECT_EQ(d.ApplyButton->geometry().right() + 1, size.width() - 154);
    for (int i = 0; i < d.Pages->count(); ++i) {
      d.Pages->setCurrentIndex(i);
      QApplication::processEvents();
      QWidget* page = d.Pages->currentWidget();
      // At the smallest width the fixed-width notes and check boxes may be cut at the right; the
      // edits and buttons may not.
      if (i > 0) {
        // Only direct children are examined, because the geometry of a widget is relative to its
        // own parent.
        for (QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
          const bool fixed = qobject_cast<QLabel*>(child) || qobject_cast<QCheckBox*>(child);
          if (size.width() == 820 || !fixed) {
            EXPECT_TRUE(page->rect().contains(child->geometry()))
                << d.Pages->tabText(i).toStdString() << " " << size.width();
          }
        }
      }
      // Pictures are saved at the opening size only; the narrow pass would overwrite them under
      // the same names.
      if (size.width() == 820) {
        EXPECT_TRUE(d.grab().save(QString::fromStdString(folder + "/options-" +
                                                         d.Pages->tabText(i).toLower().toStdString() + ".png")));
      }
    }
  }
}

} // namespace
