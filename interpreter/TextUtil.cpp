// Trimming, line splitting, ASCII lower case and the replacement of ill-formed UTF-8.

#include "interpreter/TextUtil.h"

#include <cstddef>

std::string TrimText(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

std::vector<std::string> SplitTextLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(text.substr(start, i - start));
      ++i;
      if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string LowerAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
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
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  if (lead == 0xE0) low = 0xA0;
  else if (lead == 0xED) high = 0x9F;
  else if (lead == 0xF0) low = 0x90;
  else if (lead == 0xF4) high = 0x8F;
  std::size_t k = 1;
  while (length > 0 && k < static_cast<std::size_t>(length) && i + k < text.size()) {
    const auto c = static_cast<unsigned char>(text[i + k]);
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
