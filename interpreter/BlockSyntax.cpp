// Block openers and their options, "@cover" directive lines, continued statements and trailing comments.

#include "interpreter/BlockSyntax.h"

#include <charconv>
#include <cmath>
#include "engine/CalcError.h"
#include "interpreter/ErrorLine.h"

namespace {

// Recognises the line-level syntax around calculation blocks by scanning characters, without
// parsing expressions. Header lines are split into words and then checked for options; the cover
// scan uses that check to skip blocks, and both cover functions work on the list it returns.
// Separately, the joiner merges continued lines into statements and records where each piece came
// from, and the place functions turn an offset in a joined statement back into a source line and
// column. No state outlives a call.
bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlankOrTab(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsBlankOrTab(text[i])) ++i;
    // Trailing blanks end the text without a word, and this test keeps an empty one out.
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// A number with "." as the decimal separator, the whole word consumed.
bool TryParseNumber(const std::string& word, double& value) {
  const char* first = word.data();
  const char* last = first + word.size();
  // std::from_chars accepts a minus sign but no plus sign, so a leading plus is skipped here.
  if (first != last && *first == '+') ++first;
  if (first == last) return false;
  auto [end, ec] = std::from_chars(first, last, value);
  // Requiring the end of the word rejects text such as "12pt", where only the 12 is a number.
  return ec == std::errc() && end == last;
}

[[noreturn]] void BlockError(const std::string& message) {
  throw ECalcError("Calculation block: " + message);
}

[[noreturn]] void LineError(size_t lineNumber, const std::string& message) {
  // A line number beyond the int32_t range becomes 0 in the exception's field; the message still
  // shows it in full.
  const int32_t line = lineNumber <= INT32_MAX ? static_cast<int32_t>(lineNumber) : 0;
  throw ELineError<ECalcError>(line, "calculation line " + std::to_string(lineNumber) + ": " + message);
}

bool IsLowerLetter(char c) { return c >= 'a' && c <= 'z'; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An apostrophe after a name, number, closing bracket, dot or quote is a
// transpose, not the start of a literal.
bool IsTransposeAfter(char before) {
  return IsAsciiLetter(before) || IsDigit(before) || before == '_' || before == ')' || before == ']' ||
         before == '.' || before == '\'';
}

// Compares the whole leading run of lower-case letters, so "if(x)" yields "if" and matches, while
// "format" does not pass for "for".
bool IsKeywordLine(const std::string& text) {
  size_t n = 0;
  while (n < text.size() && IsLowerLetter(text[n])) ++n;
  const std::string word = text.substr(0, n);
  static const char* const keywords[] = {"if",  "elseif", "else",     "for",    "while",      "function",
                                         "end", "endif",  "endfor",   "endwhile", "endfunction"};
  for (const char* keyword : keywords)
    if (word == keyword) return true;
  return false;
}

}  // namespace

// Decides whether a line is a header at all; only the first word is checked, the rest is left to
// ParseBlockHeader. A bare ">>" succeeds with no words, and words stays empty on failure.
bool SplitHeaderOptions(const std::string& line, std::vector<std::string>& words) {
  words.clear();
  const std::string t = TrimText(line);
  if (t == ">>") return true;
  if (t.size() <= 2 || t.compare(0, 2, ">>") != 0 || !IsBlankOrTab(t[2]) || t.find("<<") != std::string::npos)
    return false;
  std::vector<std::string> found = SplitWords(TrimText(t.substr(2)));
  if (found.empty() || (found[0] != "hidden" && found[0] != "size")) return false;
  words = std::move(found);
  return true;
}

// Returns false for a line that is no header and throws for a header with bad options. A fontSize
// of 0 means that no size was given.
bool ParseBlockHeader(const std::string& line, bool& hidden, double& fontSize) {
  hidden = false;
  fontSize = 0;
  std::vector<std::string> words;
  if (!SplitHeaderOptions(line, words)) return false;
  bool sawHidden = false;
  bool sawSize = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "hidden") {
      if (sawHidden) BlockError("hidden can be specified only once.");
      sawHidden = true;
      hidden = true;
    } else if (word == "size") {
      if (sawSize) BlockError("size can be specified only once.");
      sawSize = true;
      double value = 0;
      // The index test comes first, so a "size" at the end of the line does not read past the
      // words.
      if (i + 1 >= words.size() || !TryParseNumber(words[i + 1], value))
        BlockError("use >> size 12 with a font size between 6 and 48 pt.");
      // std::from_chars also reads "nan", which neither range comparison would catch, hence the
      // finite test.
      if (!std::isfinite(value) || value < 6 || value > 48) BlockError("font size must be between 6 and 48 pt.");
      fontSize = value;
      // Steps over the number, which would otherwise be taken for an unknown option.
      ++i;
    } else {
      BlockError("use >> size 12, >> hidden, or >> hidden size 12.");
    }
  }
  return true;
}

// A header with bad options still opens a block, so its body is not mistaken for document text:
// ">> size 99 Hidden" gives true, with hidden set.
bool IsBlockStart(const std::string& line, bool& hidden) {
  double fontSize = 0;
  try {
    return ParseBlockHeader(line, hidden, fontSize);
  } catch (const std::exception&) {
    std::vector<std::string> words;
    bool result = SplitHeaderOptions(line, words);
    // The failed parse may already have set hidden, so it is worked out afresh from the words,
    // this time ignoring case.
    hidden = false;
    for (const std::string& word : words)
      if (LowerAscii(word) == "hidden") hidden = true;
    return result;
  }
}

// Gives one entry for each line, in order. "@cover" counts only outside the front matter, which
// can open on the first line alone, and outside blocks; an unclosed one of either runs to the end
// of the text.
std::vector<TCoverLine> ScanCoverLines(const std::string& documentText) {
  std::vector<TCoverLine> result;
  bool inFront = false;
  bool inBlock = false;
  std::vector<std::string> lines = SplitTextLines(documentText);
  result.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    // The untrimmed text is kept, so that SetCoverDirective can write the line back with its
    // indentation.
    TCoverLine entry{std::move(lines[i]), false};
    const std::string t = TrimText(entry.Text);
    bool hidden = false;
    if (i == 0 && t == "---") {
      inFront = true;
    } else if (inFront) {
      if (t == "---") inFront = false;
    } else if (inBlock) {
      if (t == "<<") inBlock = false;
    } else if (IsBlockStart(t, hidden)) {
      inBlock = true;
    } else if (t == "@cover") {
      entry.IsCover = true;
    }
    result.push_back(std::move(entry));
  }
  return result;
}

bool HasCoverDirective(const std::string& documentText) {
  for (const TCoverLine& line : ScanCoverLines(documentText))
    if (line.IsCover) return true;
  return false;
}

std::string SetCoverDirective(const std::string& documentText, bool enabled) {
  std::vector<TCoverLine> lines = ScanCoverLines(documentText);
  bool has = false;
  for (const TCoverLine& line : lines) has = has || line.IsCover;
  // Nothing to change returns the text as it came, without rebuilding its line ends.
  if (has == enabled) return documentText;
  std::string result;
  if (enabled) result = "@cover\n\n";
  for (const TCoverLine& line : lines) {
    // Reached only when the directive is being removed; every "@cover" line found goes, not just
    // the first.
    if (line.IsCover) continue;
    result += line.Text;
    result += '\n';
  }
  return result;
}

std::vector<std::string> JoinContinuedStatements(const std::vector<std::string>& lines) {
  std::vector<std::vector<TStatementPiece>> pieces;
  return JoinContinuedStatements(lines, pieces);
}

// The result keeps one slot for each input line: a statement goes to the slot of its first line
// and the others stay empty, so an index still names a source line. "x = [1 2" followed by "3 4]"
// gives "x = [1 2; 3 4]" and "", with pieces at offsets 0 and 10.
std::vector<std::string> JoinContinuedStatements(const std::vector<std::string>& lines,
                                                 std::vector<std::vector<TStatementPiece>>& pieces) {
  std::vector<std::string> result(lines.size());
  pieces.assign(lines.size(), {});
  std::string pending;
  std::vector<TStatementPiece> pendingPieces;
  bool separatorAdded = false;  // pending ends with a row separator the joiner put there
  size_t start = 0;
  int squareDepth = 0;
  int parenDepth = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string t = TrimText(lines[i]);
    // Blank and comment lines are passed over even inside an open statement, without ending it.
    if (t.empty() || t[0] == '%') continue;
    if (pending.empty()) start = i;
    const bool keywordLine = IsKeywordLine(t);
    std::string clean;
    char quote = 0;
    bool continued = false;
    char previous = 0;
    size_t k = 0;
    while (k < t.size()) {
      const char c = t[k];
      if (quote != 0) {
        clean += c;
        if (c == quote) {
          if (k + 1 < t.size() && t[k + 1] == quote) {
            // A doubled quote is a quote character within the literal, so both are copied and the
            // literal stays open.
            clean += t[k + 1];
            ++k;
          } else {
            quote = 0;
          }
        }
      } else if (c == '\'' && k > 0 && IsTransposeAfter(t[k - 1])) {
        // In [a' 'b'] the first apostrophe follows a name and is copied as a transpose; the second
        // follows a blank and opens a literal.
        clean += c;
      } else if (c == '\'' || c == '"') {
        quote = c;
        clean += c;
      } else if (t.compare(k, 3, "...") == 0) {
        continued = true;
        break;
      } else if (c == '%') {
        // A comment is dropped where later text may be joined behind it, on keyword lines and
        // after a semicolon. Otherwise it stays in the statement, where FindTrailingComment can
        // find it: "x = 5 % note" keeps it, "x = 5; % note" does not.
        if (keywordLine || squareDepth > 0 || parenDepth > 0 || previous == ';') break;
        clean += t.substr(k);
        break;
      } else {
        clean += c;
        if (c == '(') ++parenDepth;
        if (c == ')') --parenDepth;
        if (c == '[') ++squareDepth;
        if (c == ']') --squareDepth;
      }
      if (!IsBlankOrTab(c)) previous = c;
      ++k;
    }
    // The quote state starts anew on each line, so a literal cannot span lines.
    if (quote != 0) LineError(i + 1, "Unclosed string literal.");
    if (squareDepth < 0 || parenDepth < 0) LineError(i + 1, "Unbalanced brackets or parentheses.");
    // A line that closes the brackets ends the last row: no separator before it.
    if (separatorAdded && t[0] == ']') pending.pop_back();
    separatorAdded = false;
    if (!pending.empty()) pending += ' ';
    // The line is trimmed, so its text starts at its first character that is
    // no blank or control character.
    size_t column = 0;
    while (column < lines[i].size() && static_cast<unsigned char>(lines[i][column]) < 33) ++column;
    // Recorded after the joining blank and before the text is added, so the offset is that of the
    // piece's first character.
    pendingPieces.push_back(TStatementPiece{pending.size(), static_cast<int32_t>(i), column});
    pending += TrimText(clean);
    if (continued || squareDepth > 0 || parenDepth > 0) {
      if (squareDepth > 0 && parenDepth == 0 && !continued && !pending.empty()) {
        static const std::string noSeparator = "*+,-/;[^\\";
        // A line ending in an operator, comma, semicolon or opening bracket carries on the row or
        // already separates it. Line breaks inside parentheses or after "..." add no separator
        // either.
        if (noSeparator.find(pending.back()) == std::string::npos) {
          pending += ';';
          separatorAdded = true;
        }
      }
      continue;
    }
    result[start] = pending;
    // A statement from a single line leaves its list empty, for which StatementPlace returns an
    // empty text.
    if (pendingPieces.size() > 1) pieces[start] = std::move(pendingPieces);
    pendingPieces.clear();
    pending.clear();
  }
  // Input ended with a bracket or "..." still open; the error names the line where the statement
  // began.
  if (!pending.empty()) LineError(start + 1, "Incomplete continued statement.");
  return result;
}

// Follows the joiner's rules for quotes and transposes and ignores a percent sign inside brackets.
// For "y = 'a%b' % note" it returns 10, not 6.
size_t FindTrailingComment(const std::string& statement) {
  char quote = 0;
  int depth = 0;
  for (size_t k = 0; k < statement.size(); ++k) {
    const char c = statement[k];
    if (quote != 0) {
      if (c == quote) {
        if (k + 1 < statement.size() && statement[k + 1] == quote)
          ++k;
        else
          quote = 0;
      }
      continue;
    }
    if (c == '\'' && k > 0 && IsTransposeAfter(statement[k - 1])) continue;
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      --depth;
    } else if (c == '%' && depth == 0) {
      return k;
    }
  }
  return std::string::npos;
}

// Finds the last piece that starts at or before the offset, relying on ascending offsets. The list
// must not be empty, and the reference points into it.
const TStatementPiece& PieceAt(const std::vector<TStatementPiece>& pieces, size_t offset) {
  size_t k = 0;
  while (k + 1 < pieces.size() && pieces[k + 1].Offset <= offset) ++k;
  return pieces[k];
}

size_t StatementColumn(const std::vector<TStatementPiece>& pieces, size_t offset) {
  const TStatementPiece& piece = PieceAt(pieces, offset);
  // Both values count from 0. For a piece at offset 10 and column 2, offset 12 gives 2 + 2 = 4.
  // The comparison keeps the unsigned difference from wrapping.
  return piece.Column + (offset > piece.Offset ? offset - piece.Offset : 0);
}

std::string StatementPlace(const std::vector<TStatementPiece>& pieces, size_t offset) {
  if (pieces.empty()) return {};
  const TStatementPiece& piece = PieceAt(pieces, offset);
  return "calculation line " + std::to_string(piece.Line + 1) + ", column " +
         std::to_string(StatementColumn(pieces, offset) + 1);
}
