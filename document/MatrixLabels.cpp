// Labels of a result's bracket literals: names aligned with the symbolic form, units, and their maths.

#include "document/MatrixLabels.h"

#include <vector>

#include "document/CalcDoc.Text.h"
#include "engine/Units.h"
#include "base/TextUtil.h"

namespace {

// Builds a Typst dictionary of id, name, title and units for the bracket literals of a result
// text. BuildMatrixLabels first has AlignSymbolicNames find which name stands for which
// parenthesised value, then visits the brackets and chooses a name and units for each.
// FindClosingBracket takes and returns 1-based positions, with 0 for none, while the other code
// counts from 0, so the conversions at its calls matter. A label that cannot be set as maths is
// written as plain text by LabelMath.
constexpr std::size_t MaxLabelNameBytes = 160;

// A name of the symbolic form with the parentheses that hold its value. Open and Close are the
// offsets of the parentheses themselves, so a bracket belongs to the group when it lies strictly
// between them.
struct TSymbolicGroup {
  std::string Name;
  std::size_t Open = 0;   // 0-based positions in the text
  std::size_t Close = 0;
};

bool IsNameChar(char c) { return IsMathLetter(c) || IsMathDigit(c); }

// Blanks, tabs and line ends off both ends; other control characters stay.
std::string Trimmed(const std::string& s) { return std::string(TrimOf(s, " \t\r\n")); }

// Walks the symbolic form beside the substituted text; every name that stands
// for a parenthesised value in the text is recorded with that group.
std::vector<TSymbolicGroup> AlignSymbolicNames(const std::string& text, const std::string& symbolic) {
  std::vector<TSymbolicGroup> groups;
  // i walks the text and j the symbolic form. For "2*([1,2])+b" and "2*v+b" the first two
  // characters agree, then "v" meets the "(" at offset 2; the group v, 2, 8 is recorded and both
  // go on at "+".
  std::size_t i = 0, j = 0;
  while (i < text.size() && j < symbolic.size()) {
    if (!IsMathLetter(symbolic[j])) {
      // Once the two forms differ the positions no longer correspond, so the walk stops; the
      // groups found up to here are still returned.
      if (symbolic[j] != text[i]) break;
      ++i;
      ++j;
      continue;
    }
    std::size_t end = j + 1;
    while (end < symbolic.size() && IsNameChar(symbolic[end])) ++end;
    const std::string name = symbolic.substr(j, end - j);
    const std::size_t after = i + name.size();
    // The name stands unchanged in both. The test of the next character keeps "a" from matching
    // the start of "ab".
    if (text.compare(i, name.size(), name) == 0 && (after >= text.size() || !IsNameChar(text[after]))) {
      i = after;
      j = end;
      continue;
    }
    // Without a parenthesis there is no mark for where the value of the name ends, so the walk
    // cannot be continued.
    if (text[i] != '(') break;
    const int close = FindClosingBracket(text, static_cast<int>(i) + 1, '(', ')');
    if (close == 0) break;
    groups.push_back({name, i, static_cast<std::size_t>(close - 1)});
    // The 1-based position of the ")" is also the 0-based index just behind it, where the walk
    // resumes.
    i = static_cast<std::size_t>(close);
    j = end;
  }
  return groups;
}

// The unit text that follows a literal, starting at a unit symbol.
std::string ReadUnits(const std::string& text, std::size_t from) {
  std::size_t p = from;
  int open = 0;
  while (p < text.size()) {
    const char c = text[p];
    if (c == '(') {
      ++open;
    } else if (c == ')') {
      // A ")" without a "(" among the units closes something opened before them: in "([1,2] m) *
      // 2" the units end after "m".
      if (open == 0) break;
      --open;
    } else if (c == '-') {
      // A minus belongs to the units only as the sign of an exponent: "m^-1" is read whole, while
      // "m - 3" ends before the minus. The test of p guards the look at the character before.
      if (p == 0 || text[p - 1] != '^') break;
    } else if (!(c == ' ' || c == '*' || c == '.' || c == '/' || c == '^' || IsNameChar(c))) {
      // Other characters, such as "+" or "[", end the units: "kN*m^-2 + 3" gives "kN*m^-2" once
      // the trailing blank is trimmed.
      break;
    }
    ++p;
  }
  return Trimmed(text.substr(from, p - from));
}

// No unit shows nothing in a continuation header (not the "1" of a number).
std::string UnitsMath(const std::string& units) { return units.empty() ? "[]" : LabelMath(units); }

}  // namespace

int FindClosingBracket(const std::string& s, int start, char open, char close) {
  int depth = 0;
  // start is 1-based, and anything below 1 counts as the first character. It need not be an
  // opening bracket, since a closing one met at depth 0 is skipped.
  for (std::size_t p = start > 0 ? static_cast<std::size_t>(start - 1) : 0; p < s.size(); ++p) {
    if (s[p] == open) {
      ++depth;
    } else if (s[p] == close && depth > 0) {
      // For "a(b(c))" with start 2 the depth goes 1, 2, 1, 0 and the result is 7, the outer ")".
      if (--depth == 0) return static_cast<int>(p) + 1;
    }
  }
  // Positions begin at 1, so 0 is free to mean that no closed bracket was found.
  return 0;
}

std::string TextAfterMatrix(const std::string& s) {
  // The last "]" is the outer one of a matrix, so "[[1,2],[3,4]] mm" gives "mm". A text without
  // brackets is cut at its first blank instead: "5 kN" gives "kN".
  const std::size_t bracket = s.rfind(']');
  if (bracket != std::string::npos) return Trimmed(s.substr(bracket + 1));
  const std::size_t blank = s.find(' ');
  if (blank != std::string::npos) return Trimmed(s.substr(blank + 1));
  return "";
}

std::string LabelMath(const std::string& s) {
  // An empty text is shown as 1. UnitsMath tests for empty units before it calls here because a
  // header should show nothing for them.
  if (s.empty()) return "($1$).body";
  try {
    return "($" + ExpressionToMath(s) + "$).body";
  } catch (const std::exception&) {
    // A label that ExpressionToMath rejects is shown as a quoted string, so an unusual name does
    // not stop the whole result.
    return "text(" + TypstString(s) + ")";
  }
}

TMatrixLabels BuildMatrixLabels(const std::string& text, const std::string& symbolic, const std::string& name,
                                const std::string& units, const std::string& idPrefix) {
  const std::vector<TSymbolicGroup> groups =
      symbolic.empty() ? std::vector<TSymbolicGroup>() : AlignSymbolicNames(text, symbolic);
  TMatrixLabels labels;
  for (std::size_t p = 0; p < text.size(); ++p) {
    // The loop goes on inside a literal, so nested brackets get labels of their own:
    // "[[1,2],[3,4]]" gives the positions 1, 2 and 8.
    if (text[p] != '[') continue;
    const int close = FindClosingBracket(text, static_cast<int>(p) + 1, '[', ']');
    // An unclosed "[" ends the search; the labels built before it are kept.
    if (close == 0) break;
    std::string label = name;
    bool anonymous = false;
    std::string literalUnits = units;
    // The name of the result is used only when it is present, at most 160 bytes long and free of
    // "[". Otherwise the literal counts as anonymous, which the page header shows as "Vector" for
    // a vector.
    if (name.empty() || name.size() > MaxLabelNameBytes || name.find('[') != std::string::npos) {
      label = "Matrix";
      anonymous = true;
    }
    for (const TSymbolicGroup& group : groups) {
      // The groups do not overlap, because the walk that found them resumes behind each one, so at
      // most one can hold this bracket and the loop may stop there.
      if (group.Open < p && p < group.Close) {
        label = group.Name;
        anonymous = false;
        // The units passed in go with the name passed in. A literal inside a named value drops
        // them and has units only if the text after its "]" gives some.
        literalUnits.clear();
        break;
      }
    }
    std::size_t q = static_cast<std::size_t>(close);  // 0-based index after "]"
    if (q < text.size() && (text[q] == ' ' || text[q] == '\t')) {
      while (q < text.size() && (text[q] == ' ' || text[q] == '\t')) ++q;
      std::size_t end = q;
      while (end < text.size() && IsNameChar(text[end])) ++end;
      // This runs after the group search so that units written in the text win over both the
      // passed and the cleared ones. It needs a blank after the "]" and a whole word that is a
      // unit symbol; a variable name there changes nothing.
      if (end > q && IsUnitSymbol(text.substr(q, end - q))) literalUnits = ReadUnits(text, q);
    }
    // The 1-based position is both the key of the label and the end of its id, which keeps ids
    // apart within one text; idPrefix has to keep them apart between texts, since the page header
    // groups rows by id.
    const std::string position = std::to_string(p + 1);
    // size.width is written as Typst code, not as a value, so the dictionary must be placed where
    // a variable named size is in scope.
    labels.emplace_back(position, "(id: " + TypstString(idPrefix + "-" + position) + ", name: " + TypstString(label) +
                                      ", title: " + LabelMath(label) + ", units: " + UnitsMath(literalUnits) +
                                      ", anonymous: " + (anonymous ? "true" : "false") + ", region: size.width)");
  }
  return labels;
}
