#pragma once
// Pipe tables of .calc prose: the table object, its text form, and the search
// for a table at or near an editor line. Line indices are 0-based.

#include <memory>
#include <string>
#include <vector>

class TMarkdownTable {
 public:
  TMarkdownTable() = default;
  virtual ~TMarkdownTable() = default;
  TMarkdownTable(const TMarkdownTable&) = default;
  TMarkdownTable& operator=(const TMarkdownTable&) = default;

  std::vector<std::vector<std::string>> Rows;  // row 0 is the header row
  std::vector<std::string> Alignments;         // "left", "center" or "right"
  std::vector<std::string> Widths;             // relative widths 1..10000 as text
  std::string Caption;
  int FixedRows = 1;
  int FixedCols = 0;
  int StartLine = -1;  // header line in the parsed lines; -1 when made in code
  int EndLine = -1;    // last line of the table (rows, caption, options)

  int ColCount() const;
  // 0-based; an index outside the table throws std::out_of_range.
  std::string GetCell(int row, int col) const;
  void SetCell(int row, int col, const std::string& text);
  // 1..500 rows, 1..50 columns, else "Tables support 1–500 rows and 1–50 columns.".
  void SetSize(int rowCount, int colCount);
  std::string ToMarkdown() const;
  std::unique_ptr<TMarkdownTable> Clone() const;
};

// True and a new table when a table's header row is at `index`; false and a
// null table when the lines there are no table. Raises the table messages for
// a table with an error.
bool ParseTableAt(const std::vector<std::string>& lines, int index,
                  std::unique_ptr<TMarkdownTable>& table);

// The table nearest to line `index` when closer than 3 lines, else null.
std::unique_ptr<TMarkdownTable> FindTableNearLine(const std::vector<std::string>& lines, int index);

// Whether a table may be inserted at line `index` (not in the front matter,
// not in or on a calculation block).
bool IsTableInsertLine(const std::vector<std::string>& lines, int index);

// Backslash, "|" and line breaks escaped for the text form.
std::string EscapeTableCell(const std::string& text);
// Cells of one row; pipes inside code spans and inline calculations stay.
bool SplitTableRow(const std::string& line, std::vector<std::string>& cells);
bool ParseAlignmentRow(const std::vector<std::string>& cells, std::vector<std::string>& alignments);
