// The shared text helpers: replacement of ill-formed UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "interpreter/TextUtil.h"

namespace {

// Feeds well-formed and broken byte sequences to ToValidUtf8 and checks that its flag and
// IsValidUtf8 both agree with whether the text changed.
const std::string R = "\xEF\xBF\xBD"; // U+FFFD

// E2 82 begins a valid sequence, so the pair becomes one R. In E0 80 AF, 80 can't follow E0, so
// each byte gets its own.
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
    // Starts as true, so valid input passes only if the call clears it.
    bool replaced = true;
    EXPECT_EQ(ToValidUtf8(c.In, &replaced), c.Out) << c.Name;
    EXPECT_EQ(replaced, c.In != c.Out) << c.Name;
    EXPECT_EQ(IsValidUtf8(c.In), c.In == c.Out) << c.Name;
  }
  // The explicit length keeps the NUL, which is valid UTF-8 and must not end the text.
  EXPECT_EQ(ToValidUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

} // namespace
