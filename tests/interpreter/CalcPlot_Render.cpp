// The SVG renderer: sizes, ticks, log and equal axes, legends, markers, fills, colour bar, escaping.

#include <clocale>
#include <cmath>
#include <random>

#include "CalcPlot_TestSupport.h"
#include "interpreter/CalcPlot.Internal.h"
#include "Prerequisites.h"

namespace {

// Tests drive the bench with commands and then compare the SVG text. The two error helpers return
// the exception's message, or an empty string when nothing was thrown, so one string comparison
// covers both outcomes.
struct CalcPlotRender : ::testing::Test {
  TPlotBench b;
  // Takes several commands separated by newlines and executes them in order. The first failure
  // returns from Run, so the commands after it are skipped while the calling test continues.
  void Run(const std::string& lines) {
    std::stringstream in(lines);
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) continue;
      try {
        ASSERT_TRUE(b.Command(line)) << line;
      } catch (const std::exception& e) {
        FAIL() << line << ": " << e.what();
      }
    }
  }
  std::string Svg() { return b.Plot.RenderSVG(); }
  std::string RenderError() {
    try {
      b.Plot.RenderSVG();
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }
  std::string ValidateError() {
    try {
      b.Plot.Validate();
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }
};

// The text between the first occurrence of `after` and the next `until`.
std::string Between(const std::string& s, const std::string& after, const std::string& until) {
  const size_t p = s.find(after);
  // The marker text cannot occur in a real drawing, so a missing tag shows up by name in the
  // failure output.
  if (p == std::string::npos) return "<missing " + after + ">";
  const size_t q = s.find(until, p + after.size());
  // If `until` is not found, q is npos and the count becomes huge; substr then cuts it to the end
  // of the string.
  return s.substr(p + after.size(), q - p - after.size());
}

// Collects the contents of text elements whose tag ends with the given attributes. The leading
// quote in the tag closes the attribute before them, and the ">" must follow directly. The title
// (font-size comes last) and the rotated y label (transform comes last) are therefore not matched
// by text-anchor="middle", but the x tick labels and the x label are.
std::vector<std::string> TextsWith(const std::string& svg, const std::string& attributes) {
  std::vector<std::string> texts;
  const std::string tag = "\" " + attributes + ">";
  for (size_t p = svg.find(tag); p != std::string::npos; p = svg.find(tag, p + 1)) {
    const size_t start = p + tag.size();
    texts.push_back(svg.substr(start, svg.find('<', start) - start));
  }
  return texts;
}

}  // namespace

TEST_F(CalcPlotRender, SinglePointAtTheDefaultSize) {
  Run("scatter(2,3)");
  // A single value is widened by 0.5 both ways, then by a margin of 4% in x and 5% in y. For x = 2
  // this gives 1.48 to 2.52, so tick 1.5 lies at 100 + 0.02 / 1.04 * 550 = 110.577. For y = 3 it
  // gives 2.45 to 3.55, so 2.5 lies at 350 - 0.05 / 1.1 * 290 = 336.818, with its label 4 units
  // lower.
  const std::string expected =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"700\" height=\"430\" viewBox=\"0 0 700 430\">"
      "<rect width=\"700\" height=\"430\" fill=\"white\"/>"
      "<defs><clipPath id=\"plot-clip\"><rect x=\"100\" y=\"60\" width=\"550\" height=\"290\"/></clipPath></defs>"
      "<g font-family=\"DejaVu Sans\" font-size=\"12\" fill=\"#253342\">"
      "<text x=\"365\" y=\"28\" text-anchor=\"middle\" font-size=\"17\"></text>"
      "<g clip-path=\"url(#plot-clip)\"></g>"
      "<text x=\"110.5769231\" y=\"371\" text-anchor=\"middle\">1.5</text>"
      "<text x=\"242.7884615\" y=\"371\" text-anchor=\"middle\">1.75</text>"
      "<text x=\"375\" y=\"371\" text-anchor=\"middle\">2</text>"
      "<text x=\"507.2115385\" y=\"371\" text-anchor=\"middle\">2.25</text>"
      "<text x=\"639.4230769\" y=\"371\" text-anchor=\"middle\">2.5</text>"
      "<text x=\"90\" y=\"340.8181818\" text-anchor=\"end\">2.5</text>"
      "<text x=\"90\" y=\"274.9090909\" text-anchor=\"end\">2.75</text>"
      "<text x=\"90\" y=\"209\" text-anchor=\"end\">3</text>"
      "<text x=\"90\" y=\"143.0909091\" text-anchor=\"end\">3.25</text>"
      "<text x=\"90\" y=\"77.18181818\" text-anchor=\"end\">3.5</text>"
      "<rect x=\"100\" y=\"60\" width=\"550\" height=\"290\" fill=\"none\" stroke=\"#536271\"/>"
      "<g clip-path=\"url(#plot-clip)\">"
      "<circle cx=\"375\" cy=\"205\" r=\"3\" fill=\"#ffffff\" stroke=\"#1765b3\" stroke-width=\"1.5\"/>"
      "</g>"
      "<text x=\"365\" y=\"410\" text-anchor=\"middle\">x</text>"
      "<text x=\"0\" y=\"0\" text-anchor=\"middle\" transform=\"translate(18 205) rotate(-90)\">y</text>"
      "</g></svg>";
  EXPECT_EQ(Svg(), expected);
  EXPECT_EQ(SvgProblem(Svg(), "scatter-point"), "");
}

TEST_F(CalcPlotRender, EmptyFigureAndPlotHeight) {
  // Without curves the result is an empty string, not an SVG with an empty frame.
  EXPECT_EQ(Svg(), "");
  Run("figure");
  EXPECT_EQ(Svg(), "");
  // The page width scales as 1000 * 700 / 180 = 3888.889. In proportion the view box would be only
  // 70 high, but 220 is used, which leaves 220 - 140 = 80 for the frame.
  Run("plotsize(1000, 100)\nplot([1 2], [1 2])");
  const std::string svg = Svg();
  EXPECT_NE(svg.find("width=\"3888.888889\" height=\"388.8888889\" viewBox=\"0 0 700 220\""),
            std::string::npos)
      << svg.substr(0, 200);
  EXPECT_NE(svg.find("<rect x=\"100\" y=\"60\" width=\"550\" height=\"80\"/>"), std::string::npos);
  EXPECT_EQ(SvgProblem(svg, "wide"), "");
}

TEST_F(CalcPlotRender, TickSteps) {
  struct Case {
    std::string limits;
    std::vector<std::string> labels;
  };
  // Ticks are multiples of the step that lie inside the limits: [0 7] with step 2 stops at 6, and
  // [-0.7 0.3] with step 0.2 starts at -0.6. The tick at zero must read "0", not a tiny rounding
  // remainder. From 10^4 on, labels switch to exponents.
  const std::vector<Case> cases{
      {"[0 1]", {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
      {"[0 7]", {"0", "2", "4", "6"}},
      {"[-0.7 0.3]", {"-0.6", "-0.4", "-0.2", "0", "0.2"}},
      {"[0 0.0001]", {"0", "0.00002", "0.00004", "0.00006", "0.00008", "0.0001"}},
      {"[1000 6000]", {"1000", "2000", "3000", "4000", "5000", "6000"}},
      {"[0 50000]", {"0", "1E4", "2E4", "3E4", "4E4", "5E4"}},
  };
  for (const Case& c : cases) {
    // The limits come after the plot because a new plot clears them.
    Run("plot([0 1], [0 1])\nxlim(" + c.limits + ")");
    // The x label carries the same attributes as the tick labels and is written after them, hence
    // the extra "x" at the end of the expected list.
    EXPECT_EQ(TextsWith(Svg(), "text-anchor=\"middle\""),
              [&] {
                std::vector<std::string> v = c.labels;
                v.push_back("x");
                return v;
              }())
        << c.limits;
  }
  // The tick at zero lands on the grid line of the axis origin.
  Run("grid on\nplot([0 1], [0 1])\nxlim([-0.7 0.3])");
  // Explicit limits get no margin: zero lies at 100 + 0.7 / 1.0 * 550 = 485.
  EXPECT_NE(Svg().find("<path d=\"M485 60V350\" stroke=\"#dce3ea\" fill=\"none\"/>"), std::string::npos);
  EXPECT_EQ(CountOf(Svg(), "H650\" stroke=\"#dce3ea\""), 5u);  // y: -0.05 .. 1.05 in 0.25 steps
}

TEST_F(CalcPlotRender, LogarithmicAxes) {
  Run("semilogx([1 10 100 1000], [1 2 3 4])\nxlim([1 1000])");
  EXPECT_EQ(TextsWith(Svg(), "text-anchor=\"middle\""),
            (std::vector<std::string>{"1", "10", "100", "1000", "x"}));
  EXPECT_EQ(SvgProblem(Svg(), "semilogx"), "");
  // The data are positive here; the zero limit alone is enough for the refusal.
  EXPECT_EQ(b.Error("xlim([0 1000])"), "Logarithmic X-axis requires positive values");
  EXPECT_EQ(b.Error("semilogx([0 1], [1 2])"), "Logarithmic X-axis requires positive values");
  EXPECT_EQ(b.Error("loglog([1 2], [-1 2])"), "Logarithmic Y-axis requires positive values");
}

TEST_F(CalcPlotRender, AxisLimitsInDisplayUnits) {
  b.Define("x = [0 1 2]*m\ny = [0 1 4]*m");
  // The order matters: xunit has to come first for the plain numbers in xlim to be read in
  // millimetres.
  Run("plot(x, y)\nxunit('mm')\nxlim([0 1000])");
  // Dimensionless limits are read in millimetres: 0 .. 1000 mm is 0 .. 1 m.
  const std::string svg = Svg();
  EXPECT_NE(svg.find(">1000</text>"), std::string::npos);
  EXPECT_NE(svg.find(">x [mm]</text>"), std::string::npos);
  // Limits with their own unit are converted, not read in the display unit: 2 m shows as 2000 mm.
  Run("xlim([0 2]*m)");
  EXPECT_NE(Svg().find(">2000</text>"), std::string::npos);
  b.Define("t = [0 2]*s");
  EXPECT_EQ(b.Error("xlim(t)"), "Axis limits have incompatible units");
  // A new plot drops the chosen display unit and goes back to the base unit.
  Run("plot(x, y)");
  EXPECT_NE(Svg().find(">x [1 m]</text>"), std::string::npos);
  EXPECT_NE(Svg().find(">y [1 m]</text>"), std::string::npos);
  Run("xlabel('Span')");
  EXPECT_NE(Svg().find(">Span</text>"), std::string::npos);
}

TEST_F(CalcPlotRender, TextSizeIsBounded) {
  Run("plot(1:1000, 1:1000, 'o')");
  const std::string svg = Svg();
  EXPECT_GT(svg.size(), 20000u);
  // The limit is inclusive: a text of exactly the allowed length passes.
  EXPECT_EQ(b.Plot.RenderSVG(svg.size()), svg);
  try {
    b.Plot.RenderSVG(svg.size() / 2);
    ADD_FAILURE() << "no size limit";
  } catch (const ECalcError& e) {
    // The message names 64 MB even when the caller passes a smaller limit.
    EXPECT_STREQ(e.what(), "Output size limit of 64 MB exceeded");
  }
}

TEST_F(CalcPlotRender, EqualAxes) {
  Run("axis('equal')\nplot([0 10], [0 1])");
  // x range 10.4 over 550 units; y grows to the same scale.
  std::string svg = Svg();
  EXPECT_NE(svg.find("viewBox=\"0 0 700 430\""), std::string::npos);
  EXPECT_EQ(SvgProblem(svg, "axis-equal"), "");
  // With y fixed by its limits, the range can no longer grow to fill the frame, so the page height
  // adapts instead: 5 / 10.4 * 550 = 264.42 for the frame plus 140 for the space above and below
  // it.
  Run("ylim([0 5])");
  svg = Svg();
  // A = yr / xr * 550 = 5 / 10.4 * 550
  const double a = static_cast<float>(5.0 / 10.4 * 550.0);
  EXPECT_NE(svg.find("viewBox=\"0 0 700 " + PlotNumberText(a + 140, 10, 9) + "\""), std::string::npos)
      << svg.substr(0, 200);
  EXPECT_EQ(SvgProblem(svg, "axis-equal-limit"), "");
  // A height no page can hold is refused instead of written.
  EXPECT_EQ(b.Error("ylim([0 1e6])"), "Plot range exceeds floating-point limits");
  // The opposite extreme: 0.001 / 10.4 * 550 is a frame about 0.05 units high, refused with the
  // same message.
  EXPECT_EQ(b.Error("ylim([0 1e-3])"), "Plot range exceeds floating-point limits");
  // The refused limits stay in the figure, so drawing it fails as well.
  EXPECT_EQ(RenderError(), "Plot range exceeds floating-point limits");
}

TEST_F(CalcPlotRender, LegendPlacementAndNames) {
  // Box height is 20 per name plus 8, here 3 * 20 + 8 = 68. The two stems count as one series.
  // Rows are 20 apart, with the text 4 below the sample line: 76, then 96.
  Run("plot([1 2], [1 2])\nhold on\nplot([1 2], [2 1])\nstem([1 2], [1 1])\nlegend('up', 'down')");
  std::string svg = Svg();
  // The stem series is named "Series 3" by default, so three names show.
  EXPECT_NE(svg.find("<rect x=\"456\" y=\"62\" width=\"180\" height=\"68\" fill=\"white\" "
                     "fill-opacity=\"0.9\" stroke=\"#bcc6d0\"/>"),
            std::string::npos);
  EXPECT_NE(svg.find("<path d=\"M460 72h20\" stroke=\"#1765b3\" stroke-width=\"2\"/>"
                     "<text x=\"485\" y=\"76\" >up</text>"),
            std::string::npos);
  EXPECT_NE(svg.find("<text x=\"485\" y=\"96\" >down</text>"), std::string::npos);

  Run("figure\nplot([1 2], [1 2], 'displayname', 'a')\nhold on\nplot([1 2], [2 1], 'displayname', 'b')\n"
      "legend('location', 'southwest')");
  svg = Svg();
  // Two names: the box starts 50 units above the bottom (350).
  EXPECT_NE(svg.find("<rect x=\"106\" y=\"290\" width=\"180\" height=\"48\""), std::string::npos);
  EXPECT_NE(svg.find("<path d=\"M110 300h20\""), std::string::npos);
  EXPECT_NE(svg.find("<path d=\"M110 320h20\""), std::string::npos);
  // The name is accepted with a capital, and the legend lands in the same top right place as the
  // one without a location.
  Run("legend('location', 'Best')");
  EXPECT_NE(Svg().find("<path d=\"M460 72h20\""), std::string::npos);
  EXPECT_EQ(SvgProblem(Svg(), "legend"), "");
}

TEST_F(CalcPlotRender, MarkersAndLines) {
  Run("plot([1 2], [1 2], 'linestyle', 'none', 'marker', 'o')");
  std::string svg = Svg();
  EXPECT_EQ(CountOf(svg, "<polyline"), 0u);
  EXPECT_EQ(CountOf(svg, "<circle"), 2u);

  // The single point lies in the middle of the frame, at (375, 205). Marker size 6 reaches 3 units
  // to each side, hence 372 to 378 and 202 to 208. Some entries are only the start of an element,
  // since the rest repeats the same fill and stroke.
  const std::vector<std::pair<std::string, std::string>> shapes{
      {"+", "<path d=\"M372 205 H378 M375 202 V208\" fill=\"#ffffff\" stroke=\"#1765b3\" stroke-width=\"1.5\"/>"},
      {"*", "<path d=\"M372 202 L378 208 M372 208 L378 202 M372 205 H378 M375 202 V208\""},
      {"x", "<path d=\"M372 202 L378 208 M372 208 L378 202\""},
      {"d", "<path d=\"M375 202 L378 205 L375 208 L372 205 Z\""},
      {"^", "<path d=\"M375 202 L378 208 L372 208 Z\""},
      {"v", "<path d=\"M375 208 L378 202 L372 202 Z\""},
      {">", "<path d=\"M378 205 L372 202 L372 208 Z\""},
      {"<", "<path d=\"M372 205 L378 202 L378 208 Z\""},
      {"s", "<rect x=\"372\" y=\"202\" width=\"6\" height=\"6\" fill=\"#ffffff\""},
      {".", "<circle cx=\"375\" cy=\"205\" r=\"1.5\""},
  };
  for (const auto& [marker, element] : shapes) {
    Run("plot(2, 3, 'marker', '" + marker + "', 'linestyle', 'none')");
    EXPECT_NE(Svg().find(element), std::string::npos) << marker << "\n" << Svg();
    EXPECT_EQ(SvgProblem(Svg(), "marker"), "") << marker;
  }
  Run("plot(2, 3, 'marker', 'o', 'markerfacecolor', 'none', 'markersize', 1)");
  EXPECT_NE(Svg().find("<circle cx=\"375\" cy=\"205\" r=\"0.5\" fill=\"none\""), std::string::npos);
  // A dot's radius is a quarter of the marker size: 6 gave 1.5 above, so 1 would give 0.25 without
  // the lower bound.
  Run("plot(2, 3, 'marker', '.', 'markersize', 1)");
  EXPECT_NE(Svg().find("r=\"1\""), std::string::npos);  // at least 1

  // A solid line also writes the attribute, with an empty value.
  const std::vector<std::pair<std::string, std::string>> dashes{
      {"-", "stroke-dasharray=\"\""}, {"--", "stroke-dasharray=\"8 5\""},
      {":", "stroke-dasharray=\"2 4\""}, {"-.", "stroke-dasharray=\"8 4 2 4\""}};
  for (const auto& [style, attribute] : dashes) {
    Run("plot([1 2], [1 2], '" + style + "')");
    EXPECT_NE(Svg().find(attribute), std::string::npos) << style;
  }
}

TEST_F(CalcPlotRender, FilledShapes) {
  Run("fill([0 1 1], [0 0 1], 'r', 'edgecolor', 'k', 'facealpha', 0.25)");
  const std::string svg = Svg();
  // There are two groups with this clip path. The first, written before the ticks, holds the
  // filled areas; outlines follow in the second, and Between returns the first match.
  const std::string first = Between(svg, "<g clip-path=\"url(#plot-clip)\">", "</g>");
  // rfind with position 0 tests only whether the text starts with the pattern. The polygon has no
  // stroke of its own because the edge is a separate polyline.
  EXPECT_EQ(first.rfind("<polygon fill=\"#d62728\" fill-opacity=\"0.25\" stroke=\"none\" points=\"", 0), 0u)
      << first;
  // The outline is closed by repeating its first point, without a trailing blank.
  const std::string outline = Between(svg, "<polyline fill=\"none\" stroke=\"#111111\"", "/>");
  // x runs from -0.04 to 1.04 with its margin, so 0 lies at 100 + 0.04 / 1.04 * 550 = 110.577.
  EXPECT_NE(outline.find("points=\"110.5769231,336.8181818 639.4230769,336.8181818 "
                         "639.4230769,73.18181818 110.5769231,336.8181818\""),
            std::string::npos)
      << outline;
  EXPECT_EQ(SvgProblem(svg, "fill"), "");
}

TEST_F(CalcPlotRender, TextsAreEscaped) {
  // Two single quotes inside a quoted string stand for one, so 'it''s' must arrive as it's, which
  // needs no escape in XML text.
  Run("plot([1 2], [1 2], 'displayname', 'a<b & \"c\"')\ntitle('M > 0 & N < 1')\nxlabel('\"x\"')\n"
      "ylabel('it''s')\nlegend()");
  const std::string svg = Svg();
  EXPECT_NE(svg.find(">M &gt; 0 &amp; N &lt; 1</text>"), std::string::npos);
  EXPECT_NE(svg.find(">a&lt;b &amp; &quot;c&quot;</text>"), std::string::npos);
  EXPECT_NE(svg.find(">&quot;x&quot;</text>"), std::string::npos);
  EXPECT_NE(svg.find(">it's</text>"), std::string::npos);
  EXPECT_EQ(SvgProblem(svg, "escaped"), "");

  // The length 20 counts both control characters: 4 + 1 + 14 + 1. XML 1.0 has no way to write
  // them, not even escaped, so they have to be dropped. The title is set directly, without a
  // command.
  b.Plot.Title = std::string("bell\x07 and form feed\x0c", 20);
  EXPECT_EQ(XmlProblem(Svg()), "");
  EXPECT_NE(Svg().find(">bell and form feed</text>"), std::string::npos);
}

TEST_F(CalcPlotRender, ColorBarAndImageAxis) {
  // The colour range is set directly, without an image. It must be there before rendering, and the
  // two commands below leave it unchanged.
  b.Plot.ColorMin = 0.001;
  b.Plot.ColorMax = 12345;
  b.Plot.ColorUnit = "kg*m^-1*s^-2";
  Run("plot([1 2], [1 2])\ncolorbar on");
  const std::string svg = Svg();
  // The bar has 290 / 14.5 = 20 strips from bottom to top. Each is drawn 14.6 high, so neighbours
  // overlap by 0.1 and leave no gap. The lowest starts at 350 - 14.5 = 335.5.
  EXPECT_NE(svg.find("<rect x=\"660\" y=\"335.5\" width=\"10\" height=\"14.6\" fill=\"#2850DC\"/>"),
            std::string::npos);
  // Strip 10 of 20 has the fraction 9 / 19 of the range: red is 40 + 9 / 19 * 210 = 139, or 0x8B.
  EXPECT_NE(svg.find("fill=\"#8BC287\"/>"), std::string::npos);
  EXPECT_NE(svg.find("<rect x=\"660\" y=\"60\" width=\"10\" height=\"14.6\" fill=\"#FA5028\"/>"),
            std::string::npos);
  // The end labels are rounded to four digits, so 12345 reads 1.235E4; the largest value comes
  // first and the unit last.
  EXPECT_EQ(TextsWith(svg, "font-size=\"8\" text-anchor=\"end\""),
            (std::vector<std::string>{"1.235E4", "0.001", "kg*m^-1*s^-2"}));
  EXPECT_EQ(SvgProblem(svg, "colorbar"), "");
}

TEST_F(CalcPlotRender, PolarGrid) {
  Run("grid on\npolar([0 1 2 3 4 5 6], [1 1 1 1 1 1 1])");
  const std::string svg = Svg();
  // Grid lines of ordinary axes write stroke before fill, so this pattern with fill first counts
  // the rings only.
  EXPECT_EQ(CountOf(svg, "fill=\"none\" stroke=\"#dce3ea\"/>"), 5u);  // rings
  // One label every 30 degrees: 360 / 30 = 12.
  EXPECT_EQ(CountOf(svg, "\u00b0</text>"), 12u);
  EXPECT_NE(svg.find(">90\u00b0</text>"), std::string::npos);
  EXPECT_EQ(CountOf(svg, "text-anchor=\"end\""), 0u);  // no axis ticks
  EXPECT_EQ(SvgProblem(svg, "polar"), "");
}

TEST_F(CalcPlotRender, NumbersIgnoreTheLocale) {
  ASSERT_TRUE(GermanLocaleSet());
  Run("plot([0.5 1.25], [0.1 0.7])\nplotsize(123.4, 80)");
  const std::string svg = Svg();
  // Back to the C locale before the checks, because the setting is process-wide and would
  // otherwise reach the tests that follow.
  std::setlocale(LC_ALL, "C");
  // 123.4 * 700 / 180 = 479.889, written with a point.
  EXPECT_NE(svg.find("width=\"479.8888889\""), std::string::npos);
  // The first comma of the whole text must be the one separating x and y in the first points list.
  // The 8 is the length of `points="`. A decimal comma in an earlier attribute would be found
  // sooner and make the two positions differ.
  EXPECT_EQ(svg.find(','), svg.find("points=\"") + 8 + svg.substr(svg.find("points=\"") + 8).find(','));
  EXPECT_EQ(svg.find("0,5"), std::string::npos);
  EXPECT_EQ(SvgProblem(svg, "locale"), "");
}

TEST(CalcPlotNumbers, CoordinatesUseTheSystemNumberText) {
  // The seed is fixed, so a failing value comes up again on the next run.
  std::mt19937_64 random(17);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-12, 14);
  // Hand-picked edges: both zeros, the places where notation changes, and values that gain a digit
  // by rounding, such as 9.99999999995, which becomes 10.
  std::vector<double> values{0.0, -0.0, 0.1, 100, 1234567890, 12345678901.0, 1e10, 9.99999999995,
                             0.00001, 0.00001234, 0.000001, -2.5e-7, 1e100, -1e-100,
                             6.02214076e23, 3.14159265358979, 1.0000000005, 1.005, 2.675,
                             110.57692307692308, 77.181818181818187, 0.99999999999999989,
                             999999999.99999988, 1e9, 999999999.5, 99999.999995,
                             0.000099999999995, 0.00001, 0.0000099999999999999991};
  for (int i = 0; i < 20000; ++i) values.push_back(mantissa(random) * std::pow(10.0, exponent(random)));
  // Values within a hair of a rounding boundary at the tenth digit.
  std::uniform_int_distribution<int64_t> digits(1000000000, 9999999999);
  std::uniform_int_distribution<int> offset(-1000, 1000);
  for (int i = 0; i < 20000; ++i) {
    // A ten-digit integer plus one half, shifted by at most 0.0001: the eleventh digit sits at the
    // boundary, and the shift decides the rounding.
    const double tie = static_cast<double>(digits(random)) + 0.5 + offset(random) * 1e-7;
    values.push_back(tie * std::pow(10.0, exponent(random) - 10));
  }
  // Consecutive doubles whose dropped digits start with 4 followed by nines (the cut's special
  // rounding), with 5 and with 49999995..49999999 carrying into the tenth digit and beyond.
  std::uniform_int_distribution<int> place(-5, 8);
  for (const double fraction : {0.4999999, 0.49999985, 0.4999995, 0.499995, 0.49995, 0.4995, 0.5, 0.99999995}) {
    for (int i = 0; i < 300; ++i) {
      // Every third head is all nines, so rounding up carries through all ten digits and raises
      // the exponent.
      const double head = i % 3 == 0 ? 9999999999.0 : static_cast<double>(digits(random));
      double v = (head + fraction) * std::pow(10.0, place(random) - 9);
      // v is positive, so stepping towards 2 * v goes up through 40 neighbouring doubles and
      // crosses the place where the result changes.
      for (int step = 0; step < 40; ++step, v = std::nextafter(v, 2 * v)) values.push_back(v);
    }
  }
  // An assertion rather than an expectation: it stops at the first mismatch instead of reporting
  // up to a hundred thousand.
  for (const double v : values) ASSERT_EQ(PlotNumberText(v, 10, 9), FormatNumber(v)) << v;

  const std::vector<std::pair<double, std::string>> ticks{
      {0.6000000000000001, "0.6"}, {1234.5, "1235"}, {12345, "1.235E4"}, {0.0001234, "0.0001234"},
      {1e-6, "1E-6"},              {-0.25, "-0.25"}, {1000, "1000"},     {10000, "1E4"},
      {1.2345, "1.235"},           {0.1, "0.1"},     {99999, "1E5"}};
  // The second argument is the number of digits, the third the largest power of ten written
  // without an exponent: 1000 stays plain, 10000 becomes 1E4. The power is judged after rounding,
  // as 99999 giving 1E5 shows.
  for (const auto& [v, text] : ticks) EXPECT_EQ(PlotNumberText(v, 4, 3), text) << v;
  // Ten digits with exponent notation from 10^4 on.
  const std::vector<std::pair<double, std::string>> wide{
      {12345.678, "1.2345678E4"}, {-20000, "-2E4"},       {999999999.99, "1E9"}, {1234.5678901234, "1234.56789"},
      {0.000123, "0.000123"},     {987654321.5, "9.876543215E8"}};
  for (const auto& [v, text] : wide) EXPECT_EQ(PlotNumberText(v, 10, 3), text) << v;
}

TEST_F(CalcPlotRender, RangeFailures) {
  // Ranges that overflow: a plot far beyond any page's units.
  b.Define("big = [-1e308 1e308]");
  // Both ends are finite, but their distance 2e308 is above the largest double, about 1.8e308.
  EXPECT_EQ(b.Error("plot(big, [1 2])"), "Plot range exceeds floating-point limits");
  EXPECT_EQ(RenderError(), "Plot range exceeds floating-point limits");
}

// Validate raises exactly what RenderSVG raises, for figures built step by step.
TEST_F(CalcPlotRender, ValidateAgreesWithTheRenderer) {
  struct Step {
    std::function<void(TCalcPlot&)> change;
  };
  // The scalar passed along supplies the unit; here it is dimensionless.
  const TQuantity v = TPlotCommand::MakeVector({1, 2, 3}, MakeScalar(0));
  const TQuantity mixed = TPlotCommand::MakeVector({2, -1, 3}, MakeScalar(0));
  const TQuantity zeroFirst = TPlotCommand::MakeVector({0, 1, 2}, MakeScalar(0));
  // The steps act on one figure and build on each other, so inserting or reordering one changes
  // the state of those after it. They alter the plot directly, without the checks a command would
  // make.
  const std::vector<std::function<void(TCalcPlot&)>> steps{
      [&](TCalcPlot& p) { p.AddCurve("b", "-", "none", 1, v, v); },
      [&](TCalcPlot& p) { p.YLog = true; },
      [&](TCalcPlot& p) { p.AddCurve("b", "-", "none", 1, v, mixed); },
      [&](TCalcPlot& p) { p.XLog = true; },
      [&](TCalcPlot& p) { p.AddCurve("b", "-", "none", 1, zeroFirst, v); },  // x fails before y
      [&](TCalcPlot& p) { p.YLog = false; },
      [&](TCalcPlot& p) { p.XLog = false; },
      [&](TCalcPlot& p) {
        p.AddCurve("b", "-", "o", 1, v, v);
        // Set on the curve itself, so an unknown colour name reaches both checks.
        p.Curves.back().MarkerFaceColor = "mauve";
      },
      [&](TCalcPlot& p) { p.Curves.back().Marker = "none"; },
      [&](TCalcPlot& p) {
        // Limits in seconds on a dimensionless axis.
        p.XLim = TPlotCommand::MakeVector({1, 2}, MakeScalar(0, {0, 0, 1}));
        p.HasXLim = true;
      },
      [&](TCalcPlot& p) { p.HasXLim = false; },
      [&](TCalcPlot& p) { p.ClearFigure(); },
      [&](TCalcPlot& p) { p.AddCurve("b", "-", "none", 1, mixed, mixed); },
      [&](TCalcPlot& p) { p.XLog = true; },
  };
  TCalcPlot& p = b.Plot;
  for (size_t i = 0; i < steps.size(); ++i) {
    steps[i](p);
    EXPECT_EQ(ValidateError(), RenderError()) << "after step " << i;
  }
}

// Every kind of figure is well-formed XML and renders with rsvg-convert.
TEST_F(CalcPlotRender, EveryKindRenders) {
  // fx and fy are the first terms of the cosine and sine series, so the parametric figure is close
  // to an arc.
  b.Define("x = [1 2 3 4 5 6]\ny = [2 3 1 4 6 5]\nY = [1 2; 3 1; 2 4; 5 3; 4 4; 6 2]\n"
           "Z = [1 2 3 4; 2 3 4 5; 3 4 5 9]\nf = @(t) t.^3 - 20*t\nfx = @(t) 1 - t.^2/2 + t.^4/24\nfy = @(t) t - t.^3/6");
  const std::vector<std::pair<std::string, std::string>> figures{
      {"plot-styles",
       "grid on\nplot(x, y, 'r--o', 'displayname', 'measured')\nhold on\nplot(x, y + 1, 'g-.s')\n"
       "plot(x, y + 2, 'k:^', 'markerfacecolor', 'y')\ntitle('Styles & <markers>')\nlegend()"},
      {"bars-grouped", "bar(x, Y)\nlegend('a', 'b', 'location', 'northwest')\nxlabel('Case')"},
      {"bars-stacked", "bar(x, Y, 'stacked')\ngrid on"},
      {"barh", "barh([1 2 3], [5 7 3], 'facecolor', 'orange')"},
      {"hist", "hist([1 2 2 3 3 3 4 4 5 9], 4)\ntitle('Histogram')"},
      {"area", "area(x, Y)\nlegend('location', 'southeast')\nlegend('lower', 'upper')"},
      {"stairs-stem", "stairs(x, y)\nhold on\nstem(x, y - 1, 'marker', 'o')"},
      {"errorbar", "errorbar(x, y, [0.5 0.3 0.2 0.6 0.4 0.3], 'marker', 's')\ngrid on"},
      {"fill", "fill([0 2 1], [0 0 2], 'c', 'facealpha', 0.5, 'edgecolor', 'b')"},
      {"loglog", "grid on\nloglog([1 10 100 1000], [2 30 500 4000], '-o')"},
      {"polar", "grid on\npolar([0 1 2 3 4 5 6], [1 2 3 2 1 2 3], 'm-o')"},
      {"fplot", "fplot(f, [-5 5])\ngrid on\ntitle('t^3 - 20 t')"},
      {"nvparametric", "axis('equal')\nnvparametric(fx, fy, [-2 2])"},
      {"imagesc", "imagesc(Z)\ncolorbar on"},
      {"contour", "contour(Z, 4)"},
      {"scatter-sizes", "scatter(x, y, 100, 'markerfacecolor', 'r')\nplotsize(120, 60)"},
  };
  for (const auto& [name, commands] : figures) {
    Run("figure\n" + commands);
    const std::string svg = Svg();
    // An empty text is what a figure without curves gives, so it is ruled out before the XML is
    // examined.
    ASSERT_FALSE(svg.empty()) << name;
    EXPECT_EQ(SvgProblem(svg, name), "") << name;
  }
}
