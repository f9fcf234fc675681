#pragma once
// Calculation expressions and result-line parts as TeX maths for the office
// export (the text between "$" or "$$" that pandoc turns into equations).

#include <string>
#include <vector>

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

// Estimated width in em of TeX that ExpressionToTeX writes; errs on the wide side, for line breaking.
double TeXWidthEm(const std::string& tex);

// The display lines of one step, `prefix` (TeX: "x = ", "= " or empty) followed by the calculation
// text `expression`, for a text `widthEm` wide: one line when it fits; else a row vector in rows
// with continuation marks, a matrix in column bands after the prefix, a sum broken after its
// operators; anything else stays one line.
std::vector<std::string> OfficeStepLines(const std::string& prefix, const std::string& expression, double widthEm);
