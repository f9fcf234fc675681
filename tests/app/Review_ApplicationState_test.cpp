// The remembered place in the document when parts of the text are folded away.
#include <QCheckBox>
#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include "AppTest.h"
#include "TestEnvironment.h"
#include "app/ApplicationState.h"
#include "app/MainForm.h"

namespace {

std::string FrontMatterDocument() {
  std::string text = "---\ntitle: \"T\"\nauthor: \"A\"\ndate: \"D\"\n---\n";
  for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

// Scintilla counts from 0 and its first visible line skips folded lines, so the value is mapped
// back to a document line before 1 is added.
int TopTextLine(QsciScintilla& editor) {
  return static_cast<int>(editor.SendScintilla(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE,
                                               static_cast<unsigned long>(editor.firstVisibleLine()))) + 1;
}

TEST(ReviewApplicationState, TheTopLineIsALineOfTheTextAlsoWithTheFrontMatterFolded) {
  TestApplication();
  TTestFolder folder;
  TTestEnvironment env;
  env.Set("ZIDAZIVAV_STATE_FILE", folder / "state.ini");
  WriteWhole(folder / "doc.calc", FrontMatterDocument());
  TCalcForm form(QStringList{QString::fromStdString(folder / "doc.calc")});
  form.resize(1400, 800);
  form.show();
  QCoreApplication::processEvents();
  struct TCase {
    bool Folded;
    int TopLine; // 1-based line of the text shown at the top
  };
  for (const TCase& c : {TCase{false, 40}, TCase{true, 40}, TCase{true, 120}}) {
    SCOPED_TRACE(c.TopLine);
    form.HideSettingsCheck->setChecked(c.Folded);
    const long visible = form.Editor->SendScintilla(QsciScintillaBase::SCI_VISIBLEFROMDOCLINE,
                                                    static_cast<unsigned long>(c.TopLine - 1));
    form.Editor->setFirstVisibleLine(static_cast<int>(visible));
    QCoreApplication::processEvents();
    TApplicationState state;
    form.CollectApplicationState(state);
    EXPECT_EQ(state.TopLine, c.TopLine);
  }
}

TEST(ReviewApplicationState, TheRememberedTopLineReturnsToTheTopWithTheFrontMatterFolded) {
  TestApplication();
  TTestFolder folder;
  TTestEnvironment env;
  env.Set("ZIDAZIVAV_STATE_FILE", folder / "state.ini");
  WriteWhole(folder / "doc.calc", FrontMatterDocument());
  for (const char* hide : {"0", "1"}) {
    SCOPED_TRACE(hide);
    // The file must be complete before the form is built, because the form restores its place
    // while it is constructed.
    WriteWhole(folder / "state.ini", "[Files]\nCurrent=" + (folder / "doc.calc") + "\n[Editor]\nHideSettings=" + hide +
                                         "\nCaretY=45\nTopLine=40\n");
    TCalcForm form(QStringList{});
    ASSERT_EQ(form.FileName, folder / "doc.calc");
    EXPECT_EQ(TopTextLine(*form.Editor), 40);
  }
}

} // namespace
