// Colouring of .calc text: a line-by-line token scanner with a range carried from line to line
// (prose, calculation block, front matter), and the editor lexer that styles with it.
#pragma once

#include <QColor>
#include <Qsci/qscilexercustom.h>
#include <cstdint>
#include <string>

enum TCalcToken {
  ctText,
  ctHeading,
  ctKeyword,
  ctNumber,
  ctString,
  ctOperator,
  ctUnit,
  ctDescription,
  ctComment,
  ctMetadata,
};
inline constexpr int CalcTokenCount = ctMetadata + 1;

// Name, light and dark foreground and boldness of one token kind.
struct TCalcTokenStyle {
  const char* Name;
  QRgb Light;
  QRgb Dark;
  bool Bold;
};
const TCalcTokenStyle& CalcTokenStyle(TCalcToken kind);

// The scanner. Positions are byte offsets into the UTF-8 line, 0-based; characters are never
// decoded. The state kept between lines is Range together with the fold depth.
class TCalcScanner {
public:
  enum : std::int32_t { rgProse = 0, rgBlock = 1, rgFrontMatter = 2 };

  std::string Line;
  std::int32_t Run = 0;        // next unread byte
  std::int32_t TokenStart = 0; // first byte of the current token
  std::int32_t Range = rgProse;
  std::int32_t PercentCount = 0; // "%" signs met in the current statement of this line
  TCalcToken TokenKind = ctText;
  bool InDescription = false; // the next token is the text after a describing "%"
  bool HeaderLine = false;    // this line opens a calculation block
  // Fold depth before and after the current line; the front matter is the only fold block.
  std::int32_t FoldLevel = 0;
  std::int32_t LineFoldLevel = 0;
  bool LineOpensFold = false;

  void ResetRange();
  // The state after the current line, and its restoration before the next one.
  std::int32_t GetRange() const;
  void SetRange(std::int32_t value);

  // Takes one line (without its line end); lineNumber is 0-based. Scans the first token.
  void SetLine(const std::string& newValue, std::int32_t lineNumber);
  void Next();
  bool GetEol() const { return TokenStart >= static_cast<std::int32_t>(Line.size()); }
  std::string GetToken() const { return Line.substr(TokenStart, Run - TokenStart); }
  std::int32_t GetTokenPos() const { return TokenStart; }
  std::int32_t GetTokenLength() const { return Run - TokenStart; }
  TCalcToken GetTokenKind() const { return TokenKind; }

private:
  void ScanCalculation();
};

// The lexer of the source editor: styles the text with TCalcScanner, one style per token kind,
// stores the scanner state as each line's state and the fold level of the front matter.
class TCalcHighlighter : public QsciLexerCustom {
  Q_OBJECT
public:
  explicit TCalcHighlighter(QObject* owner = nullptr);

  // Foregrounds of the light or dark column, Heading and Keyword bold, on the editor background
  // of that scheme; the attached editor repaints.
  void ApplyTheme(bool dark);

  const char* language() const override;
  QString description(int style) const override;
  QColor defaultColor(int style) const override;
  QColor defaultPaper(int style) const override;
  QFont defaultFont(int style) const override;
  void styleText(int start, int end) override;

  TCalcScanner Scanner;

private:
  bool IsDark = false;
};
