// Block openers and their options, continued statements and their places, the cover directive.

#include "interpreter/BlockSyntax.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Feeds plain lines to the block syntax functions and compares the flags, joined statements,
// source places and error texts they give. ErrorOf and HeaderError return the message of the
// exception, or an empty text if none was raised. Headers go through both ParseBlockHeader, which
// raises on wrong options, and IsBlockStart, which reports the opener without raising. Joining
// returns one entry for each input line, which lets later messages count lines as the user typed
// them.
std::string ErrorOf(const std::vector<std::string>& lines) {
  try {
    JoinContinuedStatements(lines);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Only the message matters here, so the parsed flag and size are dropped.
std::string HeaderError(const std::string& line) {
  bool hidden = false;
  double size = 0;
  try {
    ParseBlockHeader(line, hidden, size);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(BlockSyntax, OpenersAndTheirOptions) {
  struct Case {
    std::string line;
    bool opener;
    bool hidden;
    // Zero stands for a header without a size, and also for a line that is no opener.
    double size;
  };
  // The word after >> decides: "hidden" or "size" makes an opener, while ">> note" and ">> Hidden"
  // are ordinary lines. A blank or tab must follow the >>, and a << on the same line rules out an
  // opener. Both size limits, 6 and 48, are accepted.
  const Case cases[] = {
      {">>", true, false, 0},          {"  >>  ", true, false, 0},       {">> hidden", true, true, 0},
      {">> size 10", true, false, 10}, {">> size 10 hidden", true, true, 10}, {">>\thidden", true, true, 0},
      {">> hidden size 6", true, true, 6}, {">> size 48", true, false, 48}, {">>hidden", false, false, 0},
      {">> note", false, false, 0},    {">> Hidden", false, false, 0},   {">> x <<", false, false, 0},
      {">> hidden <<", false, false, 0}, {"<<", false, false, 0},        {"x = 1", false, false, 0},
  };
  for (const Case& c : cases) {
    // Both start with values that no plain row expects, so lines that are no openers also prove
    // that the outputs are reset to false and 0.
    bool hidden = true;
    double size = -1;
    EXPECT_EQ(ParseBlockHeader(c.line, hidden, size), c.opener) << c.line;
    EXPECT_EQ(hidden, c.hidden) << c.line;
    EXPECT_EQ(size, c.size) << c.line;
    bool startHidden = true;
    EXPECT_EQ(IsBlockStart(c.line, startHidden), c.opener) << c.line;
    EXPECT_EQ(startHidden, c.hidden) << c.line;
  }
  std::vector<std::string> words;
  EXPECT_TRUE(SplitHeaderOptions(">>  size\t12   hidden ", words));
  EXPECT_EQ(words, (std::vector<std::string>{"size", "12", "hidden"}));
  EXPECT_TRUE(SplitHeaderOptions(">>", words));
  // The three words of the previous call must be cleared, not kept or added to.
  EXPECT_TRUE(words.empty());
}

TEST(BlockSyntax, WrongHeadersRaiseButStillOpenBlocks) {
  struct Case {
    std::string line;
    std::string message;
    // What IsBlockStart reports in spite of the error. ">> size 10 HIDDEN" raises in the parser,
    // yet the block counts as hidden.
    bool hidden;
  };
  // Numbers outside 6 to 48, infinity included, get the range message. A missing or unreadable
  // number, such as 1,5 with a decimal comma, gets the usage message instead.
  const Case cases[] = {
      {">> size 5", "Calculation block: font size must be between 6 and 48 pt.", false},
      {">> size 48.5", "Calculation block: font size must be between 6 and 48 pt.", false},
      {">> size inf", "Calculation block: font size must be between 6 and 48 pt.", false},
      {">> size", "Calculation block: use >> size 12 with a font size between 6 and 48 pt.", false},
      {">> size big", "Calculation block: use >> size 12 with a font size between 6 and 48 pt.", false},
      {">> size 1,5", "Calculation block: use >> size 12 with a font size between 6 and 48 pt.", false},
      {">> hidden hidden", "Calculation block: hidden can be specified only once.", true},
      {">> size 10 size 12", "Calculation block: size can be specified only once.", false},
      {">> hidden note", "Calculation block: use >> size 12, >> hidden, or >> hidden size 12.", true},
      {">> size 10 HIDDEN", "Calculation block: use >> size 12, >> hidden, or >> hidden size 12.", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HeaderError(c.line), c.message) << c.line;
    // Starts as the opposite of the expected value, so an output left untouched fails the check.
    bool hidden = !c.hidden;
    EXPECT_TRUE(IsBlockStart(c.line, hidden)) << c.line;
    EXPECT_EQ(hidden, c.hidden) << c.line;
  }
}

TEST(BlockSyntax, JoinsContinuedStatements) {
  struct Case {
    std::vector<std::string> lines;
    // As long as the input: the whole statement stands at its first line, and the lines it
    // absorbed become empty.
    std::vector<std::string> joined;
  };
  // A line break inside square brackets acts as a row separator, but inside parentheses it does
  // not: "y = f(2" and ")" join without a semicolon.
  const Case cases[] = {
      // Matrix rows over two lines get a row separator.
      {{"A = [1 2", "3 4]"}, {"A = [1 2; 3 4]", ""}},
      // Rows between an opening line and a closing line get separators only between them.
      {{"M = [", "1 2", "3 4", "];"}, {"M = [ 1 2; 3 4 ];", "", "", ""}},
      {{"M = [1 2", "3 4", "% last row above", "  ]"}, {"M = [1 2; 3 4 ]", "", "", ""}},
      // A separator the user typed stays.
      {{"M = [1 2;", "]"}, {"M = [1 2; ]", ""}},
      // No separator after an operator or a comma.
      {{"A = [1 +", "2]"}, {"A = [1 + 2]", ""}},
      {{"A = [1,", "2]"}, {"A = [1, 2]", ""}},
      // "..." across a comment line and an empty line.
      {{"x = 1 + ...", "% note", "", "  2"}, {"x = 1 + 2", "", "", ""}},
      // Unit and description tails stay; keyword comments go.
      {{"F = 3*kN % kN % Axial force"}, {"F = 3*kN % kN % Axial force"}},
      {{"if x > 1 % large"}, {"if x > 1"}},
      {{"x = 2; % set x"}, {"x = 2;"}},
      {{"y = f(2 % two", ")"}, {"y = f(2 )", ""}},
      {{"v = [1 % one", "2]"}, {"v = [1; 2]", ""}},
      // Transposes and strings.
      {{"B = A' + x'' + [1 2]' + (a)' + b.'"}, {"B = A' + x'' + [1 2]' + (a)' + b.'"}},
      {{"printf('it''s 100%% %d', 3)"}, {"printf('it''s 100%% %d', 3)"}},
      {{"disp(\"a % b\")"}, {"disp(\"a % b\")"}},
      // Brackets inside strings are not counted.
      {{"disp('(')", "z = 1"}, {"disp('(')", "z = 1"}},
      {{"% only a comment", ""}, {"", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinContinuedStatements(c.lines), c.joined) << c.lines[0];
}

TEST(BlockSyntax, JoinedStatementsKnowWhereTheirPiecesCameFrom) {
  // Holds one list for each input line, found by the index of the statement's first line.
  std::vector<std::vector<TStatementPiece>> pieces;
  const std::vector<std::string> joined =
      JoinContinuedStatements({"x = 1", "M = [1 2", "", "\t  3 +", "  4]"}, pieces);
  ASSERT_EQ(joined[1], "M = [1 2; 3 + 4]");
  EXPECT_TRUE(pieces[0].empty());  // a statement on one line has no pieces
  ASSERT_EQ(pieces[1].size(), 3u);
  const struct {
    // Counts from 0 in the joined text, while lines and columns in the place count from 1. Offset
    // 12 is two past the piece that starts at offset 10 in column 4, hence column 6. A tab counts
    // as one column.
    size_t Offset;
    const char* Place;
  } places[] = {
      {0, "calculation line 2, column 1"},   // "M"
      {7, "calculation line 2, column 8"},   // "2"
      {10, "calculation line 4, column 4"},  // "3" after a tab and two blanks
      {12, "calculation line 4, column 6"},  // "+"
      {15, "calculation line 5, column 4"},  // "]"
  };
  for (const auto& p : places) EXPECT_EQ(StatementPlace(pieces[1], p.Offset), p.Place) << p.Offset;
}

TEST(BlockSyntax, MalformedStatementsNameTheirLine) {
  EXPECT_EQ(ErrorOf({"x = 1", "s = 'abc"}), "calculation line 2: Unclosed string literal.");
  EXPECT_EQ(ErrorOf({"s = \"a\" + \"b"}), "calculation line 1: Unclosed string literal.");
  EXPECT_EQ(ErrorOf({"x = 1", "", "y = (1))"}), "calculation line 3: Unbalanced brackets or parentheses.");
  EXPECT_EQ(ErrorOf({"v = 1]"}), "calculation line 1: Unbalanced brackets or parentheses.");
  EXPECT_EQ(ErrorOf({"a = 1", "y = f(1,", "2"}), "calculation line 2: Incomplete continued statement.");
  EXPECT_EQ(ErrorOf({"x = 1 + ..."}), "calculation line 1: Incomplete continued statement.");
}

TEST(BlockSyntax, CoverDirectiveOutsideFrontMatterAndBlocks) {
  const std::string text = "---\n@cover\n---\n>>\n@cover\n<<\n@cover\ntext\r\n@cover \r";
  std::vector<TCoverLine> lines = ScanCoverLines(text);
  ASSERT_EQ(lines.size(), 9u);
  std::vector<bool> marks;
  for (const TCoverLine& line : lines) marks.push_back(line.IsCover);
  // Only the seventh and ninth lines count: the second is in the front matter and the fifth in a
  // block. The ninth shows that a blank and a carriage return may follow the directive.
  EXPECT_EQ(marks, (std::vector<bool>{false, false, false, false, false, false, true, false, true}));
  EXPECT_TRUE(HasCoverDirective(text));
  // A text that already has the directive comes back untouched, carriage returns included.
  EXPECT_EQ(SetCoverDirective(text, true), text);
  // Removal takes out both directives but keeps the other two @cover lines. The rewritten text has
  // plain line feeds and ends with one.
  EXPECT_EQ(SetCoverDirective(text, false), "---\n@cover\n---\n>>\n@cover\n<<\ntext\n");

  EXPECT_FALSE(HasCoverDirective("# Title\n>> hidden\n@cover\n<<\n"));
  // The new directive goes to the top, followed by an empty line.
  EXPECT_EQ(SetCoverDirective("# Title\r\nbody", true), "@cover\n\n# Title\nbody\n");
  EXPECT_EQ(SetCoverDirective("", true), "@cover\n\n");
  // A byte-order mark hides the front matter from this scan.
  EXPECT_TRUE(HasCoverDirective("\xEF\xBB\xBF---\n@cover\n---\n"));
}
