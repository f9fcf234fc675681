#pragma once
// Calculation expressions and result-line parts as TeX maths for the office
// export (the text between "$" or "$$" that pandoc turns into equations).

#include <string>

#include "document/MathTokenizer.h"

// One conversion: a recursive descent over the shared maths tokens that
// writes TeX as it reads. Throws ECalcError on any failure.
class TOfficeMathParser {
 public:
  explicit TOfficeMathParser(const std::string& source);

  // The TeX of the whole text.
  std::string Convert();

 private:
  std::string ParseLogical();
  std::string ParseComparison();
  std::string ParseRange();
  std::string ParseAdditive();
  std::string ParseTerm();
  std::string ParseUnary();
  std::string ParsePower();
  std::string ParsePrimary();
  std::string ParseArray();
  std::string ParseCall(const std::string& name);
  void Next() { Tokens.Next(); }
  const std::string& Token() const { return Tokens.Token(); }

  TMathTokenizer Tokens;
  int Depth = 0;         // nesting of the prefix level
  int BracketDepth = 0;  // open array-literal brackets
};

std::string ExpressionToTeX(const std::string& expression);

// # $ % & _ { } get a backslash; a backslash becomes "\backslash ".
std::string TeXEscape(const std::string& text);

// An identifier as TeX: Greek letters, "name_sub" subscripts, italic text.
std::string TeXIdentifier(const std::string& name, bool inSubscript);
