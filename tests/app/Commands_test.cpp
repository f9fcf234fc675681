// The main window's editing commands, shortcuts and editor view settings, with the dialogs and
// questions answered by the test.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <Qsci/qsciscintilla.h>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

#include "AppTest.h"
#include "TestEnvironment.h"
#include "app/FunctionBrowser.h"
#include "app/MainForm.h"
#include "app/WorkspaceBrowser.h"
#include "dialogs/CommandButton.h"
#include "dialogs/ImageSizeDialog.h"
#include "dialogs/OptionsDialog.h"
#include "dialogs/TableDialog.h"
#include "ploteditor/PlotEditorDialog.h"

namespace {

// Tests address this text by line numbers from 0: front matter 0 to 2, heading 3, block 5 to 7,
// table 9 to 11, the line with two images 13 and the one with a single image 14. Its first 22
// bytes are the front matter. A line added or removed here shifts the carets used below.
const char* const Document =
    "---\n"
    "title: \"Beam\"\n"
    "---\n"
    "# Loads\n"
    "\n"
    ">>\n"
    "q = 5 % kN/m % Load\n"
    "<<\n"
    "\n"
    "| a | b |\n"
    "| --- | --- |\n"
    "| 1 | 2 |\n"
    "\n"
    "text ![One](one.png) and ![Two](two.png){width=40%}\n"
    "![Plan](plan.png)\n";

// Opens a form on a folder that holds just beam.calc and answers its questions without a user.
// Message boxes, name prompts and yes/no questions are replaced by functions that record what was
// asked, so a test checks the wording and the number of calls afterwards.
class Commands : public ::testing::Test {
protected:
  void SetUp() override {
    TestApplication();
    // The variables point the tables, styles and functions into the temporary folder, before a
    // form exists that could look for them. The files of the person running the tests stay out of
    // it.
    Env.Set("ZIDAZIVAV_USER_TABLES", Folder / "tables");
    Env.Set("ZIDAZIVAV_USER_STYLES", Folder / "styles");
    Env.Set("ZIDAZIVAV_SYSTEM_FUNCTIONS", Folder / "system");
    Env.Set("ZIDAZIVAV_USER_FUNCTIONS", Folder / "user");
    ::mkdir((Folder / "work").c_str(), 0777);
    WriteWhole(Folder / "work/beam.calc", Document);
    Form = MakeForm(Folder / "work");
  }
  // Clears Modified so the form does not go away with unsaved changes. Form is used without a
  // check, so a test that resets it has to make a new one before it ends.
  void TearDown() override {
    Form->Modified = false;
    Form.reset();
  }

  // The functions set here capture the fixture, so a form from MakeForm must not outlive it. Forms
  // made in one test share Messages, Queries and Questions.
  std::unique_ptr<TCalcForm> MakeForm(const std::string& folder) {
    auto form = std::make_unique<TCalcForm>(QStringList{QString::fromStdString(folder)});
    // Rendering on its own is switched off and a timer that is already running is stopped, so that
    // nothing renders between the steps of a test.
    form->AutomaticCheck->setChecked(false);
    form->AutoRenderTimer->stop();
    form->ShowMessage = [this](QMessageBox::Icon, const QString& text) { Messages.push_back(text.toStdString()); };
    form->InputQuery = [this](const QString& caption, const QString& prompt, QString& value) {
      // Records the proposed value before it is overwritten, which lets a test see what the box
      // offered.
      Queries.push_back(caption.toStdString() + "|" + prompt.toStdString() + "|" + value.toStdString());
      // With no answer left in Typed the prompt counts as cancelled. Answers are used up from the
      // front, one per prompt.
      if (Typed.empty()) return false;
      value = QString::fromStdString(Typed.front());
      Typed.pop_front();
      return true;
    };
    form->ConfirmYesNo = [this](const QString& caption, const QString& question) {
      Questions.push_back(caption.toStdString() + "|" + question.toStdString());
      return Yes;
    };
    return form;
  }

  std::string Text() const { return Form->EditorText(); }
  std::string Status() const { return Form->StatusLabel->text().toStdString(); }
  // Line and column, both counted from 0.
  std::pair<int, int> Caret() const {
    int line = 0, column = 0;
    Form->Editor->getCursorPosition(&line, &column);
    return {line, column};
  }
  std::string Selected() const { return Form->Editor->selectedText().toStdString(); }
  // Undoes one step and tells the text afterwards.
  std::string UndoOnce() {
    Form->Editor->undo();
    return Text();
  }

  TTestFolder Folder;
  TTestEnvironment Env;
  std::unique_ptr<TCalcForm> Form;
  std::vector<std::string> Messages, Queries, Questions;
  std::deque<std::string> Typed;
  // The answer to each yes/no question; a test sets it to false to refuse.
  bool Yes = true;
};

// ---- Decimals and orientation ------------------------------------------------------------

TEST_F(Commands, DecimalsAndOrientationWriteTheFrontMatterInOneUndoStep) {
  // The caret is in the body, so the line written into the front matter is inserted above it.
  Form->Editor->setCursorPosition(10, 3);
  Form->DecimalsCombo->setCurrentIndex(4); // "3"
  // Document + 22 skips the old front matter: 4 bytes for "---", 14 for the title line and 4 for
  // the closing line, each with its line feed.
  EXPECT_EQ(Text(), std::string("---\ntitle: \"Beam\"\ndecimals: 3\n---\n") + (Document + 22));
  EXPECT_EQ(Caret(), std::make_pair(10, 3)); // the line number is kept
  EXPECT_TRUE(Form->Modified);
  Form->OrientationCombo->setCurrentIndex(1);
  EXPECT_NE(Text().find("decimals: 3\norientation: landscape\n---\n"), std::string::npos);
  Form->DecimalsCombo->setCurrentIndex(0);
  EXPECT_NE(Text().find("decimals: auto\n"), std::string::npos);
  // Three choices were made, so three undo steps lead back: first "auto" returns to 3, then the
  // orientation goes, then the decimals line. If a choice took two steps, the third undo would not
  // reach Document.
  UndoOnce();
  EXPECT_NE(Text().find("decimals: 3\norientation: landscape\n"), std::string::npos);
  UndoOnce();
  EXPECT_EQ(UndoOnce(), Document);
  EXPECT_TRUE(Messages.empty());
}

TEST_F(Commands, ListsWithoutADocumentAndOnAMalformedFrontMatter) {
  // An empty folder gives a form without a document, since there is no file in it to open.
  TTestFolder empty;
  auto blank = MakeForm(empty.Path);
  ASSERT_TRUE(blank->FileName.empty());
  blank->OrientationCombo->setCurrentIndex(1); // needs a document
  EXPECT_EQ(blank->EditorText(), "");
  blank->DecimalsCombo->setCurrentIndex(3); // does not
  // The text had no front matter, so the choice creates one with its single line. Index 3 of the
  // list writes 2, because index 0 is "auto".
  EXPECT_EQ(blank->EditorText(), "---\ndecimals: 2\n---\n");
  blank->Modified = false;

  // Opening leaves the lists alone when the text holds a key twice; a choice replaces both lines.
  WriteWhole(Folder / "work/twice.calc", "---\norientation: landscape\norientation: portrait\n---\nx\n");
  // Gives the list a known position first; otherwise the check after opening could pass or fail by
  // chance.
  Form->OrientationCombo->setCurrentIndex(0);
  Form->OpenDocument(Folder / "work/twice.calc");
  EXPECT_EQ(Form->OrientationCombo->currentIndex(), 0);
  Form->OrientationCombo->setCurrentIndex(1);
  EXPECT_EQ(Text(), "---\norientation: landscape\n---\nx\n");

  WriteWhole(Folder / "work/broken.calc", "---\ntitle: \"x\"\nno closing line\n");
  Form->OpenDocument(Folder / "work/broken.calc");
  Form->DecimalsCombo->setCurrentIndex(5);
  ASSERT_EQ(Messages.size(), 1u);
  // rfind with start 0 looks at the very beginning and nowhere else, so a result of 0 means that
  // the message starts with this text. The reason behind it is left open.
  EXPECT_EQ(Messages[0].rfind("Could not change decimal places: ", 0), 0u) << Messages[0];
  EXPECT_EQ(Text(), "---\ntitle: \"x\"\nno closing line\n");
  // The refused change must leave neither a changed text nor a mark of unsaved work.
  EXPECT_FALSE(Form->Modified);
}

// ---- Options -------------------------------------------------------------------------------

TEST_F(Commands, OptionsKeepTheCaretOnItsBodyLine) {
  Form->Editor->setCursorPosition(6, 2); // "q = 5 …", body line
  Form->RunDialog = [](QDialog& dialog) {
    // The dialog is never shown; the function fills its controls as a user would and applies them.
    // A cast to a reference throws if another dialog arrives, so a wrong one can't go unnoticed.
    auto& options = dynamic_cast<TOptionsDialog&>(dialog);
    options.HeaderLineEdits[0]->setText("Project X");
    options.HeaderRuleCheck->setChecked(true);
    options.Apply();
    return options.result();
  };
  Form->OptionsClick();
  ASSERT_TRUE(Messages.empty()) << Messages.front();
  const std::string text = Text();
  EXPECT_NE(text.find("header-line-1: "), std::string::npos);
  // Counts the line feeds before "# Loads" and takes off the 3 that Document has there. What
  // remains is the number of lines the options added.
  const int grown = static_cast<int>(std::count(text.begin(), text.begin() + text.find("# Loads"), '\n')) - 3;
  EXPECT_GT(grown, 0);
  // The caret moves down by the added lines and so stays on "q = 5". The decimals list behaves
  // differently: there the line number is kept.
  EXPECT_EQ(Caret(), std::make_pair(6 + grown, 2));
  EXPECT_EQ(Form->Editor->text(Caret().first).toStdString(), "q = 5 % kN/m % Load\n");
  EXPECT_TRUE(Form->Modified);
  EXPECT_EQ(Status(), "Document options updated — save to keep these settings");
  EXPECT_EQ(UndoOnce(), Document);
}

TEST_F(Commands, OptionsWriteOnlyWhatChanged) {
  Form->RunDialog = [](QDialog& dialog) {
    auto& options = dynamic_cast<TOptionsDialog&>(dialog);
    options.MetadataForm->TitleEdit->setText("Beam B2");
    options.Apply();
    return options.result();
  };
  Form->OptionsClick();
  ASSERT_TRUE(Messages.empty()) << Messages.front();
  // The information lines are written; of the page and font options, none.
  std::string expected = Document;
  // Replaces everything before "# Loads", the whole front matter, and leaves the body to be
  // compared byte for byte.
  expected.replace(0, expected.find("# Loads"),
                   "---\ntitle: \"Beam B2\"\nsubtitle: \"\"\nauthor: \"\"\ndate: \"\"\nlanguage: en\n---\n");
  EXPECT_EQ(Text(), expected);

  Form->RunDialog = [](QDialog& dialog) {
    auto& options = dynamic_cast<TOptionsDialog&>(dialog);
    // The second run starts from the text the first one left. One margin is changed, so exactly
    // one line may be added.
    options.MarginEdits[2]->setValue(25);
    options.Apply();
    return options.result();
  };
  Form->OptionsClick();
  // The closing "---" is the one directly followed by "#", which tells it from the opening line.
  // Replacing zero characters there inserts the margin line just above it.
  expected.replace(expected.find("---\n#"), 0, "margin-left: 25\n");
  EXPECT_EQ(Text(), expected);
}

TEST_F(Commands, OptionsWithoutChangeOrCancelledLeaveEverythingAlone) {
  Form->StatusLabel->setText("before");
  Form->RunDialog = [](QDialog&) { return static_cast<int>(QDialog::Rejected); };
  Form->OptionsClick();
  // Accepted unchanged: the writers reproduce a text they wrote themselves.
  Form->RunDialog = [](QDialog&) { return static_cast<int>(QDialog::Accepted); };
  // An accepted dialog may write the information lines even when nothing was changed, so the text
  // is brought into the form's own layout first. It is stored after that, and a further run must
  // find nothing to write.
  Form->OptionsClick();
  Form->OptionsClick();
  Form->Modified = false;
  const std::string once = Text();
  Form->StatusLabel->setText("before");
  Form->OptionsClick();
  EXPECT_EQ(Text(), once);
  EXPECT_FALSE(Form->Modified);
  // The status text set by hand is still there, so the run did not report an update either.
  EXPECT_EQ(Status(), "before");

  WriteWhole(Folder / "work/dup.calc", "---\nmargin-top: 10\nmargin-top: 12\n---\nx\n");
  Form->OpenDocument(Folder / "work/dup.calc");
  Form->OptionsClick();
  // Comparing the whole list also shows that none of the earlier runs produced a message.
  EXPECT_EQ(Messages, std::vector<std::string>{"Could not update document options: Duplicate document option: margin-top"});
}

// ---- Table ---------------------------------------------------------------------------------

TEST_F(Commands, TableRefusedInsideABlockAndInTheFrontMatter) {
  for (int line : {1, 6}) {
    Form->Editor->setCursorPosition(line, 0);
    Form->TableClick();
  }
  EXPECT_EQ(Messages, std::vector<std::string>(2, "Could not edit table: Place the cursor outside the metadata and "
                                                 "calculation blocks first."));
  EXPECT_EQ(Text(), Document);
}

TEST_F(Commands, TableNearTheCaretIsReplacedExactlyAndANewOneIsInsertedAsWholeLines) {
  Form->RunDialog = [](QDialog& dialog) {
    auto& table = dynamic_cast<TTableDialog&>(dialog);
    EXPECT_TRUE(table.EditsExistingTable());
    // Rows and columns count from 0 with the header as row 0, so this is the "2" in the first body
    // row.
    table.Table->SetCell(1, 1, "20");
    table.ShowTable();
    table.accept();
    return table.result();
  };
  Form->Editor->setCursorPosition(12, 0); // the blank line after the table
  // The caret is one line below the table, which is still near enough for the dialog to edit it
  // instead of starting a new one.
  Form->TableClick();
  ASSERT_TRUE(Messages.empty()) << Messages.front();
  std::string expected = Document;
  // Replaces the nine characters of the old row. The rest of the table has to keep its spacing
  // exactly.
  expected.replace(expected.find("| 1 | 2 |"), 9, "| 1 | 20 |");
  EXPECT_EQ(Text(), expected);
  EXPECT_EQ(UndoOnce(), Document);

  Form->SetEditorText("# T\nsome text");
  // The caret is between "some" and " text", so the line has to be split: the table begins on a
  // line of its own and the remainder follows below it.
  Form->Editor->setCursorPosition(1, 4);
  Form->RunDialog = [](QDialog& dialog) {
    auto& table = dynamic_cast<TTableDialog&>(dialog);
    EXPECT_FALSE(table.EditsExistingTable());
    table.accept();
    return table.result();
  };
  Form->TableClick();
  const std::string text = Text();
  ASSERT_EQ(text.rfind("# T\nsome\n|", 0), 0u) << text;
  EXPECT_EQ(text.substr(text.size() - 8), "|\n\n text"); // a line feed after the table
}

// ---- Image size ----------------------------------------------------------------------------

TEST_F(Commands, ImageSizeEditsTheReferenceAtTheCaret) {
  Form->RunDialog = [](QDialog& dialog) {
    auto& size = dynamic_cast<TImageSizeDialog&>(dialog);
    // Neither of the references opened here has a width of its own, so the box offers 85%.
    EXPECT_EQ(size.WidthEdit->text().toStdString(), "85%");
    // Typed in capitals to show that the unit is written to the document in small letters, as
    // "60mm".
    size.WidthEdit->setText("60MM");
    size.Apply();
    return size.result();
  };
  Form->Editor->setCursorPosition(13, 2); // two references, caret outside both
  Form->ImageSizeClick();
  EXPECT_EQ(Messages,
            std::vector<std::string>{"Place the cursor inside an image reference, or on a line containing a single image."});
  Form->Editor->setCursorPosition(13, 8); // inside the first
  Form->ImageSizeClick();
  EXPECT_EQ(Form->Editor->text(13).toStdString(), "text ![One](one.png){width=60mm} and ![Two](two.png){width=40%}\n");
  // The reference starts at column 5, behind "text ", and the caret is set to its start.
  EXPECT_EQ(Caret(), std::make_pair(13, 5));
  Form->Editor->setCursorPosition(14, 17); // after the only reference of the line
  Form->ImageSizeClick();
  EXPECT_EQ(Form->Editor->text(14).toStdString(), "![Plan](plan.png){width=60mm}\n");
  EXPECT_EQ(Caret(), std::make_pair(14, 0));
  UndoOnce();
  EXPECT_EQ(Form->Editor->text(14).toStdString(), "![Plan](plan.png)\n");
  EXPECT_EQ(Messages.size(), 1u);
}

TEST_F(Commands, ImageSizeIsLimitedToTheTextWidthOfTheDocumentsPage) {
  std::vector<double> limits;
  Form->RunDialog = [&limits](QDialog& dialog) {
    auto& size = dynamic_cast<TImageSizeDialog&>(dialog);
    limits.push_back(size.TextWidthMm);
    // Far wider than any page, so Apply refuses it and the dialog's result is not an acceptance.
    size.WidthEdit->setText("1e9mm");
    size.Apply();
    return size.result();
  };
  Form->Editor->setCursorPosition(14, 0);
  Form->ImageSizeClick();
  Form->SetEditorText("---\norientation: landscape\nmargin-left: 30\n---\n![Plan](plan.png)\n");
  Form->Editor->setCursorPosition(4, 0);
  Form->ImageSizeClick();
  // The limit is the page width less the side margins. 170 fits an A4 page of 210 with 20 on each
  // side; 247 is the landscape width of 297 less the left margin of 30 and 20 on the right.
  EXPECT_EQ(limits, (std::vector<double>{170, 247}));
  EXPECT_EQ(Form->Editor->text(4).toStdString(), "![Plan](plan.png)\n"); // refused, so unchanged
  EXPECT_TRUE(Messages.empty());
}

// ---- Paste image ---------------------------------------------------------------------------

TEST_F(Commands, PasteImageAsksAgainAndInsertsTheFileName) {
  // A form without a document has no folder to put the image in, so the command has to stop with a
  // message.
  TTestFolder empty;
  auto blank = MakeForm(empty.Path);
  blank->PasteImageClick();
  EXPECT_EQ(Messages, std::vector<std::string>{"Create or open a .calc document before pasting an image."});
  blank.reset();
  // The first form wrote to the same list, and the count checked below starts from zero.
  Messages.clear();

  QImage image(8, 6, QImage::Format_RGB32);
  image.fill(Qt::red);
  QApplication::clipboard()->setImage(image);
  // The first name contains a slash and is refused, the second is accepted. The refused name comes
  // back as the proposal of the second prompt, so the user can correct it.
  Typed = {"bad/name.png", "sketch.png"};
  Form->SetEditorText("");
  Form->PasteImageClick();
  ASSERT_EQ(Queries.size(), 2u);
  EXPECT_EQ(Queries[0].rfind("Paste Image|Image filename:|image-", 0), 0u);
  EXPECT_EQ(Queries[1], "Paste Image|Image filename:|bad/name.png");
  // One message for the refused name and none for the success.
  EXPECT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Text(), "![Image](sketch.png)");
  EXPECT_TRUE(PathExists(Folder / "work/sketch.png"));
  EXPECT_TRUE(Form->Modified);
}

TEST_F(Commands, PasteImageRefusesAnEmptyClipboardBeforeAskingForAName) {
  QApplication::clipboard()->clear();
  Form->SetEditorText("");
  // A name is ready on purpose: if the prompt came up it would be answered, and the query and
  // perhaps a file would show it.
  Typed = {"sketch.png"};
  Form->PasteImageClick();
  EXPECT_TRUE(Queries.empty()) << Queries.front();
  EXPECT_EQ(Messages, std::vector<std::string>{"Could not paste image: The clipboard does not contain an image. "
                                               "Copy an image and try again."});
  EXPECT_EQ(Text(), "");
  EXPECT_FALSE(PathExists(Folder / "work/sketch.png"));
}

TEST_F(Commands, TheNameBoxShowsTheWholeProposedName) {
  Form.reset();
  // Built directly and not with MakeForm, which would replace InputQuery; this test needs the real
  // dialog.
  TCalcForm form(QStringList{QString::fromStdString(Folder / "work")});
  form.show();
  const QString proposed = QString::fromStdString(NewPastedImageName());
  ASSERT_EQ(proposed.size(), 46);
  bool checked = false;
  // InputQuery blocks until its dialog closes. The call queued here runs inside the dialog's own
  // event loop, where it can look at the dialog and then close it.
  QTimer::singleShot(0, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    auto* edit = dialog->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), proposed);
    // The text needs its full width and a few pixels more, or the line edit would scroll and cut
    // off part of the name.
    EXPECT_GT(edit->contentsRect().width(), edit->fontMetrics().horizontalAdvance(proposed) + 4);
    SaveScreenshot(*dialog, "paste-image-name.png");
    checked = true;
    static_cast<QDialog*>(dialog)->reject();
  });
  QString value = proposed;
  EXPECT_FALSE(form.InputQuery("Paste Image", "Image filename:", value));
  // Without this check the test would also pass if the queued function had never run.
  EXPECT_TRUE(checked);
  form.Modified = false;
  Form = MakeForm(Folder / "work"); // for the fixture's tear-down
}

// ---- Function browser ----------------------------------------------------------------------

TEST_F(Commands, InsertedSignatureSelectsTheArguments) {
  TFunctionEntry entry;
  // The selected text is what stands between the brackets. "pi" has none and "rand()" has nothing
  // in them, so nothing is selected for either.
  const std::pair<std::string, std::string> cases[] = {
      {"sin(x)", "x"}, {"mod(x, y)", "x, y"}, {"pi", ""}, {"rand()", ""}};
  for (const auto& [signature, selected] : cases) {
    Form->SetEditorText("a = ");
    Form->Editor->setCursorPosition(0, 4);
    entry.Signature = signature;
    Form->FunctionInsert(nullptr, &entry);
    EXPECT_EQ(Text(), "a = " + signature);
    EXPECT_EQ(Selected(), selected) << signature;
    if (selected.empty()) {
      // The caret goes behind the inserted text, for example to column 6 for "pi" and 10 for
      // "rand()".
      EXPECT_EQ(Caret(), std::make_pair(0, 4 + static_cast<int>(signature.size())));
    }
  }
  Form->SetEditorText("a = old + 1");
  // Selects "old". The signature takes the place of a selection, and both together are undone in
  // one step.
  Form->Editor->setSelection(0, 4, 0, 7);
  entry.Signature = "sqrt(x)";
  Form->FunctionInsert(nullptr, &entry);
  EXPECT_EQ(Text(), "a = sqrt(x) + 1");
  EXPECT_EQ(Selected(), "x");
  EXPECT_EQ(UndoOnce(), "a = old + 1");
  // Without an entry the call has to do nothing.
  Form->FunctionInsert(nullptr, nullptr);
  EXPECT_EQ(Text(), "a = old + 1");
}

TEST_F(Commands, SavedFunctionAsksBeforeReplacingAFile) {
  ::mkdir((Folder / "user").c_str(), 0777);
  TFunctionBrowser browser;
  Form->SetEditorText(">>\nrect_area = @(b, d) b*d\n<<\n");
  Form->Editor->setCursorPosition(1, 0);
  Typed = {"Rectangle area"};
  const auto generation = Form->RenderGeneration;
  Form->SaveFunctionAtCaret(&browser);
  ASSERT_TRUE(Messages.empty()) << Messages.front();
  EXPECT_TRUE(PathExists(Folder / "user/rect_area.calc"));
  EXPECT_NE(ReadWhole(Folder / "user/rect_area.calc").find("% Rectangle area"), std::string::npos);
  EXPECT_EQ(Status(), "Function saved: " + (Folder / "user/rect_area.calc"));
  // Saving must start a new render generation, since a document may use the function that was just
  // stored.
  EXPECT_GT(Form->RenderGeneration, generation);
  EXPECT_TRUE(Questions.empty());

  Typed = {"Other"};
  // The file exists now, so a question is asked. Refusing it must keep the first description,
  // although a new one was ready.
  Yes = false;
  Form->SaveFunctionAtCaret(&browser);
  EXPECT_EQ(Questions, std::vector<std::string>{"Add user function|Replace the saved function rect_area?"});
  EXPECT_NE(ReadWhole(Folder / "user/rect_area.calc").find("% Rectangle area"), std::string::npos);

  // The ">>" line holds no function, so the same command ends with an error message.
  Form->Editor->setCursorPosition(0, 0);
  Form->SaveFunctionAtCaret(&browser);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].rfind("Could not save function: ", 0), 0u);
}

// ---- Plot editor hand-back -----------------------------------------------------------------

TEST_F(Commands, PlotEditorApplyReplacesTheTextInOneUndoStep) {
  Form->Editor->setCursorPosition(3, 2);
  // The plot editor hands back the whole text, not a piece to insert; here it is Document with one
  // more block at its end.
  const std::string applied = std::string(Document) + ">>\nplot([1 2], [3 4])\n<<\n";
  Form->PlotEditorApply(applied);
  EXPECT_EQ(Text(), applied);
  EXPECT_EQ(Caret(), std::make_pair(3, 2));
  EXPECT_TRUE(Form->Modified);
  EXPECT_EQ(UndoOnce(), Document);
  Form->Modified = false;
  // An identical text must not mark the document as changed.
  Form->PlotEditorApply(Document); // the same text: nothing
  EXPECT_FALSE(Form->Modified);
}

// ---- Shortcuts -----------------------------------------------------------------------------

TEST_F(Commands, ShortcutsReachTheirCommands) {
  Form->show();
  // Ctrl+M over a selection, from whichever control has the focus.
  Form->SetEditorText("a x b");
  Form->Editor->setSelection(0, 2, 0, 3);
  // The key goes to the workspace browser and not to the editor, so the form itself has to catch
  // it. The selected "x" is replaced by an empty pair of signs.
  QTest::keyClick(Form->WorkspaceBrowser, Qt::Key_M, Qt::ControlModifier);
  EXPECT_EQ(Text(), "a >><< b");
  // The pair starts at column 2 and the opener is two characters long, so the caret at 4 is
  // between the signs, ready for typing.
  EXPECT_EQ(Caret(), std::make_pair(0, 4));
  EXPECT_EQ(UndoOnce(), "a x b");
  // Ctrl+Shift+M is not ours.
  QKeyEvent other(QEvent::KeyPress, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
  // A result of false tells the caller that the key was not used.
  EXPECT_FALSE(Form->FormKeyDown(&other));

  // Ctrl+Alt+S saves, Ctrl+Shift+S asks for a new name.
  std::vector<std::string> saveDialogs;
  Form->ChooseSaveFile = [&](const QString& title, const QString&, const QString&, bool) {
    saveDialogs.push_back(title.toStdString());
    // An empty file name counts as cancelling, so the title is recorded and nothing is written.
    return QString();
  };
  Form->FileName = Folder / "work/beam.calc";
  QTest::keyClick(Form->Editor, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
  // The undo above left "a x b" in the editor, and that is what the file must hold.
  EXPECT_EQ(ReadWhole(Folder / "work/beam.calc"), "a x b");
  QTest::keyClick(Form->Editor, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(saveDialogs, std::vector<std::string>{"Save calculation as"});

  // F1 with any modifier asks for the tutorial (opened, or reported missing).
  int opened = 0;
  Form->OpenWithViewer = [&](const std::string&) { return ++opened, true; };
  for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier),
                                     Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier)})
    QTest::keyClick(Form->Editor, Qt::Key_F1, mods);
  const std::string missing = "The offline tutorial PDF was not found. Rebuild the documentation or reinstall ZidazIvav.";
  // Whether the tutorial exists depends on the build, so each of the three key presses may open it
  // or report it missing. The sum has to be 3 either way.
  EXPECT_EQ(opened + static_cast<int>(std::count(Messages.begin(), Messages.end(), missing)), 3);
  // A plain Enter is a new line in the editor.
  Form->SetEditorText("ab");
  Form->Editor->setCursorPosition(0, 1);
  QTest::keyClick(Form->Editor, Qt::Key_Return);
  EXPECT_EQ(Text(), "a\nb");
}

TEST_F(Commands, HelpOpensTheTutorialOrSaysWhereItIs) {
  const std::string docs = std::string(ZIDAZIVAV_BINARY_DIR) + "/docs";
  const std::string pdf = docs + "/ZidazIvav-Tutorial.pdf";
  // A tutorial that was built stays untouched. If there is none, the test writes a tiny file in
  // its place and remembers to remove it.
  const bool made = !PathExists(pdf);
  if (made) {
    ::mkdir(docs.c_str(), 0777);
    WriteWhole(pdf, "%PDF-1.4\n");
  }
  std::vector<std::string> opened;
  bool viewerWorks = true;
  Form->OpenWithViewer = [&](const std::string& path) {
    opened.push_back(path);
    return viewerWorks;
  };
  Form->HelpClick();
  // The second click finds the file but the viewer fails, which has to lead to a message with the
  // path.
  viewerWorks = false;
  Form->HelpClick();
  // Cleans up before the first ASSERT, since a failed one would leave the test and the file
  // behind. rmdir removes the folder only when it is empty.
  if (made) {
    ::unlink(pdf.c_str());
    ::rmdir(docs.c_str());
  }
  ASSERT_EQ(opened.size(), 2u);
  // The compared ending "docs/ZidazIvav-Tutorial.pdf" is 27 characters long; the folder in front
  // of it depends on the build.
  EXPECT_EQ(opened[0].substr(opened[0].size() - 27), "docs/ZidazIvav-Tutorial.pdf");
  EXPECT_EQ(Messages, std::vector<std::string>{"Could not open the tutorial. Open this PDF with your PDF viewer: " + opened[1]});
}

// ---- Editor view ---------------------------------------------------------------------------

TEST_F(Commands, EditorFontSizeStaysBetween6And40) {
  const auto wheel = [&](int delta, Qt::KeyboardModifiers mods) {
    // The event goes straight to the viewport, where the wheel would arrive. Its angle is in the
    // vertical part of the second delta.
    QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(Form->Editor->viewport(), &event);
  };
  EXPECT_EQ(Form->EditorFontSize(), 11);
  Form->SetEditorFontSize(40);
  wheel(120, Qt::ControlModifier);
  EXPECT_EQ(Form->EditorFontSize(), 40);
  wheel(-1, Qt::ControlModifier);
  // A delta of -1 changes the size by a full point. A size computed from the angle in steps of 120
  // would have stayed at 40.
  EXPECT_EQ(Form->EditorFontSize(), 39);
  wheel(-120, Qt::NoModifier); // scrolls, no zoom
  EXPECT_EQ(Form->EditorFontSize(), 39);
  Form->SetEditorFontSize(6);
  Form->findChild<QPushButton*>("EditorZoomOut")->click();
  EXPECT_EQ(Form->EditorFontSize(), 6);
  Form->findChild<QPushButton*>("EditorZoomIn")->click();
  EXPECT_EQ(Form->EditorFontSize(), 7);
  Form->findChild<QPushButton*>("EditorZoomReset")->click();
  EXPECT_EQ(Form->EditorFontSize(), 11);
  EXPECT_EQ(Form->EditorZoomCombo->currentText().toStdString(), "11 pt");

  // Blanks and capitals around "pt" are accepted, and so is a bare number. "5" is below the limit
  // and "big" is no number, so both keep the 16 set before.
  const std::pair<std::string, int> typed[] = {{" 14PT ", 14}, {"16", 16}, {"5", 16}, {"big", 16}};
  for (const auto& [text, size] : typed) {
    Form->EditorZoomCombo->setEditText(QString::fromStdString(text));
    QTest::keyClick(Form->EditorZoomCombo->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(Form->EditorFontSize(), size) << text;
    // After a refusal too, the box goes back to the size in force instead of keeping the wrong
    // entry.
    EXPECT_EQ(Form->EditorZoomCombo->currentText().toStdString(), std::to_string(size) + " pt");
  }
  // The two messages belong to "5" and "big". Zooming against a limit stops without one.
  EXPECT_EQ(Messages, std::vector<std::string>(2, "Enter an editor font size between 6 pt and 40 pt."));
}

TEST_F(Commands, LineNumbersAndDarkColours) {
  Form->LineNumbersCheck->setChecked(true);
  // Margin 2 is the fold margin. It is hidden and shown together with the line numbers in margin
  // 0, and it must come back with its old width.
  const int folds = Form->Editor->marginWidth(2);
  EXPECT_GT(Form->Editor->marginWidth(0), 0);
  EXPECT_GT(folds, 0);
  Form->LineNumbersCheck->setChecked(false);
  EXPECT_EQ(Form->Editor->marginWidth(0), 0);
  EXPECT_EQ(Form->Editor->marginWidth(2), 0);
  Form->LineNumbersCheck->setChecked(true);
  EXPECT_EQ(Form->Editor->marginWidth(2), folds);
  // Scintilla keeps colours as 0xBBGGRR.
  const auto style = [&](int message, int number) {
    return static_cast<long>(Form->Editor->SendScintilla(message, number));
  };
  Form->DarkEditorCheck->setChecked(true);
  EXPECT_EQ(style(QsciScintillaBase::SCI_STYLEGETBACK, 0), 0x000000);
  EXPECT_EQ(style(QsciScintillaBase::SCI_STYLEGETBACK, QsciScintillaBase::STYLE_LINENUMBER), 0x202020);
  EXPECT_EQ(style(QsciScintillaBase::SCI_STYLEGETFORE, QsciScintillaBase::STYLE_LINENUMBER), 0xB0B0B0);
  Form->DarkEditorCheck->setChecked(false);
  EXPECT_EQ(style(QsciScintillaBase::SCI_STYLEGETBACK, 0), 0xFFFFFF);
  EXPECT_EQ(style(QsciScintillaBase::SCI_STYLEGETFORE, QsciScintillaBase::STYLE_LINENUMBER), 0x606060);
}

TEST_F(Commands, ToolbarCommandsAreWired) {
  // Checked with a document open.
  for (TDarkCommand* command : Form->Commands)
    EXPECT_TRUE(command->isEnabled()) << command->Caption().toStdString();
  std::vector<std::string> shown;
  // Records the class of each dialog and cancels it, so nothing changes between the commands.
  Form->RunDialog = [&](QDialog& dialog) {
    shown.push_back(dialog.metaObject()->className());
    if (auto* plot = dynamic_cast<TPlotEditorDialog*>(&dialog)) {
      // The plot editor hands its text back through OnApply, so the form has to set it before the
      // dialog runs.
      EXPECT_TRUE(static_cast<bool>(plot->OnApply));
    }
    return static_cast<int>(QDialog::Rejected);
  };
  Form->Editor->setCursorPosition(12, 0); // outside the blocks, for Table
  for (TDarkCommand* command : Form->Commands) {
    const QString caption = command->Caption();
    // Fires just the four commands that do nothing but run a dialog here.
    if (caption == "About" || caption == "Options" || caption == "Table" || caption == "Plot Editor")
      emit command->OnClick();
  }
  // The order is that of the Commands list, not of the captions in the condition above.
  EXPECT_EQ(shown, (std::vector<std::string>{"TOptionsDialog", "TPlotEditorDialog", "TTableDialog", "TAboutDialog"}));
}

} // namespace

namespace {

TEST_F(Commands, WorkspacePaneOnlyShrinksTheWorkspaceBrowser) {
  Form->show();
  QApplication::processEvents();
  QWidget* pane = Form->findChild<QWidget*>("WorkspacePane");
  ASSERT_NE(pane, nullptr);
  const int height = pane->contentsRect().height();
  // Remembered so the last check can show that the browser really was higher than 120 and had to
  // shrink.
  const int before = Form->WorkspaceBrowser->height();
  // Little room above the function browser: the workspace browser keeps 120 pixels.
  Form->FunctionBrowser->setMinimumHeight(height - 100);
  // The function browser now claims all but 100 pixels of the pane, which is less than the
  // smallest height the workspace browser may take.
  Form->WorkspacePaneResize();
  QApplication::processEvents();
  EXPECT_EQ(Form->WorkspaceBrowser->height(), 120);
  // More room does not grow it back.
  Form->FunctionBrowser->setMinimumHeight(120);
  // There is room again, but the call works in one direction and must leave the height at 120.
  Form->WorkspacePaneResize();
  QApplication::processEvents();
  EXPECT_EQ(Form->WorkspaceBrowser->height(), 120);
  EXPECT_GT(before, 120);
}

} // namespace

namespace {

TEST_F(Commands, TableAtTheEndOfTheTextAndANewTableBesideAnOldOne) {
  // The last row has no line feed behind it, so the table's end is the end of the text.
  const std::string last = "# T\n\n| a |\n| --- |\n| 1 |";
  Form->SetEditorText(last);
  Form->Editor->setCursorPosition(4, 0);
  Form->RunDialog = [](QDialog& dialog) {
    auto& table = dynamic_cast<TTableDialog&>(dialog);
    // Row 0 is the header, so this is the cell with "1".
    table.Table->SetCell(1, 0, "9");
    table.ShowTable();
    table.accept();
    return table.result();
  };
  Form->TableClick();
  EXPECT_EQ(Text(), "# T\n\n| a |\n| --- |\n| 9 |\n"); // replaced up to the end of the text

  // Switched to a new table: it goes after the old one, which stays.
  Form->SetEditorText("| a |\n| --- |\n| 1 |\nafter\n");
  // The caret is inside the old table. The new one must not split it but go below its last row,
  // with a blank line between them so they stay two tables.
  Form->Editor->setCursorPosition(1, 2);
  Form->RunDialog = [](QDialog& dialog) {
    auto& table = dynamic_cast<TTableDialog&>(dialog);
    table.NewTableButton->click();
    EXPECT_FALSE(table.EditsExistingTable());
    table.accept();
    return table.result();
  };
  Form->TableClick();
  const std::string text = Text();
  EXPECT_EQ(text.rfind("| a |\n| --- |\n| 1 |\n\n|", 0), 0u) << text;
  // These nine characters show the last row of the new table, the blank line after it and the old
  // text that followed.
  EXPECT_EQ(text.substr(text.size() - 9), "|\n\nafter\n") << text;
  EXPECT_EQ(UndoOnce(), "| a |\n| --- |\n| 1 |\nafter\n");
}

} // namespace
