// The TeX maths converter of the office export: a recursive descent over the expression tokens.

#include "document/OfficeMath.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "engine/CalcError.h"
#include "engine/Units.h"

namespace {

// Turns calculation text into TeX while reading it, by recursive descent without a syntax tree.
// Convert loads the first token, then control falls from logical operators through comparisons,
// ranges, sums, products, signs and powers to single operands, where brackets and call arguments
// start again at the logical level. A parse method expects its first token to be loaded already
// and leaves the first token it does not use for its caller. BracketDepth, shared by these
// methods, decides whether a blank may separate array elements. Errors end the conversion with an
// ECalcError, so no partial TeX is returned.
[[noreturn]] void Fail(const std::string& message) { throw ECalcError(message); }

// Names that are TeX commands once a backslash is put in front. The epsilon and phi pairs never
// reach this list in TeXIdentifier, but ParseCall needs them here to recognise an indexed
// variable.
constexpr std::array<std::string_view, 39> GreekCommands{
    "alpha",   "beta",       "gamma",    "delta",  "epsilon", "zeta",     "eta",   "theta",
    "iota",    "kappa",      "lambda",   "mu",     "nu",      "xi",       "pi",    "rho",
    "sigma",   "tau",        "upsilon",  "phi",    "chi",     "psi",      "omega", "varepsilon",
    "vartheta", "varphi",    "varrho",   "varsigma", "Gamma", "Delta",    "Theta", "Lambda",
    "Xi",      "Pi",         "Sigma",    "Upsilon", "Phi",    "Psi",      "Omega"};

struct TLatinGreek {
  std::string_view Name;
  std::string_view Letter;
};
// Greek letters that look like a Latin letter and have no command in standard TeX, so the Latin
// letter is written: Eta gives H, Rho gives P.
constexpr std::array<TLatinGreek, 14> LatinGreek{{{"omicron", "o"},
                                                  {"Alpha", "A"},
                                                  {"Beta", "B"},
                                                  {"Epsilon", "E"},
                                                  {"Zeta", "Z"},
                                                  {"Eta", "H"},
                                                  {"Iota", "I"},
                                                  {"Kappa", "K"},
                                                  {"Mu", "M"},
                                                  {"Nu", "N"},
                                                  {"Omicron", "O"},
                                                  {"Rho", "P"},
                                                  {"Tau", "T"},
                                                  {"Chi", "X"}}};

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::string TeXEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\') {
      // The closing space ends the command name; without it a following letter would be read as
      // part of it.
      out += "\\backslash ";
      continue;
    }
    if (c == '#' || c == '$' || c == '%' || c == '&' || c == '_' || c == '{' || c == '}') out += '\\';
    out += c;
  }
  return out;
}

std::string TeXIdentifier(const std::string& name, bool inSubscript) {
  // The plain and "var" names swap for epsilon and phi, so these four tests must come before the
  // general list, which would write each name as its own command.
  if (name == "epsilon") return "\\varepsilon ";
  if (name == "varepsilon") return "\\epsilon ";
  if (name == "phi") return "\\varphi ";
  if (name == "varphi") return "\\phi ";
  const std::size_t bar = name.find('_');
  // Splits at the first underscore that has text on both sides, and only once: k_mod_fi becomes
  // k_{\text{mod\_fi}}, because the subscript call does not split again. Names such as "x_" or
  // "_x" are not split and have the underscore escaped below.
  if (!inSubscript && bar != std::string::npos && bar > 0 && bar + 1 < name.size())
    return TeXIdentifier(name.substr(0, bar), false) + "_{" + TeXIdentifier(name.substr(bar + 1), true) + "}";
  for (std::string_view g : GreekCommands)
    if (name == g) return "\\" + name + " ";
  for (const TLatinGreek& g : LatinGreek)
    if (name == g.Name) return std::string(g.Letter);
  const bool digits = !name.empty() && std::all_of(name.begin(), name.end(), IsMathDigit);
  // Numbers and single letters go out bare. Longer names need a text group, or TeX would set them
  // as a product of single letters.
  if (digits || (name.size() == 1 && IsAsciiLetter(name[0]))) return name;
  return (inSubscript ? "\\text{" : "\\textit{") + TeXEscape(name) + "}";
}

TOfficeMathParser::TOfficeMathParser(const std::string& source) : Tokens(source) {}

std::string TOfficeMathParser::Convert() {
  Next();
  std::string tex = ParseLogical();
  // The descent stops at the first token it cannot use, so anything left over, such as the ")" in
  // "a)", is an error. Empty text has already failed in ParsePrimary for want of an operand.
  if (!Token().empty()) Fail("Unsupported expression token: " + Token());
  return tex;
}

std::string TOfficeMathParser::ParseLogical() {
  std::string out = ParseComparison();
  // "And" and "or" share one level here and are written in reading order, with no grouping added.
  while (Token() == "&" || Token() == "|" || Token() == "&&" || Token() == "||") {
    const std::string op = Token()[0] == '&' ? "\\land" : "\\lor";
    Next();
    out += " " + op + " " + ParseComparison();
  }
  return out;
}

std::string TOfficeMathParser::ParseComparison() {
  std::string out = ParseRange();
  for (;;) {
    const std::string& t = Token();
    std::string op;
    if (t == "==")
      op = "=";
    else if (t == "~=" || t == "!=")
      op = "\\ne";
    else if (t == "<=")
      op = "\\le";
    else if (t == ">=")
      op = "\\ge";
    else if (t == "<" || t == ">")
      op = t;
    else
      return out;
    Next();
    out += " " + op + " " + ParseRange();
  }
}

std::string TOfficeMathParser::ParseRange() {
  // A colon with nothing before it stands for a whole row or column, as in A(:, 1), and is
  // returned as it is.
  if (Token() == ":") {
    Next();
    return ":";
  }
  std::string out = ParseAdditive();
  int separators = 0;
  while (Token() == ":") {
    // Start, step and end need two separators at most: 1:2:10 passes, a third colon fails.
    if (++separators > 2) Fail("Too many range separators");
    Next();
    out += " : " + ParseAdditive();
  }
  return out;
}

std::string TOfficeMathParser::ParseAdditive() {
  std::string out = ParseTerm();
  while (Token() == "+" || Token() == "-") {
    // Within an array the sign may begin the next element. It is left unread, so that ParseArray
    // can write the column separator and ParseUnary then takes it as a prefix.
    if (BracketDepth > 0 && BlankEndsElementAtSign(Tokens)) break;
    const std::string sign = Token();
    Next();
    out += " " + sign + " " + ParseTerm();
  }
  return out;
}

std::string TOfficeMathParser::ParseTerm() {
  std::string out = ParseUnary();
  while (!Token().empty()) {
    // A copy, because Next replaces the current token and the operator is still compared after the
    // right side has been read.
    const std::string t = Token();
    if (BracketDepth > 0 && BlankEndsElementAtOperand(Tokens)) break;
    const bool explicitOp = t == "*" || t == "/" || t == ".*" || t == "./" || t == "\\" || t == ".\\";
    // Two operands side by side are a product, written with a thin space: 2a becomes 2\,a. No
    // token is skipped here, since the current one already starts the right operand.
    const bool implied = !explicitOp && (t == "(" || t[0] == '.' || t[0] == '_' || IsMathDigit(t[0]) ||
                                          IsAsciiLetter(t[0]));
    if (!explicitOp && !implied) break;
    if (explicitOp) Next();
    const std::string right = ParseUnary();
    if (!explicitOp)
      out += "\\," + right;
    else if (t == "/")
      out = "\\frac{" + out + "}{" + right + "}";
    else if (t == "*")
      out += " \\cdot " + right;
    else if (t == ".*" || t == "./")
      out += " \\mathbin{\\mathrm{" + t + "}} " + right;
    else if (t == "\\")
      out += " \\mathbin{\\backslash} " + right;
    else
      out += " \\mathbin{.\\backslash} " + right;
  }
  return out;
}

std::string TOfficeMathParser::ParseUnary() {
  // Parentheses, arrays, calls, exponents and repeated signs all come back through this method, so
  // this one counter limits the recursion of the whole descent.
  TCounterGuard depth(Depth, Depth + 1);
  if (Depth > MaxMathPrefixDepth) Fail("Expression is too deeply nested");
  const std::string t = Token();
  if (t == "~" || t == "!") {
    Next();
    return "\\neg " + ParseUnary();
  }
  if (t == "+" || t == "-") {
    Next();
    return t + ParseUnary();
  }
  return ParsePower();
}

std::string TOfficeMathParser::ParsePower() {
  std::string out = ParsePrimary();
  while (Token() == "'" || Token() == ".'") {
    Next();
    // The braces make the base a group; TeX refuses a second superscript on the same base, as a''
    // or a'^2 would otherwise give.
    out = "{" + out + "}^{\\mathrm{T}}";
  }
  if (Token() == "^" || Token() == ".^") {
    const bool elementwise = Token() == ".^";
    Next();
    // Reading the exponent at the sign level admits a^-1 and groups chains to the right: 2^3^2
    // becomes {2}^{{3}^{2}}.
    const std::string exponent = ParseUnary();
    out = elementwise ? out + " \\mathbin{\\text{.^}} {" + exponent + "}" : "{" + out + "}^{" + exponent + "}";
  }
  return out;
}

std::string TOfficeMathParser::ParsePrimary() {
  const std::string t = Token();
  if (t == "[") return ParseArray();
  if (t == "(") {
    Next();
    std::string inner;
    {
      // Inside parentheses blanks no longer separate elements, even when an array surrounds them,
      // so in [(1 -2)] the minus subtracts.
      TCounterGuard brackets(BracketDepth, 0);
      inner = ParseLogical();
    }
    if (Token() != ")") Fail("Missing parenthesis");
    Next();
    return "\\left(" + inner + "\\right)";
  }
  if (t.empty()) Fail("Missing operand");
  if (Tokens.IsNumber()) {
    std::string out = t;
    std::string lower = t;
    for (char& c : lower)
      if (c == 'E') c = 'e';
    // Lowering E keeps the length, so the position found also holds in the original text: 1.5E-3
    // becomes 1.5\times 10^{-3}.
    const std::size_t e = lower.find('e');
    if (e != std::string::npos) out = t.substr(0, e) + "\\times 10^{" + t.substr(e + 1) + "}";
    Next();
    // A unit is taken here together with its own power, so the exponent in 5 mm^2 belongs to mm.
    // No blank test is made, which keeps a number and its unit in one array element.
    if (Tokens.IsIdentifier() && IsUnitSymbol(Token())) out += "\\," + ParsePower();
    return out;
  }
  if (!Tokens.IsIdentifier()) Fail("Unsupported math token: " + t);
  Next();
  // The call test comes before the unit test, so a unit symbol followed by "(" is written as a
  // call.
  if (Token() == "(") return ParseCall(t);
  if (IsUnitSymbol(t)) return "\\text{" + TeXEscape(t) + "}";
  return TeXIdentifier(t, false);
}

std::string TOfficeMathParser::ParseCall(const std::string& name) {
  Next();  // the "("
  std::string arguments;
  {
    // As with parentheses, arguments are parted by commas and not by blanks, even within an array.
    TCounterGuard brackets(BracketDepth, 0);
    if (Token() != ")") {
      arguments = ParseLogical();
      while (Token() == ",") {
        // Another argument must follow the comma; "f(1,)" fails in ParsePrimary, while "f()" is
        // accepted.
        Next();
        arguments += ", " + ParseLogical();
      }
    }
  }
  if (Token() != ")") Fail("Missing function parenthesis");
  Next();
  if (name == "sqrt") return "\\sqrt{" + arguments + "}";
  if (name == "abs") return "\\left\\lvert " + arguments + "\\right\\rvert ";
  // Subscripted and Greek names are variables being indexed: written as identifiers.
  const bool greek = std::find(GreekCommands.begin(), GreekCommands.end(), name) != GreekCommands.end() ||
                     std::any_of(LatinGreek.begin(), LatinGreek.end(),
                                 [&](const TLatinGreek& g) { return name == g.Name; });
  if (greek || name.find('_') != std::string::npos)
    return TeXIdentifier(name, false) + "\\left(" + arguments + "\\right)";
  return "\\operatorname{" + TeXEscape(name) + "}\\left(" + arguments + "\\right)";
}

std::string TOfficeMathParser::ParseArray() {
  Next();  // the "["
  std::string body;
  {
    // Turns on the blank rules of ParseAdditive and ParseTerm for the elements of this array.
    TCounterGuard brackets(BracketDepth, BracketDepth + 1);
    // After a separator another element must follow: "[1; 2;]" is refused.
    if (Token() != "]") {
      for (;;) {
        body += ParseLogical();
        if (Token() == ";") {
          body += " \\\\ ";
          Next();
        } else if (Token() == ",") {
          body += " & ";
          Next();
        } else if (Token() == "]") {
          break;
        } else if (Tokens.SpaceBefore()) {
          body += " & ";
        } else {
          Fail("Missing array separator");
        }
      }
    }
  }
  Next();  // the "]"
  return body.empty() ? "\\left[\\right]" : "\\begin{bmatrix}" + body + "\\end{bmatrix}";
}

// Each conversion needs a fresh parser, since Convert uses up its tokens.
std::string ExpressionToTeX(const std::string& expression) { return TOfficeMathParser(expression).Convert(); }
