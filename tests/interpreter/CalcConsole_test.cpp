// printf conversions, flags, widths and precision, format errors, bounded output and the locale.

#include "interpreter/CalcConsole.h"

#include <gtest/gtest.h>

#include <clocale>
#include <stdexcept>
#include <string>
#include <vector>

#include "Prerequisites.h"

namespace {

// Checks how printf formats become text, first on bare value lists and then through whole
// statements on an engine. Num and Txt build the two kinds of value, a number and a quoted string.
// Format expands escapes and fills in the values, while Printf gives a statement to FormatPrintf,
// which also has to split and evaluate the arguments. Both turn an exception into a text starting
// with "error: ", so a table can mix results and failures.
TConsoleValue Num(double v) { return TConsoleValue{false, "", v}; }
TConsoleValue Txt(const std::string& s) { return TConsoleValue{true, s, 0.0}; }

std::string Format(const std::string& format, const std::vector<TConsoleValue>& values) {
  try {
    // Escapes are expanded first: the tables write a backslash and an n, which must be a line feed
    // before the values go in.
    return FormatConsoleValues(ProcessEscapes(format), values);
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
}

}  // namespace

TEST(CalcConsole, ConversionsFlagsWidthsAndPrecision) {
  struct Case {
    std::string format;
    std::vector<TConsoleValue> values;
    std::string text;
  };
  // The format is run again while values remain, so "%d %d\n" with four values gives two lines. %d
  // and %i cut toward zero: -2.9 gives -2. A plus flag wins over a blank one, and the zero flag
  // pads a string with blanks. An unknown escape such as \q keeps its backslash.
  const Case cases[] = {
      {"%5.1f|%-5d|%05d|%+d|% d\\n", {Num(3.14159), Num(42), Num(-42), Num(7), Num(7)}, "  3.1|42   |-0042|+7| 7\n"},
      {"%e", {Num(12345.678)}, "1.234568e+04"},
      {"%E", {Num(12345.678)}, "1.234568E+04"},
      {"%.3e", {Num(-0.000123456)}, "-1.235e-04"},
      {"%.0e", {Num(5e300)}, "5e+300"},
      {"%d", {Num(2.9)}, "2"},
      {"%d", {Num(-2.9)}, "-2"},
      {"%i|%u", {Num(-7.5), Num(3)}, "-7|3"},
      {"%f", {Num(1.5)}, "1.500000"},
      {"%.2F", {Num(2.345)}, "2.35"},
      {"%.0f", {Num(2.5)}, "2"},
      {"%.f|%.16f", {Num(0.4), Num(0.1)}, "0|0.1000000000000000"},
      {"%g|%g|%g", {Num(0.25), Num(250), Num(1e-5)}, "0.25|250|1e-05"},
      {"%g|%G", {Num(1234567), Num(1234567)}, "1.23457e+06|1.23457E+06"},
      {"%.0g|%.3g", {Num(3.7), Num(3.14159)}, "4|3.14"},
      {"%+.2f|% .2f|%+ d", {Num(-1), Num(2), Num(3)}, "-1.00| 2.00|+3"},
      {"%08.3f|%-8.2f|%8s|%-4s|%04s", {Num(-3.14159), Num(2), Txt("abc"), Txt("x"), Txt("y")},
       "-003.142|2.00    |     abc|x   |   y"},
      {"% 05d|%+05d", {Num(42), Num(42)}, " 0042|+0042"},
      {"%2d|%1s", {Num(12345), Txt("long")}, "12345|long"},
      {"100%%", {}, "100%"},
      {"a\\tb\\r\\\\q\\q\\", {}, "a\tb\r\\q\\q\\"},
      {"%d %d\\n", {Num(1), Num(2), Num(3), Num(4)}, "1 2\n3 4\n"},
      {"%s=%g ", {Txt("a"), Num(1), Txt("b"), Num(2)}, "a=1 b=2 "},
      {"plain", {}, "plain"},
      {"", {}, ""},
      {"%d", {Num(-9.2e18)}, "-9200000000000000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.format, c.values), c.text) << c.format;
}

TEST(CalcConsole, FormatErrors) {
  struct Case {
    std::string format;
    std::vector<TConsoleValue> values;
    std::string message;
  };
  // With three values for "%d %d\n", the second run has only one left and raises instead of
  // stopping early. The integer range ends before that of 64 bits: -9.2e18 passes in the table
  // above, but -9.22e18 is refused. The very long width must end in the same message as 257, not
  // in an overflow.
  const Case cases[] = {
      {"%u", {Num(-1)}, "%u requires a nonnegative value."},
      {"%d", {Num(1e19)}, "Formatted integer is out of range."},
      {"%i", {Num(-9.22e18)}, "Formatted integer is out of range."},
      {"%s", {Num(5)}, "%s requires a quoted string."},
      {"%d", {Txt("a")}, "A numeric format requires a numeric value."},
      {"abc", {Num(1)}, "The format has no conversions for the supplied values."},
      {"%257d", {Num(1)}, "Format width must not exceed 256."},
      {"%99999999999999999999d", {Num(1)}, "Format width must not exceed 256."},
      {"%.17f", {Num(1)}, "Format precision must not exceed 16."},
      {"%", {}, "Incomplete format conversion."},
      {"%-0 +5.2", {Num(1)}, "Incomplete format conversion."},
      {"%x", {Num(1)}, "Unsupported format conversion: %x"},
      {"%d %d\\n", {Num(1), Num(2), Num(3)}, "Not enough values for the format string."},
      {"%d", {}, "Not enough values for the format string."},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.format, c.values), "error: " + c.message) << c.format;
}

TEST(CalcConsole, OutputLengthIsBounded) {
  std::string text(65530, 'x');
  AppendOutput(text, "123456");
  // 65530 + 6 is exactly the limit, which is still allowed.
  EXPECT_EQ(text.size(), 65536u);
  EXPECT_THROW(AppendOutput(text, "7"), std::runtime_error);
  // A refused piece leaves the text as it was, with no partial append.
  EXPECT_EQ(text.size(), 65536u);
  // Each width is allowed by itself, but 300 fields of 256 characters make 76800.
  EXPECT_EQ(Format("%256d", std::vector<TConsoleValue>(300, Num(1))),
            "error: Formatted output exceeds 65536 characters.");
}

TEST(CalcConsole, NumbersIgnoreTheLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // A copy is needed, since a later setlocale call may overwrite the text behind the returned
  // pointer.
  const std::string saved = previous ? previous : "C";
  ASSERT_TRUE(GermanLocaleSet());
  const std::string text = Format("%.2f %g %e", {Num(1.5), Num(0.25), Num(1234.5)});
  // The locale belongs to the whole process, so it is put back before the check, and later tests
  // see the one they started with.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(text, "1.50 0.25 1.234500e+03");
}

#include "engine/CalcEngine.h"

namespace {

std::string Printf(TCalcEngine& engine, const std::string& statement) {
  // A leftover that must vanish: a failing call has to leave the text empty, not keep "stale".
  std::string text = "stale";
  try {
    FormatPrintf(text, statement, engine);
  } catch (const std::exception& e) {
    EXPECT_EQ(text, "") << statement;
    return std::string("error: ") + e.what();
  }
  return text;
}

}  // namespace

TEST(CalcConsole, PrintfStatements) {
  TCalcEngine engine;
  // The display unit belongs to the variable: a bare x prints as 250 (mm), while x*1 is a new
  // value and prints as 0.25 (m).
  engine.ExecuteStatement("x = 0.25*m % mm %");
  // Arrays are printed column by column, so this one gives 1 3 2 4.
  engine.ExecuteStatement("A = [1 2; 3 4]");
  engine.ExecuteStatement("z = 1 + 2*i");
  struct Case {
    std::string statement;
    std::string text;
  };
  // An empty array supplies no values, so '[%d]' raises but '[]' passes. Commas inside max(3, 4)
  // do not split the arguments. The leading 1 or 2 of fprintf may be left out, but must be a
  // scalar without a unit.
  const Case cases[] = {
      {"printf('%5.1f|%-5d|%05d|%+d|% d\\n', 3.14159, 42, -42, 7, 7)", "  3.1|42   |-0042|+7| 7\n"},
      {"printf('%e', 12345.678)", "1.234568e+04"},
      {"printf('%d ', [1 2; 3 4])", "1 3 2 4 "},
      {"printf('%d ', A)", "1 3 2 4 "},
      {"printf('%g', x)", "250"},
      {"printf('%g', x*1)", "0.25"},
      {"printf('%g %s', x , \"mm\")", "250 mm"},
      {"printf(\"it's %s\\n\", 'Bob''s')", "it's Bob's\n"},
      {"printf('100%%')", "100%"},
      {"printf('(%d, %d)', max(3, 4), 2)", "(4, 2)"},
      {"fprintf(1, 'a')", "a"},
      {"fprintf(2, 'a')", "a"},
      {"fprintf('a')", "a"},
      {"printf('[%d]', [])", "error: Not enough values for the format string."},
      {"printf('[]', [])", "[]"},
      {"printf('x')", "x"},
      {"printf('%d %d\\n', 1, 2, 3)", "error: Not enough values for the format string."},
      {"fprintf(3, 'a')", "error: fprintf supports console output only (1 or 2)."},
      {"fprintf(1*m, 'a')", "error: fprintf supports console output only (1 or 2)."},
      {"fprintf([1 2], 'a')", "error: This operation requires a scalar."},
      {"fprintf(1)", "error: A format string is required."},
      {"printf(x)", "error: printf requires a quoted format string."},
      {"printf()", "error: A format string is required."},
      {"printf(, 1)", "error: A format string is required."},
      {"printf 'a'", "error: Use printf(format, values) or fprintf(format, values)."},
      {"printf('a'", "error: Use printf(format, values) or fprintf(format, values)."},
      {"printf('a', (1)", "error: Unbalanced command arguments"},
      {"printf('%d', (1)))", "error: Unbalanced command arguments"},
      {"printf('%g', z)", "error: This operation requires real values. Use real, imag or abs for complex values."},
      {"printf('%s', 5)", "error: %s requires a quoted string."},
      {"printf('%d', 'a')", "error: A numeric format requires a numeric value."},
      {"printf('abc', 1)", "error: The format has no conversions for the supplied values."},
  };
  for (const Case& c : cases) EXPECT_EQ(Printf(engine, c.statement), c.text) << c.statement;
  // Only the start of the text is compared, which leaves the wording for an unknown name open.
  EXPECT_EQ(Printf(engine, "printf('%d', undefined_name)").rfind("error: ", 0), 0u);
  // Evaluating arguments must not store a result in the user's variables.
  EXPECT_FALSE(engine.HasVariable("ans"));
}
