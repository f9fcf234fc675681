// Plot statement helpers, one series read and written, and a graph's setting lines.
#include "ploteditor/PlotEditModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace {

// ---- helpers ------------------------------------------------------------------------

TEST(PlotStatementHelpers, QuoteStripAndCommandWord) {
  // Quoting wraps the text in double quotes and doubles the ones inside, so say "hi" ends in three
  // quotes: the doubled inner one and then the closing one. Empty text still gives a pair of
  // quotes.
  EXPECT_EQ(QuotePlotString(""), "\"\"");
  EXPECT_EQ(QuotePlotString("Loads"), "\"Loads\"");
  EXPECT_EQ(QuotePlotString("say \"hi\""), "\"say \"\"hi\"\"\"");

  // Outer blanks go first and then a single semicolon, which is why the first line loses its ";"
  // although blanks follow it, while "x = 1;;" keeps one of its two.
  EXPECT_EQ(StripStatement("  plot(x, y);  "), "plot(x, y)");
  EXPECT_EQ(StripStatement("\tx = 1;;"), "x = 1;");
  EXPECT_EQ(StripStatement("hold on"), "hold on");

  // Pairs of a line and the word expected from it. The word comes back in lower case, and it is
  // empty where the line must not be taken for a command: an assignment to title would otherwise
  // pass for the title command, whereas x can be returned as it is.
  const std::pair<const char*, const char*> words[] = {
      {"plot(x, y);", "plot"},
      {"  PLOT(x, y)", "plot"},
      {"figure;", "figure"},
      {"hold on;", "hold"},
      {"Grid on", "grid"},
      {"if (x > 1)", "if "},          // the blank before "(" stays
      {"if x > 1", "if"},
      {"endfunction", "endfunction"},
      {"x = 3;", "x"},
      {"title = 3;", ""},             // a variable named like a plot command
      {"plot x y", ""},               // command syntax is no plot command
      {"(a)", ""},
  };
  for (const auto& [line, word] : words) EXPECT_EQ(CommandWord(line), word) << line;
}

TEST(PlotStatementHelpers, SliderStepCount) {
  // The count is the range divided by the step, rounded up: 2500 / 0.25 gives 10000, the largest
  // count accepted, and 1 / 0.3 = 3.33 gives 4. A range far smaller than the step still gives one
  // step.
  EXPECT_EQ(SliderStepCount(0, 2500, 0.25), 10000);
  EXPECT_EQ(SliderStepCount(0, 1, 0.3), 4);
  EXPECT_EQ(SliderStepCount(0, 1e-9, 1), 1);
  EXPECT_EQ(SliderStepCount(-5, 5, 1), 10);

  const std::string bounds = "Use finite, increasing parameter bounds and a positive step";
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Rows of minimum, maximum and step: equal and reversed bounds, a zero and a negative step, then
  // values that are not finite. NaN needs a test of its own in the function, because a comparison
  // such as maximum <= minimum is false for it.
  const double badBounds[][3] = {{1, 1, 0.1}, {2, 1, 0.1}, {0, 1, 0}, {0, 1, -1}, {nan, 1, 0.1}, {0, inf, 0.1},
                                 {0, 1, nan}};
  for (const auto& b : badBounds) {
    try {
      SliderStepCount(b[0], b[1], b[2]);
      ADD_FAILURE() << b[0] << " " << b[1] << " " << b[2];
    } catch (const EPlotEditError& e) {
      // One side is a std::string, so this compares the characters. Two plain char pointers would
      // be compared as addresses, hence EXPECT_STREQ for the literal further down.
      EXPECT_EQ(e.what(), bounds);
    }
  }
  try {
    // 2500.25 / 0.25 is 10001 steps, one more than the limit. The bounds themselves are valid, so
    // the other message is expected.
    SliderStepCount(0, 2500.25, 0.25);
    ADD_FAILURE();
  } catch (const EPlotEditError& e) {
    EXPECT_STREQ(e.what(), "A slider supports at most 10000 steps; increase the step.");
  }
}

// ---- reading a series ------------------------------------------------------------------

struct TSeriesCase {
  const char* Command;
  const char* Kind;
  // The data expressions that remain once the style text, the name/value pairs and a trailing size
  // or count have moved to the properties. For line they are the xdata and ydata values joined as
  // "X, Y".
  const char* Arguments;
  std::map<std::string, std::string> Expected;  // property values as stored; "" = absent
};

TEST(EditorSeries, ReadsKindArgumentsAndProperties) {
  // Expected names just the properties a case is about; the first case pins the defaults of plot.
  // In a style text the first colour and marker win, so "gr:s*" gives g and s, and "-." is one
  // line style whereas "b.-" is a dot marker with a solid line. The scatter size is an area, so 20
  // is stored as the unevaluated text sqrt(20). Positional numbers become bins or levels according
  // to the kind.
  const TSeriesCase cases[] = {
      {"plot(x, y)", "plot", "x, y",
       {{"color", "\"blue\""}, {"linewidth", "1.5"}, {"linestyle", "\"-\""}, {"marker", "\"none\""},
        {"markersize", "6"}, {"facealpha", "1"}}},
      {"plot(x, y, \"r--\");", "plot", "x, y",
       {{"color", "\"r\""}, {"linestyle", "\"--\""}, {"marker", "\"none\""}}},
      {"plot(x, y, \"-.\")", "plot", "x, y", {{"linestyle", "\"-.\""}, {"marker", "\"none\""}, {"color", "\"blue\""}}},
      {"plot(x, y, \"b.-\")", "plot", "x, y", {{"color", "\"b\""}, {"marker", "\".\""}, {"linestyle", "\"-\""}}},
      {"plot(x, y, \"o\")", "plot", "x, y", {{"marker", "\"o\""}, {"linestyle", "\"none\""}}},
      {"plot(x, y, \"gr:s*\")", "plot", "x, y", {{"color", "\"g\""}, {"marker", "\"s\""}, {"linestyle", "\":\""}}},
      // A colour alone keeps the kind's line, as the interpreter draws it; with a marker, no line.
      {"plot(x, y, 'k')", "plot", "x, y", {{"color", "\"k\""}, {"linestyle", "\"-\""}, {"marker", "\"none\""}}},
      {"stem(x, y, 'r')", "stem", "x, y", {{"color", "\"r\""}, {"linestyle", "\"-\""}}},
      {"plot(x, y, 'ro')", "plot", "x, y", {{"color", "\"r\""}, {"marker", "\"o\""}, {"linestyle", "\"none\""}}},
      {"scatter(x, y, 20)", "scatter", "x, y",
       {{"markersize", "sqrt(20)"}, {"linestyle", "\"none\""}, {"marker", "\"o\""}}},
      {"scatter(x, y, \"red\")", "scatter", "x, y", {{"color", "\"red\""}, {"linestyle", "\"none\""}}},
      {"scatter(x, y, \"r\")", "scatter", "x, y", {{"color", "\"r\""}, {"linestyle", "\"none\""}}},
      {"scatter(x, y, \"--\")", "scatter", "x, y", {{"color", "\"blue\""}, {"linestyle", "\"--\""}}},
      {"hist(d, 20)", "hist", "d", {{"bins", "20"}, {"linestyle", "\"none\""}}},
      {"contour(Z, 10)", "contour", "Z", {{"levels", "10"}, {"linestyle", "\"-\""}}},
      {"contour(X, Y, Z, 5)", "contour", "X, Y, Z", {{"levels", "5"}}},
      {"contour(X, Y, Z)", "contour", "X, Y, Z", {{"levels", ""}}},
      {"bar(x, y, \"stacked\")", "bar", "x, y", {{"layout", "\"stacked\""}, {"linestyle", "\"none\""}}},
      {"fill(x, y, \"g\")", "fill", "x, y", {{"facecolor", "\"g\""}, {"color", "\"blue\""}}},
      {"plot(x, y, \"Color\", \"red\", \"LineWidth\", 3)", "plot", "x, y",
       {{"color", "\"red\""}, {"linewidth", "3"}}},
      {"plot(t, f(t, [1 2]), \"displayname\", \"it's \"\"A\"\"\")", "plot", "t, f(t, [1 2])",
       {{"displayname", "\"it's \"\"A\"\"\""}}},
      {"stem(x, y, \"r\", \"marker\", \"o\")", "stem", "x, y", {{"color", "\"r\""}, {"marker", "\"o\""}}},
      {"line(\"xdata\", [0 1], \"ydata\", [0 2])", "line", "[0 1], [0 2]", {{"xdata", ""}, {"ydata", ""}}},
      {"imagesc(Z)", "imagesc", "Z", {{"linestyle", "\"none\""}}},
  };
  for (const TSeriesCase& c : cases) {
    SCOPED_TRACE(c.Command);
    // The line number is arbitrary; the constructor has to keep it unchanged, since it ties the
    // series to its statement in the document.
    TEditorSeries s(c.Command, 7);
    EXPECT_EQ(s.LineIndex, 7);
    EXPECT_EQ(s.Kind, c.Kind);
    EXPECT_EQ(s.Arguments, c.Arguments);
    for (const auto& [name, value] : c.Expected) {
      EXPECT_EQ(s.Properties.Get(name), value) << name;
      // Get returns empty text both for an absent property and for one set to nothing, so Has is
      // needed to prove the absence. Reading stores no empty values in these cases.
      EXPECT_EQ(s.Properties.Has(name), !value.empty()) << name;
    }
    for (const auto& [name, value] : s.Properties.Entries()) EXPECT_EQ(name, [&] {
        std::string lower = name;
        // The cast to unsigned char is required because std::tolower is undefined for negative
        // values, which a plain char can hold.
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return lower;
      }()) << "names are stored in lower case";
  }
}

TEST(EditorSeries, ReadErrors) {
  // The constructor throws instead of leaving a half-read series. A missing closing quote swallows
  // the parenthesis and so counts as unbalanced. After the style text "r" the rest must be
  // name/value pairs, so the 2 is refused as a name. Messages give the property in lower case even
  // where the command wrote "Color".
  const std::pair<const char*, const char*> cases[] = {
      {"plot x y", "Use a parenthesized plot command"},
      {"plot(x, y) + 1", "Use a parenthesized plot command"},
      {"plot(x, y, \"Color\", red)", "color requires a quoted string"},
      {"plot(x, y, \"marker\", 1)", "marker requires a quoted string"},
      {"bar(x, y, \"layout\", grouped)", "layout requires a quoted string"},
      {"plot(x, y, \"color\", \"red)", "Unbalanced command arguments"},
      {"plot(x, [1 2)", "Unbalanced command arguments"},
      {"plot(x, y, \"r\", 2, 3)", "Expected a quoted string"},
      {"plot(x, , \"r\")", "Expected a quoted string"},
      {"line(\"xdata\", [0 1])", "A line command requires \"xdata\" and \"ydata\" values."},
      {"line(x, y)", "A line command requires \"xdata\" and \"ydata\" values."},
  };
  for (const auto& [command, message] : cases) {
    try {
      TEditorSeries s(command, 0);
      ADD_FAILURE() << command << " was read";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), message) << command;
    }
  }
}

// ---- writing a series ---------------------------------------------------------------------

TEST(EditorSeries, WritesEveryPropertyInListOrder) {
  // The written order is that of the property list, not of the source: displayname comes before
  // linewidth in the second command and after facealpha in its result. Fill takes its face colour
  // as the third argument and falls back to "blue" there. Counts given by position, such as the 20
  // of hist, come back as named pairs.
  const std::pair<const char*, const char*> cases[] = {
      {"plot(x, y)",
       "plot(x, y, \"color\", \"blue\", \"linewidth\", 1.5, \"linestyle\", \"-\", \"marker\", \"none\", "
       "\"markersize\", 6, \"facealpha\", 1);"},
      {"plot(x, y, \"r--o\", \"displayname\", \"Load \"\"A\"\"\", \"linewidth\", 2)",
       "plot(x, y, \"color\", \"r\", \"linewidth\", 2, \"linestyle\", \"--\", \"marker\", \"o\", "
       "\"markersize\", 6, \"facealpha\", 1, \"displayname\", \"Load \"\"A\"\"\");"},
      {"fill(x, y, \"g\")",
       "fill(x, y, \"g\", \"color\", \"blue\", \"linewidth\", 1.5, \"linestyle\", \"none\", \"marker\", \"none\", "
       "\"markersize\", 6, \"facealpha\", 1);"},
      {"fill(x, y)",
       "fill(x, y, \"blue\", \"color\", \"blue\", \"linewidth\", 1.5, \"linestyle\", \"none\", \"marker\", "
       "\"none\", \"markersize\", 6, \"facealpha\", 1);"},
      {"line(\"xdata\", [0 1], \"ydata\", [0 2])",
       "line(\"xdata\", [0 1], \"ydata\", [0 2], \"color\", \"blue\", \"linewidth\", 1.5, \"linestyle\", \"-\", "
       "\"marker\", \"none\", \"markersize\", 6, \"facealpha\", 1);"},
      {"scatter(x, y, 20)",
       "scatter(x, y, \"color\", \"blue\", \"linewidth\", 1.5, \"linestyle\", \"none\", \"marker\", \"o\", "
       "\"markersize\", sqrt(20), \"facealpha\", 1);"},
      {"hist(d, 20);",
       "hist(d, \"color\", \"blue\", \"linewidth\", 1.5, \"linestyle\", \"none\", \"marker\", \"none\", "
       "\"markersize\", 6, \"facealpha\", 1, \"bins\", 20);"},
  };
  for (const auto& [command, written] : cases) {
    TEditorSeries s(command, 3);
    EXPECT_EQ(s.ToCommand(), written) << command;
    // The written form reads back to itself.
    TEditorSeries again(s.ToCommand(), 3);
    // A second pass shows changes that would pile up with each save, for example sqrt(20) wrapped
    // in another sqrt or the quotes of the display name doubled again.
    EXPECT_EQ(again.ToCommand(), written) << command;
    EXPECT_EQ(again.Arguments, s.Arguments) << command;
  }
}

TEST(EditorSeries, EmptyValueStaysButIsNotWritten) {
  TEditorSeries s("plot(x, y, \"displayname\", \"A\")", 0);
  // The name is given with a capital to show that Set finds the stored "marker" whatever the case,
  // and replaces it instead of adding a second entry.
  s.Properties.Set("Marker", "");
  s.Properties.Set("displayname", "\"B\"");
  ASSERT_TRUE(s.Properties.Has("marker"));
  // Index 3 follows color, linewidth and linestyle. An emptied property keeps its place, so a
  // value set later is written in the usual order.
  EXPECT_EQ(s.Properties.Entries()[3].first, "marker");  // kept in place
  // The pair with the empty value is left out altogether; writing the name without a value would
  // shift the pairs after it.
  EXPECT_EQ(s.ToCommand(),
            "plot(x, y, \"color\", \"blue\", \"linewidth\", 1.5, \"linestyle\", \"-\", \"markersize\", 6, "
            "\"facealpha\", 1, \"displayname\", \"B\");");
}

TEST(EditorSeries, LineDataErrorsOnWrite) {
  TEditorSeries s("line(\"xdata\", [0 1], \"ydata\", [0 2])", 0);
  // The blank inside "[0 1]" does not separate arguments, so that text is one expression and the
  // count is wrong. "a, " does split into two, the second of them blank, and gets the other
  // message.
  const std::pair<const char*, const char*> cases[] = {
      {"[0 1]", "Line data requires two expressions: X, Y. Example: [0 1], [0 1]."},
      {"a, b, c", "Line data requires two expressions: X, Y. Example: [0 1], [0 1]."},
      {"a, ", "Line data requires both X and Y expressions. Example: [0 1], [0 1]."},
      {"[0 1", "Unbalanced command arguments"},
  };
  for (const auto& [arguments, message] : cases) {
    // Arguments can be replaced after reading, so the split and its checks have to run again on
    // each write. One series serves all cases.
    s.Arguments = arguments;
    try {
      s.ToCommand();
      ADD_FAILURE() << arguments;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), message) << arguments;
    }
  }
}

TEST(EditorSeries, CloneHasNoLineAndTheSameCommand) {
  TEditorSeries s("errorbar(x, y, e, \"k\")", 12);
  std::unique_ptr<TEditorSeries> copy = s.Clone();
  // -1 means that no document line belongs to the series. Had the copy kept 12, two series would
  // claim the same statement.
  EXPECT_EQ(copy->LineIndex, -1);
  EXPECT_EQ(copy->Kind, "errorbar");
  EXPECT_EQ(copy->Arguments, "x, y, e");
  EXPECT_EQ(copy->ToCommand(), s.ToCommand());
}

// ---- a graph's setting lines ----------------------------------------------------------------

TEST(EditorGraph, DefaultSettingsGiveEightLines) {
  TEditorGraph g;
  // A graph that was not read from a document has no position yet, and -1 marks that for all three
  // line numbers.
  EXPECT_EQ(g.StartLine, -1);
  EXPECT_EQ(g.EndLine, -1);
  EXPECT_EQ(g.InsertLine, -1);
  // Title and axis labels are written even when empty, while units, scales and limits are left out
  // until they have a value.
  const std::vector<std::string> expected = {
      "grid on;",         "title(\"\");",        "xlabel(\"\");",  "ylabel(\"\");",
      "axis(\"normal\");", "legend(\"off\");", "colorbar off;", "plotsize(180, 110);",
  };
  EXPECT_EQ(g.AxisCommands(), expected);
}

TEST(EditorGraph, EverySettingInFixedOrder) {
  TEditorGraph g;
  g.Grid = false;
  g.Title = "Beam \"B1\"";
  g.XLabel = "x";
  g.YLabel = "M";
  g.XUnit = "m";
  g.YUnit = "kN*m";
  g.XScale = "linear";
  g.YScale = "log";
  // Limits and plot size are expressions and go into the command as typed, so both "[0 10]" and
  // "[1, 100]" keep their form. Titles, labels, units and scales are quoted.
  g.XLim = "[0 10]";
  g.YLim = "[1, 100]";
  g.AxisEqual = true;
  g.LegendVisible = true;
  g.LegendLocation = "southwest";
  g.Colorbar = true;
  g.PlotSize = "120, 80";
  // The eight default lines plus units, scales and limits for two axes make fourteen. A visible
  // legend writes its location in place of "off".
  const std::vector<std::string> expected = {
      "grid off;",
      "title(\"Beam \"\"B1\"\"\");",
      "xlabel(\"x\");",
      "ylabel(\"M\");",
      "xunit(\"m\");",
      "yunit(\"kN*m\");",
      "xscale(\"linear\");",
      "yscale(\"log\");",
      "xlim([0 10]);",
      "ylim([1, 100]);",
      "axis(\"equal\");",
      "legend(\"location\", \"southwest\");",
      "colorbar on;",
      "plotsize(120, 80);",
  };
  EXPECT_EQ(g.AxisCommands(), expected);
}

}  // namespace
