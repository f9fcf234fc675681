// The expression evaluator: a recursive descent that computes while it parses.

#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <system_error>
#include <utility>

#include "engine/CalcBuiltins.h"
#include "engine/CalcEngine.Internal.h"
#include "engine/CalcEngine.h"

using namespace calcengine;

namespace {

// The error text in Evaluate spells out 64, so a new value here needs the same change there.
constexpr int MaxBrackets = 64;
// Counts bytes, not characters, since it is compared with size(). The messages in Evaluate and
// ParseIndexText repeat the number as text.
constexpr size_t MaxExpressionLength = 4096;

std::string ArraySizeMessage() {
  return "Array size limit is " + std::to_string(MaxArrayElements) + " elements";
}

// The UTF-8 character that starts at `at` (one byte for ASCII).
std::string CharacterAt(std::string_view text, size_t at) {
  // Where char is signed, a byte such as 0xC3 is negative and would pass the ASCII test below,
  // hence the unsigned copy.
  unsigned char c = static_cast<unsigned char>(text[at]);
  // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes. A byte that cannot start a
  // character counts as one, and substr cuts a sequence that runs past the end of the text.
  size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  return std::string(text.substr(at, len));
}

void RequireLogicalOperand(const TQuantity& q) {
  RequireScalar(q);
  RequireReal(q);
  if (!IsDimensionless(q)) throw ECalcError("Logical operator requires dimensionless values");
}

// Exact comparison on purpose: a zero that already carries a dimension is not a plain zero and
// keeps its dimension.
bool IsZeroDimensionless(double re, double im, const TDims& dims) {
  return re == 0.0 && im == 0.0 && SameDims(dims, TDims{0.0, 0.0, 0.0});
}

// Builds an array from scalar elements with the checks of an array literal:
// elements must be numeric scalars of one dimension (a plain zero fits any).
// The first failure is kept and raised by Finish, so syntax errors found later
// in a literal still come first.
class TArrayAssembler {
public:
  // Only notes the expected count; the storage is made by the first Add.
  void Reserve(size_t n) { Reserved = n; }
  size_t Count() const { return static_cast<size_t>(Items.Count()); }

  void Add(const TQuantity& e) {
    // A failed element is still appended below, so Count and the row lengths keep matching the
    // text while the error waits for Finish.
    if (!FirstError) {
      try {
        RequireScalar(e);
      } catch (...) {
        FirstError = std::current_exception();
      }
    }
    Add(e.Re, e.Im, e.Dims, e.IsLogical);
  }

  void Add(double re, double im, const TDims& dims, bool logical) {
    // One element that is not logical makes the whole array not logical.
    AllLogical = AllLogical && logical;
    const TComplexValue value{re, im};
    // The minimum is taken before the cast, so a huge expected count cannot overflow int32_t.
    if (Reserved > 1 && Items.Count() == 0) {
      // Storage for the expected count, so that the elements go in without copies.
      Items.ResetEmpty(static_cast<int32_t>(std::min<size_t>(Reserved, MaxArrayElements)));
      Reserved = 0;
    }
    Items.Append(&value, 1);
    Check(re, im, dims);
  }

  // The elements of a row array, in storage order: as many scalar Adds, with
  // the elements taken over (not copied) when they come first.
  void AddRow(const TQuantity& e) {
    const int32_t n = ElementCount(e);
    // An empty row adds nothing: it affects neither the logical flag nor the common dimension.
    if (n == 0) return;
    AllLogical = AllLogical && e.IsLogical;
    if (Items.Count() == 0)
      Items = e.Items;
    else
      Items.Append(e.Items.Data(), n);
    const TComplexValue* in = e.Items.Data();
    Check(in[0].Re, in[0].Im, e.Dims);
    // The dimension now common is the row's own: every further element passes.
    if (!FirstError && std::memcmp(e.Dims.data(), CommonDims.data(), sizeof CommonDims) == 0) {
      // Leaves the same state as checking the elements one by one, since the next Check looks at
      // the last value.
      CommonRe = in[n - 1].Re;
      CommonIm = in[n - 1].Im;
      return;
    }
    for (int32_t k = 1; k < n; ++k) Check(in[k].Re, in[k].Im, e.Dims);
  }

  // The rows x cols array; `check` false skips the element checks (skip mode).
  TQuantity Finish(int32_t rows, int32_t cols, bool check = true) {
    // Skipped elements are placeholders, so a stored error about them must not surface.
    if (check && FirstError) std::rethrow_exception(FirstError);
    TQuantity q;
    // The elements are moved only if they fill the shape exactly. The product is taken in 64 bits:
    // 100000 x 100000 would overflow int32_t.
    if (!Items.Empty() && static_cast<int64_t>(rows) * cols == Items.Count()) {
      InitArrayShape(q, rows, cols);
      q.Items = std::move(Items);
    } else {
      InitArray(q, rows, cols);
      if (!Items.Empty()) std::copy(Items.begin(), Items.end(), q.Items.MutableData());
    }
    // Set after the shape is built, because InitArrayShape resets the whole quantity.
    q.Dims = CommonDims;
    q.IsLogical = AllLogical;
    return q;
  }

private:
  // The dimension rule of one element.
  void Check(double re, double im, const TDims& dims) {
    // The first error wins; later elements no longer touch the common state.
    if (FirstError) return;
    TDims elementDims = dims;
    // For 0, then 2 of dimension (1,0,0), then 0: the first zero leaves the common dimension
    // plain, the 2 sets it to (1,0,0), and the last zero adopts it. The common value is then 0 but
    // its dimension is not plain, so (1,0,0) still binds the elements that follow.
    if (IsZeroDimensionless(CommonRe, CommonIm, CommonDims)) CommonDims = elementDims;
    if (IsZeroDimensionless(re, im, elementDims)) elementDims = CommonDims;
    if (!SameDims(elementDims, CommonDims)) {
      FirstError = std::make_exception_ptr(ECalcError("Array elements require compatible dimensions"));
      return;
    }
    CommonRe = re;
    CommonIm = im;
    CommonDims = elementDims;
  }

  // A shape without elements (checked against the size limit).
  static void InitArrayShape(TQuantity& q, int32_t rows, int32_t cols) {
    if (rows < 0 || cols < 0 || static_cast<int64_t>(rows) * cols > MaxArrayElements) InitArray(q, rows, cols);
    q = TQuantity();
    q.IsArray = true;
    q.Rows = rows;
    q.Cols = cols;
  }

  TQuantityItems Items;
  size_t Reserved = 0;
  double CommonRe = 0.0;
  double CommonIm = 0.0;
  TDims CommonDims{0.0, 0.0, 0.0};
  bool AllLogical = true;
  std::exception_ptr FirstError;
};

// CallFunction passes an array to these names whole. For other names, a single array argument may
// be applied element by element.
bool IsReductionName(const std::string& name) {
  static const char* const names[] = {"min",  "max",    "sum",  "mean", "transpose", "inv",
                                      "length", "numel", "size", "any",  "all"};
  for (const char* n : names)
    if (name == n) return true;
  return false;
}

// The exact value of a short decimal literal such as "1000" or "0.25":
// digits with at most one "." and no exponent, at most 15 digits, so the
// digits and the power of ten are exact doubles and one division rounds
// correctly. False for any other text.
bool ConvertShortDecimal(std::string_view text, double& value) {
  static constexpr double Powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  uint64_t digits = 0;
  int count = 0;
  // -1 means no "." yet; from then on it counts the digits after it. "0.25" ends with digits 25,
  // count 3 and decimals 2, which gives 25 / 100.
  int decimals = -1;
  for (char c : text) {
    if (c == '.') {
      if (decimals >= 0) return false;
      decimals = 0;
    } else if (c >= '0' && c <= '9') {
      // Leading zeros count too, so a long literal of zeros merely takes the general path in
      // ConvertNumber.
      if (++count > 15) return false;
      digits = digits * 10 + static_cast<uint64_t>(c - '0');
      if (decimals >= 0) ++decimals;
    } else {
      return false;
    }
  }
  // A lone "." has no digits and is refused, while "5." passes as 5.
  if (count == 0) return false;
  value = static_cast<double>(digits);
  if (decimals > 0) value /= Powers[decimals];
  return true;
}

// Number text conversion with "." as separator whatever the locale.
bool ConvertNumber(std::string_view text, double& value) {
  if (text.empty()) return false;
  if (ConvertShortDecimal(text, value)) return true;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  // The whole text must be used: "1.2.3" stops at the second "." and "2e" stops at the "e", so
  // neither converts.
  if (ptr != last) return false;
  if (ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow does not convert.
    bool negativeExponent = false;
    for (size_t i = 0; i + 1 < text.size(); ++i)
      if ((text[i] == 'e' || text[i] == 'E') && text[i + 1] == '-') negativeExponent = true;
    if (!negativeExponent) return false;
    // from_chars leaves the value untouched when it is out of range, so zero must be stored here.
    // "1e-400" becomes 0, while "1e400" was refused above.
    value = 0.0;
    return true;
  }
  return ec == std::errc();
}

}  // namespace

// ---- entry points -----------------------------------------------------------

TQuantity TCalcEngine::Evaluate(const std::string& text) { return Evaluate(text, MaxBracketDepth(text)); }

// The depth is taken on trust from the caller and must be the MaxBracketDepth of this same text.
// Text becomes a view of the argument, which has to live until the return. The scope restores the
// previous text and position, even on an exception, so an evaluation can start while another is
// under way.
TQuantity TCalcEngine::Evaluate(const std::string& text, int bracketDepth) {
  TNestingGuard nesting;
  TEngineTextScope scope(*this);
  if (bracketDepth > MaxBrackets)
    throw ECalcError("Nesting limit of 64 parentheses exceeded");
  if (text.size() > MaxExpressionLength) throw ECalcError("Expression exceeds 4096 characters");
  Text = text;
  Pos = 0;
  TQuantity result = ParseOr();
  SkipBlanks();
  // Whatever the grammar did not consume is an error: "2 )" parses as 2 and then stops at the ")".
  if (Pos < Text.size()) throw ECalcError("Unexpected symbol: " + CharacterAt(Text, Pos));
  CheckFiniteValue(result);
  return result;
}

// Parses the inside of an index, such as "1,2", without its parentheses. ParseArguments expects to
// start after "(" and to consume the ")", so a closing one is appended.
void TCalcEngine::ParseIndexText(TArraySelectors& args, const std::string& indexText,
                                 const TQuantity& target) {
  if (indexText.size() > MaxExpressionLength)
    throw ECalcError("Index expression exceeds 4096 characters");
  if (MaxBracketDepth(indexText) > MaxBrackets) throw ECalcError("Index nesting limit exceeded");
  TEngineTextScope scope(*this);
  // Text only views this buffer, so it has to stay alive and unchanged until parsing ends.
  std::string buffer = indexText + ")";
  Text = buffer;
  Pos = 0;
  ParseArguments(args, target, true);
  SkipBlanks();
  // A ")" in the index text can end the list early: "1)+(2" stops after "1)" and the rest is
  // refused here.
  if (Pos < Text.size()) throw ECalcError("Unexpected symbol in index expression");
}

// ---- character helpers ------------------------------------------------------

std::string_view TCalcEngine::PeekIdentifier(size_t from) const {
  if (!IsIdentStart(At(from))) return {};
  size_t end = from + 1;
  while (IsIdentChar(At(end))) ++end;
  // The result is a view into the text being evaluated and allocates nothing; copy it if it must
  // outlast that text.
  return Text.substr(from, end - from);
}

// ---- logical levels -----------------------------------------------------------

TQuantity TCalcEngine::ParseOr() {
  // Each level parses its operands through the next tighter one, so "||" binds loosest, then "&&",
  // "|", "&", comparison, range, sum and product. With no "||" present the operand passes through
  // unchecked, which lets arrays and complex values reach the caller.
  TQuantity left = ParseAnd();
  for (;;) {
    SkipBlanks();
    if (At(Pos) != '|' || At(Pos + 1) != '|') return left;
    if (!Skipping()) RequireLogicalOperand(left);
    Pos += 2;
    // A nonzero left side settles the result. In "1 || x" the right side is still parsed, to move
    // Pos past it and report syntax errors, but x is not looked up.
    bool decided = Skipping() || left.Re != 0.0;
    TQuantity right;
    {
      TRestore<int> skip(SkipEval, SkipEval + (decided ? 1 : 0));
      right = ParseAnd();
    }
    // The raised skip count is already restored here, so this asks whether the whole "||" lies in
    // a skipped part.
    if (Skipping()) {
      left = MakeScalar(0.0);
    } else if (decided) {
      // A skipped operand was only parsed; its leftovers (an array literal,
      // an imaginary number) are no values to check.
      left = MakeLogical(true);
    } else {
      RequireLogicalOperand(right);
      left = MakeLogical(left.Re != 0.0 || right.Re != 0.0);
    }
  }
}

TQuantity TCalcEngine::ParseAnd() {
  TQuantity left = ParseElementOr();
  for (;;) {
    SkipBlanks();
    if (At(Pos) != '&' || At(Pos + 1) != '&') return left;
    if (!Skipping()) RequireLogicalOperand(left);
    Pos += 2;
    // The mirror of ParseOr: a zero left side settles "&&" as false and the right side is parsed
    // without being evaluated.
    bool decided = Skipping() || left.Re == 0.0;
    TQuantity right;
    {
      TRestore<int> skip(SkipEval, SkipEval + (decided ? 1 : 0));
      right = ParseElementOr();
    }
    if (Skipping()) {
      left = MakeScalar(0.0);
    } else if (decided) {
      left = MakeLogical(false);
    } else {
      RequireLogicalOperand(right);
      left = MakeLogical(left.Re != 0.0 && right.Re != 0.0);
    }
  }
}

TQuantity TCalcEngine::ParseElementOr() {
  TQuantity left = ParseElementAnd();
  // A doubled "||" is left for ParseOr. Both sides of a single "|" are evaluated, with no short
  // circuit.
  while (SkipBlanks() == '|' && At(Pos + 1) != '|') {
    ++Pos;
    TQuantity right = ParseElementAnd();
    left = Skipping() ? MakeScalar(0.0) : LogicalAndOr(left, right, false);
  }
  return left;
}

TQuantity TCalcEngine::ParseElementAnd() {
  TQuantity left = ParseComparison();
  // "&" is handled one level below "|", so "a | b & c" groups as a | (b & c).
  while (SkipBlanks() == '&' && At(Pos + 1) != '&') {
    ++Pos;
    TQuantity right = ParseComparison();
    left = Skipping() ? MakeScalar(0.0) : LogicalAndOr(left, right, true);
  }
  return left;
}

// Takes at most one comparison. In "1<2<3" the second "<" is not consumed and Evaluate reports it
// as unexpected.
TQuantity TCalcEngine::ParseComparison() {
  TQuantity left = ParseRange();
  char c = SkipBlanks();
  char d = At(Pos + 1);
  std::string_view op;
  // Two-character operators are tried first; otherwise "<=" would be read as "<" followed by a
  // stray "=".
  if (d == '=' && (c == '=' || c == '~' || c == '!' || c == '<' || c == '>'))
    op = Text.substr(Pos, 2);
  else if (c == '<' || c == '>')
    op = Text.substr(Pos, 1);
  else
    return left;
  Pos += op.size();
  TQuantity right = ParseRange();
  left = Skipping() ? MakeScalar(0.0) : CompareQuantities(op, left, right);
  return left;
}

// ---- ranges and arithmetic ------------------------------------------------------

namespace {

// The row start:step:stop (a step of 1 for start:stop).
TQuantity RangeOf(TQuantity start, TQuantity step, TQuantity stop) {
  RequireScalar(start);
  RequireScalar(stop);
  RequireScalar(step);
  RequireReal(start);
  RequireReal(stop);
  RequireReal(step);
  ZeroAdoptsDimension(start, stop);
  ZeroAdoptsDimension(start, step);
  if (!SameDimension(stop, start) || !SameDimension(step, start))
    throw ECalcError("Range values require compatible dimensions");
  if (step.Re == 0.0) throw ECalcError("Range step cannot be zero");
  double q = (stop.Re - start.Re) / step.Re;
  int32_t n = 0;
  // Written with negations so that a NaN quotient enters the branch and fails the limit test
  // instead of reaching the integer cast. A negative quotient, as in 5:1, gives a row of no
  // elements.
  if (!(q < 0.0)) {
    if (!(q <= MaxArrayElements - 1)) throw ECalcError(ArraySizeMessage());
    // The tolerance keeps an end point that rounding would lose: for 0:0.1:0.3 the quotient is
    // just under 3, and without the addition floor would give 2. With it n is 4.
    n = static_cast<int32_t>(std::floor(q + 1e-10)) + 1;
  }
  TQuantity result = MakeArray(1, n, start.Dims, false);
  if (n > 0) {
    TComplexValue* data = result.Items.MutableData();
    // Computed from k, not by repeated addition, so rounding errors do not build up along the row.
    for (int32_t k = 0; k < n; ++k) data[k] = TComplexValue{static_cast<double>(k) * step.Re + start.Re, start.Im};
  }
  return result;
}

}  // namespace

// Every path returns `start`, so no value is moved on the way out.
TQuantity TCalcEngine::ParseRange() {
  TQuantity start = ParseAdditive();
  if (SkipBlanks() != ':') return start;
  ++Pos;
  // Whether this value is the step or the stop is known only once a second ":" has been looked
  // for.
  TQuantity second = ParseAdditive();
  TQuantity step = MakeScalar(1.0);
  TQuantity stop;
  if (SkipBlanks() == ':') {
    ++Pos;
    step = std::move(second);
    stop = ParseAdditive();
  } else {
    stop = std::move(second);
    // The implied step of 1 has no dimension, so it cannot step through a dimensional range.
    if (!IsDimensionless(start)) throw ECalcError("Dimensional ranges require start:step:stop");
  }
  start = Skipping() ? MakeScalar(0.0) : RangeOf(std::move(start), std::move(step), std::move(stop));
  return start;
}

// The loop groups from the left: "8-3-2" becomes 5-2. A minus counts as the start of a new array
// element only directly inside a literal, since parentheses and argument lists set
// ArrayLiteralDepth to 0.
TQuantity TCalcEngine::ParseAdditive() {
  TQuantity left = ParseMultiplicative();
  for (;;) {
    char c = SkipBlanks();
    if (c != '+' && c != '-') return left;
    // In an array literal "a -b" starts a new element; "a - b" and "a-b" do not.
    if (ArrayLiteralDepth > 0 && Pos > 0 && IsBlank(Text[Pos - 1]) && Pos + 1 < Text.size() &&
        !IsBlank(Text[Pos + 1]))
      return left;
    ++Pos;
    TQuantity right = ParseMultiplicative();
    if (Skipping()) {
      left = MakeScalar(0.0);
      continue;
    }
    if (SMathZero && !left.IsArray && !right.IsArray) {
      // A scalar zero takes the dimension of the other side, so 0 plus a value of dimension
      // (1,0,0) adds as like to like. If both are zero, both end up with the right side's
      // dimension.
      if (left.Re == 0.0 && left.Im == 0.0) left.Dims = right.Dims;
      if (right.Re == 0.0 && right.Im == 0.0) right.Dims = left.Dims;
    }
    left = ApplyBinaryOperator(c == '+' ? "+" : "-", std::move(left), std::move(right));
  }
}

TQuantity TCalcEngine::ParseMultiplicative() {
  TQuantity left = ParseUnary();
  for (;;) {
    size_t before = Pos;
    char c = SkipBlanks();
    bool startsOperand = c == '(' || IsIdentStart(c);
    // The blank may have been skipped just now or by the operand before, so both the moved
    // position and the previous character are tested.
    if (ArrayLiteralDepth > 0 && startsOperand && (Pos != before || (Pos > 0 && IsBlank(Text[Pos - 1])))) {
      // A blank before a name or "(" separates elements, unless a unit follows.
      std::string_view ident = c == '(' ? std::string_view() : PeekIdentifier(Pos);
      TQuantity unit;
      if (!TryGetUnit(ident, unit)) return left;
      // Inside a literal a variable that shares a unit's name wins, and the blank separates
      // elements. While a unit is being parsed the variable is ignored.
      if (UnitDepth == 0 && SlotOf(ident) >= 0) return left;
    }
    std::string_view op;
    char d = At(Pos + 1);
    if (c == '.' && (d == '*' || d == '/' || d == '\\')) {
      op = Text.substr(Pos, 2);
      Pos += 2;
    } else if (c == '*' || c == '/' || c == '\\') {
      op = Text.substr(Pos, 1);
      ++Pos;
    } else if (startsOperand) {
      // Two adjacent operands multiply. Nothing is consumed, because the character belongs to the
      // next operand. The precedence is that of a written "*", so "6/2(3)" is (6/2)*3 = 9.
      op = "*";
    } else {
      return left;
    }
    TQuantity right = ParseUnary();
    if (Skipping())
      left = MakeScalar(0.0);
    else if (op == ".\\")
      left = ApplyBinaryOperator("./", std::move(right), std::move(left));
    else
      left = ApplyBinaryOperator(op, std::move(left), std::move(right));
  }
}

TQuantity TCalcEngine::ParseUnary() {
  // Operands at every level of the grammar pass here, so this one guard bounds the recursion of
  // sign chains, powers and brackets alike.
  TNestingGuard nesting;
  char c = SkipBlanks();
  if (c == '!' || c == '~') {
    ++Pos;
    TQuantity operand = ParseUnary();
    return Skipping() ? MakeScalar(0.0) : LogicalNot(operand);
  }
  if (c == '-' || c == '+') {
    ++Pos;
    // The operand includes its powers, so "-2^2" is -(2^2) = -4.
    TQuantity operand = ParseUnary();
    return ApplyBinaryOperator("*", MakeScalar(c == '-' ? -1.0 : 1.0), std::move(operand));
  }
  return ParsePostfix();
}

TQuantity TCalcEngine::ParsePostfix() {
  TQuantity base = ParsePrimary();
  size_t before;
  for (;;) {
    before = Pos;
    char c = SkipBlanks();
    if (c == '\'') {
      ++Pos;
      base = TransposeQuantity(base, true);
    } else if (c == '.' && At(Pos + 1) == '\'') {
      Pos += 2;
      base = TransposeQuantity(base, false);
    } else {
      break;
    }
  }
  // Blanks are given back unless a power follows, because inside an array literal the callers read
  // a blank as a possible separator.
  Pos = before;
  SkipBlanks();
  std::string_view op;
  if (At(Pos) == '^')
    op = "^";
  else if (At(Pos) == '.' && At(Pos + 1) == '^')
    op = ".^";
  else {
    Pos = before;
    return base;
  }
  Pos += op.size();
  // Parsing the exponent as a unary operand permits "2^-1" and groups from the right: "2^3^2" is
  // 2^9 = 512.
  TQuantity exponent = ParseUnary();
  base = Skipping() ? MakeScalar(0.0) : ApplyBinaryOperator(op, std::move(base), std::move(exponent));
  return base;
}

// ---- primaries ------------------------------------------------------------------

TQuantity TCalcEngine::ParsePrimary() {
  char c = SkipBlanks();
  if (c == '[') return ParseArrayLiteral();
  if (c == '(') return ParseParenthesized();
  if (IsDigit(c) || c == '.') return ParseNumber();
  if (IsIdentStart(c)) return ParseName();
  // The exception gets its own copy of the text, since the viewed string may be gone by the time
  // it is caught.
  throw EInvalidExpression(std::string(Text), Pos);
}

TQuantity TCalcEngine::ParseParenthesized() {
  ++Pos;  // "("
  TQuantity result;
  {
    // Blanks do not separate inside parentheses, even within a literal: "[(1 -2)]" has the single
    // element -1.
    TRestore<int> literal(ArrayLiteralDepth, 0);
    result = ParseOr();
  }
  if (SkipBlanks() != ')') throw ECalcError("Missing closing parenthesis");
  ++Pos;
  return result;
}

TQuantity TCalcEngine::ParseArrayLiteral() {
  ++Pos;  // "["
  int32_t rows = 1;
  int64_t count = 0;
  // The length of the first row, or -1 until a ";" ends it. "[1 2;3 4]" stores 2 at the ";",
  // counts 2 again for the second row and finishes as 2 x 2.
  int64_t rowLength = -1;
  TArrayAssembler assembler;
  if (SkipBlanks() != ']') {
    for (;;) {
      // The text ends where an element should follow: the bracket is unclosed.
      if (SkipBlanks() == '\0' && Pos >= Text.size()) break;
      TQuantity e;
      {
        TRestore<int> literal(ArrayLiteralDepth, ArrayLiteralDepth + 1);
        e = ParseOr();
      }
      if (e.IsArray) {
        // A row is spliced into the current one, so "[1:3 9]" has four elements.
        if (e.Rows > 1) throw ECalcError("Use scalar entries or row vectors in array literals");
        int32_t n = ElementCount(e);
        // Tested before the elements are added, so the limit also bounds the storage.
        if (assembler.Count() + static_cast<size_t>(n) > static_cast<size_t>(MaxArrayElements))
          throw ECalcError(ArraySizeMessage());
        assembler.AddRow(e);
        count += n;
      } else {
        if (assembler.Count() + 1 > static_cast<size_t>(MaxArrayElements))
          throw ECalcError(ArraySizeMessage());
        assembler.Add(e);
        ++count;
      }
      char c = SkipBlanks();
      if (c == ';') {
        if (rowLength < 0)
          rowLength = count;
        else if (rowLength != count)
          throw ECalcError("Matrix rows must have equal lengths");
        count = 0;
        ++rows;
        ++Pos;
        continue;
      }
      // An element must follow a separator: "[1,]" goes round the loop, meets "]" in ParsePrimary
      // and raises.
      if (c == ',') {
        ++Pos;
        continue;
      }
      if (c == ']' || Pos >= Text.size()) break;
      // A blank before the next character is a separator in itself. With none, as in "[2[3]]", the
      // error below is raised.
      if (Pos > 0 && IsBlank(Text[Pos - 1])) continue;
      throw ECalcError("Separate array entries with spaces or commas");
    }
  }
  if (SkipBlanks() != ']') throw ECalcError("Missing closing array bracket");
  ++Pos;
  // The last row ends with "]" rather than ";", so its length is compared here.
  if (rowLength >= 0 && rowLength != count) throw ECalcError("Matrix rows must have equal lengths");
  return assembler.Finish(rows, static_cast<int32_t>(count), !Skipping());
}

TQuantity TCalcEngine::ParseNumber() {
  size_t start = Pos;
  for (;;) {
    char c = At(Pos);
    if (IsDigit(c)) {
      ++Pos;
    } else if (c == '.') {
      char d = At(Pos + 1);
      // Here the "." belongs to an operator: "2.*3" is 2 .* 3, not "2." times 3.
      if (d == '\'' || d == '*' || d == '/' || d == '\\' || d == '^') break;
      ++Pos;
    } else {
      break;
    }
  }
  // An "e" directly after the digits is taken as an exponent even if a variable e exists, so "2e"
  // is an invalid number and not a product.
  if (At(Pos) == 'E' || At(Pos) == 'e') {
    ++Pos;
    SkipBlanks();
    if (At(Pos) == '+' || At(Pos) == '-') ++Pos;
    while (IsDigit(At(Pos))) ++Pos;
  }
  std::string_view numberText = Text.substr(start, Pos - start);
  double value = 0.0;
  if (!ConvertNumber(numberText, value))
    throw ECalcError("\"" + std::string(numberText) + "\" is an invalid float");
  TQuantity result = MakeScalar(value);

  size_t before = Pos;
  char c = SkipBlanks();
  if (!IsIdentStart(c)) {
    Pos = before;
    return result;
  }
  std::string_view ident = PeekIdentifier(Pos);
  TQuantity unit;
  // The whole name must match, so "3in" is not imaginary. The suffix wins over a variable i or j,
  // and a blank before it is allowed, even in an array literal.
  if (ident == "i" || ident == "j") {
    result = MakeComplex(0.0, value);
    Pos += 1;
  } else if (TryGetUnit(ident, unit)) {
    // A unit symbol with no call, transpose or power after it is the value
    // that reading it as a postfix expression would give, which the general
    // path does.
    const size_t identEnd = Pos + ident.size();
    size_t next = identEnd;
    while (IsBlank(At(next))) ++next;
    const char n = At(next);
    if (n == '(' || n == '\'' || n == '^' || (n == '.' && (At(next + 1) == '\'' || At(next + 1) == '^'))) {
      // A power belongs to the unit alone: "3m^2" is 3 times m^2, not (3m)^2. The raised depth
      // keeps ParseName from taking a variable of that name as the target of a call.
      TRestore<int> unitDepth(UnitDepth, UnitDepth + 1);
      unit = ParsePostfix();
    } else {
      Pos = identEnd;
      if (Skipping()) unit = MakeScalar(0.0);  // what a skipped name reads as
    }
    // Multiplying by the unit scales the value and adds the dimension exponents. Done here, it
    // binds tighter than an operator: "6/2m" is 6/(2m).
    result.Re *= unit.Re;
    for (int k = 0; k < 3; ++k) result.Dims[static_cast<size_t>(k)] += unit.Dims[static_cast<size_t>(k)];
  } else {
    // Not a unit: the blanks go back, and ParseMultiplicative decides between an implied product,
    // as in "2x", and a new array element.
    Pos = before;
  }
  return result;
}

TQuantity TCalcEngine::ParseName() {
  std::string_view ident = PeekIdentifier(Pos);
  Pos += ident.size();
  size_t before = Pos;
  char c = SkipBlanks();
  // In a literal "[f (1)]" the blank separates two elements, while "[f(1)]" is one call or index.
  if (c != '(' || (ArrayLiteralDepth > 0 && Pos != before)) {
    Pos = before;
    // Without a lookup, an unknown name in a skipped operand raises nothing, as in "0 && nope".
    if (Skipping()) return MakeScalar(0.0);
    return LookupNameView(ident);
  }
  ++Pos;
  int slot = Skipping() || UnitDepth > 0 ? -1 : SlotOf(ident);
  // A copy, so the indexed value stays as it was even if evaluating the arguments changes Values.
  TQuantity target = slot >= 0 ? Values[static_cast<size_t>(slot)] : MakeScalar(0.0);
  // A variable that holds a function reference is called, not indexed.
  bool indexing = slot >= 0 && !target.FunctionObject;
  std::string name(ident);
  TArraySelectors args;
  ParseArguments(args, target, indexing);
  if (Skipping()) return MakeScalar(0.0);
  if (indexing) return IndexQuantity(target, args);
  TQuantities vals;
  vals.reserve(args.size());
  for (TArraySelector& a : args) {
    if (a.IsColon) throw ECalcError("Bare colon is only valid in array indexing");
    vals.push_back(std::move(a.Value));
  }
  return CallFunction(name, vals);
}

// Starts after "(" and consumes the matching ")". For an index, the arguments are counted before
// parsing because the value of "end" depends on their number: for a 2 x 3 target it is 6 in a(end)
// but 2 in a(end,1). Commas inside nested brackets are not counted.
void TCalcEngine::ParseArguments(TArraySelectors& args, const TQuantity& target, bool forIndex) {
  args.clear();
  int argumentCount = 1;
  if (forIndex) {
    int level = 0;
    for (size_t i = Pos; i < Text.size(); ++i) {
      char c = Text[i];
      if (c == '(' || c == '[') {
        ++level;
      } else if (c == ')' || c == ']') {
        if (level == 0) break;
        --level;
      } else if (c == ',' && level == 0) {
        ++argumentCount;
      }
    }
  }
  const int32_t count = ElementCount(target);
  const int32_t rows = RowsOf(target);
  const int32_t cols = ColsOf(target);
  // Setting the field to its own value only saves it for restoring. A plain function call leaves
  // it alone, so in a(max(1,end)) the "end" still refers to a.
  TRestore<int32_t> endValue(EndValue, EndValue);
  TRestore<bool> endAllowed(EndAllowed, EndAllowed);
  TRestore<int> literal(ArrayLiteralDepth, 0);
  if (SkipBlanks() != ')') {
    for (;;) {
      args.emplace_back();
      if (forIndex) {
        // Set again for each argument, since the limit differs between the first and the later
        // ones.
        EndAllowed = true;
        EndValue = argumentCount == 1 ? count : (args.size() == 1 ? rows : cols);
      }
      if (SkipBlanks() == ':') {
        ++Pos;
        args.back().IsColon = true;
      } else {
        TQuantity value = ParseOr();
        args.back().Value = std::move(value);
      }
      if (SkipBlanks() == ',') {
        ++Pos;
        continue;
      }
      break;
    }
  }
  if (SkipBlanks() != ')') throw ECalcError("Missing closing index/function parenthesis");
  ++Pos;
}

// ---- call dispatch ------------------------------------------------------------------

TQuantity TCalcEngine::CallFunction(const std::string& name, TQuantities& vals) {
  const TQuantity* variable = FindVariable(name);
  bool variableHandle = variable && variable->FunctionObject;
  bool argumentHandle = false;
  for (const TQuantity& v : vals)
    if (v.FunctionObject) argumentHandle = true;

  if (variableHandle || argumentHandle) {
    if (!OnFunctionCall) throw ECalcError("Function references require a program context.");
    try {
      return OnFunctionCall(name, vals);
    } catch (const EArrayScalarOperation&) {
      // Only a referenced function called with one array is retried element by element; otherwise
      // the exception goes on to the caller.
      if (!variableHandle || vals.size() != 1 || !vals[0].IsArray) throw;
    }
    const TQuantity arg = vals[0];
    int32_t n = ElementCount(arg);
    TArrayAssembler assembler;
    assembler.Reserve(static_cast<size_t>(n));
    // Results are added in storage order, so they fit the shape of the argument. A result that is
    // not scalar is reported by Finish, after the calls for all elements have been made.
    for (int32_t k = 0; k < n; ++k) assembler.Add(OnFunctionCall(name, TQuantities{ElementAt(arg, k)}));
    return assembler.Finish(arg.Rows, arg.Cols);
  }

  TQuantities outs;
  if (PolyBuiltin(name, vals, 1, outs) || ArrayBuiltin(name, vals, 1, outs)) {
    if (outs.empty()) throw ECalcError("This function does not support the requested outputs.");
    CheckFiniteValue(outs[0]);
    return std::move(outs[0]);
  }

  if (vals.size() == 1 && vals[0].IsArray && !IsReductionName(name)) {
    bool elementwise = IsElementwiseFunction(name);
    TQuantity whole;
    // When this returns false the loop below still reads vals[0], so the builtin must leave the
    // argument unmoved in that case.
    if (elementwise && ElementwiseArrayBuiltin(name, std::move(vals[0]), whole)) return whole;
    if (!elementwise) {
      if (!OnFunctionCall) throw ECalcError("Unknown function: " + name);
      try {
        return OnFunctionCall(name, vals);
      } catch (const EArrayScalarOperation&) {
        // a function written for scalars: apply it per element below
      }
    }
    const TQuantity arg = vals[0];
    int32_t n = ElementCount(arg);
    TArrayAssembler assembler;
    assembler.Reserve(static_cast<size_t>(n));
    TQuantities one(1);
    for (int32_t k = 0; k < n; ++k) {
      // The callee gets the list by reference and may change it, so size and content are set
      // afresh for each element.
      one.resize(1);
      one[0] = ElementAt(arg, k);
      TQuantity r;
      if (elementwise) {
        if (!InlineBuiltin(name, one, r)) throw ECalcError("Unknown function: " + name);
        CheckFiniteValue(r);
      } else {
        // The recursion goes one level: an element is a scalar, so this branch for array arguments
        // is not entered again.
        r = CallFunction(name, one);
        CheckFiniteValue(r);
      }
      assembler.Add(r);
    }
    TQuantity result = assembler.Finish(arg.Rows, arg.Cols);
    return result;
  }

  TQuantity result;
  // Builtins are tried before the program's functions, so a program function of the same name does
  // not replace one here.
  if (InlineBuiltin(name, vals, result)) {
    CheckFiniteValue(result);
    return result;
  }
  if (!OnFunctionCall) throw ECalcError("Unknown function: " + name);
  // This result is not checked for finite values here; Evaluate checks the final value of the
  // expression.
  return OnFunctionCall(name, vals);
}
