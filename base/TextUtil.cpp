// Trimming, prefixes, replacing, line splitting, ASCII lower case, formatting and the replacement of
// ill-formed UTF-8.

#include "base/TextUtil.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>

// Plain byte-level helpers that keep no state between calls. The view functions narrow the
// caller's text without copying, so their results live only as long as that text; TrimText copies
// the narrowed view into a string of its own. Splitting and replacing walk the text once from left
// to right. ToValidUtf8 and IsValidUtf8 both step through the text with SequenceAt, so they cannot
// disagree on what is well formed.
std::string TrimText(std::string_view text) {
  const std::string_view trimmed = TrimView(text);
  return std::string(trimmed.data(), trimmed.size());
}

std::string_view TrimView(std::string_view text) {
  text = TrimStartView(text);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

std::string_view TrimStartView(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  return text;
}

std::string_view TrimOf(std::string_view text, std::string_view chars) {
  const size_t first = text.find_first_not_of(chars);
  // Text made up wholly of `chars` gives an empty view at its own end; without this return, substr
  // would throw on npos.
  if (first == std::string_view::npos) return text.substr(text.size());
  // "--a-b--" trimmed of "-" has first 2 and last 4, so 3 bytes remain: "a-b".
  return text.substr(first, text.find_last_not_of(chars) - first + 1);
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

bool EndsWith(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

bool IsOneOf(std::string_view text, std::initializer_list<std::string_view> words) {
  for (const std::string_view word : words)
    if (text == word) return true;
  return false;
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  // An empty `from` would be found at every position without moving `pos` on, and the loop would
  // never end.
  size_t hit = from.empty() ? std::string::npos : text.find(from);
  if (hit == std::string::npos) return text;
  std::string result;
  size_t pos = 0;
  // The search resumes behind the match in the source text: "aaa" with "aa" replaced by "b" gives
  // "ba".
  for (; hit != std::string::npos; pos = hit + from.size(), hit = text.find(from, pos)) {
    result.append(text, pos, hit - pos);
    result.append(to);
  }
  result.append(text, pos, std::string::npos);
  return result;
}

std::vector<std::string> SplitAt(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t hit = text.find(separator, start);
    // Neighbouring separators give empty parts: "a,,b" splits into "a", "" and "b", and "a," into
    // "a" and "".
    parts.emplace_back(text.data() + start, (hit == std::string_view::npos ? text.size() : hit) - start);
    if (hit == std::string_view::npos) return parts;
    start = hit + 1;
  }
}

std::vector<std::string> SplitTextLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      ++i;
      // The LF of a CRLF is consumed with its CR, else it would count as a second, empty line.
      if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
      start = i;
    } else {
      ++i;
    }
  }
  // After a final line end `start` equals the size, so nothing is added; empty text gives no lines
  // at all.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string LowerAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = LowerAscii(c);
  return result;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string UpperAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return result;
}

std::string FormatText(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // Measuring uses up the argument list it is given, so it runs on a copy and `args` stays fresh
  // for the writing pass.
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string result(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The extra byte is for the terminating zero, which lands on the string's own terminator. A
  // failed measurement (negative n) leaves the result empty.
  if (n > 0) std::vsnprintf(result.data(), result.size() + 1, fmt, args);
  va_end(args);
  return result;
}

namespace {

// The bytes from `i` that form one well-formed UTF-8 sequence, or, when they form none, the bytes of the
// maximal ill-formed part (at least one); `valid` tells which.
std::size_t SequenceAt(std::string_view text, std::size_t i, bool& valid) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) {
    valid = true;
    return 1;
  }
  // Length and the range of the second byte of a well-formed sequence; the others are 80..BF.
  int length = 0;
  unsigned char low = 0x80, high = 0xBF;
  // Stray continuation bytes, C0, C1 and F5..FF keep length 0 and come back as one invalid byte.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  // These leads narrow the second byte to shut out overlong forms (E0, F0), surrogates (ED) and
  // values beyond U+10FFFF (F4). E0 80 80 thus fails at its second byte and counts as three
  // ill-formed parts.
  if (lead == 0xE0) low = 0xA0;
  else if (lead == 0xED) high = 0x9F;
  else if (lead == 0xF0) low = 0x90;
  else if (lead == 0xF4) high = 0x8F;
  std::size_t k = 1;
  while (length > 0 && k < static_cast<std::size_t>(length) && i + k < text.size()) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    // The offending byte is not counted, so it is examined again as a possible lead: E2 82 41
    // gives one invalid part of 2 bytes, then a valid "A".
    if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) break;
    ++k;
  }
  valid = length > 0 && k == static_cast<std::size_t>(length);
  return k;
}

}  // namespace

std::string ToValidUtf8(const std::string& text, bool* replaced) {
  std::string out;
  out.reserve(text.size());
  bool any = false;
  // SequenceAt returns at least 1, which keeps this loop advancing on any input.
  for (std::size_t i = 0, k = 0; i < text.size(); i += k) {
    bool valid = false;
    k = SequenceAt(text, i, valid);
    if (valid) {
      out.append(text, i, k);
    } else {
      out += "\xEF\xBF\xBD";
      any = true;
    }
  }
  if (replaced) *replaced = any;
  return out;
}

bool IsValidUtf8(std::string_view text) {
  bool valid = true;
  for (std::size_t i = 0; valid && i < text.size();) i += SequenceAt(text, i, valid);
  return valid;
}
