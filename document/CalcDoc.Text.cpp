// Typst string literals.
#include "document/CalcDoc.Text.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char Specials[] = {'\\', '"', '\n'};

// The next `c` at or after `p`, or `end`.
const char* Find(const char* p, const char* end, char c) {
  const void* found = std::memchr(p, c, static_cast<std::size_t>(end - p));
  return found ? static_cast<const char*>(found) : end;
}

} // namespace

void AppendTypstString(std::string& out, std::string_view s, std::size_t room) {
  const char* p = s.data();
  const char* const end = p + s.size();
  // Each special character is found once by memchr, which outruns a test of every byte.
  std::size_t escapes = 0;
  for (const char c : Specials)
    for (const char* q = Find(p, end, c); q != end; q = Find(q + 1, end, c)) ++escapes;
  out.reserve(out.size() + s.size() + escapes + 2 + room);
  out += '"';
  const char* next[] = {Find(p, end, Specials[0]), Find(p, end, Specials[1]), Find(p, end, Specials[2])};
  for (;;) {
    const char* special = std::min({next[0], next[1], next[2]});
    out.append(p, static_cast<std::size_t>(special - p));
    if (special == end) break;
    out += '\\';
    out += *special == '\n' ? 'n' : *special;
    p = special + 1;
    for (int i = 0; i < 3; ++i)
      if (next[i] == special) next[i] = Find(p, end, Specials[i]);
  }
  out += '"';
}

std::string TypstString(const std::string& s) {
  std::string r;
  AppendTypstString(r, s);
  return r;
}
