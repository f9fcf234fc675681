// Statement rules checked end to end: indexed assignment to a variable that
// holds a function handle.

#include <gtest/gtest.h>

#include <string>

#include "CalcEngine_TestSupport.h"

namespace {

int FunctionObject = 0;

// An engine whose program knows one function "f" that doubles its argument.
class ReviewStatements : public ::testing::Test {
protected:
  void SetUp() override {
    Engine.OnFunctionReference = [](const std::string& name) {
      TQuantity q;
      if (name == "f") {
        q.FunctionObject = &FunctionObject;
        q.FunctionName = name;
      }
      return q;
    };
    Engine.OnFunctionCall = [](const std::string&, const TQuantities& args) {
      return ApplyBinaryOperator("*", args.at(0), MakeScalar(2));
    };
  }
  TCalcEngine Engine;
};

TEST_F(ReviewStatements, IndexedAssignmentKeepsAFunctionHandle) {
  ASSERT_EQ(RunLine(Engine, "fh = f"), "fh = f");
  const TLineCase cases[] = {
      {"fh(1) = 3", "error: A function reference cannot be used as a numeric value."},
      {"fh(:) = 3", "error: A function reference cannot be used as a numeric value."},
      {"fh(end) = 0 % m %", "error: A function reference cannot be used as a numeric value."},
      {"fh(1) = f", "error: Arrays of function references are not supported."},
      {"y = fh(4)", "y = fh(4) = 8"},
  };
  for (const TLineCase& c : cases) EXPECT_EQ(RunLine(Engine, c.Input), c.Expected) << c.Input;
  EXPECT_NE(Engine.FunctionObjectOf("fh"), nullptr);
  EXPECT_EQ(EvalText(Engine, "fh"), "f");
}

}  // namespace
