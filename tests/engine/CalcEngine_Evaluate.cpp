// The expression evaluator: operators, units, ranges, calls, indexing, limits and calls of user functions.

#include <gtest/gtest.h>

#include <string>

#include "CalcEngine_TestSupport.h"

namespace {

// Feeds expression texts to an engine and compares the printed value, or the error message, with a
// literal expectation. Most tests are tables whose rows share the variables set at the start, so a
// row may rely on that setup but not on another row's result. A second fixture installs the two
// function callbacks and logs the calls, which shows when the evaluator turns to them and with
// what arguments. The closing tests call the engine again from inside a callback, and use a
// function handle on an engine that has no callbacks.
class CalcEngineEvaluate : public ::testing::Test {
protected:
  // googletest builds a new fixture object for each TEST_F, so variables and switches set in one
  // test do not reach the next.
  TCalcEngine Engine;
};

// The operands are picked so that another grouping would print something else: 2^3^2 is 2^9 = 512
// and not 8^2 = 64, -2^2 negates after the power, and 6/2/3 is 3/3 = 1. As y is not defined, 0 &&
// y can give 0 only if the skipped side is not looked up.
TEST_F(CalcEngineEvaluate, OperatorsAndPrecedence) {
  Engine.SetVariable("x", MakeScalar(4.0));
  Engine.SetVariable("A", MakeScalar(0.0));
  // Replaces the scalar A with a matrix, so that the two powers differ: A^2 is the matrix product,
  // whose first entry is 1*1 + 2*3 = 7, while A.^2 squares each element and has 1 there.
  Engine.ExecuteStatement("A = [1 2; 3 4]");
  // The letters after a digit decide how it is read: 2i is imaginary, 2in is 2 * 0.0254 = 0.0508
  // m, 2e3 has an exponent, and 2e is refused as a number. Error positions count from 1, so the
  // three characters of "2 +" fail at position 4, just past the end.
  const TLineCase cases[] = {
      {"2*3", "6"},
      {"2^3^2", "512"},
      {"-2^2", "-4"},
      {"2^-1", "0.5"},
      {"2*-3", "-6"},
      {"2 x", "8"},
      {"2(3)", "6"},
      {"(2)(3)", "6"},
      {"2 sin(pi/2)", "2"},
      {"6/2/3", "1"},
      {"2\\6", "3"},
      {"[1 2] .\\ [2 8]", "[2, 4]"},
      {"[2 4] ./ [1 2]", "[2, 2]"},
      {"A''", "[1, 2; 3, 4]"},
      {"A'", "[1, 3; 2, 4]"},
      {"A^2", "[7, 10; 15, 22]"},
      {"A.^2", "[1, 4; 9, 16]"},
      {"2.^[1 2]", "[2, 4]"},
      {"1 + 2 == 3", "1"},
      {"3 ~= 3", "0"},
      {"3 != 4", "1"},
      {"!0", "1"},
      {"~[0 2]", "[1, 0]"},
      {"[1 0] & 1", "[1, 0]"},
      {"[1 0] | [0 0]", "[1, 0]"},
      {"1 < 2 < 3", "error: Unexpected symbol: <"},
      {"x = 1", "error: Unexpected symbol: ="},
      {"0 && y", "0"},
      {"1 || y", "1"},
      {"1 && 0 || 1", "1"},
      {"[1 2] && 1", "error: This operation requires a scalar."},
      {"1 m && 1", "error: Logical operator requires dimensionless values"},
      {"2i", "2*i"},
      {"2 j", "2*i"},
      {"2in", "0.0508 m"},
      {"2e3", "2000"},
      {"1.5E-3", "0.0015"},
      {"1.2.3", "error: \"1.2.3\" is an invalid float"},
      {"2e", "error: \"2e\" is an invalid float"},
      {"3 + 4i", "3 + 4*i"},
      {"2 m + 3 m", "5 m"},
      {"2 m + 3 s", "error: Incompatible dimensions in addition/subtraction"},
      {"5 kN*m", "5000 kg*m^2*s^-2"},
      {"2 m^2", "2 m^2"},
      {"12 m/s^2", "12 m*s^-2"},
      {"", "error: Invalid expression at position 1"},
      {"2 +", "error: Invalid expression at position 4"},
      {"(1 + 2", "error: Missing closing parenthesis"},
      {"sin(1", "error: Missing closing index/function parenthesis"},
      {"y", "error: Unknown variable or unit: y"},
      {"foo(1)", "error: Unknown function: foo"},
      {"foo(:)", "error: Bare colon is only valid in array indexing"},
      {"pi", "3.141592654"},
      {"true", "1"},
      {"end", "error: Unknown variable or unit: end"},
      {"1 / 0", "error: Division by zero"},
  };
  // All rows fail at this one source line, so the input is streamed to tell them apart. EXPECT_EQ
  // lets the rows after a failure still run.
  for (const TLineCase& c : cases) EXPECT_EQ(EvalText(Engine, c.Input), c.Expected) << c.Input;
}

// A unit symbol after a number, alone or followed by what reads it further.
TEST_F(CalcEngineEvaluate, UnitAfterANumber) {
  // A power binds to the unit before the number multiplies it: 2 mm^2 is 2 * (0.001 m)^2 = 2E-6
  // m^2. A name directly before a parenthesis is a call, hence the unknown function m in 2 m(3),
  // but in an array literal the blank in [2 m (3)] starts a new entry, 3 without a unit.
  const TLineCase cases[] = {
      {"2 m", "2 m"},
      {"2m+1 m", "3 m"},
      {"2 mm^2", "2E-6 m^2"},
      {"2 m ^ 2", "2 m^2"},
      {"2 mm'", "0.002 m"},
      {"2 m .'", "2 m"},
      {"2 m.^2", "2 m^2"},
      {"2 m.*3", "6 m"},
      {"2 m./4", "0.5 m"},
      {"2 m.\\4", "2 m^-1"},
      {"2 m*3 s", "6 m*s"},
      {"2 m(3)", "error: Unknown function: m"},
      {"[2 m 3 m]", "[2, 3] m"},
      {"[2 m (3)]", "error: Array elements require compatible dimensions"},
      {"[2 m -1 m]", "[2, -1] m"},
      {"0 && 2 m > 1", "0"},
      {"1 || [2 m 3 s]", "1"},
  };
  for (const TLineCase& c : cases) EXPECT_EQ(EvalText(Engine, c.Input), c.Expected) << c.Input;
}

TEST_F(CalcEngineEvaluate, RangesAndArrayLiterals) {
  // With 5 and 2 the readings of [a -b] print differently: two entries give [5, -2], a subtraction
  // would give [3].
  Engine.SetVariable("a", MakeScalar(5.0));
  Engine.SetVariable("b", MakeScalar(2.0));
  // Inside brackets a minus with a blank before it and none after it starts a new entry, so [1 -2]
  // has two entries while [1 - 2] and [1-2] have one. A plain zero fits a dimension, as in [0, 2
  // m] and 0:0.5 m:1 m; the plain 1 in 1:1 m:3 does not.
  const TLineCase cases[] = {
      {"[1 -2]", "[1, -2]"},
      {"[1 - 2]", "[-1]"},
      {"[1-2]", "[-1]"},
      {"[a -b]", "[5, -2]"},
      {"[a (b)]", "[5, 2]"},
      {"[2(3)]", "[6]"},
      {"[2 m 3 m]", "[2, 3] m"},
      {"[a m]", "[5] m"},
      {"[0, 2 m]", "[0, 2] m"},
      {"[]", "[]"},
      {"[1 2;]", "error: Invalid expression at position 6"},
      {"[1 2; 3]", "error: Matrix rows must have equal lengths"},
      {"[[1 2] 3]", "[1, 2, 3]"},
      {"[[1;2] 3]", "error: Use scalar entries or row vectors in array literals"},
      {"[1 m, 2 s]", "error: Array elements require compatible dimensions"},
      {"[1 2", "error: Missing closing array bracket"},
      {"[1,2;3,4]", "[1, 2; 3, 4]"},
      {"[a' b']", "[5, 2]"},
      {"1:0", "[]"},
      {"1:3", "[1, 2, 3]"},
      {"0:0.1:0.3", "[0, 0.1, 0.2, 0.3]"},
      {"5:-2:1", "[5, 3, 1]"},
      {"1 m:2 m", "error: Dimensional ranges require start:step:stop"},
      {"0:0.5 m:1 m", "[0, 0.5, 1] m"},
      {"1:0:3", "error: Range step cannot be zero"},
      {"1:1 m:3", "error: Range values require compatible dimensions"},
      {"1:300000", "error: Array size limit is 262144 elements"},
  };
  for (const TLineCase& c : cases) EXPECT_EQ(EvalText(Engine, c.Input), c.Expected) << c.Input;
  // In doubles 0.3/0.1 is slightly below 3, so a step count that was merely cut off would lose the
  // end point. Four columns show that it is kept.
  EXPECT_EQ(Engine.Evaluate("0:0.1:0.3").Cols, 4);
  TQuantity empty = Engine.Evaluate("5:1");
  // The text [] does not tell the shape. An empty range must stay an array of one row and no
  // columns, not turn into a scalar.
  EXPECT_TRUE(empty.IsArray);
  EXPECT_EQ(empty.Rows, 1);
  EXPECT_EQ(empty.Cols, 0);
}

TEST_F(CalcEngineEvaluate, CallDispatchReachesEveryFamily) {
  // The rows call element-wise, reducing, constructing and polynomial functions and check how
  // arguments are refused. polyval([1 0 -1], 3) is 9 + 0 - 1 = 8, and round(2.5) is 2, so a half
  // is not rounded away from zero.
  const TLineCase cases[] = {
      {"sin([0 pi/2])", "[0, 1]"},
      {"abs([-2 m, 3 m])", "[2, 3] m"},
      {"sqrt(-4)", "2*i"},
      {"sum([1 2; 3 4])", "10"},
      {"sum(5)", "error: sum requires one vector argument"},
      {"min(3, [1 5], 2)", "1"},
      {"size(zeros(2, 3))", "[2, 3]"},
      {"polyval([1 0 -1], 3)", "8"},
      {"complex(1, 2)", "1 + 2*i"},
      {"mod(7, 3)", "1"},
      {"sin(30 m)", "error: Function requires a dimensionless value"},
      {"sin(1, 2)", "error: sin requires one argument"},
      {"round(2.5)", "2"},
      {"linspace(0, 2 m, 3)", "[0, 1, 2] m"},
      {"atan2([1 2])", "error: Unknown function: atan2"},
  };
  for (const TLineCase& c : cases) EXPECT_EQ(EvalText(Engine, c.Input), c.Expected) << c.Input;
  // Logical values print as plain 1 and 0, so the flag has to be read from the quantity itself.
  // logical sets it, and abs must drop it because its result is numeric even for a mask.
  TQuantity mask = Engine.Evaluate("logical([2 0])");
  EXPECT_TRUE(mask.IsArray);
  EXPECT_TRUE(mask.IsLogical);
  EXPECT_FALSE(Engine.Evaluate("abs([1 0] > 0)").IsLogical);
}

TEST_F(CalcEngineEvaluate, IndexingAndEnd) {
  Engine.ExecuteStatement("A = [4 5 6]");
  Engine.ExecuteStatement("B = [1 2; 3 4; 5 6]");
  // The value of end depends on the array and on the index position: B has three rows and two
  // columns, so B(end, 1) reads row 3 and B(2, end) reads column 2. In A(min(end, 9)) it still
  // belongs to A although it stands in the arguments of min, so the index is min(3, 9) = 3.
  const TLineCase cases[] = {
      {"A(end)", "6"},
      {"A(2)", "5"},
      {"A(min(end, 9))", "6"},
      {"A(end-1:end)", "[5, 6]"},
      {"B(end, 1)", "5"},
      {"B(2, end)", "4"},
      {"B(:, 2)", "[2; 4; 6]"},
      {"A(4)", "error: Index exceeds array bounds"},
      {"A(2", "error: Missing closing index/function parenthesis"},
  };
  for (const TLineCase& c : cases) EXPECT_EQ(EvalText(Engine, c.Input), c.Expected) << c.Input;
}

TEST_F(CalcEngineEvaluate, NestingAndLengthLimits) {
  // 65 is the first depth over the limit, and the 64 levels below are the last that pass.
  std::string deep = std::string(65, '(') + "1" + std::string(65, ')');
  EXPECT_EQ(EvalText(Engine, deep), "error: Nesting limit of 64 parentheses exceeded");
  std::string ok = std::string(64, '(') + "1" + std::string(64, ')');
  EXPECT_EQ(EvalText(Engine, ok), "1");
  // Both limits apply: the nesting message wins.
  std::string both = deep + std::string(4100, ' ');
  EXPECT_EQ(EvalText(Engine, both), "error: Nesting limit of 64 parentheses exceeded");
  // One digit and 4100 blanks make 4101 characters: blanks count towards the length limit.
  EXPECT_EQ(EvalText(Engine, "1" + std::string(4100, ' ')), "error: Expression exceeds 4096 characters");
  // A statement split once and executed again keeps both limits, as do parts
  // made without a split.
  const auto outcome = [this](const TStatementParts& parts) {
    try {
      // The false asks for no result line, so an empty string means success. A failure returns the
      // bare message, without the "error: " that the table texts carry.
      return Engine.ExecuteStatement(parts, false);
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  };
  for (const std::string& expression : {deep, both, ok}) {
    const std::string expected = expression == ok ? "" : "Nesting limit of 64 parentheses exceeded";
    const TStatementParts split = TCalcEngine::SplitStatement("y = " + expression);
    EXPECT_EQ(outcome(split), expected);
    // Running the same parts again shows that the first run did not use up or change what the
    // split had measured.
    EXPECT_EQ(outcome(split), expected);
    TStatementParts unmeasured = split;
    // A depth of -1 stands for parts whose parentheses were not counted, so the engine has to find
    // the depth itself and reach the same outcome.
    unmeasured.ExpressionDepth = -1;
    EXPECT_EQ(outcome(unmeasured), expected);
  }
}

// With the switch on, a scalar zero takes the dimension of the other operand, whichever side it
// stands on. An array of zeros does not, so the last row fails as it would with the switch off.
TEST_F(CalcEngineEvaluate, SMathZeroAdoptsOtherDimension) {
  EXPECT_EQ(EvalText(Engine, "0 kg + 2 m"), "error: Incompatible dimensions in addition/subtraction");
  Engine.SMathZero = true;
  EXPECT_EQ(EvalText(Engine, "0 kg + 2 m"), "2 m");
  EXPECT_EQ(EvalText(Engine, "2 m - 0 kg"), "2 m");
  EXPECT_EQ(EvalText(Engine, "[0 0] kg + [2 2] m"), "error: Incompatible dimensions in addition/subtraction");
}

TEST_F(CalcEngineEvaluate, EvaluationRestoresStateAfterErrors) {
  EXPECT_EQ(EvalText(Engine, "[1 (2 + y)]"), "error: Unknown variable or unit: y");
  // The right side of 0 && is skipped for its value but still parsed, so its missing bracket is
  // reported.
  EXPECT_EQ(EvalText(Engine, "0 && [1 2 m"), "error: Missing closing array bracket");
  // A failure deep inside a literal or a short circuit leaves blanks and skip mode as before.
  EXPECT_EQ(EvalText(Engine, "[1 -2]"), "[1, -2]");
  // Had skip mode outlived the failed 0 && row, this sum would not be computed.
  EXPECT_EQ(EvalText(Engine, "1 + 1"), "2");
}

// User functions through the callbacks.
class CalcEngineCallbacks : public ::testing::Test {
protected:
  void SetUp() override {
    Engine.OnFunctionCall = [this](const std::string& name, const TQuantities& args) -> TQuantity {
      // An entry is the name, a slash and the argument count, with "a" added when the sole
      // argument is an array: sq([1 2 3]) logs sq/1a. It is written before anything can throw, so
      // refused calls are logged too.
      Calls.push_back(name + "/" + std::to_string(args.size()) + (args.size() == 1 && args[0].IsArray ? "a" : ""));
      if (name == "sq" || name == "fn") {
        // Refusing an array makes the engine call again with one element at a time.
        RequireScalar(args.at(0));
        return ApplyBinaryOperator("*", args[0], args[0]);
      }
      throw ECalcError("Unknown function: " + name);
    };
    Engine.OnFunctionReference = [this](const std::string& name) -> TQuantity {
      // Returned unchanged, without a FunctionObject, the quantity says that the name is no
      // function.
      TQuantity q;
      if (name == "sq") {
        q.FunctionObject = &Token;
        q.FunctionName = "sq";
      }
      return q;
    };
  }
  TCalcEngine Engine;
  std::vector<std::string> Calls;
  // Only its address is used, as a non-null identity for the handle; the callbacks go by the name.
  int Token = 0;
};

TEST_F(CalcEngineCallbacks, ScalarUserFunctionAppliesPerElement) {
  EXPECT_EQ(EvalText(Engine, "sq([1 2 3])"), "[1, 4, 9]");
  // The whole array is tried first and refused, then each of the three elements gets its own call,
  // which makes four entries.
  std::vector<std::string> expected{"sq/1a", "sq/1", "sq/1", "sq/1"};
  EXPECT_EQ(Calls, expected);
}

TEST_F(CalcEngineCallbacks, HandlesAreCalledBeforeBuiltins) {
  EXPECT_EQ(RunLine(Engine, "fn = sq"), "fn = sq");
  EXPECT_NE(Engine.FunctionObjectOf("fn"), nullptr);
  Calls.clear();
  EXPECT_EQ(EvalText(Engine, "fn([2 3])"), "[4, 9]");
  // The callback receives the variable's name fn, not sq, which is why it accepts both.
  EXPECT_EQ(Calls.front(), "fn/1a");
  Calls.clear();
  // A handle argument goes to the interpreter even under a built-in name.
  EXPECT_EQ(EvalText(Engine, "sin(fn)"), "error: Unknown function: sin");
  EXPECT_EQ(Calls, std::vector<std::string>{"sin/1"});
  EXPECT_EQ(RunLine(Engine, "fn % m %"), "error: A function reference cannot have physical units.");
  EXPECT_EQ(RunLine(Engine, "hh(1) = sq"), "error: Arrays of function references are not supported.");
  EXPECT_EQ(RunLine(Engine, "sq % squares"), "sq \u2014 squares");
}

TEST(CalcEngineReentry, CallbackEvaluatesOnTheSameEngineMidExpression) {
  TCalcEngine engine;
  engine.SetVariable("A", MakeArray(1, 4));
  engine.OnFunctionCall = [&engine](const std::string&, const TQuantities& args) {
    // Fails inside, leaving the outer parse where it was.
    EXPECT_THROW(engine.Evaluate("[1 (2"), ECalcError);
    return engine.Evaluate("10 * " + std::to_string(static_cast<int>(args.at(0).Re)));
  };
  // The inner evaluation gives f(2) = 10 * 2 = 20, and the outer one must then carry on at "* 3"
  // and still treat the blank before the minus as a separator: -20 * 3 = -60.
  EXPECT_EQ(EvalText(engine, "[1 -f(2) * 3]"), "[1, -60]");
  // end is 4 and must survive the nested calls: f(4) = 40, 40/40 = 1, and A(1) is 0.
  EXPECT_EQ(EvalText(engine, "A(f(end) / 40)"), "0");
}

TEST(CalcEngineNoProgram, HandleWithoutProgramContext) {
  TCalcEngine engine;
  int token = 0;
  TQuantity handle;
  handle.FunctionObject = &token;
  handle.FunctionName = "f";
  engine.SetVariable("f", handle);
  // A callable handle with no callback to run it gets its own message, not the one for an unknown
  // function.
  EXPECT_EQ(EvalText(engine, "f(1)"), "error: Function references require a program context.");
  EXPECT_EQ(EvalText(engine, "[1 f]"), "error: A function reference cannot be used as a numeric value.");
}

}  // namespace
