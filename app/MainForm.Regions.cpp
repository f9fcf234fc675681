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

} // namespace

void TCalcForm::RefreshRegions(QObject*) {
  RegionsTimer->stop();
  std::vector<std::string> lines;
  const int count = Editor->lines();
  lines.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) lines.push_back(LineBytes(Editor, i));
  Regions.Update(lines);
  if (HideSettingsCheck->isChecked()) FoldFrontMatter(nullptr);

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
  if (!HideSettingsCheck->isChecked()) {
    Editor->SendScintilla(QsciScintillaBase::SCI_FOLDALL, QsciScintillaBase::SC_FOLDACTION_EXPAND);
    return;
  }
  const int count = Editor->lines();
  if (count == 0) return;
  std::string first = TrimText(LineBytes(Editor, 0));
  if (first.rfind("\xEF\xBB\xBF", 0) == 0) first.erase(0, 3);
  if (first != "---") return;
  int closing = -1;
  for (int i = 1; i < count && closing < 0; ++i)
    if (TrimText(LineBytes(Editor, i)) == "---") closing = i;
  if (closing < 0) return;
  // The fold block exists once the lines down to the closing "---" are styled.
  const long end = Editor->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(closing));
  Editor->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0UL, end);
  int line = 0, index = 0;
  Editor->getCursorPosition(&line, &index);
  if (line + 1 <= closing + 1) Editor->setCursorPosition(0, 0);
  Editor->SendScintilla(QsciScintillaBase::SCI_FOLDALL, QsciScintillaBase::SC_FOLDACTION_CONTRACT);
}
