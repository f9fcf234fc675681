// Function plots: sampled curves, set-up failures, polar and parametric curves, matrix plots.

#include "CalcPlot_TestSupport.h"

namespace {

using V = std::vector<double>;

// Each test gets its own bench. Run turns an exception into a failure with the command's text. A
// failed assertion there leaves only Run, not the test, so the checks after it still execute on
// whatever curves exist.
struct CalcPlotFunctions : ::testing::Test {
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

}  // namespace

TEST_F(CalcPlotFunctions, SampledCurves) {
  b.Define("f = @(x) x.^2\nr = @(x) 1/x\nu = @(t) 2*t*m");
  Run("fplot(f)");
  ASSERT_EQ(Curves().size(), 1u);
  const V x = Values(Curves()[0].X);
  EXPECT_GE(x.size(), 201u);
  EXPECT_EQ(x.front(), -10);
  EXPECT_EQ(x.back(), 10);
  EXPECT_EQ(Values(Curves()[0].Y).back(), 100);
  EXPECT_EQ(Curves()[0].DisplayName, "Series 1");

  // An explicit interval replaces the default -10 to 10, and 3 is the smallest sample count
  // accepted.
  Run("plot(f, [0 1], 'samples', 3)");
  EXPECT_EQ(Values(Curves()[0].X).front(), 0);

  // 1/x is not finite at 0: the curve breaks there and the name goes to the first part.
  Run("fplot(r, [-1 1], 'displayname', 'inverse')");
  ASSERT_EQ(Curves().size(), 2u);
  EXPECT_EQ(Curves()[0].DisplayName, "inverse");
  EXPECT_EQ(Curves()[1].DisplayName, "");

  // A parameter in seconds: the x axis is in seconds, the values in metre seconds.
  Run("fplot(u, [0 1]*s)");
  // Dims holds exponents: the second is length and the third time, so metre seconds read {0, 1,
  // 1}.
  EXPECT_TRUE(SameDims(Curves()[0].X.Dims, {0, 0, 1}));
  EXPECT_TRUE(SameDims(Curves()[0].Y.Dims, {0, 1, 1}));
  EXPECT_EQ(Values(Curves()[0].Y).back(), 2);
  EXPECT_NE(b.Plot.RenderSVG().find(">x [1 s]</text>"), std::string::npos);
}

TEST_F(CalcPlotFunctions, SetUpFailuresAndTemporaryNames) {
  // bad adds metres to seconds and so fails at every sample. nv_plot_fn is an ordinary user
  // variable whose value must survive the plotting below.
  b.Define("f = @(x) x.^2\nbad = @(x) x*m + 1*s\nnv_plot_fn = 5");
  // Equal ends are refused like reversed ones, and a scalar is no pair.
  for (const char* line : {"fplot(f, [1 1])", "fplot(f, [2 1])", "fplot(f, 5)"}) {
    EXPECT_EQ(b.Error(line), "Function interval must be an increasing pair") << line;
  }
  EXPECT_EQ(b.Error("fplot(f, 'samples', 2)"), "Samples: 3 to 10000; bins/levels: 1 to 512");
  EXPECT_EQ(b.Error("fplot(bad)"), "No valid function samples. Check the function, units and interval.");
  EXPECT_EQ(b.Error("nvparametric(f, 3, [0 1])"), "Y(t) must be a function");
  EXPECT_EQ(b.Error("nvparametric(f, f)"), "Use nvparametric(fx,fy,[start end])");
  EXPECT_EQ(b.Error("polar(f, [0 1]*s)"), "No valid function samples. Check the function, units and interval.");

  Run("fplot(f, [0 1])");
  EXPECT_EQ(b.Engine.FindVariable("nv_plot_fn")->Re, 5);  // the user's variable is untouched
  EXPECT_FALSE(b.Engine.HasVariable("nv_plot_fn_"));
  Run("nvparametric(f, f, [0 1])");
  EXPECT_FALSE(b.Engine.HasVariable("nv_plot_fn_y"));
}

TEST_F(CalcPlotFunctions, PolarAndParametric) {
  b.Define("one = @(t) 1 + 0*t\nfx = @(t) t\nfy = @(t) 2*t");
  Run("polar(one, [0 6.283185307])");
  EXPECT_TRUE(b.Plot.AxisEqual);
  const V x = Values(Curves()[0].X);
  const V y = Values(Curves()[0].Y);
  // With radius 1, x = cos t and y = sin t, so the squares add up to 1 at any angle.
  for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i] * x[i] + y[i] * y[i], 1.0, 1e-9);
  Run("nvparametric(fx, fy, [0 1])");
  EXPECT_EQ(Values(Curves()[0].Y).back(), 2);
}

TEST_F(CalcPlotFunctions, MatrixPlots) {
  b.Define("Z = [1 2 3 4; 5 6 7 8; 9 10 11 12]\nC = [1 1; 1 1]");
  Run("imagesc(Z)");
  // 3 rows by 4 columns give 12 cells, one curve per cell. Cells are centred on whole coordinates:
  // the first spans 0.5 to 1.5 both ways.
  ASSERT_EQ(Curves().size(), 12u);
  EXPECT_EQ(Values(Curves()[0].X), (V{0.5, 1.5, 1.5, 0.5}));
  EXPECT_EQ(Values(Curves()[0].Y), (V{0.5, 0.5, 1.5, 1.5}));
  EXPECT_EQ(Curves()[0].FaceColor, "#2850DC");
  EXPECT_EQ(Curves()[11].FaceColor, "#FA5028");
  EXPECT_TRUE(b.Plot.ImageMode);
  EXPECT_TRUE(b.Plot.Colorbar);
  EXPECT_EQ(b.Plot.ColorMin, 1);
  EXPECT_EQ(b.Plot.ColorMax, 12);
  Run("imagesc(C)");
  // Equal values leave no range to scale by, so the middle colour is used: red 0x91 is 145,
  // halfway between 40 and 250.
  for (const TPlotCurve& c : Curves()) EXPECT_EQ(c.FaceColor, "#91C882");

  Run("contour(Z, 3)");
  EXPECT_FALSE(b.Plot.ImageMode);
  EXPECT_GT(Curves().size(), 0u);
  EXPECT_EQ(Curves()[0].LineStyle, "-");
  EXPECT_EQ(b.Error("contour(Z, 0)"), "Contour levels: 1 to 512");
  EXPECT_EQ(b.Error("contour(C)"), "No contours in the selected matrix");
  EXPECT_EQ(b.Error("imagesc([1 2 3], Z)"), "Use imagesc(Z) or imagesc(x,y,Z)");
  // Three x values meet four columns; y fits the three rows, so only x can be at fault.
  EXPECT_EQ(b.Error("imagesc([1 2 3], [1 2 3], Z)"), "X coordinates must match matrix columns");
  EXPECT_EQ(b.Error("imagesc([1 2 3])"), "imagesc requires a matrix with at least 2 rows and 2 columns");
  b.Define("P = Z*Pa");
  Run("imagesc(P)");
  // The unit text is in base units: 1 Pa is 1 kg*m^-1*s^-2.
  EXPECT_EQ(b.Plot.ColorUnit, "kg*m^-1*s^-2");
}
