// Plot-kind commands: figure preparation, data arguments, format string,
// name/value options and the kinds that draw numeric data.

#include <array>
#include "base/TextUtil.h"
#include <cmath>
#include <utility>

#include "engine/CalcEngine.h"
#include "interpreter/CalcPlot.h"

namespace {

bool IsQuote(char c) { return c == '"' || c == '\''; }

// A single row or column counts as a vector here, so code that gets false from this goes by
// element count and ignores orientation.
bool IsMatrix(const TQuantity& q) { return q.IsArray && q.Rows >= 2 && q.Cols >= 2; }

bool IsFunctionHandle(const TQuantity& q) { return q.FunctionObject != nullptr; }


// A one-element array given where n values are needed is repeated like a
// scalar, so every element index below n is valid.
TQuantity RepeatSingle(const TQuantity& q, int32_t n) {
  if (q.IsArray && ElementCount(q) == 1 && n > 1) {
    // Only the real part is carried over, which is all that RealParts and ItemValue read from the
    // result.
    TQuantity scalar = MakeScalar(q.Items[0].Re, q.Dims);
    return TPlotCommand::SeriesVector(scalar, 0, n);
  }
  return q;
}

// A plain scalar gives a vector of one value, so callers can index the result the same way for
// scalars and arrays.
std::vector<double> RealParts(const TQuantity& q) {
  const int32_t n = TPlotCommand::ItemCount(q);
  std::vector<double> values(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) values[static_cast<size_t>(i)] = TPlotCommand::ItemValue(q, i);
  return values;
}

// Indexed by Plot.SeriesCount % 5 in Run and DrawNumericData, so a change to the number of entries
// must be matched in both places. The sixth series starts again at the first colour.
constexpr std::array<const char*, 5> SeriesColors{"blue", "red", "green", "magenta", "cyan"};

// The axis scale and its display unit from a data argument that names a
// variable shown in one; 1 and "" for any other argument.
void ReadAxisScale(TCalcEngine& engine, const std::string& argument, double& scale, std::string& unit) {
  scale = engine.GetDisplayUnitScale(argument);
  unit = engine.GetDisplayUnit(TrimText(argument));
}

}  // namespace

TPlotCommand::TPlotCommand(TCalcPlot& plot, TCalcEngine& engine, std::string name,
                           std::vector<std::string> args)
    : Plot(plot), Engine(engine), Name(std::move(name)), Args(std::move(args)) {
  // The zero scalars are the defaults for the "line" command, which draws XData and YData
  // directly: leaving out one of the two options places that coordinate at 0.
  XData = YData = LowerError = UpperError = MakeScalar(0.0);
}

// ---- helpers shared with function and matrix plots -----------------------

TQuantity TPlotCommand::MakeVector(const std::vector<double>& values, const TQuantity& model) {
  // The values are taken as already expressed in the dimensions of the model, so no conversion
  // takes place; only the dimensions of the model are used, not its contents or shape.
  TQuantity q = MakeArray(1, static_cast<int32_t>(values.size()), model.Dims);
  if (!values.empty()) {
    TComplexValue* data = q.Items.MutableData();
    for (size_t i = 0; i < values.size(); ++i) data[i] = {values[i], 0.0};
  }
  return q;
}

// Extracts series k with n elements. A scalar is repeated n times and a matrix yields one column
// or row, but a vector comes back as it is, whatever its length, so the caller has to compare the
// length with n.
TQuantity TPlotCommand::SeriesVector(const TQuantity& m, int32_t k, int32_t n) {
  if (!m.IsArray) {
    TQuantity q = MakeArray(1, n, m.Dims);
    if (n > 0) {
      TComplexValue* data = q.Items.MutableData();
      for (int32_t i = 0; i < n; ++i) data[i] = {m.Re, m.Im};
    }
    return q;
  }
  if (!IsMatrix(m)) return m;
  TQuantity q = MakeArray(1, n, m.Dims);
  TComplexValue* data = n > 0 ? q.Items.MutableData() : nullptr;
  // Columns are tried first, so a square matrix is read by column. Items are stored row by row: in
  // a 3x4 matrix with n = 4, the columns have only 3 elements, so row k is taken, and k = 1 reads
  // items 4 to 7.
  if (m.Rows == n && k >= 0 && k < m.Cols) {
    for (int32_t i = 0; i < n; ++i) data[i] = m.Items[static_cast<size_t>(i) * m.Cols + k];
  } else if (m.Cols == n && k >= 0 && k < m.Rows) {
    for (int32_t i = 0; i < n; ++i) data[i] = m.Items[static_cast<size_t>(k) * m.Cols + i];
  } else {
    throw ECalcError("Matrix rows or columns must match the coordinate vector");
  }
  return q;
}

// The index is ignored for a scalar and is not checked for an array, so callers must keep it below
// ItemCount.
double TPlotCommand::ItemValue(const TQuantity& q, int32_t index) {
  return q.IsArray ? q.Items[static_cast<size_t>(index)].Re : q.Re;
}

int32_t TPlotCommand::ItemCount(const TQuantity& q) { return q.IsArray ? ElementCount(q) : 1; }

int32_t TPlotCommand::RoundCount(double value) {
  const double r = std::nearbyint(value);
  // The negated test is also true for NaN, for which both comparisons fail. The cast below
  // therefore sees only values that fit in int32_t, and the -1 falls outside every count range
  // tested in Run and PrepareHistogram.
  if (!(r > -1e9 && r < 1e9)) return -1;
  return static_cast<int32_t>(r);
}

double TPlotCommand::NumberArgument(const std::string& text, const std::string& label) {
  return Plot.NumberArgument(text, label, Engine);
}

// Adds one curve with the current style fields. A series may consist of many curves, such as one
// polygon per bar, so only the curve at index SeriesBase gets a display name and advances
// SeriesCount. SeriesBase must therefore equal the number of curves just before a series is begun.
void TPlotCommand::AddStyledCurve(const TQuantity& x, const TQuantity& y, bool filled,
                                  const std::string& faceColorText) {
  Plot.AddCurve(Color, LineStyle, Marker, LineWidth, x, y);
  TPlotCurve& curve = Plot.Curves.back();
  curve.Filled = filled;
  if (filled) curve.FaceColor = PlotColorToHex(faceColorText);
  curve.FaceAlpha = FaceAlpha;
  curve.MarkerSize = MarkerSize;
  curve.MarkerFaceColor = MarkerFaceColor;
  const int32_t index = static_cast<int32_t>(Plot.Curves.size()) - 1;
  if (index == SeriesBase) {
    curve.DisplayName = DisplayName.empty() ? "Series " + std::to_string(index + 1) : DisplayName;
    ++Plot.SeriesCount;
  }
}

// XModel and YModel supply the dimensions of the coordinates, so they have to be set for the
// current series before this or AddSegment is called.
void TPlotCommand::AddPolygon(const std::vector<double>& xs, const std::vector<double>& ys) {
  AddStyledCurve(MakeVector(xs, XModel), MakeVector(ys, YModel), true, FaceColor);
}

void TPlotCommand::AddSegment(double x0, double y0, double x1, double y1) {
  AddStyledCurve(MakeVector({x0, x1}, XModel), MakeVector({y0, y1}, YModel), false, {});
}

// Takes the format apart in two passes, colour letters first and markers second; what is left is
// the line style. "r--o" gives colour "r", marker "o" and style "--". Unknown characters stay in
// the remainder and are rejected by the line style check in Run.
void TPlotCommand::ApplyFormat(const std::string& format) {
  if (format.empty()) throw ECalcError("Empty plot format");
  std::string rest = format;
  // Scanning from the end keeps the positions still to be visited valid after an erase. If several
  // colour letters are given, the leftmost is assigned last and wins.
  for (size_t i = rest.size(); i-- > 0;) {
    if (std::string_view("bcgkmrwy").find(rest[i]) != std::string_view::npos) {
      Color = std::string(1, rest[i]);
      StrokeColorGiven = true;
      rest.erase(i, 1);
    }
  }
  // A colour alone keeps the command's own line style.
  if (rest.empty()) return;
  bool markerGiven = false;
  for (size_t i = rest.size(); i-- > 0;) {
    // The dot of the dash-dot style is also a marker character, so the scan stops as soon as only
    // that style is left, as in "-.o" after the "o" has been removed.
    if (rest == "-.") break;
    if (std::string_view("*+.<>^dosvx").find(rest[i]) != std::string_view::npos) {
      Marker = std::string(1, rest[i]);
      markerGiven = true;
      rest.erase(i, 1);
    }
  }
  // A marker without a line style, as in "ro", draws the points unconnected.
  LineStyle = rest.empty() && markerGiven ? std::string("none") : rest;
}

// ---- the command --------------------------------------------------------------

void TPlotCommand::Run() {
  // Figure preparation.
  if (!Plot.Hold && Name != "line") Plot.ClearFigure();
  // Scales belong to the whole figure, so they are reset only while it is empty; a series added to
  // existing curves keeps the scales already in use.
  if (!Plot.HasCurves()) {
    Plot.XScale = Plot.YScale = 1.0;
    Plot.XScaleUnit.clear();
    Plot.YScaleUnit.clear();
  }
  // The next curve added will have this index and so becomes the named one. DrawNumericData moves
  // SeriesBase forward for each further series.
  SeriesBase = InitialCount = static_cast<int32_t>(Plot.Curves.size());
  // These defaults are set before the arguments are parsed so that a format or an option can still
  // replace them.
  if (IsOneOf(Name, {"scatter", "bar", "barh", "hist", "area", "imagesc"})) LineStyle = "none";
  if (Name == "scatter") Marker = "o";

  // Data arguments come first, then at most one format, then name/value pairs.
  size_t index = 0;
  if (Name != "line") {
    // Data ends at the first quoted or empty argument. The "line" command skips this loop because
    // its coordinates come only from the xdata and ydata options.
    while (index < Args.size() && !Args[index].empty() && !IsQuote(Args[index][0])) {
      if (Data.size() == 4) throw ECalcError("Too many plot data arguments");
      Data.push_back(Engine.Evaluate(Args[index]));
      ++index;
    }
    if (Data.empty()) throw ECalcError("Enter plot data or a function");
  }
  DataArgumentCount = index;

  // Properties come in pairs, so an odd number of remaining arguments means that the first one is
  // a format. In plot(x, y, 'r--', 'LineWidth', 2) three remain: the format and one pair.
  if ((Args.size() - index) % 2 == 1) {
    const std::string format = ParseQuotedArgument(Args[index]);
    ++index;
    if (format == "grouped" || format == "stacked") {
      Layout = format;
    } else if (Name == "scatter" && format.size() > 1 && format != "--" && format != "-.") {
      Color = format;
      StrokeColorGiven = true;
    } else if (Name == "fill") {
      FaceColor = Color = format;
      StrokeColorGiven = FaceColorGiven = true;
      LineStyle = "none";
    } else {
      ApplyFormat(format);
    }
  }

  if ((Args.size() - index) % 2 != 0) throw ECalcError("Plot properties require name/value pairs");
  // Pairs are applied from left to right, so a later pair overrides an earlier one as well as the
  // format. Option names ignore case; their values do not.
  for (; index + 1 < Args.size(); index += 2) {
    const std::string option = LowerAscii(ParseQuotedArgument(Args[index]));
    const std::string& value = Args[index + 1];
    if (option == "color") {
      Color = ParseQuotedArgument(value);
      StrokeColorGiven = true;
    } else if (option == "linestyle") {
      LineStyle = ParseQuotedArgument(value);
    } else if (option == "linewidth") {
      LineWidth = NumberArgument(value, "Line width");
    } else if (option == "marker") {
      Marker = ParseQuotedArgument(value);
    } else if (option == "markersize") {
      MarkerSize = NumberArgument(value, "Marker size");
    } else if (option == "markerfacecolor") {
      MarkerFaceColor = ParseQuotedArgument(value);
    } else if (option == "facecolor") {
      FaceColor = ParseQuotedArgument(value);
      FaceColorGiven = true;
    } else if (option == "facealpha") {
      FaceAlpha = NumberArgument(value, "Opacity");
    } else if (option == "displayname") {
      DisplayName = ParseQuotedArgument(value);
    } else if (option == "edgecolor") {
      const std::string edge = ParseQuotedArgument(value);
      if (edge == "none") {
        LineStyle = "none";
      } else {
        // An edge colour also turns the outline on, since kinds such as bar and area start with
        // line style "none".
        Color = edge;
        StrokeColorGiven = true;
        LineStyle = "-";
      }
    } else if (option == "xdata") {
      XData = Engine.Evaluate(value);
    } else if (option == "ydata") {
      YData = Engine.Evaluate(value);
    } else if (option == "samples") {
      Samples = TPlotCommand::RoundCount(NumberArgument(value, "Sample count"));
    } else if (option == "bins" || option == "levels") {
      Count = TPlotCommand::RoundCount(NumberArgument(value, "Count"));
    } else if (option == "layout") {
      Layout = ParseQuotedArgument(value);
    } else {
      throw ECalcError("Unsupported plot option: " + option);
    }
  }

  // Validation.
  PlotColorToHex(Color);
  PlotColorToHex(FaceColor);
  if (MarkerFaceColor != "none") PlotColorToHex(MarkerFaceColor);
  if (!IsOneOf(LineStyle, {"-", "--", ":", "-.", "none"})) {
    throw ECalcError("Unsupported line style");
  }
  if (!IsOneOf(Marker, {"none", "o", "s", "d", "^", "v", "<", ">", "x", "+", "*", "."})) {
    throw ECalcError("Unsupported marker");
  }
  // Written as a negated range so that NaN is rejected too; the marker size test below works the
  // same way.
  if (!(FaceAlpha >= 0.0 && FaceAlpha <= 1.0)) throw ECalcError("Opacity must be between 0 and 1");
  if (!(MarkerSize > 0.0 && MarkerSize <= 40.0)) {
    throw ECalcError("Marker size must be greater than 0 and at most 40");
  }
  // Counts that RoundCount could not represent arrive as -1 and are rejected here.
  if (Samples < 3 || Samples > 10000 || Count < 1 || Count > 512) {
    throw ECalcError("Samples: 3 to 10000; bins/levels: 1 to 512");
  }

  // Under hold a series in no given colour takes the next colour of the
  // palette, so the series of a figure can be told apart.
  if (Plot.Hold) {
    const char* next = SeriesColors[static_cast<size_t>(Plot.SeriesCount % 5)];
    if (!StrokeColorGiven) Color = next;
    if (!FaceColorGiven) FaceColor = next;
  }

  // Routing.
  if (Name == "plot" && Data.size() == 4) {
    // Four data arguments are two x,y pairs. Each is run as its own plot command with the same
    // format and options repeated. Hold is switched on meanwhile so that the second pair does not
    // clear the first, and both flags are put back even when one of the commands throws.
    const bool savedHold = Plot.Hold;
    const bool savedNewFigure = Plot.NewFigure;
    Plot.Hold = true;
    std::string rest;
    for (size_t i = 4; i < Args.size(); ++i) rest += ", " + Args[i];
    try {
      Plot.ExecuteOne("plot", Args[0] + ", " + Args[1] + rest, Engine);
      Plot.ExecuteOne("plot", Args[2] + ", " + Args[3] + rest, Engine);
    } catch (...) {
      Plot.Hold = savedHold;
      Plot.NewFigure = savedNewFigure;
      throw;
    }
    Plot.Hold = savedHold;
    Plot.NewFigure = savedNewFigure;
    return;
  }
  if (Data.size() > 2 && IsOneOf(Name, {"plot", "stem", "stairs", "bar", "barh", "area", "fill",
                                        "semilogx", "semilogy", "loglog"})) {
    throw ECalcError(
        "Use one or two data arguments for this plot, or matrix columns for multiple series");
  }
  if (Name == "scatter" && Data.size() > 3) {
    throw ECalcError("Use scatter(x,y,size) and the color property");
  }
  // Set ahead of the routing below, so it applies to function plots and numeric data alike.
  if (Name == "polar") Plot.Polar = Plot.AxisEqual = true;
  // This has to return before Data[0] is read, because Data is empty for "line".
  if (Name == "line") {
    if (!Plot.HasCurves()) Plot.NewFigure = true;
    AddStyledCurve(XData, YData, false, {});
    return;
  }
  if (IsFunctionHandle(Data[0])) {
    if (!IsOneOf(Name, {"plot", "fplot", "polar", "nvparametric"})) {
      throw ECalcError("This plot requires numeric data");
    }
    DrawFunctionPlot();
    return;
  }
  if (Name == "fplot") throw ECalcError("fplot requires a function reference");
  for (const TQuantity& q : Data) RequireReal(q);
  if (Name == "imagesc" || Name == "contour") {
    DrawMatrix();
    return;
  }
  // Replaces the samples in Data by bin centres and counts, after which the histogram is drawn
  // through the bar code.
  if (Name == "hist") PrepareHistogram();
  DrawNumericData();
}

// Counts the samples in Count equal bins between the smallest and largest value. BinWidth_ is kept
// because BarWidth returns it when the bars are drawn.
void TPlotCommand::PrepareHistogram() {
  const TQuantity h = Data[0];
  if (!h.IsArray || IsMatrix(h) || ElementCount(h) < 1) {
    throw ECalcError("hist requires a nonempty vector");
  }
  if (Data.size() >= 2) {
    TCalcPlot::RequireDimensionless(Data[1], "Bin count");
    const int32_t bins = TPlotCommand::RoundCount(Data[1].Re);
    if (bins < 1 || bins > 512) throw ECalcError("Bin count: 1 to 512");
    // The bin count given as second argument takes precedence over the "bins" option, which was
    // stored in Count earlier.
    Count = bins;
  }
  const int32_t n = ElementCount(h);
  double lo = h.Items[0].Re;
  double hi = lo;
  for (int32_t i = 1; i < n; ++i) {
    lo = std::min(lo, h.Items[static_cast<size_t>(i)].Re);
    hi = std::max(hi, h.Items[static_cast<size_t>(i)].Re);
  }
  // Equal samples would give bins of zero width and a division by zero below. If all are 5, the
  // range becomes 4.5 to 5.5.
  if (lo == hi) {
    lo -= 0.5;
    hi += 0.5;
  }
  BinWidth_ = (hi - lo) / Count;
  std::vector<double> centres(static_cast<size_t>(Count));
  std::vector<double> counts(static_cast<size_t>(Count), 0.0);
  for (int32_t k = 0; k < Count; ++k) centres[static_cast<size_t>(k)] = lo + (k + 0.5) * BinWidth_;
  for (int32_t i = 0; i < n; ++i) {
    double bin = std::floor((h.Items[static_cast<size_t>(i)].Re - lo) / BinWidth_);
    if (!(bin >= 0.0)) bin = 0.0;
    // The largest sample lies on the upper edge and would fall one bin too far. With range 0 to 10
    // and 5 bins of width 2, the value 3 goes to bin 1, while 10 gives 5 and is moved back to bin
    // 4.
    if (bin > Count - 1) bin = Count - 1;
    counts[static_cast<size_t>(bin)] += 1.0;
  }
  // The centres keep the dimensions of the samples, whereas the counts are plain numbers.
  Data = {MakeVector(centres, h), MakeVector(counts, MakeScalar(0.0))};
}

// Settles x, y and the length n first, then the axis scales, then the number of series, and
// finally draws each series in the loop. Every series is brought to exactly n elements, which the
// element loops rely on.
void TPlotCommand::DrawNumericData() {
  // Coordinates.
  TQuantity x;
  TQuantity y;
  int32_t n = 0;
  // A single argument is plotted against 1, 2, ... n. For a matrix n is the row count, so each
  // column becomes a series.
  if (Data.size() == 1) {
    y = Data[0];
    n = IsMatrix(y) ? y.Rows : ItemCount(y);
    std::vector<double> positions(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) positions[static_cast<size_t>(i)] = i + 1;
    x = MakeVector(positions, MakeScalar(0.0));
  } else {
    x = Data[0];
    y = Data[1];
    n = IsMatrix(x) ? x.Rows : ItemCount(x);
    // One x value with an array y takes its length from y; RepeatSingle stretches x later.
    if (ItemCount(x) == 1 && y.IsArray) n = ItemCount(y);
  }

  // Axis scales from the display units of the data variables.
  if (Name == "hist") {
    ReadAxisScale(Engine, Args[0], Plot.XScale, Plot.XScaleUnit);
    Plot.YScale = 1.0;
    Plot.YScaleUnit.clear();
  } else if (!Plot.HasCurves()) {
    if (Data.size() >= 2) {
      ReadAxisScale(Engine, Args[0], Plot.XScale, Plot.XScaleUnit);
      ReadAxisScale(Engine, Args[1], Plot.YScale, Plot.YScaleUnit);
    } else {
      ReadAxisScale(Engine, Args[0], Plot.YScale, Plot.YScaleUnit);
    }
    // The values of horizontal bars run along the x axis, so the scales trade places just as the
    // coordinates do.
    if (Name == "barh") {
      std::swap(Plot.XScale, Plot.YScale);
      std::swap(Plot.XScaleUnit, Plot.YScaleUnit);
    }
  }
  if (Name == "scatter" && Data.size() >= 3) {
    TCalcPlot::RequireDimensionless(Data[2], "Scatter size");
    const double size = Data[2].Re;
    if (!(size > 0.0 && size <= 1600.0)) {
      throw ECalcError("Scatter size must be positive and at most 1600");
    }
    // The argument acts as an area: 36 gives marker size 6, and the limit of 1600 corresponds to
    // the largest marker size of 40.
    MarkerSize = std::sqrt(size);
  }

  if (Name == "fill") {
    if (ItemCount(x) < 3) throw ECalcError("fill requires at least three vertices");
    AddStyledCurve(x, y, true, FaceColor);
    return;
  }

  TQuantity lower;
  TQuantity upper;
  if (Name == "errorbar") {
    if (Data.size() != 3 && Data.size() != 4) {
      throw ECalcError("Use errorbar(x,y,error) or errorbar(x,y,lower,upper)");
    }
    LowerError = Data[2];
    // With three data arguments the same error applies below and above the point.
    UpperError = Data.size() == 4 ? Data[3] : Data[2];
    if (!SameDimension(LowerError, y) || !SameDimension(UpperError, y)) {
      throw ECalcError("Error values require Y-axis units");
    }
    for (const TQuantity* e : {&LowerError, &UpperError}) {
      if (ItemCount(*e) != 1 && ItemCount(*e) != n) throw ECalcError("Error vector length mismatch");
    }
  }

  // Series.
  int32_t seriesCount = 1;
  // Rows are matched first, in the same order as in SeriesVector, so that the series counted here
  // are the ones extracted there. With n = 4, a 4x3 matrix gives three series by column and a 3x4
  // matrix three by row.
  if (IsMatrix(y)) {
    if (y.Rows == n) seriesCount = y.Cols;
    else if (y.Cols == n) seriesCount = y.Rows;
    else throw ECalcError("Matrix dimensions do not match X");
  }
  if (IsMatrix(x)) {
    if (!y.IsArray || y.Rows != x.Rows || y.Cols != x.Cols) {
      throw ECalcError("Coordinate matrices must have equal dimensions");
    }
    // With a coordinate matrix, column k of x is paired with column k of y.
    seriesCount = x.Cols;
  }
  if (Name == "errorbar") {
    lower = RepeatSingle(SeriesVector(LowerError, 0, n), n);
    upper = RepeatSingle(SeriesVector(UpperError, 0, n), n);
  }
  if (Name == "semilogx" || Name == "loglog") Plot.XLog = true;
  if (Name == "semilogy" || Name == "loglog") Plot.YLog = true;

  // Running sums of the earlier series: all signs (area), non-negative and
  // negative values (stacked bars).
  std::vector<double> sumAll;
  std::vector<double> sumPositive;
  std::vector<double> sumNegative;
  const bool stacks = Name == "area" || Name == "bar" || Name == "barh" || Name == "hist";
  if (stacks) {
    sumAll.assign(static_cast<size_t>(n), 0.0);
    sumPositive.assign(static_cast<size_t>(n), 0.0);
    sumNegative.assign(static_cast<size_t>(n), 0.0);
  }

  for (int32_t k = 0; k < seriesCount; ++k) {
    // Makes the first curve of this series the one that is named and counted.
    SeriesBase = static_cast<int32_t>(Plot.Curves.size());
    const TQuantity ys = SeriesVector(y, k, n);
    const TQuantity xs = RepeatSingle(SeriesVector(x, k, n), n);
    // Must precede the loops below, which read n values from yv without checking.
    if (ItemCount(ys) != n) throw ECalcError("X and Y must have equal lengths");
    // Several series from one matrix take palette colours even if a colour was given, as they
    // would otherwise look alike.
    if (seriesCount > 1) Color = FaceColor = SeriesColors[static_cast<size_t>(Plot.SeriesCount % 5)];
    XModel = xs;
    YModel = ys;
    const std::vector<double> xv = RealParts(xs);
    const std::vector<double> yv = RealParts(ys);

    if (IsOneOf(Name, {"plot", "scatter", "semilogx", "semilogy", "loglog"})) {
      AddStyledCurve(xs, ys, false, {});
    } else if (Name == "stairs") {
      std::vector<double> px;
      std::vector<double> py;
      for (int32_t j = 0; j < n; ++j) {
        px.push_back(xv[static_cast<size_t>(j)]);
        py.push_back(yv[static_cast<size_t>(j)]);
        if (j + 1 < n) {
          px.push_back(xv[static_cast<size_t>(j) + 1]);
          py.push_back(yv[static_cast<size_t>(j)]);
        }
      }
      AddStyledCurve(MakeVector(px, xs), MakeVector(py, ys), false, {});
    } else if (Name == "area") {
      std::vector<double> px(2 * static_cast<size_t>(n));
      std::vector<double> py(2 * static_cast<size_t>(n));
      for (size_t j = 0; j < static_cast<size_t>(n); ++j) {
        // The upper edge runs forward and the lower edge backward from the end of the arrays, so
        // the outline does not cross itself. With n = 3, element 0 fills positions 0 and 5 and
        // element 2 fills positions 2 and 3.
        px[j] = xv[j];
        py[j] = yv[j] + sumAll[j];
        px[2 * n - 1 - j] = xv[j];
        py[2 * n - 1 - j] = sumAll[j];
      }
      AddPolygon(px, py);
    } else if (Name == "stem") {
      for (size_t j = 0; j < static_cast<size_t>(n); ++j) AddSegment(xv[j], 0.0, xv[j], yv[j]);
    } else if (Name == "bar" || Name == "hist" || Name == "barh") {
      for (size_t j = 0; j < static_cast<size_t>(n); ++j) {
        double width = BarWidth(xv, j);
        double base = 0.0;
        double position = xv[j];
        double value = yv[j];
        if (Layout == "stacked") {
          // Positive and negative values pile up separately on either side of zero. After a value
          // of 2, a 3 spans 2 to 5, while a -1 spans 0 to -1.
          base = value >= 0.0 ? sumPositive[j] : sumNegative[j];
          value += base;
        } else {
          // Divides the width among the series, centred on the position. With two series and width
          // 0.8 the factors are -0.25 and 0.25, giving bars of width 0.4 centred 0.2 to each side.
          // A single series has factor 0 and keeps the full width.
          const float factor = static_cast<float>((k + 0.5) / seriesCount - 0.5);
          position += factor * width;
          width /= seriesCount;
        }
        const double left = position - width / 2;
        const double right = position + width / 2;
        if (Name == "barh") {
          // AddPolygon takes its dimensions from the models, and here the values lie along x. They
          // are swapped back at once because the next bar starts from the same state.
          std::swap(XModel, YModel);
          AddPolygon({base, value, value, base}, {left, left, right, right});
          std::swap(XModel, YModel);
        } else {
          AddPolygon({left, right, right, left}, {base, base, value, value});
        }
      }
    } else if (Name == "errorbar") {
      // The data line is added first, so it carries the series name and the bars and caps that
      // follow do not.
      AddStyledCurve(xs, ys, false, {});
      for (size_t j = 0; j < static_cast<size_t>(n); ++j) {
        const double width = BarWidth(xv, j);
        const double lo = ItemValue(lower, static_cast<int32_t>(j));
        const double hi = ItemValue(upper, static_cast<int32_t>(j));
        if (lo < 0.0 || hi < 0.0) throw ECalcError("Errors must be nonnegative");
        const double xj = xv[j];
        const double yj = yv[j];
        AddSegment(xj, yj - lo, xj, yj + hi);
        // The caps extend 0.15 of the bar width to each side: points spaced 1 apart have width 0.8
        // and caps reaching 0.12.
        AddSegment(xj - 0.15 * width, yj - lo, xj + 0.15 * width, yj - lo);
        AddSegment(xj - 0.15 * width, yj + hi, xj + 0.15 * width, yj + hi);
      }
    } else if (Name == "polar") {
      if (!IsDimensionless(xs)) throw ECalcError("Polar angles must be dimensionless radians");
      // x holds angles and y the radius, so after conversion both axes carry the dimensions, scale
      // and unit of the radius.
      Plot.XRef = ys;
      Plot.YRef = ys;
      Plot.XScale = Plot.YScale;
      Plot.XScaleUnit = Plot.YScaleUnit;
      std::vector<double> px(static_cast<size_t>(n));
      std::vector<double> py(static_cast<size_t>(n));
      for (size_t j = 0; j < static_cast<size_t>(n); ++j) {
        const long double r = yv[j];
        const long double t = xv[j];
        px[j] = static_cast<double>(r * std::cos(t));
        py[j] = static_cast<double>(r * std::sin(t));
      }
      AddStyledCurve(MakeVector(px, ys), MakeVector(py, ys), false, {});
      Plot.AxisEqual = true;
    } else {
      throw ECalcError("Unsupported plot data combination");
    }

    if (stacks) {
      for (size_t j = 0; j < static_cast<size_t>(n); ++j) {
        // Updated only after the whole series is drawn, so each series rests on the earlier ones
        // and not on itself.
        sumAll[j] += yv[j];
        (yv[j] >= 0.0 ? sumPositive[j] : sumNegative[j]) += yv[j];
      }
    }
  }
}

// 0.8 times the spacing to the next element (the previous one for the last),
// 0.8 for a single element; the bin width for histograms.
double TPlotCommand::BarWidth(const std::vector<double>& xs, size_t j) const {
  if (Name == "hist") return BinWidth_;
  if (xs.size() <= 1) return 0.8;
  // The absolute difference keeps widths nonnegative when x descends. For x = 1, 2, 4 the widths
  // are 0.8, 1.6 and 1.6.
  return j + 1 < xs.size() ? 0.8 * std::fabs(xs[j + 1] - xs[j]) : 0.8 * std::fabs(xs[j] - xs[j - 1]);
}
