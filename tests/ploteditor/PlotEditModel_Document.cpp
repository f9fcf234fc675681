// Reading the graphs of a document, writing one back, and the line bookkeeping of the model.
#include "ploteditor/PlotEditModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace {

using ::testing::ElementsAre;

std::string JoinLines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The settings written for a plain plot or line series that names none itself, in the order in
// which they are written. The text has no leading comma and no closing parenthesis, so a test can
// put it after the data arguments and append a displayname. A scatter series gets other values for
// linestyle and marker, so this constant does not fit it.
const std::string Defaults =
    "\"color\", \"blue\", \"linewidth\", 1.5, \"linestyle\", \"-\", \"marker\", \"none\", \"markersize\", 6, "
    "\"facealpha\", 1";
// Compared in full, both with ReadOnlyReason and with the text of the exception from ApplyGraph,
// so a change of wording in the model has to be made here too.
const std::string ProgrammingReason =
    "This plot is generated inside a programming block. Edit its commands in the worksheet, or create a new plot "
    "after the block.";
const std::string InterleavedReason =
    "This graph has calculations interleaved with its series. Edit the source commands, or create a separate plot.";

// The fixed form of a model's graph, read again from what it wrote, must not change any more.
void ExpectStableRoundTrip(const std::string& applied, int32_t cursorLine) {
  // The caret line must lie inside the graph as it stands in the written text, because the graph
  // to write again is taken from SelectedGraph. For the same reason callers pass the line number
  // in the applied text, not in the source.
  TPlotEditModel again(applied, cursorLine);
  // A failed ASSERT in a helper leaves just this helper and the calling test goes on. Here it
  // keeps a selection of -1 from being passed to ApplyGraph.
  ASSERT_GE(again.SelectedGraph, 0);
  EXPECT_EQ(again.ApplyGraph(again.SelectedGraph), applied);
}

// ---- reading ---------------------------------------------------------------------------

TEST(PlotEditModel, ReadsHeldGraphWithSettingsAndLegend) {
  // The graph mixes quote styles, a doubled quote inside a title, a trailing blank after a
  // semicolon and a combined style string. The written form must bring these to one notation
  // without changing their meaning.
  const std::string text = JoinLines({
      "# Loads",                                                  // 0
      ">>",                                                       // 1
      "x = [1 2 3];",                                             // 2
      "figure;",                                                  // 3
      "hold on;",                                                 // 4
      "plot(x, x);",                                              // 5
      "plot(x, 2*x, \"r--\");",                                   // 6
      "title(\"Loads \"\"A\"\"\");",                              // 7
      "xlabel('x'); ",                                            // 8
      "xunit(\"m\");",                                            // 9
      "ylim([0 10]);",                                            // 10
      "legend(\"Dead\", \"Live\", \"location\", \"southwest\");", // 11
      "hold off;",                                                // 12
      "<<",                                                       // 13
      "After.",                                                   // 14
  });
  TPlotEditModel model(text, 6);
  // Stops the test when the count is wrong, since the indexing below would otherwise read past the
  // end of the vector.
  ASSERT_EQ(model.Graphs.size(), 1u);
  EXPECT_EQ(model.SelectedGraph, 0);
  EXPECT_TRUE(model.CursorInBlock);
  const TEditorGraph& g = *model.Graphs[0];
  EXPECT_FALSE(g.ReadOnly) << g.ReadOnlyReason;
  EXPECT_EQ(g.StartLine, 3);
  // EndLine is exclusive: it is the line of the closing "<<", which the graph does not own. The
  // last owned line is therefore 12, the "hold off;".
  EXPECT_EQ(g.EndLine, 13);
  EXPECT_EQ(g.InsertLine, 13);
  EXPECT_EQ(g.OwnedLines, (std::set<int32_t>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  ASSERT_EQ(g.Series.size(), 2u);
  EXPECT_EQ(g.Series[0]->LineIndex, 5);
  EXPECT_EQ(g.Series[1]->LineIndex, 6);
  EXPECT_EQ(g.Series[0]->Properties.Get("displayname"), "\"Dead\"");
  EXPECT_EQ(g.Series[1]->Properties.Get("displayname"), "\"Live\"");
  EXPECT_EQ(g.Title, "Loads \"A\"");
  EXPECT_EQ(g.XLabel, "x");
  EXPECT_EQ(g.XUnit, "m");
  // Limits are kept as the expression text, brackets included, so that an entry such as [0 2*pi]
  // survives without being evaluated.
  EXPECT_EQ(g.YLim, "[0 10]");
  EXPECT_TRUE(g.LegendVisible);
  EXPECT_EQ(g.LegendLocation, "southwest");
  EXPECT_FALSE(g.Grid);  // no grid line before or in the graph

  const std::string applied = model.ApplyGraph(0);
  // Series come first and the settings follow in a fixed order, whatever their order in the
  // source. The style "r--" is split into color "r" and linestyle "--", and the legend names move
  // into displayname, which leaves just the location in the legend line. Title, xlabel and ylabel
  // are written even when empty, whereas xunit and ylim appear here because they were set, and
  // xlim does not because it was not.
  EXPECT_EQ(applied, JoinLines({
                         "# Loads",
                         ">>",
                         "x = [1 2 3];",
                         "figure;",
                         "hold on;",
                         "plot(x, x, " + Defaults + ", \"displayname\", \"Dead\");",
                         "plot(x, 2*x, \"color\", \"r\", \"linewidth\", 1.5, \"linestyle\", \"--\", \"marker\", "
                         "\"none\", \"markersize\", 6, \"facealpha\", 1, \"displayname\", \"Live\");",
                         "grid off;",
                         "title(\"Loads \"\"A\"\"\");",
                         "xlabel(\"x\");",
                         "ylabel(\"\");",
                         "xunit(\"m\");",
                         "ylim([0 10]);",
                         "axis(\"normal\");",
                         "legend(\"location\", \"southwest\");",
                         "colorbar off;",
                         "plotsize(180, 110);",
                         "hold off;",
                         "<<",
                         "After.",
                     }));
  ExpectStableRoundTrip(applied, 6);
}

// Walks through what starts and ends a graph. A plot command with hold off opens a new one, a line
// command joins the open one, hold on lets later plot commands join, and the end of a block closes
// it.
TEST(PlotEditModel, GraphBoundaries) {
  const std::string text = JoinLines({
      ">>",                                              // 0
      "grid on;",                                        // 1
      "plot(x, y);",                                     // 2
      "line(\"xdata\", [0 1], \"ydata\", [0 2]);",       // 3  joins without hold
      "plot(x, z);",                                     // 4  a new graph
      "hold on",                                         // 5
      "imagesc(Z);",                                     // 6  still graph 2: hold is on
      "hold off",                                        // 7
      "polar(t, r);",                                    // 8
      "<<",                                              // 9
      ">>",                                              // 10
      "contour(X, Y, Z, 5)",                             // 11
      "<<",                                              // 12
  });
  TPlotEditModel model(text, 0);
  ASSERT_EQ(model.Graphs.size(), 4u);
  const TEditorGraph& a = *model.Graphs[0];
  EXPECT_EQ(a.StartLine, 2);
  EXPECT_EQ(a.EndLine, 4);
  EXPECT_TRUE(a.Grid);
  EXPECT_THAT(a.OwnedLines, ElementsAre(2, 3));
  ASSERT_EQ(a.Series.size(), 2u);
  EXPECT_EQ(a.Series[1]->Kind, "line");
  const TEditorGraph& b = *model.Graphs[1];
  EXPECT_EQ(b.StartLine, 4);
  EXPECT_EQ(b.EndLine, 8);
  EXPECT_EQ(b.Series.size(), 2u);
  EXPECT_THAT(b.OwnedLines, ElementsAre(4, 5, 6, 7));
  EXPECT_TRUE(b.Grid);  // the grid flag of the block
  // An imagesc that joins a graph opened by plot leaves the colorbar off, while the graph that
  // opens with contour further down has it on without any colorbar command.
  EXPECT_FALSE(b.Colorbar);
  const TEditorGraph& c = *model.Graphs[2];
  EXPECT_EQ(c.StartLine, 7);  // takes in the hold line directly above it
  EXPECT_THAT(c.OwnedLines, ElementsAre(7, 8));
  EXPECT_EQ(c.EndLine, 9);
  // No axis command is present; the polar series alone makes the axes equal.
  EXPECT_TRUE(c.AxisEqual);
  const TEditorGraph& d = *model.Graphs[3];
  EXPECT_EQ(d.StartLine, 11);
  EXPECT_EQ(d.EndLine, 12);
  EXPECT_TRUE(d.Colorbar);
  EXPECT_FALSE(d.Grid);  // reset by the block opener
  // The fourth positional argument of contour is read as the named property levels, so it can be
  // edited like a named setting.
  EXPECT_EQ(d.Series[0]->Properties.Get("levels"), "5");

  // The first graph written back: figure and hold come in, the next graph's lines stay.
  EXPECT_EQ(model.ApplyGraph(0), JoinLines({
                                     ">>",
                                     "grid on;",
                                     "figure;",
                                     "hold on;",
                                     "plot(x, y, " + Defaults + ");",
                                     "line(\"xdata\", [0 1], \"ydata\", [0 2], " + Defaults + ");",
                                     "grid on;",
                                     "title(\"\");",
                                     "xlabel(\"\");",
                                     "ylabel(\"\");",
                                     "axis(\"normal\");",
                                     "legend(\"off\");",
                                     "colorbar off;",
                                     "plotsize(180, 110);",
                                     "hold off;",
                                     "plot(x, z);",
                                     "hold on",
                                     "imagesc(Z);",
                                     "hold off",
                                     "polar(t, r);",
                                     "<<",
                                     ">>",
                                     "contour(X, Y, Z, 5)",
                                     "<<",
                                 }));
}

// Each row puts one setting line after a single plot command and checks its effect on the graph.
// The line must also become owned, even when it sets what already holds, or it would remain in the
// text beside the newly written setting.
TEST(PlotEditModel, SettingCommandsOfAGraph) {
  struct TCase {
    // Printed with each failed check, because the rows share the same assertions and could not be
    // told apart otherwise.
    const char* Line;
    std::function<bool(const TEditorGraph&)> Check;
  };
  const TCase cases[] = {
      {"grid off;", [](const TEditorGraph& g) { return !g.Grid; }},
      {"grid on;", [](const TEditorGraph& g) { return g.Grid; }},
      {"colorbar on;", [](const TEditorGraph& g) { return g.Colorbar; }},
      {"colorbar off;", [](const TEditorGraph& g) { return !g.Colorbar; }},
      {"axis(\"equal\");", [](const TEditorGraph& g) { return g.AxisEqual; }},
      {"axis(\"normal\");", [](const TEditorGraph& g) { return !g.AxisEqual; }},
      {"plotsize(120, 70);", [](const TEditorGraph& g) { return g.PlotSize == "120, 70"; }},
      {"xlim([0 2*pi]);", [](const TEditorGraph& g) { return g.XLim == "[0 2*pi]"; }},
      {"yscale(\"log\");", [](const TEditorGraph& g) { return g.YScale == "log"; }},
      {"xscale('linear');", [](const TEditorGraph& g) { return g.XScale == "linear"; }},
      {"yunit(\"kN\");", [](const TEditorGraph& g) { return g.YUnit == "kN"; }},
      {"ylabel(\"M \"\"max\"\"\");", [](const TEditorGraph& g) { return g.YLabel == "M \"max\""; }},
      {"legend(\"off\");", [](const TEditorGraph& g) { return !g.LegendVisible; }},
      {"legend();", [](const TEditorGraph& g) { return g.LegendVisible; }},
      {"legend(\"location\", \"northwest\");",
       [](const TEditorGraph& g) { return g.LegendVisible && g.LegendLocation == "northwest"; }},
      {"legend(\"A\", \"B\", \"C\");",  // names beyond the last series are ignored
       [](const TEditorGraph& g) {
         // One series exists here, so index 0 is valid and takes the first name. "B" and "C" have
         // no series to go to and must not make the graph read-only.
         return g.LegendVisible && g.Series[0]->Properties.Get("displayname") == "\"A\"";
       }},
  };
  for (const TCase& c : cases) {
    const std::string text = JoinLines({">>", "plot(x, y);", c.Line, "<<"});
    TPlotEditModel model(text, 0);
    ASSERT_EQ(model.Graphs.size(), 1u) << c.Line;
    const TEditorGraph& g = *model.Graphs[0];
    EXPECT_FALSE(g.ReadOnly) << c.Line << ": " << g.ReadOnlyReason;
    EXPECT_TRUE(c.Check(g)) << c.Line;
    EXPECT_THAT(g.OwnedLines, ElementsAre(1, 2)) << c.Line;
  }
  // A graph without legend line is written with the legend off.
  TPlotEditModel plain(JoinLines({">>", "plot(x, y);", "<<"}), 0);
  EXPECT_FALSE(plain.Graphs[0]->LegendVisible);
  // The newlines on both sides make this match a whole line, not a part of a longer one.
  EXPECT_THAT(plain.ApplyGraph(0), ::testing::HasSubstr("\nlegend(\"off\");\n"));
}

// A trailing "% ..." on a plot command line is a comment, as the interpreter reads it: the line is
// still a command of the graph, and a series line keeps its comment when it is written back.
TEST(PlotEditModel, CommandLinesWithTrailingComments) {
  const std::string text = JoinLines({
      ">>",                                        // 0
      "x = [1 2 3] % m % abscissa",                // 1  a unit and a description, no comment
      "figure % loads",                            // 2
      "hold on; % both",                           // 3
      "plot(x, x) % dead load",                    // 4
      "plot(x, 2*x, 'r'); % live load, 50% more",  // 5
      "title('Loads % total') % heading",          // 6
      "legend('Dead', 'Live') % names",            // 7
      "hold off % done",                           // 8
      "<<",                                        // 9
  });
  TPlotEditModel model(text, 4);
  ASSERT_EQ(model.Graphs.size(), 1u);
  EXPECT_EQ(model.SelectedGraph, 0);
  const TEditorGraph& g = *model.Graphs[0];
  EXPECT_FALSE(g.ReadOnly) << g.ReadOnlyReason;
  // Trailing comments do not count as calculations between the series.
  EXPECT_FALSE(g.Interleaved);
  EXPECT_EQ(g.StartLine, 2);
  EXPECT_EQ(g.OwnedLines, (std::set<int32_t>{2, 3, 4, 5, 6, 7, 8}));
  ASSERT_EQ(g.Series.size(), 2u);
  // The arguments end at the closing parenthesis, so the comment does not get into the data
  // expressions.
  EXPECT_EQ(g.Series[0]->Arguments, "x, x");
  EXPECT_EQ(g.Series[1]->Properties.Get("color"), "\"r\"");
  EXPECT_EQ(g.Series[1]->Properties.Get("displayname"), "\"Live\"");
  EXPECT_EQ(g.Title, "Loads % total");

  const std::string applied = model.ApplyGraph(0);
  // The definition line is not owned and comes through unchanged. The comments on the figure and
  // hold lines are not carried over, since those lines are written afresh. The series comment is
  // kept, with a semicolon put before it although the source had none.
  EXPECT_THAT(applied, ::testing::HasSubstr("\nx = [1 2 3] % m % abscissa\nfigure;\nhold on;\nplot(x, x, " + Defaults +
                                            ", \"displayname\", \"Dead\"); % dead load\n"));
  EXPECT_THAT(applied, ::testing::HasSubstr(", \"displayname\", \"Live\"); % live load, 50% more\n"));
  ExpectStableRoundTrip(applied, 4);
}

// A graph that can't be rewritten is still listed, with a reason to show to the user, and
// ApplyGraph refuses it with the same text.
TEST(PlotEditModel, ReadOnlyGraphs) {
  struct TCase {
    std::string Text;
    std::string Reason;
  };
  const TCase cases[] = {
      {JoinLines({">>", "for k = 1:3", "plot(x, k*x);", "end", "<<"}), ProgrammingReason},
      {JoinLines({">>", "function y = f(x)", "  y = x;", "  plot(x, x);", "endfunction", "<<"}), ProgrammingReason},
      {JoinLines({">>", "hold on;", "plot(x, y);", "z = 2*y;", "plot(x, z);", "hold off;", "<<"}), InterleavedReason},
      {JoinLines({">>", "x = 1;", "y = 2;", "z = 3;", "plot(x, y, \"Color\", red);", "<<"}),
       "Line 5: color requires a quoted string"},
      {JoinLines({">>", "plot(x, y);", "title(Loads);", "<<"}), "Expected a quoted string"},
      {JoinLines({">>", "plot(x, y);", "legend(\"A\", B);", "<<"}), "Expected a quoted string"},
      {JoinLines({">>", "plot(x, y);", "legend(\"A\", \"B);", "<<"}), "Unbalanced command arguments"},
      // Series and setting errors come after the interleave check of the same line.
      {JoinLines({">>", "hold on;", "plot(x, y);", "z = 2;", "plot(x, y, \"marker\", o);", "<<"}),
       "Line 5: marker requires a quoted string"},
  };
  for (const TCase& c : cases) {
    TPlotEditModel model(c.Text, 0);
    // Holds for the loop as well: three passes at run time still make one graph, because commands
    // in the text are counted, not executions.
    ASSERT_EQ(model.Graphs.size(), 1u) << c.Text;
    const TEditorGraph& g = *model.Graphs[0];
    EXPECT_TRUE(g.ReadOnly) << c.Text;
    EXPECT_EQ(g.ReadOnlyReason, c.Reason) << c.Text;
    // The exception is required, so getting past ApplyGraph is recorded as a failure. An exception
    // of another type is not caught here and is reported by the test framework.
    try {
      model.ApplyGraph(0);
      ADD_FAILURE() << "applied: " << c.Text;
    } catch (const EPlotEditError& e) {
      // One side is a std::string, so this compares the characters and not the pointers.
      EXPECT_EQ(e.what(), c.Reason);
    }
  }
}

// Calculations block a rewrite when a further series follows them. After the last series they can
// stay, because no later series may depend on them.
TEST(PlotEditModel, CalculationAfterTheLastSeriesStaysInPlace) {
  const std::string text = JoinLines({
      ">>",            // 0
      "figure;",       // 1
      "hold on;",      // 2
      "plot(x, y);",   // 3
      "% a comment",   // 4
      "z = max(y);",   // 5
      "",              // 6
      "title(\"T\");", // 7
      "hold off;",     // 8
      "<<",            // 9
  });
  TPlotEditModel model(text, 3);
  ASSERT_EQ(model.Graphs.size(), 1u);
  const TEditorGraph& g = *model.Graphs[0];
  EXPECT_FALSE(g.ReadOnly);
  // Interleaved and ReadOnly are separate: the flag records that other lines stand between the
  // graph's own, and the graph can still be written.
  EXPECT_TRUE(g.Interleaved);
  // The gap at 4, 5 and 6 is the comment, the calculation and the blank line. Being unowned, they
  // must come through in place.
  EXPECT_THAT(g.OwnedLines, ElementsAre(1, 2, 3, 7, 8));
  // The graph is written in two parts around the kept lines: figure, hold and series above them,
  // the settings and "hold off;" below. The result z is thus still computed after the plot and
  // before the settings.
  EXPECT_EQ(model.ApplyGraph(0), JoinLines({
                                     ">>",
                                     "figure;",
                                     "hold on;",
                                     "plot(x, y, " + Defaults + ");",
                                     "% a comment",
                                     "z = max(y);",
                                     "",
                                     "grid off;",
                                     "title(\"T\");",
                                     "xlabel(\"\");",
                                     "ylabel(\"\");",
                                     "axis(\"normal\");",
                                     "legend(\"off\");",
                                     "colorbar off;",
                                     "plotsize(180, 110);",
                                     "hold off;",
                                     "<<",
                                 }));
}

TEST(PlotEditModel, EditedGraphIsWrittenBack) {
  const std::string text = JoinLines({
      "Text before.",                    // 0
      ">>",                              // 1
      "plot(t, a);",                     // 2
      "hold on;",                        // 3
      "plot(t, b);",                     // 4
      "plot(t, c);",                     // 5
      "hold off;",                       // 6
      "<<",                              // 7
  });
  TPlotEditModel model(text, 4);
  ASSERT_EQ(model.SelectedGraph, 0);
  // A reference into the model, so the edits below are what ApplyGraph(0) writes.
  TEditorGraph& g = *model.Graphs[0];
  // Remove the middle series, swap the other two, add one and set a title.
  g.Series.erase(g.Series.begin() + 1);
  std::swap(g.Series[0]->LineIndex, g.Series[1]->LineIndex);
  std::swap(g.Series[0], g.Series[1]);
  // The line index -1 marks a series that has no line in the document yet. The graph owns its
  // series through the unique pointers, so removing one from the list also destroys it.
  g.Series.push_back(std::make_unique<TEditorSeries>("scatter(t, d)", -1));
  // The title is set as bare text. Doubling the inner quotes is left to the writing step.
  g.Title = "Say \"t\"";
  g.Grid = true;
  g.LegendVisible = true;

  const std::string applied = model.ApplyGraph(0);
  // The deleted series leaves no line behind, and the "hold on;" that stood between the series
  // moves to the top. The scatter series gets linestyle "none" and marker "o", so its points are
  // not joined. The legend location is "northeast" because the source had no legend line to give
  // one.
  EXPECT_EQ(applied, JoinLines({
                         "Text before.",
                         ">>",
                         "figure;",
                         "hold on;",
                         "plot(t, c, " + Defaults + ");",
                         "plot(t, a, " + Defaults + ");",
                         "scatter(t, d, \"color\", \"blue\", \"linewidth\", 1.5, \"linestyle\", \"none\", "
                         "\"marker\", \"o\", \"markersize\", 6, \"facealpha\", 1);",
                         "grid on;",
                         "title(\"Say \"\"t\"\"\");",
                         "xlabel(\"\");",
                         "ylabel(\"\");",
                         "axis(\"normal\");",
                         "legend(\"location\", \"northeast\");",
                         "colorbar off;",
                         "plotsize(180, 110);",
                         "hold off;",
                         "<<",
                     }));
  ExpectStableRoundTrip(applied, 4);
  // The model itself is unchanged by writing.
  EXPECT_EQ(model.Text(), text);
}

// A marker comment and the definition under it, standing directly above a graph, belong to that
// graph as its pre-lines. They are owned and are replaced together with it.
TEST(PlotEditModel, PreLinesOfParametersAndFunctions) {
  const std::string text = JoinLines({
      ">>",                                                   // 0
      "a = 1;",                                               // 1
      "% @plot-parameter: a, 0, 10, 0.1, 2.5, \"mm\"",        // 2
      "a = 2.5 % mm % Plot parameter;",                       // 3
      "% @plot-function: f",                                  // 4
      "f = @(x) a*x;",                                        // 5
      "figure;",                                              // 6
      "hold on;",                                             // 7
      "fplot(f, [0 1]);",                                     // 8
      "hold off;",                                            // 9
      "<<",                                                   // 10
  });
  TPlotEditModel model(text, 8);
  ASSERT_EQ(model.Graphs.size(), 1u);
  TEditorGraph& g = *model.Graphs[0];
  // The graph begins at the first marker, not at "figure;". The "a = 1;" above has no marker and
  // stays ordinary text.
  EXPECT_EQ(g.StartLine, 2);
  EXPECT_THAT(g.PreLines, ElementsAre("% @plot-parameter: a, 0, 10, 0.1, 2.5, \"mm\"", "a = 2.5 % mm % Plot parameter;",
                                      "% @plot-function: f", "f = @(x) a*x;"));
  EXPECT_THAT(g.OwnedLines, ElementsAre(2, 3, 4, 5, 6, 7, 8, 9));
  EXPECT_EQ(model.TextBefore(0), JoinLines({">>", "a = 1;"}));
  EXPECT_EQ(model.FindDefinitionLine("a", 0), 1);

  // Staged definitions are lines still waiting to be written. They must come out before the
  // pre-lines, so that parameters, functions and series can use them.
  model.StagedDefinitions = {"v = [1 2 3]; % m % Speeds"};
  // Replaces the list of four by two. Pre-lines are written exactly as they stand in the list, so
  // the marker and definition of f vanish from the text with their old owned lines.
  g.PreLines = {"% @plot-parameter: a, 0, 10, 0.1, 3, \"\"", "a = 3;"};
  const std::string applied = model.ApplyGraph(0);
  EXPECT_EQ(applied, JoinLines({
                         ">>",
                         "a = 1;",
                         "v = [1 2 3]; % m % Speeds",
                         "% @plot-parameter: a, 0, 10, 0.1, 3, \"\"",
                         "a = 3;",
                         "figure;",
                         "hold on;",
                         "fplot(f, [0 1], " + Defaults + ");",
                         "grid off;",
                         "title(\"\");",
                         "xlabel(\"\");",
                         "ylabel(\"\");",
                         "axis(\"normal\");",
                         "legend(\"off\");",
                         "colorbar off;",
                         "plotsize(180, 110);",
                         "hold off;",
                         "<<",
                     }));
  // Read again, the parameter lines are the graph's pre-lines and the staged line is ordinary text.
  TPlotEditModel again(applied, 7);
  ASSERT_EQ(again.SelectedGraph, 0);
  EXPECT_EQ(again.Graphs[0]->StartLine, 3);
  // The new model has nothing staged, so the line with v is not written a second time.
  EXPECT_EQ(again.ApplyGraph(0), applied);
}

TEST(PlotEditModel, MarkerLineEndsTheOpenGraph) {
  const std::string text = JoinLines({
      ">>",                                           // 0
      "plot(x, y);",                                  // 1
      "% @plot-parameter: k, 1, 5, 1, 2, \"\"",       // 2
      "k = 2;",                                       // 3
      "plot(x, k*y);",                                // 4
      "<<",                                           // 5
  });
  TPlotEditModel model(text, 0);
  ASSERT_EQ(model.Graphs.size(), 2u);
  EXPECT_EQ(model.Graphs[0]->EndLine, 2);
  EXPECT_EQ(model.Graphs[1]->StartLine, 2);
  EXPECT_THAT(model.Graphs[1]->OwnedLines, ElementsAre(2, 3, 4));
  EXPECT_THAT(model.Graphs[1]->PreLines, ElementsAre("% @plot-parameter: k, 1, 5, 1, 2, \"\"", "k = 2;"));
}

// Every graph of a set of documents: the lines a graph does not own come through in their order,
// and the written form reads back to itself.
TEST(PlotEditModel, ApplyKeepsOtherLinesAndRoundTrips) {
  // The documents differ in what could go wrong: hidden blocks, graphs with and without figure or
  // hold, unowned lines between and after graphs, and finally Windows line ends with no newline
  // after the last line.
  const std::string documents[] = {
      JoinLines({"Intro", ">>", "t = 0:0.1:1;", "scatter(t, t.^2, 20, \"r\");", "xlim([0 1]);",
                 "figure", "hist(t, 5)", "grid on", "<<", "End"}),
      JoinLines({">> hidden", "[X, Y] = meshgrid(1:3, 1:3);", "Z = X.*Y;", "contour(X, Y, Z, 4);",
                 "colorbar off;", "% note", "imagesc(Z)", "<<"}),
      JoinLines({">>", "x = [0 1 1];", "y = [0 0 1];", "hold on", "fill(x, y, \"g\");",
                 "line(\"xdata\", [0 1], \"ydata\", [1 0], \"color\", \"k\");",
                 "legend(\"Area\", \"Edge\", \"location\", \"southeast\");", "hold off", "", "w = 2;",
                 "polar(x, y)", "title('Polar');", "<<"}),
      "Text\r\n>>\r\n% @plot-parameter: k, 1, 5, 1, 2, \"\"\r\nk = 2;\r\nfigure;\r\nhold on;\r\n"
      "stem(1:5, k*(1:5));\r\nhold off;\r\n<<\r\nTail",
  };
  for (const std::string& doc : documents) {
    TPlotEditModel model(doc, 0);
    ASSERT_FALSE(model.Graphs.empty()) << doc;
    // One model serves for all graphs of a document. That works because ApplyGraph returns new
    // text and leaves the model as it was, so each pass starts from the same line numbers.
    for (size_t gi = 0; gi < model.Graphs.size(); ++gi) {
      SCOPED_TRACE(doc + " graph " + std::to_string(gi));
      const TEditorGraph& g = *model.Graphs[gi];
      ASSERT_FALSE(g.ReadOnly) << g.ReadOnlyReason;
      const std::string applied = model.ApplyGraph(static_cast<int32_t>(gi));
      TPlotEditModel written(applied, 0);
      std::vector<std::string> kept = written.Lines;
      // Moves forward only, which turns the loop into an ordered search: each unowned source line
      // must be found after the previous match. New lines between the matches are skipped.
      size_t at = 0;
      for (int32_t i = 0; i < static_cast<int32_t>(model.Lines.size()); ++i) {
        if (g.OwnedLines.count(i)) continue;
        while (at < kept.size() && kept[at] != model.Lines[static_cast<size_t>(i)]) ++at;
        ASSERT_LT(at, kept.size()) << "line " << i << " lost: " << model.Lines[static_cast<size_t>(i)];
        // Steps past the match, so two equal source lines, such as two blank ones, need two lines
        // in the result.
        ++at;
      }
      // The rewritten graph, selected by a caret on its first series, writes the same text again.
      const int32_t seriesLine = [&] {
        for (int32_t i = 0; i < static_cast<int32_t>(written.Lines.size()); ++i)
          if (written.Lines[static_cast<size_t>(i)] == g.Series[0]->ToCommand()) return i;
        return -1;
      }();
      ASSERT_GE(seriesLine, 0);
      ExpectStableRoundTrip(applied, seriesLine);
    }
  }
}

// ---- where a new graph goes ---------------------------------------------------------------

TEST(PlotEditModel, NewGraphPlacement) {
  // Holds no plot command, so that each caret position leads to an insert position instead of a
  // selected graph. Nested blocks are included to tell the innermost end from the outermost one.
  const std::string doc = JoinLines({
      "---",                       // 0
      "title: Report",             // 1
      "---",                       // 2
      "# Heading",                 // 3
      "First prose line",          // 4
      "second prose line",         // 5
      "",                          // 6
      ">> hidden",                 // 7
      "a = 1;",                    // 8
      "for k = 1:2",               // 9
      "  if k > 1",                // 10
      "    a = a + k;",            // 11
      "  end",                     // 12
      "end",                       // 13
      "b = 2;",                    // 14
      "<<",                        // 15
      "Tail",                      // 16
      "# Next",                    // 17
  });
  struct TCase {
    int32_t Cursor;
    int32_t InsertLine;
    bool InBlock;
  };
  const TCase cases[] = {
      {1, 3, false},    // inside the front matter: after its closing line
      {2, 3, false},
      {4, 6, false},    // prose: after its paragraph
      {5, 6, false},
      {6, 6, false},    // blank line: there
      {16, 17, false},  // stops at a heading
      {3, 6, false},    // a heading line is passed like prose
      {8, 8, true},     // in a block: at the caret
      {15, 15, true},   // the closing line counts as in the block
      {11, 14, true},   // in a loop: after the outermost programming block
      {9, 9, true},     // on the loop's own opener (depth 0 at the caret)
      {99, 18, false},  // clamped to the last line, a heading paragraph ends at the end
      {-4, 3, false},
  };
  for (const TCase& c : cases) {
    TPlotEditModel model(doc, c.Cursor);
    EXPECT_EQ(model.InsertLine, c.InsertLine) << c.Cursor;
    EXPECT_EQ(model.CursorInBlock, c.InBlock) << c.Cursor;
    EXPECT_EQ(model.SelectedGraph, -1) << c.Cursor;
  }

  // Outside a block the new graph comes as a block of its own.
  TPlotEditModel prose(doc, 4);
  // Adds a graph with one starter series, selects it and returns a reference into the model.
  // StartLine -1 tells that it replaces no lines, and EndLine takes the insert position.
  TEditorGraph& fresh = prose.NewGraphAtCursor();
  EXPECT_EQ(prose.SelectedGraph, 0);
  EXPECT_EQ(fresh.StartLine, -1);
  EXPECT_EQ(fresh.EndLine, 6);
  ASSERT_EQ(fresh.Series.size(), 1u);
  EXPECT_EQ(fresh.Series[0]->Arguments, "[0 1], [0 1]");
  EXPECT_EQ(fresh.Series[0]->LineIndex, -1);
  const std::string applied = prose.ApplyGraph(0);
  // A new graph starts with the grid on, unlike a graph read from a block without a grid command,
  // which is written with "grid off;".
  const std::string block = JoinLines({
      ">>",
      "figure;",
      "hold on;",
      "plot([0 1], [0 1], " + Defaults + ");",
      "grid on;",
      "title(\"\");",
      "xlabel(\"\");",
      "ylabel(\"\");",
      "axis(\"normal\");",
      "legend(\"off\");",
      "colorbar off;",
      "plotsize(180, 110);",
      "hold off;",
      "<<",
  });
  // The insertion point is after 67 characters, at the end of the second prose line, so the first
  // 60 lie wholly before it and must be unchanged.
  EXPECT_EQ(applied.substr(0, 60), doc.substr(0, 60));
  EXPECT_NE(applied.find("second prose line\n" + block + "\n>> hidden\n"), std::string::npos) << applied;
  // The length shows that nothing besides the block was added, for instance no extra blank line
  // around it.
  EXPECT_EQ(applied.size(), doc.size() + block.size());

  // Inside a block without brackets, after the loop.
  TPlotEditModel loop(doc, 11);
  loop.NewGraphAtCursor();
  const std::string inLoop = loop.ApplyGraph(0);
  // Cuts off the three characters of the opening ">>" line and the three of the closing "<<" line.
  // Inside an existing block these brackets would end that block early.
  const std::string bare = block.substr(3, block.size() - 6);
  EXPECT_NE(inLoop.find("\nend\n" + bare + "b = 2;\n<<\n"), std::string::npos) << inLoop;

  // An empty document gets the block as its only text.
  TPlotEditModel empty("", 3);
  // The caret 3 is brought back to 0, although there is no text to stand on.
  EXPECT_EQ(empty.CursorLine, 0);
  EXPECT_EQ(empty.InsertLine, 0);
  empty.NewGraphAtCursor();
  EXPECT_EQ(empty.ApplyGraph(0), block);
}

TEST(PlotEditModel, CaretSelectsTheGraphItIsIn) {
  const std::string text = JoinLines({">>", "x = 1;", "plot(x, x);", "title(\"A\");", "", "plot(x, 2*x);", "<<"});
  const std::pair<int32_t, int32_t> cases[] = {{0, -1}, {1, -1}, {2, 0}, {3, 0}, {4, 0}, {5, 1}, {6, -1}};
  for (const auto& [cursor, selected] : cases) {
    TPlotEditModel model(text, cursor);
    EXPECT_EQ(model.SelectedGraph, selected) << cursor;
  }
}

TEST(PlotEditModel, LineEndsAndByteOrderMark) {
  // The byte order mark stands directly before the "---", and the front matter must be recognised
  // all the same. A hex escape takes in as many hex digits as follow it, so text starting with one
  // of those here would need a separate literal; the dash ends the escape.
  const std::string text = "\xEF\xBB\xBF---\r\ntitle: T\r\n---\r\n>>\r\nplot(x, y)\r\n<<\r\nEnd";
  TPlotEditModel model(text, 1);
  ASSERT_EQ(model.Lines.size(), 7u);
  EXPECT_EQ(model.InsertLine, 3);  // after the front matter
  ASSERT_EQ(model.Graphs.size(), 1u);
  EXPECT_EQ(model.Graphs[0]->StartLine, 4);
  const std::string applied = model.ApplyGraph(0);
  // The 31 characters are the mark with 3 bytes, then lines of 4, 9, 4, 3 and 8 with their
  // newlines. The mark is kept and the carriage returns are gone.
  EXPECT_EQ(applied.substr(0, 31), "\xEF\xBB\xBF---\ntitle: T\n---\n>>\nfigure;\n");
  // The source has no newline after "End", but the written text gets one.
  EXPECT_EQ(applied.substr(applied.size() - 17), "hold off;\n<<\nEnd\n");
}

// ---- line bookkeeping ------------------------------------------------------------------------

TEST(PlotEditModel, ReplaceLinesShiftsEverything) {
  const std::string text = JoinLines({
      ">>",            // 0
      "v = [1 2];",    // 1
      "w = 3;",        // 2
      "figure;",       // 3
      "plot(v, v);",   // 4
      "title(\"T\");", // 5
      "<<",            // 6
      "Tail",          // 7
  });
  TPlotEditModel model(text, 7);
  ASSERT_EQ(model.Graphs.size(), 1u);
  ASSERT_EQ(model.InsertLine, 8);
  // Both bounds are inclusive, so one line is replaced by three and the numbers behind it grow by
  // two: the graph's start goes from 3 to 5, its end from 6 to 8, and the caret from 7 to 9.
  model.ReplaceLines(1, 1, {"v = zeros(1, 2);", "v(1, 1:2) = [1, 2];", "v"});
  const TEditorGraph& g = *model.Graphs[0];
  EXPECT_EQ(model.Lines.size(), 10u);
  EXPECT_EQ(model.Lines[3], "v");
  EXPECT_EQ(g.StartLine, 5);
  EXPECT_EQ(g.EndLine, 8);
  EXPECT_EQ(g.InsertLine, 8);
  EXPECT_THAT(g.OwnedLines, ElementsAre(5, 6, 7));
  EXPECT_EQ(g.Series[0]->LineIndex, 6);
  EXPECT_EQ(model.CursorLine, 9);
  EXPECT_EQ(model.InsertLine, 10);

  // Shrinking a range that holds owned lines drops them.
  model.ReplaceLines(6, 7, {"plot(v, 2*v);"});
  EXPECT_THAT(g.OwnedLines, ElementsAre(5));
  EXPECT_EQ(g.EndLine, 7);
  EXPECT_EQ(g.Series[0]->LineIndex, 6);  // inside the range: untouched

  // The document now has 9 lines, so 8 is the last valid index. The pairs cover a negative start,
  // a reversed range, an end past the last line and a start past it.
  const std::pair<int32_t, int32_t> bad[] = {{-1, 0}, {3, 2}, {0, 9}, {9, 9}};
  for (const auto& [first, last] : bad) {
    try {
      model.ReplaceLines(first, last, {});
      ADD_FAILURE() << first << ".." << last;
    } catch (const EPlotEditError& e) {
      EXPECT_STREQ(e.what(), "Invalid definition range");
    }
  }
}

TEST(PlotEditModel, FindDefinitionLine) {
  const std::string text = JoinLines({
      "a = 99",                       // 0  prose, not a block
      ">>",                           // 1
      "a = 1;",                       // 2
      "function y = g(x)",            // 3
      "  a = 5;",                     // 4  inside a function: skipped
      "end",                          // 5
      "a = 2; % m % Width",           // 6
      "if a > 1",                     // 7
      "  b = 1;",                     // 8
      "end",                          // 9
      "% a = 7;",                     // 10 comment
      "ab = 3;",                      // 11
      "f = @(x) a*x;",                // 12
      "<<",                           // 13
      ">>",                           // 14
      "plot(x, f(x));",               // 15
      "c = 1;",                       // 16 after the graph
      "<<",                           // 17
  });
  TPlotEditModel model(text, 15);
  ASSERT_EQ(model.SelectedGraph, 0);
  const std::pair<const char*, int32_t> cases[] = {
      {"a", 6}, {"b", -1}, {"ab", 11}, {"f", 12}, {"c", -1}, {"y", -1}, {"A", -1},
  };
  for (const auto& [name, line] : cases) EXPECT_EQ(model.FindDefinitionLine(name, 0), line) << name;
  // Without a graph, up to the insert line (the caret line here).
  EXPECT_EQ(model.FindDefinitionLine("c", -1), -1);
  TPlotEditModel atEnd(text, 17);
  EXPECT_EQ(atEnd.FindDefinitionLine("c", -1), 16);
  // The text up to the insert position is the whole document except its last line, the closing
  // "<<".
  EXPECT_EQ(atEnd.TextBefore(-1).size(), text.size() - std::string("<<\n").size());
  EXPECT_EQ(atEnd.TextBefore(0), text.substr(0, text.find("plot(x, f(x));")));
  // There is one graph, so index 5 names none and is treated like -1: the text runs to the insert
  // position.
  EXPECT_EQ(atEnd.TextBefore(5), atEnd.TextBefore(-1));
}

}  // namespace
