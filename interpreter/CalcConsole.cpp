// printf and fprintf: format conversions, flags, widths and escapes applied to the evaluated arguments.

#include "interpreter/CalcConsole.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "engine/CalcCore.h"
#include "engine/CalcEngine.h"
#include "engine/CalcError.h"
#include "interpreter/CalcPlot.h"
#include "base/TextUtil.h"

namespace {

// Errors found by the checks in this code leave as ECalcError. The function never returns, so a
// caller needs no return after a failed check.
[[noreturn]] void ConsoleError(const std::string& message) { throw ECalcError(message); }

// One parsed conversion. A precision that is left out stays 6, while a bare "." sets it to 0;
// width 0 means no padding.
struct TConversion {
  bool Plus = false;
  bool Blank = false;
  bool Left = false;
  bool Zero = false;
  int Width = 0;
  int Precision = 6;
  char Letter = 0;
};

// std::to_chars ignores the locale, so the decimal mark is a point everywhere. The buffer covers
// the longest fixed text: a sign, 309 digits, the point and 16 decimals make 327 characters.
std::string FormatWith(double value, std::chars_format format, int precision) {
  char buffer[512];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
  if (ec != std::errc()) ConsoleError("Formatted integer is out of range.");
  return std::string(buffer, end);
}

// Gives the number with its sign but without padding. Padded comes afterwards, because fill zeros
// have to go between the sign and the digits.
std::string NumberPiece(const TConversion& conv, double v) {
  std::string piece;
  switch (conv.Letter) {
    case 'e':
    case 'E':
      piece = FormatWith(v, std::chars_format::scientific, conv.Precision);
      break;
    case 'f':
    case 'F':
      piece = FormatWith(v, std::chars_format::fixed, conv.Precision);
      break;
    case 'g':
    case 'G':
      // Precision counts significant digits here, so 0 is raised to 1. With "%.3g" the value
      // 1234.5 becomes 1.23e+03.
      piece = FormatWith(v, std::chars_format::general, conv.Precision < 1 ? 1 : conv.Precision);
      break;
    default: {  // d, i, u
      // Written as a negated comparison so that NaN is refused along with infinity. The limit lies
      // just below 2^63 (about 9.223e18), which keeps the cast to int64_t in range.
      if (!(std::fabs(v) < 9.22e18)) ConsoleError("Formatted integer is out of range.");
      if (conv.Letter == 'u' && v < 0) ConsoleError("%u requires a nonnegative value.");
      // The fraction is cut towards zero, not rounded: 2.9 gives 2 and -2.9 gives -2.
      const int64_t n = static_cast<int64_t>(std::trunc(v));
      char buffer[32];
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
      piece.assign(buffer, end);
      break;
    }
  }
  if (conv.Letter == 'E' || conv.Letter == 'G') piece = UpperAscii(piece);
  // A negative zero is written with its own "-" and takes no second sign.
  const bool hasMinus = !piece.empty() && piece[0] == '-';
  // "+" wins when both sign flags are given. NaN fails v >= 0 and so gets no sign from either.
  if (v >= 0 && !hasMinus && conv.Plus)
    piece.insert(piece.begin(), '+');
  else if (v >= 0 && !hasMinus && conv.Blank)
    piece.insert(piece.begin(), ' ');
  return piece;
}

std::string Padded(const TConversion& conv, const std::string& piece) {
  // Width is a minimum: a longer text is returned whole, never cut.
  if (static_cast<int>(piece.size()) >= conv.Width) return piece;
  const size_t fill = static_cast<size_t>(conv.Width) - piece.size();
  // Tested before the zero flag, so "-" overrides "0"; zeros added on the right would change the
  // number.
  if (conv.Left) return piece + std::string(fill, ' ');
  if (conv.Zero && conv.Letter != 's') {
    // The sign stays in front of the zeros: "%08.3f" with -3.14159 has the piece "-3.142", two
    // zeros short, and gives "-003.142".
    if (!piece.empty() && (piece[0] == ' ' || piece[0] == '+' || piece[0] == '-'))
      return piece.substr(0, 1) + std::string(fill, '0') + piece.substr(1);
    return std::string(fill, '0') + piece;
  }
  return std::string(fill, ' ') + piece;
}

// Reads the conversion after the "%" at Pos; Pos ends on the letter.
TConversion ReadConversion(const std::string& format, size_t& pos) {
  TConversion conv;
  ++pos;
  // Flags may come in any order and may repeat. A leading 0 is consumed here as a flag, so in
  // "%08.3f" the width starts at the 8.
  for (; pos < format.size(); ++pos) {
    const char c = format[pos];
    if (c == ' ')
      conv.Blank = true;
    else if (c == '+')
      conv.Plus = true;
    else if (c == '-')
      conv.Left = true;
    else if (c == '0')
      conv.Zero = true;
    else
      break;
  }
  while (pos < format.size() && format[pos] >= '0' && format[pos] <= '9') {
    conv.Width = conv.Width * 10 + (format[pos] - '0');
    // Checked after every digit, so a long run of digits is refused well before the int could
    // overflow. The precision loop does the same.
    if (conv.Width > 256) ConsoleError("Format width must not exceed 256.");
    ++pos;
  }
  if (pos < format.size() && format[pos] == '.') {
    ++pos;
    conv.Precision = 0;
    while (pos < format.size() && format[pos] >= '0' && format[pos] <= '9') {
      conv.Precision = conv.Precision * 10 + (format[pos] - '0');
      if (conv.Precision > 16) ConsoleError("Format precision must not exceed 16.");
      ++pos;
    }
  }
  // Reached when the format stops inside a conversion, as in "%", "%-5" or "%.2".
  if (pos >= format.size()) ConsoleError("Incomplete format conversion.");
  conv.Letter = format[pos];
  static const std::string letters = "diueEfFgGs";
  if (letters.find(conv.Letter) == std::string::npos)
    ConsoleError(std::string("Unsupported format conversion: %") + conv.Letter);
  return conv;
}


// Only the first character decides whether an argument is a text literal or an expression for the
// engine.
bool IsQuoted(const std::string& argument) {
  return !argument.empty() && (argument[0] == '\'' || argument[0] == '"');
}

}  // namespace

void FormatPrintf(std::string& text, const std::string& statement, TCalcEngine& engine) {
  // Cleared before anything can throw and assigned only by the last statement, so a failure leaves
  // no partial output behind.
  text.clear();
  const size_t open = statement.find('(');
  if (open == std::string::npos || statement.empty() || statement.back() != ')')
    ConsoleError("Use printf(format, values) or fprintf(format, values).");
  const std::vector<std::string> args =
      SplitCommandArguments(statement.substr(open + 1, statement.size() - open - 2));
  if (args.empty() || args[0].empty()) ConsoleError("A format string is required.");
  size_t formatIndex = 0;
  if (!IsQuoted(args[0])) {
    // An unquoted first argument can only be the stream number of fprintf.
    if (statement.substr(0, open) != "fprintf") ConsoleError("printf requires a quoted format string.");
    // The stream is checked and then dropped: 1 and 2 both write to the same text.
    const TQuantity stream = engine.Evaluate(args[0]);
    RequireScalar(stream);
    if (!IsDimensionless(stream) || (stream.Re != 1 && stream.Re != 2))
      ConsoleError("fprintf supports console output only (1 or 2).");
    formatIndex = 1;
  }
  if (formatIndex >= args.size()) ConsoleError("A format string is required.");
  // Escapes are replaced in the format only. A quoted value argument keeps its backslashes as
  // written.
  const std::string format = ProcessEscapes(ParseQuotedArgument(args[formatIndex]));
  std::vector<TConsoleValue> values;
  for (size_t i = formatIndex + 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (IsQuoted(arg)) {
      values.push_back(TConsoleValue{true, ParseQuotedArgument(arg), 0.0});
      continue;
    }
    const TQuantity q = engine.Evaluate(arg);
    RequireReal(q);
    // One scale serves the whole argument, so all elements of an array are shown in the same unit.
    const double scale = engine.GetDisplayUnitScale(arg);
    if (!q.IsArray) {
      values.push_back(TConsoleValue{false, "", q.Re / scale});
      continue;
    }
    // Elements are stored by rows but handed out column by column: a 2 by 3 matrix is read at
    // indices 0, 3, 1, 4, 2, 5.
    const int32_t rows = RowsOf(q);
    const int32_t cols = ColsOf(q);
    for (int32_t c = 0; c < cols; ++c)
      for (int32_t r = 0; r < rows; ++r) values.push_back(TConsoleValue{false, "", ElementRe(q, r * cols + c) / scale});
  }
  text = FormatConsoleValues(format, values);
}

void AppendOutput(std::string& text, const std::string& piece) {
  // The length is tested before appending, so Text is unchanged when this throws.
  if (text.size() + piece.size() > MaxConsoleOutput) ConsoleError("Formatted output exceeds 65536 characters.");
  text += piece;
}

std::string ProcessEscapes(const std::string& format) {
  std::string result;
  result.reserve(format.size());
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    // A backslash at the very end has no partner and is copied like an ordinary character.
    if (c != '\\' || i + 1 >= format.size()) {
      result += c;
      continue;
    }
    const char next = format[i + 1];
    switch (next) {
      case '\\': result += '\\'; break;
      case 'n': result += '\n'; break;
      case 'r': result += '\r'; break;
      case 't': result += '\t'; break;
      default:
        result += c;
        result += next;
    }
    // Steps over the second character of the pair, so an escaped backslash followed by n gives a
    // backslash and an n, not a line break.
    ++i;
  }
  return result;
}

std::string FormatConsoleValues(const std::string& format, const std::vector<TConsoleValue>& values) {
  std::string text;
  size_t index = 0;
  // The body runs at least once, so a format without values is still printed. Three values with
  // "%d " take three passes.
  do {
    // Remembers where the pass began. A pass that used no value would repeat forever, so the check
    // after it throws instead.
    const size_t passStart = index;
    for (size_t pos = 0; pos < format.size(); ++pos) {
      const char c = format[pos];
      if (c != '%') {
        AppendOutput(text, std::string(1, c));
        continue;
      }
      if (pos + 1 < format.size() && format[pos + 1] == '%') {
        AppendOutput(text, "%");
        ++pos;
        continue;
      }
      // Leaves pos on the conversion letter; the loop's own ++pos then moves past it.
      const TConversion conv = ReadConversion(format, pos);
      // Applies to repeated passes too: "%d %d" with three values throws in the second pass.
      if (index >= values.size()) ConsoleError("Not enough values for the format string.");
      const TConsoleValue& value = values[index++];
      std::string piece;
      if (conv.Letter == 's') {
        if (!value.IsText) ConsoleError("%s requires a quoted string.");
        piece = value.Text;
      } else {
        if (value.IsText) ConsoleError("A numeric format requires a numeric value.");
        piece = NumberPiece(conv, value.Value);
      }
      AppendOutput(text, Padded(conv, piece));
    }
    if (index < values.size() && index == passStart)
      ConsoleError("The format has no conversions for the supplied values.");
  } while (index < values.size());
  return text;
}
