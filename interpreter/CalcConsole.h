#pragma once
// printf and fprintf statements of a calculation block turned into console text.

#include <cstddef>
#include <string>
#include <vector>

class TCalcEngine;

// One argument after the format: a quoted string or a number (SI value divided
// by the display-unit scale). An array contributes one value per element.
struct TConsoleValue {
  bool IsText = false;
  std::string Text;
  double Value = 0.0;
};

// Longest console text one statement (or one block's pending text) may reach.
inline constexpr std::size_t MaxConsoleOutput = 65536;

// Formats a whole printf(...) or fprintf(...) statement (trimmed, without a
// trailing ";"). Text receives the output; on an error it is left empty.
// Evaluates the value arguments with the engine; changes no variable.
void FormatPrintf(std::string& text, const std::string& statement, TCalcEngine& engine);

// Applies a format (escapes already processed) to the values, repeating the
// format while values remain.
std::string FormatConsoleValues(const std::string& format, const std::vector<TConsoleValue>& values);

// Backslash escapes of a format: \\ \n \r \t; any other pair stays as written.
std::string ProcessEscapes(const std::string& format);

// Appends Piece to Text; throws "Formatted output exceeds 65536 characters."
// when the result would be longer than MaxConsoleOutput.
void AppendOutput(std::string& text, const std::string& piece);
