// What the editor shows when the program starts again on the remembered document.
#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include "AppTest.h"
#include "TestEnvironment.h"
#include "app/MainForm.h"

namespace {

// The caret is put back while the window is still being built, before the editor has its final
// width; the first characters of every line must stay in view once the window is shown.
TEST(UsageStartUpView, RememberedCaretLeavesTheStartOfTheLinesInView) {
  TestApplication();
  TTestFolder folder;
  TTestEnvironment env;
  env.Set("ZIDAZIVAV_STATE_FILE", folder / "state.ini");
  WriteWhole(folder / "doc.calc", "# Title\n\nSome text of a normal length on one line.\nabc\n");
  for (const char* caret : {"CaretY=4\nCaretX=4\n", "CaretY=3\nCaretX=30\n", "CaretY=90\nCaretX=40\n"}) {
    SCOPED_TRACE(caret);
    WriteWhole(folder / "state.ini",
               "[Files]\nCurrent=" + (folder / "doc.calc") + "\n[Editor]\n" + caret + "TopLine=1\n");
    TCalcForm form(QStringList{});
    ASSERT_EQ(form.FileName, folder / "doc.calc");
    form.resize(1440, 900);
    form.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(form.Editor->SendScintilla(QsciScintillaBase::SCI_GETXOFFSET), 0);
  }
}

} // namespace
