// The .calc scanner (token kinds, ranges across lines, the front-matter fold), the editor lexer
// built on it, and the line regions.
#include <QCheckBox>
#include <QTest>
#include <QTimer>
#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include "AppTest.h"
#include "app/CalcHighlighter.h"
#include "app/CalcRegions.h"
#include "app/MainForm.h"

namespace {

using TTokens = std::vector<std::pair<std::string, TCalcToken>>;

// Scans the lines the way the editor does: the state after one line is the start of the next.
std::vector<TTokens> ScanLines(const std::vector<std::string>& lines, std::vector<std::int32_t>* ranges = nullptr) {
  // One scanner serves every line in turn, because what a line means depends on the lines before
  // it: "x = 1" is prose in state 0 and calculation in state 1.
  TCalcScanner scanner;
  std::vector<TTokens> result;
  std::int32_t state = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The first line has no predecessor, so it goes through ResetRange. A "---" opens the front
    // matter on that line and nowhere else, which is why this branch is more than an
    // initialisation.
    if (i == 0) scanner.ResetRange();
    else scanner.SetRange(state);
    scanner.SetLine(lines[i], static_cast<std::int32_t>(i));
    TTokens tokens;
    while (!scanner.GetEol()) {
      // Checks position and length against the token text for each token of each case, so a
      // scanner that returns the right words with wrong offsets fails here. Offsets count bytes
      // within the line.
      EXPECT_EQ(scanner.GetToken(), lines[i].substr(scanner.GetTokenPos(), scanner.GetTokenLength()));
      tokens.emplace_back(scanner.GetToken(), scanner.GetTokenKind());
      scanner.Next();
    }
    // Read after the last token, because the range may change within the line: ">>" raises it and
    // "<<" lowers it again. Taken any earlier, it would miss a closer at the end of the line.
    state = scanner.GetRange();
    if (ranges) ranges->push_back(scanner.Range);
    result.push_back(tokens);
  }
  return result;
}

// A leading ">>" line puts the scanner inside a calculation block, so the second line is scanned
// as calculation. back() drops the tokens of the opener.
TTokens ScanInBlock(const std::string& line) { return ScanLines({">>", line}).back(); }

// Turns tokens into one string, so a failed comparison shows readable text such as
// "[x|Text][=|Operator]". The names are indexed by the value of TCalcToken and must follow its
// order; a new kind needs its name here, or the lookup runs past the array.
std::string Describe(const TTokens& tokens) {
  static const char* names[] = {"Text", "Heading", "Keyword", "Number", "String",
                                "Operator", "Unit", "Description", "Comment", "Metadata"};
  std::string out;
  for (const auto& [text, kind] : tokens) out += "[" + text + "|" + names[kind] + "]";
  return out;
}

// The meaning of "%" depends on how many follow. In "x = 2*a % kN % Axial force" the first sign
// starts the units and the second the description; in "y = 3 % the load" there is no second sign,
// so the rest is description at once. The scanner therefore has to look ahead at the first sign. A
// keyword such as "sin" also needs its "(" directly behind it, as the pair "sin(x)" and "sin (x)"
// shows.
TEST(CalcScanner, TokensOfCalculationLines) {
  struct TCase {
    std::string Line;
    TTokens Expected;
  };
  const std::vector<TCase> cases = {
      {"x = 2*a % kN % Axial force",
       {{"x", ctText}, {" ", ctText}, {"=", ctOperator}, {" ", ctText}, {"2", ctNumber}, {"*", ctOperator},
        {"a", ctText}, {" ", ctText}, {"%", ctOperator}, {" ", ctText}, {"kN", ctUnit}, {" ", ctText},
        {"%", ctOperator}, {" Axial force", ctDescription}}},
      {"y = 3 % the load",
       {{"y", ctText}, {" ", ctText}, {"=", ctOperator}, {" ", ctText}, {"3", ctNumber}, {" ", ctText},
        {"%", ctOperator}, {" the load", ctDescription}}},
      // Between two signs every identifier is a unit.
      {"F = 3 % foo % load",
       {{"F", ctText}, {" ", ctText}, {"=", ctOperator}, {" ", ctText}, {"3", ctNumber}, {" ", ctText},
        {"%", ctOperator}, {" ", ctText}, {"foo", ctUnit}, {" ", ctText}, {"%", ctOperator},
        {" load", ctDescription}}},
      {"% note", {{"% note", ctComment}}},
      {"  % note", {{"  % note", ctComment}}},
      {"sin(x)", {{"sin", ctKeyword}, {"(", ctOperator}, {"x", ctText}, {")", ctOperator}}},
      {"sin (x)", {{"sin", ctText}, {" ", ctText}, {"(", ctOperator}, {"x", ctText}, {")", ctOperator}}},
      {"bar", {{"bar", ctKeyword}}},
      {"m = 5", {{"m", ctUnit}, {" ", ctText}, {"=", ctOperator}, {" ", ctText}, {"5", ctNumber}}},
      {"B = A'", {{"B", ctText}, {" ", ctText}, {"=", ctOperator}, {" ", ctText}, {"A", ctText}, {"'", ctString}}},
      {"s = \"a b\" + 'c'",
       {{"s", ctUnit}, {" ", ctText}, {"=", ctOperator}, {" ", ctText}, {"\"a b\"", ctString}, {" ", ctText},
        {"+", ctOperator}, {" ", ctText}, {"'c'", ctString}}},
      {"1.5e-3 1e .5E+2x",
       {{"1.5e-3", ctNumber}, {" ", ctText}, {"1e", ctNumber}, {" ", ctText}, {".5E+2", ctNumber}, {"x", ctText}}},
      {"hidden = 1", {{"hidden", ctText}, {" ", ctText}, {"=", ctOperator}, {" ", ctText}, {"1", ctNumber}}},
      {"if a_1 >= 2 {}",
       {{"if", ctKeyword}, {" ", ctText}, {"a_1", ctText}, {" ", ctText}, {">", ctOperator}, {"=", ctOperator},
        {" ", ctText}, {"2", ctNumber}, {" ", ctText}, {"{", ctText}, {"}", ctText}}},
      // Bytes of a non-ASCII character are each a Text token.
      {"\xCE\xB1", {{"\xCE", ctText}, {"\xB1", ctText}}},
      {"", {}},
  };
  for (const TCase& c : cases) {
    // Names the scanned line in a failure message, since all cases share the one expectation
    // below.
    SCOPED_TRACE(c.Line);
    EXPECT_EQ(Describe(ScanInBlock(c.Line)), Describe(c.Expected));
  }
}

// Outside a block, a line is prose until ">>" and becomes prose again after "<<". The kind of the
// line survives the inline part: in "# A >>b<< c" the closing " c" is Heading again, not Text. A
// description inside an inline calculation stops at "<<" instead of running to the end of the
// line.
TEST(CalcScanner, TokensOfProseAndInlineCalculations) {
  struct TCase {
    std::string Line;
    TTokens Expected;
  };
  const std::vector<TCase> cases = {
      {"Text >>a = 1<< more",
       {{"Text ", ctText}, {">>", ctOperator}, {"a", ctText}, {" ", ctText}, {"=", ctOperator}, {" ", ctText},
        {"1", ctNumber}, {"<<", ctOperator}, {" more", ctText}}},
      {"## Results >>x<<", {{"## Results ", ctHeading}, {">>", ctOperator}, {"x", ctText}, {"<<", ctOperator}}},
      {"# A >>b<< c", {{"# A ", ctHeading}, {">>", ctOperator}, {"b", ctText}, {"<<", ctOperator}, {" c", ctHeading}}},
      {"@cover", {{"@cover", ctKeyword}}},
      {"  @include \"x.calc\"", {{"  @include \"x.calc\"", ctText}}},
      {"% a comment in prose", {{"% a comment in prose", ctComment}}},
      {"Load >>F = 3 % kN % force<< done",
       {{"Load ", ctText}, {">>", ctOperator}, {"F", ctText}, {" ", ctText}, {"=", ctOperator}, {" ", ctText},
        {"3", ctNumber}, {" ", ctText}, {"%", ctOperator}, {" ", ctText}, {"kN", ctUnit}, {" ", ctText},
        {"%", ctOperator}, {" force", ctDescription}, {"<<", ctOperator}, {" done", ctText}}},
      // An empty description ends at once.
      {">>a %<<", {{">>", ctOperator}, {"a", ctText}, {" ", ctText}, {"%", ctOperator}, {"<<", ctOperator}}},
      {"---", {{"---", ctText}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    // The case goes on the second line, after plain prose. On the first line "---" would open the
    // front matter and come out as Metadata instead of Text.
    EXPECT_EQ(Describe(ScanLines({"text", c.Line}).back()), Describe(c.Expected));
  }
}

// Follows one text through all three ranges: 2 is the front matter, 1 a calculation and 0 prose.
// The numbers behind the lines below are indexes into both tokens and ranges.
TEST(CalcScanner, RangesCarryFromLineToLine) {
  std::vector<std::int32_t> ranges;
  const std::vector<std::string> lines = {
      "\xEF\xBB\xBF---",  // 0 opens the front matter
      "title: \"A\"",     // 1
      "% kept",           // 2 a "%" line in the front matter is metadata
      "---",              // 3 closes it
      ">> hidden size 12", // 4
      "x = 1 % m",        // 5 the description ends with the line
      "y = x",            // 6
      "<<",               // 7
      "---",              // 8 opens nothing
      "Inline >>a = [1,", // 9 the block goes on
      "2]<< after",       // 10
  };
  const std::vector<TTokens> tokens = ScanLines(lines, &ranges);
  EXPECT_EQ(ranges, (std::vector<std::int32_t>{2, 2, 2, 0, 1, 1, 1, 0, 0, 1, 0}));
  // The byte order mark does not stop "---" from opening the front matter, and it stays part of
  // the token, so the offsets still match the line.
  EXPECT_EQ(Describe(tokens[0]), "[\xEF\xBB\xBF---|Metadata]");
  EXPECT_EQ(Describe(tokens[1]), "[title: \"A\"|Metadata]");
  EXPECT_EQ(Describe(tokens[2]), "[% kept|Metadata]");
  // The closing line is Text although the opening one is Metadata: the range has already left the
  // front matter when the closer gets its kind.
  EXPECT_EQ(Describe(tokens[3]), "[---|Text]");
  EXPECT_EQ(Describe(tokens[4]),
            "[>>|Operator][ |Text][hidden|Keyword][ |Text][size|Keyword][ |Text][12|Number]");
  EXPECT_EQ(Describe(tokens[5]), "[x|Text][ |Text][=|Operator][ |Text][1|Number][ |Text][%|Operator][ m|Description]");
  // The line after a description starts as ordinary calculation, which shows that the description
  // is not carried over although the block goes on.
  EXPECT_EQ(Describe(tokens[6]), "[y|Text][ |Text][=|Operator][ |Text][x|Text]");
  EXPECT_EQ(Describe(tokens[8]), "[---|Text]");
  EXPECT_EQ(Describe(tokens[10]), "[2|Number][]|Operator][<<|Operator][ after|Text]");
}

// LevelAtStart is the fold level each line begins with, and Opens marks the line that starts the
// fold. In the first case the levels are 0, 1, 1, 0: the closing "---" still has level 1 and is
// hidden with the rest. An opener without a closer opens a fold here as well.
TEST(CalcScanner, TheFrontMatterIsTheOnlyFoldBlock) {
  struct TCase {
    std::vector<std::string> Lines;
    std::vector<std::int32_t> LevelAtStart;
    std::vector<bool> Opens;
  };
  const std::vector<TCase> cases = {
      {{"---", "a: 1", "---", "text", "---", "x"}, {0, 1, 1, 0, 0, 0}, {true, false, false, false, false, false}},
      {{"  ---  ", "---"}, {0, 1}, {true, false}},
      {{"text", "---", "a: 1", "---"}, {0, 0, 0, 0}, {false, false, false, false}},
      {{"---", "a: 1", "no end"}, {0, 1, 1}, {true, false, false}},
  };
  for (const TCase& c : cases) {
    TCalcScanner scanner;
    std::vector<std::int32_t> levels;
    std::vector<bool> opens;
    for (std::size_t i = 0; i < c.Lines.size(); ++i) {
      if (i == 0) scanner.ResetRange();
      // No expected tokens are compared in this test; the line is scanned to its end just to bring
      // the range up to date.
      scanner.SetLine(c.Lines[i], static_cast<std::int32_t>(i));
      while (!scanner.GetEol()) scanner.Next();
      levels.push_back(scanner.LineFoldLevel);
      opens.push_back(scanner.LineOpensFold);
      // Hands the range reached at the end of this line to the next one, the same step ScanLines
      // makes through its state variable.
      scanner.SetRange(scanner.GetRange());
    }
    EXPECT_EQ(levels, c.LevelAtStart) << c.Lines[0];
    EXPECT_EQ(opens, c.Opens) << c.Lines[0];
  }
}

// The loops above run while GetEol is false, so an empty line has to report its end straight after
// SetLine, without a call to Next.
TEST(CalcScanner, AnEmptyLineHasNoToken) {
  TCalcScanner scanner;
  scanner.ResetRange();
  scanner.SetLine("", 0);
  EXPECT_TRUE(scanner.GetEol());
  EXPECT_EQ(scanner.GetTokenPos(), 0);
}

// ---- The lexer in an editor ----------------------------------------------------------

class CalcLexer : public ::testing::Test {
protected:
  void SetUp() override {
    // Comes first because Qt widgets can't be created without an application object.
    TestApplication();
    Editor = std::make_unique<QsciScintilla>();
    // With UTF-8 on, "α" takes two bytes in the editor's text, so character columns and byte
    // positions differ on such lines.
    Editor->setUtf8(true);
    Highlighter = new TCalcHighlighter(Editor.get());
    Editor->setLexer(Highlighter);
    Editor->setFolding(QsciScintilla::PlainFoldStyle);
    // The size leaves room for all lines of the short test texts, so a repaint asks for the styles
    // of each of them.
    Editor->resize(600, 400);
  }

  // Takes a line and a character column, both counted from 0. The conversion is needed because
  // SCI_GETSTYLEAT expects a byte position in the whole text.
  int StyleAt(int line, int column) {
    const long position = Editor->positionFromLineIndex(line, column);
    return static_cast<int>(Editor->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, static_cast<unsigned long>(position)));
  }
  // Returns Scintilla's raw value, which holds the level number together with flag bits. Callers
  // mask out the part they compare.
  int FoldLevel(int line) {
    return static_cast<int>(Editor->SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, static_cast<unsigned long>(line)));
  }
  // Tells whether a fold hides the line. A line that is merely scrolled out of view still counts
  // as visible.
  bool Visible(int line) {
    return Editor->SendScintilla(QsciScintillaBase::SCI_GETLINEVISIBLE, static_cast<unsigned long>(line)) != 0;
  }

  std::unique_ptr<QsciScintilla> Editor;
  // A plain pointer that the fixture does not delete; Editor is the member that owns its object.
  TCalcHighlighter* Highlighter = nullptr;
};

TEST_F(CalcLexer, StylesEveryTokenWithItsKind) {
  Editor->setText(QString::fromUtf8("---\ntitle: \"Beam\"\n---\n# Load α\n>>\nF = 3 % kN % force\n<<\n"));
  // Styles the whole text at once, so this test needs no window and no painting.
  Editor->recolor();
  EXPECT_EQ(StyleAt(0, 0), ctMetadata);
  EXPECT_EQ(StyleAt(1, 3), ctMetadata);
  EXPECT_EQ(StyleAt(2, 0), ctText);
  EXPECT_EQ(StyleAt(3, 0), ctHeading);
  EXPECT_EQ(StyleAt(3, 2), ctHeading);
  EXPECT_EQ(StyleAt(4, 0), ctOperator);
  EXPECT_EQ(StyleAt(5, 0), ctText);
  EXPECT_EQ(StyleAt(5, 4), ctNumber);
  EXPECT_EQ(StyleAt(5, 8), ctUnit);
  // In "F = 3 % kN % force" the number is at column 4, the unit starts at 8 and the second sign is
  // at 11. Column 13 is the "f", one past the blank that already belongs to the description.
  EXPECT_EQ(StyleAt(5, 13), ctDescription);
  EXPECT_EQ(StyleAt(6, 0), ctOperator);
  EXPECT_EQ(Highlighter->description(ctUnit).toStdString(), "Unit");
  // QScintilla takes an empty description to mean that a style number is not in use, so the first
  // number past the kinds has to return one.
  EXPECT_EQ(Highlighter->description(CalcTokenCount).toStdString(), "");
  EXPECT_STREQ(Highlighter->language(), "ZidazIvav Calc");
}

TEST_F(CalcLexer, AnEditRestylesTheLinesAfterIt) {
  // Styling as the editor asks for it while it paints, not forced over the whole text.
  const auto paint = [this] {
    // Scintilla styles text when it is about to draw it, so the editor has to be shown and
    // repainted before the styles are read.
    Editor->show();
    Editor->viewport()->repaint();
    QCoreApplication::processEvents();
  };
  Editor->setText("text\nx = 1\n---\ny = 2\n");
  paint();
  // Still prose, as no ">>" comes before it, hence Text for the whole line.
  EXPECT_EQ(StyleAt(1, 0), ctText);
  // Turning the first line into "---" opens the front matter down to the next "---".
  Editor->setSelection(0, 0, 0, 4);
  Editor->replaceSelectedText("---");
  paint();
  EXPECT_EQ(StyleAt(0, 0), ctMetadata);
  EXPECT_EQ(StyleAt(1, 0), ctMetadata);
  EXPECT_EQ(StyleAt(2, 0), ctText);
  EXPECT_EQ(StyleAt(3, 4), ctText);
  // An opener on the first line makes the lines after it calculation, up to the closer.
  Editor->setText("a\nb = 1\nc = 2\n<<\nd = 3\n");
  paint();
  EXPECT_EQ(StyleAt(2, 4), ctText);
  Editor->setSelection(0, 0, 0, 1);
  Editor->replaceSelectedText(">>");
  paint();
  EXPECT_EQ(StyleAt(1, 4), ctNumber);
  EXPECT_EQ(StyleAt(2, 4), ctNumber);
  EXPECT_EQ(StyleAt(3, 0), ctOperator);
  EXPECT_EQ(StyleAt(4, 4), ctText);
  // An edit inside the block restyles from its own line, with the range stored after the line above.
  Editor->setSelection(2, 4, 2, 5);
  // "c = 2" becomes "c = 25". A restyle that forgot the range from the line above would treat the
  // line as prose and give Text at column 4.
  Editor->replaceSelectedText("25");
  paint();
  EXPECT_EQ(StyleAt(2, 4), ctNumber);
  EXPECT_EQ(StyleAt(2, 0), ctText);
}

// A fold level is the base plus the depth. The opening line carries the header flag, the lines
// below it base + 1, and "Body" is back at the base.
TEST_F(CalcLexer, TheFrontMatterFoldsBelowItsOpeningLine) {
  Editor->setText(QString::fromUtf8("\xEF\xBB\xBF---\ntitle: \"A\"\nauthor: \"B\"\n---\nBody\n"));
  Editor->recolor();
  EXPECT_TRUE(FoldLevel(0) & QsciScintillaBase::SC_FOLDLEVELHEADERFLAG);
  EXPECT_EQ(FoldLevel(1) & QsciScintillaBase::SC_FOLDLEVELNUMBERMASK, QsciScintillaBase::SC_FOLDLEVELBASE + 1);
  EXPECT_EQ(FoldLevel(3) & QsciScintillaBase::SC_FOLDLEVELNUMBERMASK, QsciScintillaBase::SC_FOLDLEVELBASE + 1);
  EXPECT_EQ(FoldLevel(4) & QsciScintillaBase::SC_FOLDLEVELNUMBERMASK, QsciScintillaBase::SC_FOLDLEVELBASE);
  Editor->SendScintilla(QsciScintillaBase::SCI_FOLDALL, QsciScintillaBase::SC_FOLDACTION_CONTRACT);
  EXPECT_TRUE(Visible(0));
  EXPECT_FALSE(Visible(1));
  EXPECT_FALSE(Visible(3));
  EXPECT_TRUE(Visible(4));
}

// Compares the light colours before ApplyTheme with the dark ones after it. Bold belongs to the
// kind and not to the theme, so it has to survive the change.
TEST_F(CalcLexer, TheDarkThemeChangesForegroundsAndKeepsBoldKinds) {
  EXPECT_EQ(Highlighter->color(ctKeyword), QColor(0x73, 0x3B, 0xA0));
  EXPECT_EQ(Highlighter->paper(ctKeyword), QColor(0xFF, 0xFF, 0xFF));
  Highlighter->ApplyTheme(true);
  EXPECT_EQ(Highlighter->color(ctKeyword), QColor(0xC5, 0xA9, 0xFF));
  EXPECT_EQ(Highlighter->color(ctMetadata), QColor(0xFF, 0xB5, 0xD9));
  EXPECT_EQ(Highlighter->paper(ctText), QColor(0, 0, 0));
  EXPECT_TRUE(Highlighter->font(ctKeyword).bold());
  EXPECT_TRUE(Highlighter->font(ctHeading).bold());
  EXPECT_FALSE(Highlighter->font(ctUnit).bold());
  // The editor took the colours.
  EXPECT_EQ(Editor->SendScintilla(QsciScintillaBase::SCI_STYLEGETFORE, static_cast<unsigned long>(ctNumber)),
            0x80C7FF); // BGR of #FFC780
}

// ---- Line regions ----------------------------------------------------------------------

TEST(CalcRegions, FlagsHiddenBlocksAndControlConstructs) {
  // Flags has one entry per line of Lines. A hidden block is flagged from opener to closer, a
  // visible one just from a control keyword to its matching end. Nesting is counted: in the
  // function case "while" raises the depth to 2, the first "end" lowers it to 1 and the second to
  // 0, so "z = 1" is free again.
  struct TCase {
    std::vector<std::string> Lines;
    std::vector<bool> Flags;
  };
  const std::vector<TCase> cases = {
      {{">>", "for i = 1:3", "y = i", "end", "<<"}, {false, true, true, true, false}},
      {{">> hidden", "a = 1", "<<", "text"}, {true, true, true, false}},
      {{">> hidden size 12", "  <<  "}, {true, true}},
      {{">>", "if a > 1", "b = 1", "else", "b = 2", "endif", "c = 3", "<<"},
       {false, true, true, true, true, true, false, false}},
      {{">>", "function r = f(x)", "  while x > 0", "    x = x - 1", "  end", "end", "z = 1", "<<"},
       {false, true, true, true, true, true, false, false}},
      // A stray end does not go below zero; "end_x" is no end.
      {{">>", "end", "for k = 1:2", "end_x = 1", "end", "q = 1", "<<"}, {false, false, true, true, true, false, false}},
      // The front matter is never flagged, and a one-line calculation opens no block.
      {{"---", ">> hidden", "---", ">>a = 1<<", "for"}, {false, false, false, false, false}},
      // Only "<<" alone ends a block.
      {{">> hidden", "a = 1 <<", "still", "<<", "after"}, {true, true, true, true, false}},
      {{"---", "no end", ">> hidden", "x"}, {false, false, false, false}},
  };
  for (const TCase& c : cases) {
    // Reads the first two lines without a check, so a new case needs at least two.
    SCOPED_TRACE(c.Lines[0] + " / " + c.Lines[1]);
    TCalcRegions regions;
    regions.Update(c.Lines);
    EXPECT_EQ(regions.Flags, c.Flags);
  }
}

// Before the first Update there are no lines at all, and afterwards three, with valid numbers 0 to
// 2. Both -1 and 3 must answer false instead of reading outside the flags.
TEST(CalcRegions, OutsideTheLinesNothingIsFlagged) {
  TCalcRegions regions;
  EXPECT_FALSE(regions.IsFlagged(0));
  regions.Update({">> hidden", "x", "<<"});
  EXPECT_TRUE(regions.IsFlagged(0));
  EXPECT_TRUE(regions.IsFlagged(2));
  EXPECT_FALSE(regions.IsFlagged(-1));
  EXPECT_FALSE(regions.IsFlagged(3));
}

// ---- Regions and the front matter in the main window -------------------------------------

class WindowRegions : public ::testing::Test {
protected:
  void SetUp() override { TestApplication(); }

  // Writes the text to a file and starts a form with its path as the argument, so the document
  // comes in through the normal opening path. Each call writes the same doc.calc anew.
  std::unique_ptr<TCalcForm> Open(const std::string& text) {
    WriteWhole(Folder / "doc.calc", text);
    return std::make_unique<TCalcForm>(QStringList{QString::fromStdString(Folder / "doc.calc")});
  }
  // Collects the lines that carry a marker of whatever number, counted from 0. lines() also counts
  // the empty line after a final line feed.
  static std::vector<int> MarkedLines(TCalcForm& form) {
    std::vector<int> lines;
    for (int i = 0; i < form.Editor->lines(); ++i)
      if (form.Editor->markersAtLine(i) != 0) lines.push_back(i);
    return lines;
  }
  static bool Visible(TCalcForm& form, int line) {
    return form.Editor->SendScintilla(QsciScintillaBase::SCI_GETLINEVISIBLE, static_cast<unsigned long>(line)) != 0;
  }

  TTestFolder Folder;
};

TEST_F(WindowRegions, FlaggedLinesGetTheirBackgroundAfterOpeningAndAfterEdits) {
  auto form = Open(">> hidden\nx = 1\n<<\ntext\n>>\nfor i = 1:2\ny = i\nend\n<<\n");
  EXPECT_EQ(MarkedLines(*form), (std::vector<int>{0, 1, 2, 5, 6, 7}));
  QColor background;
  // EditorSpecialLineMarkup counts lines from 1, unlike MarkedLines. So 1 is the ">> hidden" line,
  // 4 is "text", 6 is the "for" line, and 0 is no line at all.
  EXPECT_TRUE(form->EditorSpecialLineMarkup(1, background));
  EXPECT_EQ(background, QColor(0xF0, 0xF0, 0xF0));
  EXPECT_FALSE(form->EditorSpecialLineMarkup(4, background));
  EXPECT_FALSE(form->EditorSpecialLineMarkup(0, background));
  form->DarkEditorCheck->setChecked(true);
  EXPECT_TRUE(form->EditorSpecialLineMarkup(6, background));
  EXPECT_EQ(background, QColor(0x28, 0x28, 0x28));

  // An edit restarts the one-shot timer; the regions follow when it fires.
  form->Editor->setSelection(0, 0, 0, 9);
  form->Editor->replaceSelectedText(">>");
  EXPECT_TRUE(form->RegionsTimer->isActive());
  EXPECT_TRUE(form->RegionsTimer->isSingleShot());
  EXPECT_EQ(form->RegionsTimer->interval(), 120);
  // The wait ends as soon as the timer has fired; five seconds is only the limit on a slow
  // machine.
  ASSERT_TRUE(WaitUntil([&] { return !form->RegionsTimer->isActive(); }, 5000));
  EXPECT_EQ(MarkedLines(*form), (std::vector<int>{5, 6, 7}));
}

TEST_F(WindowRegions, HidingTheSettingsFoldsTheFrontMatterAndMovesTheCaretOutOfIt) {
  auto form = Open("---\ntitle: \"A\"\nauthor: \"B\"\ndate: \"C\"\n---\nBody\nmore\n");
  // Puts the caret on a line that the fold is about to hide. It has to move to the start of the
  // opening line, which remains visible.
  form->Editor->setCursorPosition(2, 3);
  form->HideSettingsCheck->setChecked(true);
  int line = -1, index = -1;
  form->Editor->getCursorPosition(&line, &index);
  EXPECT_EQ(line, 0);
  EXPECT_EQ(index, 0);
  EXPECT_TRUE(Visible(*form, 0));
  EXPECT_FALSE(Visible(*form, 1));
  EXPECT_FALSE(Visible(*form, 4));
  EXPECT_TRUE(Visible(*form, 5));

  // Unfolded by a command and edited below: the next refresh folds again, and leaves the caret alone.
  form->Editor->SendScintilla(QsciScintillaBase::SCI_FOLDALL, QsciScintillaBase::SC_FOLDACTION_EXPAND);
  form->Editor->setCursorPosition(6, 2);
  // Runs the refresh directly with the timer as its sender, so the test does not wait for the
  // interval.
  form->RefreshRegions(form->RegionsTimer);
  EXPECT_FALSE(Visible(*form, 2));
  form->Editor->getCursorPosition(&line, &index);
  EXPECT_EQ(line, 6);

  form->HideSettingsCheck->setChecked(false);
  // Showing the settings again must bring back all seven lines, the closing "---" included.
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(Visible(*form, i)) << i;
}

// Typing inside a front matter unfolded by hand: no refresh moves the caret or
// folds it again, so every key lands where it was typed.
TEST_F(WindowRegions, AFrontMatterUnfoldedByHandStaysOpenWhileEdited) {
  auto form = Open("---\ntitle: \"A\"\ndecimals: 4\n---\nBody\n");
  form->resize(1200, 800);
  form->show();
  // Stops the automatic rendering, which the typing below would otherwise go through as well.
  form->AutoRenderTimer->stop();
  form->HideSettingsCheck->setChecked(true);
  ASSERT_FALSE(Visible(*form, 2));
  QsciScintilla* editor = form->Editor;
  const auto waitForRefresh = [&] {
    // ASSERT_TRUE leaves just this lambda on failure, not the test, and it needs a function
    // returning void.
    ASSERT_TRUE(WaitUntil([&] { return !form->RegionsTimer->isActive(); }, 5000));
  };
  // A click on the fold mark of the first line.
  const auto clickFoldMark = [&] {
    // Margins 0 and 1 lie to the left of the fold margin 2, so adding half of its width gives its
    // middle. The height is about half a line down, inside the first line.
    const int x = editor->marginWidth(0) + editor->marginWidth(1) + editor->marginWidth(2) / 2;
    const int y = editor->textHeight(0) / 2 + 1;
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
  };
  clickFoldMark();
  ASSERT_TRUE(Visible(*form, 2)) << "unfolded by the click";

  editor->setCursorPosition(2, 11);  // after "decimals: 4"
  QTest::keyClicks(editor, "1");
  // Waits between the two keys on purpose. A refresh that folded again or moved the caret would
  // send the "2" somewhere else, and the text would not read "decimals: 412".
  waitForRefresh();
  QTest::keyClicks(editor, "2");
  waitForRefresh();
  EXPECT_EQ(form->EditorText(), "---\ntitle: \"A\"\ndecimals: 412\n---\nBody\n");
  int line = -1, index = -1;
  editor->getCursorPosition(&line, &index);
  EXPECT_EQ(line, 2);
  // The caret began at column 11 and has moved one place for each of the two digits.
  EXPECT_EQ(index, 13);
  EXPECT_TRUE(Visible(*form, 2));
  SaveScreenshot(*form, "front-matter-edited.png");

  // Typed below it, the front matter stays as the user left it: open, then folded by hand.
  editor->setCursorPosition(4, 4);
  QTest::keyClicks(editor, "!");
  waitForRefresh();
  EXPECT_TRUE(Visible(*form, 2));
  clickFoldMark();
  ASSERT_FALSE(Visible(*form, 2));
  // The caret is still in the body after the click, so this key triggers a refresh while the front
  // matter is folded by hand. It must stay folded.
  QTest::keyClicks(editor, "?");
  waitForRefresh();
  EXPECT_FALSE(Visible(*form, 2));
  EXPECT_EQ(form->EditorText(), "---\ntitle: \"A\"\ndecimals: 412\n---\nBody!?\n");

  // A text set by a command with the caret inside the front matter: neither folded nor the caret moved.
  form->HideSettingsCheck->setChecked(false);
  // Switches hiding off and on, so that it is in force anew before the text is replaced.
  form->HideSettingsCheck->setChecked(true);
  form->ReplaceEditorText("---\ntitle: \"B\"\ndecimals: 3\n---\nBody\n", false, true);
  editor->setCursorPosition(1, 5);
  form->RefreshRegions(nullptr);
  editor->getCursorPosition(&line, &index);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(index, 5);
  EXPECT_TRUE(Visible(*form, 1));
}

// The window is stricter than the scanner, which opens a fold at "---" even when no closing line
// follows. Here such a text must stay fully visible, as must one whose "---" comes after other
// text.
TEST_F(WindowRegions, OnlyAClosedFrontMatterOnTheFirstLineFolds) {
  struct TCase {
    std::string Text;
    bool Folds;
  };
  for (const TCase& c : std::vector<TCase>{{"\xEF\xBB\xBF---\na: 1\n---\nbody\n", true},
                                           {"---\na: 1\nno end\n", false},
                                           {"text\n---\na: 1\n---\n", false}}) {
    SCOPED_TRACE(c.Text);
    auto form = Open(c.Text);
    form->HideSettingsCheck->setChecked(true);
    EXPECT_EQ(Visible(*form, 2), !c.Folds);
  }
}

} // namespace
