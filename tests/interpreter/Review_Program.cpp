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

}  // namespace
