// Block interpreter: statements, control flow, errors and limits.

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "CalcProgram_TestRun.h"
#include "engine/CalcError.h"
#include "interpreter/FunctionLibrary.h"

namespace {

struct TBlockCase {
  const char* Name;
  const char* Block;
  std::string Expected;  // output lines joined with "\n", or "error: " + message
};

void PrintTo(const TBlockCase& c, std::ostream* os) { *os << c.Name; }

class BlockCase : public ::testing::TestWithParam<TBlockCase> {};

TEST_P(BlockCase, GivesExactOutput) {
  TProgramRunner runner;
  EXPECT_EQ(runner.Outcome(GetParam().Block), GetParam().Expected) << GetParam().Block;
}

const std::string Dash = " \xE2\x80\x94 ";

INSTANTIATE_TEST_SUITE_P(
    Statements, BlockCase,
    ::testing::Values(
        TBlockCase{"Assignments", "a = 2\nb = a*3\nb + 1", "a = 2\nb = a*3 = 6\n7"},
        TBlockCase{"SilencedAndComments", "a = 2;\n% note\n\nb = a", "b = a = 2"},
        TBlockCase{"Parallel", "a = 1 |\nb = 2", Tagged("parallel", "a = 1") + "\nb = 2"},
        TBlockCase{"ParallelSilenced", "a = 1; |", "error: calculation line 1: A trailing | requires a visible calculation or disp result."},
        TBlockCase{"ParallelPrintf", "printf('a') |", "error: calculation line 1: A trailing | requires a visible calculation or disp result."},
        TBlockCase{"OrIsNoMarker", "a = 1 || 0", "a = 1 || 0 = 1"},
        TBlockCase{"DispLiteral", "disp('It''s')", Tagged("text", "It's")},
        TBlockCase{"DispExpression", "x = 3;\ndisp(x*2)", "6"},
        TBlockCase{"DispTrailingText", "disp('a' + 1)", "error: calculation line 1: disp text must be a single quoted literal"},
        TBlockCase{"DispUnclosed", "disp('abc)", "error: calculation line 1: Unclosed string literal."},
        TBlockCase{"DispLooksLikeDefinition", "disp('f = @(x) x')", Tagged("text", "f = @(x) x")},
        TBlockCase{"StrayEnd", "end", "error: calculation line 1: Unexpected block command: end"},
        TBlockCase{"KeywordBeforeDigit", "end1 = 3", "error: calculation line 1: Unexpected block command: end"},
        TBlockCase{"KeywordPrefixName", "endvalue = 3", "endvalue = 3"},
        TBlockCase{"Break", "break", "error: calculation line 1: break outside a loop"},
        TBlockCase{"Continue", "continue", "error: calculation line 1: continue outside a loop"},
        TBlockCase{"Return", "return", "error: calculation line 1: return outside a function"},
        TBlockCase{"IfMissingEnd", "if 1\nx = 1", "error: calculation line 1: Block if is missing end"},
        TBlockCase{"WhileMissingEnd", "while 1\nx = 1", "error: calculation line 1: Block while is missing end"},
        TBlockCase{"FunctionMissingEnd", "function y = f(x)\ny = x", "error: calculation line 1: Block function is missing end"},
        TBlockCase{"NestedPrefixes", "if 1\nif 1\nq\nend\nend",
                   "error: calculation line 1: calculation line 2: calculation line 3: Unknown variable or unit: q"},
        TBlockCase{"ForPrefix", "for k = 1:2\nq\nend", "error: calculation line 1: calculation line 2: Unknown variable or unit: q"},
        TBlockCase{"MatrixOverLines", "M = [\n1 2\n3 4\n];\nN = [5 6\n  7 8\n];\nM + N", "[6, 8; 10, 12]"},
        TBlockCase{"JoinedErrorAtUsersLine", "x = 1;\nM = [1 2\n  3 +\n];",
                   "error: calculation line 4: Invalid expression at column 1"},
        TBlockCase{"JoinedErrorInCondition", "if [1 2 ...\n  3] * ()\nend",
                   "error: calculation line 2: Invalid expression at column 9"},
        TBlockCase{"JoinedErrorInBody", "function y = f(x)\ny = [x 1\n2 *];\nend\nf(1)",
                   "error: calculation line 5: calculation line 2: Invalid expression at column 4"},
        TBlockCase{"OneLineErrorKeepsPosition", "M = [1 2;]", "error: calculation line 1: Invalid expression at position 6"},
        TBlockCase{"BodyPrefix", "function y = f(x)\ny = q\nend\n\nf(1)",
                   "error: calculation line 5: calculation line 1: Unknown variable or unit: q"}));

INSTANTIATE_TEST_SUITE_P(
    ControlFlow, BlockCase,
    ::testing::Values(
        TBlockCase{"IfElse", "x = -1;\nif x > 0\ny = 1\nelseif x < 0\ny = -1\nelse\ny = 0\nend", "y = -1"},
        TBlockCase{"ElseRuns", "x = 0;\nif x > 0\ny = 1\nelse\ny = 0\nend", "y = 0"},
        TBlockCase{"LaterConditionsUnevaluated", "if 1\ny = 1\nelseif q\ny = 2\nend", "y = 1"},
        TBlockCase{"NestedIfInElse", "if 0\na = 1\nelse\nif 1\na = 2\nelse\na = 3\nend\nend", "a = 2"},
        TBlockCase{"ArrayCondition", "x = [1 2];\nif x > 0\ny = 1\nend",
                   "error: calculation line 2: This operation requires a scalar."},
        TBlockCase{"DimensionalCondition", "if 2 m\ny = 1\nend", "error: calculation line 1: Condition must be dimensionless"},
        TBlockCase{"ForCount", "total = 0;\nfor i = 1:4\ntotal = total + i;\nend\ntotal", "10"},
        TBlockCase{"ForNoIteration", "i = 7;\nfor i = 1:0\ni = 100;\nend\ni", "7"},
        TBlockCase{"ForTenths", "n = 0;\nfor t = 0:0.1:1\nn = n + 1;\nend\nn\nt", "11\n1"},
        TBlockCase{"ForDown", "for i = 5:-2:1\ni\nend", "5\n3\n1"},
        TBlockCase{"ForZeroStep", "for i = 1:0:5\nend", "error: calculation line 1: For-loop step cannot be zero"},
        TBlockCase{"ForDimensionalTwoPart", "for L = 0:2 m\nend",
                   "error: calculation line 1: Dimensional ranges require an explicit step: start:step:stop"},
        TBlockCase{"ForDimensionalStep", "for L = 0:0.5:2 m\nend",
                   "error: calculation line 1: Range step requires dimensions compatible with its endpoints"},
        TBlockCase{"ForMetres", "n = 0;\nfor L = 0 m:0.5 m:2 m\nn = n + 1;\nend\nn\nL", "5\n2 m"},
        TBlockCase{"ForEndpoints", "for L = 1 m:2 s\nend", "error: calculation line 1: Range endpoints require compatible dimensions"},
        TBlockCase{"ForUsage", "for = 3\nend", "error: calculation line 1: Use for index = start:step:stop"},
        TBlockCase{"ForRangeParts", "for i = 1\nend", "error: calculation line 1: Range requires start:stop or start:step:stop"},
        TBlockCase{"BreakInIfInLoop", "for i = 1:10\nif i == 3\nbreak\nend\nend\ni", "3"},
        TBlockCase{"Continue", "total = 0;\nfor i = 1:4\nif i == 2\ncontinue\nend\ntotal = total + i;\nend\ntotal", "8"},
        TBlockCase{"While", "k = 0;\nwhile k < 3\nk = k + 1;\nend\nk", "3"},
        TBlockCase{"ReturnEndsBody", "function y = f(x)\ny = 1;\nif x > 0\nreturn\nend\ny = 2;\nend\nf(1)\nf(-1)", "1\n2"},
        TBlockCase{"ReturnLeavesLoop", "function y = f(x)\nfor k = 1:10\ny = k;\nif k == 3\nreturn\nend\nend\nend\nf(0)", "3"},
        TBlockCase{"FunctionDefinedBelow", "f(2)\nfunction y = f(x)\ny = x^2;\nend", "4"}));

INSTANTIATE_TEST_SUITE_P(
    Functions, BlockCase,
    ::testing::Values(
        TBlockCase{"AnonymousDisplay", "f = @(x, y) x^2 + y % m % Area", "f(x,y) = x^2 + y" + Dash + "Area [m]"},
        TBlockCase{"AnonymousTwoParts", "f = @(x) 2*x % Twice", "f(x) = 2*x" + Dash + "Twice"},
        TBlockCase{"AnonymousSilent", "f = @(x) x;", ""},
        TBlockCase{"AnonymousParallel", "f = @(x) x |\na = 1", Tagged("parallel", "f(x) = x") + "\na = 1"},
        TBlockCase{"AnonymousTooManyParts", "f = @(x) x % a % b % c\nf(3)",
                   "error: calculation line 1: Use expression % unit % description"},
        TBlockCase{"AnonymousNoParams", "answer = @() 42;\nanswer()", "42"},
        TBlockCase{"AnonymousUnitPart", "f = @(x) 2*x % mm % Length;\nf(3)", "0.006 m"},
        TBlockCase{"AnonymousArity", "f = @(x, y) x + y;\nf(1)", "error: calculation line 2: f requires 2 argument(s)"},
        TBlockCase{"AnonymousNoClose", "f = @(x", "error: calculation line 1: Incomplete continued statement."},
        TBlockCase{"AnonymousMissingExpression", "f = @(x)", "error: calculation line 1: Missing function expression"},
        TBlockCase{"AnonymousBadForm", "f = @ (x) x", "error: calculation line 1: Use name = @(arguments) expression"},
        TBlockCase{"AnonymousDuplicate", "f = @(x, x) x", "error: calculation line 1: Duplicate parameter"},
        TBlockCase{"AnonymousHidesVariable", "f = 3;\nf = @(x) x + 1;\nf(1)", "2"},
        TBlockCase{"ClosureCapturesValue", "a = 2;\nf = @(x) a*x;\na = 10;\nf(3)", "6"},
        TBlockCase{"ClosureCapturesFunction", "inc = @(x) x + 1;\nf = @(x) inc(x)*2;\ninc = @(x) x + 100;\nf(1)\ninc(1)", "4\n101"},
        TBlockCase{"HandleKeepsOldDefinition", "f = @(x) 1;\nold = f;\nf = @(x) 2;\nold(0)\nf(0)", "1\n2"},
        TBlockCase{"NamedSeesNoCallerVariables", "a = 1;\nfunction y = f(x)\ny = a;\nend\nf(1)",
                   "error: calculation line 5: calculation line 1: Unknown variable or unit: a"},
        TBlockCase{"BlockArity", "function y = f(x)\ny = x;\nend\nf(1, 2)", "error: calculation line 4: f requires 1 argument(s)"},
        TBlockCase{"NoOutputAssigned", "function y = f(x)\nz = x;\nend\nf(1)", "error: calculation line 4: Unknown variable or unit: y"},
        TBlockCase{"HeaderWithoutEquals", "function f(x)\nend", "error: calculation line 1: Use function output = name(arg1, arg2)"},
        TBlockCase{"HeaderTextAfter", "function y = f(x) z\nend", "error: calculation line 1: Use function output = name(arg1, arg2)"},
        TBlockCase{"UnitParameter", "function y = f(m)\ny = m*2;\nend\nf(3)", "6"},
        TBlockCase{"UnitFunctionName", "function y = m(x)\ny = x;\nend", "error: calculation line 1: Reserved name: m"},
        TBlockCase{"PiParameter", "function y = f(pi)\ny = 1;\nend", "error: calculation line 1: Reserved name: pi"},
        TBlockCase{"NestedFunction", "function y = f(x)\nfunction z = g(w)\nz = w;\nend\ny = x;\nend\nf(1)",
                   "error: calculation line 7: calculation line 1: Nested functions are not supported"},
        TBlockCase{"FunctionInUntakenIf", "if 0\nfunction y = f(x)\ny = x;\nend\nend\nf(1)",
                   "error: calculation line 6: Unknown function: f"},
        TBlockCase{"FunctionInTakenIf", "if 1\nfunction y = f(x)\ny = x;\nend\nend\nf(5)", "5"},
        TBlockCase{"ElementWise", "function y = f(x)\nif x > 1\ny = 1;\nelse\ny = 0;\nend\nend\nf([1 2 3])", "[0, 1, 1]"},
        // Of the 33 prefixes the first and last three stay.
        TBlockCase{"RecursionLimit", "function y = f(x)\ny = f(x + 1);\nend\nf(1)",
                   "error: calculation line 4: calculation line 1: calculation line 1: \xE2\x80\xA6 (27 more) "
                   "\xE2\x80\xA6 calculation line 1: calculation line 1: calculation line 1: "
                   "Function call limit of 32 exceeded"},
        TBlockCase{"HandleArgument", "apply = @(h, x) h(x)*2;\nsq = @(x) x^2;\napply(sq, 3)", "18"},
        TBlockCase{"VariableWinsOverFunction", "function y = f(x)\ny = x;\nend\nf = [5 6 7];\nf(2)", "6"},
        // Both are bound by the first pass, then each again where execution meets it.
        TBlockCase{"RedefinitionRebinds", "function y = f(x)\ny = 1;\nend\nf(0)\nfunction y = f(x)\ny = 2;\nend\nf(0)",
                   "1\n2"},
        TBlockCase{"Recursion", "function y = fact(n)\nif n <= 1\ny = 1;\nelse\ny = n*fact(n - 1);\nend\nend\nfact(5)", "120"}));

// Values written in place never show through another variable, a loop
// iteration or a function argument.
INSTANTIATE_TEST_SUITE_P(
    SharedValues, BlockCase,
    ::testing::Values(
        TBlockCase{"CopyKeepsItsValue", "x = [1 2 3];\ny = x;\nx(1) = 5;\ny\nx", "[1, 2, 3]\n[5, 2, 3]"},
        TBlockCase{"LoopUpdates", "x = [1 2 3];\ny = x;\nfor k = 1:3\nx = x + 1;\nz = -x .* 2;\nend\ny\nx\nz",
                   "[1, 2, 3]\n[4, 5, 6]\n[-8, -10, -12]"},
        TBlockCase{"ArgumentsStayWithTheCaller",
                   "function r = grow(v)\nv(1) = 0;\nv = v .* 2 + 1;\nr = sin(v * 0) + v;\nend\na = [1 2 3];\nb = grow(a);\na\nb",
                   "[1, 2, 3]\n[1, 5, 7]"},
        TBlockCase{"TemporaryArgument", "function r = keep(v)\nr = v;\nv(1) = 9;\nend\na = [1 2 3];\nkeep(a .* 1)\na",
                   "[1, 2, 3]\n[1, 2, 3]"},
        TBlockCase{"CapturedValue", "a = [1 2 3];\nf = @(x) x + a;\nb = f(a);\na(1) = 0;\nf(a * 0)\nb",
                   "[1, 2, 3]\n[2, 4, 6]"}));

TEST(CalcProgramLimits, StepLimit) {
  TProgramRunner runner;
  EXPECT_EQ(runner.Outcome("while 1\nend"),
            "error: calculation line 1: Execution limit of 1000000 steps exceeded");
  // The budget starts afresh with every run.
  EXPECT_EQ(runner.Outcome("x = 1"), "x = 1");
}

// The arrays a run keeps are bounded together: a block that holds ever more
// of them stops with the memory message; the engine goes on, and its memory
// comes back when it goes.
TEST(CalcProgramLimits, ArrayMemoryIsBounded) {
  const int64_t before = ArrayMemoryInUse();
  std::string block;
  for (int k = 1; k <= 2000; ++k) block += "a" + std::to_string(k) + " = 1:262144;\n";
  {
    TProgramRunner runner;
    const std::string outcome = runner.Outcome(block);
    const int32_t line = runner.Program.ErrorLine();
    EXPECT_EQ(outcome, "error: calculation line " + std::to_string(line + 1) +
                           ": Not enough memory for this calculation");
    // 4 MiB an array: about 256 of them fit in the bound.
    EXPECT_GE(line, 200);
    EXPECT_LE(line, 256);
    EXPECT_LE(ArrayMemoryInUse(), MaxArrayMemory);
    EXPECT_EQ(runner.Outcome("b = 2*3"), "b = 2*3 = 6");
    EXPECT_EQ(runner.Outcome("a1(262144)"), "262144");
  }
  EXPECT_EQ(ArrayMemoryInUse(), before);
  TProgramRunner fresh;
  EXPECT_EQ(fresh.Outcome("x = 1:262144;\nn = numel(x)"), "n = numel(x) = 262144");
}

TEST(CalcProgramLimits, OutputLimit) {
  TProgramRunner runner;
  const std::string exact = runner.Outcome("for i = 1:2000\ni\nend");
  EXPECT_EQ(exact.substr(exact.rfind('\n') + 1), "2000");
  EXPECT_EQ(runner.Outcome("for i = 1:2001\ni\nend"),
            "error: calculation line 1: calculation line 2: Output limit of 2000 results exceeded");
}

TEST(CalcProgramLimits, BlockNesting) {
  TProgramRunner runner;
  std::string block;
  for (int k = 0; k < 300; ++k) block += "if 1\n";
  for (int k = 0; k < 300; ++k) block += "end\n";
  const std::string outcome = runner.Outcome(block);
  EXPECT_NE(outcome.find("calculation line 256: calculation line 257: Block nesting limit of 256 levels exceeded"),
            std::string::npos)
      << outcome;
}

// A statement silenced with ";" is not formatted, yet it fails exactly as the
// shown one does, at the same line.
TEST(CalcProgramErrors, SilentStatementsFailAsShownOnesDo) {
  const char* const statements[] = {
      "y = 1:300000",            // array size limit
      "y = zeros(1000, 1000)",   // the same from a built-in
      "y = 1/0",                 // non-finite value
      "y = [1 2]./[1 0]",        // non-finite element
      "y = exp(1000)",
      "y = 1 m + 1 s",           // dimensions
      "y = 2 m % s %",           // output unit of another dimension
      "y = 2 % 0*mm %",          // invalid output unit
      "y = 2 % q %",             // unknown name in the unit
      "y = 2 % mm % a % b",
      "pi = 3",
      "m = 3",
      "A(2) = 1",
      "x(0) = 1",
      "y = x(5)",
      "[a, a] = sort([1 2])",
      "[a, b] = sort(1 m + 1 s)",
      "[a, b] = nosuch(1)",
      "y = sqrt(-1) < 2",
  };
  for (const char* statement : statements) {
    TProgramRunner shown;
    TProgramRunner silent;
    const std::string loud = shown.Outcome(std::string("x = [1 2];\n") + statement);
    EXPECT_EQ(loud.rfind("error: calculation line 2: ", 0), 0u) << statement << ": " << loud;
    EXPECT_EQ(silent.Outcome(std::string("x = [1 2];\n") + statement + ";"), loud) << statement;
  }
}

// The bytes of one run's output are bounded, not only its lines.
TEST(CalcProgramLimits, OutputSize) {
  TProgramRunner runner;
  // Lines of 60,006 bytes: the 1,119th passes 64 MiB.
  const std::string text = "disp('" + std::string(60000, 'a') + "')";
  EXPECT_EQ(runner.Outcome("for k = 1:2000\n" + text + "\nend"),
            "error: calculation line 1: calculation line 2: Output size limit of 64 MB exceeded");
  // A figure counts with its SVG text, reported at the command that drew it
  // even when it is written only later, as the next figure starts.
  const std::string fill = "for k = 1:1118\n" + text + "\nend\n";
  const std::vector<std::string> fits = runner.Run(fill + "plot(1:100, 1:100)\nx = 1\nfigure\nx = 2");
  ASSERT_EQ(fits.size(), 1121u);
  EXPECT_EQ(fits.back(), "x = 2");
  EXPECT_EQ(runner.Outcome(fill + "plot(1:1000, 1:1000, 'o')\nx = 1\nfigure\nx = 2"),
            "error: calculation line 4: Output size limit of 64 MB exceeded");
  EXPECT_EQ(runner.Program.ErrorLine(), 3);
  EXPECT_EQ(runner.Outcome(fill + "plot(1:1000, 1:1000, 'o')\nx = 1"),
            "error: calculation line 4: Output size limit of 64 MB exceeded");
  EXPECT_EQ(runner.Program.ErrorLine(), 3);
  EXPECT_EQ(runner.Outcome("x = 1:3;\nx"), "[1, 2, 3]");
}

// Deep nesting keeps the first and last three line prefixes and the cause.
TEST(CalcProgramLimits, DeepMessagesKeepTheirEnds) {
  const std::string gap = "\xE2\x80\xA6 ";
  TProgramRunner runner;
  std::string block;
  for (int k = 0; k < 300; ++k) block += "if 1\n";
  for (int k = 0; k < 300; ++k) block += "end\n";
  EXPECT_EQ(runner.Outcome(block),
            "error: calculation line 1: calculation line 2: calculation line 3: " + gap + "(251 more) " + gap +
                "calculation line 255: calculation line 256: calculation line 257: "
                "Block nesting limit of 256 levels exceeded");
  // Up to six prefixes are shown in full.
  std::string six;
  for (int k = 0; k < 5; ++k) six += "for i" + std::to_string(k) + " = 1:1\n";
  six += "q\n";
  for (int k = 0; k < 5; ++k) six += "end\n";
  EXPECT_EQ(runner.Outcome(six),
            "error: calculation line 1: calculation line 2: calculation line 3: calculation line 4: "
            "calculation line 5: calculation line 6: Unknown variable or unit: q");
}

TEST(CalcProgramLimits, DefinitionLimit) {
  TProgramRunner runner;
  EXPECT_EQ(runner.Outcome("for i = 1:4096\nf = @(x) x;\nend"), "");
  EXPECT_EQ(runner.Outcome("f = @(x) x;"),
            "error: calculation line 1: Function definition limit of 4096 exceeded.");
}

TEST(CalcProgramErrors, ArrayScalarClassSurvivesPrefixes) {
  TProgramRunner runner;
  try {
    runner.Run("x = [1 2];\nfor k = 1:1\nif x > 0\nend\nend");
    FAIL();
  } catch (const EArrayScalarOperation& e) {
    EXPECT_STREQ(e.what(), "calculation line 2: calculation line 3: This operation requires a scalar.");
  }
}

// The line a message leads with travels beside it as a field of the error, which keeps its class.
TEST(CalcProgramErrors, ErrorsCarryTheLineTheirMessageLeadsWith) {
  enum EClass { Plain, ArrayScalar, Limit };
  const struct {
    const char* block;
    int32_t line;
    EClass kind;
  } cases[] = {
      {"a = 1\nq", 2, Plain},
      {"for k = 1:2\n  x = k\n  q\nend", 1, Plain},
      {"function y = f(x)\n  y = q\nend\nb = 1\nc = f(1)", 5, Plain},
      {"x = [1 2];\nfor k = 1:1\nif x > 0\nend\nend", 2, ArrayScalar},
      {"a = 1\nwhile 1\nend", 2, Limit},
      // An invalid expression of a joined statement, the joiner's own messages, a missing end.
      {"x = 1\nM = [1 2\n  3 *];", 3, Plain},
      {"a = 1\nb = (2", 2, Plain},
      {"a = 1\nb = 'open", 2, Plain},
      {"a = 1\nfunction y = f(x)\n  y = x", 2, Plain},
  };
  for (const auto& c : cases) {
    TProgramRunner runner;
    try {
      runner.Run(c.block);
      ADD_FAILURE() << c.block;
    } catch (const std::exception& e) {
      EXPECT_EQ(LeadingLineNumber(e), c.line) << c.block << "\n" << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("calculation line " + std::to_string(c.line) + ": ", 0), 0u)
          << e.what();
      EXPECT_EQ(dynamic_cast<const EArrayScalarOperation*>(&e) != nullptr, c.kind == ArrayScalar) << c.block;
      EXPECT_EQ(dynamic_cast<const EExecutionLimit*>(&e) != nullptr, c.kind == Limit) << c.block;
    }
  }
  // A cancelled run keeps its class and its line.
  TProgramRunner runner;
  CancelToken token;
  runner.Program.SetCancelOwner(&token);
  token.requested = true;
  try {
    runner.Run("x = 2");
    FAIL();
  } catch (const ECalcAbort& e) {
    EXPECT_STREQ(e.what(), "calculation line 1: Plot evaluation cancelled");
    EXPECT_EQ(LeadingLineNumber(e), 1);
  }
  // An error that was not raised with a line names none, whatever its text.
  EXPECT_EQ(LeadingLineNumber(ECalcError("calculation line 3: Unknown variable or unit: q")), 0);
}

TEST(CalcProgramErrors, EngineKeepsChangesBeforeError) {
  TProgramRunner runner;
  EXPECT_EQ(runner.Outcome("a = 5\nq"), "error: calculation line 2: Unknown variable or unit: q");
  EXPECT_EQ(runner.Outcome("a"), "5");
}

// The line of the block an error is reported on: the innermost statement of
// the block's own lines, the failing statement of a function defined in the
// block, the line an invalid expression of a joined statement names.
TEST(CalcProgramErrors, ErrorLineIsTheFailingStatementOfTheBlock) {
  const struct {
    const char* block;
    int32_t line;
  } cases[] = {
      {"a = 1\nq", 1},
      {"for k = 1:2\n  x = k\n  q\nend", 2},
      {"k = 0\nwhile k < 2\n  k = k + 1\n  if k > 1\n    q\n  end\nend", 4},
      {"x = [1 2];\nfor k = 1:1\n  if x > 0\n  end\nend", 2},
      {"function y = f(x)\n  y = q\nend\nb = f(1)", 1},
      {"function y = f(x)\n  y = [x 1\n  2 *];\nend\n\nb = f(1)", 2},
      // A function of the block called in a loop, and through another function.
      {"function y = f(x)\n  y = x + zz\nend\nfor k = 1:3\n  t = k\n  if k == 2\n    w = f(k)\n  end\nend", 1},
      {"function y = f(x)\n  a = x;\n  y = a + zz\nend\nfunction y = outer(x)\n  y = 2*f(x)\nend\nb = outer(1)", 2},
      // A function applied element by element after its scalar test failed
      // leaves no line behind for a later error.
      {"function y = f(x)\n  if x > 1\n    y = 1;\n  else\n    y = 0;\n  end\nend\nv = f([1 2 3])\nq", 8},
      // Anonymous functions are reported where they are called.
      {"fa = @(x) x + zz\nb = 1\nc = fa(1)", 2},
      {"x = 1\nM = [1 2\n  3 *];", 2},
      {"for k = 1:2\n  M = [1 2\n    3 *];\nend", 2},
      // The joiner's messages name their line themselves.
      {"a = 1\nb = (2", -1},
      {"a = 1", -1},
  };
  for (const auto& c : cases) {
    TProgramRunner runner;
    const std::string outcome = runner.Outcome(c.block);
    EXPECT_EQ(runner.Program.ErrorLine(), c.line) << c.block << "\n" << outcome;
  }
  // A run that succeeds after a failed one names no line.
  TProgramRunner runner;
  runner.Outcome("a = 1\nq");
  runner.Outcome("a = 2");
  EXPECT_EQ(runner.Program.ErrorLine(), -1);
  // The definition pass over a document names the document line of the statement.
  EXPECT_THROW(runner.Program.LoadDocumentFunctions("Text\n>>\nx = 1\nfunction y = f(x\n<<\n"), ECalcError);
  EXPECT_EQ(runner.Program.ErrorLine(), 3);
  runner.Program.LoadDocumentFunctions(">>\nfunction y = f(x)\ny = x;\nend\n<<\n");
  EXPECT_EQ(runner.Program.ErrorLine(), -1);
  // With the place of each block in its source, the line is one of that
  // source, also in a function that an earlier block of the same source
  // defined; a function of another source is reported where it is called.
  TProgramRunner placed;
  placed.Program.SetBlockPlace("a.calc", 10);
  EXPECT_EQ(placed.Outcome("function y = f(x)\n  y = x + zz\nend"), "");
  placed.Program.SetBlockPlace("a.calc", 20);
  EXPECT_EQ(placed.Outcome("b = 1\nc = f(1)"),
            "error: calculation line 2: calculation line 1: Unknown variable or unit: zz");
  EXPECT_EQ(placed.Program.ErrorLine(), 11);
  placed.Program.SetBlockPlace("a.calc", 20);
  placed.Outcome("b = 1\nq");
  EXPECT_EQ(placed.Program.ErrorLine(), 21);
  placed.Program.SetBlockPlace("b.calc", 30);
  placed.Outcome("b = 1\nc = f(1)");
  EXPECT_EQ(placed.Program.ErrorLine(), 31);
  // A run without a place names the line of its block.
  placed.Outcome("b = 1\nc = f(1)");
  EXPECT_EQ(placed.Program.ErrorLine(), 1);
}

TEST(CalcProgramDocument, LoadDocumentFunctions) {
  TProgramRunner runner;
  runner.Program.LoadDocumentFunctions(
      "---\ntitle: x\n---\nText\n>> hidden\nfunction y = sq(x)\n  y = x^2;\nend\n<<\n"
      ">>\nfunction y = never(x)\ny = x;\nend\n");
  EXPECT_EQ(runner.Outcome("sq(3)"), "9");
  EXPECT_EQ(runner.Outcome("never(3)"), "error: calculation line 1: Unknown function: never");
  std::vector<std::string> signatures;
  runner.Program.GetFunctionSignatures(signatures);
  EXPECT_EQ(signatures, std::vector<std::string>{"sq(x)"});
}

TEST(CalcProgramLibrary, LoadedOnFirstUse) {
  TProgramRunner runner;
  runner.Program.SetLibrary({"rectarea=function a = rectarea(w, h)\na = w*h;\nend", "broken=x = 1"});
  std::vector<std::string> signatures;
  runner.Program.GetFunctionSignatures(signatures);
  EXPECT_TRUE(signatures.empty());
  EXPECT_EQ(runner.Outcome("rectarea(2 m, 3 m)"), "6 m^2");
  runner.Program.GetFunctionSignatures(signatures);
  EXPECT_EQ(signatures, std::vector<std::string>{"rectarea(w,h)"});
  // An entry that defines something else leaves the name undefined.
  EXPECT_EQ(runner.Outcome("broken(1)"), "error: calculation line 1: Unknown function: broken");
}

TEST(CalcProgramLibrary, LoadKeepsStatementSource) {
  TProgramRunner runner;
  runner.Program.SetLibrary({"twice=function y = twice(x)\ny = 2*x;\nend"});
  const auto out = runner.Run("a = twice(3) |\nb = 1");
  EXPECT_EQ(out, (std::vector<std::string>{Tagged("parallel", "a = twice(3) = 6"), "b = 1"}));
  EXPECT_EQ(runner.Program.Sources(), (std::vector<std::string>{"a = twice(3)", "b = 1"}));
}

TEST(CalcProgramLibrary, LibraryFunctionInsideCall) {
  TProgramRunner runner;
  runner.Program.SetLibrary({"twice=function y = twice(x)\ny = 2*x;\nend"});
  EXPECT_EQ(runner.Outcome("function y = f(x)\ny = twice(x) + 1;\nend\nf(4)"), "9");
}

// A library definition sees only the library: the calling document's variables
// never reach it, whenever the function is first used.
TEST(CalcProgramLibrary, DefinitionIgnoresTheDocumentsVariables) {
  const std::vector<std::string> library = {"weight=weight = @(M) M*9.81*m/s^2"};
  TProgramRunner clean;
  clean.Program.SetLibrary(library);
  const std::string expected = clean.Outcome("weight(2 kg)\nweight(3 kg)");
  EXPECT_EQ(expected, "19.62 kg*m*s^-2\n29.43 kg*m*s^-2");

  TProgramRunner before;  // first used before the document names m and s
  before.Program.SetLibrary(library);
  EXPECT_EQ(before.Outcome("weight(2 kg)\nm = [5];\ns = [2];\nweight(3 kg)"), "19.62 kg*m*s^-2\n29.43 kg*m*s^-2");
  TProgramRunner after;  // first used after
  after.Program.SetLibrary(library);
  EXPECT_EQ(after.Outcome("m = [5];\ns = [2];\nweight(2 kg)\nweight(3 kg)"), expected);
  EXPECT_EQ(after.Outcome("[s, i] = sort([3 1 2]);\nweight(2 kg)"), "19.62 kg*m*s^-2");
}

// Every shipped library function gives the same values when the document has
// variables named like the units and symbols its text might use.
TEST(CalcProgramLibrary, ShippedFunctionsIgnoreTheDocumentsVariables) {
  TFunctionCatalog catalog;
  catalog.Load(std::string(ZIDAZIVAV_SOURCE_DIR) + "/resources/functions", "");
  ASSERT_TRUE(catalog.Errors.empty()) << catalog.Errors.front();
  std::vector<std::string> library;
  std::string calls;
  for (const auto& e : catalog.Entries) {
    if (!e->IsUserFunction) continue;
    library.push_back(e->Name + "=" + e->Definition);
    // Arguments 2 m, 3.5 m, 5 m, ... in the order of the parameters.
    const std::string params = e->Signature.substr(e->Signature.find('('));
    std::string call = e->Name + "(";
    double value = 2.0;
    for (size_t k = 1; k + 1 < params.size(); ++k) {
      if (k == 1 || params[k] == ',') {
        if (k > 1) call += ", ";
        call += std::to_string(value) + " m";
        value += 1.5;
      }
    }
    calls += call + ")\n";
  }
  ASSERT_FALSE(library.empty());
  TProgramRunner clean;
  clean.Program.SetLibrary(library);
  const std::string expected = clean.Outcome(calls);
  ASSERT_EQ(expected.find("error"), std::string::npos) << expected;
  TProgramRunner named;
  named.Program.SetLibrary(library);
  EXPECT_EQ(named.Outcome("m = [2];\ns = [3];\nkg = [5];\nN = [7];\ng = [11];\nh = [13];\nL = 17;\nE = 19;\n" + calls),
            expected);
}

TEST(CalcProgramEngine, CallbacksRemovedWithProgram) {
  TCalcEngine engine;
  {
    TCalcProgram program(engine, false);
    EXPECT_TRUE(static_cast<bool>(engine.OnFunctionCall));
  }
  EXPECT_FALSE(static_cast<bool>(engine.OnFunctionCall));
  EXPECT_FALSE(static_cast<bool>(engine.OnFunctionReference));
}

TEST(CalcProgramCancel, CancelledStepStops) {
  TCalcEngine engine;
  TCalcProgram program(engine, false);
  CancelToken token;
  program.SetCancelOwner(&token);
  EXPECT_EQ(program.Run({"x = 1"}), std::vector<std::string>{"x = 1"});
  token.requested = true;
  try {
    program.Run({"x = 2"});
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "calculation line 1: Plot evaluation cancelled");
  }
}

TEST(CalcProgramCancel, LongConvolutionsCountAgainstTheBudget) {
  TProgramRunner runner;
  for (const char* call : {"c = conv(ones(1, 60000), ones(1, 60000));",
                           "[q, r] = deconv(ones(1, 120000), ones(1, 60000));"})
    EXPECT_EQ(runner.Outcome(call),
              "error: calculation line 1: Execution limit of 1000000 steps exceeded")
        << call;
  // Within the budget the same functions still work.
  EXPECT_EQ(runner.Outcome("c = conv([1 1], [1 -1])"), "c = conv([1 1], [1 -1]) = [1, 0, -1]");
}

TEST(CalcProgramCancel, CancelStopsALongConvolution) {
  TCalcEngine engine;
  TCalcProgram program(engine, false);
  CancelToken token;
  program.SetCancelOwner(&token);
  std::string message;
  std::atomic<bool> started{false};
  std::thread worker([&] {
    started = true;
    try {
      // Just within the step budget, and a long time of work.
      program.Run({"c = conv(ones(1, 3500), ones(1, 3500));"});
    } catch (const std::exception& e) {
      message = e.what();
    }
  });
  while (!started) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  token.requested = true;
  const auto cancelled = std::chrono::steady_clock::now();
  worker.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - cancelled).count();
  EXPECT_EQ(message, "calculation line 1: Plot evaluation cancelled");
  EXPECT_LT(seconds, 0.5);
}

}  // namespace

namespace {

// Runs `work` on a thread with the 4 MiB stack of the worker jobs.
void RunOnWorkerStack(void (*work)(void*), void* arg) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 4u << 20);
  struct TCall {
    void (*Work)(void*);
    void* Arg;
  } call{work, arg};
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* p) -> void* {
                  auto* c = static_cast<TCall*>(p);
                  c->Work(c->Arg);
                  return nullptr;
                },
                &call),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(CalcProgramLimits, DeepestNestingFitsWorkerStack) {
  // 32 nested calls, each running its recursive call inside 8 nested blocks:
  // 256 levels in all, then an expression nested as deep as the evaluator allows.
  std::string block = "function y = f(n)\ny = 0;\n";
  for (int k = 0; k < 7; ++k) block += "if 1\n";
  block += "if n > 0\ny = f(n - 1) + 1;\nelse\ny = " + std::string(60, '(') + "0" +
           std::string(60, ')') + ";\nend\n";
  for (int k = 0; k < 7; ++k) block += "end\n";
  block += "end\nf(31)";
  std::string outcome;
  struct TArgs {
    std::string* Block;
    std::string* Outcome;
  } args{&block, &outcome};
  RunOnWorkerStack(
      [](void* p) {
        auto* a = static_cast<TArgs*>(p);
        TProgramRunner runner;
        *a->Outcome = runner.Outcome(*a->Block);
      },
      &args);
  EXPECT_EQ(outcome, "31");
  // One level more is refused, not a crash.
  block.replace(block.find("if 1"), 0, "if 1\n");
  block.replace(block.find("end\nend\nf("), 0, "end\n");
  RunOnWorkerStack(
      [](void* p) {
        auto* a = static_cast<TArgs*>(p);
        TProgramRunner runner;
        *a->Outcome = runner.Outcome(*a->Block);
      },
      &args);
  EXPECT_NE(outcome.find("Block nesting limit of 256 levels exceeded"), std::string::npos) << outcome;
}

}  // namespace
