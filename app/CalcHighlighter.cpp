// The .calc token scanner (keywords, ranges and fold depth from line to line) and the editor lexer.

#include "app/CalcHighlighter.h"

#include <Qsci/qsciscintilla.h>
#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/Units.h"
#include "interpreter/BlockSyntax.h"
#include "base/TextUtil.h"

namespace {

// Splits .calc lines into coloured tokens and feeds them to the editor. styleText restores the
// scanner from the state stored for the previous line, gives it one line at a time and styles
// token after token until the line is used up. SetLine settles what concerns the whole line, Next
// deals with markers, prose and front matter, and ScanCalculation handles the inside of a block.
// The state left at the end of a line is stored with it, so lines have to be scanned from top to
// bottom. The rows of this table follow the order of TCalcToken, whose values also serve as style
// numbers.
const TCalcTokenStyle TokenStyles[CalcTokenCount] = {
    {"Text", 0x202020, 0xE8E8E8, false},        {"Heading", 0x143A85, 0x80D0FF, true},
    {"Keyword", 0x733BA0, 0xC5A9FF, true},      {"Number", 0xA04C18, 0xFFC780, false},
    {"String", 0x855B20, 0xF5D9A5, false},      {"Operator", 0x205080, 0x80C0E0, false},
    {"Unit", 0x007080, 0x80C9D9, false},        {"Description", 0x006400, 0x5CA85C, false},
    {"Comment", 0x696969, 0xA5ABA8, false},     {"Metadata", 0x703A85, 0xFFB5D9, false},
};

// The colours here carry no alpha byte; QColor built from a QRgb ignores alpha and is opaque.
const QRgb LightPaper = 0xFFFFFF;
const QRgb DarkPaper = 0x000000;

// Searched one by one, in this order.
const char* const Keywords[] = {
    "if",       "elseif",   "else",     "end",      "endif",   "for",          "endfor",  "while",
    "endwhile", "function", "endfunction", "return", "break",  "continue",     "disp",    "printf",
    "fprintf",  "polyout",  "include",  "true",     "false",   "plot",         "scatter", "stem",
    "stairs",   "bar",      "barh",     "area",     "hist",    "errorbar",     "semilogx", "semilogy",
    "loglog",   "fplot",    "nvparametric", "polar", "imagesc", "contour",     "legend",  "xlim",
    "ylim",     "xunit",    "yunit",    "xscale",   "yscale",  "axis",         "plotsize", "colorbar",
    "fill",     "figure",   "line",     "grid",     "hold",    "title",        "xlabel",  "ylabel",
    "on",       "off",
};
// Guards against a lost comma, which would silently join two neighbouring words into one literal.
// Adjust the number when adding a keyword.
static_assert(sizeof Keywords / sizeof Keywords[0] == 58);

bool IsKeyword(std::string_view word) {
  for (const char* keyword : Keywords)
    if (word == keyword) return true;
  return false;
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// strchr also finds the terminating NUL, so a zero byte has to be ruled out first.
bool IsOperatorByte(char c) { return c != '\0' && std::strchr("!&()*+,-/:;<=>@[\\]^|~", c) != nullptr; }

// Range in the low two bits, the fold depth above them.
constexpr std::int32_t RangeBits = 2;

} // namespace

const TCalcTokenStyle& CalcTokenStyle(TCalcToken kind) { return TokenStyles[kind]; }

// ---- Scanner ------------------------------------------------------------------------

void TCalcScanner::ResetRange() {
  Range = rgProse;
  FoldLevel = 0;
}

// Inside front matter at depth 1 this gives 2 | (1 << 2) = 6, and SetRange(6) splits it again into
// range 2 and depth 1. A further range value must still fit the two bits.
std::int32_t TCalcScanner::GetRange() const { return Range | (FoldLevel << RangeBits); }

void TCalcScanner::SetRange(std::int32_t value) {
  Range = value & ((1 << RangeBits) - 1);
  FoldLevel = value >> RangeBits;
}

void TCalcScanner::SetLine(const std::string& newValue, std::int32_t lineNumber) {
  TokenStart = 0;
  Run = 0;
  Line = newValue;
  std::string_view t = TrimView(Line);
  // A byte order mark can stand only at the start of the text and would hide the opening "---".
  if (lineNumber == 0 && t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
  const bool dashes = t == "---";

  // Taken before the depth changes, so the opening "---" is at level 0, while the lines below it
  // and the closing "---" are at level 1.
  LineFoldLevel = FoldLevel;
  LineOpensFold = false;
  if (dashes && lineNumber == 0) {
    LineOpensFold = true;
    ++FoldLevel;
  } else if (dashes && Range == rgFrontMatter && FoldLevel > 0) {
    --FoldLevel;
  }

  PercentCount = 0;
  InDescription = false;
  bool hidden = false;
  HeaderLine = Range == rgProse && IsBlockStart(Line, hidden);
  if (dashes) {
    if (Range == rgFrontMatter) Range = rgProse;
    else if (lineNumber == 0) Range = rgFrontMatter;
  }
  Next();
}

void TCalcScanner::Next() {
  // At the end of the line this makes TokenStart equal the length, which is what GetEol tests.
  // Every other path moves Run forward by at least one byte; otherwise the loop in styleText would
  // not end.
  TokenStart = Run;
  TokenKind = ctText;
  const std::int32_t length = static_cast<std::int32_t>(Line.size());
  if (Run >= length) return;
  const std::string_view line(Line);
  const auto pairIs = [&](const char* pair) { return line.substr(Run, 2) == pair; };

  // Looks at the start of the whole line, not at Run: a line whose first non-blank character is
  // "%" is one comment token, in prose as well as in a block.
  if (Range != rgFrontMatter && TrimStartView(line).substr(0, 1) == "%") {
    TokenKind = ctComment;
    Run = length;
    return;
  }
  if (InDescription) {
    TokenKind = ctDescription;
    while (Run < length && !pairIs("<<")) ++Run;
    if (Run > TokenStart) return;
    // Reached when "<<" directly follows the description or the "%" sign. No empty token is
    // returned; the code below takes the marker as an operator.
    InDescription = false;
  }
  if (pairIs(">>")) {
    Range = rgBlock;
    PercentCount = 0;
    Run += 2;
    TokenKind = ctOperator;
    return;
  }
  if (pairIs("<<")) {
    Range = rgProse;
    PercentCount = 0;
    Run += 2;
    TokenKind = ctOperator;
    return;
  }
  if (Range == rgFrontMatter) {
    TokenKind = ctMetadata;
    Run = length;
    return;
  }
  if (Range == rgProse) {
    if (TrimStartView(line).substr(0, 1) == "#") TokenKind = ctHeading;
    if (line[Run] == '@') TokenKind = ctKeyword;
    // Prose runs up to the next block opener. In "Area >> a = 2 << done" the tokens are "Area ",
    // then ">>", the calculation piece by piece, "<<" and " done". An opener at Run itself was
    // taken above, so the token is not empty.
    const std::size_t opener = line.find(">>", Run);
    Run = opener == std::string_view::npos ? length : static_cast<std::int32_t>(opener);
    return;
  }
  ScanCalculation();
}

void TCalcScanner::ScanCalculation() {
  const std::string_view line(Line);
  const std::int32_t length = static_cast<std::int32_t>(line.size());
  const char c = line[Run];
  if (c == '%') {
    ++PercentCount;
    TokenKind = ctOperator;
    ++Run;
    const std::size_t closer = line.find("<<", Run);
    const std::int32_t end = closer == std::string_view::npos ? length : static_cast<std::int32_t>(closer);
    // Counts the signs met so far plus those still ahead in this block. In "a = 5 % width" the
    // only sign starts a description. In "a = 5 % mm % width" the first sign sees a total of 2, so
    // "mm" is coloured as a unit, and the second starts the description.
    std::int32_t signs = PercentCount;
    for (std::int32_t i = Run; i < end; ++i)
      if (line[i] == '%') ++signs;
    if (signs == 1 || PercentCount >= 2) InDescription = true;
    return;
  }
  if (c == '"' || c == '\'') {
    ++Run;
    while (Run < length && line[Run] != c) ++Run;
    // Takes the closing quote. An unclosed string ends with the line, since no string state is
    // carried over.
    if (Run < length) ++Run;
    TokenKind = ctString;
    return;
  }
  if (c == '.' || IsDigit(c)) {
    ++Run;
    while (Run < length && (IsDigit(line[Run]) || line[Run] == '.')) ++Run;
    if (Run < length && (line[Run] == 'E' || line[Run] == 'e')) {
      ++Run;
      if (Run < length && (line[Run] == '+' || line[Run] == '-')) ++Run;
      while (Run < length && IsDigit(line[Run])) ++Run;
    }
    TokenKind = ctNumber;
    return;
  }
  if (IsLetter(c)) {
    while (Run < length && (IsLetter(line[Run]) || IsDigit(line[Run]))) ++Run;
    const std::string_view word = line.substr(TokenStart, Run - TokenStart);
    // The order decides: "hidden" and "size" are keywords only on a line that opens a block, and a
    // name directly followed by "(" counts as a call even if it is also a unit symbol.
    if (HeaderLine && (word == "hidden" || word == "size")) TokenKind = ctKeyword;
    else if (IsKeyword(word)) TokenKind = ctKeyword;
    else if (Run < length && line[Run] == '(') TokenKind = ctKeyword;
    else if (IsUnitSymbol(std::string(word)) || PercentCount == 1) TokenKind = ctUnit;
    else TokenKind = ctText;
    return;
  }
  // One byte at a time, so a non-ASCII character passes as several Text tokens of the same style.
  ++Run;
  TokenKind = IsOperatorByte(c) ? ctOperator : ctText;
}

// ---- Lexer --------------------------------------------------------------------------

TCalcHighlighter::TCalcHighlighter(QObject* owner) : QsciLexerCustom(owner) { ApplyTheme(false); }

const char* TCalcHighlighter::language() const { return "ZidazIvav Calc"; }

QString TCalcHighlighter::description(int style) const {
  // QScintilla takes an empty description to mean that the style number is not in use.
  if (style < 0 || style >= CalcTokenCount) return {};
  return QString::fromLatin1(TokenStyles[style].Name);
}

QColor TCalcHighlighter::defaultColor(int style) const {
  const TCalcTokenStyle& s = TokenStyles[style >= 0 && style < CalcTokenCount ? style : ctText];
  return QColor(IsDark ? s.Dark : s.Light);
}

QColor TCalcHighlighter::defaultPaper(int) const { return QColor(IsDark ? DarkPaper : LightPaper); }

QFont TCalcHighlighter::defaultFont(int style) const {
  QFont font = QsciLexer::defaultFont();
  font.setBold(style >= 0 && style < CalcTokenCount && TokenStyles[style].Bold);
  return font;
}

void TCalcHighlighter::ApplyTheme(bool dark) {
  // Has to be set before the calls below, because defaultColor and defaultPaper choose their
  // column by it.
  IsDark = dark;
  setDefaultColor(defaultColor(ctText));
  setDefaultPaper(defaultPaper(ctText));
  for (int style = 0; style < CalcTokenCount; ++style) {
    setColor(defaultColor(style), style);
    setPaper(defaultPaper(style), style);
    setFont(defaultFont(style), style);
  }
  // No editor is attached yet when the constructor calls this.
  if (QsciScintilla* attached = editor()) attached->viewport()->update();
}

void TCalcHighlighter::styleText(int start, int end) {
  QsciScintilla* ed = editor();
  if (!ed || end < start) return;
  const long firstLine = ed->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(start));
  const long lastLine = ed->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(end));
  const long documentEnd = ed->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
  // Styling restarts at the beginning of a line, even if start lies inside it, because the scanner
  // can resume only from a state stored at a line end.
  if (firstLine == 0) Scanner.ResetRange();
  else Scanner.SetRange(static_cast<std::int32_t>(
           ed->SendScintilla(QsciScintillaBase::SCI_GETLINESTATE, static_cast<unsigned long>(firstLine - 1))));
  for (long line = firstLine; line <= lastLine; ++line) {
    const long lineStart = ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const long lineEnd = ed->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
    long nextStart = ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line + 1));
    if (nextStart < lineEnd) nextStart = documentEnd; // the last line
    const QByteArray bytes = ed->bytes(static_cast<int>(lineStart), static_cast<int>(lineEnd));
    startStyling(static_cast<int>(lineStart));
    // The copy may carry a terminating NUL; only the line's own bytes count.
    const std::size_t lineLength = static_cast<std::size_t>(std::max(0L, lineEnd - lineStart));
    Scanner.SetLine(std::string(bytes.constData(), std::min(lineLength, static_cast<std::size_t>(bytes.size()))),
                    static_cast<std::int32_t>(line));
    while (!Scanner.GetEol()) {
      setStyling(Scanner.GetTokenLength(), Scanner.GetTokenKind());
      Scanner.Next();
    }
    // The line end bytes are not part of the scanned text but need a style too, so that styling
    // continues without a gap at the next line.
    if (nextStart > lineEnd) setStyling(static_cast<int>(nextStart - lineEnd), ctText);
    ed->SendScintilla(QsciScintillaBase::SCI_SETLINESTATE, static_cast<unsigned long>(line),
                      static_cast<long>(Scanner.GetRange()));
    // Scintilla counts fold levels from a base: the opening "---" gets the base level with the
    // header flag, and the lines it folds get base + 1.
    long level = QsciScintillaBase::SC_FOLDLEVELBASE + Scanner.LineFoldLevel;
    if (Scanner.LineOpensFold) level |= QsciScintillaBase::SC_FOLDLEVELHEADERFLAG;
    ed->SendScintilla(QsciScintillaBase::SCI_SETFOLDLEVEL, static_cast<unsigned long>(line), level);
  }
}
