// Block interpreter: printf, disp, polyout and multiple-assignment text.

#include <gtest/gtest.h>

#include "CalcProgram_TestRun.h"
#include "Prerequisites.h"

namespace {

// Checks the exact text that blocks give through printf, disp, polyout and multiple assignment,
// mostly as a table: each TTextCase supplies a block, and TextBlockCase compares its Outcome with
// the expected lines or error. Separate tests cover the limit on gathered text, the sources kept
// beside the output, and numbers under a locale with a decimal comma.
struct TTextCase {
  const char* Name;
  const char* Block;
  std::string Expected;
};

// GoogleTest finds this overload by argument type and shows the case's name when it prints the
// parameter.
void PrintTo(const TTextCase& c, std::ostream* os) { *os << c.Name; }

class TextBlockCase : public ::testing::TestWithParam<TTextCase> {};

TEST_P(TextBlockCase, GivesExactOutput) {
  // Each case gets its own engine, so variables cannot pass from one to the next.
  TProgramRunner runner;
  EXPECT_EQ(runner.Outcome(GetParam().Block), GetParam().Expected) << GetParam().Block;
}

INSTANTIATE_TEST_SUITE_P(
    Text, TextBlockCase,
    ::testing::Values(
        TTextCase{"PrintfGathered", "printf('a')\nprintf('b\\n')\nx = 1", Tagged("text", "ab\n") + "\nx = 1"},
        TTextCase{"PrintfAtEnd", "x = 1\nprintf('%d', 5)", "x = 1\n" + Tagged("text", "5")},
        TTextCase{"PrintfBeforeDisp", "printf('a')\ndisp('b')", Tagged("text", "a") + "\n" + Tagged("text", "b")},
        TTextCase{"PrintfLooksLikeDefinition", "printf('a=@(b')", Tagged("text", "a=@(b")},
        TTextCase{"Polyout", "polyout([1 2 3])", "y = 1*x^2 + 2*x + 3"},
        // A trailing "% ..." on an output command is a comment; "%" in quotes stays text.
        TTextCase{"PrintfComment", "printf('%d\\n', 5) % show", Tagged("text", "5\n")},
        TTextCase{"FprintfComment", "fprintf(1, '100%% it''s') % note", Tagged("text", "100% it's")},
        TTextCase{"DispComment", "x = 4;\ndisp(x) % show\ndisp('50% off') % note", "4\n" + Tagged("text", "50% off")},
        TTextCase{"PolyoutComment", "polyout([1 2], 's') % line", "y = 1*s + 2"},
        TTextCase{"PolyoutVariable", "polyout([1 0], 's')", "y = 1*s"},
        TTextCase{"PolyoutUsage", "polyout", "error: calculation line 1: Use polyout(coefficients, \"x\")."},
        TTextCase{"PolyoutArguments", "polyout([1 2], 's', 3)",
                   "error: calculation line 1: polyout requires coefficients and an optional variable name."},
        TTextCase{"MultipleAssignment", "[s, i] = sort([3 1 2])", "s = [1, 2, 3]\ni = [2, 3, 1]"}));

TEST(CalcProgramLimits, PendingTextLimit) {
  TProgramRunner runner;
  // Each pass adds 250 characters without a newline. After 262 passes there are 65500, and the
  // next one goes over the limit.
  EXPECT_EQ(runner.Outcome("for i = 1:300\nprintf('%250d', 1)\nend"),
            "error: calculation line 1: calculation line 2: Formatted output exceeds 65536 characters.");
}

TEST(CalcProgramSources, ParallelToOutput) {
  TProgramRunner runner;
  const auto out = runner.Run("printf('p')\nx = 2 % m % Width\ndisp(x)\nf = @(t) t |\ny = 1;");
  ASSERT_EQ(out.size(), 4u);
  // Unit, description and parallel mark are cut from the sources, disp leaves its argument, and
  // the silent y has no entry.
  EXPECT_EQ(runner.Program.Sources(), (std::vector<std::string>{"", "x = 2", "x", "f = @(t) t"}));
}

}  // namespace

#include <clocale>

namespace {

// The desktop sets the user's locale at start; numbers must still use ".".
TEST(CalcProgramLocale, CommaLocaleKeepsPoint) {
  // Copied at once, because later setlocale calls may overwrite the returned text.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  ASSERT_TRUE(GermanLocaleSet());
  TProgramRunner runner;
  const std::string outcome = runner.Outcome(
      "x = 1.5 % mm %\nprintf('%g %.2f %e\\n', 2.5, 0.25, 1500)\nfor t = 0:0.25:0.5\nt\nend\npolyout([0.5 1])");
  // Restored before the comparison, so a failed check cannot leave the comma locale to later
  // tests.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(outcome, "x = 1.5 mm\n" + Tagged("text", "2.5 0.25 1.500000e+03\n") + "\n0\n0.25\n0.5\ny = 0.5*x + 1");
}

}  // namespace
