// Figures through the block interpreter and the renderer: cases checked
// against the rules of the figure layout.

#include <gtest/gtest.h>

#include "CalcPlot_TestSupport.h"
#include "CalcProgram_TestRun.h"
#include "interpreter/CalcPlot.Internal.h"

namespace {

std::string SvgOf(const std::string& line) {
  return line.rfind(SvgLinePrefix, 0) == 0 ? line.substr(SvgLinePrefix.size()) : std::string();
}

// The viewBox height of the figure a block draws, or "error: " + message.
std::string ViewBoxHeight(const std::string& block) {
  TProgramRunner runner;
  const std::string outcome = runner.Outcome(block);
  if (outcome.rfind("error: ", 0) == 0) return outcome;
  const std::string svg = SvgOf(outcome);
  const std::string key = "viewBox=\"0 0 700 ";
  const size_t p = svg.find(key);
  if (p == std::string::npos) return "no viewBox";
  return svg.substr(p + key.size(), svg.find('"', p + key.size()) - p - key.size());
}

// With equal axes and a limit, the plot height A = yr / xr * 550 follows the
// ranges whether it grows or shrinks; only heights no drawing can hold fail.
TEST(ReviewFigures, EqualAxesWithLimitsFollowTheRanges) {
  struct TCase {
    const char* Block;
    double YRange;  // 0: the block fails
    double XRange;
  };
  const TCase cases[] = {
      // A beam 10 long and 1 high drawn to scale: A = 1.1 / 10 * 550 = 60.5.
      {"axis('equal')\nplot([0 10], [0 1])\nxlim([0 10])", 1.1, 10},
      {"axis('equal')\nplot([0 10], [0 1])\nxlim([0 10])\nylim([0 1])", 1, 10},
      {"axis('equal')\nplot([0 10], [0 1])\nylim([0 5])", 5, 10.4},
      {"axis('equal')\nplot([0 10], [0 1])\nylim([0 1e-3])", 0, 0},
      {"axis('equal')\nplot([0 10], [0 1])\nylim([0 1e6])", 0, 0},
  };
  for (const TCase& c : cases) {
    if (c.YRange == 0) {
      EXPECT_EQ(ViewBoxHeight(c.Block).rfind("error: calculation line ", 0), 0u) << c.Block;
      continue;
    }
    const double a = static_cast<float>(c.YRange / c.XRange * 550.0);
    EXPECT_EQ(ViewBoxHeight(c.Block), PlotNumberText(a + 140.0, 10, 9)) << c.Block;
  }
}

}  // namespace
