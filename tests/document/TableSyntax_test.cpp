// Pipe tables: text form round trips, options line, resizing, lenient recognition, errors, nearby tables.

#include "document/TableSyntax.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Exercises the pipe table code from both ends: tables built in memory are written as Markdown and
// read back, and Markdown text is split into lines and parsed at a given line index. The helpers
// separate three outcomes of the parser: a table, a plain "no table here" (false), and an
// exception for text that is a table but a faulty one. Line indexes count from 0, while row
// numbers in error messages count from 1.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// An empty result means only that nothing was thrown; it does not tell a parsed table from text
// that is no table. When the parser throws, the caller's pointer must still be null, so no
// half-read table gets out.
std::string TableError(const std::string& text, int index = 0) {
  std::unique_ptr<TMarkdownTable> table;
  try {
    ParseTableAt(Lines(text), index, table);
  } catch (const std::exception& e) {
    EXPECT_EQ(table, nullptr);
    return e.what();
  }
  return "";
}

std::unique_ptr<TMarkdownTable> Parse(const std::string& text, int index = 0) {
  std::unique_ptr<TMarkdownTable> table;
  EXPECT_TRUE(ParseTableAt(Lines(text), index, table)) << text;
  return table;
}

}  // namespace

TEST(TableSyntax, RoundTripThroughTextForm) {
  TMarkdownTable t;
  t.SetSize(3, 3);
  t.SetCell(0, 0, "a|b");
  t.SetCell(0, 1, "back\\slash");
  t.SetCell(0, 2, "x");
  // All three kinds of line break become <br>, since a table row must stay on one text line. The
  // break in the caption becomes a space instead.
  t.SetCell(1, 0, "two\r\nlines\rand\nmore");
  t.SetCell(2, 2, "`code | pipe`");
  t.Alignments = {"left", "center", "right"};
  t.Widths = {"160", "230", "90"};
  t.Caption = "Loads\nand forces";
  t.FixedRows = 2;
  t.FixedCols = 1;
  std::string text = t.ToMarkdown();
  EXPECT_EQ(text,
            "| a\\|b | back\\\\slash | x |\n"
            "| --- | :---: | ---: |\n"
            "| two<br>lines<br>and<br>more |  |  |\n"
            "|  |  | `code \\| pipe` |\n"
            ": Loads and forces\n"
            "{fixed-rows=2 fixed-cols=1 widths=160,230,90}\n");
  auto back = Parse(text);
  ASSERT_TRUE(back);
  // Escapes are undone on reading, but <br> stays as text in the cell, which is why writing the
  // table again gives the same text.
  EXPECT_EQ(back->Rows, (std::vector<std::vector<std::string>>{
                            {"a|b", "back\\slash", "x"}, {"two<br>lines<br>and<br>more", "", ""}, {"", "", "`code | pipe`"}}));
  EXPECT_EQ(back->Alignments, t.Alignments);
  EXPECT_EQ(back->Widths, t.Widths);
  EXPECT_EQ(back->Caption, "Loads and forces");
  EXPECT_EQ(back->FixedRows, 2);
  EXPECT_EQ(back->FixedCols, 1);
  EXPECT_EQ(back->StartLine, 0);
  EXPECT_EQ(back->EndLine, 5);
  EXPECT_EQ(back->ToMarkdown(), text);
  auto clone = back->Clone();
  EXPECT_EQ(clone->ToMarkdown(), text);
  EXPECT_EQ(clone->EndLine, 5);
}

TEST(TableSyntax, OptionsLineOnlyWhenNeeded) {
  TMarkdownTable t;
  t.SetSize(2, 2);
  // One fixed row, no fixed columns and widths of 160 are the defaults, and a table that keeps
  // them gets no options line.
  EXPECT_EQ(t.ToMarkdown(), "|  |  |\n| --- | --- |\n|  |  |\n");
  t.FixedRows = 2;
  EXPECT_NE(t.ToMarkdown().find("{fixed-rows=2 fixed-cols=0}\n"), std::string::npos);
  t.FixedRows = 1;
  t.Widths[1] = "200";
  // One changed width writes the whole list, because the parser wants a width for every column.
  // The fixed counts are written too, although they are at their defaults.
  EXPECT_NE(t.ToMarkdown().find("{fixed-rows=1 fixed-cols=0 widths=160,200}\n"), std::string::npos);
}

TEST(TableSyntax, SetSize) {
  TMarkdownTable t;
  t.SetSize(2, 2);
  t.SetCell(1, 1, "keep");
  t.SetSize(3, 4);
  EXPECT_EQ(t.GetCell(1, 1), "keep");
  EXPECT_EQ(t.Alignments.back(), "left");
  EXPECT_EQ(t.Widths.back(), "160");
  t.FixedCols = 3;
  t.SetSize(1, 3);
  // Shrinking pulls the fixed counts down to one less than the new size: 1 fixed row of 1 becomes
  // 0, and 3 fixed columns of 3 become 2.
  EXPECT_EQ(t.FixedRows, 0);
  EXPECT_EQ(t.FixedCols, 2);
  EXPECT_THROW(t.GetCell(1, 0), std::out_of_range);
  EXPECT_THROW(t.SetCell(0, 3, "x"), std::out_of_range);
  // Each pair breaks one limit by one step: no rows, 51 columns, 501 rows, no columns.
  for (auto size : {std::pair{0, 3}, std::pair{2, 51}, std::pair{501, 1}, std::pair{1, 0}}) {
    try {
      t.SetSize(size.first, size.second);
      ADD_FAILURE();
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Tables support 1\u2013500 rows and 1\u201350 columns.");
    }
  }
}

TEST(TableSyntax, RecognisesTablesLeniently) {
  auto t = Parse("a | b\n--- | :---:\n1 | 2\n\nafter");
  ASSERT_TRUE(t);
  // The outer pipes are optional, and dashes without a colon mean left. The blank line ends the
  // table, so its last line is 2.
  EXPECT_EQ(t->Alignments, (std::vector<std::string>{"left", "center"}));
  EXPECT_EQ(t->EndLine, 2);
  t = Parse("|x|y|z|\n|:---|---:|:-----:|\n");
  EXPECT_EQ(t->Alignments, (std::vector<std::string>{"left", "right", "center"}));
  std::unique_ptr<TMarkdownTable> none;
  // These are not errors but ordinary text: a separator with two dashes instead of three, one with
  // a different number of cells, none at all, a first line without a pipe, and a separator cell
  // with a letter in it.
  for (const char* text : {"| a | b |\n| -- | -- |\n", "| a | b |\n| --- | --- | --- |\n", "| a | b |\n",
                           "plain text\n| --- |\n", "| a | b |\n| --- | x-- |\n"}) {
    EXPECT_FALSE(ParseTableAt(Lines(text), 0, none)) << text;
    EXPECT_EQ(none, nullptr);
  }
  EXPECT_FALSE(ParseTableAt(Lines("| a |\n| --- |\n"), -1, none));
  EXPECT_FALSE(ParseTableAt(Lines("| a |\n| --- |\n"), 1, none));
  // A brace line of another kind is no options line and ends the table.
  t = Parse("| a |\n| --- |\n| 1 |\n{other}\n");
  EXPECT_EQ(t->EndLine, 2);
}

TEST(TableSyntax, PipesInsideCodeAndCalculationsStay) {
  std::vector<std::string> cells;
  ASSERT_TRUE(SplitTableRow("| `a|b` | >> x = 1|2 << | c\\|d | e\\\\ |", cells));
  EXPECT_EQ(cells, (std::vector<std::string>{"`a|b`", ">> x = 1|2 <<", "c|d", "e\\"}));
  ASSERT_TRUE(SplitTableRow("a | b |", cells));
  EXPECT_EQ(cells, (std::vector<std::string>{"a", "b"}));
  // The closing pipe adds no cell of its own, but an empty cell before it is kept.
  ASSERT_TRUE(SplitTableRow("| a | |", cells));
  EXPECT_EQ(cells, (std::vector<std::string>{"a", ""}));
  EXPECT_FALSE(SplitTableRow("no pipe", cells));
}

TEST(TableSyntax, Errors) {
  std::string header = "| a | b |\n| --- | --- |\n";
  std::string padding;
  for (int i = 0; i < 9; ++i) padding += "text\n";
  // Header on line 10 (1-based), body row with three cells on line 12.
  EXPECT_EQ(TableError(padding + header + "| 1 | 2 | 3 |\n", 9), "Table row 12 has 3 cells; expected 2.");
  std::string big = "| a |\n| --- |\n";
  // The header counts as a row, so 499 body rows make exactly 500, and one more goes over the
  // limit.
  for (int i = 0; i < 499; ++i) big += "| r |\n";
  EXPECT_EQ(TableError(big), "");
  EXPECT_EQ(TableError(big + "| r |\n"), "Table exceeds 500 rows.");
  std::string wide = "|";
  std::string dashes = "|";
  for (int i = 0; i < 51; ++i) wide += " c |", dashes += " --- |";
  EXPECT_EQ(TableError(wide + "\n" + dashes + "\n"), "Tables support 1\u2013500 rows and 1\u201350 columns.");
  // The options are tried on a table of two rows, header included, and two columns. Fixing all of
  // both is therefore accepted, and 3 is the first count that is too large.
  struct {
    const char* options;
    const char* message;
  } cases[] = {
      {"{fixed-rows=3}", "Fixed rows or columns exceed the table dimensions."},
      {"{fixed-rows=2 fixed-cols=2}", ""},
      {"{fixed-cols=3}", "Fixed rows or columns exceed the table dimensions."},
      {"{fixed-rows=-1}", "Fixed rows or columns exceed the table dimensions."},
      {"{widths=10,x}", "Column widths must be integers between 1 and 10000."},
      {"{widths=10,0}", "Column widths must be integers between 1 and 10000."},
      {"{widths=10,10001}", "Column widths must be integers between 1 and 10000."},
      {"{widths=10}", "widths requires one positive integer per table column."},
      {"{fixed-rows=1", "Missing } in table options."},
      {"{fixed-rows}", "Use {fixed-rows=1 fixed-cols=0 widths=160,230,160}."},
      {"{fixed-rows=one}", "Use {fixed-rows=1 fixed-cols=0 widths=160,230,160}."},
      {"{fixed-rows=1 color=2}", "Unknown table option: color"},
      {"{widths=0200,30  fixed-cols=1}", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TableError(header + "| 1 | 2 |\n" + c.options + "\n"), c.message) << c.options;
  auto t = Parse(header + "| 1 | 2 |\n: Caption  \n{widths=0200,30  fixed-cols=1}\n");
  // Widths are read as numbers and stored in plain form, so the leading zero of 0200 is gone.
  EXPECT_EQ(t->Widths, (std::vector<std::string>{"200", "30"}));
  EXPECT_EQ(t->Caption, "Caption");
  EXPECT_EQ(t->EndLine, 4);
}

TEST(TableSyntax, InsertLineAndNearestTable) {
  const std::vector<std::string> lines = Lines(
      "---\n"           // 0
      "title: x\n"      // 1
      "---\n"           // 2
      "prose\n"         // 3
      ">>\n"            // 4
      "| a | b |\n"     // 5
      "| --- | --- |\n" // 6
      "<<\n"            // 7
      ">> x = 1 <<\n"   // 8
      "\n"              // 9
      "| c | d |\n"     // 10
      "| --- | --- |\n" // 11
      "| 1 | 2 |\n"     // 12
      "\n"              // 13
      "\n"              // 14
      "after\n"         // 15
      ">> size 12\n");  // 16
  // Refused are the front matter (0 to 2), the block from >> to << (4 to 7), the one-line
  // calculation (8) and the unclosed >> (16). The lines of an existing table (10 to 12) are
  // accepted.
  bool expected[] = {false, false, false, true, false, false, false, false, false, true, true, true, true, true, true, true, false};
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) EXPECT_EQ(IsTableInsertLine(lines, i), expected[i]) << i;
  EXPECT_FALSE(IsTableInsertLine(lines, 40));  // the text ends inside a block
  // An index past the end counts as the end of the text, which is open here.
  EXPECT_TRUE(IsTableInsertLine(Lines("a\n"), 5));

  for (int i : {8, 10, 12, 14}) {
    auto t = FindTableNearLine(lines, i);
    ASSERT_TRUE(t) << i;
    EXPECT_EQ(t->StartLine, 10);
  }
  EXPECT_EQ(FindTableNearLine(lines, 15), nullptr);
  EXPECT_EQ(FindTableNearLine(lines, 5), nullptr);  // inside a block no table is found
  // Table text inside front matter is not found either.
  EXPECT_EQ(FindTableNearLine(Lines("---\n| a |\n| --- |\n---\n"), 1), nullptr);
  // The first of two tables at the same distance wins.
  auto t = FindTableNearLine(Lines("| a |\n| --- |\n\n\n| b |\n| --- |\n"), 2 + 1);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Rows[0][0], "b");
  t = FindTableNearLine(Lines("| a |\n| --- |\n\n| b |\n| --- |\n"), 2);
  EXPECT_EQ(t->Rows[0][0], "a");
  // A faulty table at the line raises its error; it is not reported as "no table".
  EXPECT_THROW(FindTableNearLine(Lines("| a |\n| --- |\n| 1 | 2 |\n"), 0), std::exception);
}
