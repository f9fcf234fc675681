#pragma once
// Text helpers shared by every Typst writer.

#include <cstddef>
#include <string>
#include <string_view>

// `s` as a Typst string literal: backslash doubled, double quote escaped, line
// feed written as \n, in double quotes. Carriage returns pass unchanged.
std::string TypstString(const std::string& s);

// The same literal appended to `out`, which grows once, with `room` bytes to spare for what follows:
// the way for texts of megabytes (a figure's SVG).
void AppendTypstString(std::string& out, std::string_view s, std::size_t room = 0);
