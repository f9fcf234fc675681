// Text helpers of the document layer (trim, case, split, format) and its path helpers.

#include "document/DocText.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace doctext {

// Trimming, lowering, replacing, splitting and formatting return new strings, so their results
// outlive the views passed in. The text functions work byte by byte and leave UTF-8 sequences
// whole. The path functions share one convention: a folder ends in "/", which FolderOf supplies
// and LexicallyInside and RootRelative count on. ResolvedInside makes the same prefix test as
// LexicallyInside, but on paths whose links were resolved on disk.
std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
  // An empty pattern would match at every position without moving pos on, and the loop would not
  // end.
  if (from.empty()) return s;
  std::string r;
  std::size_t pos = 0;
  // The search goes on after the match in the source, so inserted text is not searched again:
  // "aaa" with "aa" replaced by "a" gives "aa".
  for (std::size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    r.append(s, pos, hit - pos);
    r.append(to);
  }
  r.append(s, pos, std::string::npos);
  return r;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0, i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\n' || c == '\r') {
      lines.emplace_back(text.substr(start, i - start));
      // CR LF is one line end: "a\r\n\nb" gives "a", "" and "b".
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // The measuring pass uses up its argument list, so it gets a copy and args stays fresh for the
  // writing pass.
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string r(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(r.data(), r.size() + 1, fmt, args);
  va_end(args);
  return r;
}


std::string FolderOf(const std::string& fileName) {
  std::string full = ExpandFileName(fileName);
  std::size_t slash = full.rfind('/');
  return slash == std::string::npos ? std::string("/") : full.substr(0, slash + 1);
}

bool LexicallyInside(const std::string& full, const std::string& folder) {
  return full.size() > folder.size() && StartsWith(full, folder);
}

static std::string Resolved(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : p.string();
}

bool ResolvedInside(const std::string& full, const std::string& folder) {
  std::string realFolder = Resolved(folder);
  // Without the final "/", the folder "/doc" would also match "/docs/x".
  if (realFolder.empty() || realFolder.back() != '/') realFolder += '/';
  return LexicallyInside(Resolved(full), realFolder);
}

std::string RootRelative(const std::string& full, const std::string& folder) {
  std::string path = full.substr(folder.size());
  path.insert(path.begin(), '/');
  return path;
}

TImageFile ImageFileKind(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return TImageFile::Missing;
  return S_ISREG(st.st_mode) ? TImageFile::Regular : TImageFile::NotRegular;
}

}  // namespace doctext
