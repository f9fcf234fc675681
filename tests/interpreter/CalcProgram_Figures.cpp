// Block interpreter: figure lines, function plots and matrix plots.

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "CalcProgram_TestRun.h"
#include "interpreter/CalcPlot.h"
#include "interpreter/CalcProgram.FunctionPlots.h"

namespace {

// Exercises plotting through the block interpreter. Tests that need whole blocks hand them to a
// TProgramRunner and read the output lines, where a figure is a single line: SvgLinePrefix
// followed by the SVG text. IsSvgLine, SvgOf, XmlRoot and CountOf take such a line apart, so the
// checks look for pieces of markup instead of comparing whole pictures. Failing blocks mostly go
// through Outcome, which turns the exception into text with its calculation line. The cancel tests
// build their own engine and program to attach a token, and the tests of exact cells and contours
// drive TCalcPlot directly and read its Curves.
bool IsSvgLine(const std::string& line) { return line.rfind(SvgLinePrefix, 0) == 0; }

// Cuts by length without looking at the content, so check the line with IsSvgLine first. A line
// shorter than the prefix makes substr throw.
std::string SvgOf(const std::string& line) { return line.substr(SvgLinePrefix.size()); }

// Root element name when the text parses as XML, else "".
std::string XmlRoot(const std::string& text) {
  pugi::xml_document doc;
  if (!doc.load_string(text.c_str(), pugi::parse_default)) return "";
  return doc.document_element().name();
}

size_t CountOf(const std::string& text, const std::string& piece) {
  size_t n = 0;
  // The search resumes one character after a match, so overlapping matches count too: "aa" occurs
  // twice in "aaa". "<polyline" cannot overlap itself, so for it the result is the number of
  // elements.
  for (size_t p = text.find(piece); p != std::string::npos; p = text.find(piece, p + 1)) ++n;
  return n;
}

TEST(CalcProgramFigures, PlotGivesOneSvgLine) {
  TProgramRunner runner;
  const auto out = runner.Run("x = [1 2 3];\nprintf('before')\nplot(x, x.^2)\ntitle('Squares & more')\ny = 2");
  // The assignment to x ends in a semicolon and gives no line, and title adds none, which leaves
  // the printed text, the figure and y.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], Tagged("text", "before"));
  ASSERT_TRUE(IsSvgLine(out[1]));
  EXPECT_EQ(XmlRoot(SvgOf(out[1])), "svg");
  // The title command rewrote the same figure line.
  EXPECT_NE(out[1].find("Squares &amp; more"), std::string::npos);
  EXPECT_EQ(out[2], "y = 2");
  // Sources runs parallel to the output: printed text has an empty source, and the figure keeps
  // the plot statement even after title has rewritten its line.
  EXPECT_EQ(runner.Program.Sources(), (std::vector<std::string>{"", "plot(x, x.^2)", "y = 2"}));
}

TEST(CalcProgramFigures, TrailingCommentsOnPlotCommands) {
  TProgramRunner runner;
  const auto out = runner.Run(
      "x = [1 2 3];\ngrid on % helps reading\nplot(x, x.^2, 'r--') % squares\ntitle('50 % of load') % caption\n"
      "xlabel 'span' % command syntax");
  // The grid command comes before there is a figure to show, yet it adds no line of its own and
  // still takes effect on the later plot.
  ASSERT_EQ(out.size(), 1u);
  ASSERT_TRUE(IsSvgLine(out[0]));
  EXPECT_NE(out[0].find("stroke-dasharray=\"8 5\""), std::string::npos);
  // The percent sign inside the quotes belongs to the title; only the one after the closing
  // bracket starts a comment.
  EXPECT_NE(out[0].find(">50 % of load<"), std::string::npos);
  EXPECT_NE(out[0].find(">span<"), std::string::npos);
  EXPECT_NE(out[0].find("stroke=\"#dce3ea\""), std::string::npos);  // grid lines
  // A variable named like the command still takes its statement, description and all.
  EXPECT_EQ(runner.Outcome("plot = [4 5];\nplot(2) % second"), "5 \xE2\x80\x94 second");
}

// What a statement is may depend on the variables of the moment: a variable
// named like a command takes the statement over from the next run of it on.
TEST(CalcProgramFigures, LoopStatementsAreReadAgainstTheCurrentVariables) {
  TProgramRunner runner;
  // With k = 1 there is no variable plot, so the statement draws. At k = 2 the assignment comes
  // first and plot(2) reads 8; at k = 3 it reads 9. Reading the body once before the loop would
  // draw three times.
  const auto out = runner.Run("for k = 1:3\nif k == 2\nplot = [7 8 9];\nend\nplot(k)\nend");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_TRUE(IsSvgLine(out[0]));
  EXPECT_EQ(out[1], "8");
  EXPECT_EQ(out[2], "9");
}

TEST(CalcProgramFigures, FigureStartsANewLine) {
  TProgramRunner runner;
  const auto out = runner.Run(
      "plot([1 2], [3 4])\ntitle('first')\nfigure\nplot([1 2], [5 6])\ntitle('second')\nfigure");
  // The last figure command is followed by no plot, so it gives no third line.
  ASSERT_EQ(out.size(), 2u);
  ASSERT_TRUE(IsSvgLine(out[0]) && IsSvgLine(out[1]));
  EXPECT_NE(out[0].find(">first<"), std::string::npos);
  EXPECT_EQ(out[0].find(">second<"), std::string::npos);
  EXPECT_NE(out[1].find(">second<"), std::string::npos);
  EXPECT_EQ(XmlRoot(SvgOf(out[0])), "svg");
  EXPECT_EQ(XmlRoot(SvgOf(out[1])), "svg");
}

TEST(CalcProgramFigures, PlotWithoutHoldReplacesFigureOnNewLine) {
  TProgramRunner runner;
  const auto out = runner.Run("plot([1 2], [3 4])\nplot([1 2], [30 40])");
  // The second plot leaves the first line as it was and opens another, so each holds one curve.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(CountOf(out[0], "<polyline"), 1u);
  EXPECT_EQ(CountOf(out[1], "<polyline"), 1u);
  EXPECT_NE(out[0], out[1]);
}

TEST(CalcProgramFigures, HoldGrowsOneFigure) {
  TProgramRunner runner;
  std::string block = "x = [0 1 2];\nhold on\n";
  for (int k = 1; k <= 20; ++k) block += "plot(x, x*" + std::to_string(k) + ")\n";
  const auto out = runner.Run(block);
  // hold on stands before the first plot, and the twenty plots still share one output line with
  // twenty curves.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(CountOf(out[0], "<polyline"), 20u);
}

TEST(CalcProgramFigures, ParallelFigureLine) {
  TProgramRunner runner;
  auto out = runner.Run("scatter([1 2], [3 4]) |\ny = 1");
  ASSERT_EQ(out.size(), 2u);
  // The parallel mark comes before the SVG prefix, so IsSvgLine would be false for this line.
  EXPECT_EQ(out[0].rfind(ParallelLinePrefix + SvgLinePrefix + "<svg", 0), 0u);
  // A later command rewrites the line without the parallel prefix.
  out = runner.Run("scatter([1 2], [3 4]) |\ngrid on\ny = 1");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].rfind(SvgLinePrefix + "<svg", 0), 0u);
}

TEST(CalcProgramFigures, FigureAloneAddsNothing) {
  TProgramRunner runner;
  EXPECT_TRUE(runner.Run("figure\ngrid on").empty());
}

TEST(CalcProgramFigures, FailingCommandFailsAtItsLine) {
  TProgramRunner runner;
  // The logarithmic axis is chosen in the third statement, but the error belongs to the fifth,
  // where x = -1 meets it.
  EXPECT_EQ(runner.Outcome("plot([1 2], [3 4])\nhold on\nxscale('log')\nx = 1\nplot([-1 2], [3 4])"),
            "error: calculation line 5: Logarithmic X-axis requires positive values");
}

TEST(CalcProgramFigures, FunctionBodyPlotsNothing) {
  TProgramRunner runner;
  // The plot in the body gives neither a figure line nor an error; the call yields only its value.
  EXPECT_EQ(runner.Outcome("function y = f(x)\nplot([1 2], [x x])\ny = x;\nend\nf(3)"), "3");
}

TEST(CalcProgramFigures, CancelledDuringPlot) {
  TCalcEngine engine;
  TCalcProgram program(engine, false);
  CancelToken token;
  program.SetCancelOwner(&token);
  // The request is set before the run starts, so the plot command itself has to notice it through
  // the pointer given to SetCancelOwner.
  token.requested = true;
  try {
    program.Run({"", "plot([1 2], [3 4])"});
    // Reached only when Run returns normally, which would mean that the request was ignored.
    FAIL();
  } catch (const ECalcAbort& e) {
    EXPECT_STREQ(e.what(), "calculation line 1: Plot evaluation cancelled");
  }
}

// A cancel request that arrives after the last plot command stops the
// rendering of the figure at the end of the run, with the command's lines.
TEST(CalcProgramFigures, CancelledWhileRendering) {
  TCalcEngine engine;
  TCalcProgram program(engine, false);
  CancelToken token;
  program.SetCancelOwner(&token);
  // Saved before the hook is replaced, so the lambda can pass on other names. Calling
  // engine.OnFunctionCall from inside the lambda would call the lambda again.
  TFunctionCall programCall = engine.OnFunctionCall;
  engine.OnFunctionCall = [&](const std::string& name, const TQuantities& args) {
    if (name != "cancel_now") return programCall(name, args);
    token.requested = true;
    return MakeScalar(1.0);
  };
  try {
    program.Run({"for k = 1:1", "plot([1 2], [3 4])", "end", "stop = cancel_now()"});
    FAIL();
  } catch (const ECalcAbort& e) {
    // The cancel is raised in the last statement, but the message names the loop and the plot
    // inside it, because the figure being rendered came from there.
    EXPECT_STREQ(e.what(), "calculation line 1: calculation line 2: Plot evaluation cancelled");
  }
}

// ---- function plots -------------------------------------------------------------

TEST(CalcProgramFunctionPlots, FplotSamplesAnonymousFunction) {
  TProgramRunner runner;
  const auto out = runner.Run("f = @(x) x^2;\nfplot(f)");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(CountOf(out[0], "<polyline"), 1u);
  EXPECT_EQ(XmlRoot(SvgOf(out[0])), "svg");
  // Sampling leaves no helper variable behind in the engine.
  EXPECT_FALSE(runner.Engine.HasVariable("nv_plot_fn"));
}

TEST(CalcProgramFunctionPlots, SampleParameterText) {
  // In the exponent list the first place stands for kg and the third for s. The number is in
  // brackets so that a sign stays with it; a dimensionless value has neither brackets nor unit.
  EXPECT_EQ(SampleParameterText(0.5, {0.0, 0.0, 1.0}), "(0.5)*(s)");
  // The text keeps nine significant digits.
  EXPECT_EQ(SampleParameterText(0.12345678901234, {0.0, 0.0, 0.0}), "0.123456789");
  EXPECT_EQ(SampleParameterText(-2.0, {1.0, 0.0, 0.0}), "(-2)*(kg)");
}

TEST(CalcProgramFunctionPlots, BreaksAtPole) {
  TProgramRunner runner;
  const auto out = runner.Run("f = @(x) 1/x;\nfplot(f)");
  ASSERT_EQ(out.size(), 1u);
  // The curve is cut at x = 0 into a left and a right branch, instead of being joined across the
  // pole.
  EXPECT_EQ(CountOf(out[0], "<polyline"), 2u);
}

TEST(CalcProgramFunctionPlots, UserVariableKeepsTemporaryNameFree) {
  TProgramRunner runner;
  // The block occupies the helper's usual name, so the plot must neither overwrite the 7 nor leave
  // the same name with an underscore added.
  runner.Run("nv_plot_fn = 7;\nf = @(x) x;\nfplot(f, [0 1])");
  EXPECT_EQ(runner.Outcome("nv_plot_fn"), "7");
  EXPECT_FALSE(runner.Engine.HasVariable("nv_plot_fn_"));
}

TEST(CalcProgramFunctionPlots, Errors) {
  TProgramRunner runner;
  EXPECT_EQ(runner.Outcome("f = @(x) x;\nfplot(f, [2 1])"),
            "error: calculation line 2: Function interval must be an increasing pair");
  // x is in seconds and 1 m is a length, so the sum fails at each sample and nothing remains to
  // draw.
  EXPECT_EQ(runner.Outcome("f = @(x) x + 1 m;\nfplot(f, [0 1]*s)"),
            "error: calculation line 2: No valid function samples. Check the function, units and interval.");
  EXPECT_EQ(runner.Outcome("fx = @(t) t;\nnvparametric(fx, 3, [0 1])"),
            "error: calculation line 2: Y(t) must be a function");
}

TEST(CalcProgramFunctionPlots, StepLimitStopsSampling) {
  // Each sample costs about 8,000 steps: the budget runs out part-way through
  // the plot, which must fail instead of drawing the first part of the curve.
  TProgramRunner runner;
  const std::string outcome = runner.Outcome(
      "function y = slow(x)\nfor k = 1:8000\nend\ny = x;\nend\n"
      "f = @(x) slow(x);\nfplot(f, [0 1])");
  EXPECT_NE(outcome.find("Execution limit of 1000000 steps exceeded"), std::string::npos) << outcome;
  // The error is placed at the fplot statement, the seventh, and not at the loop inside slow.
  EXPECT_EQ(outcome.rfind("error: calculation line 7: ", 0), 0u) << outcome;
}

TEST(CalcProgramFunctionPlots, CallLimitStopsSampling) {
  TProgramRunner runner;
  // deep(40) needs 41 nested calls, while samples near 0 need few. The limit must end the whole
  // plot, and not merely drop the samples that exceed it.
  const std::string outcome = runner.Outcome(
      "function y = deep(n)\nif n <= 0\ny = 0;\nelse\ny = deep(n - 1);\nend\nend\n"
      "f = @(x) deep(x);\nfplot(f, [0 40])");
  EXPECT_NE(outcome.find("Function call limit of 32 exceeded"), std::string::npos) << outcome;
}

// ---- matrix plots ----------------------------------------------------------------

TEST(CalcProgramMatrixPlots, ColorRamp) {
  EXPECT_EQ(ColorRamp(0.0), "#2850DC");
  // Red 91 and blue 82 lie halfway between the end colours, while green climbs from 50 to C8, so
  // the ramp is not a straight blend of its ends.
  EXPECT_EQ(ColorRamp(0.5), "#91C882");
  EXPECT_EQ(ColorRamp(1.0), "#FA5028");
  // Values outside 0 to 1 take the colour of the nearer end.
  EXPECT_EQ(ColorRamp(-3.0), "#2850DC");
  EXPECT_EQ(ColorRamp(7.0), "#FA5028");
}

TEST(CalcProgramMatrixPlots, ImagescCells) {
  TCalcEngine engine;
  TCalcPlot plot;
  ASSERT_TRUE(plot.TryExecuteCommand("imagesc([1 2 3 4; 5 6 7 8; 9 10 11 12])", engine));
  // One filled curve is made for each cell, 3 rows by 4 columns, from the smallest value to the
  // largest here.
  ASSERT_EQ(plot.Curves.size(), 12u);
  const TPlotCurve& first = plot.Curves[0];
  EXPECT_TRUE(first.Filled);
  EXPECT_EQ(first.FaceColor, "#2850DC");
  EXPECT_EQ(plot.Curves[11].FaceColor, "#FA5028");
  // Cells are centred on whole coordinates, so the first spans 0.5 to 1.5 both ways; point 2 is on
  // its far side in Y.
  EXPECT_DOUBLE_EQ(ElementRe(first.X, 0), 0.5);
  EXPECT_DOUBLE_EQ(ElementRe(first.X, 1), 1.5);
  EXPECT_DOUBLE_EQ(ElementRe(first.Y, 0), 0.5);
  EXPECT_DOUBLE_EQ(ElementRe(first.Y, 2), 1.5);
  EXPECT_TRUE(plot.Colorbar);
  EXPECT_DOUBLE_EQ(plot.ColorMin, 1.0);
  EXPECT_DOUBLE_EQ(plot.ColorMax, 12.0);
}

TEST(CalcProgramMatrixPlots, ConstantMatrix) {
  TCalcEngine engine;
  TCalcPlot plot;
  ASSERT_TRUE(plot.TryExecuteCommand("imagesc([2 2; 2 2])", engine));
  // With minimum equal to maximum there is no range to scale by, and the cells take the colour of
  // the ramp's middle.
  for (const TPlotCurve& c : plot.Curves) EXPECT_EQ(c.FaceColor, "#91C882");
  try {
    plot.TryExecuteCommand("contour([2 2; 2 2])", engine);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "No contours in the selected matrix");
  }
}

TEST(CalcProgramMatrixPlots, ContourLevels) {
  TCalcEngine engine;
  TCalcPlot plot;
  // Z rises from 0 to 4 along x: levels 1, 2 and 3 each cross every cell row once.
  ASSERT_TRUE(plot.TryExecuteCommand("contour([0 4; 0 4; 0 4], 3)", engine));
  // Three levels across two cell rows give six segments, stored level by level: 0 and 1 for the
  // first, 2 and 3 for the second.
  ASSERT_EQ(plot.Curves.size(), 6u);
  // Z grows by 4 between x = 1 and x = 2, so level 1 is met at 1 + 1/4, and its colour is taken at
  // the same quarter of the range.
  EXPECT_DOUBLE_EQ(ElementRe(plot.Curves[0].X, 0), 1.25);
  EXPECT_EQ(plot.Curves[0].Color, ColorRamp(0.25));
  EXPECT_DOUBLE_EQ(ElementRe(plot.Curves[2].X, 0), 1.5);
  EXPECT_DOUBLE_EQ(ElementRe(plot.Curves[4].X, 0), 1.75);
  EXPECT_EQ(plot.Curves[4].Color, ColorRamp(0.75));
}

TEST(CalcProgramMatrixPlots, Errors) {
  TProgramRunner runner;
  EXPECT_EQ(runner.Outcome("imagesc([1 2 3])"),
            "error: calculation line 1: imagesc requires a matrix with at least 2 rows and 2 columns");
  EXPECT_EQ(runner.Outcome("imagesc([1 2], [1 2], [1 2 3; 4 5 6])"),
            "error: calculation line 1: X coordinates must match matrix columns");
  // X has the three values the columns need, so the check gets as far as Y, which has three for
  // two rows.
  EXPECT_EQ(runner.Outcome("imagesc([1 2 3], [1 2 3], [1 2 3; 4 5 6])"),
            "error: calculation line 1: Y coordinates must match matrix rows");
  EXPECT_EQ(runner.Outcome("contour([1 2; 3 4], 0)"), "error: calculation line 1: Contour levels: 1 to 512");
  EXPECT_EQ(runner.Outcome("imagesc([1 2], [1 2; 3 4])"),
            "error: calculation line 1: Use imagesc(Z) or imagesc(x,y,Z)");
}

}  // namespace
