// The token scanner of calculation expressions: numbers, names, two-character and element-wise operators;
// and where a blank separates array elements.

#include "document/MathTokenizer.h"

#include <utility>

#include "engine/Units.h"

// Cuts an expression into tokens, one for each call of Next(), and answers questions about the
// current token. Next() moves Position_ behind the token it stores, so the look-ahead methods
// start from there and do not change the state. The array rules combine the token with the blank
// recorded before it and the character after it, and therefore need a Next() call first. Tokens
// are only split here, not checked for a valid number or a known name.
bool IsMathDigit(char c) { return c >= '0' && c <= '9'; }

bool IsMathLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

bool IsMathBlank(char c) { return c == ' ' || c == '\t'; }

bool StartsMathOperand(const std::string& token) {
  // The empty token at the end of the source becomes a NUL, which none of the tests below accepts.
  const char c = token.empty() ? '\0' : token[0];
  return c == '(' || IsMathLetter(c) || IsMathDigit(c);
}

bool BlankEndsElementAtSign(const TMathTokenizer& tokens) {
  const std::string& token = tokens.Token();
  return (token == "+" || token == "-") && tokens.SpaceBefore() && !IsMathBlank(tokens.CharAfterToken());
}

bool BlankEndsElementAtOperand(const TMathTokenizer& tokens) {
  // Only the spelling of the token is looked up, not what stands before the blank: a unit symbol
  // continues the element after a name just as it does after a number.
  return tokens.SpaceBefore() && !IsUnitSymbol(tokens.Token()) && StartsMathOperand(tokens.Token());
}

namespace {

// These marks form an operator with a point before them. The number scan in Next() asks the same
// question, so a mark added here also changes where a number ends.
bool IsElementwiseMark(char c) { return c == '\'' || c == '*' || c == '/' || c == '\\' || c == '^'; }

bool IsTwoCharOperator(char a, char b) {
  return (b == '=' && (a == '=' || a == '~' || a == '!' || a == '<' || a == '>')) || (a == '&' && b == '&') ||
         (a == '|' && b == '|');
}

}  // namespace

TMathTokenizer::TMathTokenizer(std::string source) : Source_(std::move(source)) {}

char TMathTokenizer::CharAfterToken() const { return Position_ < Source_.size() ? Source_[Position_] : '\0'; }

// Works on a copy of Position_, so looking ahead consumes nothing.
char TMathTokenizer::NextNonBlank() const {
  std::size_t p = Position_;
  while (p < Source_.size() && IsMathBlank(Source_[p])) ++p;
  return p < Source_.size() ? Source_[p] : '\0';
}

// Looks at the first character only, so ".*" and the other element-wise operators answer true as
// well; code that tells them apart has to compare the operators first.
bool TMathTokenizer::IsNumber() const { return !Token_.empty() && (IsMathDigit(Token_[0]) || Token_[0] == '.'); }

bool TMathTokenizer::IsIdentifier() const { return !Token_.empty() && IsMathLetter(Token_[0]); }

void TMathTokenizer::Next() {
  const std::string& s = Source_;
  const std::size_t n = s.size();
  // Cleared on each call, so the flag speaks only of the blanks directly before the new token.
  SpaceBefore_ = false;
  while (Position_ < n && IsMathBlank(s[Position_])) {
    ++Position_;
    SpaceBefore_ = true;
  }
  // Set before the end test, so at the end of the source TokenStart() equals its length. Further
  // calls there keep the token empty.
  TokenStart_ = Position_;
  if (Position_ >= n) {
    Token_.clear();
    return;
  }
  const std::size_t start = Position_;
  const char c = s[start];
  // A NUL stands for the missing second character, so an operator sign at the very end falls
  // through to the single-character case.
  const char d = start + 1 < n ? s[start + 1] : '\0';
  // Operators are tested before numbers because a point can begin either: ".*" is taken here, ".5"
  // goes on to the number branch.
  if (IsTwoCharOperator(c, d) || (c == '.' && IsElementwiseMark(d))) {
    Position_ += 2;
  } else if (IsMathDigit(c) || c == '.') {
    std::size_t p = start;
    while (p < n && (IsMathDigit(s[p]) || s[p] == '.')) {
      // A point followed by an element-wise mark belongs to the operator: "2.*x" gives "2", ".*"
      // and "x", while "2.5*x" gives "2.5", "*" and "x".
      if (s[p] == '.' && p + 1 < n && IsElementwiseMark(s[p + 1])) break;
      ++p;
    }
    // A sign belongs to the number only directly after the exponent letter: "1e-3" is one token,
    // "1-3" three.
    if (p < n && (s[p] == 'e' || s[p] == 'E')) {
      ++p;
      if (p < n && (s[p] == '+' || s[p] == '-')) ++p;
      while (p < n && IsMathDigit(s[p])) ++p;
    }
    Position_ = p;
  } else if (IsMathLetter(c)) {
    std::size_t p = start + 1;
    while (p < n && (IsMathLetter(s[p]) || IsMathDigit(s[p]))) ++p;
    Position_ = p;
  } else {
    // Any other character is taken as one byte, so a multi-byte UTF-8 character comes out in
    // pieces. Position_ moves forward in each branch, which lets a loop until AtEnd() finish.
    Position_ = start + 1;
  }
  Token_.assign(s, start, Position_ - start);
}
