// The plot editor's rules that need no widget: scripts, field states,
// parameters and worksheet references.
#include "ploteditor/PlotEditorDialog.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

#include "engine/CalcCore.h"
#include "engine/CalcEngine.h"
#include "interpreter/BlockSyntax.h"
#include "interpreter/CalcPlot.h"
#include "base/FileSystem.h"
#include "base/TextUtil.h"

namespace {

// The name a line assigns to ("name = ...", with indexed also "name(...) ..."),
// "" for any other line.
std::string AssignedName(const std::string& line, bool indexed) {
  // Examples: "a = 2" gives "a", while "a == 2" and "2a = 1" give "". With indexed set, "a(3) = 5"
  // also gives "a", the opening bracket being enough.
  const std::string t = TrimText(line);
  size_t n = 0;
  while (n < t.size() && (std::isalnum(static_cast<unsigned char>(t[n])) || t[n] == '_')) ++n;
  if (n == 0 || std::isdigit(static_cast<unsigned char>(t[0]))) return "";
  const std::string rest = TrimText(t.substr(n));
  const bool assigns = (rest.size() > 0 && rest[0] == '=' && rest.compare(0, 2, "==") != 0) ||
                       (indexed && rest.size() > 0 && rest[0] == '(');
  return assigns ? t.substr(0, n) : std::string();
}

std::string JoinPieces(const std::vector<std::string>& pieces) {
  std::string text;
  for (size_t i = 0; i < pieces.size(); ++i) text += (i ? ", " : "") + pieces[i];
  return text;
}

}  // namespace

bool ReadPlotNumber(const std::string& text, double& value) {
  std::string t = TrimText(text);
  // from_chars accepts no leading plus sign, so one is removed first.
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  if (t.empty()) return false;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole text must be used up, so "1.5mm" is refused, and value stays untouched on failure.
  // Words such as "inf" do pass, so callers needing finite numbers must check for that.
  if (ec != std::errc() || end != t.data() + t.size()) return false;
  value = v;
  return true;
}

std::vector<std::string> MemoLines(const std::string& text) { return SplitTextLines(text); }

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string GraphCaption(const TEditorGraph& graph, int32_t index) {
  if (graph.StartLine < 0) return "New plot at cursor";
  return "Graph " + std::to_string(index + 1) + " \xC2\xB7 line " + std::to_string(graph.StartLine + 1);
}

std::string BuildGraphScript(const TEditorGraph& graph, TScriptSources* sources) {
  // Holds one entry per script line, in order, with empty ones for the fixed lines. Two series
  // give "", "", "Series 1", "Series 2", then the axes and a last "". A line added to the script
  // needs its entry here as well.
  TScriptSources cited = {"", ""};
  std::string script = "figure;\nhold on;\n";
  for (size_t i = 0; i < graph.Series.size(); ++i) {
    script += graph.Series[i]->ToCommand() + "\n";
    cited.push_back("Series " + std::to_string(i + 1));
  }
  for (const std::string& line : graph.AxisCommands()) {
    script += line + "\n";
    cited.push_back("Axes (" + CommandWord(line) + ")");
  }
  script += "hold off;\n";
  cited.push_back("");
  if (sources) *sources = std::move(cited);
  return script;
}

TScriptSources StagedDataSources(const std::vector<std::string>& lines) {
  TScriptSources sources;
  for (const std::string& line : lines) {
    const std::string name = AssignedName(line, true);
    // Lines that assign nothing still get an empty entry, so positions keep matching the staged
    // lines.
    sources.push_back(name.empty() ? "" : "New data " + name);
  }
  return sources;
}

std::string DocumentLineSource(const std::string& fileName, int32_t line) {
  const std::string name = FileSystem::BaseName(fileName);
  return (name.empty() ? "line " : name + ":") + std::to_string(line + 1);
}

std::string BuildFunctionPrelude(const std::string& memoText, const TPlotEditModel& model, int32_t graphIndex,
                                 TScriptSources* sources, const std::string& fileName) {
  if (sources) {
    // Split as the preview runs the script.
    sources->clear();
    for (const std::string& line : SplitTextLines(memoText)) {
      const std::string name = AssignedName(line, false);
      sources->push_back(name.empty() ? "Parameters line " + std::to_string(sources->size() + 1) : "Parameter " + name);
    }
  }
  // Without parameters no definitions are repeated. With them, the functions a graph plots are
  // defined again after the parameter lines, so they are evaluated with those values.
  if (TrimText(memoText).empty()) return memoText;
  std::string result = memoText;
  if (graphIndex < 0 || graphIndex >= static_cast<int32_t>(model.Graphs.size())) return result;
  std::set<std::string> seen;
  for (const auto& series : model.Graphs[static_cast<size_t>(graphIndex)]->Series) {
    if (!IsOneOf(series->Kind, {"fplot", "plot", "polar", "nvparametric"})) continue;
    const std::vector<std::string> args = SplitCommandArguments(series->Arguments);
    // Only arguments that can name a function are looked at: the first two for nvparametric,
    // otherwise just the first. The minimum also covers a series with too few arguments.
    const size_t looked = std::min<size_t>(args.size(), series->Kind == "nvparametric" ? 2 : 1);
    for (size_t i = 0; i < looked; ++i) {
      const std::string name = TrimText(args[i]);
      // A function used by several series is added once.
      if (!seen.insert(name).second) continue;
      const int32_t line = model.FindDefinitionLine(name, graphIndex);
      if (line < 0) continue;
      std::string definition = model.Lines[static_cast<size_t>(line)];
      if (definition.find("@(") == std::string::npos) continue;
      const std::string trimmed = TrimText(definition);
      // The semicolon is added only where the definition lacks one.
      if (trimmed.empty() || trimmed.back() != ';') definition += ";";
      // Two lines are added, so two sources follow: none for the marker, and the worksheet line
      // for the definition. SelectGraph removes exactly this pair when it loads the graph.
      result += PlotFunctionMarker + " " + name + "\n" + definition + "\n";
      if (sources) {
        sources->push_back("");
        sources->push_back(DocumentLineSource(fileName, line));
      }
    }
  }
  return result;
}

bool SeriesPlotsFunction(const std::string& kind, const std::string& arguments, const TPlotEditModel& model,
                         int32_t graphIndex, const std::vector<std::unique_ptr<TPlotVariable>>& variables) {
  if (kind == "fplot" || kind == "nvparametric") return true;
  if (kind != "plot" && kind != "polar") return false;
  std::vector<std::string> args;
  try {
    // This also runs while the user is typing, when brackets or quotes may be incomplete, so
    // unreadable arguments count as no function instead of an error.
    args = SplitCommandArguments(arguments);
  } catch (const std::exception&) {
    return false;
  }
  if (args.empty()) return false;
  const std::string first = TrimText(args[0]);
  // Three signs are enough on their own: an inline "@(", a definition containing "@(" found for
  // this graph, or a variable from the last preview marked as a function.
  bool result = StartsWith(first, "@(");
  const int32_t line = model.FindDefinitionLine(first, graphIndex);
  if (line >= 0 && model.Lines[static_cast<size_t>(line)].find("@(") != std::string::npos) result = true;
  for (const auto& v : variables)
    if (v->Name == first && v->IsFunction) result = true;
  return result;
}

// Decides from the given kinds and choices alone. The kind of the current series rules its own
// fields, while the legend, colour scale and axes depend on all kinds in the graph.
TPlotFieldStates PlotFieldStates(const TPlotFieldInput& in) {
  const std::string& k = in.Kind;
  bool anyPolar = false, anyMatrix = false, anyNonImage = false;
  for (const std::string& kind : in.GraphKinds) {
    if (kind == "polar") anyPolar = true;
    if (kind == "imagesc" || kind == "contour") anyMatrix = true;
    if (kind != "imagesc") anyNonImage = true;
  }
  const bool lineKind = IsOneOf(k, {"plot", "scatter", "stem", "stairs", "errorbar", "semilogx", "semilogy",
                                    "loglog", "fplot", "nvparametric", "polar", "line"});
  const bool fillKind = IsOneOf(k, {"bar", "barh", "area", "hist", "fill"});
  const bool markerOn = lineKind && in.Marker != "none";

  TPlotFieldStates s;
  s.LineStyle = !IsOneOf(k, {"scatter", "imagesc", "contour"});
  s.Marker = lineKind;
  // Colour and width need something drawn with a stroke. A plot with line style "none" and marker
  // "none" loses both, but keeps the style and marker fields so that one can be turned on again.
  const bool strokeOn = (s.LineStyle && in.LineStyle != "none") || markerOn;
  s.Color = strokeOn && !IsOneOf(k, {"imagesc", "contour"});
  // A contour keeps its line width although its colour field is off.
  s.LineWidth = strokeOn || k == "contour";
  s.MarkerSize = markerOn;
  // The markers x, + and * have no inside to fill.
  s.MarkerFill = markerOn && !IsOneOf(in.Marker, {"x", "+", "*"});
  s.FillColor = fillKind;
  s.Opacity = fillKind || k == "imagesc";
  s.Count = k == "hist" || k == "contour";
  s.Samples = in.FunctionData;
  s.BarLayout = k == "bar" || k == "barh";
  s.MatrixOrientation = !in.FunctionData && IsOneOf(k, {"plot", "scatter", "stem", "stairs", "bar", "barh", "area",
                                                         "errorbar", "semilogx", "semilogy", "loglog", "polar"});
  s.LegendName = k != "imagesc";
  s.ShowLegend = anyNonImage;
  s.LegendPosition = anyNonImage && in.ShowLegendChecked;
  s.ColorScale = anyMatrix;
  // One polar series is enough to lock equal axes on and turn the scale choices off for the whole
  // graph.
  s.EqualAxes = !anyPolar;
  s.ForceEqualAxes = anyPolar;
  s.Scales = !anyPolar;
  s.CountCaption = k == "hist" ? "Histogram bins" : k == "contour" ? "Contour levels" : "Bins / levels";
  return s;
}

void DropUnusedDefaults(TEditorSeries& series) {
  const auto unquoted = [&series](const std::string& name) {
    const std::string value = series.Properties.Get(name);
    try {
      return ParseQuotedArgument(value);
    } catch (const std::exception&) {
      return value;
    }
  };
  TPlotFieldInput input;
  input.Kind = series.Kind;
  input.GraphKinds = {series.Kind};
  input.Marker = unquoted("marker");
  input.LineStyle = unquoted("linestyle");
  const TPlotFieldStates fields = PlotFieldStates(input);
  const TPlotProperties defaults = TEditorSeries::DefaultProperties(series.Kind);
  const std::pair<const char*, bool> applies[] = {
      {"color", fields.Color},           {"linewidth", fields.LineWidth},   {"linestyle", fields.LineStyle},
      {"marker", fields.Marker},         {"markersize", fields.MarkerSize}, {"facealpha", fields.Opacity}};
  // A property goes only if its field does not apply and its value is still the kind's default. A
  // marker size the user changed therefore stays, even while the marker is "none".
  for (const auto& [name, used] : applies)
    if (!used && series.Properties.Get(name) == defaults.Get(name)) series.Properties.Set(name, "");
  // These values match the fallbacks SelectSeries shows for absent properties. A commit would
  // write them out although nobody chose them, so they are dropped again; a change to a fallback
  // there must be made here too.
  const std::pair<const char*, const char*> shownWhenAbsent[] = {
      {"displayname", ""}, {"facecolor", "blue"}, {"markerfacecolor", "white"}, {"layout", "grouped"}};
  for (const auto& [name, value] : shownWhenAbsent)
    if (series.Properties.Get(name) == QuotePlotString(value)) series.Properties.Set(name, "");
}

std::string TransposeSeriesArguments(const std::string& arguments) {
  std::vector<std::string> pieces = SplitCommandArguments(arguments);
  if (pieces.size() < 2) throw EPlotEditError("Choose X and matrix Y before transposing");
  // The brackets make the transpose cover the whole expression: "x, A+B" becomes "x, (A+B).'".
  // Further arguments are kept as they are.
  pieces[1] = "(" + pieces[1] + ").'";
  return JoinPieces(pieces);
}

TParameterLines MakeParameterLines(const std::string& nameText, const std::string& minText,
                                   const std::string& maxText, const std::string& stepText,
                                   const std::string& valueText, const std::string& unitText) {
  const std::string name = TrimText(nameText);
  {
    // The engine exists only for this call and is then discarded, so the name is tried as a
    // variable without touching the worksheet's values.
    TCalcEngine scratch;
    scratch.SetVariable(name, MakeScalar(0.0));
  }
  double min = 0, max = 0, step = 0, value = 0;
  const bool read = ReadPlotNumber(minText, min) && ReadPlotNumber(maxText, max) &&
                    ReadPlotNumber(stepText, step) && ReadPlotNumber(valueText, value);
  const bool finite = std::isfinite(min) && std::isfinite(max) && std::isfinite(step) && std::isfinite(value);
  // Both ends of the range are allowed as the value: 0 to 10 with step 1 accepts 10 but not 10.5.
  // The finite check is needed because "inf" and "nan" can be read as numbers.
  if (!read || !finite || !(min < max) || !(step > 0) || value < min || value > max)
    throw EPlotEditError("Enter an increasing parameter range, positive step and value within the range");
  // The count is not used; the call matters only if it throws for this range and step.
  SliderStepCount(min, max, step);

  TParameterLines lines;
  // ReadParameterMetadata expects these six pieces in this order, so the two must change together.
  lines.Marker = PlotParameterMarker + " " + name + ", " + FormatNumber(min) + ", " + FormatNumber(max) + ", " +
                 FormatNumber(step) + ", " + FormatNumber(value) + ", " + QuotePlotString(unitText);
  lines.Assignment = name + " = " + FormatNumber(value);
  if (!unitText.empty()) lines.Assignment += " % " + unitText + " % Plot parameter";
  lines.Assignment += ";";
  return lines;
}

void PutParameterLines(std::vector<std::string>& memo, const std::string& name, const TParameterLines& lines) {
  int32_t found = -1;
  for (size_t i = 0; i < memo.size(); ++i) {
    const size_t eq = memo[i].find('=');
    // Compares the text before the first "=" and lets later lines win, so of several assignments
    // to the name the last one is replaced.
    if (eq != std::string::npos && TrimText(memo[i].substr(0, eq)) == name) found = static_cast<int32_t>(i);
  }
  if (found < 0) {
    memo.push_back(lines.Marker);
    memo.push_back(lines.Assignment);
    return;
  }
  memo[static_cast<size_t>(found)] = lines.Assignment;
  // The marker is rewritten only when it stands directly above the assignment. Any other line
  // there belongs to something else and is left alone.
  if (found > 0 && StartsWith(memo[static_cast<size_t>(found - 1)], PlotParameterMarker))
    memo[static_cast<size_t>(found - 1)] = lines.Marker;
}

TParameterMetadata ReadParameterMetadata(const std::vector<std::string>& memo, const std::string& name) {
  TParameterMetadata result;
  for (const std::string& line : memo) {
    const std::string t = TrimText(line);
    if (!StartsWith(t, PlotParameterMarker)) continue;
    const std::vector<std::string> pieces = SplitCommandArguments(TrimText(t.substr(PlotParameterMarker.size())));
    // Markers for other names or with another number of pieces are passed over. The loop runs on
    // after a match, so the last marker for the name wins, and its numbers stay as text.
    if (pieces.size() != 6 || pieces[0] != name) continue;
    const std::string unit = ParseQuotedArgument(pieces[5]);
    result.Found = true;
    result.Min = pieces[1];
    result.Max = pieces[2];
    result.Step = pieces[3];
    result.Value = pieces[4];
    result.Unit = unit;
  }
  return result;
}

double SliderValue(int32_t position, double min, double max, double step) {
  long double v = static_cast<long double>(position) * static_cast<long double>(step) + static_cast<long double>(min);
  // The last step can overshoot when the range is no multiple of it: from 1 to 2 in steps of 0.4,
  // position 3 gives 2.2, which is held at 2.
  if (v < min) v = min;
  if (v > max) v = max;
  return static_cast<double>(v);
}

TDataReference DataReferenceArguments(const std::string& arguments, const std::string& kind,
                                      const TPlotVariable& variable, int32_t action) {
  const std::string trimmed = TrimText(arguments);
  // The placeholder of a new series counts as no data, so choosing a variable replaces it instead
  // of joining with it.
  const bool isDefault = trimmed.empty() || trimmed == "[0 1], [0 1]";
  const std::vector<std::string> args = SplitCommandArguments(arguments);
  const std::string& name = variable.Name;
  TDataReference ref;
  if (variable.IsFunction) {
    if (kind != "nvparametric") {
      std::string range = "[-10 10]";
      // An fplot keeps the range already entered; other kinds switching to fplot get the standard
      // one, since their second argument is data.
      if (kind == "fplot" && args.size() >= 2) range = args[1];
      ref.SwitchToFplot = true;
      ref.Arguments = name + ", " + range;
      return ref;
    }
    std::string fx = name, fy = name, range = "[0 2*pi]";
    if (!isDefault && args.size() >= 3) {
      fx = args[0];
      fy = args[1];
      range = args[2];
    }
    // Action 2 replaces the second function and any other action the first. When nothing usable
    // was there, both start as the chosen function.
    if (action == 2) {
      fy = name;
    } else {
      fx = name;
    }
    ref.Arguments = fx + ", " + fy + ", " + range;
    return ref;
  }
  if (action == 1) {
    std::string y = name;
    // Action 1 sets X and keeps the present Y: choosing B turns "t, y" into "B, y", and a lone "y"
    // into "B, y". With the placeholder, B serves as both.
    if (!isDefault && !args.empty()) y = args.size() >= 2 ? args[1] : args[0];
    ref.Arguments = name + ", " + y;
  } else if (action == 2) {
    // Action 2 sets Y and keeps the first argument: choosing B turns "t, y" into "t, B". Without
    // data, B stands alone.
    ref.Arguments = (isDefault || args.empty()) ? name : args[0] + ", " + name;
  } else if (isDefault) {
    ref.Arguments = name;
  } else {
    // With real arguments present only the name is returned, and the caller is told to insert it
    // at the caret rather than replace the text.
    ref.InsertAtCaret = true;
    ref.Arguments = name;
  }
  return ref;
}

std::string VariableShapeText(const TPlotVariable& v) {
  if (v.IsFunction) return "Function";
  if (v.Value.IsArray) return std::to_string(v.Value.Rows) + " \xC3\x97 " + std::to_string(v.Value.Cols);
  return "Scalar";
}

bool VariableMatches(const TPlotVariable& v, const std::string& search) {
  if (search.empty()) return true;
  // Name and description are searched as one text, ignoring the case of ASCII letters; an empty
  // search matches everything.
  return LowerAscii(v.Name + " " + v.Description).find(LowerAscii(search)) != std::string::npos;
}

double LimitZoom(double zoom) { return std::clamp(zoom, 10.0, 800.0); }

double FitZoom(int32_t areaWidth, int32_t areaHeight, int32_t pictureWidth, int32_t pictureHeight) {
  // The smaller ratio lets the whole picture fit, with 12 pixels left free in each direction. An
  // area of 812 by 612 and a picture of 1600 by 600 give 0.5 and 1, so the zoom is 50 percent.
  const double sx = static_cast<double>(areaWidth - 12) / pictureWidth;
  const double sy = static_cast<double>(areaHeight - 12) / std::max(pictureHeight, 1);
  return LimitZoom(100.0 * std::min(sx, sy));
}

std::string ColorText(int32_t red, int32_t green, int32_t blue) {
  // Exactly "#", six digits and the closing zero. The masks below keep each part at two digits, so
  // the text cannot be cut off: 255, 128, 0 gives "#FF8000".
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", red & 255, green & 255, blue & 255);
  return text;
}
