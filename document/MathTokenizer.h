#pragma once
// Tokens of a calculation expression as the maths converters read them, and the rules the
// converters share (Typst maths and TeX).

#include <cstddef>
#include <string>

// Reads one token at a time. Positions are 0-based byte offsets into Source().
// Call Next() once to read the first token; Token() is empty at the end.
class TMathTokenizer {
 public:
  explicit TMathTokenizer(std::string source);

  // Reads the next token: blanks (space, tab) are skipped and recorded in
  // SpaceBefore(); then a two-character operator ("==", "~=", "!=", "<=",
  // ">=", "&&", "||", ".'", ".*", "./", ".\\", ".^"), a number, an identifier
  // (ASCII letters, digits, "_") or a single character.
  void Next();

  const std::string& Token() const { return Token_; }
  bool SpaceBefore() const { return SpaceBefore_; }
  const std::string& Source() const { return Source_; }
  // Offset of the first character of the current token.
  std::size_t TokenStart() const { return TokenStart_; }
  // Offset of the next unread character (just after the current token).
  std::size_t Position() const { return Position_; }
  // The character at Position(), or '\0' at the end.
  char CharAfterToken() const;
  // The first character after Position() that is not a blank, or '\0'.
  char NextNonBlank() const;

  bool AtEnd() const { return Token_.empty(); }
  bool IsNumber() const;      // the token starts with a digit or "."
  bool IsIdentifier() const;  // the token starts with a letter or "_"

 private:
  std::string Source_;
  std::string Token_;
  std::size_t Position_ = 0;
  std::size_t TokenStart_ = 0;
  bool SpaceBefore_ = false;
};

bool IsMathDigit(char c);
bool IsMathLetter(char c);  // ASCII letter or "_"
bool IsMathBlank(char c);   // space or tab

// Deepest nesting of prefix operators and parentheses the converters follow.
inline constexpr int MaxMathPrefixDepth = 128;

// Sets a nesting counter of a converter for the life of a level and restores it when the level is
// left, also by an exception.
class TCounterGuard {
 public:
  TCounterGuard(int& counter, int value) : Counter(counter), Saved(counter) { Counter = value; }
  ~TCounterGuard() { Counter = Saved; }
  TCounterGuard(const TCounterGuard&) = delete;
  TCounterGuard& operator=(const TCounterGuard&) = delete;

 private:
  int& Counter;
  int Saved;
};

// The token starts an operand: "(", an ASCII letter, "_" or a digit.
bool StartsMathOperand(const std::string& token);

// Where a blank inside an array literal ends an element, for the current token of `tokens`: at a
// "+" or "-" with a blank before and none after ("[a -b]" holds two elements, "[a - b]" and
// "[a-b]" one), and at an operand other than a unit symbol after a blank ("[a b]" holds two,
// "[2 m]" one).
bool BlankEndsElementAtSign(const TMathTokenizer& tokens);
bool BlankEndsElementAtOperand(const TMathTokenizer& tokens);
