#include "document/CalcDoc.Text.h"

std::string TypstString(const std::string& s) {
  std::string r = "\"";
  r.reserve(s.size() + 2);
  for (char c : s) {
    if (c == '\\') r += "\\\\";
    else if (c == '"') r += "\\\"";
    else if (c == '\n') r += "\\n";
    else r += c;
  }
  return r + "\"";
}
