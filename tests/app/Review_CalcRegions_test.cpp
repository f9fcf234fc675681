// The grey background of flagged lines as the editor paints it.
#include <QCheckBox>
#include <QImage>
#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include "AppTest.h"
#include "app/MainForm.h"

namespace {

// The colour painted near the right edge of a line, away from its text.
QColor PaintedLineBackground(QsciScintilla& editor, int line) {
  const int height = static_cast<int>(editor.SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, static_cast<unsigned long>(line)));
  // The position goes in the last argument; the one before it is unused by this message and stays
  // 0. The result is a y coordinate in the viewport, which is what the grabbed image uses too.
  const int top = static_cast<int>(editor.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL,
                                                        editor.positionFromLineIndex(line, 0)));
  const QImage image = editor.viewport()->grab().toImage();
  // Half the line height lands in the middle of the line, clear of its edges: a top of 20 and a
  // height of 18 give row 29.
  return image.pixelColor(image.width() - 20, top + height / 2);
}

TEST(ReviewRegions, FlaggedLinesFollowTheDarkModeCheckBox) {
  TestApplication();
  TTestFolder folder;
  WriteWhole(folder / "doc.calc", ">> hidden\nx = 1\n<<\ntext\n");
  TCalcForm form(QStringList{QString::fromStdString(folder / "doc.calc")});
  form.resize(1400, 800);
  form.show();
  QCoreApplication::processEvents();
  struct TCase {
    bool Dark;
    QColor Background;
  };
  // The light case comes again at the end, so a colour that is set for dark mode but not put back
  // would be caught.
  for (const TCase& c : {TCase{false, QColor(0xF0, 0xF0, 0xF0)}, TCase{true, QColor(0x28, 0x28, 0x28)},
                         TCase{false, QColor(0xF0, 0xF0, 0xF0)}}) {
    SCOPED_TRACE(c.Dark);
    form.DarkEditorCheck->setChecked(c.Dark);
    QCoreApplication::processEvents();
    // Editor lines count from 0, so 1 is "x = 1", the line between the two markers.
    EXPECT_EQ(PaintedLineBackground(*form.Editor, 1), c.Background);
  }
}

} // namespace
