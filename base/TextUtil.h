// Text helpers shared by the layers above the engine.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// Blanks and control characters (code below 33) removed at both ends.
std::string TrimText(std::string_view text);
std::string_view TrimView(std::string_view text);
// The same at the start only.
std::string_view TrimStartView(std::string_view text);
// The bytes listed in `chars` removed at both ends (for callers that keep other control characters).
std::string_view TrimOf(std::string_view text, std::string_view chars);

bool StartsWith(std::string_view text, std::string_view prefix);
bool EndsWith(std::string_view text, std::string_view suffix);
// Whether the text equals one of the words.
bool IsOneOf(std::string_view text, std::initializer_list<std::string_view> words);

// Every occurrence of `from` (none when empty) replaced by `to`, left to right; replacements are not
// searched again.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to);

// The parts between the separators; an empty text is one empty part.
std::vector<std::string> SplitAt(std::string_view text, char separator);

// Text split into lines at LF, CR or CRLF; a final line end adds no empty line.
std::vector<std::string> SplitTextLines(std::string_view text);

// ASCII letters in lower case; other bytes, UTF-8 included, unchanged.
std::string LowerAscii(std::string_view text);
char LowerAscii(char c);
std::string UpperAscii(std::string_view text);

// printf-style formatting into a string.
std::string FormatText(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The text with every ill-formed UTF-8 sequence (a stray or missing continuation byte, an overlong
// form, a surrogate, a code point beyond U+10FFFF, a byte never used in UTF-8) replaced by U+FFFD,
// one per maximal ill-formed part; `replaced`, when given, tells whether there was any.
std::string ToValidUtf8(const std::string& text, bool* replaced = nullptr);

// Whether the text is well-formed UTF-8 in the sense of `ToValidUtf8`.
bool IsValidUtf8(std::string_view text);
