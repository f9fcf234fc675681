#pragma once
// The plot editor's model of a document: plot command lines read into series
// and graphs, and one graph written back in a fixed form. No widgets; runs on
// the main thread.

#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Errors of the plot model; the message is shown to the user as it stands.
class EPlotEditError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// ---- plot statement helpers ---------------------------------------------------

// Marker comments the plot editor leaves in calculation blocks.
inline const std::string PlotParameterMarker = "% @plot-parameter:";
inline const std::string PlotFunctionMarker = "% @plot-function:";
inline const std::string PlotDataBeginMarker = "% @plot-data-begin";
inline const std::string PlotDataEndMarker = "% @plot-data-end";

// Slider positions of a parameter range: ceil((max - min) / step), at least 1.
// Raises "Use finite, increasing parameter bounds and a positive step" and
// "A slider supports at most 10000 steps; increase the step.".
int32_t SliderStepCount(double min, double max, double step);

// S in double quotes with every inner double quote doubled.
std::string QuotePlotString(const std::string& s);

// The line trimmed (characters below 33), then one trailing ";" removed.
std::string StripStatement(const std::string& line);

// The lower-case word before the first "(" (or blank) of the stripped line;
// for a plot command word, ParsePlotCommandName of the whole line instead
// ("" when the line is no plot command after all).
std::string CommandWord(const std::string& line);

// ---- one plot series ------------------------------------------------------------

// "name=value" entries: names lower case and looked up without regard to
// case, values source text (string values keep their double quotes). Entries
// keep the order of their first setting; an empty value stays as an entry but
// is not written back.
class TPlotProperties {
public:
  using TEntry = std::pair<std::string, std::string>;

  // The value of name, "" when there is none.
  std::string Get(const std::string& name) const;
  bool Has(const std::string& name) const;
  // Replaces the value in place, or appends a new entry.
  void Set(const std::string& name, const std::string& value);
  void Remove(const std::string& name);
  const std::vector<TEntry>& Entries() const { return FEntries; }

private:
  std::vector<TEntry>::const_iterator Find(const std::string& name) const;
  std::vector<TEntry> FEntries;
};

// One plot command line.
class TEditorSeries {
public:
  // Parses one plot command (e.g. `plot(x, y, "r--")`). Raises
  // "Use a parenthesized plot command", "Expected a quoted string",
  // "Unbalanced command arguments", "<name> requires a quoted string" and the
  // error of a line command without "xdata" or "ydata".
  TEditorSeries(const std::string& command, int32_t lineIndex);

  // The series as one command line, every property spelt out. Raises the two
  // line-data messages for a line series.
  std::string ToCommand() const;
  // A new series read from ToCommand, with LineIndex -1.
  std::unique_ptr<TEditorSeries> Clone() const;
  // The properties every series of this kind starts with before its command
  // is read (colour, line width and style, marker, marker size, opacity).
  static TPlotProperties DefaultProperties(const std::string& kind);

  int32_t LineIndex = -1;   // 0-based document line; -1 while not in the document
  std::string Kind;         // lower-case plot command word
  std::string Arguments;    // positional arguments as source text, joined by ", "
  TPlotProperties Properties;
  // The trailing "% ..." comment of its line, written back after the command.
  std::string Comment;
};

// ---- one graph --------------------------------------------------------------------

class TEditorGraph {
public:
  // The setting lines in their fixed order (grid, title, labels, units,
  // scales, limits, axis, legend, colorbar, plotsize).
  std::vector<std::string> AxisCommands() const;

  // 0-based lines; EndLine is exclusive. StartLine -1: not in the document.
  int32_t StartLine = -1;
  int32_t EndLine = -1;
  int32_t InsertLine = -1;
  std::set<int32_t> OwnedLines;   // the lines the graph rewrites
  std::vector<std::string> PreLines;  // marker comments with their definition lines
  std::vector<std::unique_ptr<TEditorSeries>> Series;
  std::string Title, XLabel, YLabel, XUnit, YUnit;  // unquoted
  std::string XLim, YLim;                           // argument source text
  std::string PlotSize = "180, 110";                // argument source text
  std::string LegendLocation = "northeast";         // unquoted
  std::string XScale, YScale;                       // unquoted
  bool Grid = true;
  bool LegendVisible = false;
  bool AxisEqual = false;
  bool Colorbar = false;
  bool ReadOnly = false;
  bool Interleaved = false;
  std::string ReadOnlyReason;
};

// ---- the document ---------------------------------------------------------------------

// The lines of one document with every graph of its calculation blocks.
class TPlotEditModel {
public:
  // Reads the document; never raises for its content (problems make a graph
  // read-only). cursorLine is 0-based and clamped.
  TPlotEditModel(const std::string& text, int32_t cursorLine);

  // A new graph (StartLine -1, EndLine = InsertLine) holding the series
  // "plot([0 1],[0 1])"; becomes the selected graph.
  TEditorGraph& NewGraphAtCursor();

  // The whole document text with graph graphIndex written back, every line
  // followed by a line feed. The model is not changed. Raises the graph's
  // read-only reason and the errors of ToCommand.
  std::string ApplyGraph(int32_t graphIndex) const;

  // Replaces lines first..last (0-based, inclusive) and shifts every stored
  // line number. Raises "Invalid definition range".
  void ReplaceLines(int32_t first, int32_t last, const std::vector<std::string>& newLines);

  // The last top-level assignment to name inside a calculation block before
  // the graph (before InsertLine for -1 or a new graph); -1 when none.
  int32_t FindDefinitionLine(const std::string& name, int32_t graphIndex) const;

  // The lines before the graph's StartLine (before InsertLine for an invalid
  // index or a new graph), each followed by a line feed.
  std::string TextBefore(int32_t graphIndex) const;

  // Every line followed by a line feed.
  std::string Text() const;

  std::vector<std::string> Lines;
  std::vector<std::unique_ptr<TEditorGraph>> Graphs;
  int32_t CursorLine = 0;
  int32_t InsertLine = 0;
  int32_t SelectedGraph = -1;
  bool CursorInBlock = false;
  std::vector<std::string> StagedDefinitions;  // written before the applied graph's pre-lines
};
