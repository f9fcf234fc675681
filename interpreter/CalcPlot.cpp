// Plot command words and arguments, colour names, the figure state and the commands that change it.

#include "interpreter/CalcPlot.h"
#include "base/TextUtil.h"

#include <algorithm>
#include <array>

#include "engine/CalcEngine.h"
#include "interpreter/CalcProgram.h"

namespace {

// Recognises plot statements in calculation text and applies them to the figure state.
// TryExecuteCommand takes a raw line, asks ParsePlotCommandName whether it is a command, cuts out
// the argument text and passes both to ExecuteCommand. ExecuteOne then changes settings directly
// or, for a plot kind, hands over to a TPlotCommand, whose primitives enter the figure through
// AddCurve. ScanOutsideLiterals underlies both the recognition and the argument splitting, so they
// agree on what counts as quoted text. Curves and the private counters belong together: whoever
// empties Curves also calls ResetCaches.
constexpr std::array<std::string_view, 19> PlotKinds{
    "plot",     "line",     "fill",    "scatter", "stem",     "stairs",       "bar",
    "barh",     "area",     "hist",    "errorbar", "semilogx", "semilogy",    "loglog",
    "fplot",    "nvparametric", "polar", "imagesc", "contour"};

// A new word here also needs a branch in ExecuteOne, which otherwise returns true without doing
// anything, and a place in IsOnOffCommand or IsTextCommand if it is to work without parentheses.
// In both tables the array size must match the entries, because an unfilled slot is an empty view
// and would match an empty name.
constexpr std::array<std::string_view, 16> FigureCommands{
    "figure", "hold", "grid",  "title", "xlabel",   "ylabel",   "legend", "xlim",
    "ylim",   "xunit", "yunit", "axis", "plotsize", "colorbar", "xscale", "yscale"};

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// An apostrophe after one of these characters is a transpose, not a literal.
bool EndsOperand(char c) {
  return IsWordChar(c) || c == ')' || c == ']' || c == '.' || c == '\'';
}

// Walks text keeping track of quoted literals; calls onChar(i) for every
// character outside a literal. Returns false when a literal stays open.
template <typename F>
bool ScanOutsideLiterals(std::string_view text, F onChar) {
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) {
        // In 'it''s' the second of the two middle apostrophes is skipped here, so the literal goes
        // on to the last one.
        if (i + 1 < text.size() && text[i + 1] == quote) {
          ++i;  // doubled quote stays inside
        } else {
          quote = 0;
        }
      }
      continue;
    }
    // In x' the apostrophe follows an operand and stays ordinary text, while in (x,'r') it follows
    // a comma and opens a literal. The test i > 0 guards the look back at the previous character.
    if (c == '"' || (c == '\'' && !(i > 0 && EndsOperand(text[i - 1])))) {
      quote = c;
      continue;
    }
    if (!onChar(i)) return true;
  }
  return quote == 0;
}

// These take a bare word, as in "grid on", and not a quoted string.
bool IsOnOffCommand(std::string_view word) {
  return word == "grid" || word == "hold" || word == "colorbar";
}

// These may be written without parentheses when a quoted string follows. The commands xlim, ylim
// and plotsize are in neither group and need parentheses.
bool IsTextCommand(std::string_view word) {
  return word == "title" || word == "xlabel" || word == "ylabel" || word == "xunit" ||
         word == "yunit" || word == "axis" || word == "xscale" || word == "yscale" ||
         word == "legend";
}

// Removes one trailing semicolon, with the blanks on either side of it. ParsePlotCommandName and
// TryExecuteCommand both use it, so the word found by the first sits at position 0 of the text cut
// up by the second.
std::string NormalizeStatement(std::string_view line) {
  std::string_view text = TrimView(line);
  if (!text.empty() && text.back() == ';') text = TrimView(text.substr(0, text.size() - 1));
  return std::string(text);
}

}  // namespace

// ---- vocabulary ---------------------------------------------------------

bool IsPlotKind(std::string_view name) {
  const std::string lower = LowerAscii(name);
  return std::find(PlotKinds.begin(), PlotKinds.end(), lower) != PlotKinds.end();
}

bool IsPlotCommandName(std::string_view name) {
  if (IsPlotKind(name)) return true;
  const std::string lower = LowerAscii(name);
  return std::find(FigureCommands.begin(), FigureCommands.end(), lower) != FigureCommands.end();
}

std::string ParsePlotCommandName(std::string_view line) {
  const std::string text = NormalizeStatement(line);
  size_t wordEnd = 0;
  while (wordEnd < text.size() && IsWordChar(text[wordEnd])) ++wordEnd;
  const std::string word = LowerAscii(std::string_view(text).substr(0, wordEnd));
  // An empty result means "not a plot command" and raises nothing, so the caller can treat the
  // line as another kind of statement.
  if (word.empty() || !IsPlotCommandName(word)) return {};
  const std::string_view rest = TrimView(std::string_view(text).substr(wordEnd));

  if (!rest.empty() && rest.front() == '(') {
    int depth = 0;
    size_t close = std::string_view::npos;
    // Finds the parenthesis that closes the first one. In title("a)") the one inside the quotes is
    // not counted, so the last one is taken.
    ScanOutsideLiterals(rest, [&](size_t i) {
      if (rest[i] == '(') {
        ++depth;
      } else if (rest[i] == ')') {
        if (--depth == 0) {
          close = i;
          return false;
        }
      }
      return true;
    });
    if (close == std::string_view::npos) return word;  // fails later: missing parenthesis
    // Text after the closing parenthesis makes the line an expression: "hist(x) + 1" gives "".
    return TrimView(rest.substr(close + 1)).empty() ? word : std::string();
  }

  if (word == "figure") return rest.empty() ? word : std::string();
  if (IsOnOffCommand(word)) {
    const std::string value = LowerAscii(rest);
    // "grid = 3" ends here with the value "= 3" and gives "", which leaves the word usable as a
    // variable name.
    return value == "on" || value == "off" ? word : std::string();
  }
  if (IsTextCommand(word)) {
    return !rest.empty() && (rest.front() == '"' || rest.front() == '\'') ? word : std::string();
  }
  // Plot kinds, xlim, ylim and plotsize reach this point when no parenthesis follows the word, so
  // "plot = 3" is no command.
  return {};
}

std::vector<std::string> SplitCommandArguments(std::string_view text) {
  std::vector<std::string> pieces;
  int depth = 0;
  size_t start = 0;
  // Only a comma at depth 0 ends a piece: x, [1,2], "a,b" gives the three pieces x, [1,2] and
  // "a,b".
  const bool closed = ScanOutsideLiterals(text, [&](size_t i) {
    const char c = text[i];
    if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      --depth;
    } else if (c == ',' && depth == 0) {
      pieces.emplace_back(TrimView(text.substr(start, i - start)));
      start = i + 1;
    }
    return true;
  });
  if (!closed || depth != 0) throw ECalcError("Unbalanced command arguments");
  // The last piece has no comma after it and is added here. Blank text gives an empty list, but
  // "1," gives "1" and an empty piece.
  if (!TrimView(text).empty()) pieces.emplace_back(TrimView(text.substr(start)));
  return pieces;
}

std::string ParseQuotedArgument(std::string_view text) {
  if (text.size() < 2 || (text.front() != '"' && text.front() != '\'') ||
      text.back() != text.front()) {
    throw ECalcError("Expected a quoted string");
  }
  const char quote = text.front();
  std::string result;
  result.reserve(text.size() - 2);
  const std::string_view inner = text.substr(1, text.size() - 2);
  for (size_t i = 0; i < inner.size(); ++i) {
    result += inner[i];
    // Skips the second half of a doubled delimiter after the first was copied, so "a""b" becomes
    // a"b. The other kind of quote is copied as it stands.
    if (inner[i] == quote && i + 1 < inner.size() && inner[i + 1] == quote) ++i;
  }
  return result;
}

std::string PlotColorToHex(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> Named{{
      {"r", "#d62728"}, {"red", "#d62728"},     {"g", "#228833"},    {"green", "#228833"},
      {"b", "#1765b3"}, {"blue", "#1765b3"},    {"k", "#111111"},    {"black", "#111111"},
      {"m", "#aa33aa"}, {"magenta", "#aa33aa"}, {"c", "#009999"},    {"cyan", "#009999"},
      {"y", "#c09000"}, {"yellow", "#c09000"},  {"w", "#ffffff"},    {"white", "#ffffff"},
      {"gray", "#808080"}, {"grey", "#808080"}, {"orange", "#e68613"},
  }};
  // Only the name lookup ignores case. A #RRGGBB value is returned as written, so its digits keep
  // their case.
  const std::string lower = LowerAscii(name);
  for (const auto& [key, hex] : Named) {
    if (lower == key) return std::string(hex);
  }
  if (name.size() != 7 || name.front() != '#') throw ECalcError("Use a named color or #RRGGBB");
  for (size_t i = 1; i < name.size(); ++i) {
    const char c = name[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) throw ECalcError("Invalid hexadecimal color");
  }
  return std::string(name);
}

std::string XmlEscape(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': result += "&amp;"; break;
      case '<': result += "&lt;"; break;
      case '>': result += "&gt;"; break;
      case '"': result += "&quot;"; break;
      default:
        // XML 1.0 forbids C0 controls other than tab, LF and CR.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
        result += c;
    }
  }
  return result;
}

// ---- figure state -----------------------------------------------------------

TCalcPlot::TCalcPlot() { Reset(); }

// These values describe the contents of Curves. Left over from an older figure, they would count
// its points against MaxPoints and mix its extents into the next check.
void TCalcPlot::ResetCaches() {
  PointCount_ = 0;
  Extent_ = TDataExtent{};
  ExtentCurves_ = 0;
  ExtentPoints_ = 0;
}

// Restores the defaults, including what ClearFigure keeps: grid, hold, axis scales, equal axes,
// legend location and size. NewFigure is left alone, so the figure command sets it afterwards.
// XLim and YLim keep old values, which count only while HasXLim and HasYLim are set.
void TCalcPlot::Reset() {
  Curves.clear();
  ResetCaches();
  Title.clear();
  XLabel.clear();
  YLabel.clear();
  XUnitText.clear();
  YUnitText.clear();
  XScale = 1.0;
  YScale = 1.0;
  XScaleUnit.clear();
  YScaleUnit.clear();
  SeriesCount = 0;
  Grid = Hold = XLog = YLog = Polar = ImageMode = AxisEqual = false;
  HasXLim = HasYLim = LegendOn = Colorbar = false;
  LegendLocation = "northeast";
  Width = 700.0;
  Height = 430.0;
}

void TCalcPlot::ClearFigure() {
  Curves.clear();
  ResetCaches();
  Title.clear();
  XLabel.clear();
  YLabel.clear();
  XUnitText.clear();
  YUnitText.clear();
  HasXLim = HasYLim = XLog = YLog = Polar = ImageMode = LegendOn = Colorbar = false;
  SeriesCount = 0;
  NewFigure = true;
}

void TCalcPlot::CheckCancelled() const {
  // Relaxed order is enough because only the flag itself is read. Without a CancelOwner nothing
  // can be cancelled.
  if (CancelOwner != nullptr && CancelOwner->requested.load(std::memory_order_relaxed)) {
    throw ECalcAbort("Plot evaluation cancelled");
  }
}

void TCalcPlot::AddCurve(const std::string& color, const std::string& lineStyle,
                         const std::string& marker, double lineWidth, const TQuantity& x,
                         const TQuantity& y) {
  // Checked for each primitive, so a command that draws thousands of bars or segments can be
  // stopped midway.
  CheckCancelled();
  RequireReal(x);
  RequireReal(y);
  const auto isVector = [](const TQuantity& q) {
    // A 1 x n, n x 1 or 1 x 1 array passes. A plain scalar does not, so callers must wrap single
    // values in an array.
    return q.IsArray && !(q.Rows >= 2 && q.Cols >= 2);
  };
  if (!isVector(x) || !isVector(y)) throw ECalcError("Plot data must be vectors");
  const int32_t count = ElementCount(x);
  if (count != ElementCount(y) || count < 1) {
    throw ECalcError("Plot vectors must have the same non-zero length");
  }
  // The first curve fixes the dimensions of both axes, and later curves are compared with it and
  // not with each other.
  if (Curves.empty()) {
    ResetCaches();
    XRef = x;
    YRef = y;
  } else if (!SameDimension(x, XRef) || !SameDimension(y, YRef)) {
    throw ECalcError("Plot series require compatible axis dimensions");
  }
  // Written as a negated range so that NaN is refused too.
  if (!(lineWidth > 0.0 && lineWidth <= 20.0)) {
    throw ECalcError("Line width must be between 0 and 20");
  }
  if (Curves.size() >= static_cast<size_t>(MaxCurves)) {
    throw ECalcError("Plot geometry limit is 50000 primitives");
  }
  // The sum is 64-bit and cannot overflow here. A figure may hold exactly 2000000 points: 1999999
  // stored and 2 more raise the error.
  if (PointCount_ + count > MaxPoints) {
    throw ECalcError("Plot data limit is 2000000 points per figure");
  }
  TPlotCurve curve;
  curve.X = x;
  curve.Y = y;
  // An unknown colour raises here, before the curve is stored, so Curves and PointCount_ stay in
  // step.
  curve.Color = PlotColorToHex(color);
  curve.LineStyle = lineStyle;
  curve.Marker = marker;
  curve.LineWidth = lineWidth;
  Curves.push_back(std::move(curve));
  PointCount_ += count;
}

double TCalcPlot::NumberArgument(const std::string& text, const std::string& label,
                                 TCalcEngine& engine) {
  // The text is a full expression, so 2*90 serves as well as 180.
  const TQuantity q = engine.Evaluate(text);
  RequireDimensionless(q, label);
  return q.Re;
}

void TCalcPlot::RequireDimensionless(const TQuantity& q, const std::string& label) {
  RequireScalar(q);
  RequireReal(q);
  if (!IsDimensionless(q)) throw ECalcError(label + " must be dimensionless");
}

// ---- statements and commands ----------------------------------------------

bool TCalcPlot::TryExecuteCommand(const std::string& line, TCalcEngine& engine) {
  // Cleared before the line is examined, so after the call it tells whether this very statement
  // started a figure.
  NewFigure = false;
  const std::string name = ParsePlotCommandName(line);
  if (name.empty()) return false;
  const std::string text = NormalizeStatement(line);
  // Looks up the word as the user typed it, not in the lower case of name. A variable of that name
  // takes precedence over the command.
  if (engine.HasVariable(text.substr(0, name.size()))) return false;

  std::string args;
  const size_t open = text.find('(');
  // The parenthesis counts only when nothing but the command word precedes it. In title "a (b)" it
  // lies inside the string, so the whole rest after the word becomes the argument.
  if (open != std::string::npos &&
      LowerAscii(TrimView(std::string_view(text).substr(0, open))) == name) {
    if (text.back() != ')') throw ECalcError("Missing command parenthesis");
    // Drops both parentheses: for "plot(x)", open is 4 and the length 7, so one character from
    // index 5 is taken.
    args = text.substr(open + 1, text.size() - open - 2);
  } else {
    args = std::string(TrimView(std::string_view(text).substr(name.size())));
  }
  return ExecuteCommand(name, args, engine);
}

bool TCalcPlot::ExecuteCommand(const std::string& name, const std::string& args,
                               TCalcEngine& engine) {
  if (!ExecuteOne(name, args, engine)) return false;
  // Without curves there is nothing to check, so limits and scales can be set before the first
  // plot. The check follows the change, and a command that fails here has already altered the
  // figure.
  if (HasCurves()) Validate();
  return true;
}

bool TCalcPlot::ExecuteOne(const std::string& nameText, const std::string& args,
                           TCalcEngine& engine) {
  if (!IsPlotCommandName(nameText)) return false;
  const std::string name = LowerAscii(nameText);

  if (name == "figure") {
    if (!args.empty()) throw ECalcError("Use figure or figure()");
    Reset();
    NewFigure = true;
    return true;
  }
  if (IsOnOffCommand(name)) {
    // "grid()" has empty arguments and switches on. The value is compared unquoted, before any
    // splitting, so grid("on") raises the error.
    const std::string value = args.empty() ? std::string("on") : LowerAscii(args);
    if (value != "on" && value != "off") throw ECalcError(name + " requires on or off");
    const bool on = value == "on";
    if (name == "grid") Grid = on;
    else if (name == "hold") Hold = on;
    else Colorbar = on;
    return true;
  }
  if (IsPlotKind(name)) {
    ExecutePlotKind(name, args, engine);
    return true;
  }

  const std::vector<std::string> list = SplitCommandArguments(args);
  if (name == "title" || name == "xlabel" || name == "ylabel") {
    if (list.size() != 1) throw ECalcError(name + " requires one quoted string");
    std::string text = ParseQuotedArgument(list[0]);
    if (name == "title") Title = std::move(text);
    else if (name == "xlabel") XLabel = std::move(text);
    else YLabel = std::move(text);
  } else if (name == "xscale" || name == "yscale") {
    if (list.size() != 1) throw ECalcError("Axis scale must be linear or log");
    const std::string text = ParseQuotedArgument(list[0]);
    if (text != "linear" && text != "log") throw ECalcError("Axis scale must be linear or log");
    (name == "xscale" ? XLog : YLog) = text == "log";
  } else if (name == "axis") {
    const char* usage = "Use axis(\"equal\") or axis(\"normal\")";
    if (list.size() != 1) throw ECalcError(usage);
    const std::string text = ParseQuotedArgument(list[0]);
    if (text != "equal" && text != "normal") throw ECalcError(usage);
    AxisEqual = text == "equal";
  } else if (name == "xunit" || name == "yunit") {
    if (list.size() != 1) throw ECalcError(name + " requires one quoted string");
    const std::string text = ParseQuotedArgument(list[0]);
    const TQuantity unit = engine.Evaluate(text);
    // The negated comparison also refuses NaN, and a zero size could not serve as a scale.
    if (unit.FunctionObject != nullptr || unit.IsArray || unit.Im != 0.0 || !(unit.Re > 0.0)) {
      throw ECalcError("Axis unit must be positive");
    }
    const bool isX = name == "xunit";
    // Without curves XRef and YRef hold no valid dimensions, so the unit is taken unchecked.
    if (HasCurves()) {
      if (isX && !SameDimension(unit, XRef)) throw ECalcError("Incompatible X-axis unit");
      if (!isX && !SameDimension(unit, YRef)) throw ECalcError("Incompatible Y-axis unit");
    }
    // A polar figure has one unit for both directions, so either command sets both scales.
    if (isX || Polar) {
      XScale = unit.Re;
      XUnitText = text;
    }
    if (!isX || Polar) {
      YScale = unit.Re;
      YUnitText = text;
    }
  } else if (name == "xlim" || name == "ylim") {
    if (list.size() != 1) throw ECalcError(name + " requires [minimum maximum]");
    const TQuantity limits = engine.Evaluate(list[0]);
    RequireReal(limits);
    // The array and count tests must come first, since they guard the access to Items. The negated
    // comparison refuses equal limits and NaN.
    if (!limits.IsArray || ElementCount(limits) != 2 ||
        !(limits.Items[0].Re < limits.Items[1].Re)) {
      throw ECalcError("Axis limits must be an increasing pair");
    }
    if (name == "xlim") {
      XLim = limits;
      HasXLim = true;
    } else {
      YLim = limits;
      HasYLim = true;
    }
  } else if (name == "plotsize") {
    if (list.size() != 2) throw ECalcError("Use plotsize(width_mm,height_mm)");
    const double width = NumberArgument(list[0], "Plot width", engine);
    const double height = NumberArgument(list[1], "Plot height", engine);
    // Both sizes are checked before either is stored, so a bad height does not leave a new width
    // behind.
    if (!(width >= 40.0 && width <= 1000.0 && height >= 40.0 && height <= 1000.0)) {
      throw ECalcError("Plot dimensions must be between 40 and 1000 mm");
    }
    // Converts millimetres to drawing units: 180 mm gives 700 and 90 mm gives 350.
    Width = width * 700.0 / 180.0;
    Height = height * 700.0 / 180.0;
  } else if (name == "legend") {
    LegendOn = true;
    // Only a lone "off" hides the legend. Without arguments the legend is switched on and the
    // names stay as they are.
    if (list.size() == 1 && ParseQuotedArgument(list[0]) == "off") {
      LegendOn = false;
      return true;
    }
    size_t curve = 0;
    for (size_t i = 0; i < list.size();) {
      const std::string text = ParseQuotedArgument(list[i]);
      ++i;
      // Number of arguments read so far, this one included, so consumed - 1 is the position of the
      // current text in the list.
      const size_t consumed = i;
      if (LowerAscii(text) == "location") {
        if (i >= list.size()) throw ECalcError("Missing legend location");
        LegendLocation = ParseQuotedArgument(list[i]);
        ++i;
        continue;
      }
      while (curve < Curves.size() && Curves[curve].DisplayName.empty()) ++curve;
      // A non-empty name marks the first primitive of a series, and the loop above skips the
      // others. When none is left, the argument position serves as curve index: with two curves of
      // which only the first is named, legend("a","b") names curve 0 "a" and, as consumed is 2,
      // curve 1 "b". A position beyond the curves ends the command quietly.
      if (curve >= Curves.size()) {
        if (Curves.size() <= consumed - 1) return true;
        curve = consumed - 1;
      }
      Curves[curve].DisplayName = text;
      ++curve;
    }
  }
  return true;
}

void TCalcPlot::ExecutePlotKind(const std::string& name, const std::string& args,
                                TCalcEngine& engine) {
  // The command object lives only for this call, so style options start from their defaults each
  // time. It refers to this figure and the engine and does not own them.
  TPlotCommand command(*this, engine, name, SplitCommandArguments(args));
  command.Run();
}
