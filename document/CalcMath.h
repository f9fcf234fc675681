#pragma once
// Calculation expressions as Typst maths markup (the text between two "$").

#include <string>
#include <vector>

#include "document/MathTokenizer.h"

// Name=value pairs keyed by the 1-based position of a "[" in the converted
// text; the value is the Typst info dictionary of that literal.
using TMatrixLabels = std::vector<std::pair<std::string, std::string>>;

// One conversion: reads the expression with its own recursive descent and
// writes markup as it reads. With a width name, array literals become calls of
// the vector preamble functions that receive that width.
class TMathParser {
 public:
  TMathParser(const std::string& source, const std::string& widthName, const TMatrixLabels* labels);

  // The markup of the whole text; throws ECalcError on any failure.
  std::string Convert();
  int VectorCount() const { return VectorCount_; }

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
  std::string ParseNumber();
  std::string ParseCall(const std::string& name);
  std::string LabelFor(std::size_t position) const;
  void Next() { Tokens.Next(); }
  const std::string& Token() const { return Tokens.Token(); }

  const TMatrixLabels* LabelTable;
  TMathTokenizer Tokens;
  std::string WidthName;
  int Depth = 0;
  int BracketDepth = 0;
  int VectorCount_ = 0;
};

std::string ExpressionToMathEx(const std::string& expression, const std::string& widthName, int& vectorCount,
                               const TMatrixLabels* labels);
std::string ExpressionToMathNamed(const std::string& expression, const std::string& widthName, int& vectorCount);
std::string ExpressionToMath(const std::string& expression);

// `s` as a string literal inside Typst maths (backslashes doubled, quotes
// escaped, line feeds kept).
std::string MathQuote(const std::string& s);
// True when `s` calls one of the vector or matrix preamble functions.
bool HasVectorCall(const std::string& s);
bool IsMathUnit(const std::string& s);
// The Greek letter (UTF-8) of a name such as "alpha" or "Omega"; empty otherwise.
std::string GreekLetter(const std::string& name);
// A name as maths: split once at an inner "_" into a subscript, Greek names as
// letters, longer names upright in subscripts and italic elsewhere.
std::string MathIdentifier(const std::string& name, bool upright);
