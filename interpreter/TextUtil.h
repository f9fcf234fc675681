// Text helpers shared by the layers above the engine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Blanks and control characters (code below 33) removed at both ends.
std::string TrimText(const std::string& text);

// Text split into lines at LF, CR or CRLF; a final line end adds no empty line.
std::vector<std::string> SplitTextLines(const std::string& text);

// ASCII letters in lower case; other bytes, UTF-8 included, unchanged.
std::string LowerAscii(std::string_view text);

// The text with every ill-formed UTF-8 sequence (a stray or missing continuation byte, an overlong
// form, a surrogate, a code point beyond U+10FFFF, a byte never used in UTF-8) replaced by U+FFFD,
// one per maximal ill-formed part; `replaced`, when given, tells whether there was any.
std::string ToValidUtf8(const std::string& text, bool* replaced = nullptr);

// Whether the text is well-formed UTF-8 in the sense of `ToValidUtf8`.
bool IsValidUtf8(std::string_view text);
