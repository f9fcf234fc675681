// The statement executor: assignments with output units and descriptions,
// result lines, substitution text and multiple assignment.

#include <cmath>
#include <vector>

#include "engine/CalcBuiltins.h"
#include "engine/CalcEngine.Internal.h"
#include "engine/CalcEngine.h"

using namespace calcengine;

namespace {

const char* const DescriptionSeparator = " \u2014 ";

// Splits at every "%"; an empty line gives no part, a trailing "%" an empty one.
std::vector<std::string> SplitParts(const std::string& line) {
  // A line of blanks alone still gives one part, so it does not count as an empty statement. "F =
  // 2 % N % force" gives "F = 2", "N" and "force".
  std::vector<std::string> parts;
  if (line.empty()) return parts;
  size_t start = 0;
  for (;;) {
    size_t at = line.find('%', start);
    if (at == std::string::npos) {
      parts.push_back(Trim(std::string_view(line).substr(start)));
      break;
    }
    parts.push_back(Trim(std::string_view(line).substr(start, at - start)));
    // After a trailing "%" start equals the line length, which substr accepts, so the next round
    // adds the empty last part and ends.
    start = at + 1;
  }
  return parts;
}

// Position of the assignment sign, or npos. Only matched bracket pairs
// enclose: in "A(2 = 7" the sign still counts.
size_t FindAssignment(std::string_view text) {
  // Holds changes of depth, not depths: +1 where a matched pair opens and -1 where it closes,
  // summed up in the second loop. An opening bracket enters it when its partner is found, so an
  // unmatched one leaves no trace. "A(2) = 7" has depth 0 again at the sign, index 5; "A(2 = 7"
  // never leaves 0 and gives index 4.
  std::vector<int> cover(text.size() + 1, 0);
  std::vector<size_t> open;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '(' || c == '[') {
      open.push_back(i);
    } else if ((c == ')' || c == ']') && !open.empty()) {
      ++cover[open.back()];
      --cover[i];
      open.pop_back();
    }
  }
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    depth += cover[i];
    if (text[i] != '=' || depth > 0) continue;
    char next = i + 1 < text.size() ? text[i + 1] : '\0';
    char prev = i > 0 ? text[i - 1] : '\0';
    // The first "=" of "==" is passed over by its next character and the second by its previous
    // one, so "a == b" has no assignment sign. The previous character also rules out "<=", ">=",
    // "~=" and "!=".
    if (next == '=') continue;
    if (prev == '!' || prev == '~' || prev == '<' || prev == '=' || prev == '>') continue;
    return i;
  }
  return std::string_view::npos;
}

// The whole text reads as one number: optional sign, digits with an optional
// ".", optional exponent.
bool IsPlainNumber(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Digits before and after the point are counted together, so "5." and ".5" pass while "." alone
  // fails. An exponent needs digits of its own: "1e" fails.
  size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == s.size();
}

// Reads value as a number of the given unit and turns it into SI base units: 5 with a scale of
// 1000 m becomes 5000 m. The old Dims are overwritten, not combined, so value must be
// dimensionless on entry.
void ScaleValue(TQuantity& value, const TQuantity& scale) {
  double f = scale.Re;
  if (value.IsArray) {
    int32_t n = ElementCount(value);
    if (n > 0) {
      // Write access is taken once before the loop, because each call checks for sharing and
      // discards what is known about finite and real elements.
      TComplexValue* data = value.Items.MutableData();
      for (int32_t k = 0; k < n; ++k) {
        data[k].Re *= f;
        data[k].Im *= f;
      }
    }
  } else {
    value.Re *= f;
    value.Im *= f;
  }
  value.Dims = scale.Dims;
  value.IsLogical = false;
}

}  // namespace

// Raises no error of its own for a wrong number of parts: PartCount records it and the other
// fields keep their defaults, so ExecuteStatement has to look at PartCount first.
TStatementParts TCalcEngine::SplitStatement(const std::string& line) {
  TStatementParts statement;
  std::vector<std::string> parts = SplitParts(line);
  statement.PartCount = parts.size();
  if (parts.empty() || parts.size() > 3) return statement;
  const std::string& head = parts[0];
  if (parts.size() == 3) statement.UnitPart = parts[1];
  // With two parts the second is the description, not the unit; a unit needs all three, as in "x %
  // m %".
  if (parts.size() >= 2) statement.Description = parts.back();

  std::string& target = statement.Target;
  std::string& expression = statement.Expression;
  size_t sign = FindAssignment(head);
  if (sign == std::string::npos) {
    expression = head;
  } else {
    target = Trim(std::string_view(head).substr(0, sign));
    expression = Trim(std::string_view(head).substr(sign + 1));
    // An operator left at the end of the target marks a compound assignment. "x *= 1 + 2" has the
    // target "x *" and becomes target "x" with expression "(x) * (1 + 2)"; the brackets keep the
    // right side together. A point before the operator moves along with it, so "x .*= y" gives
    // "(x) .* (y)".
    if (!target.empty() && std::string_view("*+-/\\^").find(target.back()) != std::string_view::npos) {
      std::string op(1, target.back());
      target.pop_back();
      if (!target.empty() && target.back() == '.') {
        op = "." + op;
        target.pop_back();
      }
      target = Trim(target);
      expression = "(" + target + ") " + op + " (" + expression + ")";
    }
  }
  statement.HasTarget = sign != std::string::npos;
  // Measured after the rewriting above, so "x += 2" is not a plain number and its depth includes
  // the added brackets.
  statement.PlainNumber = IsPlainNumber(expression);
  statement.ExpressionDepth = MaxBracketDepth(expression);
  return statement;
}

std::string TCalcEngine::ExecuteStatement(const std::string& line, bool formatResult) {
  return ExecuteStatement(SplitStatement(line), formatResult);
}

// Evaluates, applies the unit, takes the substitution text, stores, and then builds the line. An
// error in the expression or its unit comes before the target is stored, so the old value stays.
std::string TCalcEngine::ExecuteStatement(const TStatementParts& statement, bool formatResult) {
  if (statement.PartCount > 3) throw ECalcError("Use expression % unit % description");
  if (statement.PartCount == 0) throw ECalcError("Empty statement");
  const std::string& unitPart = statement.UnitPart;
  const std::string& description = statement.Description;
  const std::string& target = statement.Target;
  const std::string& expression = statement.Expression;
  const bool hasTarget = statement.HasTarget;

  TQuantity value = Evaluate(expression, statement.ExpressionDepth >= 0 ? statement.ExpressionDepth
                                                                        : MaxBracketDepth(expression));
  // Copied before ScaleValue can change the value's Dims; an indexed assignment replaces it below
  // with the Dims of the whole array.
  TDims labelDims = value.Dims;  // the dimension shown without a unit part

  // Function handles leave here, before the numeric steps: they have no unit, substitution or
  // decimals.
  if (value.FunctionObject) {
    if (!unitPart.empty()) throw ECalcError("A function reference cannot have physical units.");
    if (target.find('(') != std::string::npos)
      throw ECalcError("Arrays of function references are not supported.");
    std::string result;
    if (hasTarget) {
      SetVariable(target, value);
      SetDescription(target, description);
      result = target + " = " + expression;
    } else {
      result = value.FunctionName;
    }
    if (!description.empty()) result += DescriptionSeparator + description;
    return result;
  }

  TQuantity scale = MakeScalar(1.0);
  if (!unitPart.empty()) {
    // scale is the size of one output unit in SI base units. A dimensionless result takes the unit
    // on: 5 with km is stored as 5000 m and shown as 5000 / 1000 = 5 km. A result that has a
    // dimension keeps its value and must match; the unit then changes just the display.
    scale = EvaluateUnitText(unitPart);
    RequireScalar(scale);
    RequireReal(scale);
    // The value is divided by the scale when it is formatted.
    if (scale.Re == 0.0) throw ECalcError("Invalid output unit");
    if (IsDimensionless(value)) {
      ScaleValue(value, scale);
      // The multiplication can overflow even though both factors are finite.
      CheckFiniteValue(value);
    } else if (!SameDimension(value, scale)) {
      throw ECalcError("Incompatible requested unit: " + unitPart);
    }
  }

  std::string substituted;
  // Has to come before the target is stored: for "x = x + 1" with x at 2 the text must show (2) +
  // 1, not the new value.
  if (Substitution && formatResult) substituted = SubstitutionText(expression);

  if (hasTarget) {
    size_t paren = target.find('(');
    if (paren == std::string::npos) {
      // An empty unit part is stored too, so assigning without a unit drops the display unit of an
      // earlier assignment.
      DisplayUnits[StoreVariable(target, value)] = unitPart;
      SetDescription(target, description);
    } else {
      std::string name = Trim(std::string_view(target).substr(0, paren));
      if (target.back() != ')') throw ECalcError("Invalid indexed assignment");
      int slot = SlotOf(name);
      if (slot < 0) {
        LookupName(name);  // an unknown name fails here with its own message
        throw ECalcError("Indexed assignment requires a variable: " + name);
      }
      TArraySelectors args;
      // Takes the text between the outer brackets: in "A(2,3)" paren is 1 and the length 6 - 1 - 2
      // = 3, giving "2,3".
      ParseIndexText(args, target.substr(paren + 1, target.size() - paren - 2),
                     Values[static_cast<size_t>(slot)]);
      // Looked up again rather than relying on the slot found before the index text was parsed.
      slot = SlotOf(name);
      if (slot < 0) throw ECalcError("Indexed assignment requires a variable: " + name);
      // Work on the stored value itself: AssignSlice leaves it unchanged when it fails.
      TQuantity& current = Values[static_cast<size_t>(slot)];
      AssignSlice(current, args, value);
      labelDims = current.Dims;
      SetDescription(name, description);
    }
  }

  if (!formatResult) {
    RequireDecimals(Decimals);  // the setting formatting would refuse fails all the same
    return {};
  }
  // The line is built around the value's text, which may be long: in place.
  const std::string unitLabel = unitPart.empty() ? DimensionToUnitText(labelDims) : unitPart;
  // Shows the assigned value, which for an indexed target is the right side and not the whole
  // array.
  std::string result = FormatQuantity(value, Decimals, scale.Re);
  if (!unitLabel.empty()) {
    result += ' ';
    result += unitLabel;
  }
  if (hasTarget) {
    // Without this case "x = 5" would read "x = 5 = 5".
    if (statement.PlainNumber) {
      result.insert(0, target + " = ");
    } else {
      // True when the substitution merely repeats the result in brackets. For "y = x" with x at 5
      // m it is "(5 m)" against "5 m", sizes 5 and 3, so the line stays "y = x = 5 m". The size
      // test comes first and guarantees that front and back have a character to read.
      const bool bracketedResult = substituted.size() == result.size() + 2 && substituted.front() == '(' &&
                                   substituted.back() == ')' &&
                                   substituted.compare(1, result.size(), result) == 0;
      if (Substitution && substituted != expression && !bracketedResult)
        result.insert(0, substituted + " = ");
      // Each insertion goes to the front, so the pieces are added in reverse of their reading
      // order: substitution first, then target and expression.
      result.insert(0, target + " = " + expression + " = ");
    }
  }
  if (!description.empty()) {
    result += DescriptionSeparator;
    result += description;
  }
  return result;
}

// Copies the expression in one pass, replacing variable names by their bracketed values. The
// brackets keep the meaning: x^2 with x at -3 becomes (-3)^2.
std::string TCalcEngine::SubstitutionText(const std::string& expr) {
  std::string out;
  out.reserve(expr.size() + 16);
  size_t i = 0;
  const size_t n = expr.size();
  while (i < n) {
    char c = expr[i];
    // A number is copied whole, exponent included, so that the "e" in "2e3" is not looked up as a
    // variable.
    if (IsDigit(c) || c == '.') {
      size_t start = i;
      while (i < n && (IsDigit(expr[i]) || expr[i] == '.')) ++i;
      if (i < n && (expr[i] == 'e' || expr[i] == 'E')) {
        ++i;
        if (i < n && (expr[i] == '+' || expr[i] == '-')) ++i;
        while (i < n && IsDigit(expr[i])) ++i;
      }
      out.append(expr, start, i - start);
      continue;
    }
    if (IsIdentStart(c)) {
      size_t start = i;
      while (i < n && IsIdentChar(expr[i])) ++i;
      std::string_view ident = std::string_view(expr).substr(start, i - start);
      int slot = SlotOf(ident);
      bool replace = slot >= 0;
      if (replace) {
        TQuantity unit;
        // A name can be both a variable and a unit. Straight after a number, blanks aside, it is
        // read as the unit: with a variable m, "5 m" stays as it is while "x*m" gets the value of
        // m.
        if (TryGetUnit(ident, unit)) {
          size_t k = start;
          while (k > 0 && IsBlank(expr[k - 1])) --k;
          if (k > 0 && (IsDigit(expr[k - 1]) || expr[k - 1] == '.')) replace = false;
        }
      }
      if (replace) {
        // A variable followed by a bracket is being indexed, so "A(2)" keeps its name instead of
        // having the whole array written out before "(2)".
        size_t k = i;
        while (k < n && expr[k] == ' ') ++k;
        if (k < n && expr[k] == '(') replace = false;
      }
      if (replace && Values[static_cast<size_t>(slot)].FunctionObject) replace = false;
      if (!replace) {
        out.append(ident);
        continue;
      }
      // Copying an array value shares its element storage, so this does not copy the elements.
      const TQuantity value = Values[static_cast<size_t>(slot)];
      const std::string displayUnit = DisplayUnits[static_cast<size_t>(slot)];
      // Stored values are in SI base units, so 5000 m with the display unit km is written as (5
      // km).
      double scale = displayUnit.empty() ? 1.0 : EvaluateUnitText(displayUnit).Re;
      std::string unit = displayUnit.empty() ? DimensionToUnitText(value) : displayUnit;
      out += '(';
      out += FormatQuantity(value, Decimals, scale);
      if (!unit.empty()) {
        out += ' ';
        out += unit;
      }
      out += ')';
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// Parses callText as one function call and returns exactly outputCount values. The size and
// nesting limits are checked before the engine's Text and Pos are replaced.
TQuantities TCalcEngine::EvaluateMultiple(const std::string& callText, int outputCount) {
  if (outputCount != 1 && outputCount != 2) throw ECalcError("Use one or two output variables.");
  if (callText.size() > 4096) throw ECalcError("Expression exceeds 4096 characters");
  if (MaxBracketDepth(callText) > 64) throw ECalcError("Nesting limit of 64 parentheses exceeded");
  TNestingGuard nesting;
  TEngineTextScope scope(*this);
  Text = callText;
  Pos = 0;
  SkipBlanks();
  size_t start = Pos;
  while (IsIdentChar(At(Pos))) ++Pos;
  std::string name(Text.substr(start, Pos - start));
  if (SkipBlanks() != '(') throw ECalcError("Multiple outputs require a function call.");
  ++Pos;
  TArraySelectors args;
  ParseArguments(args, MakeScalar(0.0), false);
  SkipBlanks();
  // Just blanks may follow the arguments, so "f(x) + 1" is refused.
  if (Pos < Text.size()) throw ECalcError("Multiple outputs require a single function call.");
  TQuantities vals;
  vals.reserve(args.size());
  for (TArraySelector& a : args) {
    // The Value of a bare colon has no meaning and must not reach a function.
    if (a.IsColon) throw ECalcError("Invalid function argument");
    vals.push_back(std::move(a.Value));
  }
  TQuantities outs;
  // ArrayBuiltin is asked only when PolyBuiltin does not handle the name.
  bool handled = PolyBuiltin(name, vals, outputCount, outs) ||
                 ArrayBuiltin(name, vals, outputCount, outs);
  if (!handled || outs.size() < static_cast<size_t>(outputCount))
    throw ECalcError("This function does not support the requested outputs.");
  // Too few outputs were refused above, so this can only drop surplus ones.
  outs.resize(static_cast<size_t>(outputCount));
  for (const TQuantity& q : outs) CheckFiniteValue(q);
  return outs;
}

// Stores in the last step, after names, values and formatting have been tried, so that an error in
// any of these leaves both variables as they were.
std::vector<std::string> TCalcEngine::ExecuteMultiAssignment(const std::string& statement, bool formatResult) {
  std::vector<std::string> parts = SplitParts(statement);
  if (parts.empty() || parts.size() > 3) throw ECalcError("Use expression % unit % description");
  const std::string& head = parts[0];
  std::string description = parts.size() >= 2 ? parts.back() : std::string();
  // An empty unit part is accepted, as in "[a, b] = f(x) % % text".
  if (parts.size() == 3 && !parts[1].empty())
    throw ECalcError("Apply output units individually after a multiple assignment.");

  size_t close = head.find(']');
  if (head.empty() || head[0] != '[' || close == std::string::npos || close < 1)
    throw ECalcError("Use [first, second] = function(arguments).");
  std::string_view rest = TrimView(std::string_view(head).substr(close + 1));
  if (rest.empty() || rest[0] != '=' || (rest.size() > 1 && rest[1] == '='))
    throw ECalcError("Missing multiple assignment equals sign.");
  std::string callText = Trim(rest.substr(1));

  std::vector<std::string> names;
  // For "[q, r]" close is 5 and the list is "q, r". Commas and blanks both separate, and several
  // in a row give no empty name, so "[q r]" means the same.
  std::string_view list = std::string_view(head).substr(1, close - 1);
  size_t k = 0;
  while (k < list.size()) {
    while (k < list.size() && (list[k] == ',' || list[k] == ' ' || list[k] == '\t')) ++k;
    size_t start = k;
    while (k < list.size() && list[k] != ',' && list[k] != ' ' && list[k] != '\t') ++k;
    if (k > start) names.emplace_back(list.substr(start, k - start));
  }
  if (names.empty() || names.size() > 2) throw ECalcError("Use one or two output variables.");

  {
    // Tries the names on a separate engine with a 1 x 0 array, so a name that SetVariable refuses
    // fails before the call is evaluated. AllowUnitNames is carried over so that both engines work
    // under the same setting.
    TCalcEngine scratch;
    scratch.AllowUnitNames = AllowUnitNames;
    TQuantity empty = MakeArray(1, 0);
    for (size_t i = 0; i < names.size(); ++i) {
      scratch.SetVariable(names[i], empty);
      for (size_t j = 0; j < i; ++j)
        if (names[j] == names[i]) throw ECalcError("Duplicate output variable: " + names[i]);
    }
  }

  TQuantities values = EvaluateMultiple(callText, static_cast<int>(names.size()));

  {
    // The same trial with the real values: a refusal of the second must come before the first is
    // stored in this engine.
    TCalcEngine scratch;
    scratch.AllowUnitNames = AllowUnitNames;
    for (size_t i = 0; i < names.size(); ++i) scratch.SetVariable(names[i], values[i]);
  }

  std::vector<std::string> lines;
  if (!formatResult) RequireDecimals(Decimals);
  for (size_t i = 0; formatResult && i < names.size(); ++i) {
    // Multiple assignment takes no output unit, so the scale is 1 and the values appear in SI base
    // units. The same description is added to each line.
    std::string line = names[i] + " = " + FormatQuantity(values[i], Decimals, 1.0);
    std::string unit = DimensionToUnitText(values[i]);
    if (!unit.empty()) line += " " + unit;
    if (!description.empty()) line += DescriptionSeparator + description;
    lines.push_back(std::move(line));
  }
  for (size_t i = 0; i < names.size(); ++i) SetVariable(names[i], values[i]);
  return lines;
}
