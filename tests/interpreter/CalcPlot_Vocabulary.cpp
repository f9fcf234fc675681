// Plot command words and arguments, colours, escaping, and the figure commands with their limits.

#include "CalcPlot_TestSupport.h"

// Plot kinds are a subset of the command words: "grid" is a command but not a kind, while drawing
// words such as "contour" are kinds. Mixed-case spellings match too, and an empty word is refused.
TEST(CalcPlotVocabulary, KindsAndCommandWords) {
  EXPECT_TRUE(IsPlotKind("plot"));
  EXPECT_TRUE(IsPlotKind("NVParametric"));
  EXPECT_TRUE(IsPlotKind("contour"));
  EXPECT_FALSE(IsPlotKind("grid"));
  EXPECT_TRUE(IsPlotCommandName("grid"));
  EXPECT_TRUE(IsPlotCommandName("YScale"));
  EXPECT_TRUE(IsPlotCommandName("errorbar"));
  EXPECT_FALSE(IsPlotCommandName("disp"));
  EXPECT_FALSE(IsPlotCommandName(""));
}

// The parser returns the lower-case command word, or "" when the line is not a plot command. Text
// after the closing parenthesis disqualifies a line, so "plot(x, y) + 1" stays an expression. An
// unclosed "plot(x" still yields "plot", which lets execution report the missing parenthesis.
// Without parentheses, the words shown need a fitting argument: on or off for grid and colorbar, a
// quoted string for title and legend. Only figure may stand bare.
TEST(CalcPlotVocabulary, ParsePlotCommandName) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"plot(x, y);", "plot"},
      {"  plot (x, y)  ", "plot"},
      {"PLOT(x)", "plot"},
      {"plot(x, y) + 1", ""},
      {"plot = 3", ""},
      {"title = 2", ""},
      {"plot(x", "plot"},                  // fails later: missing parenthesis
      {"plot(f(a), ')')", "plot"},         // bracket inside a literal
      {"plot(x', y')", "plot"},            // transposes, not literals
      {"title('it''s (a')", "title"},      // doubled quote stays in the literal
      {"grid on", "grid"},
      {"grid ON", "grid"},
      {"grid", ""},
      {"grid maybe", ""},
      {"hold", ""},
      {"hold()", "hold"},
      {"colorbar off", "colorbar"},
      {"figure", "figure"},
      {"figure 1", ""},
      {"title 'Forces'", "title"},
      {"legend \"a\", \"b\"", "legend"},
      {"xlabel x", ""},
      {"xlim [0 1]", ""},
      {"plotsize 10", ""},
      {"plot x", ""},
      {"disp(x)", ""},
      {"plotter(x)", ""},
  };
  // The line is streamed into the failure message because the whole table shares this one
  // assertion.
  for (const auto& [line, word] : cases) EXPECT_EQ(ParsePlotCommandName(line), word) << line;
}

// Splitting happens only at commas outside brackets and quotes. Pieces lose their surrounding
// blanks but keep their quotes, with doubled quotes still doubled; ParseQuotedArgument is what
// collapses them. A quote directly after a name is a transpose, so "x', y'" is two arguments and
// not one literal.
TEST(CalcPlotVocabulary, SplitCommandArguments) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitCommandArguments("x, [1, 2], f(a, b), 'a, b'"), (V{"x", "[1, 2]", "f(a, b)", "'a, b'"}));
  EXPECT_EQ(SplitCommandArguments("x', y'"), (V{"x'", "y'"}));
  EXPECT_EQ(SplitCommandArguments("'it''s, here', 2"), (V{"'it''s, here'", "2"}));
  EXPECT_EQ(SplitCommandArguments("\"say \"\"hi\"\"\", 'b'"), (V{"\"say \"\"hi\"\"\"", "'b'"}));
  // Blank text means no arguments at all, whereas a comma always separates two, even when one is
  // empty: "a," gives "a" and "".
  EXPECT_EQ(SplitCommandArguments(""), V{});
  EXPECT_EQ(SplitCommandArguments("   "), V{});
  EXPECT_EQ(SplitCommandArguments("a,"), (V{"a", ""}));
  EXPECT_EQ(SplitCommandArguments(" a , , b "), (V{"a", "", "b"}));
  for (const char* bad : {"f(a", "a)", "[1, 2", "'open", "x]"}) {
    // EXPECT_THROW checks only the exception type, so the inner handler compares the message
    // first.
    EXPECT_THROW(
        {
          try {
            SplitCommandArguments(bad);
          } catch (const ECalcError& e) {
            EXPECT_STREQ(e.what(), "Unbalanced command arguments");
            // Rethrowing is needed because EXPECT_THROW would otherwise see a statement that threw
            // nothing and fail.
            throw;
          }
        },
        ECalcError)
        << bad;
  }
}

// Only a doubled copy of the enclosing quote collapses to one character; the other kind of quote
// is ordinary text. The argument must begin and end with the same quote, and blanks outside it are
// rejected, so callers have to trim first.
TEST(CalcPlotVocabulary, ParseQuotedArgument) {
  EXPECT_EQ(ParseQuotedArgument("'it''s'"), "it's");
  EXPECT_EQ(ParseQuotedArgument("\"a \"\"b\"\"\""), "a \"b\"");
  EXPECT_EQ(ParseQuotedArgument("''"), "");
  EXPECT_EQ(ParseQuotedArgument("'a\"b'"), "a\"b");
  for (const char* bad : {"", "'", "abc", "'abc\"", " 'abc'", "'abc' "}) {
    try {
      ParseQuotedArgument(bad);
      // Reached only when the bad input was accepted without an exception.
      ADD_FAILURE() << bad;
    } catch (const ECalcError& e) {
      EXPECT_STREQ(e.what(), "Expected a quoted string") << bad;
    }
  }
}

// Names match in any case and map to fixed hex values, while a #RRGGBB value comes back with its
// letter case unchanged. The two messages separate the failures: "#12345" has the wrong length and
// gets the general hint, but "#12345G" has the right shape and fails on its last digit.
TEST(CalcPlotVocabulary, PlotColorToHex) {
  const std::vector<std::pair<std::string, std::string>> named{
      {"RED", "#d62728"},   {"r", "#d62728"},     {"Green", "#228833"}, {"b", "#1765b3"},
      {"black", "#111111"}, {"m", "#aa33aa"},     {"cyan", "#009999"},  {"y", "#c09000"},
      {"w", "#ffffff"},     {"grey", "#808080"},  {"GRAY", "#808080"},  {"orange", "#e68613"},
      {"#A0b1C2", "#A0b1C2"}};
  for (const auto& [name, hex] : named) EXPECT_EQ(PlotColorToHex(name), hex) << name;
  const std::vector<std::pair<std::string, std::string>> bad{
      {"#12345", "Use a named color or #RRGGBB"},
      {"12345678", "Use a named color or #RRGGBB"},
      {" red", "Use a named color or #RRGGBB"},
      {"purple", "Use a named color or #RRGGBB"},
      {"#12345G", "Invalid hexadecimal color"},
  };
  for (const auto& [name, message] : bad) {
    try {
      PlotColorToHex(name);
      ADD_FAILURE() << name;
    } catch (const ECalcError& e) {
      EXPECT_EQ(std::string(e.what()), message) << name;
    }
  }
}

// Text is escaped exactly once per call and existing entities are not recognised, so "&amp;"
// becomes "&amp;amp;". In the control character case the length 13 takes in the literal's
// terminating NUL after its 12 characters, so NUL must be dropped as well. The literal is split
// after \x01 because a following "b" would be read as another hex digit.
TEST(CalcPlotVocabulary, XmlEscapeKeepsTheTextValidXml) {
  EXPECT_EQ(XmlEscape("a & b < c > d \"e\" 'f'"), "a &amp; b &lt; c &gt; d &quot;e&quot; 'f'");
  EXPECT_EQ(XmlEscape("&amp;"), "&amp;amp;");
  // C0 controls are not allowed in XML 1.0; tab, LF and CR are.
  EXPECT_EQ(XmlEscape(std::string("a\x01" "b\x1f" "c\td\ne\rf\x7f", 13)), "abc\td\ne\rf\x7f");
  EXPECT_EQ(XmlEscape("\xce\xbc m"), "\xce\xbc m");  // UTF-8 passes unchanged
}

// ---- statements ---------------------------------------------------------------

TEST(CalcPlotStatements, RecognitionAndShadowingVariables) {
  TPlotBench b;
  EXPECT_TRUE(b.Command("grid on"));
  EXPECT_TRUE(b.Plot.Grid);
  EXPECT_TRUE(b.Command("grid off"));
  EXPECT_FALSE(b.Plot.Grid);
  for (const char* on : {"grid ON", "grid()", "grid(on)"}) {
    // Switched off before each spelling, so that a pass proves this very command turned the grid
    // on.
    b.Plot.Grid = false;
    EXPECT_TRUE(b.Command(on)) << on;
    EXPECT_TRUE(b.Plot.Grid) << on;
  }
  // False means the line was not taken as a plot command; an error means it was taken and its
  // argument then refused.
  EXPECT_FALSE(b.Command("grid"));
  EXPECT_EQ(b.Error("grid(\"on\")"), "grid requires on or off");
  EXPECT_EQ(b.Error("hold(maybe)"), "hold requires on or off");
  EXPECT_FALSE(b.Command("plot(1, 2) + 1"));

  // A variable named like a command hides that command in both its quoted and its parenthesised
  // form, while other commands keep working. The assignment is visible to the plot because Program
  // and Command share the same Engine.
  b.Define("title = 2");
  EXPECT_FALSE(b.Command("title 'x'"));
  EXPECT_FALSE(b.Command("title('x')"));
  EXPECT_TRUE(b.Command("xlabel('x')"));
  EXPECT_EQ(b.Error("plot(1, 2"), "Missing command parenthesis");
}

TEST(CalcPlotStatements, TextsScalesAndAxisModes) {
  TPlotBench b;
  EXPECT_TRUE(b.Command("title('Forces \"F\"')"));
  EXPECT_EQ(b.Plot.Title, "Forces \"F\"");
  EXPECT_TRUE(b.Command("xlabel \"Span\""));
  EXPECT_EQ(b.Plot.XLabel, "Span");
  EXPECT_TRUE(b.Command("ylabel('it''s')"));
  EXPECT_EQ(b.Plot.YLabel, "it's");
  EXPECT_EQ(b.Error("title('a', 'b')"), "title requires one quoted string");
  EXPECT_EQ(b.Error("title(a)"), "Expected a quoted string");
  EXPECT_TRUE(b.Command("xscale('log')"));
  EXPECT_TRUE(b.Plot.XLog);
  EXPECT_TRUE(b.Command("xscale('linear')"));
  EXPECT_FALSE(b.Plot.XLog);
  // The scale word is case-sensitive, unlike command words and on/off.
  EXPECT_EQ(b.Error("yscale('LOG')"), "Axis scale must be linear or log");
  EXPECT_TRUE(b.Command("axis('equal')"));
  EXPECT_TRUE(b.Plot.AxisEqual);
  EXPECT_EQ(b.Error("axis('tight')"), "Use axis(\"equal\") or axis(\"normal\")");
  EXPECT_TRUE(b.Command("axis normal") == false);  // command syntax needs a quote
  EXPECT_TRUE(b.Command("axis 'normal'"));
  EXPECT_FALSE(b.Plot.AxisEqual);
  EXPECT_EQ(b.Error("figure(1)"), "Use figure or figure()");
}

TEST(CalcPlotStatements, FigureResetsButKeepsReferencesAndLimits) {
  TPlotBench b;
  ASSERT_TRUE(b.Command("plot([1 2], [3 4])"));
  ASSERT_TRUE(b.Command("xlim([0 5])"));
  ASSERT_TRUE(b.Command("hold on"));
  ASSERT_TRUE(b.Command("plotsize(100, 100)"));
  EXPECT_TRUE(b.Command("figure()"));
  EXPECT_TRUE(b.Plot.NewFigure);
  EXPECT_FALSE(b.Plot.HasCurves());
  EXPECT_FALSE(b.Plot.Hold);
  // Only the flag is cleared while the old XLim value stays, so XLim means something only when
  // HasXLim is true.
  EXPECT_FALSE(b.Plot.HasXLim);
  EXPECT_EQ(b.Plot.Width, 700);
  EXPECT_EQ(b.Plot.Height, 430);
  EXPECT_EQ(Values(b.Plot.XLim), (std::vector<double>{0, 5}));  // untouched by Reset
  EXPECT_TRUE(b.Command("grid on"));
  EXPECT_FALSE(b.Plot.NewFigure);  // cleared by every statement
}

TEST(CalcPlotStatements, UnitsAndLimits) {
  TPlotBench b;
  b.Define("x = [1 2 3]*m\ny = [4 5 6]*N");
  ASSERT_TRUE(b.Command("plot(x, y)"));
  EXPECT_TRUE(b.Command("xunit('mm')"));
  // The scale is the size of the chosen unit in base units: 0.001 for mm and, below, 1000 for kN.
  EXPECT_DOUBLE_EQ(b.Plot.XScale, 0.001);
  EXPECT_EQ(b.Plot.XUnitText, "mm");
  EXPECT_TRUE(b.Command("yunit('kN')"));
  EXPECT_DOUBLE_EQ(b.Plot.YScale, 1000);
  EXPECT_EQ(b.Error("xunit('s')"), "Incompatible X-axis unit");
  EXPECT_EQ(b.Error("yunit('m')"), "Incompatible Y-axis unit");
  // The unit text is evaluated as an expression, and positivity is tested before dimensions: '0'
  // has no length dimension, yet it gets this message and not the incompatible one.
  EXPECT_EQ(b.Error("xunit('0')"), "Axis unit must be positive");
  EXPECT_EQ(b.Error("xunit('-1*mm')"), "Axis unit must be positive");
  EXPECT_EQ(b.Error("xunit('[1 2]*mm')"), "Axis unit must be positive");

  for (const char* bad : {"xlim([2 1])", "xlim([1 1])", "xlim(5)", "ylim([1 2 3])"}) {
    EXPECT_EQ(b.Error(bad), "Axis limits must be an increasing pair") << bad;
  }
  EXPECT_EQ(b.Error("xlim(1, 2)"), "xlim requires [minimum maximum]");
  EXPECT_EQ(b.Error("ylim()"), "ylim requires [minimum maximum]");
  EXPECT_TRUE(b.Command("ylim([0 10]*kN)"));
  EXPECT_TRUE(b.Plot.HasYLim);
}

TEST(CalcPlotStatements, PlotSize) {
  TPlotBench b;
  // Both ends of the range are allowed. Millimetres are multiplied by 700/180, so 40 gives
  // 155.5556 and 1000 gives 3888.889.
  EXPECT_TRUE(b.Command("plotsize(40, 1000)"));
  EXPECT_NEAR(b.Plot.Width, 155.5556, 1e-4);
  EXPECT_NEAR(b.Plot.Height, 3888.889, 1e-3);
  EXPECT_EQ(b.Error("plotsize(39, 100)"), "Plot dimensions must be between 40 and 1000 mm");
  EXPECT_EQ(b.Error("plotsize(100, 1001)"), "Plot dimensions must be between 40 and 1000 mm");
  EXPECT_EQ(b.Error("plotsize(100)"), "Use plotsize(width_mm,height_mm)");
  EXPECT_EQ(b.Error("plotsize(100*mm, 100)"), "Plot width must be dimensionless");
  EXPECT_EQ(b.Error("plotsize(100, 2*s)"), "Plot height must be dimensionless");
}

TEST(CalcPlotStatements, LegendNamesSeriesInDrawingOrder) {
  TPlotBench b;
  ASSERT_TRUE(b.Command("bar([1 2 3], [4 5 6; 1 2 3]')"));  // two series of three bars
  ASSERT_EQ(b.Plot.Curves.size(), 6u);
  // Each bar is a curve of its own, and only the first bar of a series carries a name. The default
  // number is the curve's index plus one, hence "Series 4" for the second series at index 3.
  EXPECT_EQ(b.Plot.Curves[0].DisplayName, "Series 1");
  EXPECT_EQ(b.Plot.Curves[3].DisplayName, "Series 4");
  EXPECT_TRUE(b.Plot.Curves[1].DisplayName.empty());

  EXPECT_TRUE(b.Command("legend('steel', 'timber')"));
  EXPECT_TRUE(b.Plot.LegendOn);
  EXPECT_EQ(b.Plot.Curves[0].DisplayName, "steel");
  EXPECT_EQ(b.Plot.Curves[3].DisplayName, "timber");

  // Surplus names land on the primitive at their argument position - 1.
  EXPECT_TRUE(b.Command("legend('a', 'b', 'c')"));
  EXPECT_EQ(b.Plot.Curves[2].DisplayName, "c");
  // Beyond every curve they are dropped.
  EXPECT_TRUE(b.Command("legend('a', 'b', 'c', 'd', 'e', 'f', 'g', 'h')"));
  EXPECT_EQ(b.Plot.Curves.size(), 6u);

  EXPECT_TRUE(b.Command("legend('off')"));
  EXPECT_FALSE(b.Plot.LegendOn);
  EXPECT_TRUE(b.Command("legend('location', 'southwest')"));
  EXPECT_TRUE(b.Plot.LegendOn);
  EXPECT_EQ(b.Plot.LegendLocation, "southwest");
  // The name survives both calls above, so 'off' and 'location' were read as options and not as
  // series names.
  EXPECT_EQ(b.Plot.Curves[0].DisplayName, "a");
  EXPECT_EQ(b.Error("legend('Location')"), "Missing legend location");
  EXPECT_EQ(b.Error("legend(a)"), "Expected a quoted string");
  EXPECT_TRUE(b.Command("legend()"));
  EXPECT_TRUE(b.Plot.LegendOn);
}

TEST(CalcPlotStatements, AddCurveChecks) {
  TCalcPlot plot;
  const TQuantity v = TPlotCommand::MakeVector({1, 2}, MakeScalar(0));
  const TQuantity metres = TPlotCommand::MakeVector({1, 2}, MakeScalar(0, {0, 1, 0}));
  // Returns the text of whatever f throws, or "" when it throws nothing.
  const auto message = [&](auto f) {
    try {
      f();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(message([&] { plot.AddCurve("b", "-", "none", 1, MakeScalar(1), v); }),
            "Plot data must be vectors");
  EXPECT_EQ(message([&] { plot.AddCurve("b", "-", "none", 1, MakeArray(2, 2), v); }),
            "Plot data must be vectors");
  EXPECT_EQ(message([&] {
              plot.AddCurve("b", "-", "none", 1, TPlotCommand::MakeVector({1}, MakeScalar(0)), v);
            }),
            "Plot vectors must have the same non-zero length");
  EXPECT_EQ(message([&] { plot.AddCurve("b", "-", "none", 1, MakeArray(1, 0), MakeArray(1, 0)); }),
            "Plot vectors must have the same non-zero length");
  EXPECT_EQ(message([&] { plot.AddCurve("b", "-", "none", 0, v, v); }),
            "Line width must be between 0 and 20");
  EXPECT_EQ(message([&] { plot.AddCurve("b", "-", "none", 20.5, v, v); }),
            "Line width must be between 0 and 20");
  // Makes the next curve index 0. That curve is dimensionless, which is what the metres curve
  // below then conflicts with.
  plot.Curves.clear();
  // A width of exactly 20 is accepted, whereas 0 is not.
  plot.AddCurve("b", "-", "none", 20, v, v);
  EXPECT_EQ(plot.Curves[0].Color, "#1765b3");
  EXPECT_EQ(message([&] { plot.AddCurve("b", "-", "none", 1, metres, v); }),
            "Plot series require compatible axis dimensions");
  EXPECT_EQ(message([&] { plot.AddCurve("purple", "-", "none", 1, v, v); }),
            "Use a named color or #RRGGBB");
}

TEST(CalcPlotStatements, PrimitiveAndPointLimits) {
  TCalcPlot plot;
  const TQuantity v = TPlotCommand::MakeVector({1, 2}, MakeScalar(0));
  for (int i = 0; i < TCalcPlot::MaxCurves; ++i) plot.AddCurve("b", "-", "none", 1, v, v);
  try {
    plot.AddCurve("b", "-", "none", 1, v, v);
    ADD_FAILURE();
  } catch (const ECalcError& e) {
    EXPECT_STREQ(e.what(), "Plot geometry limit is 50000 primitives");
  }
  // The refused curve was not stored.
  EXPECT_EQ(plot.Curves.size(), 50000u);

  // 50,000 curves of 262,144 points would be 13 billion points; the figure
  // stops at two million.
  TCalcPlot big;
  std::vector<double> values(200000, 1.0);
  const TQuantity many = TPlotCommand::MakeVector(values, MakeScalar(0));
  // Ten curves of 200,000 points reach two million exactly, which is still allowed; the two
  // further points exceed it.
  for (int i = 0; i < 10; ++i) big.AddCurve("b", "-", "none", 1, many, many);
  try {
    big.AddCurve("b", "-", "none", 1, v, v);
    ADD_FAILURE();
  } catch (const ECalcError& e) {
    EXPECT_STREQ(e.what(), "Plot data limit is 2000000 points per figure");
  }
  big.Reset();
  big.AddCurve("b", "-", "none", 1, many, many);  // counting starts again
}

TEST(CalcPlotStatements, CancellationStopsPlotting) {
  TPlotBench b;
  CancelToken token;
  // The plot keeps only a pointer, so changing the token's flag takes effect on the next call.
  b.Plot.CancelOwner = &token;
  EXPECT_TRUE(b.Command("plot([1 2], [3 4])"));
  token.requested = true;
  EXPECT_THROW(b.Command("plot([1 2], [3 4])"), ECalcAbort);
  // Lowering the flag is enough to make the same plot usable again after an abort.
  token.requested = false;
  EXPECT_TRUE(b.Command("plot([1 2], [3 4])"));
  token.requested = true;
  // Rendering checks the token too, not just the commands that add data.
  EXPECT_THROW(b.Plot.RenderSVG(), ECalcAbort);
}
