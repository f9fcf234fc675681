#include <clocale>

#include "CalcPlot_TestSupport.h"

TEST(CalcPlotRender, Scratch) {
  TPlotBench b;
  ASSERT_TRUE(b.Command("scatter(2,3)"));
  std::cout << b.Plot.RenderSVG() << "\n";
}
