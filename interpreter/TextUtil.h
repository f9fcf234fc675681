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
