// Expression half of the SMath import: XML helpers, the postfix parser, name translation, the
// expression writer and the name bookkeeping that delays regions until their names are defined.
#include "dialogs/SMathImport.h"
#include "base/TextUtil.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "engine/Units.h"

namespace {

// Deeper trees cannot pass the calculation language (64 parentheses) and would only
// exhaust the stack of the recursive walks.
constexpr int MaxExpressionDepth = 256;

// Marked noreturn so that functions returning a value can end a branch here without a dummy
// return.
[[noreturn]] void Fail(const std::string& message) { throw ESMathImportError(message); }

// A linear scan over the ordered lists; AddPendingRegion goes through the hash sets instead,
// because it runs for each region read.
bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Letter is searched as a byte sequence inside a name and Name is the ASCII text put in its place.
// Two letters may share a Name: both phi forms give "phi", and TranslateName then tells them apart
// by a number.
struct TGreekLetter {
  const char* Letter;
  const char* Name;
};

// The lower-case letters, then the variant forms.
const TGreekLetter GreekLetters[] = {
    {"\u03B1", "alpha"},   {"\u03B2", "beta"},    {"\u03B3", "gamma"},   {"\u03B4", "delta"},
    {"\u03B5", "epsilon"}, {"\u03B6", "zeta"},    {"\u03B7", "eta"},     {"\u03B8", "theta"},
    {"\u03B9", "iota"},    {"\u03BA", "kappa"},   {"\u03BB", "lambda"},  {"\u03BC", "mu"},
    {"\u03BD", "nu"},      {"\u03BE", "xi"},      {"\u03BF", "omicron"}, {"\u03C0", "pi"},
    {"\u03C1", "rho"},     {"\u03C3", "sigma"},   {"\u03C4", "tau"},     {"\u03C5", "upsilon"},
    {"\u03C6", "phi"},     {"\u03C7", "chi"},     {"\u03C8", "psi"},     {"\u03C9", "omega"},
    {"\u03D5", "phi"},     {"\u03D1", "theta"},   {"\u03F5", "epsilon"},
};

// Words that a translated variable may not take over; TranslateName puts "sm_" before them, so a
// worksheet variable "line" becomes "sm_line".
const char* const ReservedWords[] = {"pi",     "true",     "false",  "if",    "else",     "elseif",
                                     "end",    "endif",    "while",  "for",   "function", "return",
                                     "break",  "continue", "disp",   "plot",  "line",     "grid",
                                     "hold",   "title",    "xlabel", "ylabel"};

// Names as the calculation language spells them. ExpressionText looks a function up here after
// turning "ln" into "log", and a name that is not found ends the import.
const char* const SupportedFunctions[] = {
    "sqrt",  "abs",  "sin",   "cos",   "tan",   "asin",      "acos", "atan",   "atan2",
    "sind",  "cosd", "tand",  "asind", "acosd", "atand",     "atan2d", "sinh", "cosh",
    "tanh",  "exp",  "log",   "log10", "floor", "ceil",      "round", "fix",   "min",
    "max",   "sum",  "mean",  "transpose", "inv", "length",  "numel", "size",  "linspace"};

// N is deduced from the array, so a table can grow without a separate count. The comparison is by
// content, since word is a std::string.
template <std::size_t N>
bool InList(const char* const (&list)[N], const std::string& word) {
  for (const char* item : list)
    if (word == item) return true;
  return false;
}

// A whole text read as a decimal number with "." as separator; names such as "inf" are not numbers.
bool IsNumber(const std::string& text, double* value = nullptr) {
  // from_chars does not accept a leading "+", so the sign is skipped here and a minus is put back
  // at the end: "-2.5" is read as 2.5 and then negated.
  std::size_t start = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (start >= text.size()) return false;
  char first = text[start];
  // from_chars would accept "inf", "nan" and a second sign as in "+-5"; asking for a digit or a
  // point first turns them away.
  if (!(first >= '0' && first <= '9') && first != '.') return false;
  double result = 0;
  const char* begin = text.data() + start;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(begin, end, result);
  // The whole text must be used up, so "3,5" and "2x" are not numbers, and a value too large for a
  // double is refused as well.
  if (ec != std::errc() || ptr != end || !std::isfinite(result)) return false;
  if (value) *value = text[0] == '-' ? -result : result;
  return true;
}

// Accepts one optional sign. from_chars handles "-" itself but not "+", hence the skip, and "+-3"
// is refused. Use value only after a true result: "3.0" stores 3 before the unread ".0" makes the
// answer false.
bool IsInteger(const std::string& text, int& value) {
  std::size_t start = !text.empty() && text[0] == '+' ? 1 : 0;
  if (start >= text.size() || (text[start] == '-' && start == 1)) return false;
  const char* begin = text.data() + start;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(begin, end, value);
  return ec == std::errc() && ptr == end;
}

// True for an atom that reads or names a variable. Constants are left out so that no region waits
// for a definition of them.
bool IsName(const TExpression& expr) {
  return expr.Kind == "atom" && !IsNumber(expr.Text) && expr.Text != "\u03C0" && expr.Text != "pi" &&
         expr.Text != "true" && expr.Text != "false";
}

// Args[0] is the target and Args[1] the value. The target need not be a plain atom, so callers
// that want a variable name test its Kind as well.
bool IsAssignment(const TExpression& expr) {
  return expr.Kind == "operator" && expr.Text == ":" && expr.Args.size() == 2;
}

bool IsFunction(const TExpression& expr, const char* name) {
  return expr.Kind == "function" && expr.Text == name;
}

// Translates a worksheet operator to its written form. Plain "=" can become the comparison "=="
// because assignment has its own token ":". Unknown symbols come back unchanged and are left for
// IsWritableBinarySymbol to judge.
std::string WrittenBinarySymbol(const std::string& symbol) {
  if (symbol == "\u00B7") return "*";
  if (symbol == "\u2264") return "<=";
  if (symbol == "\u2265") return ">=";
  if (symbol == "\u2260") return "~=";
  if (symbol == "=" || symbol == "\u2261") return "==";
  if (symbol == "\u2227") return "&";
  if (symbol == "\u2228") return "|";
  return symbol;
}

// Takes the symbol after WrittenBinarySymbol. ":" is not listed, so an assignment inside a larger
// expression is refused instead of being written as an operator.
bool IsWritableBinarySymbol(const std::string& symbol) {
  static const char* const symbols[] = {"+", "-", "*", "/", "^", "<", ">", "<=", ">=",
                                        "==", "~=", "!=", "&", "|", ".*", "./", ".^"};
  return InList(symbols, symbol);
}

bool IsPower(const std::string& symbol) { return symbol == "^" || symbol == ".^"; }

} // namespace

TExpression::TExpression(std::string kind, std::string text) : Kind(std::move(kind)), Text(std::move(text)) {}

std::string XmlNodeName(pugi::xml_node node) {
  if (!node) return "unknown";
  switch (node.type()) {
    case pugi::node_pcdata: return "#text";
    case pugi::node_cdata: return "#cdata-section";
    case pugi::node_comment: return "#comment";
    case pugi::node_document: return "#document";
    default: break;
  }
  std::string name = node.name();
  std::size_t colon = name.find(':');
  // "m:math" gives "math", while "m:" leaves nothing after the colon and falls back to the whole
  // name.
  std::string local = colon == std::string::npos ? name : name.substr(colon + 1);
  return local.empty() ? name : local;
}

pugi::xml_node FindChildNode(pugi::xml_node parent, const std::string& name) {
  if (!parent) return {};
  for (pugi::xml_node child : parent.children())
    if (child.type() == pugi::node_element && XmlNodeName(child) == name) return child;
  return {};
}

std::string AttributeText(pugi::xml_node node, const std::string& name) {
  if (node.type() != pugi::node_element) return "";
  // pugixml gives an empty text for an absent attribute, so absent and empty look the same to the
  // caller.
  return node.attribute(name.c_str()).value();
}

namespace {

// Every text and CDATA descendant in document order, walked without recursion.
std::string RawText(pugi::xml_node node) {
  std::string text;
  if (!node) return text;
  // A text node has no children to walk, so its own value is the answer.
  if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) return node.value();
  pugi::xml_node current = node.first_child();
  while (current) {
    if (current.type() == pugi::node_pcdata || current.type() == pugi::node_cdata) text += current.value();
    // Children come before siblings, which keeps document order: an element holding "a", a child
    // element with "c", then "d" gives "acd".
    if (current.first_child()) {
      current = current.first_child();
      continue;
    }
    while (current && current != node && !current.next_sibling()) current = current.parent();
    // Climbing back to the starting node means its subtree is finished; going on to its sibling
    // would collect text from outside it.
    if (!current || current == node) break;
    current = current.next_sibling();
  }
  return text;
}

} // namespace

std::string NodeText(pugi::xml_node node) { return TrimText(RawText(node)); }

std::string ContentText(pugi::xml_node node) {
  if (!node) return "";
  pugi::xml_node content = FindChildNode(node, "content");
  if (!content) return NodeText(node);
  std::string result;
  for (pugi::xml_node child : content.children()) {
    // Skips the white space between paragraph elements. Empty paragraphs are passed over below, so
    // "A", "", "B" gives "A B" with one space.
    if (child.type() != pugi::node_element) continue;
    std::string part = NodeText(child);
    if (part.empty()) continue;
    if (!result.empty()) result += ' ';
    result += part;
  }
  return result;
}

std::string QuoteCalcString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    // A quote is doubled by adding one before it: 5" pipe is written as "5"" pipe".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// OperandText compares these levels to decide which parentheses can go. A 0 on either side makes
// it keep the text as it is, so an operator missing from this table merely costs extra
// parentheses.
int OperatorPrecedence(const TExpression& expr) {
  if (expr.Kind != "operator") return 0;
  // Tested before the symbols, because "-" with one argument binds tighter than the binary "-" at
  // level 4, yet looser than a power at 7.
  if (expr.Args.size() == 1) return 6;
  const std::string& s = expr.Text;
  if (s == "|" || s == "\u2228") return 1;
  if (s == "&" || s == "\u2227") return 2;
  if (s == "!=" || s == "<" || s == ">" || s == "=" || s == "<=" || s == "==" || s == ">=" || s == "~=" ||
      s == "\u2264" || s == "\u2260" || s == "\u2265")
    return 3;
  if (s == "+" || s == "-") return 4;
  if (s == "*" || s == "/" || s == ".*" || s == "./" || s == "\u00B7") return 5;
  if (s == "^" || s == ".^") return 7;
  return 0;
}

// Does not check that the two parentheses belong together: "(a)+(b)" would be cut to "a)+(b".
// ExpressionText fits this because it wraps a whole binary or unary expression in one pair.
std::string StripOuterParentheses(const std::string& s) {
  if (s.size() > 1 && s.front() == '(' && s.back() == ')') return s.substr(1, s.size() - 2);
  return s;
}

// Images is a reference to the caller's vector, which must therefore outlive the importer.
TImporter::TImporter(std::vector<TSMathImage>& images) : Images(images) {}

// Looks a translation up without making one, and leaves name untouched when there is none.
bool TImporter::RecordedName(const std::string& smathName, std::string& name) const {
  const auto found = TranslatedNames.find(smathName);
  if (found == TranslatedNames.end()) return false;
  name = found->second;
  return true;
}

// Gives each worksheet name one calc name for the whole import. The name is spelled in ASCII,
// moved away from units and reserved words, then numbered until it is unused. Two worksheet names
// never share a result, and which of two rivals gets the plain form depends on which is translated
// first.
std::string TImporter::TranslateName(const std::string& smathName) {
  // The constant is not recorded in NameMap. Since "pi" is also a reserved word, no variable can
  // end up with this name.
  if (smathName == "\u03C0") return "pi";
  std::string recorded;
  if (RecordedName(smathName, recorded)) return recorded;

  std::string spelled = smathName;
  // Must run before the byte loop below, which would otherwise spell the letters as hex codes. A
  // name made of alpha and "1" becomes "alpha1".
  for (const TGreekLetter& greek : GreekLetters)
    if (spelled.find(greek.Letter) != std::string::npos) spelled = ReplaceAll(std::move(spelled), greek.Letter, greek.Name);
  std::replace(spelled.begin(), spelled.end(), '.', '_');

  static const char hex[] = "0123456789ABCDEF";
  std::string name;
  // Works on bytes, and unsigned ones, so that c >> 4 stays within 0 to 15. The two UTF-8 bytes C3
  // A9 of an accented e become "_uC3_uA9".
  for (unsigned char c : spelled) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
      name += static_cast<char>(c);
    } else {
      name += "_u";
      name += hex[c >> 4];
      name += hex[c & 15];
    }
  }
  if (name.empty()) Fail("Empty variable name");
  // Replacing characters can leave a digit in front, which cannot start a name: "2.x" has become
  // "2_x" and now gets "v_2_x".
  if (name[0] >= '0' && name[0] <= '9') name = "v_" + name;
  if (IsUnitSymbol(name) || InList(ReservedWords, name)) name = "sm_" + name;

  std::string candidate = name;
  // "x.1" and "x_1" both arrive here as "x_1"; the first keeps that name and the second gets
  // "x_1_2". Numbering starts at 2 because the plain name counts as the first.
  for (int n = 2; CalcNames.count(candidate); ++n) candidate = name + "_" + std::to_string(n);
  // The three records belong together: NameMap keeps the order for the reader, TranslatedNames
  // makes the next lookup return this result, and CalcNames blocks the name for others.
  NameMap.push_back(smathName + "=" + candidate);
  TranslatedNames.emplace(smathName, candidate);
  CalcNames.insert(candidate);
  return candidate;
}

// Operands are pushed on a stack; an operator or function takes its arguments off the top and
// pushes itself as their parent. The tokens a, b, c, *, + thus give + with the arguments a and
// b*c. What remains at the end is the root.
std::unique_ptr<TExpression> TImporter::ParsePostfix(pugi::xml_node node) {
  if (!node) Fail("Missing mathematical input");
  // Depths run beside the stack so the nesting is bounded without walking the tree.
  std::vector<std::unique_ptr<TExpression>> stack;
  std::vector<int> depths;
  for (pugi::xml_node e : node.children()) {
    if (e.type() != pugi::node_element || XmlNodeName(e) != "e") continue;
    const std::string type = AttributeText(e, "type");
    const std::string token = NodeText(e);
    // Postfix order already carries the grouping, so brackets add nothing to the tree.
    if (type == "bracket") continue;
    if (type == "operand") {
      const std::string style = AttributeText(e, "style");
      // A string keeps its untrimmed text, as leading and trailing blanks are part of its value;
      // token has lost them.
      if (style == "string")
        stack.push_back(std::make_unique<TExpression>("string", RawText(e)));
      else if (style == "unit")
        stack.push_back(std::make_unique<TExpression>("unit", token));
      else
        stack.push_back(std::make_unique<TExpression>("atom", token));
      depths.push_back(1);
    } else if (type == "operator" || type == "function") {
      int count = 0;
      // The count comes from the worksheet and is used to index the stack, so it must be positive
      // and no larger than what the stack holds.
      if (!IsInteger(AttributeText(e, "args"), count) || count <= 0 || count > 10000 ||
          static_cast<std::size_t>(count) > stack.size())
        Fail("Invalid argument count for " + token);
      auto expr = std::make_unique<TExpression>(type, token);
      // Arguments are taken from the lowest position upward to keep their written order. With a,
      // b, c on the stack and a count of 2, first is 1 and Args becomes b, c.
      std::size_t first = stack.size() - static_cast<std::size_t>(count);
      int depth = 0;
      for (std::size_t i = first; i < stack.size(); ++i) {
        expr->Args.push_back(std::move(stack[i]));
        depth = std::max(depth, depths[i]);
      }
      // Drops the pointers emptied by the moves above; depths must shrink by the same amount,
      // since both are read by the same index.
      stack.resize(first);
      depths.resize(first);
      // An operand has depth 1, so a tree of 256 levels passes and one of 257 is refused. Testing
      // while building means no recursive walk ever meets a deeper tree.
      if (depth + 1 > MaxExpressionDepth)
        Fail("SMath expression nesting exceeds " + std::to_string(MaxExpressionDepth) + " levels");
      stack.push_back(std::move(expr));
      depths.push_back(depth + 1);
    } else {
      Fail("Unsupported SMath token: " + type);
    }
  }
  // None left means the input held no operands; several left means some were never taken by an
  // operator.
  if (stack.size() != 1) Fail("Invalid postfix expression");
  return std::move(stack.back());
}

// Codes start at 1 and stay fixed during the import: "steel", "wood", "steel" give 1, 2, 1.
// Entries must not be removed or reordered, or codes already written would point to other texts.
int TImporter::TextValueCode(const std::string& text) {
  auto it = std::find(TextValues.begin(), TextValues.end(), text);
  if (it == TextValues.end()) {
    TextValues.push_back(text);
    return static_cast<int>(TextValues.size());
  }
  return static_cast<int>(it - TextValues.begin()) + 1;
}

// TextVariables holds calc names, hence the lookup first. A name not translated yet answers false
// and is not given a calc name by the question.
bool TImporter::IsTextVariableAtom(const TExpression& expr) const {
  if (expr.Kind != "atom") return false;
  std::string recorded;
  return RecordedName(expr.Text, recorded) && Contains(TextVariables, recorded);
}

// Writes one side of a binary operator and drops the parentheses that ExpressionText put around it
// where the levels p (operand) and q (parent) show that they are not needed.
std::string TImporter::OperandText(const TExpression& operand, const TExpression& parent, bool leftSide) {
  std::string text = ExpressionText(operand);
  const int p = OperatorPrecedence(operand);
  const int q = OperatorPrecedence(parent);
  const std::string& symbol = parent.Text;
  // The operand binds tighter than its parent: in a+(b*c), q is 4 and p is 5, so a+b*c is written.
  // In (-a)^2 p is 6 and q is 7, so the pair stays and the sign remains inside the power.
  bool strip = 0 < q && q < p;
  // At equal levels the side decides. (a-b)-c loses its pair on the left, while a-(b-c) must keep
  // it on the right. Powers work the other way round: a^(b^c) is written a^b^c and (a^b)^c keeps
  // its pair. Comparisons and logic keep theirs on both sides.
  if (!strip && q == p && q > 0) {
    if (leftSide)
      strip = symbol == "+" || symbol == "-" || symbol == "*" || symbol == "/" || symbol == ".*" ||
              symbol == "./" || symbol == "\u00B7";
    else
      strip = IsPower(symbol) && IsPower(operand.Text);
  }
  return strip ? StripOuterParentheses(text) : text;
}

// Turns a tree into calculation text by recursion. Unary and binary results come back in one outer
// pair of parentheses, which the caller may strip. It also changes state: reading an atom may
// record a new name, and comparing with a text may add a text code.
std::string TImporter::ExpressionText(const TExpression& expr) {
  if (expr.Kind == "string") return QuoteCalcString(expr.Text);
  if (expr.Kind == "unit") {
    if (!IsUnitSymbol(expr.Text)) Fail("Unsupported unit: " + expr.Text);
    return expr.Text;
  }
  if (expr.Kind == "atom") return IsNumber(expr.Text) ? expr.Text : TranslateName(expr.Text);

  const auto& args = expr.Args;
  if (IsFunction(expr, "mat")) {
    if (args.size() < 3) Fail("Invalid SMath matrix");
    // The last two arguments are the row and column counts and the ones before them are the
    // elements, so a 1 by 3 matrix has five arguments.
    const TExpression& rowsNode = *args[args.size() - 2];
    const TExpression& colsNode = *args[args.size() - 1];
    int rows = 0;
    int cols = 0;
    if (rowsNode.Kind != "atom" || colsNode.Kind != "atom" || !IsInteger(rowsNode.Text, rows) ||
        !IsInteger(colsNode.Text, cols) || rows <= 0 || cols <= 0 ||
        static_cast<long long>(rows) * cols + 2 != static_cast<long long>(args.size()))
      Fail("Invalid SMath matrix dimensions");
    // With a single row or column the elements can be written in argument order; with both counts
    // above 1 that order would have to be known.
    if (rows > 1 && cols > 1) Fail("Two-dimensional SMath matrix element ordering has not been verified");
    std::string out = "[";
    for (std::size_t i = 0; i + 2 < args.size(); ++i) {
      // A row is written as [a, b] and a column as [a; b].
      if (i > 0) out += rows == 1 ? ", " : "; ";
      out += StripOuterParentheses(ExpressionText(*args[i]));
    }
    return out + "]";
  }
  // The two-argument form is built from the one-argument round by shifting the decimal point: with
  // 2 decimals 3.14159 becomes 314.159, then 314, then 3.14. With -1, 47 becomes 4.7, then 5, then
  // 50.
  if (IsFunction(expr, "round") && args.size() == 2) {
    int decimals = 0;
    if (args[1]->Kind != "atom" || !IsInteger(args[1]->Text, decimals) || decimals < -12 || decimals > 12)
      Fail("round decimal count must be an integer from -12 to 12");
    if (decimals == 0) return "round(" + ExpressionText(*args[0]) + ")";
    const std::string n = std::to_string(decimals);
    // The outer pair is needed because the result is a division although the node is a function,
    // so a parent such as "/" would otherwise regroup it.
    return "(round((" + ExpressionText(*args[0]) + ")*10^(" + n + "))/10^(" + n + "))";
  }
  if (expr.Kind == "function" && expr.Text != "if") {
    const std::string name = expr.Text == "ln" ? std::string("log") : expr.Text;
    if (!InList(SupportedFunctions, name)) Fail("Unsupported function: " + expr.Text);
    std::string out = name + "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i > 0) out += ",";
      // The commas already separate the arguments, so an outer pair around one of them is not
      // needed.
      out += StripOuterParentheses(ExpressionText(*args[i]));
    }
    return out + ")";
  }

  // Operators, and "if" used as a value, which only passes when it looks like one.
  if (args.size() == 1) {
    const std::string& s = expr.Text;
    if (s == "-" || s == "+" || s == "!") return "(" + s + ExpressionText(*args[0]) + ")";
    if (s == "\u00AC") return "(~" + ExpressionText(*args[0]) + ")";
  }
  if (args.size() != 2) Fail("Unsupported expression: " + expr.Text);
  const std::string symbol = WrittenBinarySymbol(expr.Text);
  if (!IsWritableBinarySymbol(symbol)) Fail("Unsupported operator: " + expr.Text);
  // Text variables are written as numbers, so the text compared with one is replaced by its code:
  // material = "steel" becomes (material==1) when "steel" was the first text met.
  if (IsTextVariableAtom(*args[0]) && args[1]->Kind == "string")
    return "(" + ExpressionText(*args[0]) + symbol + std::to_string(TextValueCode(args[1]->Text)) + ")";
  return "(" + OperandText(*args[0], expr, true) + symbol + OperandText(*args[1], expr, false) + ")";
}

// Lists the names an expression needs that no written region has defined, in reading order and
// with repeats: a+a gives "a, a". The target of an assignment is not a need, just its value.
std::string TImporter::MissingNames(const TExpression& expr) const {
  if (IsName(expr)) return Contains(DefinedNames, expr.Text) ? std::string() : expr.Text;
  if (IsAssignment(expr)) return MissingNames(*expr.Args[1]);
  // Only the condition counts; names read in the branches do not hold the region back.
  if (IsFunction(expr, "if")) return expr.Args.empty() ? std::string() : MissingNames(*expr.Args[0]);
  std::string result;
  for (const auto& arg : expr.Args) {
    std::string part = MissingNames(*arg);
    if (part.empty()) continue;
    if (!result.empty()) result += ", ";
    result += part;
  }
  return result;
}

// The distinct names MissingNames would list.
void TImporter::CollectMissingNames(const TExpression& expr, std::unordered_set<std::string>& names) const {
  // The cases must stay the same as in MissingNames, or a region would wait for names other than
  // the ones reported for it.
  if (IsName(expr)) {
    if (!DefinedIndex.count(expr.Text)) names.insert(expr.Text);
    return;
  }
  if (IsAssignment(expr)) return CollectMissingNames(*expr.Args[1], names);
  if (IsFunction(expr, "if")) {
    if (!expr.Args.empty()) CollectMissingNames(*expr.Args[0], names);
    return;
  }
  for (const auto& arg : expr.Args) CollectMissingNames(*arg, names);
}

// Sorts names into assigned and used. For x:x+1, x lands in both lists. Unlike MissingNames, this
// walks the branches of an "if" too.
void TImporter::CollectNames(const TExpression& expr) {
  if (IsAssignment(expr) && expr.Args[0]->Kind == "atom") {
    // The set answers whether the name is new, and the list then gets it once, in order of first
    // appearance.
    if (AssignedIndex.insert(expr.Args[0]->Text).second) AssignedNames.push_back(expr.Args[0]->Text);
    CollectNames(*expr.Args[1]);
    return;
  }
  if (IsName(expr) && UsedIndex.insert(expr.Text).second) UsedNames.push_back(expr.Text);
  for (const auto& arg : expr.Args) CollectNames(*arg);
}

// Walks the whole tree, so a name assigned in any branch of an "if" counts as defined. It writes
// no regions itself, but puts the released ones in Ready.
void TImporter::MarkDefined(const TExpression& expr) {
  if (IsAssignment(expr) && expr.Args[0]->Kind == "atom") {
    const std::string& name = expr.Args[0]->Text;
    // Just the first definition counts; a later one finds no waiting regions, as they were
    // released with the first.
    if (DefinedIndex.insert(name).second) {
      DefinedNames.push_back(name);
      if (const auto waiting = WaitingFor.find(name); waiting != WaitingFor.end()) {
        // A region is listed once under each distinct name it lacks, so counting down once per
        // name reaches 0 exactly when the last is defined. The pointers are not owned here:
        // Pending must keep a region while it is listed.
        for (TPendingRegion* region : waiting->second)
          if (--region->Missing == 0) Ready.insert(region->Sequence);
        // No reader can be added under this name again, because CollectMissingNames skips names
        // found in DefinedIndex.
        WaitingFor.erase(waiting);
      }
    }
  }
  for (const auto& arg : expr.Args) MarkDefined(*arg);
}

// Counts the distinct missing names, registers the region under each, and stores it. A region
// reading a and b with a defined gets Missing = 1 and waits under b.
void TImporter::AddPendingRegion(std::unique_ptr<TPendingRegion> region) {
  std::unordered_set<std::string> missing;
  CollectMissingNames(*region->Expression, missing);
  region->Sequence = NextSequence++;
  region->Missing = missing.size();
  // The raw pointer stays valid after the move into Pending, since the unique_ptr changes hands
  // but the region keeps its address.
  for (const std::string& name : missing) WaitingFor[name].push_back(region.get());
  if (region->Missing > 0) ++DeferredCount;
  else Ready.insert(region->Sequence);
  // std::move is just a cast here; the pointer is taken while the map entry is built, so
  // region->Sequence can still be read in the same call.
  Pending.emplace(region->Sequence, std::move(region));
  // Comes last because Ready holds just sequence numbers, and the region they refer to has to be
  // in Pending first.
  EmitReadyRegions();
}
