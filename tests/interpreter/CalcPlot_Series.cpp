// Plot-kind commands: data arguments, format strings, options, bars, histograms, hold and display units.

#include "CalcPlot_TestSupport.h"

namespace {

using V = std::vector<double>;

// Tests here look mostly at the curve list a command leaves behind, not at the drawing. Run makes
// a false return and an exception alike into failures naming the line; its assertion ends Run
// only, not the calling test.
struct CalcPlotSeries : ::testing::Test {
  TPlotBench b;
  const std::vector<TPlotCurve>& Curves() const { return b.Plot.Curves; }
  void Run(const std::string& line) {
    try {
      ASSERT_TRUE(b.Command(line)) << line;
    } catch (const std::exception& e) {
      FAIL() << line << ": " << e.what();
    }
  }
};

// Corner coordinates of a filled rectangle as (left, right, bottom, top).
V Box(const TPlotCurve& c) {
  // Points 0 and 2 are opposite corners, so their minimum and maximum give the box whichever way
  // the corners run. For a negative bar the bottom is its value and the top is 0. The curve needs
  // at least three points.
  const V x = Values(c.X);
  const V y = Values(c.Y);
  return {std::min(x[0], x[2]), std::max(x[0], x[2]), std::min(y[0], y[2]), std::max(y[0], y[2])};
}

void ExpectNear(const V& actual, const V& expected, const std::string& what = {}) {
  // Returning on a size mismatch keeps the loop from reading past the end of the shorter vector.
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-12) << what << " [" << i << "]";
}

}  // namespace

TEST_F(CalcPlotSeries, LinesFromVectorsAndMatrixColumns) {
  b.Define("y = [3 1 2]\nA = [1 2 3; 4 5 6; 7 8 9; 10 11 12]");
  Run("plot(y)");
  ASSERT_EQ(Curves().size(), 1u);
  EXPECT_EQ(Values(Curves()[0].X), (V{1, 2, 3}));
  EXPECT_EQ(Values(Curves()[0].Y), (V{3, 1, 2}));
  EXPECT_EQ(Curves()[0].Color, "#1765b3");
  EXPECT_EQ(Curves()[0].LineStyle, "-");
  EXPECT_EQ(Curves()[0].Marker, "none");
  EXPECT_EQ(Curves()[0].LineWidth, 1.5);
  EXPECT_TRUE(b.Plot.NewFigure);

  // Each column is a series over the row numbers: 4 rows and 3 columns give 3 curves of 4 points.
  Run("plot(A)");
  ASSERT_EQ(Curves().size(), 3u);
  EXPECT_EQ(Values(Curves()[1].X), (V{1, 2, 3, 4}));
  EXPECT_EQ(Values(Curves()[1].Y), (V{2, 5, 8, 11}));
  EXPECT_EQ(Curves()[0].Color, "#1765b3");
  EXPECT_EQ(Curves()[1].Color, "#d62728");
  EXPECT_EQ(Curves()[2].Color, "#228833");

  // A 5x1 column times a 1x3 row gives a 5x3 matrix with three equal columns. W is the 3x5
  // transpose: it has as many elements as X but is still refused.
  b.Define("X = [1 2 3 4 5]' * [1 1 1]\nY = X * 2\nW = Y'");
  Run("plot(X, Y)");
  ASSERT_EQ(Curves().size(), 3u);
  EXPECT_EQ(Values(Curves()[2].Y), (V{2, 4, 6, 8, 10}));
  EXPECT_EQ(b.Error("plot(X, W)"), "Coordinate matrices must have equal dimensions");
  EXPECT_EQ(b.Error("plot([1 2], A)"), "Matrix dimensions do not match X");
  EXPECT_EQ(b.Error("plot([1 2 3], [1 2])"), "X and Y must have equal lengths");
}

TEST_F(CalcPlotSeries, TwoPairsShareTheStyleAndRestoreHold) {
  b.Define("x = [1 2]\ny = [3 4]");
  // Four data arguments are two x, y pairs, and the format and options after them apply to both.
  Run("plot(x, y, x, 2*y, 'r', 'linewidth', 3)");
  ASSERT_EQ(Curves().size(), 2u);
  for (const TPlotCurve& c : Curves()) {
    EXPECT_EQ(c.Color, "#d62728");
    EXPECT_EQ(c.LineWidth, 3);
    EXPECT_EQ(c.LineStyle, "-");  // a colour letter alone keeps the line
  }
  EXPECT_EQ(Curves()[0].DisplayName, "Series 1");
  EXPECT_EQ(Curves()[1].DisplayName, "Series 2");
  // The second pair is added to the first, yet hold must be off again afterwards; otherwise the
  // next plot would add to this figure instead of replacing it.
  EXPECT_FALSE(b.Plot.Hold);
  EXPECT_TRUE(b.Plot.NewFigure);
  EXPECT_EQ(b.Error("plot(x, y, x)"),
            "Use one or two data arguments for this plot, or matrix columns for multiple series");
  // The first pair is valid and the second is not, so the failure comes in the middle of the
  // command.
  EXPECT_EQ(b.Error("plot(x, y, x, [1 2 3])"), "X and Y must have equal lengths");
  EXPECT_FALSE(b.Plot.Hold);  // restored after the failing inner command
}

TEST_F(CalcPlotSeries, FormatStrings) {
  struct Case {
    const char* format;
    const char* color;
    const char* marker;
    const char* line;
  };
  // A marker without a line style switches the line off ("ro"), while a colour alone keeps it
  // ("r"). The parts may come in different orders ("r--o", "rx:", "gs-"). "-." is read as one
  // style, not as a line followed by a dot marker.
  const std::vector<Case> cases{
      {"r", "#d62728", "none", "-"},   {"r-", "#d62728", "none", "-"},
      {"r--o", "#d62728", "o", "--"},  {"ro", "#d62728", "o", "none"},
      {"rx:", "#d62728", "x", ":"},    {"-.", "#1765b3", "none", "-."},
      {"-.o", "#1765b3", "o", "-."},   {"k*", "#111111", "*", "none"},
      {"--", "#1765b3", "none", "--"}, {"gs-", "#228833", "s", "-"},
  };
  for (const Case& c : cases) {
    Run(std::string("plot([1 2], [3 4], '") + c.format + "')");
    ASSERT_EQ(Curves().size(), 1u);
    EXPECT_EQ(Curves()[0].Color, c.color) << c.format;
    EXPECT_EQ(Curves()[0].Marker, c.marker) << c.format;
    EXPECT_EQ(Curves()[0].LineStyle, c.line) << c.format;
  }
  EXPECT_EQ(b.Error("plot([1 2], [3 4], '')"), "Empty plot format");
  EXPECT_EQ(b.Error("plot([1 2], [3 4], 'q')"), "Unsupported line style");
  EXPECT_EQ(b.Error("plot([1 2], [3 4], 'marker', 'p')"), "Unsupported marker");
}

TEST_F(CalcPlotSeries, OptionsAndTheirValidation) {
  // Option names are accepted in mixed case; the error for 'Colour' below shows the name in lower
  // case.
  Run("plot([1 2], [3 4], 'Color', '#00ff00', 'LineStyle', ':', 'LineWidth', 2.5, 'Marker', 'd', "
      "'MarkerSize', 9, 'MarkerFaceColor', 'none', 'DisplayName', 'load')");
  // This refers into the curve list, which the next Run replaces, so c must not be used beyond the
  // DisplayName check.
  const TPlotCurve& c = Curves()[0];
  EXPECT_EQ(c.Color, "#00ff00");
  EXPECT_EQ(c.LineStyle, ":");
  EXPECT_EQ(c.LineWidth, 2.5);
  EXPECT_EQ(c.Marker, "d");
  EXPECT_EQ(c.MarkerSize, 9);
  EXPECT_EQ(c.MarkerFaceColor, "none");
  EXPECT_EQ(c.DisplayName, "load");
  Run("plot([1 2], [3 4], 'edgecolor', 'none')");
  // The edge and the line share one style: 'none' as edge colour switches off the line even in a
  // line plot.
  EXPECT_EQ(Curves()[0].LineStyle, "none");
  Run("bar([1 2], [3 4], 'edgecolor', 'k', 'facecolor', 'orange', 'facealpha', 0.5)");
  // Bars have no outline by default; naming an edge colour turns it on.
  EXPECT_EQ(Curves()[0].LineStyle, "-");
  EXPECT_EQ(Curves()[0].Color, "#111111");
  EXPECT_EQ(Curves()[0].FaceColor, "#e68613");
  EXPECT_EQ(Curves()[0].FaceAlpha, 0.5);
  EXPECT_TRUE(Curves()[0].Filled);

  // Ranges are checked even for options the command does not need, such as samples or levels in a
  // plot of plain data. Messages are compared in full, so a change of wording has to be made here
  // too.
  const std::vector<std::pair<std::string, std::string>> bad{
      {"plot([1 2], [3 4], 'Colour', 'r')", "Unsupported plot option: colour"},
      {"plot([1 2], [3 4], 'linewidth', 2*m)", "Line width must be dimensionless"},
      {"plot([1 2], [3 4], 'markersize', [1 2])", "This operation requires a scalar."},
      {"plot([1 2], [3 4], 'facealpha', 1.5)", "Opacity must be between 0 and 1"},
      {"plot([1 2], [3 4], 'markersize', 41)", "Marker size must be greater than 0 and at most 40"},
      {"plot([1 2], [3 4], 'markersize', 0)", "Marker size must be greater than 0 and at most 40"},
      {"plot([1 2], [3 4], 'samples', 2)", "Samples: 3 to 10000; bins/levels: 1 to 512"},
      {"plot([1 2], [3 4], 'levels', 513)", "Samples: 3 to 10000; bins/levels: 1 to 512"},
      {"plot([1 2], [3 4], 'linewidth', 21)", "Line width must be between 0 and 20"},
      {"plot([1 2], [3 4], 'color', 'purple')", "Use a named color or #RRGGBB"},
      {"plot([1 2], [3 4], 'markerfacecolor', '#12345G')", "Invalid hexadecimal color"},
      {"plot([1 2], [3 4], 'color', red)", "Expected a quoted string"},
      {"plot(1, 2, 3, 4, 5)", "Too many plot data arguments"},
      {"plot()", "Enter plot data or a function"},
      {"plot('r')", "Enter plot data or a function"},
      {"plot([1 2]*(1+2i))", "This operation requires real values. Use real, imag or abs for complex values."},
  };
  for (const auto& [line, message] : bad) EXPECT_EQ(b.Error(line), message) << line;
}

TEST_F(CalcPlotSeries, Scatter) {
  b.Define("x = [1 2 3]\ny = [2 4 6]");
  Run("scatter(x, y)");
  EXPECT_EQ(Curves()[0].Marker, "o");
  EXPECT_EQ(Curves()[0].LineStyle, "none");
  Run("scatter(x, y, 'red')");
  EXPECT_EQ(Curves()[0].Color, "#d62728");
  Run("scatter(x, y, '#102030')");
  EXPECT_EQ(Curves()[0].Color, "#102030");
  Run("scatter(x, y, 100)");
  // The size argument is an area: the marker size is its square root, 10 for 100. The upper limit
  // 1600 therefore matches the largest marker size, 40.
  EXPECT_EQ(Curves()[0].MarkerSize, 10);
  EXPECT_EQ(b.Error("scatter(x, y, 0)"), "Scatter size must be positive and at most 1600");
  EXPECT_EQ(b.Error("scatter(x, y, -4)"), "Scatter size must be positive and at most 1600");
  EXPECT_EQ(b.Error("scatter(x, y, 1601)"), "Scatter size must be positive and at most 1600");
  EXPECT_EQ(b.Error("scatter(x, y, 4*m)"), "Scatter size must be dimensionless");
  // A fourth data argument is not taken as a colour.
  EXPECT_EQ(b.Error("scatter(x, y, 4, 5)"), "Use scatter(x,y,size) and the color property");
}

TEST_F(CalcPlotSeries, BarsGroupedStackedAndHorizontal) {
  Run("bar([1 2 3], [4 5 6])");
  ASSERT_EQ(Curves().size(), 3u);
  for (size_t j = 0; j < 3; ++j) {
    // Neighbouring x values are 1 apart, and a bar takes 0.8 of that, or 0.4 to each side.
    ExpectNear(Box(Curves()[j]), {j + 1 - 0.4, j + 1 + 0.4, 0, 4.0 + j}, "bar");
    EXPECT_TRUE(Curves()[j].Filled);
    EXPECT_EQ(Curves()[j].LineStyle, "none");
    EXPECT_EQ(Curves()[j].FaceColor, "#1765b3");
  }

  b.Define("Y = [1 -2; 2 3; 3 4]");
  Run("bar([1 2 3], Y)");
  // Bars are stored column by column: 0 to 2 belong to the first column, 3 to 5 to the second. So
  // bars 0 and 3 are the two at x = 1.
  ASSERT_EQ(Curves().size(), 6u);
  // float(-0.25) * 0.8 and 0.4 wide
  const double offset = static_cast<float>(-0.25) * 0.8;
  ExpectNear(Box(Curves()[0]), {1 + offset - 0.2, 1 + offset + 0.2, 0, 1});
  ExpectNear(Box(Curves()[3]), {1 - offset - 0.2, 1 - offset + 0.2, -2, 0});
  EXPECT_EQ(Curves()[0].FaceColor, "#1765b3");
  EXPECT_EQ(Curves()[3].FaceColor, "#d62728");
  // The number in a default name counts curves, not columns: three bars come before this one.
  EXPECT_EQ(Curves()[3].DisplayName, "Series 4");

  Run("bar([1 2 3], Y, 'stacked')");
  ASSERT_EQ(Curves().size(), 6u);
  // At x = 2 the columns hold 2 and 3, so the second bar runs from 2 to 5. At x = 1 they hold 1
  // and -2.
  ExpectNear(Box(Curves()[4]), {1.6, 2.4, 2, 5});   // on top of the first series
  ExpectNear(Box(Curves()[3]), {0.6, 1.4, -2, 0});  // signs differ: starts at 0

  Run("barh([1 2], [5 7])");
  ASSERT_EQ(Curves().size(), 2u);
  // The values run along x, and the 0.8 width lies along y.
  ExpectNear(Box(Curves()[0]), {0, 5, 0.6, 1.4});
  ExpectNear(Box(Curves()[1]), {0, 7, 1.6, 2.4});

  Run("bar(3)");  // one element: width 0.8 around x = 1
  ExpectNear(Box(Curves()[0]), {0.6, 1.4, 0, 3});
}

TEST_F(CalcPlotSeries, Histogram) {
  b.Define("h = [2 2 2 2]");
  // Equal values have no range, so it is widened by 0.5 both ways to 1.5 to 2.5. Ten bins of 0.1
  // is the default, and 2 falls into bin (2 - 1.5) / 0.1 = 5. Empty bins still give a curve of
  // height 0.
  Run("hist(h)");
  ASSERT_EQ(Curves().size(), 10u);
  for (size_t k = 0; k < 10; ++k) {
    const V box = Box(Curves()[k]);
    EXPECT_NEAR(box[0], 1.5 + 0.1 * k, 1e-12);
    EXPECT_NEAR(box[1], 1.6 + 0.1 * k, 1e-12);
    EXPECT_EQ(box[3], k == 5 ? 4.0 : 0.0) << k;
  }
  EXPECT_EQ(b.Plot.YScale, 1.0);

  b.Define("v = [0 1 2 3 4 5 6 7 8 9 10]");
  Run("hist(v, 5)");
  ASSERT_EQ(Curves().size(), 5u);
  // Bins are 2 wide and exclude their upper end, except the last, which must include it or the
  // maximum would be lost.
  EXPECT_EQ(Box(Curves()[4])[3], 3.0);  // 8, 9 and the largest value 10
  EXPECT_EQ(Box(Curves()[0])[3], 2.0);
  EXPECT_EQ(b.Error("hist(v, 513)"), "Bin count: 1 to 512");
  EXPECT_EQ(b.Error("hist(v, 0)"), "Bin count: 1 to 512");
  EXPECT_EQ(b.Error("hist(v, 2*m)"), "Bin count must be dimensionless");
  EXPECT_EQ(b.Error("hist(5)"), "hist requires a nonempty vector");
  EXPECT_EQ(b.Error("hist([1 2; 3 4])"), "hist requires a nonempty vector");
}

TEST_F(CalcPlotSeries, ErrorBars) {
  b.Define("x = [1 2 3]\ny = [4 5 6]*m\ne = [1 2]*m");
  Run("errorbar(x, y, [0.5 0.5 1]*m)");
  // The three segments of a point are stored together: the vertical bar, the lower cap, the upper
  // cap. Point i starts at curve 1 + 3 * i, so curve 9 is the upper cap of the last point, at 6 +
  // 1 = 7.
  ASSERT_EQ(Curves().size(), 10u);  // the data line and 3 segments per point
  ExpectNear(Values(Curves()[1].Y), {3.5, 4.5});
  ExpectNear(Values(Curves()[2].X), {1 - 0.12, 1 + 0.12});
  ExpectNear(Values(Curves()[9].Y), {7, 7});
  Run("errorbar(x, y, 0.5*m, 1*m)");
  // Separate lower and upper errors: 4 - 0.5 = 3.5 and 4 + 1 = 5. A scalar applies to every point.
  ExpectNear(Values(Curves()[1].Y), {3.5, 5});

  EXPECT_EQ(b.Error("errorbar(x, y, e)"), "Error vector length mismatch");
  EXPECT_EQ(b.Error("errorbar(x, y, [1 -1 1]*m)"), "Errors must be nonnegative");
  // y is in metres, so plain numbers are refused rather than taken as metres.
  EXPECT_EQ(b.Error("errorbar(x, y, [1 1 1])"), "Error values require Y-axis units");
  EXPECT_EQ(b.Error("errorbar(x, y)"), "Use errorbar(x,y,error) or errorbar(x,y,lower,upper)");

  // A one-element error array counts like a scalar for every point.
  TQuantity one = MakeArray(1, 1, {0, 1, 0});
  SetElement(one, 0, 0.25);
  b.Engine.SetVariable("e1", one);
  Run("errorbar(x, y, e1)");
  ASSERT_EQ(Curves().size(), 10u);
  // Curve 7 is the vertical bar of the third point: 6 - 0.25 to 6 + 0.25.
  ExpectNear(Values(Curves()[7].Y), {5.75, 6.25});
}

TEST_F(CalcPlotSeries, OneElementXRepeatsLikeAScalar) {
  // x is a 1x1 array against three y values, which would otherwise count as a length mismatch.
  TQuantity one = MakeArray(1, 1);
  SetElement(one, 0, 2.0);
  b.Engine.SetVariable("x1", one);
  Run("stem(x1, [1 2 3])");
  ASSERT_EQ(Curves().size(), 3u);
  ExpectNear(Values(Curves()[2].X), {2, 2});
  ExpectNear(Values(Curves()[2].Y), {0, 3});
  Run("stairs(x1, [1 2 3])");
  // n values give 2 * n - 1 stair points, here 5, all at the one x.
  ExpectNear(Values(Curves()[0].X), {2, 2, 2, 2, 2});
  Run("bar(x1, [1 2 3])");
  EXPECT_EQ(Curves().size(), 3u);
}

TEST_F(CalcPlotSeries, StairsStemAreaFill) {
  Run("stairs([1 2 3], [4 5 6])");
  ASSERT_EQ(Curves().size(), 1u);
  // Each value is held until the next x and changes there, so the inner x values appear twice.
  EXPECT_EQ(Values(Curves()[0].X), (V{1, 2, 2, 3, 3}));
  EXPECT_EQ(Values(Curves()[0].Y), (V{4, 4, 5, 5, 6}));

  Run("stem([1 2], [3 -4])");
  ASSERT_EQ(Curves().size(), 2u);
  EXPECT_EQ(Values(Curves()[1].X), (V{2, 2}));
  EXPECT_EQ(Values(Curves()[1].Y), (V{0, -4}));
  // Only the first stem carries the series name; the others are empty, so a legend lists the
  // series once.
  EXPECT_EQ(Curves()[1].DisplayName, "");

  b.Define("Y = [1 2; 3 4]");
  Run("area([1 2], Y)");
  ASSERT_EQ(Curves().size(), 2u);
  // The outline runs along the top from left to right and back along the base. The second area has
  // the sums 1 + 2 = 3 and 3 + 4 = 7 on top and returns along the first, 3 then 1.
  EXPECT_EQ(Values(Curves()[0].X), (V{1, 2, 2, 1}));
  EXPECT_EQ(Values(Curves()[0].Y), (V{1, 3, 0, 0}));
  EXPECT_EQ(Values(Curves()[1].Y), (V{3, 7, 3, 1}));  // stacked on the first
  EXPECT_TRUE(Curves()[1].Filled);
  EXPECT_EQ(Curves()[1].FaceColor, "#d62728");

  Run("fill([0 1 1], [0 0 1], 'g')");
  ASSERT_EQ(Curves().size(), 1u);
  EXPECT_TRUE(Curves()[0].Filled);
  // The colour letter sets the face colour here, and no outline is drawn.
  EXPECT_EQ(Curves()[0].FaceColor, "#228833");
  EXPECT_EQ(Curves()[0].LineStyle, "none");
  EXPECT_EQ(b.Error("fill([0 1], [0 1])"), "fill requires at least three vertices");
}

TEST_F(CalcPlotSeries, PolarData) {
  b.Define("t = [0 1 2]*s\nth = [0 pi/2]\nr = [1 2]*m");
  EXPECT_EQ(b.Error("polar(t, [1 2 3])"), "Polar angles must be dimensionless radians");
  Run("polar(th, r)");
  EXPECT_TRUE(b.Plot.Polar);
  EXPECT_TRUE(b.Plot.AxisEqual);
  // Points are stored as r * cos and r * sin: radius 2 at pi/2 gives (0, 2), with a cosine that is
  // zero only within the tolerance.
  ExpectNear(Values(Curves()[0].X), {1, 0});
  ExpectNear(Values(Curves()[0].Y), {0, 2});
  // Both coordinates take the unit of the radius; the angle has none.
  EXPECT_TRUE(SameDims(Curves()[0].X.Dims, {0, 1, 0}));
  EXPECT_TRUE(SameDims(b.Plot.XRef.Dims, {0, 1, 0}));
  EXPECT_TRUE(SameDims(b.Plot.YRef.Dims, {0, 1, 0}));
  Run("xunit('mm')");
  EXPECT_EQ(b.Plot.XScale, b.Plot.YScale);  // a polar unit sets both axes
  EXPECT_EQ(b.Plot.YUnitText, "mm");
}

TEST_F(CalcPlotSeries, LineAddsWithoutClearing) {
  EXPECT_EQ(b.Error("line()"), "Plot data must be vectors");
  Run("plot([0 1], [0 1])");
  Run("line('xdata', [0 1], 'ydata', [1 0], 'color', 'r')");
  ASSERT_EQ(Curves().size(), 2u);
  // NewFigure is false when curves were added to an existing figure, and true again when line
  // draws the first curve after figure.
  EXPECT_FALSE(b.Plot.NewFigure);
  EXPECT_EQ(Curves()[1].Color, "#d62728");
  Run("figure");
  Run("line('xdata', [0 1], 'ydata', [1 0])");
  EXPECT_TRUE(b.Plot.NewFigure);
}

TEST_F(CalcPlotSeries, ColourLetterAloneDrawsTheDefaultLine) {
  b.Define("a = [1 2 3]\ny = [2 4 3]");
  const struct {
    const char* Command;
    size_t Curves;
    const char* Line;
    const char* Marker;
  } cases[] = {
      {"plot(a, y, 'r')", 1, "-", "none"},
      {"stem(a, y, 'r')", 3, "-", "none"},
      {"stairs(a, y, 'r')", 1, "-", "none"},
      {"scatter(a, y, 'r')", 1, "none", "o"},  // scatter draws markers by default
  };
  for (const auto& c : cases) {
    Run(c.Command);
    ASSERT_EQ(Curves().size(), c.Curves) << c.Command;
    for (const TPlotCurve& curve : Curves()) {
      EXPECT_EQ(curve.Color, "#d62728") << c.Command;
      EXPECT_EQ(curve.LineStyle, c.Line) << c.Command;
      EXPECT_EQ(curve.Marker, c.Marker) << c.Command;
    }
  }
  Run("stem(a, y, 'r')");
  EXPECT_NE(b.Plot.RenderSVG().find("<polyline fill=\"none\" stroke=\"#d62728\""), std::string::npos);
}

TEST_F(CalcPlotSeries, HoldGivesEachUncolouredSeriesTheNextPaletteColour) {
  b.Define("x = [1 2 3]\nA = [1 2; 3 4; 5 6]");
  Run("plot(x, x)");
  Run("hold on");
  Run("plot(x, 2*x)");
  Run("plot(x, 3*x, 'k--')");              // an explicit colour is kept ...
  Run("plot(x, 4*x)");                     // ... and still counts in the cycle
  Run("bar(x, 5*x, 'facecolor', 'orange')");
  Run("stem(x, 6*x)");                     // one series of three stems
  Run("plot(x, A)");                       // matrix columns go on in the cycle
  std::vector<std::string> first;  // colours of the first primitive of each series
  for (const TPlotCurve& c : Curves())
    if (!c.DisplayName.empty()) first.push_back(c.Filled ? c.FaceColor : c.Color);
  EXPECT_EQ(first, (std::vector<std::string>{"#1765b3", "#d62728", "#111111", "#aa33aa", "#e68613", "#1765b3",
                                             "#d62728", "#228833"}));
  // Without hold every figure starts again with blue.
  Run("hold off");
  Run("plot(x, x)");
  EXPECT_EQ(Curves()[0].Color, "#1765b3");
  Run("plot(x, 2*x)");
  EXPECT_EQ(Curves()[0].Color, "#1765b3");
}

TEST_F(CalcPlotSeries, AxisLabelsShowTheDisplayUnitOfTheData) {
  b.Engine.ExecuteStatement("x = [1 2 3] % mm %");
  b.Engine.ExecuteStatement("F = [1 2 3] % kN %");
  b.Define("t = [1 2 3]*s");
  const struct {
    const char* Commands;
    const char* XLabel;
    const char* YLabel;
  } cases[] = {
      {"plot(x, F)", "x [mm]", "y [kN]"},
      {"plot(F)", "x", "y [kN]"},
      {"barh(x, F)", "x [kN]", "y [mm]"},
      {"hist(x)", "x [mm]", "y"},
      {"plot(t, F)", "x [1 s]", "y [kN]"},
      {"plot(x, F)\nxunit('cm')", "x [cm]", "y [kN]"},
      {"plot(x, F)\nxlabel('Span')", "Span", "y [kN]"},
  };
  for (const auto& c : cases) {
    std::stringstream in(c.Commands);
    for (std::string line; std::getline(in, line);) Run(line);
    const std::string svg = b.Plot.RenderSVG();
    EXPECT_NE(svg.find(std::string(">") + c.XLabel + "</text>"), std::string::npos) << c.Commands;
    EXPECT_NE(svg.find(std::string(">") + c.YLabel + "</text>"), std::string::npos) << c.Commands;
  }
}

TEST_F(CalcPlotSeries, HoldDimensionsAndDisplayUnits) {
  b.Engine.ExecuteStatement("x = [1 2 3] % mm %");
  b.Engine.ExecuteStatement("y = [1 2 3] % kN %");
  b.Define("t = [1 2 3]*s");
  Run("plot(x, y)");
  EXPECT_DOUBLE_EQ(b.Plot.XScale, 0.001);
  EXPECT_DOUBLE_EQ(b.Plot.YScale, 1000);
  Run("hold on");
  Run("plot(x, 2*y)");
  EXPECT_EQ(Curves().size(), 2u);
  EXPECT_DOUBLE_EQ(b.Plot.XScale, 0.001);  // read from the first series only
  EXPECT_EQ(b.Error("plot(t, y)"), "Plot series require compatible axis dimensions");
  Run("hold off");
  Run("plot(t, y)");
  EXPECT_EQ(Curves().size(), 1u);
  EXPECT_EQ(b.Plot.XScale, 1.0);
}

TEST_F(CalcPlotSeries, PlotKindsClearTheFigureButKeepLayout) {
  Run("grid on");
  Run("axis('equal')");
  Run("plotsize(100, 60)");
  Run("plot([1 2], [1 2])");
  Run("title('a')");
  Run("xlim([0 3])");
  Run("legend('a')");
  Run("semilogx([1 2], [1 2])");
  EXPECT_TRUE(b.Plot.XLog);
  Run("plot([1 2], [1 2])");
  EXPECT_TRUE(b.Plot.Grid);
  EXPECT_TRUE(b.Plot.AxisEqual);
  EXPECT_NEAR(b.Plot.Width, 388.889, 1e-3);
  EXPECT_EQ(b.Plot.Title, "");
  EXPECT_FALSE(b.Plot.HasXLim);
  EXPECT_FALSE(b.Plot.LegendOn);
  EXPECT_FALSE(b.Plot.XLog);
  Run("loglog([1 2], [1 2])");
  EXPECT_TRUE(b.Plot.XLog && b.Plot.YLog);
}

TEST_F(CalcPlotSeries, KindsThatNeedOtherData) {
  b.Define("f = @(x) x.^2");
  EXPECT_EQ(b.Error("scatter(f)"), "This plot requires numeric data");
  EXPECT_EQ(b.Error("bar(f)"), "This plot requires numeric data");
  EXPECT_EQ(b.Error("fplot([1 2 3])"), "fplot requires a function reference");
  EXPECT_EQ(b.Error("nvparametric([1 2], [3 4], [0 1])"), "Unsupported plot data combination");
}

TEST_F(CalcPlotSeries, ACommandFailsAtItsOwnLineWhenTheFigureCannotBeDrawn) {
  Run("semilogy([1 2 3], [1 2 3])");
  EXPECT_EQ(b.Error("semilogy([1 2 3], [1 0 3])"), "Logarithmic Y-axis requires positive values");
  Run("plot([-1 2 3], [1 2 3])");
  EXPECT_EQ(b.Error("xscale('log')"), "Logarithmic X-axis requires positive values");
  Run("xscale('linear')");
  b.Define("q = [1 2]*s");
  EXPECT_EQ(b.Error("xlim(q)"), "Axis limits have incompatible units");
}
