// Lines of the source that get a grey background: every line of a hidden calculation block, and
// the lines of an if/for/while/function construct inside a visible one.
#pragma once

#include <string>
#include <vector>

class TCalcRegions {
public:
  std::vector<bool> Flags; // one per line, 0-based

  // Recomputes the flags of all lines in one pass.
  void Update(const std::vector<std::string>& lines);
  // False for an index outside the lines.
  bool IsFlagged(int lineIndex) const;
};
