// Statements of the engine: result lines, substitution, descriptions, indexed and multiple assignment.

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "CalcEngine_TestSupport.h"
#include "Prerequisites.h"

namespace {

// Each case runs on one engine after the cases before it.
void RunScript(TCalcEngine& engine, const std::vector<TLineCase>& cases) {
  // Later rows read what earlier ones stored, so the order of the rows matters and one failure can
  // bring others with it.
  for (const TLineCase& c : cases) EXPECT_EQ(RunLine(engine, c.Input), c.Expected) << c.Input;
}

TEST(CalcEngineStatements, ResultLines) {
  TCalcEngine engine;
  // A plain number, signed or not, prints once, while other right sides show their text and then
  // the value. A requested unit applies to that statement's number: F = 10 % kN % stores 10000
  // kg*m*s^-2, and F/2 prints in base units because the kN is not inherited. Scalars may not take
  // a unit's name, but an array may, as the last row shows.
  RunScript(engine, {
                        {"a = 2", "a = 2"},
                        {"x = 2*3", "x = 2*3 = 6"},
                        {"x = 5", "x = 5"},
                        {"x = -5", "x = -5"},
                        {"x = 2 m", "x = 2 m = 2 m"},
                        {"2 + 3", "5"},
                        {"F = 10 % kN % Load", "F = 10 kN \u2014 Load"},
                        {"F", "10000 kg*m*s^-2"},
                        {"A = F/2", "A = F/2 = 5000 kg*m*s^-2"},
                        {"x = 5 % mm %", "x = 5 mm"},
                        {"y = x % m %", "y = x = 0.005 m"},
                        {"y = x % s %", "error: Incompatible requested unit: s"},
                        {"y = x % 0*mm %", "error: Invalid output unit"},
                        {"z = 3 + 4i", "z = 3 + 4i = 3 + 4*i"},
                        {"v = [1 2 3] % mm %", "v = [1 2 3] = [1, 2, 3] mm"},
                        {"%", "error: Invalid expression at position 1"},
                        {"", "error: Empty statement"},
                        {"a % b % c % d", "error: Use expression % unit % description"},
                        {"a == 2", "1"},
                        {"a <= 1", "0"},
                        {"a >= 1", "1"},
                        {"a ~= 1", "1"},
                        {"2x = 3", "error: Invalid name: 2x"},
                        {"x y = 3", "error: Invalid name: x y"},
                        {"kg = 3", "error: Reserved name: kg"},
                        {"pi = 3", "error: Reserved name: pi"},
                        {"m = [1 2 3]", "m = [1 2 3] = [1, 2, 3]"},
                    });
  // The last successful assignment to x was 5 % mm %, stored as 5 * 0.001. The rows for y that
  // fail after it must not touch x.
  EXPECT_DOUBLE_EQ(engine.FindVariable("x")->Re, 0.005);
  EXPECT_EQ(engine.GetDisplayUnit("x"), "mm");
  // Blanks around the name are ignored in this lookup.
  EXPECT_DOUBLE_EQ(engine.GetDisplayUnitScale(" x "), 0.001);
  EXPECT_EQ(engine.GetVariableUnitText("x"), "mm");
  EXPECT_EQ(engine.GetVariableUnitText("F"), "kN");
  // A was stored without a requested unit, so its text is built from its dimensions.
  EXPECT_EQ(engine.GetVariableUnitText("A"), "kg*m*s^-2");
  EXPECT_EQ(engine.GetDescription("F"), "Load");
}

TEST(CalcEngineStatements, Substitution) {
  TCalcEngine engine;
  engine.Substitution = true;
  // Values are put in with their display unit and in parentheses, so that (10 kN)/2 keeps its
  // grouping. When the right side is just one variable, the step would repeat the result and is
  // left out, as in y = x = 5. x = x + 1 must show the old 5, so the text has to be made before
  // the new value is stored.
  RunScript(engine, {
                        {"F = 10 % kN % Load", "F = 10 kN \u2014 Load"},
                        {"A = F/2", "A = F/2 = (10 kN)/2 = 5000 kg*m*s^-2"},
                        {"x = 5", "x = 5"},
                        {"y = x", "y = x = 5"},
                        {"y = 2*x", "y = 2*x = 2*(5) = 10"},
                        {"x = x + 1", "x = x + 1 = (5) + 1 = 6"},
                        {"w = 2 m", "w = 2 m = 2 m"},
                    });
  EXPECT_EQ(engine.SubstitutionText("F*x + 3"), "(10 kN)*(6) + 3");
  // A variable named like a unit stays when it is the unit of a number, and calls stay.
  engine.ExecuteStatement("m = [1 2]");
  // The first m follows a number and is the metre; the second stands alone and is the variable.
  EXPECT_EQ(engine.SubstitutionText("2 m + m"), "2 m + ([1, 2])");
  EXPECT_EQ(engine.SubstitutionText("x (1) + x\t(1)"), "x (1) + (6)\t(1)");
}

TEST(CalcEngineStatements, DescriptionsAndCompoundAssignment) {
  TCalcEngine engine;
  // x += 1 runs as x = (x) + (1), and the parentheses keep a longer right side together. The rows
  // build on each other: 5 + 1 = 6, 6 - 2 = 4, 4 * 3 = 12, 12 / 4 = 3, 3^2 = 9.
  RunScript(engine, {
                        {"x = 5 % Length", "x = 5 \u2014 Length"},
                        {"x += 1", "x = (x) + (1) = 6"},
                        {"x -= 2", "x = (x) - (2) = 4"},
                        {"x *= 3", "x = (x) * (3) = 12"},
                        {"x /= 4", "x = (x) / (4) = 3"},
                        {"x ^= 2", "x = (x) ^ (2) = 9"},
                        {"v = [1 2]", "v = [1 2] = [1, 2]"},
                        {"v .*= 2", "v = (v) .* (2) = [2, 4]"},
                        {"v .^= 2", "v = (v) .^ (2) = [4, 16]"},
                    });
  // An assignment replaces the description along with the value, so a compound assignment without
  // one clears "Length".
  EXPECT_EQ(engine.GetDescription("x"), "");
  engine.ExecuteStatement("x = 5 % Length");
  EXPECT_EQ(engine.GetDescription("x"), "Length");
  engine.ExecuteStatement("x = 6");
  EXPECT_EQ(engine.GetDescription("x"), "");
}

TEST(CalcEngineStatements, IndexedAssignment) {
  TCalcEngine engine;
  // The rows with a bare A after a failed assignment show that nothing was changed. In L(1) = 5 %
  // mm % the unit scales the number, whereas L(2) = 3 mm % again has a single percent sign, so the
  // text after it is the description and the value prints in base units.
  RunScript(engine, {
                        {"A = [1 2 3]", "A = [1 2 3] = [1, 2, 3]"},
                        {"A(2) = 7", "A(2) = 7"},
                        {"A", "[1, 7, 3]"},
                        {"A(end) = 0", "A(end) = 0"},
                        {"A", "[1, 7, 0]"},
                        {"A(2 = 7", "error: Invalid indexed assignment"},
                        {"A(5) = 1", "error: Index exceeds array bounds"},
                        {"A(1) = 2 m", "error: Slice assignment requires compatible dimensions"},
                        {"A", "[1, 7, 0]"},
                        {"L = [1 2] % mm %", "L = [1 2] = [1, 2] mm"},
                        {"L(1) = 5 % mm % first", "L(1) = 5 mm \u2014 first"},
                        {"L(2) = 3 mm % again", "L(2) = 3 mm = 0.003 m \u2014 again"},
                        {"Q(1) = 2", "error: Unknown variable or unit: Q"},
                        {"A(1,1,1) = 2", "error: Use A(indices) or A(rows, columns)"},
                        {"A(1) = 2)", "error: Unexpected symbol: )"},
                    });
  // Items counts from 0 and the language from 1, so Items[0] is L(1), stored as 5 * 0.001.
  EXPECT_DOUBLE_EQ(engine.FindVariable("L")->Items[0].Re, 0.005);
  // The assignment to L(2) requested no unit and must leave the array's mm in place, while its
  // description replaces "first".
  EXPECT_EQ(engine.GetDisplayUnit("L"), "mm");
  EXPECT_EQ(engine.GetDescription("L"), "again");
}

TEST(CalcEngineStatements, IndexedAssignmentKeepsOtherCopies) {
  TCalcEngine engine;
  engine.ExecuteStatement("A = [1 2 3]");
  engine.ExecuteStatement("B = A");
  // If B shares its elements with A, this write has to give A its own first, or B would change
  // too.
  engine.ExecuteStatement("A(1) = 9");
  EXPECT_EQ(RunLine(engine, "B"), "[1, 2, 3]");
  EXPECT_EQ(RunLine(engine, "A"), "[9, 2, 3]");
}

TEST(CalcEngineStatements, DecimalsShapeResults) {
  TCalcEngine engine;
  // The setting fixes the number of places and does not merely cap it: 1/3 prints as 0.33, and 2
  // prints as 2.00.
  engine.Decimals = 2;
  EXPECT_EQ(RunLine(engine, "x = 1/3"), "x = 1/3 = 0.33");
  EXPECT_EQ(RunLine(engine, "y = 2 % mm %"), "y = 2.00 mm");
}

}  // namespace

namespace {

// Joins the output lines with " | " so that a table row can hold them as one string. If the
// statement throws, only the error text is returned.
std::string RunMulti(TCalcEngine& engine, const std::string& statement) {
  try {
    std::string joined;
    for (const std::string& line : engine.ExecuteMultiAssignment(statement))
      joined += (joined.empty() ? "" : " | ") + line;
    return joined;
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
}

TEST(CalcEngineMultiAssignment, LinesAndErrors) {
  TCalcEngine engine;
  engine.ExecuteStatement("x = [3 1 2]");
  // The second output of sort gives source positions counted from 1: in [3 1 2] the sorted values
  // come from places 2, 3 and 1. [a, a] = sort(y) reports the duplicate although y is undefined,
  // so the output names are checked before the arguments are evaluated.
  const TLineCase cases[] = {
      {"[s, i] = sort([3 1 2])", "s = [1, 2, 3] | i = [2, 3, 1]"},
      {"[s i] = sort(x) % sorted", "s = [1, 2, 3] \u2014 sorted | i = [2, 3, 1] \u2014 sorted"},
      {"[a] = sort(x) % u % d % e", "error: Use expression % unit % description"},
      {"", "error: Use expression % unit % description"},
      {"[a, b] = sort(x) % mm % d", "error: Apply output units individually after a multiple assignment."},
      {"[a, a] = sort(y)", "error: Duplicate output variable: a"},
      {"[a, b] = myfun(1)", "error: This function does not support the requested outputs."},
      {"[a, b, c] = sort(x)", "error: Use one or two output variables."},
      {"[] = sort(x)", "error: Use one or two output variables."},
      {"a, b = sort(x)", "error: Use [first, second] = function(arguments)."},
      {"[a, b] sort(x)", "error: Missing multiple assignment equals sign."},
      {"[a, b] == sort(x)", "error: Missing multiple assignment equals sign."},
      {"[a, b] = x", "error: Multiple outputs require a function call."},
      {"[a, b] = sort(x) + 1", "error: Multiple outputs require a single function call."},
      {"[a, b] = sort(:)", "error: Invalid function argument"},
      {"[2a, b] = sort(x)", "error: Invalid name: 2a"},
      {"[pi, b] = sort(x)", "error: Reserved name: pi"},
      {"[mx, ix] = max([1 5 2])", "error: This function does not support the requested outputs."},
  };
  for (const TLineCase& c : cases) EXPECT_EQ(RunMulti(engine, c.Input), c.Expected) << c.Input;
  // Later rows that fail must leave the results of the successful ones in place, and a, named in
  // many refused rows, must not exist.
  EXPECT_EQ(RunLine(engine, "s"), "[1, 2, 3]");
  EXPECT_EQ(RunLine(engine, "i"), "[2, 3, 1]");
  EXPECT_FALSE(engine.HasVariable("a"));
}

TEST(CalcEngineMultiAssignment, ScalarUnderAUnitNameStoresNothing) {
  TCalcEngine engine;
  // The value of s is a scalar: refused before either output is stored.
  EXPECT_EQ(RunMulti(engine, "[q, s] = sort(5)"), "error: Reserved name: s");
  EXPECT_FALSE(engine.HasVariable("q"));
  EXPECT_FALSE(engine.HasVariable("s"));
  // With unit names permitted the same statement goes through: a scalar sorts to itself, at
  // position 1.
  engine.AllowUnitNames = true;
  EXPECT_EQ(RunMulti(engine, "[q, s] = sort(5)"), "q = 5 | s = 1");
}

}  // namespace

namespace {

TEST(CalcEngineStatements, NumbersIgnoreTheLocale) {
  // Copied into a string because the pointer from setlocale may be invalid after the next call to
  // it.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  ASSERT_TRUE(GermanLocaleSet());
  TCalcEngine engine;
  std::string line = RunLine(engine, "x = 1.5*2.25 % mm % Gap");
  // The comma operator switches substitution on before the statement runs. x is 3.375 mm, so x/0.5
  // is 6.75 mm, or 0.00675 m.
  std::string sub = (engine.Substitution = true, RunLine(engine, "y = x/0.5"));
  // Restored before the comparisons, so that the German decimal comma is in force only while the
  // two lines are made.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(line, "x = 1.5*2.25 = 3.375 mm \u2014 Gap");
  EXPECT_EQ(sub, "y = x/0.5 = (3.375 mm)/0.5 = 0.00675 m");
}

}  // namespace
