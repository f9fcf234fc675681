// Faults of the straightforward design that the engine avoids.

#include <gtest/gtest.h>
#include <pthread.h>

#include <charconv>
#include <functional>
#include <string>
#include <vector>

#include "CalcEngine_TestSupport.h"
#include "engine/WorkBudget.h"

namespace {

// Runs `body` on a thread with the 4 MiB stack of a worker job.
void RunOnWorkerStack(const std::function<void()>& body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Default stack sizes differ between systems, so the size is set explicitly: the depth limit has
  // to act before 4 MiB are used up.
  pthread_attr_setstacksize(&attr, 4 * 1024 * 1024);
  pthread_t thread;
  // pthread_create takes a plain function pointer. A lambda without captures converts to one, so
  // the body has to travel through the void pointer.
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  // Passing the address of body is sound because the join below waits for the thread before this
  // function returns. If the thread cannot be created, ASSERT_EQ leaves the function, so no
  // unstarted thread is joined.
  ASSERT_EQ(pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int k = 0; k < n; ++k) r += s;
  return r;
}

TEST(CalcEngineMends, ElementwiseFunctionsIgnoreVariablesNamedLikeUnits) {
  TCalcEngine engine;
  engine.AllowUnitNames = true;  // as in a user-function call with parameter m
  engine.SetVariable("m", MakeScalar(2.0));
  // Now m and complex are variables as well as a unit and a built-in. Results per element must
  // keep their unit and their imaginary part without looking these names up, or the 2 in m would
  // get into [3, 4] m.
  engine.SetVariable("complex", MakeScalar(1.0));
  EXPECT_EQ(EvalText(engine, "abs([3 m, -4 m])"), "[3, 4] m");
  EXPECT_EQ(EvalText(engine, "abs([3 + 4i, 1])"), "[5, 1]");
  EXPECT_EQ(EvalText(engine, "sqrt([4 m^2, 9 m^2])"), "[2, 3] m");
}

TEST(CalcEngineMends, BuiltinResultsAreCheckedWhereTheyArise) {
  TCalcEngine engine;
  // A later step could hide the bad value: asin(2) is NaN in real arithmetic and compares false
  // with 1, which would print 0, and ln(0) is minus infinity, so ln(0) < 0 would print 1. The
  // check therefore has to come as the function returns, not on the final result.
  const TLineCase cases[] = {
      {"asin(2)", "error: Non-finite result"},
      {"max(5, asin(2))", "error: Non-finite result"},
      {"asin(2) < 1", "error: Non-finite result"},
      {"ln(0) < 0", "error: Non-finite result"},
      {"ln([1 0])", "error: Non-finite result"},
      {"sin(1) < 1", "1"},
  };
  for (const TLineCase& c : cases) EXPECT_EQ(EvalText(engine, c.Input), c.Expected) << c.Input;
}

TEST(CalcEngineMends, RequestedUnitScalingIsChecked) {
  TCalcEngine engine;
  // The literal is finite and overflows only when the unit is applied: 1e300 * 1e10 * 1000 is
  // 1e313, above the largest double of about 1.8e308. The failure must come before the variable is
  // stored.
  EXPECT_EQ(RunLine(engine, "x = 1e300 % 1e10*km %"), "error: Non-finite result");
  EXPECT_EQ(RunLine(engine, "v = [1 1e300] % 1e10*km %"), "error: Non-finite array result");
  EXPECT_FALSE(engine.HasVariable("x"));
  EXPECT_FALSE(engine.HasVariable("v"));
}

TEST(CalcEngineMends, SMathZeroLooksAtBothParts) {
  TCalcEngine engine;
  engine.SMathZero = true;
  // 2i has a zero real part but is not zero. Looking at the real part alone would let it take on
  // seconds and print a sum.
  EXPECT_EQ(EvalText(engine, "2i m + 3 s"), "error: Incompatible dimensions in addition/subtraction");
  EXPECT_EQ(EvalText(engine, "0 m + 3 s"), "3 s");
}

TEST(CalcEngineMends, IndexedAssignmentNeedsAVariable) {
  TCalcEngine engine;
  // These names can be read in expressions but have no stored value to change. The refusal must
  // also not create a variable as a side effect, which the empty name list confirms.
  EXPECT_EQ(RunLine(engine, "pi(1) = 3"), "error: Indexed assignment requires a variable: pi");
  EXPECT_EQ(RunLine(engine, "m(1) = 3"), "error: Indexed assignment requires a variable: m");
  EXPECT_EQ(RunLine(engine, "true(1) = 0"), "error: Indexed assignment requires a variable: true");
  EXPECT_TRUE(engine.VariableNames().empty());
}

TEST(CalcEngineMends, DeepNestingFailsCleanlyOnAWorkerStack) {
  // The texts reach their depth by different routes: signs, negations, right-grouped powers, a
  // long sign chain after closed parentheses, and a unit's exponent. They stay below 4096
  // characters and 64 parentheses, so neither of those limits can answer in place of the depth
  // check.
  const std::string deepTexts[] = {
      Repeat("-", 4000) + "1",
      Repeat("!", 4000) + "0",
      Repeat("2^", 2000) + "1",
      Repeat("(-", 60) + "1" + Repeat(")", 60) + Repeat("+-", 1500) + "1",
      "1 m^" + Repeat("-", 3000) + "1",
  };
  RunOnWorkerStack([&] {
    TCalcEngine engine;
    for (const std::string& text : deepTexts)
      EXPECT_EQ(EvalText(engine, text), "error: Expression nesting is too deep") << text.substr(0, 20);
    // Nesting that re-enters Evaluate through the program callback.
    engine.OnFunctionCall = [&engine](const std::string&, const TQuantities& args) {
      // f(1) needs 1 + f(2), which needs 1 + f(3), and so on without end. A depth counted afresh
      // in each Evaluate call would never grow, so the count has to carry across the nested calls.
      return engine.Evaluate("1 + f(" + std::to_string(args.at(0).Re + 1) + ")");
    };
    EXPECT_EQ(EvalText(engine, "f(1)"), "error: Expression nesting is too deep");
    // The engine is usable afterwards.
    EXPECT_EQ(EvalText(engine, Repeat("-", 40) + "1"), "1");
    std::string brackets = Repeat("(", 64) + "1" + Repeat(")", 64);
    // The full 64 levels that the parenthesis limit permits must also fit on the small stack.
    EXPECT_EQ(EvalText(engine, brackets), "1");
  });
}

TEST(CalcEngineMends, MultipleAssignmentBracketsAreBounded) {
  TCalcEngine engine;
  // Multiple assignments enter through their own method, so the limit has to hold on that path
  // too; 70 levels exceed it.
  std::string call = "[a, b] = sort(" + Repeat("(", 70) + "1" + Repeat(")", 70) + ")";
  try {
    engine.ExecuteMultiAssignment(call);
    // Reached only if the statement did not throw.
    FAIL();
  } catch (const ECalcError& e) {
    EXPECT_STREQ(e.what(), "Nesting limit of 64 parentheses exceeded");
  }
}

// A statement whose result line is not wanted stores the same and fails the same.
TEST(CalcEngineMends, UnformattedStatementsStoreAndFailAsFormattedOnes) {
  TCalcEngine shown;
  TCalcEngine silent;
  // Substitution is on for both, so the engines differ only in whether a result line is asked for.
  for (TCalcEngine* e : {&shown, &silent}) e->Substitution = true;
  EXPECT_EQ(shown.ExecuteStatement("L = 2.5 % mm % Span"), "L = 2.5 mm \u2014 Span");
  EXPECT_EQ(silent.ExecuteStatement("L = 2.5 % mm % Span", false), "");
  EXPECT_EQ(silent.GetDisplayUnit("L"), "mm");
  EXPECT_EQ(silent.GetDescription("L"), "Span");
  // 2.5 mm is stored in base units, 2.5 * 0.001 = 0.0025, while the display unit is kept beside
  // the value.
  EXPECT_EQ(FormatQuantity(*silent.FindVariable("L"), -1), "0.0025");
  EXPECT_TRUE(silent.ExecuteMultiAssignment("[s, i] = sort([3 1 2])", false).empty());
  EXPECT_EQ(FormatQuantity(*silent.FindVariable("i"), -1), "[2, 3, 1]");
  // 13 is just above the permitted 12. A silent statement formats nothing, so it has to check the
  // setting itself to fail as the other does.
  for (TCalcEngine* e : {&shown, &silent}) e->Decimals = 13;
  const auto failure = [](TCalcEngine& e, bool format) {
    try {
      e.ExecuteStatement("y = 2*L", format);
    } catch (const std::exception& ex) {
      return std::string(ex.what());
    }
    return std::string();
  };
  EXPECT_EQ(failure(shown, true), "Decimal places must be between 0 and 12, or Auto.");
  EXPECT_EQ(failure(silent, false), failure(shown, true));
}

// Lookups agree whether the store is searched name by name or through its index.
TEST(CalcEngineMends, StoreFindsEveryNameAsItGrowsAndShrinks) {
  TCalcEngine engine;
  std::vector<std::string> names;
  for (int k = 0; k < 20; ++k) {
    names.push_back("v" + std::to_string(k));
    engine.SetVariable(names.back(), MakeScalar(k));
    // After every insertion all names so far are looked up again, so a change of search method at
    // any size up to 20 is covered.
    for (int j = 0; j <= k; ++j) ASSERT_EQ(engine.FindVariable(names[static_cast<size_t>(j)])->Re, j) << k;
  }
  // Removes v19, v17 and so on down to v1, so gaps open throughout the store and the even names
  // must still be found with their own values.
  for (int k = 19; k >= 0; k -= 2) engine.RemoveVariable(names[static_cast<size_t>(k)]);
  for (int k = 0; k < 20; ++k) {
    const TQuantity* v = engine.FindVariable(names[static_cast<size_t>(k)]);
    if (k % 2 == 1) {
      EXPECT_EQ(v, nullptr) << k;
    } else {
      ASSERT_NE(v, nullptr) << k;
      EXPECT_EQ(v->Re, k);
    }
  }
  TCalcEngine copy;
  // The copy must find the names that remained and must not bring back a removed one.
  copy.Assign(engine);
  EXPECT_EQ(copy.FindVariable("v18")->Re, 18);
  EXPECT_FALSE(copy.HasVariable("v19"));
  EXPECT_EQ(RunLine(copy, "m = 2"), "error: Reserved name: m");  // unit names stay reserved
  // SetVariable stores m without the reserved-name check. Even with a variable m present,
  // assigning a scalar to it by statement stays refused.
  copy.SetVariable("m", MakeArray(1, 0));
  EXPECT_EQ(RunLine(copy, "m = 2"), "error: Reserved name: m");
}

// Short literals convert to exactly the double that the general conversion gives.
TEST(CalcEngineMends, NumberLiteralsAreCorrectlyRounded) {
  TCalcEngine engine;
  // 9007199254740993 is 2^53 + 1, which no double holds, so it has to round to 9007199254740992.
  // Other entries cover a missing digit before or after the point, leading zeros, and more digits
  // than a double can keep.
  const char* const literals[] = {"0.1", "0.3", "2.675", "1000", "0.5", "7.", ".25", "007",
                                  "123456789012345", "1234567890.12345", "0.000000000000001",
                                  "9007199254740993", "0.1234567890123456789", "1e-5", "2.5e3"};
  for (const char* text : literals) {
    double expected = 0.0;
    const std::string s = text;
    std::from_chars(s.data(), s.data() + s.size(), expected);
    // Exact equality is intended: a tolerance would accept a result that is off by the last bit.
    EXPECT_EQ(engine.Evaluate(s).Re, expected) << text;
  }
}

TEST(CalcEngineMends, UnclosedArrayLiteralAtTheEndSaysSo) {
  TCalcEngine engine;
  // Where the text stops decides the message. If it ends inside a literal, the missing bracket is
  // reported, even after a separator or in a skipped operand; in [1 2;] the bracket is there, so
  // the error points at position 6, where an entry was expected.
  const TLineCase cases[] = {
      {"[1 2 3", "error: Missing closing array bracket"},
      {"[1 2 3 ", "error: Missing closing array bracket"},
      {"[1, 2,", "error: Missing closing array bracket"},
      {"[1 2; 3 4;", "error: Missing closing array bracket"},
      {"[", "error: Missing closing array bracket"},
      {"[1 [2 3]", "error: Missing closing array bracket"},
      {"0 && [1 2 m", "error: Missing closing array bracket"},
      // Inside the text the other messages stay.
      {"[1 2;]", "error: Invalid expression at position 6"},
      {"[1 2)", "error: Separate array entries with spaces or commas"},
      {"[1 2 3]", "[1, 2, 3]"},
  };
  for (const TLineCase& c : cases) EXPECT_EQ(EvalText(engine, c.Input), c.Expected) << c.Input;
}

}  // namespace

// Results are written over temporaries that nobody else holds; a stored value,
// or a temporary that still shares a stored value's elements, never changes.
TEST(CalcEngineMends, ResultsNeverOverwriteStoredValues) {
  // The steps run in order on this one engine. y = x may share elements with x, so x(1) = 5 must
  // leave y at [1, 2, 3]. z is then computed from [5, 2, 3], with 5*2 + 1 = 11 first. The two
  // failing assignments to x break off after part of the work, and x must still be [6, 3, 4].
  TCalcEngine engine;
  // An empty expectation runs the statement without its result line.
  const TLineCase steps[] = {
      {"x = [1 2 3]", ""},
      {"y = x", ""},
      {"x(1) = 5", ""},
      {"y", "[1, 2, 3]"},
      {"z = x .* 2 + 1", ""},
      {"w = -x", ""},
      {"s = sin(x * 0) + x", ""},
      {"c = cos(x)", ""},
      {"t = x'", ""},
      {"x", "[5, 2, 3]"},
      {"z", "[11, 5, 7]"},
      {"w", "[-5, -2, -3]"},
      {"s", "[5, 2, 3]"},
      {"x = x + 1", ""},
      {"x = (x + 1) ./ [1 0 1]", "error: Division by zero"},
      {"x = sin(x .* [1, 1i, 1])",
       "error: This operation requires real values. Use real, imag or abs for complex values."},
      {"x", "[6, 3, 4]"},
      {"y", "[1, 2, 3]"},
      {"t", "[5; 2; 3]"},
  };
  // The third argument is false for rows with an empty expectation. An error would give a text, so
  // such a row also proves that its statement succeeded.
  for (const TLineCase& c : steps) EXPECT_EQ(RunLine(engine, c.Input, *c.Expected != '\0'), c.Expected) << c.Input;
  // c was computed while x was [5, 2, 3], so it must hold the cosines of those values and not of
  // the later [6, 3, 4].
  EXPECT_EQ(FormatQuantity(*engine.FindVariable("c"), -1), "[0.2836621855, -0.4161468365, -0.9899924966]");
}

namespace {

// A budget of a few steps for the built-ins to charge their work against.
struct TSmallBudget : TWorkBudget {
  int64_t Left = 1000;
  void Charge(int64_t steps) override {
    // Throws before subtracting, so a refused charge leaves Left as it was. A charge of exactly
    // Left passes.
    if (steps > Left) throw ECalcError("Execution limit of 1000 steps exceeded");
    Left -= steps;
  }
};

}  // namespace

// Built-ins whose work grows faster than their input charge it before they
// start, at about the time a step of a block takes: each of these calls is
// far beyond a budget of 1,000 steps and ends with the budget's message.
TEST(CalcEngineMends, HeavyBuiltinsChargeTheirWork) {
  // The sizes put the work far above the budget: conv takes 1000 * 1000 = 1,000,000 products and
  // ones(200) * ones(200) takes 200^3 = 8,000,000. The sort call uses 262144 elements, the largest
  // array the engine permits.
  const char* const calls[] = {
      "conv(ones(1,1000), ones(1,1000))",
      "deconv(ones(1,2000), ones(1,1000))",
      "polyval(ones(1,1000), linspace(0, 1, 1000))",
      "poly(cos(pi*(1:300)/301)/2)",
      "roots([1 (1:64)/64])",
      "polyfit(linspace(0, 1, 10000), linspace(0, 1, 10000), 20)",
      "polyvalm(ones(1,5), eye(100))",
      "sort(mod((1:262144)*7919, 262147))",
      "setdiff(1:100000, 1:1000)",
      "eig(eye(160) + ones(160))",
      "inv(eye(100) + ones(100))",
      "(eye(100) + ones(100)) \\ ones(100)",
      "ones(100) / (eye(100) + ones(100))",
      "ones(200) * ones(200)",
      "(ones(100)*1i) * ones(100)",
      "ones(200)^3",
      "norm(ones(300, 100))",
  };
  for (const char* call : calls) {
    TCalcEngine engine;
    // A new budget for each call keeps the charges of one from causing the failure of the next. It
    // is declared before the scope that points to it and so is destroyed after it.
    TSmallBudget budget;
    TWorkBudgetScope scope(&budget);
    EXPECT_EQ(EvalText(engine, call), "error: Execution limit of 1000 steps exceeded") << call;
  }
  // Small calls fit.
  TCalcEngine engine;
  // The small calls below share this one budget, so their charges together must stay within 1000.
  TSmallBudget budget;
  TWorkBudgetScope scope(&budget);
  EXPECT_EQ(EvalText(engine, "sort([3 1 2])"), "[1, 2, 3]");
  EXPECT_EQ(EvalText(engine, "conv([1 1], [1 -1])"), "[1, 0, -1]");
  EXPECT_EQ(EvalText(engine, "[1 2; 3 4] * [1; 1]"), "[3; 7]");
}
