#pragma once

// One calculation context: the variable store, the expression evaluator that
// computes while it parses, and the executor of single statements.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/CalcCore.h"

// Runs the user function `name` (or the function held by the variable `name`).
using TFunctionCall = std::function<TQuantity(const std::string& name, const TQuantities& args)>;
// A function-handle value for `name`, or a value without a function object when
// `name` is no function.
using TFunctionReference = std::function<TQuantity(const std::string& name)>;

// True when `name` is a unit symbol; `q` is then a real scalar holding the
// unit's factor to SI base units and its dimension exponents.
bool TryGetUnit(std::string_view name, TQuantity& q);

// Limit of the combined nesting of evaluation on one thread (operator chains,
// brackets, re-entrant evaluations); keeps a 4 MiB worker stack safe.
inline constexpr int MaxEvaluationNesting = 200;

// A statement line split into its parts, which depends on the text alone:
// made once, it can be executed any number of times.
struct TStatementParts {
  size_t PartCount = 0;     // "%"-separated parts; 0 for an empty line
  bool HasTarget = false;
  std::string Target;       // without a compound operator
  std::string Expression;   // rewritten for a compound assignment
  std::string UnitPart;
  std::string Description;
  bool PlainNumber = false;  // the expression text converts as a whole to a number
  int ExpressionDepth = -1;  // bracket depth of Expression; -1: not measured yet
};

// FNV-1a: a cheap hash for the short identifiers of the calculation language,
// for maps looked up by string_view.
struct TShortNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept {
    uint64_t h = 1469598103934665603ull;
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return static_cast<size_t>(h);
  }
};

class TCalcEngine {
public:
  TCalcEngine();
  ~TCalcEngine();
  TCalcEngine(const TCalcEngine&) = delete;
  TCalcEngine& operator=(const TCalcEngine&) = delete;

  // Copies variables, display units, descriptions, SMathZero and Decimals of
  // `other`; options, callbacks and parser state stay as they are.
  void Assign(const TCalcEngine& other);

  // ---- store ----------------------------------------------------------------
  // Creates or replaces a variable and clears its display unit.
  // "Invalid name: " / "Reserved name: " + name.
  void SetVariable(const std::string& name, const TQuantity& value);
  bool HasVariable(const std::string& name) const;
  // The function object of the handle held by variable `name`; nullptr otherwise.
  const void* FunctionObjectOf(const std::string& name) const;
  // Replaces the content of `list` by the variable names in store order.
  void GetVariableNames(std::vector<std::string>& list) const;
  const std::vector<std::string>& VariableNames() const { return Names; }
  // The stored value without a copy; nullptr when there is no such variable.
  const TQuantity* FindVariable(std::string_view name) const;
  // Display unit of a variable ("" for none or no such variable).
  std::string GetDisplayUnit(const std::string& name) const;
  // Display unit, else the SI unit text of the value; "" for no such variable.
  std::string GetVariableUnitText(const std::string& name) const;
  std::string GetDescription(const std::string& name) const;
  // SI size of the display unit of `name` (trimmed first); 1.0 without one.
  double GetDisplayUnitScale(const std::string& name);
  // Removes name, display unit and value; descriptions are kept.
  void RemoveVariable(const std::string& name);

  // ---- lookup and evaluation ---------------------------------------------------
  // The value of a bare name in an expression; "Unknown variable or unit: " + name.
  TQuantity LookupName(const std::string& name);
  // Evaluate with names resolving as unit symbols first (display and output units).
  TQuantity EvaluateUnitText(const std::string& unitText);
  // Evaluates one complete expression. Re-entrant on the same engine.
  TQuantity Evaluate(const std::string& text);
  // The same for a text whose bracket depth (MaxBracketDepth) is known.
  TQuantity Evaluate(const std::string& text, int bracketDepth);
  // Parses the index list of an indexed assignment target (the text between
  // the parentheses), with `end` referring to `target`.
  void ParseIndexText(TArraySelectors& args, const std::string& indexText, const TQuantity& target);

  // ---- statements ------------------------------------------------------------
  // Executes "target = expression % unit % description" (each part optional)
  // and returns its result line. Without formatResult (a statement whose line
  // nobody shows) the line is not made and "" is returned; the statement
  // stores and fails exactly as otherwise.
  std::string ExecuteStatement(const std::string& line, bool formatResult = true);
  std::string ExecuteStatement(const TStatementParts& parts, bool formatResult = true);
  // The parts of a statement line; raises nothing (ExecuteStatement raises
  // the errors of a line that does not split).
  static TStatementParts SplitStatement(const std::string& line);
  // Executes "[first, second] = function(arguments) % description"; one result
  // line per output (none without formatResult).
  std::vector<std::string> ExecuteMultiAssignment(const std::string& statement, bool formatResult = true);
  // Evaluates "name(arguments)" with one or two outputs through the built-in families.
  TQuantities EvaluateMultiple(const std::string& callText, int outputCount);
  // The expression with its variables replaced by their values.
  std::string SubstitutionText(const std::string& expr);

  // ---- options and callbacks -------------------------------------------------
  bool Substitution = false;    // result lines also show the substituted expression
  bool SMathZero = false;       // a zero in a scalar sum takes the other operand's dimension
  bool AllowUnitNames = false;  // scalar variables may take unit symbol names
  int Decimals = -1;            // -1: automatic; 0..12 fixed decimals
  TFunctionCall OnFunctionCall;
  TFunctionReference OnFunctionReference;

private:
  using TNameIndex = std::unordered_map<std::string, size_t, TShortNameHash, std::equal_to<>>;

  // Store: parallel lists in order of first assignment, with a hash index.
  std::vector<std::string> Names;
  std::vector<std::string> DisplayUnits;
  TQuantities Values;
  std::vector<bool> UnitNamed;  // parallel: the name is a unit symbol's
  std::map<std::string, std::string, std::less<>> Descriptions;
  TNameIndex Index;

  // Parser state. Positions are 0-based here; messages show them 1-based.
  std::string_view Text;
  size_t Pos = 0;
  int SkipEval = 0;
  int ArrayLiteralDepth = 0;
  int32_t EndValue = 0;
  int UnitDepth = 0;
  bool EndAllowed = false;

  int SlotOf(std::string_view name) const;
  // SetVariable, giving the variable's slot.
  size_t StoreVariable(const std::string& name, const TQuantity& value);
  void RebuildIndex();
  void SetDescription(const std::string& name, const std::string& description);
  TQuantity LookupNameView(std::string_view name);

  char At(size_t index) const { return index < Text.size() ? Text[index] : '\0'; }
  // Moves Pos over blanks; the character there (#0 at the end). Inline, in
  // CalcEngine.Internal.h.
  inline char SkipBlanks();
  std::string_view PeekIdentifier(size_t from) const;
  bool Skipping() const { return SkipEval > 0; }

  TQuantity ParseOr();
  TQuantity ParseAnd();
  TQuantity ParseElementOr();
  TQuantity ParseElementAnd();
  TQuantity ParseComparison();
  TQuantity ParseRange();
  TQuantity ParseAdditive();
  TQuantity ParseMultiplicative();
  TQuantity ParseUnary();
  TQuantity ParsePostfix();
  TQuantity ParsePrimary();
  TQuantity ParseParenthesized();
  TQuantity ParseArrayLiteral();
  TQuantity ParseNumber();
  TQuantity ParseName();
  void ParseArguments(TArraySelectors& args, const TQuantity& target, bool forIndex);
  TQuantity CallFunction(const std::string& name, TQuantities& vals);

  friend struct TEngineTextScope;
};
