// Block interpreter and functions: cases checked against the interpreter's
// rules (library look-up, definitions, output lines).

#include <gtest/gtest.h>

#include "CalcProgram_TestRun.h"

namespace {

// A library list is copied as given; looking a name up finds its first entry.
TEST(ReviewProgramLibrary, NameLookUpFindsTheFirstEntry) {
  struct TCase {
    std::vector<std::string> Library;
    const char* Block;
    const char* Outcome;
  };
  const TCase cases[] = {
      {{"twice=function y = twice(x)\ny = 2*x;\nend", "twice=function y = twice(x)\ny = 3*x;\nend"},
       "twice(5)", "10"},
      {{"other=function y = other(x)\ny = x;\nend", "twice=function y = twice(x)\ny = 2*x;\nend",
        "twice=function y = twice(x)\ny = 3*x;\nend"},
       "twice(1)\nother(4)", "2\n4"},
  };
  for (const TCase& c : cases) {
    TProgramRunner runner;
    runner.Program.SetLibrary(c.Library);
    EXPECT_EQ(runner.Outcome(c.Block), c.Outcome) << c.Block;
  }
}

// Quoted text is never read as an anonymous definition: a quote opens a
// literal unless it directly follows a name, number, closing bracket, dot or
// quote (a transpose), the same rule the statement joiner applies.
TEST(ReviewProgramAnonymous, QuotedTextAfterACommandWordIsALiteral) {
  struct TCase {
    const char* Block;
    const char* Expected;  // a piece of the output, or the whole "error: ..." text
  };
  const TCase cases[] = {
      {"f = @(x) x^2;\nfplot(f)\ntitle 'f = @(x) x^2'", ">f = @(x) x^2</text>"},
      {"f = @(x) x^2;\nfplot(f)\nlegend 'f=@(x)'", ">f=@(x)</text>"},
      {"f = @(x) x^2;\nfplot(f)\nxlabel \"u = @(t) t\"", ">u = @(t) t</text>"},
      {"tr = @(v) v';\ntr([1 2])", "[1; 2]"},
      {"A = [1 2];\nhw = @(w) A'*w;\nhw(2)", "[2; 4]"},
  };
  for (const TCase& c : cases) {
    TProgramRunner runner;
    const std::string outcome = runner.Outcome(c.Block);
    EXPECT_NE(outcome.find(c.Expected), std::string::npos) << c.Block << "\n" << outcome.substr(0, 200);
  }
}

}  // namespace
