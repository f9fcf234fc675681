// The shared text helpers: trimming, prefixes, replacing, splitting, case, formatting and the
// replacement of ill-formed UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/TextUtil.h"

namespace {

// Table-driven checks of the text helpers: most tests list inputs with their expected outputs and
// loop over them, printing the input or a case name on failure. The UTF-8 table runs ToValidUtf8
// and IsValidUtf8 on the same rows, and the trimming table runs three helpers beside TrimOf, so
// one row shows where they agree and where they differ. The tests share only this constant, from
// which the expected repaired strings are built.
const std::string R = "\xEF\xBF\xBD"; // U+FFFD

// The number of replacements depends on how far a sequence was well formed. E2 82 is a proper
// start of a three-byte character, so it yields one mark, while in E0 80 AF the 80 may not follow
// E0, so each byte gets its own.
TEST(TextUtil, IllFormedUtf8IsReplacedOncePerMaximalPart) {
  const struct {
    const char* Name;
    std::string In;
    std::string Out;
  } cases[] = {
      {"ASCII", "plain text", "plain text"},
      {"two to four bytes", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a UTF-16 byte order mark", "\xFF\xFE" "A", R + R + "A"},
      {"a stray continuation byte", "a\x80z", "a" + R + "z"},
      {"a truncated sequence at the end", "ab\xE2\x82", "ab" + R},
      {"a truncated sequence before ASCII", "\xE2\x82x", R + "x"},
      {"an overlong form", "\xC0\xAF", R + R},
      {"an overlong three-byte form", "\xE0\x80\xAF", R + R + R},
      {"a surrogate", "\xED\xA0\x80", R + R + R},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
      {"the largest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    // Starting from true makes the unchanged rows prove that the flag is actively set to false,
    // not just left alone.
    bool replaced = true;
    EXPECT_EQ(ToValidUtf8(c.In, &replaced), c.Out) << c.Name;
    EXPECT_EQ(replaced, c.In != c.Out) << c.Name;
    EXPECT_EQ(IsValidUtf8(c.In), c.In == c.Out) << c.Name;
  }
  // The explicit length keeps the NUL inside the string; built from the bare literal, both sides
  // would end after "a".
  EXPECT_EQ(ToValidUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

// The control bytes trimmed by default are those up to the blank: 01, 1F and NUL go, but 7F stays.
// The no-break space C2 A0 stays too, since trimming works on bytes and neither of its bytes is in
// the set.
TEST(TextUtil, TrimmingRemovesTheChosenBytesAtTheEndsOnly) {
  const struct {
    std::string In;
    std::string Trimmed;  // blanks and control characters
    std::string Start;    // the same at the start only
    std::string Spaces;   // only " \t\r\n"
  } cases[] = {
      {"", "", "", ""},
      {" \t\r\n", "", "", ""},
      {"  a b  ", "a b", "a b  ", "a b"},
      {"\x01\x1f" "x" "\x7f", "x\x7f", "x\x7f", "\x01\x1f" "x" "\x7f"},
      {"\f\vname\f", "name", "name\f", "\f\vname\f"},
      {std::string("\0a\0", 3), "a", std::string("a\0", 2), std::string("\0a\0", 3)},
      {"\xC2\xA0" "\xC3\xA9 ", "\xC2\xA0" "\xC3\xA9", "\xC2\xA0" "\xC3\xA9 ", "\xC2\xA0" "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimText(c.In), c.Trimmed) << c.In;
    EXPECT_EQ(TrimView(c.In), c.Trimmed) << c.In;
    EXPECT_EQ(TrimStartView(c.In), c.Start) << c.In;
    // TrimOf removes only the bytes it is given, so form feeds, vertical tabs and NULs survive
    // here although TrimText drops them.
    EXPECT_EQ(TrimOf(c.In, " \t\r\n"), c.Spaces) << c.In;
  }
  EXPECT_EQ(TrimOf("\f x \v", " \t\r\n\f\v"), "x");
}

// An empty part matches every text, even an empty one, and a part longer than the text never
// matches.
TEST(TextUtil, PrefixesAndSuffixesCompareWholeBytes) {
  const struct {
    std::string Text, Part;
    bool Starts, Ends;
  } cases[] = {
      {"abc", "", true, true},        {"", "", true, true},         {"", "a", false, false},
      {"abc", "ab", true, false},     {"abc", "bc", false, true},   {"abc", "abc", true, true},
      {"ab", "abc", false, false},    {"Abc", "ab", false, false},  {"a\nb", "\nb", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StartsWith(c.Text, c.Part), c.Starts) << c.Text << " / " << c.Part;
    EXPECT_EQ(EndsWith(c.Text, c.Part), c.Ends) << c.Text << " / " << c.Part;
  }
}

// The empty word gets no special treatment: it is found only when the list contains it.
TEST(TextUtil, IsOneOfComparesWholeWords) {
  EXPECT_TRUE(IsOneOf("hold", {"grid", "hold"}));
  EXPECT_FALSE(IsOneOf("hol", {"grid", "hold"}));
  EXPECT_FALSE(IsOneOf("Hold", {"grid", "hold"}));
  EXPECT_FALSE(IsOneOf("", {}));
  EXPECT_TRUE(IsOneOf("", {"a", ""}));
}

// The search resumes behind each match: in "aaa" the first "aa" becomes "b" and the single "a"
// left over stays, giving "ba". An empty search text changes nothing.
TEST(TextUtil, ReplaceAllReplacesLeftToRightWithoutSearchingTheReplacement) {
  const struct {
    std::string Text, From, To, Out;
  } cases[] = {
      {"a.b.c", ".", "::", "a::b::c"},
      {"aaa", "aa", "b", "ba"},
      {"xx", "x", "xx", "xxxx"},
      {"abc", "", "z", "abc"},
      {"abc", "d", "z", "abc"},
      {"](a)(a)", "(a)", "", "]"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceAll(c.Text, c.From, c.To), c.Out) << c.Text;
}

// CR LF counts as one end but LF CR as two. So "a\r\r\n" is "a", ended by the first CR, then an
// empty line ended by the CR LF pair.
TEST(TextUtil, LinesEndAtLfCrOrCrLfAndAFinalEndAddsNoLine) {
  const struct {
    std::string In;
    std::vector<std::string> Lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\n\n", {"a", ""}},
      {"\n", {""}},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\r\n", {"a", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitTextLines(c.In), c.Lines) << c.In;
}

// The result has one part more than there are separators, so empty text gives one empty part,
// where SplitTextLines gives none.
TEST(TextUtil, SplitAtKeepsEmptyPartsAtBothEnds) {
  const struct {
    std::string In;
    std::vector<std::string> Parts;
  } cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a,b", {"a", "b"}},
      {",a,,b,", {"", "a", "", "b", ""}},
      {",", {"", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitAt(c.In, ','), c.Parts) << c.In;
}

TEST(TextUtil, CaseChangesTouchOnlyAsciiLetters) {
  // The characters @, [, ` and { directly border the letter ranges in ASCII, so a range that is
  // one too wide shows up here.
  EXPECT_EQ(LowerAscii("AbZ.CALC 09_@[`"), "abz.calc 09_@[`");
  EXPECT_EQ(UpperAscii("abz.Calc 09_`{\xC3\xA9"), "ABZ.CALC 09_`{\xC3\xA9");
  EXPECT_EQ(LowerAscii("\xC3\x89T\xC3\x89"), "\xC3\x89t\xC3\x89");  // É stays
  EXPECT_EQ(LowerAscii('Q'), 'q');
  EXPECT_EQ(LowerAscii('@'), '@');
  EXPECT_EQ(LowerAscii('\xC9'), '\xC9');
}

TEST(TextUtil, FormatTextFormatsIntegersAndStringsOfAnyLength) {
  EXPECT_EQ(FormatText("%d of %s", 3, "five"), "3 of five");
  EXPECT_EQ(FormatText("%s", ""), "");
  // The 1002-character result must come back whole, which a result cut to a short buffer would
  // not.
  const std::string longText(1000, 'x');
  EXPECT_EQ(FormatText("[%s]", longText.c_str()), "[" + longText + "]");
}

} // namespace
