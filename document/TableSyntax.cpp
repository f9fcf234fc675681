// Pipe tables: rows, alignment and option lines parsed, the text form written, a table found near a line.

#include "document/TableSyntax.h"

#include <charconv>
#include "engine/CalcError.h"

#include "base/TextUtil.h"
#include "interpreter/BlockSyntax.h"

namespace {

constexpr int MaxTableRows = 500;
constexpr int MaxTableCols = 50;

[[noreturn]] void Fail(const std::string& message) { throw ECalcError(message); }

// A decimal integer (optional sign), the whole text.
bool ReadInteger(std::string_view s, long long& value) {
  // std::from_chars accepts a leading minus but no plus, so a plus is removed first. A text of
  // just "+" is then empty and refused.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The whole text must be used up, so "12px" fails although 12 was read. The range check lets
  // callers cast the value to int without loss.
  return ec == std::errc() && ptr == s.data() + s.size() && value >= INT32_MIN && value <= INT32_MAX;
}

// An empty list counts as default too, so ToMarkdown writes no empty widths option for it.
bool WidthsAreDefault(const TMarkdownTable& t) {
  for (const std::string& w : t.Widths)
    if (w != "160") return false;
  return true;
}

// Walks document lines keeping track of the front matter and calculation blocks.
struct TStructureWalker {
  // Both flags carry over from line to line, so Step has to see the lines in order from 0.
  // FindTableNearLine skips some, but just those already parsed as a table.
  bool InFront = false;
  bool InBlock = false;
  // True when line `i` (trimmed `t`) is prose, i.e. outside front matter and blocks.
  bool Step(int i, const std::string& t) {
    if (i == 0 && t == "---") {
      InFront = true;
      return false;
    }
    if (InFront) {
      // The closing line still belongs to the front matter, so it returns false as well. The "<<"
      // that ends a block is treated the same way.
      if (t == "---") InFront = false;
      return false;
    }
    if (InBlock) {
      if (t == "<<") InBlock = false;
      return false;
    }
    bool hidden = false;
    if (IsBlockStart(t, hidden)) {
      InBlock = true;
      return false;
    }
    return true;
  }
};

}  // namespace

// Alignments holds one entry per column and so defines the count; SetSize keeps Widths and the
// rows at the same length.
int TMarkdownTable::ColCount() const { return static_cast<int>(Alignments.size()); }

std::string TMarkdownTable::GetCell(int row, int col) const {
  return Rows.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(col));
}

void TMarkdownTable::SetCell(int row, int col, const std::string& text) {
  Rows.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(col)) = text;
}

// Cells that still fit are kept, and new columns are left-aligned and 160 wide. The limits are
// tested before anything changes, so a refused size leaves the table as it was.
void TMarkdownTable::SetSize(int rowCount, int colCount) {
  if (rowCount < 1 || rowCount > MaxTableRows || colCount < 1 || colCount > MaxTableCols)
    Fail("Tables support 1\u2013500 rows and 1\u201350 columns.");
  Rows.resize(static_cast<std::size_t>(rowCount));
  Alignments.resize(static_cast<std::size_t>(colCount), "left");
  Widths.resize(static_cast<std::size_t>(colCount), "160");
  for (auto& row : Rows) row.resize(static_cast<std::size_t>(colCount));
  // Shrinking pulls the fixed counts below the new size: 3 fixed rows in a table cut to 2 rows
  // become 1, and a table of one row ends with 0.
  if (FixedRows >= rowCount) FixedRows = rowCount - 1;
  if (FixedCols >= colCount) FixedCols = colCount - 1;
}

// SplitTableRow undoes the two backslash escapes. It does not turn "<br>" back into a line break;
// that stays in the cell as text.
std::string EscapeTableCell(const std::string& text) {
  std::string r;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      r += "\\\\";
    } else if (c == '|') {
      r += "\\|";
    } else if (c == '\r') {
      // A CR LF pair is one break, so the LF is stepped over and adds no second "<br>".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      r += "<br>";
    } else if (c == '\n') {
      r += "<br>";
    } else {
      r += c;
    }
  }
  return r;
}

std::string TMarkdownTable::ToMarkdown() const {
  std::string out;
  for (std::size_t r = 0; r < Rows.size(); ++r) {
    out += "|";
    for (const std::string& cell : Rows[r]) out.append(" ").append(EscapeTableCell(cell)).append(" |");
    out += "\n";
    // ParseTableAt expects the alignment row straight after the header. Columns set to left,
    // center and right give "| --- | :---: | ---: |".
    if (r == 0) {
      out += "|";
      for (const std::string& a : Alignments)
        out += a == "center" ? " :---: |" : a == "right" ? " ---: |" : " --- |";
      out += "\n";
    }
  }
  if (!Caption.empty()) {
    // The caption has to stay on one line to be read back, so line breaks in it become spaces.
    std::string caption = Caption;
    for (char& c : caption)
      if (c == '\n' || c == '\r') c = ' ';
    out += ": " + caption + "\n";
  }
  bool defaultWidths = WidthsAreDefault(*this);
  // The option line is left out when it would just repeat the values of a new table. Otherwise
  // both fixed counts are written, and widths join them when one differs from 160, as in
  // "{fixed-rows=2 fixed-cols=0 widths=160,230}".
  if (FixedRows != 1 || FixedCols != 0 || !defaultWidths) {
    out += "{fixed-rows=" + std::to_string(FixedRows) + " fixed-cols=" + std::to_string(FixedCols);
    if (!defaultWidths) {
      out += " widths=";
      for (std::size_t i = 0; i < Widths.size(); ++i) out += (i ? "," : "") + Widths[i];
    }
    out += "}\n";
  }
  return out;
}

std::unique_ptr<TMarkdownTable> TMarkdownTable::Clone() const { return std::make_unique<TMarkdownTable>(*this); }

// One scan collects a pending cell and closes it at each dividing pipe. The result is true when a
// leading or dividing pipe was seen, so plain prose fills one cell but returns false.
bool SplitTableRow(const std::string& line, std::vector<std::string>& cells) {
  std::string s = TrimText(line);
  cells.clear();
  bool pipeSeen = false;
  if (!s.empty() && s[0] == '|') {
    s.erase(0, 1);
    pipeSeen = true;
  }
  std::string cell;
  bool inCode = false, inCalc = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    char next = i + 1 < s.size() ? s[i + 1] : '\0';
    // Escapes are resolved before the code and calculation tests, so they work inside those too. A
    // backslash before another character is kept as written.
    if (c == '\\' && (next == '\\' || next == '|')) {
      cell += next;
      ++i;
    } else if (c == '`') {
      inCode = !inCode;
      cell += c;
    } else if (!inCode && c == '>' && next == '>') {
      inCalc = true;
      cell += ">>";
      ++i;
    } else if (!inCode && c == '<' && next == '<') {
      inCalc = false;
      cell += "<<";
      ++i;
    } else if (c == '|' && !inCode && !inCalc) {
      cells.push_back(TrimText(cell));
      cell.clear();
      pipeSeen = true;
    } else {
      cell += c;
    }
  }
  // After a closing pipe the pending cell is empty and is no cell of its own, so "| a | b |" gives
  // two cells. Without that pipe, "a | b" still has to hand over its last cell here.
  if (!cell.empty() || s.empty() || s.back() != '|') cells.push_back(TrimText(cell));
  return pipeSeen && !cells.empty();
}

bool ParseAlignmentRow(const std::vector<std::string>& cells, std::vector<std::string>& alignments) {
  alignments.clear();
  if (cells.empty()) return false;
  for (const std::string& raw : cells) {
    std::string t = TrimText(raw);
    std::string alignment = "left";
    // The right colon is taken off first, then the left one: ":---:" turns right and then center,
    // while ":---" stays left.
    if (!t.empty() && t.back() == ':') {
      alignment = "right";
      t.pop_back();
    }
    if (!t.empty() && t.front() == ':') {
      if (alignment == "right") alignment = "center";
      t.erase(0, 1);
    }
    // At least three dashes must remain, so "--:" is refused. The list is emptied so that a
    // failure leaves no partial result.
    if (t.size() < 3 || t.find_first_not_of('-') != std::string::npos) {
      alignments.clear();
      return false;
    }
    alignments.push_back(alignment);
  }
  return true;
}

// The line must be trimmed and not empty, or back() would be invalid; ParseTableAt ensures this by
// testing its opening first. When a key is repeated, the last value stays.
static void ReadTableOptions(TMarkdownTable& table, const std::string& line) {
  if (line.back() != '}') Fail("Missing } in table options.");
  for (const std::string& item : SplitAt(std::string_view(line).substr(1, line.size() - 2), ' ')) {
    if (item.empty()) continue;
    std::size_t eq = item.find('=');
    std::string key = item.substr(0, eq);
    std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
    if (key == "widths") {
      std::vector<std::string> entries = SplitAt(value, ',');
      if (static_cast<int>(entries.size()) != table.ColCount())
        Fail("widths requires one positive integer per table column.");
      std::vector<std::string> widths;
      for (const std::string& entry : entries) {
        long long w = 0;
        if (!ReadInteger(entry, w) || w < 1 || w > 10000)
          Fail("Column widths must be integers between 1 and 10000.");
        // Writing the number back drops a plus sign or leading zeros, so "+160" is stored as "160"
        // and WidthsAreDefault can compare text.
        widths.push_back(std::to_string(w));
      }
      table.Widths = widths;
      continue;
    }
    long long n = 0;
    if (eq == std::string::npos || !ReadInteger(value, n))
      Fail("Use {fixed-rows=1 fixed-cols=0 widths=160,230,160}.");
    // Nothing but the integer form is checked here; ParseTableAt compares both counts with the
    // table's size afterwards.
    if (key == "fixed-rows")
      table.FixedRows = static_cast<int>(n);
    else if (key == "fixed-cols")
      table.FixedCols = static_cast<int>(n);
    else
      Fail("Unknown table option: " + key);
  }
}

// Up to the accepted alignment row a mismatch means "no table" and gives false; from there on a
// wrong cell count or option throws. The result is handed over at the very end, so it is null
// after a throw.
bool ParseTableAt(const std::vector<std::string>& lines, int index, std::unique_ptr<TMarkdownTable>& table) {
  table.reset();
  const int count = static_cast<int>(lines.size());
  if (index < 0 || index + 1 >= count) return false;
  std::vector<std::string> header, alignCells, alignments;
  if (!SplitTableRow(lines[index], header) || !SplitTableRow(lines[index + 1], alignCells)) return false;
  if (header.size() != alignCells.size() || !ParseAlignmentRow(alignCells, alignments)) return false;

  auto t = std::make_unique<TMarkdownTable>();
  // SetSize checks the column count and fills the widths. Two rows are asked for because a size of
  // one would lower FixedRows to 0; the spare row is dropped at once.
  t->SetSize(2, static_cast<int>(header.size()));
  t->Rows.pop_back();
  t->Rows[0] = header;
  t->Alignments = alignments;

  int i = index + 2;
  std::vector<std::string> cells;
  for (; i < count; ++i) {
    if (TrimText(lines[i]).empty() || !SplitTableRow(lines[i], cells)) break;
    if (static_cast<int>(cells.size()) != t->ColCount())
      Fail(FormatText("Table row %d has %d cells; expected %d.", i + 1, static_cast<int>(cells.size()),
                      t->ColCount()));
    // The header is already in Rows, so the limit leaves 499 body rows.
    if (static_cast<int>(t->Rows.size()) >= MaxTableRows) Fail("Table exceeds 500 rows.");
    t->Rows.push_back(cells);
  }
  if (i < count) {
    std::string caption = TrimText(lines[i]);
    if (StartsWith(caption, ": ")) {
      t->Caption = TrimText(caption.substr(2));
      ++i;
    }
  }
  if (i < count) {
    std::string options = TrimText(lines[i]);
    // Other text in braces is not taken for options and stays outside the table without an error.
    if (StartsWith(options, "{fixed-") || StartsWith(options, "{widths=")) {
      ReadTableOptions(*t, options);
      ++i;
    }
  }
  if (t->FixedRows < 0 || t->FixedRows > static_cast<int>(t->Rows.size()) || t->FixedCols < 0 ||
      t->FixedCols > t->ColCount())
    Fail("Fixed rows or columns exceed the table dimensions.");
  t->StartLine = index;
  // At this point i is one past the last line taken, caption and options included.
  t->EndLine = i - 1;
  table = std::move(t);
  return true;
}

bool IsTableInsertLine(const std::vector<std::string>& lines, int index) {
  if (index < 0) return false;
  TStructureWalker walker;
  const int count = static_cast<int>(lines.size());
  for (int i = 0; i < count; ++i) {
    std::string t = TrimText(lines[i]);
    bool prose = walker.Step(i, t);
    // A line outside blocks can still be a complete calculation from ">>" to "<<", and no table
    // may go there.
    if (i == index) return prose && !(StartsWith(t, ">>") && EndsWith(t, "<<"));
  }
  // An index past the last line means adding at the end, which works unless front matter or a
  // block is still open there.
  return !walker.InFront && !walker.InBlock;
}

std::unique_ptr<TMarkdownTable> FindTableNearLine(const std::vector<std::string>& lines, int index) {
  std::unique_ptr<TMarkdownTable> best;
  int bestDistance = 0;
  TStructureWalker walker;
  const int count = static_cast<int>(lines.size());
  for (int i = 0; i < count; ++i) {
    std::string t = TrimText(lines[i]);
    if (!walker.Step(i, t) || StartsWith(t, "%")) continue;
    std::unique_ptr<TMarkdownTable> table;
    if (!ParseTableAt(lines, i, table)) continue;
    int distance = index < table->StartLine ? table->StartLine - index
                   : index > table->EndLine ? index - table->EndLine
                                            : 0;
    // The loop's own step then moves past the table, so its body rows are not tried as headers.
    i = table->EndLine;
    // The strict comparison keeps the earlier of two tables at equal distance.
    if (distance < 3 && (!best || distance < bestDistance)) {
      best = std::move(table);
      bestDistance = distance;
    }
  }
  return best;
}
