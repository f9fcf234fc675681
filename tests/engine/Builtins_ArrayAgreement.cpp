// Array built-ins, comparisons, logical indexing and concatenation give what
// their calls on each element give: values, units, logical flags and errors.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/CalcEngine.h"

namespace {

// The value of an expression, or its error message.
struct TOutcome {
  std::optional<TQuantity> Value;
  std::string Error;
};

TOutcome Outcome(TCalcEngine& engine, const std::string& text) {
  TOutcome o;
  try {
    o.Value = engine.Evaluate(text);
  } catch (const std::exception& e) {
    o.Error = e.what();
  }
  return o;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string Describe(const TQuantity& q) {
  std::string s = q.IsArray ? "array " + std::to_string(q.Rows) + "x" + std::to_string(q.Cols) : "scalar";
  s += q.IsLogical ? " logical" : "";
  s += " [" + DimensionToUnitText(q) + "]";
  for (int32_t k = 0; k < ElementCount(q); ++k)
    s += " " + std::to_string(ElementRe(q, k)) + "," + std::to_string(ElementIm(q, k));
  return s;
}

// The array value `whole` holds `elements` in storage order, in the given
// shape, each with its own value bit for bit, dimension and logical flag.
void ExpectArrayOf(const TQuantity& whole, const std::vector<TQuantity>& elements, int32_t rows,
                   int32_t cols, const std::string& what) {
  ASSERT_TRUE(whole.IsArray) << what << ": " << Describe(whole);
  EXPECT_EQ(whole.Rows, rows) << what;
  EXPECT_EQ(whole.Cols, cols) << what;
  ASSERT_EQ(static_cast<size_t>(ElementCount(whole)), elements.size()) << what << ": " << Describe(whole);
  bool allLogical = true;
  for (size_t k = 0; k < elements.size(); ++k) {
    const TQuantity& e = elements[k];
    EXPECT_FALSE(e.IsArray) << what;
    EXPECT_TRUE(SameBits(ElementRe(whole, static_cast<int32_t>(k)), e.Re) &&
                SameBits(ElementIm(whole, static_cast<int32_t>(k)), e.Im))
        << what << " element " << k << ": " << Describe(whole) << " against " << Describe(e);
    if (!(e.Re == 0.0 && e.Im == 0.0 && IsDimensionless(e))) {
      EXPECT_TRUE(SameDims(whole.Dims, e.Dims)) << what << " element " << k << ": " << Describe(whole);
    }
    allLogical = allLogical && e.IsLogical;
  }
  if (!elements.empty()) {
    EXPECT_EQ(whole.IsLogical, allLogical) << what << ": " << Describe(whole);
  }
}

void ExpectSameScalar(const TQuantity& got, const TQuantity& want, const std::string& what) {
  EXPECT_FALSE(got.IsArray) << what << ": " << Describe(got);
  EXPECT_TRUE(SameBits(got.Re, want.Re) && SameBits(got.Im, want.Im))
      << what << ": " << Describe(got) << " against " << Describe(want);
  EXPECT_TRUE(SameDims(got.Dims, want.Dims)) << what << ": " << Describe(got) << " against " << Describe(want);
  EXPECT_EQ(got.IsLogical, want.IsLogical) << what;
}

// The operands: complex, with units, negative, not-a-number, a zero that
// takes the other unit, mixed units (an error), logical, empty, matrices,
// signed zeros and magnitudes that overflow; results of operations, which
// are known to be finite and real, with a negative number after a positive one.
const char* const Operands[] = {
    "[3 + 4i, -1 - 2i, 0, 2i]",
    "[-3 m, 4 m]",
    "[4 m^2, 9 m^2]",
    "[-4, 4]",
    "[0, 2, NaN]",
    "[0, 2 m]",
    "[1 m, 1 s]",
    "[]",
    "zeros(0, 3)",
    "[1e308 + 1e308i, 1]",
    "[2.5, -0.5, 1e300, -1e300, 7]",
    "[1; 4; 9; 0.25]",
    "[1, -2; 3, -4; 0, 5]",
    "[1, 0, 1] > 0",
    "[0, -0, -1, 3, -0, 3]",
    "[5, 1, 5, 3, 1, -2, 8, 0]",
    "mod((1:40) * 7919, 101) - 50",
    "mod(1:9, 4) - 1",
    "[1e-300, -1e300, 0.5, -0.5, 3, 1e300, -2e-300, 0.5, -0]",
};

// A written in the call: a literal that fails fails the call with its message.
std::string WithOperand(const std::string& call, const std::string& operand) {
  std::string out;
  for (char c : call) out += c == 'A' ? "(" + operand + ")" : std::string(1, c);
  return out;
}

class ArrayAgreement : public ::testing::Test {
protected:
  // The operand's value; not-a-number has no literal and is made here.
  TOutcome Operand(const std::string& text) {
    if (text != "[0, 2, NaN]") return Outcome(Engine, text);
    TQuantity q = MakeArray(1, 3);
    SetElement(q, 1, 2.0);
    SetElement(q, 2, std::nan(""));
    return TOutcome{q, ""};
  }

  // Element k of the operand, in storage order.
  std::vector<TQuantity> Elements(const TQuantity& a) {
    std::vector<TQuantity> out;
    for (int32_t k = 0; k < ElementCount(a); ++k) out.push_back(ElementAt(a, k));
    return out;
  }

  // `call` with A the whole operand against `call` with A each element.
  void ExpectElementwise(const std::string& call) {
    for (const char* operand : Operands) {
      const std::string what = call + " with A = " + operand;
      const TOutcome a = Operand(operand);
      if (!a.Value) {
        EXPECT_EQ(Outcome(Engine, WithOperand(call, operand)).Error, a.Error) << what;
        continue;
      }
      Engine.SetVariable("A", *a.Value);
      const TOutcome whole = Outcome(Engine, call);
      if (ElementCount(*a.Value) == 0) {
        // No element to call: the whole-array checks alone decide.
        if (whole.Value) ExpectArrayOf(*whole.Value, {}, RowsOf(*a.Value), ColsOf(*a.Value), what);
        continue;
      }
      std::vector<TQuantity> results;
      std::string firstError;
      for (const TQuantity& e : Elements(*a.Value)) {
        Engine.SetVariable("A", e);
        const TOutcome one = Outcome(Engine, call);
        if (!one.Value) {
          firstError = one.Error;
          break;
        }
        results.push_back(*one.Value);
      }
      if (!firstError.empty()) {
        EXPECT_EQ(whole.Error, firstError) << what;
        continue;
      }
      ASSERT_TRUE(whole.Value) << what << ": " << whole.Error;
      ExpectArrayOf(*whole.Value, results, RowsOf(*a.Value), ColsOf(*a.Value), what);
    }
  }

  TCalcEngine Engine;
};

TEST_F(ArrayAgreement, ElementwiseFunctionsAgreeWithTheirScalarCalls) {
  for (const char* call : {"abs(A)", "sqrt(A)", "logical(A)", "floor(A)", "round(A)", "exp(A)", "sin(A)",
                           "sqrt(abs(A))"})
    ExpectElementwise(call);
}

TEST_F(ArrayAgreement, ModWithAScalarAgreesWithItsScalarCalls) {
  for (const char* call : {"mod(A, 7)", "mod(A, -3)", "mod(A, 2.5)", "mod(A, 0.1)", "mod(A, 0)",
                           "mod(A, 2 m)", "mod(7, A)", "mod(0, A)", "mod(-1e300, A)"})
    ExpectElementwise(call);
}

TEST_F(ArrayAgreement, ComparisonsWithAScalarAgreeWithTheirScalarCalls) {
  for (const char* call : {"A > 1", "A >= 0", "A < 3 m", "A == 0", "A ~= 4", "2 <= A", "0 > A"})
    ExpectElementwise(call);
}

TEST_F(ArrayAgreement, PolyvalAgreesWithItsScalarCalls) {
  for (const char* call : {"polyval([1, -2, 3], A)", "polyval([2, 0, -1, 5], A)", "polyval([1, 2i], A)",
                           "polyval([1e200, 0, 0], A)", "polyval([-3 m, 1 m], A)", "polyval([], A)",
                           "polyval([0, 0], A)"})
    ExpectElementwise(call);
}

// min and max of one array are the fold of the two-value calls over its
// elements in storage order.
TEST_F(ArrayAgreement, MinAndMaxAgreeWithTheFoldOfTheirScalarCalls) {
  for (const char* name : {"min", "max"})
    for (const char* operand : Operands) {
      const std::string what = std::string(name) + " of " + operand;
      const TOutcome a = Operand(operand);
      if (!a.Value) {
        EXPECT_EQ(Outcome(Engine, WithOperand(std::string(name) + "(A)", operand)).Error, a.Error) << what;
        continue;
      }
      Engine.SetVariable("A", *a.Value);
      const TOutcome whole = Outcome(Engine, std::string(name) + "(A)");
      const std::vector<TQuantity> elements = Elements(*a.Value);
      if (elements.empty()) {
        EXPECT_EQ(whole.Error, std::string(name) + " requires at least one value") << what;
        continue;
      }
      TOutcome fold{elements[0], ""};
      for (size_t k = 1; k < elements.size() && fold.Value; ++k) {
        Engine.SetVariable("c", *fold.Value);
        Engine.SetVariable("e", elements[k]);
        fold = Outcome(Engine, std::string(name) + "(c, e)");
      }
      if (!fold.Value) {
        EXPECT_EQ(whole.Error, fold.Error) << what;
        continue;
      }
      ASSERT_TRUE(whole.Value) << what << ": " << whole.Error;
      ExpectSameScalar(*whole.Value, *fold.Value, what);
    }
}

// A logical mask keeps the elements whose scalar comparison is true, and a
// literal that concatenates arrays holds the elements a literal of the
// scalars would.
TEST_F(ArrayAgreement, SelectionAndConcatenationAgreeWithTheirElements) {
  for (const char* operand : Operands) {
    const TOutcome a = Operand(operand);
    if (!a.Value) continue;
    const TQuantity value = *a.Value;
    const bool vector = RowsOf(value) == 1 || ColsOf(value) == 1;
    Engine.SetVariable("A", value);
    for (const char* mask : {"A > 1", "A ~= 0", "A == A"}) {
      const std::string what = std::string("A(") + mask + ") with A = " + operand;
      const TOutcome whole = Outcome(Engine, std::string("A(") + mask + ")");
      std::vector<TQuantity> kept;
      std::string firstError;
      // Linear (column) order, as a mask reads.
      for (int32_t k = 0; k < ElementCount(value); ++k) {
        Engine.SetVariable("A", LinearElementAt(value, k));
        const TOutcome test = Outcome(Engine, mask);
        if (!test.Value) {
          firstError = test.Error;
          break;
        }
        if (test.Value->Re != 0.0) kept.push_back(LinearElementAt(value, k));
      }
      Engine.SetVariable("A", value);
      if (!firstError.empty()) {
        EXPECT_EQ(whole.Error, firstError) << what;
        continue;
      }
      bool finite = true;
      for (const TQuantity& e : kept) finite = finite && std::isfinite(e.Re) && std::isfinite(e.Im);
      if (!finite) {
        EXPECT_EQ(whole.Error, "Non-finite array result") << what;
        continue;
      }
      ASSERT_TRUE(whole.Value) << what << ": " << whole.Error;
      const int32_t n = static_cast<int32_t>(kept.size());
      const bool row = value.IsArray && vector && value.Rows == 1;
      for (TQuantity& e : kept) e.IsLogical = value.IsLogical;
      ExpectArrayOf(*whole.Value, kept, row ? 1 : n, row ? n : 1, what);
    }
    if (value.IsArray && value.Rows > 1) continue;
    const std::vector<TQuantity> elements = Elements(value);
    const std::vector<std::vector<std::string>> literals = {
        {"A", "A"}, {"A", "5"}, {"0", "A"}, {"A", "2 m"}, {"A", "-A"}, {"A", "1 == 1"}};
    for (size_t k = 0; k < elements.size(); ++k) Engine.SetVariable("e" + std::to_string(k), elements[k]);
    for (const std::vector<std::string>& parts : literals) {
      // The literal, and the same literal with A written out as its elements.
      std::string literal, expanded;
      for (const std::string& part : parts) {
        literal += (literal.empty() ? "[" : ", ") + part;
        if (part == "A" || part == "-A") {
          for (size_t k = 0; k < elements.size(); ++k)
            expanded += (expanded.empty() ? "[" : ", ") + part.substr(0, part.size() - 1) + "e" +
                        std::to_string(k);
        } else {
          expanded += (expanded.empty() ? "[" : ", ") + part;
        }
      }
      literal += "]";
      expanded += expanded.empty() ? "[]" : "]";
      const std::string what = literal + " with A = " + operand;
      const TOutcome whole = Outcome(Engine, literal);
      const TOutcome want = Outcome(Engine, expanded);
      if (!want.Value) {
        EXPECT_EQ(whole.Error, want.Error) << what;
        continue;
      }
      ASSERT_TRUE(whole.Value) << what << ": " << whole.Error;
      ExpectArrayOf(*whole.Value, Elements(*want.Value), want.Value->Rows, want.Value->Cols, what);
      EXPECT_EQ(whole.Value->IsLogical, want.Value->IsLogical) << what;
      EXPECT_TRUE(SameDims(whole.Value->Dims, want.Value->Dims)) << what;
    }
  }
}

// sort of a vector gives the values its index output names, equal values in
// their order of appearance.
TEST_F(ArrayAgreement, SortValuesAreTheElementsItsIndicesName) {
  for (const char* operand : Operands) {
    const TOutcome a = Operand(operand);
    if (!a.Value || !a.Value->IsArray || (a.Value->Rows != 1 && a.Value->Cols != 1)) continue;
    const std::string what = std::string("sort of ") + operand;
    Engine.SetVariable("A", *a.Value);
    try {
      Engine.SetVariable("i", Engine.EvaluateMultiple("sort(A)", 2).at(1));
    } catch (const std::exception& e) {
      EXPECT_EQ(Outcome(Engine, "sort(A)").Error, e.what()) << what;
      continue;
    }
    const TOutcome values = Outcome(Engine, "sort(A)");
    const TOutcome named = Outcome(Engine, "A(i)");
    ASSERT_TRUE(values.Value && named.Value) << what << ": " << values.Error << named.Error;
    ExpectArrayOf(*values.Value, Elements(*named.Value), RowsOf(*a.Value), ColsOf(*a.Value), what);
    // The indices name every element once, in ascending order of value and,
    // for equal values (0 and -0 among them), in order of appearance.
    const TQuantity indices = *Engine.FindVariable("i");
    const int32_t n = ElementCount(*a.Value);
    ASSERT_EQ(ElementCount(indices), n) << what;
    std::vector<bool> seen(static_cast<size_t>(n), false);
    for (int32_t k = 0; k < n; ++k) {
      const double index = ElementRe(indices, k);
      ASSERT_TRUE(index >= 1 && index <= n && !seen[static_cast<size_t>(index - 1)]) << what;
      seen[static_cast<size_t>(index - 1)] = true;
      if (k == 0) continue;
      const double before = ElementRe(*a.Value, static_cast<int32_t>(ElementRe(indices, k - 1)) - 1);
      const double here = ElementRe(*a.Value, static_cast<int32_t>(index) - 1);
      if (std::isnan(before) || std::isnan(here)) continue;
      EXPECT_TRUE(before < here || (before == here && ElementRe(indices, k - 1) < index))
          << what << " at " << k;
    }
  }
}

}  // namespace

namespace {

// Rows grown from one another keep their own elements, whichever grows first.
TEST(ArrayGrowth, RowsGrownFromOneRowKeepTheirOwnElements) {
  TCalcEngine engine;
  const char* const program[] = {
      "g = [1, 2]", "h = [g, 3]", "k = [g, 4]", "g = [g, 5]", "c = g", "g = [g, 6]",
      "c = [c, 7]", "g(1) = 9", "e = []", "e = [e, 1 m]", "e = [e, 0]", "x = [0, e]",
  };
  for (const char* line : program) engine.ExecuteStatement(line, false);
  const struct {
    const char* Name;
    std::vector<double> Values;
  } expected[] = {
      {"h", {1, 2, 3}}, {"k", {1, 2, 4}}, {"c", {1, 2, 5, 7}}, {"g", {9, 2, 5, 6}},
      {"e", {1, 0}}, {"x", {0, 1, 0}},
  };
  for (const auto& want : expected) {
    const TQuantity* q = engine.FindVariable(want.Name);
    ASSERT_TRUE(q && q->IsArray) << want.Name;
    ASSERT_EQ(q->Rows, 1) << want.Name;
    ASSERT_EQ(static_cast<size_t>(q->Cols), want.Values.size()) << want.Name;
    for (size_t i = 0; i < want.Values.size(); ++i) EXPECT_EQ(q->Items[i].Re, want.Values[i]) << want.Name << i;
  }
  EXPECT_EQ(DimensionToUnitText(*engine.FindVariable("x")), "m");
}

// A row grown one element at a time in a loop holds every element once.
TEST(ArrayGrowth, ALoopThatGrowsARowHoldsEveryElement) {
  TCalcEngine engine;
  engine.ExecuteStatement("g = []", false);
  for (int k = 1; k <= 3000; ++k) engine.ExecuteStatement("g = [g, " + std::to_string(k) + "]", false);
  const TQuantity* g = engine.FindVariable("g");
  ASSERT_TRUE(g && g->IsArray);
  ASSERT_EQ(g->Cols, 3000);
  for (int k = 0; k < 3000; ++k) ASSERT_EQ(g->Items[static_cast<size_t>(k)].Re, k + 1.0) << k;
}

}  // namespace

namespace {

// The finite and real checks remember what they have read, and forget it on a write.
TEST(ArrayGrowth, FiniteCheckSeesWritesAfterAnEarlierCheck) {
  TQuantity q = MakeArray(1, 3);
  EXPECT_TRUE(q.Items.AllFinite());
  q.Items.MutableData()[1].Re = std::nan("");
  EXPECT_FALSE(q.Items.AllFinite());
  q.Items.MutableData()[1].Re = 1.0;
  EXPECT_TRUE(q.Items.AllFinite());
  TQuantity longer = q;
  const TComplexValue more[] = {{2.0, 0.0}, {0.0, INFINITY}};
  longer.Items.Append(more, 2);
  EXPECT_TRUE(q.Items.AllFinite());
  EXPECT_FALSE(longer.Items.AllFinite());
  EXPECT_EQ(q.Items.Count(), 3);
  EXPECT_EQ(longer.Items.Count(), 5);
  // The same for the check of imaginary parts.
  EXPECT_FALSE(HasImag(q));
  q.Items.MutableData()[2].Im = 1.0;
  EXPECT_TRUE(HasImag(q));
  EXPECT_TRUE(HasImag(longer));  // its last element is 0 + Inf i
  // A check between taking write access and writing sees nothing to keep.
  TQuantity d = MakeArray(1, 2);
  TComplexValue* out = d.Items.MutableData();
  EXPECT_FALSE(HasImag(d));
  EXPECT_TRUE(d.Items.AllFinite());
  out[0] = {INFINITY, 2.0};
  EXPECT_TRUE(HasImag(d));
  EXPECT_FALSE(d.Items.AllFinite());
  // An operator result that takes over its operand's storage.
  TCalcEngine engine;
  try {
    engine.Evaluate("[1 2]*(1+2i) > 0");
    ADD_FAILURE() << "a complex comparison passed";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "This operation requires real values. Use real, imag or abs for complex values.");
  }
}

}  // namespace
