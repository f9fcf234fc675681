#pragma once
// Line structure of a .calc document: calculation block openers, the "@cover"
// directive and the joining of continued statements inside a block.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/TextUtil.h"

// True when Line opens a calculation block (">>" alone or followed by option
// words whose first is hidden or size); Words receives the option words.
bool SplitHeaderOptions(const std::string& line, std::vector<std::string>& words);

// True for a block opener, with the hidden flag and the size option (0 when
// absent); false for any other line. Throws "Calculation block: ..." for an
// opener whose options are wrong.
bool ParseBlockHeader(const std::string& line, bool& hidden, double& fontSize);

// The same decision as ParseBlockHeader, but never throws: a wrong header
// still counts as an opener.
bool IsBlockStart(const std::string& line, bool& hidden);

// One line of a document with its cover-directive mark.
struct TCoverLine {
  std::string Text;
  bool IsCover = false;
};

// The document split into lines (LF, CR or CRLF), with every "@cover" line
// outside the front matter and the calculation blocks marked.
std::vector<TCoverLine> ScanCoverLines(const std::string& documentText);

bool HasCoverDirective(const std::string& documentText);

// The text with its cover directive set; unchanged when it already agrees,
// otherwise normalised to LF line ends.
std::string SetCoverDirective(const std::string& documentText, bool enabled);

// One entry per input line: each statement at the index of its first line,
// every other entry empty. Throws "calculation line %d: ..." messages.
std::vector<std::string> JoinContinuedStatements(const std::vector<std::string>& lines);

// Where a piece of a joined statement came from: the text from Offset in the
// statement starts at Column (0-based) of block line Line (0-based).
struct TStatementPiece {
  size_t Offset = 0;
  int32_t Line = 0;
  size_t Column = 0;
};

// The same, and for every statement joined from several lines the pieces it
// is made of, in order (empty for the other entries).
std::vector<std::string> JoinContinuedStatements(const std::vector<std::string>& lines,
                                                 std::vector<std::vector<TStatementPiece>>& pieces);

// Offset of the "%" that starts a trailing comment of a statement: the first
// one outside quoted literals and brackets (a quote after a name, number,
// closing bracket, dot or quote is a transpose); npos when there is none.
size_t FindTrailingComment(const std::string& statement);

// The piece of a joined statement that holds `offset` (pieces not empty).
const TStatementPiece& PieceAt(const std::vector<TStatementPiece>& pieces, size_t offset);

// The 0-based column of its block line at which an offset in a joined
// statement stands (pieces not empty).
size_t StatementColumn(const std::vector<TStatementPiece>& pieces, size_t offset);

// "calculation line L, column C" (both 1-based) of an offset in a joined
// statement; "" without pieces.
std::string StatementPlace(const std::vector<TStatementPiece>& pieces, size_t offset);

