// The Typst maths converter: a recursive descent over expression tokens, with Greek names, units and arrays.

#include "document/CalcMath.h"

#include <algorithm>

#include "engine/CalcError.h"
#include "engine/Units.h"
#include "base/TextUtil.h"

namespace {

// Reads an expression once from left to right and returns Typst maths, with no syntax tree in
// between. Convert loads the first token and enters ParseLogical; each level calls the next
// tighter one down to ParsePrimary, which re-enters ParseLogical for parentheses, calls and array
// elements. On entry to a level the current token is the first one it may use, and on return the
// first one it did not. Arrays become preamble calls when a width name is set, and the levels
// above find those calls by searching the markup text. Errors leave through this exception.
[[noreturn]] void Fail(const char* message) { throw ECalcError(message); }

// Wraps maths for use as an argument of a "#" call, where Typst expects code: the inner equation
// is opened with "$" and ".body" takes its content without the equation around it.
std::string Display(const std::string& maths) { return "($display(" + maths + ")$).body"; }

// Matched by whole name and case, so "omega" and "Omega" give different letters and "alphas" gives
// none.
const struct {
  const char* Name;
  const char* Letter;
} GreekNames[] = {
    {"alpha", "α"},   {"beta", "β"},    {"gamma", "γ"},   {"delta", "δ"},      {"epsilon", "ε"},  {"zeta", "ζ"},
    {"eta", "η"},     {"theta", "θ"},   {"iota", "ι"},    {"kappa", "κ"},      {"lambda", "λ"},   {"mu", "μ"},
    {"nu", "ν"},      {"xi", "ξ"},      {"omicron", "ο"}, {"pi", "π"},         {"rho", "ρ"},      {"sigma", "σ"},
    {"tau", "τ"},     {"upsilon", "υ"}, {"phi", "φ"},     {"chi", "χ"},        {"psi", "ψ"},      {"omega", "ω"},
    {"Alpha", "Α"},   {"Beta", "Β"},    {"Gamma", "Γ"},   {"Delta", "Δ"},      {"Epsilon", "Ε"},  {"Zeta", "Ζ"},
    {"Eta", "Η"},     {"Theta", "Θ"},   {"Iota", "Ι"},    {"Kappa", "Κ"},      {"Lambda", "Λ"},   {"Mu", "Μ"},
    {"Nu", "Ν"},      {"Xi", "Ξ"},      {"Omicron", "Ο"}, {"Pi", "Π"},         {"Rho", "Ρ"},      {"Sigma", "Σ"},
    {"Tau", "Τ"},     {"Upsilon", "Υ"}, {"Phi", "Φ"},     {"Chi", "Χ"},        {"Psi", "Ψ"},      {"Omega", "Ω"},
    {"varepsilon", "ϵ"}, {"vartheta", "ϑ"}, {"varphi", "ϕ"}, {"varrho", "ϱ"}, {"varsigma", "ς"},
};

}  // namespace

std::string MathQuote(const std::string& s) {
  std::string r = "\"";
  for (char c : s) {
    if (c == '\\')
      r += "\\\\";
    else if (c == '"')
      r += "\\\"";
    else
      r += c;
  }
  return r + "\"";
}

// Searches finished markup, so a vector nested at any depth inside a fraction or root is still
// found. A new preamble function for arrays must be added here as well, or its result is treated
// as plain maths.
bool HasVectorCall(const std::string& s) {
  return s.find("#nv-vector") != std::string::npos || s.find("#nv-column-vector") != std::string::npos ||
         s.find("#nv-matrix") != std::string::npos;
}

bool IsMathUnit(const std::string& s) { return IsUnitSymbol(s); }

std::string GreekLetter(const std::string& name) {
  for (const auto& g : GreekNames)
    if (name == g.Name) return g.Letter;
  return "";
}

std::string MathIdentifier(const std::string& name, bool upright) {
  const std::size_t bar = name.find('_');
  // Only the first inner "_" splits: "x_max" gives attach(x, br: upright("max")), and "x_a_b"
  // keeps "a_b" together because the subscript is converted with upright set. Names such as "_x"
  // or "x_" have an empty side and stay whole.
  if (!upright && bar != std::string::npos && bar > 0 && bar + 1 < name.size())
    return "attach(" + MathIdentifier(name.substr(0, bar), false) + ", br: " + MathIdentifier(name.substr(bar + 1), true) +
           ")";
  std::string greek = GreekLetter(name);
  if (!greek.empty()) return greek;
  const bool digits = !name.empty() && std::all_of(name.begin(), name.end(), IsMathDigit);
  // Only a single letter or a run of digits may stand bare. Typst would look up a longer bare word
  // as a variable, so such names are quoted below.
  const bool letter = name.size() == 1 && IsMathLetter(name[0]) && name[0] != '_';
  if (digits || letter) return name;
  return (upright ? "upright(" : "italic(") + MathQuote(name) + ")";
}

TMathParser::TMathParser(const std::string& source, const std::string& widthName, const TMatrixLabels* labels)
    : LabelTable(labels), Tokens(source), WidthName(widthName) {}

std::string TMathParser::Convert() {
  Next();
  std::string result = ParseLogical();
  // A token left over here, such as the ")" in "a)", means the descent stopped early, so the text
  // is refused instead of being cut short.
  if (!Token().empty()) Fail("Unsupported expression");
  return result;
}

// All four operators share one level and are read left to right. They are quoted as written, so
// "&" and "&&" stay distinct in the output.
std::string TMathParser::ParseLogical() {
  std::string result = ParseComparison();
  while (IsOneOf(Token(), {"&", "|", "&&", "||"})) {
    const std::string op = Token();
    Next();
    result += " op(" + MathQuote(op) + ") " + ParseComparison();
  }
  return result;
}

std::string TMathParser::ParseComparison() {
  std::string result = ParseRange();
  while (IsOneOf(Token(), {"==", "~=", "!=", "<", ">", "<=", ">="})) {
    std::string op = Token();
    // Equality is shown as a plain "=", and "~=" becomes "!=", which Typst draws as the not-equal
    // sign.
    if (op == "==") op = "=";
    if (op == "~=") op = "!=";
    Next();
    result += " " + op + " " + ParseRange();
  }
  return result;
}

std::string TMathParser::ParseRange() {
  const std::string colon = "op(" + MathQuote(":") + ")";
  // A colon with no left operand stands alone, as in the index "A(:, 1)", so nothing is parsed
  // after it.
  if (Token() == ":") {
    Next();
    return colon;
  }
  std::string result = ParseAdditive();
  int separators = 0;
  while (Token() == ":") {
    // Two separators allow start, step and end, as in "1:2:9"; a third one fails.
    if (++separators > 2) Fail("Too many range separators");
    Next();
    result += " " + colon + " " + ParseAdditive();
  }
  return result;
}

std::string TMathParser::ParseAdditive() {
  std::string result = ParseTerm();
  while (Token() == "+" || Token() == "-") {
    // Inside an array a blank may end the element before this sign. The loop then leaves the sign
    // unread, and ParseArray starts the next element with it.
    if (BracketDepth > 0 && BlankEndsElementAtSign(Tokens)) break;
    const std::string sign = Token();
    Next();
    result += " " + sign + " " + ParseTerm();
  }
  return result;
}

// Joins factors from left to right, where the left side is everything read so far: "a*b/c" gives
// frac(a dot b, c). Two operands with no operator between them are joined by a thin space.
std::string TMathParser::ParseTerm() {
  std::string left = ParseUnary();
  while (!Token().empty()) {
    const std::string token = Token();
    if (BracketDepth > 0 && BlankEndsElementAtOperand(Tokens)) break;
    const bool explicitOp = IsOneOf(token, {"*", "/", ".*", "./", "\\", ".\\"});
    if (explicitOp)
      Next();
    else if (!StartsMathOperand(token) && token[0] != '.')
      break;
    const std::string right = ParseUnary();
    if (token == "/") {
      // A fraction holding a preamble vector needs its own function, which takes both parts as
      // content arguments instead of maths text.
      if (!WidthName.empty() && (HasVectorCall(left) || HasVectorCall(right)))
        left = "#nv-vector-frac(" + Display(left) + ", " + Display(right) + ")";
      else
        left = "frac(" + left + ", " + right + ")";
    } else if (token == "*") {
      left += " dot " + right;
    } else if (explicitOp) {
      left += " op(" + MathQuote(token) + ") " + right;
    } else {
      left += " thin " + right;
    }
  }
  return left;
}

std::string TMathParser::ParseUnary() {
  TCounterGuard guard(Depth, Depth + 1);
  // Nested parentheses, calls, arrays, signs and exponents all pass through this method, so this
  // one limit bounds the recursion of the whole descent.
  if (Depth > MaxMathPrefixDepth) Fail("Expression is too deeply nested");
  const std::string token = Token();
  if (token == "~" || token == "!") {
    Next();
    return "op(" + MathQuote(token) + ") " + ParseUnary();
  }
  if (token == "+" || token == "-") {
    Next();
    // The sign is put before a complete power, so "-x^2" gives "-attach(x, tr: 2)".
    return token + ParseUnary();
  }
  return ParsePower();
}

std::string TMathParser::ParsePower() {
  std::string x = ParsePrimary();
  const bool wide = !WidthName.empty();
  // Transposes bind before the power, and repeated ones nest, each wrapping the result so far.
  while (Token() == "'" || Token() == ".'") {
    Next();
    const std::string t = "upright(" + MathQuote("T") + ")";
    if (wide && HasVectorCall(x))
      x = "#nv-vector-attach(" + Display(x) + ", ($" + t + "$).body)";
    else
      x = "attach(" + x + ", tr: " + t + ")";
  }
  if (Token() == "^" || Token() == ".^") {
    const std::string op = Token();
    Next();
    // Read through ParseUnary so that a signed exponent such as "x^-2" works.
    const std::string exponent = ParseUnary();
    if (op == ".^")
      x += " op(" + MathQuote(".^") + ") " + exponent;
    else if (wide && HasVectorCall(x))
      x = "#nv-vector-attach(" + Display(x) + ", " + Display(exponent) + ")";
    else
      x = "attach(" + x + ", tr: " + exponent + ")";
  }
  return x;
}

std::string TMathParser::ParsePrimary() {
  const std::string token = Token();
  if (token == "[") return ParseArray();
  if (token == "(") {
    // Within parentheses a blank no longer separates array elements, so the bracket depth counts
    // as 0 here even inside an array.
    TCounterGuard guard(BracketDepth, 0);
    Next();
    std::string inner = ParseLogical();
    if (Token() != ")") Fail("Missing parenthesis");
    Next();
    return "lr((" + inner + "))";
  }
  if (token.empty()) Fail("Missing operand");
  if (Tokens.IsNumber()) return ParseNumber();
  if (Tokens.IsIdentifier()) {
    // The call test comes before the unit test, so a unit symbol followed by "(" is set as a call.
    if (Tokens.NextNonBlank() == '(') return ParseCall(token);
    Next();
    // Units are tested before names, so a symbol that is both is set upright as a unit.
    if (IsMathUnit(token)) return "upright(" + MathQuote(token) + ")";
    return MathIdentifier(token, false);
  }
  Fail("Unsupported math token");
}

std::string TMathParser::ParseNumber() {
  const std::string token = Token();
  std::string result = token;
  const std::size_t e = token.find_first_of("eE");
  // "2e-3" becomes "2 times 10^(-3)"; the parentheses keep a signed or longer exponent together.
  if (e != std::string::npos) result = token.substr(0, e) + " times 10^(" + token.substr(e + 1) + ")";
  Next();
  // A unit right after a number keeps its own exponent: "2 m^2".
  if (Tokens.IsIdentifier() && IsMathUnit(Token())) result += " thin " + ParsePower();
  return result;
}

std::string TMathParser::ParseCall(const std::string& name) {
  std::string arguments;
  {
    TCounterGuard guard(BracketDepth, 0);
    Next();  // "("
    Next();
    if (Token() != ")") {
      arguments = ParseLogical();
      while (Token() == ",") {
        Next();
        arguments += ", " + ParseLogical();
      }
    }
    if (Token() != ")") Fail("Missing function parenthesis");
    Next();
  }
  if ((name == "sqrt" || name == "abs") && !WidthName.empty() && HasVectorCall(arguments))
    return "#nv-vector-unary(" + MathQuote(name) + ", " + Display(arguments) + ")";
  if (name == "sqrt" || name == "abs") return name + "(" + arguments + ")";
  // Subscripted and Greek names are set like variables, so "alpha(2)" gives the letter followed by
  // "(2)", while other names become upright operators.
  if (name.find('_') != std::string::npos || !GreekLetter(name).empty())
    return MathIdentifier(name, false) + " lr((" + arguments + "))";
  return "op(" + MathQuote(name) + ") lr((" + arguments + "))";
}

std::string TMathParser::LabelFor(std::size_t position) const {
  // No table, no entry and an empty value all give Typst's "none", so the info argument is always
  // filled.
  if (LabelTable) {
    const std::string key = std::to_string(position);
    for (const auto& [name, value] : *LabelTable)
      if (name == key) return value.empty() ? "none" : value;
  }
  return "none";
}

std::string TMathParser::ParseArray() {
  // Must be taken before Next moves off the "[". A bracket at the start of the text gets key 1,
  // matching the label table.
  const std::size_t key = Tokens.TokenStart() + 1;
  // Three forms grow side by side because the kind of array is known only at the "]": flat for
  // plain maths, elements for vectors, rows for matrices. "[1, 2; 3, 4]" gives flat "1, 2; 3, 4"
  // and rows of two tuples. The comma after each element keeps a one-element list an array in
  // Typst.
  std::string flat, elements, rows = "(";
  std::size_t widest = 0, count = 0, total = 0;
  bool hasRows = false;
  {
    TCounterGuard guard(BracketDepth, BracketDepth + 1);
    Next();
    if (Token() != "]") {
      for (;;) {
        const std::string element = ParseLogical();
        flat += element;
        elements += Display(element) + ",";
        rows += Display(element) + ",";
        ++count;
        ++total;
        if (Token() == ";") {
          widest = std::max(widest, count);
          count = 0;
          rows += "),(";
          flat += "; ";
          hasRows = true;
          Next();
        } else if (Token() == ",") {
          flat += ", ";
          Next();
        } else if (Token() == "]") {
          break;
        } else if (Tokens.SpaceBefore()) {
          flat += ", ";
        } else {
          Fail("Missing array separator");
        }
      }
    }
    Next();  // "]"
  }
  widest = std::max(widest, count);
  const std::string label = LabelFor(key);
  // Each call names its slot: the index of its own width among the widths of the expression.
  const std::string slot = ", slot: " + std::to_string(VectorCount_) + ")";
  if (hasRows) {
    // Rows of one element each, as in "[1; 2; 3]", make a column vector; one wider row makes the
    // whole literal a matrix.
    if (!WidthName.empty() && widest == 1) {
      ++VectorCount_;
      return "#nv-column-vector((" + elements + "), " + WidthName + ", info: " + label + slot;
    }
    if (WidthName.empty()) return "mat(delim: " + MathQuote("[") + ", " + flat + ")";
    ++VectorCount_;
    return "#nv-matrix((" + rows + "),), " + WidthName + ", info: " + label + slot;
  }
  // An empty "[]" takes no slot and falls through to the plain brackets below, even with a width
  // name.
  if (!WidthName.empty() && total > 0) {
    ++VectorCount_;
    return "#nv-vector((" + elements + "), " + WidthName + ", info: " + label + slot;
  }
  return "lr([" + flat + "])";
}

std::string ExpressionToMathEx(const std::string& expression, const std::string& widthName, int& vectorCount,
                               const TMatrixLabels* labels) {
  TMathParser parser(expression, widthName, labels);
  std::string result = parser.Convert();
  // The count is complete only after Convert; if that throws, the caller's variable is left
  // unchanged.
  vectorCount = parser.VectorCount();
  return result;
}

std::string ExpressionToMathNamed(const std::string& expression, const std::string& widthName, int& vectorCount) {
  return ExpressionToMathEx(expression, widthName, vectorCount, nullptr);
}

std::string ExpressionToMath(const std::string& expression) {
  // Without a width name no array takes a slot, so this count stays 0 and can be dropped.
  int count = 0;
  return ExpressionToMathNamed(expression, "", count);
}
