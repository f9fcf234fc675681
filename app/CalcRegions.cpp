// The grey-background flags of the source lines, from block openers and construct keywords.

#include "app/CalcRegions.h"

#include "interpreter/BlockSyntax.h"

namespace {

// Walks the source once and marks the lines to be shaded. Front matter is passed over, a block
// opener decides whether the whole block is hidden, and inside a visible block the nesting depth
// of constructs decides line by line. Depth starts again at zero with each block, so an unclosed
// construct cannot shade the next one.
bool IsWordByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::string LeadingWord(const std::string& text) {
  std::size_t n = 0;
  while (n < text.size() && IsWordByte(text[n])) ++n;
  return text.substr(0, n);
}

} // namespace

void TCalcRegions::Update(const std::vector<std::string>& lines) {
  Flags.assign(lines.size(), false);
  bool inBlock = false, hidden = false, inFrontMatter = false;
  int depth = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string t = TrimText(lines[i]);
    if (i == 0 && t == "---") {
      inFrontMatter = true;
      continue;
    }
    if (inFrontMatter) {
      if (t == "---") inFrontMatter = false;
      continue;
    }
    if (!inBlock) {
      if (IsBlockStart(t, hidden)) {
        inBlock = true;
        depth = 0;
        Flags[i] = hidden;
      }
      continue;
    }
    // Uses the depth before this line's keyword is counted, so the closing "end" is still shaded.
    // An opening keyword has to set its own flag below.
    Flags[i] = hidden || depth > 0;
    if (t == "<<") {
      inBlock = false;
      depth = 0;
      continue;
    }
    const std::string word = LeadingWord(t);
    if (word == "for" || word == "while" || word == "if" || word == "function") {
      ++depth;
      Flags[i] = true;
    } else if ((word == "end" || word == "endfor" || word == "endwhile" || word == "endif" || word == "endfunction") &&
               depth > 0) {
      --depth;
    }
  }
}

bool TCalcRegions::IsFlagged(int lineIndex) const {
  return lineIndex >= 0 && static_cast<std::size_t>(lineIndex) < Flags.size() && Flags[lineIndex];
}
