// Line breaking of office equations: the estimated width of the TeX that ExpressionToTeX writes,
// and the display lines of a step that is wider than the text (row vectors in rows with
// continuation marks, matrices in column bands, sums after their operators).

#include <algorithm>
#include <string_view>

#include "document/MatrixLabels.h"
#include "document/OfficeMath.h"

namespace {

constexpr double CharacterEm = 0.56;    // a digit, a letter or a sign
constexpr double OperatorEm = 1.25;     // "=", "+", "\cdot" with the spaces around them
constexpr double BracketEm = 0.45;
constexpr double ScriptScale = 0.72;
const std::string Continuation = "\\hookrightarrow";

// 0-based position of the "}" that closes the group opened at `open`, else npos.
std::size_t GroupEnd(std::string_view tex, std::size_t open) {
  int depth = 0;
  for (std::size_t p = open; p < tex.size(); ++p) {
    if (tex[p] == '\\' && p + 1 < tex.size()) {
      ++p;
      continue;
    }
    if (tex[p] == '{') ++depth;
    if (tex[p] == '}' && --depth == 0) return p;
  }
  return std::string_view::npos;
}

// The text of the group at `open` ("{...}" without its braces); `next` is set after it.
std::string_view Group(std::string_view tex, std::size_t open, std::size_t& next) {
  while (open < tex.size() && tex[open] == ' ') ++open;
  if (open >= tex.size() || tex[open] != '{') {
    next = std::min(open + 1, tex.size());
    return open < tex.size() ? tex.substr(open, 1) : std::string_view();
  }
  const std::size_t end = GroupEnd(tex, open);
  if (end == std::string_view::npos) {
    next = tex.size();
    return tex.substr(open + 1);
  }
  next = end + 1;
  return tex.substr(open + 1, end - open - 1);
}

bool StartsAt(std::string_view tex, std::size_t p, std::string_view word) { return tex.compare(p, word.size(), word) == 0; }

// The end of the run of ASCII letters from `p`: of a command name when `p` follows its "\".
std::size_t LettersEnd(std::string_view tex, std::size_t p) {
  while (p < tex.size() && ((tex[p] >= 'a' && tex[p] <= 'z') || (tex[p] >= 'A' && tex[p] <= 'Z'))) ++p;
  return p;
}

// Splits `body` at the separator `separator` where no group, \left...\right pair or nested
// environment is open.
std::vector<std::string> SplitTopLevel(std::string_view body, std::string_view separator) {
  std::vector<std::string> parts;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t p = 0; p < body.size(); ++p) {
    if (StartsAt(body, p, "\\begin{") || StartsAt(body, p, "\\left")) ++depth;
    if (StartsAt(body, p, "\\end{") || StartsAt(body, p, "\\right")) --depth;
    if (body[p] == '{') ++depth;
    if (body[p] == '}') --depth;
    if (depth == 0 && StartsAt(body, p, separator)) {
      parts.emplace_back(body.substr(start, p - start));
      start = p + separator.size();
      p = start - 1;
      continue;
    }
    if (body[p] == '\\' && p + 1 < body.size() && !StartsAt(body, p, separator)) {
      // Skip the command name so its letters are not read as separators.
      std::size_t q = LettersEnd(body, p + 1);
      if (q == p + 1) ++q;
      if (StartsAt(body, p, "\\begin") || StartsAt(body, p, "\\end") || StartsAt(body, p, "\\left") ||
          StartsAt(body, p, "\\right"))
        continue;  // counted above; their braces follow
      p = q - 1;
    }
  }
  parts.emplace_back(body.substr(start));
  return parts;
}

struct TMatrixCells {
  std::vector<std::vector<std::string>> Rows;

  // The number of columns: the length of the longest row.
  std::size_t Columns() const {
    std::size_t columns = 0;
    for (const auto& row : Rows) columns = std::max(columns, row.size());
    return columns;
  }
};

// The cells of a "\begin{bmatrix}...\end{bmatrix}" that spans all of `tex`, else false.
bool ReadMatrix(std::string_view tex, TMatrixCells& cells) {
  static const std::string open = "\\begin{bmatrix}", close = "\\end{bmatrix}";
  if (tex.size() < open.size() + close.size() || !StartsAt(tex, 0, open) ||
      tex.compare(tex.size() - close.size(), close.size(), close) != 0)
    return false;
  const std::string_view body = tex.substr(open.size(), tex.size() - open.size() - close.size());
  // The environment must close only at the end.
  if (SplitTopLevel(tex, close).size() != 2) return false;
  for (const std::string& row : SplitTopLevel(body, " \\\\ ")) cells.Rows.push_back(SplitTopLevel(row, " & "));
  return true;
}

double CommandWidth(std::string_view tex, std::size_t& p);

double Width(std::string_view tex) {
  double em = 0;
  for (std::size_t p = 0; p < tex.size();) {
    const char c = tex[p];
    if (c == '\\') {
      em += CommandWidth(tex, p);
    } else if (c == '_' || c == '^') {
      std::size_t next = 0;
      em += ScriptScale * Width(Group(tex, p + 1, next));
      p = next;
    } else if (c == '{' || c == '}' || c == ' ' || c == '&') {
      ++p;
    } else if (c == '=' || c == '+' || c == '-' || c == '<' || c == '>') {
      // A sign right after an operator or at the start is a unary one: no spaces.
      em += OperatorEm;
      ++p;
    } else if (c == '(' || c == ')' || c == '[' || c == ']' || c == '|') {
      em += BracketEm;
      ++p;
    } else if (c == ',') {
      em += 0.45;
      ++p;
    } else {
      em += CharacterEm;
      ++p;
      while (p < tex.size() && (static_cast<unsigned char>(tex[p]) & 0xC0) == 0x80) ++p;  // one code point
    }
  }
  return em;
}

double MatrixWidth(const TMatrixCells& cells, std::size_t first, std::size_t last) {
  double em = 2 * BracketEm + 0.4;
  for (std::size_t c = first; c < last; ++c) {
    double widest = 0;
    for (const auto& row : cells.Rows)
      if (c < row.size()) widest = std::max(widest, Width(row[c]));
    em += widest + (c > first ? 1.0 : 0.0);
  }
  return em;
}

double CommandWidth(std::string_view tex, std::size_t& p) {
  const std::size_t q = LettersEnd(tex, p + 1);
  if (q == p + 1) {  // "\," "\;" "\ " "\\" "\{" ...
    const char symbol = q < tex.size() ? tex[q] : ' ';
    p = q + 1;
    if (symbol == ',') return 0.17;
    if (symbol == ';' || symbol == ' ') return 0.28;
    if (symbol == '\\') return 0;
    return CharacterEm;
  }
  const std::string name(tex.substr(p + 1, q - p - 1));
  p = q;
  std::size_t next = 0;
  if (name == "frac") {
    const double numerator = Width(Group(tex, p, next));
    const double denominator = Width(Group(tex, next, next));
    p = next;
    return std::max(numerator, denominator) + 0.3;
  }
  if (name == "sqrt") {
    const double radicand = Width(Group(tex, p, next));
    p = next;
    return radicand + 1.0;
  }
  if (name == "text" || name == "textit" || name == "mathrm" || name == "operatorname" || name == "mathbin") {
    const double inner = Width(Group(tex, p, next));
    p = next;
    return inner + (name == "mathbin" || name == "operatorname" ? 0.6 : 0.0);
  }
  if (name == "begin") {
    const std::size_t end = tex.find("\\end{bmatrix}", p);
    const std::size_t stop = end == std::string_view::npos ? tex.size() : end + 13;
    TMatrixCells cells;
    const std::size_t start = p - 6;  // the "\begin"
    p = stop;
    if (ReadMatrix(tex.substr(start, stop - start), cells)) return MatrixWidth(cells, 0, cells.Columns());
    return Width(tex.substr(start + 15, stop - start - 15));
  }
  if (name == "left" || name == "right") {
    // The delimiter: ".", "(", "[", "\lvert", ...
    if (p < tex.size() && tex[p] == '\\') {
      p = LettersEnd(tex, p + 1);
    } else if (p < tex.size()) {
      const bool none = tex[p] == '.';
      ++p;
      if (none) return 0;
    }
    return BracketEm;
  }
  if (name == "cdot" || name == "times" || name == "div" || name == "le" || name == "ge" || name == "ne" ||
      name == "land" || name == "lor")
    return OperatorEm;
  if (name == "quad") return 1.0;
  if (name == "neg") return 0.7;
  return 0.65;  // a Greek letter, \backslash, \hookrightarrow, ...
}

// Lines of `items` after `prefix`, each ended by `tail` but the last, which ends with `last`; a
// continuation line starts with `lead`.
std::vector<std::string> FillLines(const std::string& prefix, const std::vector<std::string>& items,
                                   const std::string& separator, const std::string& tail, const std::string& lead,
                                   const std::string& last, double widthEm) {
  std::vector<std::string> lines;
  std::string line = prefix;
  bool empty = true;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const bool final = i + 1 == items.size();
    const std::string candidate = line + (empty ? "" : separator) + items[i] + (final ? last : tail);
    if (!empty && Width(candidate) > widthEm) {
      lines.push_back(line + tail);
      line = lead + items[i];
    } else {
      line += (empty ? "" : separator) + items[i];
    }
    empty = false;
  }
  lines.push_back(line + last);
  return lines;
}

// A line that ends with its relation, as the prefix before the bands of a matrix: the relation as
// text, which LibreOffice does not mark for its missing right side.
std::string DanglingRelation(const std::string& prefix) {
  if (prefix.size() < 2 || prefix.compare(prefix.size() - 2, 2, "= ") != 0) return prefix;
  return prefix.substr(0, prefix.size() - 2) + "\\text{ =}";
}

// The position just after the "\right)" that closes the "\left(" at `open`, else npos.
std::size_t RightEnd(std::string_view tex, std::size_t open) {
  int depth = 0;
  for (std::size_t p = open; p < tex.size(); ++p) {
    if (StartsAt(tex, p, "\\left")) ++depth;
    if (StartsAt(tex, p, "\\right") && --depth == 0) return StartsAt(tex, p, "\\right)") ? p + 7 : std::string_view::npos;
  }
  return std::string_view::npos;
}

// `tex` with every root and round bracket of its top level that is wider than `widthEm` opened,
// so that a sum inside can break after its operators: a bracket becomes text brackets, a root a
// bracket with the power 1/2. Opened groups are looked into again.
std::string OpenWideGroups(std::string tex, double widthEm) {
  for (bool opened = true; opened;) {
    opened = false;
    int depth = 0;
    for (std::size_t p = 0; p < tex.size() && !opened; ++p) {
      if (depth == 0 && StartsAt(tex, p, "\\sqrt{")) {
        const std::size_t end = GroupEnd(tex, p + 5);
        if (end != std::string::npos && Width(std::string_view(tex).substr(p, end + 1 - p)) > widthEm) {
          tex = tex.substr(0, p) + "\\text{(}" + tex.substr(p + 6, end - p - 6) + "\\text{)}^{1/2}" + tex.substr(end + 1);
          opened = true;
          continue;
        }
      }
      if (depth == 0 && StartsAt(tex, p, "\\left(")) {
        const std::size_t end = RightEnd(tex, p);
        if (end != std::string::npos && Width(std::string_view(tex).substr(p, end - p)) > widthEm) {
          tex = tex.substr(0, p) + "\\text{(}" + tex.substr(p + 6, end - 7 - p - 6) + "\\text{)}" + tex.substr(end);
          opened = true;
          continue;
        }
      }
      if (StartsAt(tex, p, "\\left")) ++depth;
      if (StartsAt(tex, p, "\\right")) --depth;
      if (tex[p] == '{') ++depth;
      if (tex[p] == '}') --depth;
      if (tex[p] == '\\' && p + 1 < tex.size()) {
        // Past the command name, or the escaped character.
        const std::size_t q = LettersEnd(tex, p + 1);
        p = q == p + 1 ? p + 1 : q - 1;
      }
    }
  }
  return tex;
}

}  // namespace

double TeXWidthEm(const std::string& tex) { return Width(tex); }

std::vector<std::string> OfficeStepLines(const std::string& prefix, const std::string& expression, double widthEm) {
  const std::string tex = ExpressionToTeX(expression);
  const std::string whole = prefix + tex;
  if (Width(whole) <= widthEm) return {whole};

  // A bracket literal with the units after it.
  const std::size_t start = expression.find_first_not_of(' ');
  if (start != std::string::npos && expression[start] == '[') {
    const int close = FindClosingBracket(expression, static_cast<int>(start) + 1, '[', ']');
    const std::string rest = close > 0 ? TextAfterMatrix(expression.substr(static_cast<std::size_t>(close) - 1)) : "";
    const bool unitsOnly = close > 0 && rest.find_first_of("[]()+-*,;=<>") == std::string::npos;
    TMatrixCells cells;
    if (unitsOnly && ReadMatrix(ExpressionToTeX(expression.substr(start, static_cast<std::size_t>(close) - start)), cells)) {
      const std::string units = rest.empty() ? std::string() : "\\," + ExpressionToTeX(rest);
      // The brackets of a vector broken into rows are text: LibreOffice marks an unpaired one as
      // an error.
      if (cells.Rows.size() == 1)
        return FillLines(prefix + "\\text{[}", cells.Rows[0], ", ", ", " + Continuation, Continuation + "\\ ",
                         "\\text{]}" + units, widthEm);
      // Column bands of the width the line allows, each with its columns named.
      const std::size_t columns = cells.Columns();
      std::vector<std::string> lines = {DanglingRelation(prefix)};
      const std::string label = "\\text{cols 00\xE2\x80\x93" "00 / 00}\\quad ";
      for (std::size_t first = 0; first < columns;) {
        std::size_t last = first + 1;
        while (last < columns && Width(label) + MatrixWidth(cells, first, last + 1) + Width(units) <= widthEm) ++last;
        std::string band = "\\text{cols " + std::to_string(first + 1) + "\xE2\x80\x93" + std::to_string(last) + " / " +
                           std::to_string(columns) + "}\\quad \\begin{bmatrix}";
        for (std::size_t r = 0; r < cells.Rows.size(); ++r) {
          if (r > 0) band += " \\\\ ";
          for (std::size_t c = first; c < last; ++c)
            band += (c > first ? " & " : "") + (c < cells.Rows[r].size() ? cells.Rows[r][c] : std::string());
        }
        lines.push_back(band + "\\end{bmatrix}" + (last == columns ? units : std::string()));
        first = last;
      }
      return lines;
    }
  }

  // A sum: broken after its operators, which end the line as in the PDF (as text there, which
  // LibreOffice does not mark for its missing right side), also inside wide roots and brackets.
  std::vector<std::string> terms;
  std::vector<bool> plus;  // the sign before each term after the first
  for (const std::string& sum : SplitTopLevel(OpenWideGroups(tex, widthEm / 2), " + ")) {
    const std::vector<std::string> differences = SplitTopLevel(sum, " - ");
    for (std::size_t i = 0; i < differences.size(); ++i) {
      if (!terms.empty()) plus.push_back(i == 0);
      terms.push_back(differences[i]);
    }
  }
  if (terms.size() < 2) return {whole};
  auto lineEnd = [&](std::size_t sign) { return plus[sign] ? std::string("\\text{ +}") : "\\text{ \xE2\x88\x92}"; };
  std::vector<std::string> lines;
  std::string line = prefix + terms[0];
  for (std::size_t i = 1; i < terms.size(); ++i) {
    const std::string candidate = line + (plus[i - 1] ? " + " : " - ") + terms[i];
    if (Width(candidate + (i < plus.size() ? lineEnd(i) : std::string())) > widthEm) {
      lines.push_back(line + lineEnd(i - 1));
      line = terms[i];
    } else {
      line = candidate;
    }
  }
  lines.push_back(line);
  return lines;
}
