// The plot editor's rules without a window: scripts, field states,
// parameters, worksheet references and the data definitions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>

#include "engine/CalcCore.h"
#include "ploteditor/PlotDataDialog.h"
#include "ploteditor/PlotEditorDialog.h"
#include "Prerequisites.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Returns the message of a std::exception thrown by the action, or an empty string when the action
// finishes normally. A comparison with an expected message therefore fails both when nothing is
// thrown and when the text differs. An exception of another type is not caught here and reaches
// the test framework.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(PlotEditorRules, FieldStatesFollowThePlotKind) {
  // Describes a graph holding a single series, so GraphKinds repeats Kind. The defaults mean no
  // marker and a solid line, and each check overrides only what it depends on.
  auto states = [](const std::string& kind, const std::string& marker = "none", const std::string& style = "-") {
    TPlotFieldInput in;
    in.Kind = kind;
    in.GraphKinds = {kind};
    in.Marker = marker;
    in.LineStyle = style;
    return PlotFieldStates(in);
  };
  const TPlotFieldStates scatter = states("scatter", "o", "none");
  EXPECT_FALSE(scatter.LineStyle);
  EXPECT_TRUE(scatter.Marker);
  EXPECT_TRUE(scatter.MarkerSize);
  EXPECT_TRUE(scatter.Color) << "a marker strokes";

  // Unlike the scatter case above, neither a line nor a marker is drawn, so the stroke colour has
  // nothing to apply to and only the fill fields stay enabled.
  const TPlotFieldStates bar = states("bar", "none", "none");
  EXPECT_TRUE(bar.FillColor);
  EXPECT_TRUE(bar.Opacity);
  EXPECT_TRUE(bar.BarLayout);
  EXPECT_FALSE(bar.MarkerSize);
  EXPECT_FALSE(bar.MarkerFill);
  EXPECT_FALSE(bar.Color) << "no line, no marker";

  const TPlotFieldStates contour = states("contour");
  EXPECT_TRUE(contour.Count);
  EXPECT_EQ(contour.CountCaption, "Contour levels");
  EXPECT_TRUE(contour.LineWidth);
  EXPECT_TRUE(contour.ColorScale);
  EXPECT_EQ(states("hist").CountCaption, "Histogram bins");
  EXPECT_EQ(states("plot").CountCaption, "Bins / levels");

  const TPlotFieldStates image = states("imagesc");
  EXPECT_FALSE(image.ShowLegend);
  EXPECT_FALSE(image.LegendPosition);
  EXPECT_FALSE(image.LegendName);
  EXPECT_TRUE(image.ColorScale);
  EXPECT_TRUE(image.Opacity);

  // The edited series is an image, but the legend fields depend on every kind in the graph. With
  // imagesc alone ShowLegend is false, as checked above; adding plot to GraphKinds turns it on.
  TPlotFieldInput mixed;
  mixed.Kind = "imagesc";
  mixed.GraphKinds = {"imagesc", "plot"};
  mixed.Marker = "none";
  mixed.ShowLegendChecked = true;
  EXPECT_TRUE(PlotFieldStates(mixed).ShowLegend) << "a plot series brings the legend back";
  EXPECT_TRUE(PlotFieldStates(mixed).LegendPosition);

  const TPlotFieldStates polar = states("polar");
  // The equal-axes field is locked and ForceEqualAxes is set in its place, so a polar graph gets
  // equal axes without the user choosing them.
  EXPECT_FALSE(polar.EqualAxes);
  EXPECT_TRUE(polar.ForceEqualAxes);
  EXPECT_FALSE(polar.Scales);

  EXPECT_FALSE(states("plot", "x").MarkerFill) << "x, + and * have no fill";
  EXPECT_TRUE(states("plot", "o").MarkerFill);

  TPlotFieldInput function;
  function.Kind = "plot";
  function.GraphKinds = {"plot"};
  function.Marker = "none";
  function.FunctionData = true;
  EXPECT_TRUE(PlotFieldStates(function).Samples);
  EXPECT_FALSE(PlotFieldStates(function).MatrixOrientation);
}

TEST(PlotEditorRules, SeriesPlotsAFunction) {
  TPlotEditModel model(">>\nf = @(t) t.^2;\nx = 1;\nplot(x, x);\n<<\n", 3);
  ASSERT_EQ(model.SelectedGraph, 0);
  std::vector<std::unique_ptr<TPlotVariable>> rows;
  // The name g appears only in the worksheet rows and nowhere in the text, so the polar check can
  // succeed only through the rows.
  auto row = std::make_unique<TPlotVariable>();
  row->Name = "g";
  row->IsFunction = true;
  rows.push_back(std::move(row));
  EXPECT_TRUE(SeriesPlotsFunction("plot", "@(t) t, [0 1]", model, 0, rows));
  EXPECT_TRUE(SeriesPlotsFunction("plot", "f, [0 1]", model, 0, rows)) << "defined by an anonymous function";
  EXPECT_TRUE(SeriesPlotsFunction("polar", "g, [0 1]", model, 0, rows)) << "a worksheet function";
  // x is defined in the same block as f, but as a number, so being defined is not enough to count
  // as a function.
  EXPECT_FALSE(SeriesPlotsFunction("plot", "x, x", model, 0, rows));
  EXPECT_FALSE(SeriesPlotsFunction("plot", "f, \"open", model, 0, rows)) << "a split error";
  // For fplot the kind decides by itself and empty arguments are accepted, while bar is refused
  // even with f as its argument.
  EXPECT_TRUE(SeriesPlotsFunction("fplot", "", model, 0, rows));
  EXPECT_FALSE(SeriesPlotsFunction("bar", "f", model, 0, rows));
}

TEST(PlotEditorRules, GraphScriptOfADefaultGraph) {
  TPlotEditModel model("text\n", 0);
  TEditorGraph& graph = model.NewGraphAtCursor();
  const std::vector<std::string> lines = MemoLines(BuildGraphScript(graph));
  // figure, hold on, the series, the eight default axis lines, hold off.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], "figure;");
  EXPECT_EQ(lines[1], "hold on;");
  EXPECT_EQ(lines[2], graph.Series[0]->ToCommand());
  // The axis lines take indices 3 to 10. Only the first (grid) and the last (plotsize) are
  // compared, and the total of twelve covers the ones between.
  EXPECT_EQ(lines[3], "grid on;");
  EXPECT_EQ(lines[10], "plotsize(180, 110);");
  EXPECT_EQ(lines[11], "hold off;");
}

TEST(PlotEditorRules, FunctionPreludeCopiesPlottedFunctionsOnlyWithParameters) {
  // f is written without a semicolon and gains one in the prelude. fx and fy are plotted twice but
  // must be copied once, and v is plotted without being a function, so it must not be copied.
  const std::string text =
      ">>\nf = @(t) a*t\nfx = @(t) cos(t);\nfy = @(t) sin(t);\nv = [1 2];\n<<\n"
      ">>\nfigure;\nhold on;\nfplot(f, [0 1]);\nnvparametric(fx, fy, [0 1]);\nnvparametric(fx, fy, [0 2]);\nplot(v, v);\n<<\n";
  TPlotEditModel model(text, 8);
  ASSERT_EQ(model.SelectedGraph, 0);
  // A blank parameter memo comes back unchanged, whitespace included, with no function definitions
  // added.
  EXPECT_EQ(BuildFunctionPrelude("", model, 0), "");
  EXPECT_EQ(BuildFunctionPrelude("  \n", model, 0), "  \n");
  const std::string memo = "% @plot-parameter: a, 0, 10, 0.1, 2, \"\"\na = 2;\n";
  EXPECT_EQ(BuildFunctionPrelude(memo, model, 0),
            memo +
                "% @plot-function: f\nf = @(t) a*t;\n"
                "% @plot-function: fx\nfx = @(t) cos(t);\n"
                "% @plot-function: fy\nfy = @(t) sin(t);\n");
}

// Each script line is cited the way the user knows it, not by its number in
// the script the editor put together.
TEST(PlotEditorRules, ScriptSourcesNameTheLinesTheUserWrote) {
  const std::string text =
      ">>\nf = @(t) a*t\nv = [1 2];\n<<\n"
      ">>\nfigure;\nhold on;\nfplot(f, [0 1]);\nplot(v, v);\nhold off;\n<<\n";
  TPlotEditModel model(text, 7);
  ASSERT_EQ(model.SelectedGraph, 0);
  // The sources run parallel to the script lines, one entry for each, with an empty entry for
  // lines the editor adds itself. Two series shift the axis lines to indices 4 to 11.
  TScriptSources graphSources;
  const std::vector<std::string> graphLines = MemoLines(BuildGraphScript(*model.Graphs[0], &graphSources));
  ASSERT_EQ(graphSources.size(), graphLines.size());
  EXPECT_EQ(graphSources[0], "");  // figure
  EXPECT_EQ(graphSources[2], "Series 1");
  EXPECT_EQ(graphSources[3], "Series 2");
  EXPECT_EQ(graphSources[4], "Axes (grid)");
  EXPECT_EQ(graphSources[11], "Axes (plotsize)");
  EXPECT_EQ(graphSources.back(), "");  // hold off

  // The third line is a comparison and not an assignment, so it has no parameter name to cite and
  // falls back to its line number in the memo.
  const std::string memo = "% @plot-parameter: a, 0, 10, 0.1, 2, \"\"\na = 2;\nb == 3\n";
  TScriptSources preludeSources;
  const std::vector<std::string> preludeLines =
      MemoLines(BuildFunctionPrelude(memo, model, 0, &preludeSources, "reports/beams/plots.calc"));
  // The citation drops the directories and counts lines from one: f stands on the second line of
  // the text, hence plots.calc:2. The entry before it is empty because it belongs to the added
  // marker line.
  EXPECT_EQ(preludeSources, (TScriptSources{"Parameters line 1", "Parameter a", "Parameters line 3", "", "plots.calc:2"}));
  EXPECT_EQ(preludeSources.size(), preludeLines.size());
  BuildFunctionPrelude(memo, model, 0, &preludeSources, "");
  EXPECT_EQ(preludeSources.back(), "line 2") << "a document never saved";

  // The cited name is read from the left side of each line, not from the surrounding markers: M(1,
  // 1:2) gives M, and q is cited as q although it stands inside the M section.
  EXPECT_EQ(StagedDataSources({"% @plot-data-begin M", "M = zeros(1, 2);", "M(1, 1:2) = [1, 2];", " q=1", "% @plot-data-end M"}),
            (TScriptSources{"", "New data M", "New data M", "New data q", ""}));
}

TEST(PlotEditorRules, TransposeWritesTheSecondArgumentOnce) {
  // The parentheses make the transpose cover the whole argument. For A+B, a bare suffix would
  // transpose B alone. Later arguments such as a line style are left as they are.
  EXPECT_EQ(TransposeSeriesArguments("x, Y"), "x, (Y).'");
  EXPECT_EQ(TransposeSeriesArguments("x, Y, \"r\""), "x, (Y).', \"r\"");
  EXPECT_EQ(ErrorOf([] { TransposeSeriesArguments("Y"); }), "Choose X and matrix Y before transposing");
}

TEST(PlotEditorRules, ParameterLines) {
  // The step 0.10 is written back as 0.1, so numbers are normalised and not copied as typed. The
  // unit goes quoted into the marker and as a comment into the assignment.
  const TParameterLines mm = MakeParameterLines("a", "0", "10", "0.10", "2.5", "mm");
  EXPECT_EQ(mm.Marker, "% @plot-parameter: a, 0, 10, 0.1, 2.5, \"mm\"");
  EXPECT_EQ(mm.Assignment, "a = 2.5 % mm % Plot parameter;");
  // The name is trimmed. Without a unit the assignment has no comment, but the marker still ends
  // in empty quotes, so it keeps its six fields.
  const TParameterLines plain = MakeParameterLines(" a ", "0", "10", "0.1", "2.5", "");
  EXPECT_EQ(plain.Assignment, "a = 2.5;");
  EXPECT_EQ(plain.Marker.substr(plain.Marker.size() - 2), "\"\"");

  const std::string range = "Enter an increasing parameter range, positive step and value within the range";
  // The range message covers a zero step, a value above the maximum, a reversed range, text that
  // is no number and a decimal comma. The step limit is separate: 10 / 0.0001 gives 100000 steps,
  // over the 10000 allowed.
  struct {
    const char *Name, *Min, *Max, *Step, *Value;
    std::string Error;
  } cases[] = {
      {"a", "0", "10", "0", "1", range},
      {"a", "0", "10", "0.1", "11", range},
      {"a", "10", "0", "0.1", "5", range},
      {"a", "0", "10", "abc", "1", range},
      {"a", "0", "1,5", "0.1", "1", range},
      {"a", "0", "10", "0.0001", "1", "A slider supports at most 10000 steps; increase the step."},
      {"pi", "0", "10", "0.1", "1", "Reserved name: pi"},
      {"1a", "0", "10", "0.1", "1", "Invalid name: 1a"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ErrorOf([&] { MakeParameterLines(c.Name, c.Min, c.Max, c.Step, c.Value, ""); }), c.Error) << c.Name;
}

TEST(PlotEditorRules, ParameterLinesReplaceInPlaceOrAppend) {
  std::vector<std::string> memo = {"b = 1;", "% @plot-parameter: a, 0, 10, 0.1, 1, \"\"", "a = 1;", "c = 3;"};
  // The marker directly above the assignment is replaced together with it, so the memo keeps its
  // four lines and their order.
  PutParameterLines(memo, "a", {"% @plot-parameter: a, 0, 10, 0.1, 4, \"\"", "a = 4;"});
  EXPECT_THAT(memo, ElementsAre("b = 1;", "% @plot-parameter: a, 0, 10, 0.1, 4, \"\"", "a = 4;", "c = 3;"));
  PutParameterLines(memo, "b", {"M", "b = 2;"});
  EXPECT_EQ(memo[0], "b = 2;") << "no marker above: only the assignment";
  // No line assigns d, so both the marker and the assignment are appended at the end.
  PutParameterLines(memo, "d", {"M", "d = 1;"});
  EXPECT_THAT(memo, ElementsAre("b = 2;", "% @plot-parameter: a, 0, 10, 0.1, 4, \"\"", "a = 4;", "c = 3;", "M",
                                "d = 1;"));
}

TEST(PlotEditorRules, ParameterMetadataIsReadFromTheMarker) {
  const std::vector<std::string> memo = {"% @plot-parameter: a, 0, 10, 0.1, 2.5, \"mm\"", "a = 2.5;",
                                         "% @plot-parameter: b, 1, 2", "b = 1;"};
  const TParameterMetadata a = ReadParameterMetadata(memo, "a");
  ASSERT_TRUE(a.Found);
  EXPECT_EQ(a.Min, "0");
  EXPECT_EQ(a.Max, "10");
  EXPECT_EQ(a.Step, "0.1");
  EXPECT_EQ(a.Value, "2.5");
  EXPECT_EQ(a.Unit, "mm");
  // This marker has three fields instead of six. The assignment b = 1 below it does not count as
  // metadata.
  EXPECT_FALSE(ReadParameterMetadata(memo, "b").Found) << "a marker of the wrong length is skipped";
  // Here the field count is right but the unit lacks quotes, and that throws instead of being
  // skipped.
  EXPECT_EQ(ErrorOf([] { ReadParameterMetadata({"% @plot-parameter: a, 0, 10, 0.1, 2.5, mm"}, "a"); }),
            "Expected a quoted string");
}

TEST(PlotEditorRules, SliderValueStaysInsideTheRange) {
  // 1 / 0.3 is about 3.33 and is rounded up to 4, so the last slider position can reach the
  // maximum. Position 4 would be 1.2 and is held at 1.
  EXPECT_EQ(SliderStepCount(0, 1, 0.3), 4);
  EXPECT_DOUBLE_EQ(SliderValue(4, 0, 1, 0.3), 1.0);
  EXPECT_EQ(FormatNumber(SliderValue(1, 0, 10, 0.1)), "0.1");
  // In binary floating point 3 * 0.3 comes out slightly below 0.9, and that error must not show in
  // the text the user sees.
  EXPECT_EQ(FormatNumber(SliderValue(3, 0, 1, 0.3)), "0.9");
}

TEST(PlotEditorRules, WorksheetReferences) {
  TPlotVariable t;
  t.Name = "t";
  TPlotVariable f;
  f.Name = "f";
  f.IsFunction = true;
  // Action 1 puts the row in the first argument, 2 in the second, and 0 replaces the series data
  // or asks for insertion at the caret. The untouched default "[0 1], [0 1]" is overwritten as a
  // whole: action 1 gives "t, t". A lone "x" moves to second place, giving "t, x". A function
  // dropped on plot switches to fplot with a default range, while an existing range such as [0 5]
  // is kept.
  struct {
    std::string Arguments, Kind;
    const TPlotVariable* Row;
    int Action;
    std::string Expected;
    bool AtCaret, Fplot;
  } cases[] = {
      {"[0 1], [0 1]", "plot", &t, 1, "t, t", false, false},
      {"x, y", "plot", &t, 1, "t, y", false, false},
      {"x", "plot", &t, 1, "t, x", false, false},
      {"x, y", "plot", &t, 2, "x, t", false, false},
      {"", "plot", &t, 2, "t", false, false},
      {"[0 1], [0 1]", "plot", &t, 0, "t", false, false},
      {"x, y", "plot", &t, 0, "t", true, false},
      {"fx, fy, [0 1]", "nvparametric", &f, 2, "fx, f, [0 1]", false, false},
      {"fx, fy, [0 1]", "nvparametric", &f, 1, "f, fy, [0 1]", false, false},
      {"[0 1], [0 1]", "nvparametric", &f, 0, "f, f, [0 2*pi]", false, false},
      {"x, y", "plot", &f, 0, "f, [-10 10]", false, true},
      {"g, [0 5]", "fplot", &f, 0, "f, [0 5]", false, true},
  };
  for (const auto& c : cases) {
    const TDataReference ref = DataReferenceArguments(c.Arguments, c.Kind, *c.Row, c.Action);
    EXPECT_EQ(ref.Arguments, c.Expected) << c.Arguments << " / " << c.Action;
    EXPECT_EQ(ref.InsertAtCaret, c.AtCaret) << c.Arguments;
    EXPECT_EQ(ref.SwitchToFplot, c.Fplot) << c.Arguments;
  }
  // An unclosed quote throws here, whereas SeriesPlotsFunction answers false for the same kind of
  // input.
  EXPECT_EQ(ErrorOf([&] { DataReferenceArguments("x, \"open", "plot", t, 1); }), "Unbalanced command arguments");
}

TEST(PlotEditorRules, WorksheetRows) {
  TPlotVariable v;
  v.Name = "Velocity";
  v.Description = "Car speed";
  EXPECT_EQ(VariableShapeText(v), "Scalar");
  InitArray(v.Value, 3, 1);
  // The two escaped bytes are the multiplication sign in UTF-8.
  EXPECT_EQ(VariableShapeText(v), "3 \xC3\x97 1");
  // The array from the previous step is still in Value, so this also shows that the function flag
  // takes precedence over the shape.
  v.IsFunction = true;
  EXPECT_EQ(VariableShapeText(v), "Function");
  EXPECT_TRUE(VariableMatches(v, ""));
  // Matching ignores case and looks at both texts: "vel" is found in the name, "CAR" only in the
  // description.
  EXPECT_TRUE(VariableMatches(v, "vel"));
  EXPECT_TRUE(VariableMatches(v, "CAR"));
  EXPECT_FALSE(VariableMatches(v, "mass"));
}

TEST(PlotEditorRules, ZoomLimitsAndFit) {
  double zoom = 100;
  // Three steps of 1.2 give 100 * 1.728 = 172.8, inside the limits of 10 and 800. The comparison
  // needs a tolerance because the factor has no exact binary form.
  for (int i = 0; i < 3; ++i) zoom = LimitZoom(zoom * 1.2);
  EXPECT_NEAR(zoom, 172.8, 1e-9);
  EXPECT_EQ(LimitZoom(5), 10);
  EXPECT_EQ(LimitZoom(900), 800);
  // The result agrees with taking 12 off each side of the view: 200 / 400 is 50 percent and 1000 /
  // 300 is far more, so the smaller ratio wins and the whole figure fits.
  EXPECT_DOUBLE_EQ(FitZoom(212, 1012, 400, 300), 50.0);
  EXPECT_EQ(ColorText(0x1f, 0x77, 0xb4), "#1F77B4");
}

TEST(PlotEditorRules, ReadsNumbersWithAPointWhateverTheLocale) {
  double v = 0;
  EXPECT_TRUE(ReadPlotNumber(" 2.5 ", v));
  EXPECT_EQ(v, 2.5);
  EXPECT_TRUE(ReadPlotNumber("-1e3", v));
  EXPECT_EQ(v, -1000);
  // The whole text must be a number. A comma or trailing letter rejects it, where a plain prefix
  // read would accept the 2 or the 1.
  EXPECT_FALSE(ReadPlotNumber("2,5", v));
  EXPECT_FALSE(ReadPlotNumber("", v));
  EXPECT_FALSE(ReadPlotNumber("1x", v));
}

// ---- worksheet data definitions ----------------------------------------------------------------

TEST(PlotDataDefinition, CommentsAndAssignments) {
  // The unit is trimmed and closed by a second percent sign, so code can follow it on the same
  // line. A description has no closing sign.
  EXPECT_EQ(WorksheetDataComment(" m ", "", true), " % m % ");
  EXPECT_EQ(WorksheetDataComment("", "Loads", true), " % Loads");
  EXPECT_EQ(WorksheetDataComment("m", "Loads", false), " % Loads") << "a function takes no unit";
  EXPECT_EQ(WorksheetDataComment("", "", true), "");
  // Empty cells become 0, and cell text is trimmed, as " 4 " shows below.
  EXPECT_EQ(GridDefinitionText("data", {{"", "", ""}}, "", false), "data = [0, 0, 0];");
  EXPECT_EQ(GridDefinitionText("data", {{"1", "2"}, {"3", " 4 "}}, " % m % ", false), "data = [1, 2; 3, 4] % m % ;");
  // With the last argument true the closing semicolon is left out. For a large grid the same flag
  // adds a line with the bare name, as the next test checks.
  EXPECT_EQ(GridDefinitionText("data", {{"1", "2"}, {"3", "4"}}, " % m % ", true), "data = [1, 2; 3, 4] % m % ");
}

TEST(PlotDataDefinition, LargeGridBecomesADataSection) {
  // Each cell has 14 characters, so a joined row takes 200 * 14 + 199 * 2 = 3198. That is over the
  // 3000 limit and forces two assignments for each of the 200 rows.
  std::vector<std::vector<std::string>> cells(200, std::vector<std::string>(200, "1234567.891234"));
  const std::vector<std::string> lines = MemoLines(GridDefinitionText("M", cells, "", true));
  ASSERT_GE(lines.size(), 205u);
  EXPECT_EQ(lines.front(), "% @plot-data-begin M");
  EXPECT_EQ(lines[1], "M = zeros(200, 200);");
  EXPECT_EQ(lines[2].substr(0, 7), "M(1, 1:");
  EXPECT_EQ(lines[lines.size() - 2], "M");
  EXPECT_EQ(lines.back(), "% @plot-data-end M");
  size_t chunks = 0;
  // The bounds skip the begin marker and the zeros line in front, and the bare name and end marker
  // at the back, leaving only the chunk assignments.
  for (size_t i = 2; i + 2 < lines.size(); ++i) {
    const std::string& line = lines[i];
    const size_t open = line.find('['), close = line.rfind(']');
    ASSERT_NE(open, std::string::npos) << line.substr(0, 30);
    EXPECT_LE(close - open - 1, 3000u);
    EXPECT_EQ(line.back(), ';');
    ++chunks;
  }
  EXPECT_EQ(chunks, 400u) << "a row of 3198 characters takes two chunks";
  // A chunk can break only between cells, so a single cell of 3001 characters cannot be split and
  // is refused.
  std::vector<std::vector<std::string>> huge(2, std::vector<std::string>(1, std::string(3001, '1')));
  EXPECT_EQ(ErrorOf([&] { GridDefinitionText("M", huge, "", false); }),
            "A cell expression must not exceed 3000 characters");
}

}  // namespace

namespace {

TEST(PlotEditorRules, ParameterNumbersIgnoreACommaLocale) {
  // A null locale argument only queries. The returned string may be overwritten by the next
  // setlocale call, so it is copied before the locale changes.
  const char* current = setlocale(LC_ALL, nullptr);
  const std::string saved = current ? current : "C";
  ASSERT_TRUE(GermanLocaleSet());
  const TParameterLines lines = MakeParameterLines("a", "0", "1.5", "0.25", "0.75", "");
  double value = 0;
  const bool read = ReadPlotNumber("2.5", value);
  // The locale belongs to the whole process, so it is restored before the results are compared and
  // before later tests run.
  setlocale(LC_ALL, saved.c_str());
  // A decimal comma would do more than look wrong here: commas separate the marker's fields, so
  // 1,5 would be read back as two of them.
  EXPECT_EQ(lines.Marker, "% @plot-parameter: a, 0, 1.5, 0.25, 0.75, \"\"");
  EXPECT_EQ(lines.Assignment, "a = 0.75;");
  EXPECT_TRUE(read);
  EXPECT_EQ(value, 2.5);
}

}  // namespace
