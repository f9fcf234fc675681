#pragma once
// Text helpers shared by every Typst writer.

#include <string>

// `s` as a Typst string literal: backslash doubled, double quote escaped, line
// feed written as \n, in double quotes. Carriage returns pass unchanged.
std::string TypstString(const std::string& s);
