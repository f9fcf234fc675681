// The variable store: name rules, lookup order, replacing and removing, many variables.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CalcEngine_TestSupport.h"

namespace {

// Stores variables in engines, reads them back by value, name list and expression, and compares
// with exact results. SetError turns a refused SetVariable into its message and success into an
// empty text, so one table can hold both outcomes. Variables keep the order in which they were
// first set, and a display unit and description travel with each name, so replacing or removing
// one must leave the others' data in place.
std::string SetError(TCalcEngine& engine, const std::string& name, const TQuantity& value) {
  try {
    engine.SetVariable(name, value);
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(CalcEngineStore, NameRules) {
  TCalcEngine engine;
  TQuantity array = MakeArray(1, 3);
  const struct {
    const char* Name;
    bool Array;
    // An empty text means that the name is accepted.
    const char* Error;
  } cases[] = {
      {"2x", false, "Invalid name: 2x"},   {"x y", false, "Invalid name: x y"},
      {"", false, "Invalid name: "},       {"x-1", false, "Invalid name: x-1"},
      {"pi", true, "Reserved name: pi"},   {"true", false, "Reserved name: true"},
      {"false", false, "Reserved name: false"}, {"end", true, "Reserved name: end"},
      {"kg", false, "Reserved name: kg"},  {"kg", true, ""},
      {"i", false, ""},                    {"_a1", false, ""},
      {"Kg", false, ""},
  };
  // One engine serves every row, and the kind of value matters: "kg" is refused as a scalar but
  // accepted as an array.
  for (const auto& c : cases)
    EXPECT_EQ(SetError(engine, c.Name, c.Array ? array : MakeScalar(1.0)), c.Error) << c.Name;
  engine.AllowUnitNames = true;
  // The flag frees unit names for scalars, here replacing the array stored by the table. Constants
  // stay reserved, as the next check shows.
  EXPECT_EQ(SetError(engine, "kg", MakeScalar(3.0)), "");
  EXPECT_EQ(SetError(engine, "pi", MakeScalar(3.0)), "Reserved name: pi");
}

TEST(CalcEngineStore, LookupOrder) {
  TCalcEngine engine;
  engine.SetVariable("i", MakeScalar(5.0));
  EXPECT_EQ(EvalText(engine, "i"), "5");
  // Directly after a number, i stays the imaginary unit: the variable would give 2*5 = 10.
  EXPECT_EQ(EvalText(engine, "2i"), "2*i");
  EXPECT_EQ(EvalText(engine, "j"), "1*i");
  engine.SetVariable("m", MakeArray(1, 2));
  // The array hides the unit for the bare name, not after a number.
  EXPECT_EQ(EvalText(engine, "m"), "[0, 0]");
  EXPECT_EQ(EvalText(engine, "2 m"), "2 m");
  // In unit texts units come first.
  EXPECT_EQ(engine.EvaluateUnitText("m").Re, 1.0);
  engine.SetVariable("q", MakeScalar(7.0));
  // No unit is called q, so the unit text falls back to the variable.
  EXPECT_EQ(engine.EvaluateUnitText("q").Re, 7.0);
  EXPECT_THROW(engine.LookupName("nothing"), ECalcError);
}

TEST(CalcEngineStore, ReplaceRemoveAndAssign) {
  TCalcEngine engine;
  engine.ExecuteStatement("a = 1 % mm %");
  engine.ExecuteStatement("b = 2 % s % Time");
  engine.ExecuteStatement("c = 3 % kN %");
  engine.SetVariable("a", MakeScalar(4.0));
  std::vector<std::string> names;
  engine.GetVariableNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  // The new value keeps the first place in the list but drops the old "mm", so the scale returns
  // to 1. An unknown name also has scale 1.
  EXPECT_EQ(engine.GetDisplayUnit("a"), "");
  EXPECT_EQ(engine.GetDisplayUnitScale("a"), 1.0);
  EXPECT_EQ(engine.GetDisplayUnitScale("zz"), 1.0);

  engine.RemoveVariable("a");
  // Removing an unknown name is no error and changes nothing.
  engine.RemoveVariable("zz");
  engine.GetVariableNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"b", "c"}));
  // b and c each move up one place, and their units must move with them.
  EXPECT_EQ(engine.GetDisplayUnit("b"), "s");
  EXPECT_EQ(engine.GetDisplayUnit("c"), "kN");
  // The number was typed in the display unit: 3 kN is stored as 3000 in SI units.
  EXPECT_EQ(engine.FindVariable("c")->Re, 3000.0);
  EXPECT_FALSE(engine.HasVariable("a"));
  EXPECT_EQ(EvalText(engine, "c"), "3000 kg*m*s^-2");

  TCalcEngine other;
  other.Decimals = 3;
  other.SMathZero = true;
  other.Substitution = true;
  other.ExecuteStatement("x = 5 % mm % Gap");
  int calls = 0;
  engine.OnFunctionCall = [&calls](const std::string&, const TQuantities&) {
    ++calls;
    return MakeScalar(0.0);
  };
  engine.Assign(other);
  EXPECT_EQ(engine.Decimals, 3);
  EXPECT_TRUE(engine.SMathZero);
  // Assign carries over Decimals and SMathZero but not Substitution, and leaves the target's own
  // callback standing.
  EXPECT_FALSE(engine.Substitution);
  EXPECT_TRUE(static_cast<bool>(engine.OnFunctionCall));
  engine.GetVariableNames(names);
  // The variables are replaced, not merged: b and c are gone.
  EXPECT_EQ(names, std::vector<std::string>{"x"});
  EXPECT_EQ(engine.GetDescription("x"), "Gap");
  EXPECT_EQ(engine.GetDisplayUnit("x"), "mm");
  // 5 mm doubled is 0.01 m, written with the three decimals taken from the other engine.
  EXPECT_EQ(RunLine(engine, "y = x*2"), "y = x*2 = 0.010 m");
}

TEST(CalcEngineStore, ManyVariablesKeepTheirSlots) {
  TCalcEngine engine;
  for (int k = 0; k < 500; ++k) engine.SetVariable("v" + std::to_string(k), MakeScalar(k));
  engine.RemoveVariable("v10");
  EXPECT_EQ(engine.FindVariable("v11")->Re, 11.0);
  // With v10 gone, v11 moves from index 11 to 10. A lookup by name must follow that shift, or it
  // would return a neighbour's value.
  EXPECT_EQ(engine.VariableNames()[10], "v11");
  EXPECT_EQ(EvalText(engine, "v499 + v0"), "499");
}

}  // namespace
