#pragma once

// Figures of a calculation block: the plot command words, the figure state
// with its drawn primitives, the commands that fill it and the SVG renderer.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/CalcCore.h"
#include "interpreter/CancelToken.h"

class TCalcEngine;

// One drawn primitive: a series line, one bar, one error-bar segment, one
// image cell, one contour segment ...
struct TPlotCurve {
  TQuantity X;                // real 1 x n or n x 1 array, SI units
  TQuantity Y;                // same element count as X
  std::string Color;          // "#RRGGBB"
  std::string LineStyle;      // "-", "--", ":", "-." or "none"
  std::string Marker;         // "none", "o", "s", "d", "^", "v", "<", ">", "x", "+", "*", "."
  std::string FaceColor;      // "#RRGGBB"; set only when Filled
  double LineWidth = 1.5;     // (0, 20]
  double FaceAlpha = 1.0;     // 0..1
  double MarkerSize = 6.0;    // (0, 40]
  bool Filled = false;        // X, Y form a closed polygon filled with FaceColor
  std::string DisplayName;    // legend text; empty on the further primitives of a series
  std::string MarkerFaceColor = "white";  // as written: a colour name, "#RRGGBB" or "none"
};

// ---- vocabulary ---------------------------------------------------------

// One of the 19 plot kinds (plot, line, fill, scatter, ... imagesc, contour),
// compared in ASCII lower case.
bool IsPlotKind(std::string_view name);
// A plot kind or one of the 16 figure commands (figure, hold, grid, ...).
bool IsPlotCommandName(std::string_view name);
// The lower-cased command word when line is a plot command in function
// syntax ("plot(x, y)") or command syntax ("grid on"), else "".
std::string ParsePlotCommandName(std::string_view line);
// Top-level comma-separated pieces, each trimmed; brackets and quoted
// literals stay whole. Raises "Unbalanced command arguments".
std::vector<std::string> SplitCommandArguments(std::string_view text);
// Content of a '...' or "..." literal with doubled quotes made single.
// Raises "Expected a quoted string".
std::string ParseQuotedArgument(std::string_view text);
// A colour name or "#RRGGBB" as "#RRGGBB". Raises "Use a named color or
// #RRGGBB" or "Invalid hexadecimal color".
std::string PlotColorToHex(std::string_view name);
// & < > " as entities; control characters other than tab, LF and CR dropped
// (they are not allowed in XML).
std::string XmlEscape(std::string_view text);

class TCalcPlot;

// "Output size limit of 64 MB exceeded": the message of a run's output or a
// figure's SVG text that grows beyond 64 MiB.
std::string OutputSizeMessage();

// State of one plot-kind command while it runs: style, data arguments and
// the helpers that turn coordinates into primitives.
class TPlotCommand {
public:
  TPlotCommand(TCalcPlot& plot, TCalcEngine& engine, std::string name,
               std::vector<std::string> args);

  TCalcPlot& Plot;
  TCalcEngine& Engine;
  std::string Name;               // plot kind, lower case
  std::vector<std::string> Args;  // the argument texts as split
  size_t DataArgumentCount = 0;   // Args[0 .. DataArgumentCount) are the data arguments

  std::string Color = "blue";
  std::string LineStyle = "-";
  std::string Marker = "none";
  std::string FaceColor = "blue";
  std::string MarkerFaceColor = "white";
  std::string DisplayName;
  std::string Layout = "grouped";
  double LineWidth = 1.5;
  double FaceAlpha = 1.0;
  double MarkerSize = 6.0;
  int32_t Samples = 201;
  int32_t Count = 10;
  TQuantities Data;           // evaluated data arguments, at most 4
  TQuantity XData;            // line's "xdata"
  TQuantity YData;            // line's "ydata"
  TQuantity XModel;           // dimensions given to generated primitives
  TQuantity YModel;
  TQuantity LowerError;
  TQuantity UpperError;
  int32_t SeriesBase = 0;     // index of the first curve of the current series
  int32_t InitialCount = 0;   // curve count when the command started
  bool StrokeColorGiven = false;  // the format or an option named the colour
  bool FaceColorGiven = false;    // ... or the fill colour

  // AddCurve with the command's style, then Filled, FaceColor (when filled),
  // FaceAlpha, MarkerSize, MarkerFaceColor and, on the first primitive of the
  // series, DisplayName (or "Series N").
  void AddStyledCurve(const TQuantity& x, const TQuantity& y, bool filled,
                      const std::string& faceColorText);
  // A filled polygon with the dimensions of XModel and YModel.
  void AddPolygon(const std::vector<double>& xs, const std::vector<double>& ys);
  // A two-point line with the dimensions of XModel and YModel.
  void AddSegment(double x0, double y0, double x1, double y1);
  // Reads a MATLAB-style format ("r--o") into Color, Marker and LineStyle.
  void ApplyFormat(const std::string& format);
  // Evaluates text; the real part of a dimensionless real scalar.
  double NumberArgument(const std::string& text, const std::string& label);

  // Real 1 x n array of values; the array and its elements carry model's Dims.
  static TQuantity MakeVector(const std::vector<double>& values, const TQuantity& model);
  // Series k (0-based) of a data argument: a scalar repeated n times, a
  // vector as it stands, or column/row k of a matrix with n rows/columns.
  static TQuantity SeriesVector(const TQuantity& m, int32_t k, int32_t n);
  static double ItemValue(const TQuantity& q, int32_t index);  // real part; a scalar itself
  static int32_t ItemCount(const TQuantity& q);                 // 1 for a scalar
  // Nearest integer, halves to even; -1 for values far outside the int range.
  static int32_t RoundCount(double value);

  // Runs the command over the figure (called by TCalcPlot::ExecuteCommand).
  void Run();

private:
  void DrawFunctionPlot();
  void DrawMatrix();
  void PrepareHistogram();
  void DrawNumericData();
  double BarWidth(const std::vector<double>& xs, size_t j) const;
  double BinWidth_ = 0.0;
};

// The figure of one calculation-block run. Coordinates are kept in SI units;
// XScale/YScale only change what the renderer shows.
class TCalcPlot {
public:
  static constexpr int32_t MaxCurves = 50000;
  static constexpr int64_t MaxPoints = 2000000;  // points stored in one figure
  static constexpr size_t MaxSvgBytes = size_t{64} << 20;  // text of one figure

  TCalcPlot();

  std::vector<TPlotCurve> Curves;
  TQuantity XRef;             // X of the first curve of the figure
  TQuantity YRef;
  double XScale = 1.0;        // SI value of the x display unit
  double YScale = 1.0;
  std::string Title;
  std::string XLabel;
  std::string YLabel;
  std::string XUnitText;
  std::string YUnitText;
  // The display unit whose size XScale (YScale) was read from the data,
  // "" when the scale is no display unit's.
  std::string XScaleUnit;
  std::string YScaleUnit;
  int32_t SeriesCount = 0;    // series started in the current figure
  std::string LegendLocation = "northeast";
  bool Grid = false;
  bool Hold = false;
  bool XLog = false;
  bool YLog = false;
  bool Polar = false;
  bool ImageMode = false;
  bool AxisEqual = false;
  bool LegendOn = false;
  bool Colorbar = false;
  TQuantity XLim;             // real two-element increasing vector while HasXLim
  TQuantity YLim;
  bool HasXLim = false;
  bool HasYLim = false;
  double Width = 700.0;       // drawing units; 700 stand for 180 mm
  double Height = 430.0;
  double ColorMin = 0.0;      // value range (SI) of the last matrix plot
  double ColorMax = 0.0;
  std::string ColorUnit;
  bool NewFigure = false;     // set by a command that started a new figure
  // Not owned. When set, CheckCancelled honours its request.
  const CancelToken* CancelOwner = nullptr;

  void Reset();
  bool HasCurves() const { return !Curves.empty(); }
  // Raises ECalcAbort "Plot evaluation cancelled" when CancelOwner asks to stop.
  void CheckCancelled() const;
  // Appends one primitive after the data, dimension, width and size checks.
  void AddCurve(const std::string& color, const std::string& lineStyle,
                const std::string& marker, double lineWidth, const TQuantity& x,
                const TQuantity& y);
  // Runs one command (name in lower case, args its argument text). Returns
  // IsPlotCommandName(name); does nothing when that is false. When the
  // figure then has curves, it is checked as RenderSVG would check it, so a
  // command that leaves an unrenderable figure fails at its own line.
  bool ExecuteCommand(const std::string& name, const std::string& args, TCalcEngine& engine);
  // Recognises and runs one statement (trimmed, without its trailing ";").
  // False when the line is no plot command or a variable shadows the word.
  bool TryExecuteCommand(const std::string& line, TCalcEngine& engine);
  // The figure as one line of SVG, "" without curves. Call it once the
  // figure is wanted; commands do not render. A text that would grow beyond
  // maxBytes raises OutputSizeMessage() instead.
  std::string RenderSVG(size_t maxBytes = MaxSvgBytes) const;
  // The checks of RenderSVG without writing the text (raises the same
  // messages). Cost grows with the curves added since the last call, not with
  // all points of the figure.
  void Validate() const;
  // Evaluates text with the engine; the real part of a dimensionless real scalar.
  double NumberArgument(const std::string& text, const std::string& label, TCalcEngine& engine);
  // Scalar and real checks, then label + " must be dimensionless".
  static void RequireDimensionless(const TQuantity& q, const std::string& label);

  // Clears what a plot kind without hold clears (curves, texts, limits, log,
  // polar, image, legend and colour-bar flags) and sets NewFigure.
  void ClearFigure();

private:
  friend class TPlotCommand;
  bool ExecuteOne(const std::string& name, const std::string& args, TCalcEngine& engine);
  void ExecutePlotKind(const std::string& name, const std::string& args, TCalcEngine& engine);

  void ResetCaches();

  int64_t PointCount_ = 0;  // points of all curves, for MaxPoints

  // Data extents of the curves already checked by Validate (real parts in
  // SI units), so each check only reads the curves added since.
  struct TDataExtent {
    double XMin = std::numeric_limits<double>::infinity();
    double XMax = -std::numeric_limits<double>::infinity();
    double YMin = std::numeric_limits<double>::infinity();
    double YMax = -std::numeric_limits<double>::infinity();
    bool XNaN = false;
    bool YNaN = false;
    int64_t XNonPositive = -1;  // first point (figure order) with x <= 0, -1 when none
    int64_t YNonPositive = -1;
  };
  mutable TDataExtent Extent_;
  mutable size_t ExtentCurves_ = 0;
  mutable int64_t ExtentPoints_ = 0;
};
