// The expression token scanner: token splitting, blanks and positions, and where a blank ends an array element.

#include "document/MathTokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the scanner over short expressions and compares its tokens, positions and blank flags with
// written-out lists. A scanner starts before the first token, so Next must be called once before
// anything is asked, and AtEnd is tested before each use. The two blank rules ask the scanner
// about its current token and decide whether a blank there begins a new array element.
std::vector<std::string> Tokens(const std::string& text) {
  TMathTokenizer t(text);
  std::vector<std::string> out;
  for (t.Next(); !t.AtEnd(); t.Next()) out.push_back(t.Token());
  return out;
}

using V = std::vector<std::string>;

TEST(MathTokenizer, SplitsTokens) {
  struct Case {
    std::string text;
    V tokens;
  } cases[] = {
      {"a == b ~= c != d <= e >= f", {"a", "==", "b", "~=", "c", "!=", "d", "<=", "e", ">=", "f"}},
      {"a&&b||c&d|e", {"a", "&&", "b", "||", "c", "&", "d", "|", "e"}},
      {"2.*x", {"2", ".*", "x"}},
      {"A.'+B'", {"A", ".'", "+", "B", "'"}},
      {"a./b.\\c.^2", {"a", "./", "b", ".\\", "c", ".^", "2"}},
      {"1.5e-3", {"1.5e-3"}},
      {"2E+10m", {"2E+10", "m"}},
      {".5 3.", {".5", "3."}},
      {"F_Ed_x(2)", {"F_Ed_x", "(", "2", ")"}},
      {"_x1 x_", {"_x1", "x_"}},
      {"[1;2]", {"[", "1", ";", "2", "]"}},
      {"µ", {"\xC2", "\xB5"}},
      {"", {}},
      {" \t ", {}},
  };
  // A dot goes with the operator in "2.*x" but with the number in "3.". In "2E+10m" the number
  // takes its exponent and stops at the m. The scan works on bytes, so the two UTF-8 bytes of µ
  // become two tokens.
  for (const Case& c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST(MathTokenizer, TracksBlanksAndPositions) {
  TMathTokenizer t("a  -b\t(c)");
  t.Next();
  EXPECT_FALSE(t.SpaceBefore());
  // Looks past the blanks without moving on, so the next token is still the minus.
  EXPECT_EQ(t.NextNonBlank(), '-');
  t.Next();
  EXPECT_EQ(t.Token(), "-");
  EXPECT_TRUE(t.SpaceBefore());
  // "a" is at 0 and two blanks follow, so the minus is at 3. The start excludes the blanks.
  EXPECT_EQ(t.TokenStart(), 3u);
  EXPECT_EQ(t.CharAfterToken(), 'b');
  t.Next();
  EXPECT_FALSE(t.SpaceBefore());
  EXPECT_TRUE(t.IsIdentifier());
  EXPECT_EQ(t.NextNonBlank(), '(');
  t.Next();
  EXPECT_TRUE(t.SpaceBefore());
  EXPECT_EQ(t.Token(), "(");
  t.Next();
  t.Next();
  t.Next();
  EXPECT_TRUE(t.AtEnd());
  // Past the end the scanner answers with a zero character, so callers can look ahead without a
  // length check.
  EXPECT_EQ(t.CharAfterToken(), '\0');
}

// For every token of the text: "s" where a blank ends an element at a sign, "o" where it ends one at an
// operand, "." where neither.
std::string ElementEnds(const std::string& text) {
  // The sign rule is asked first, so a token that meets both rules is marked "s".
  TMathTokenizer t(text);
  std::string out;
  for (t.Next(); !t.AtEnd(); t.Next())
    out += BlankEndsElementAtSign(t) ? 's' : BlankEndsElementAtOperand(t) ? 'o' : '.';
  return out;
}

TEST(MathTokenizer, ABlankEndsAnElementBeforeASignedOrNewOperand) {
  struct Case {
    std::string text, ends;
  } cases[] = {
      {"a -b", ".s."},   {"a - b", "..o"}, {"a-b", "..."},   {"a\t-\tb", "..o"},
      {"a\t+b", ".s."},  {"a b", ".o"},    {"2 m", ".."},    {"2 kN", ".."},
      {"a (b)", ".o.."}, {"a _x", ".o"},   {"a 3", ".o"},    {"a .5", ".."},
      {"a *b", "..."},   {"a ' b", "..o"}, {"a ==b", "..."}, {"a -", ".s"},
  };
  // "a -b" splits at the sign, while "a - b" does not because a blank follows the sign. The b
  // there is still marked "o": the operand rule does not look at the token before it, so its
  // caller must know that an operand was already complete. In "2 m" the blank ends nothing.
  for (const Case& c : cases) EXPECT_EQ(ElementEnds(c.text), c.ends) << c.text;
}

}  // namespace
