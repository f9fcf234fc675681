#pragma once

// Helpers shared by the store, parser and executor files of TCalcEngine.

#include <string>
#include <string_view>

#include "engine/CalcCore.h"
#include "engine/CalcEngine.h"

namespace calcengine {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
inline bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsIdentStart(char c) { return IsLetter(c) || c == '_'; }
inline bool IsIdentChar(char c) { return IsIdentStart(c) || IsDigit(c); }

// Trims blanks and control characters at both ends.
std::string_view TrimView(std::string_view s);
inline std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

bool IsValidName(std::string_view name);

// "Non-finite result" for a scalar, "Non-finite array result" for an array element.
void CheckFiniteValue(const TQuantity& q);

// The nesting of evaluation on this thread (TNestingGuard).
extern thread_local int EvaluationNesting;

// "Expression nesting is too deep".
[[noreturn]] void ThrowNestingTooDeep();

// Counts the nesting of evaluation on this thread; raises past the limit.
// Inline: every unary operand passes one.
class TNestingGuard {
public:
  TNestingGuard() {
    if (EvaluationNesting >= MaxEvaluationNesting) ThrowNestingTooDeep();
    ++EvaluationNesting;
  }
  ~TNestingGuard() { --EvaluationNesting; }
  TNestingGuard(const TNestingGuard&) = delete;
  TNestingGuard& operator=(const TNestingGuard&) = delete;
};

// Highest bracket depth of a text ("(" and "[" open, ")" and "]" close).
int MaxBracketDepth(std::string_view text);

}  // namespace calcengine

inline char TCalcEngine::SkipBlanks() {
  while (Pos < Text.size() && calcengine::IsBlank(Text[Pos])) ++Pos;
  return At(Pos);
}

// Saves the parser text and position of an engine and puts them back.
struct TEngineTextScope {
  explicit TEngineTextScope(TCalcEngine& engine) : Engine(engine), Text(engine.Text), Pos(engine.Pos) {}
  ~TEngineTextScope() {
    Engine.Text = Text;
    Engine.Pos = Pos;
  }
  TEngineTextScope(const TEngineTextScope&) = delete;
  TEngineTextScope& operator=(const TEngineTextScope&) = delete;
  TCalcEngine& Engine;
  std::string_view Text;
  size_t Pos;
};

namespace calcengine {

// Sets a field for the lifetime of the scope and puts the old value back.
template <typename T>
class TRestore {
public:
  TRestore(T& field, T value) : Field(field), Old(field) { field = value; }
  ~TRestore() { Field = Old; }
  TRestore(const TRestore&) = delete;
  TRestore& operator=(const TRestore&) = delete;

private:
  T& Field;
  T Old;
};

}  // namespace calcengine
