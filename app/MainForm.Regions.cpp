// The grey line regions of the source editor and the folding of the front matter.
#include "app/MainForm.h"

#include <QCheckBox>
#include <QTimer>
#include <Qsci/qsciscintilla.h>
#include <string>
#include <vector>

#include "app/CalcHighlighter.h"
#include "interpreter/BlockSyntax.h"

namespace {

// The editor marker that paints the background of a flagged line.
constexpr int RegionMarker = 20;
// A child of the window that carries the connection recolouring the marker with the dark mode.
const char* const RegionColourWatch = "RegionColourWatch";

QColor RegionBackground(bool dark) { return dark ? QColor(0x28, 0x28, 0x28) : QColor(0xF0, 0xF0, 0xF0); }

std::string LineBytes(const QsciScintilla* editor, int line) {
  std::string text = editor->text(line).toUtf8().toStdString();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The 0-based line of the closing "---" of a front matter that opens on the first line; -1 when
// there is none.
int FrontMatterEnd(const QsciScintilla* editor) {
  const int count = editor->lines();
  if (count == 0) return -1;
  std::string first = TrimText(LineBytes(editor, 0));
  if (first.rfind("\xEF\xBB\xBF", 0) == 0) first.erase(0, 3);
  if (first != "---") return -1;
  for (int i = 1; i < count; ++i)
    if (TrimText(LineBytes(editor, i)) == "---") return i;
  return -1;
}

// Styles the lines down to `line`, so that the fold block of the front matter exists.
void StyleDownTo(QsciScintilla* editor, int line) {
  const long end = editor->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
  editor->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0UL, end);
}

} // namespace

void TCalcForm::RefreshRegions(QObject* sender) {
  RegionsTimer->stop();
  std::vector<std::string> lines;
  const int count = Editor->lines();
  lines.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) lines.push_back(LineBytes(Editor, i));
  Regions.Update(lines);
  if (HideSettingsCheck->isChecked()) RefoldFrontMatter(sender == RegionsTimer);

  Editor->markerDefine(QsciScintilla::Background, RegionMarker);
  Editor->markerDeleteAll(RegionMarker);
  QColor background;
  for (int i = 0; i < count; ++i) {
    if (!EditorSpecialLineMarkup(i + 1, background)) continue;
    Editor->setMarkerBackgroundColor(background, RegionMarker);
    Editor->markerAdd(i, RegionMarker);
  }
  // The flagged lines change colour with the dark mode at once, not at the next refresh.
  if (!findChild<QObject*>(RegionColourWatch, Qt::FindDirectChildrenOnly)) {
    auto* watch = new QObject(this);
    watch->setObjectName(RegionColourWatch);
    connect(DarkEditorCheck, &QCheckBox::toggled, watch, [this](bool dark) {
      Editor->setMarkerBackgroundColor(RegionBackground(dark), RegionMarker);
      Editor->viewport()->update();
    });
  }
  Editor->viewport()->update();
}

bool TCalcForm::EditorSpecialLineMarkup(int lineNumber, QColor& background) const {
  if (!Regions.IsFlagged(lineNumber - 1)) return false;
  background = RegionBackground(DarkEditorCheck->isChecked());
  return true;
}

void TCalcForm::FoldFrontMatter(QObject*) {
  FrontMatterOpened = false;
  if (!HideSettingsCheck->isChecked()) {
    Editor->SendScintilla(QsciScintillaBase::SCI_FOLDALL, QsciScintillaBase::SC_FOLDACTION_EXPAND);
    return;
  }
  const int closing = FrontMatterEnd(Editor);
  if (closing < 0) return;
  StyleDownTo(Editor, closing);
  int line = 0, index = 0;
  Editor->getCursorPosition(&line, &index);
  if (line + 1 <= closing + 1) Editor->setCursorPosition(0, 0);
  Editor->SendScintilla(QsciScintillaBase::SCI_FOLDALL, QsciScintillaBase::SC_FOLDACTION_CONTRACT);
}

void TCalcForm::RefoldFrontMatter(bool afterEdit) {
  // Another document starts folded.
  if (!afterEdit && FileName != FrontMatterOpenedFile) FrontMatterOpened = false;
  const int closing = FrontMatterEnd(Editor);
  if (closing < 0 || FrontMatterOpened) return;
  StyleDownTo(Editor, closing);
  int line = 0, index = 0;
  Editor->getCursorPosition(&line, &index);
  if (line >= 1 && line <= closing) return;  // the caret is in it
  Editor->SendScintilla(QsciScintillaBase::SCI_FOLDALL, QsciScintillaBase::SC_FOLDACTION_CONTRACT);
}

void TCalcForm::FoldMarginClicked(int position, int margin) {
  if (margin != FoldMargin) return;
  const long line = Editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(position));
  if (line != 0) return;
  // The editor has toggled the fold already.
  FrontMatterOpened = Editor->SendScintilla(QsciScintillaBase::SCI_GETFOLDEXPANDED, 0UL) != 0;
  FrontMatterOpenedFile = FileName;
}
