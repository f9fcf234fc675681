// Graphs read from a document's plot lines into series and settings, and one graph written back.

#include "ploteditor/PlotEditModel.h"
#include "base/TextUtil.h"

#include <cmath>

#include "interpreter/BlockSyntax.h"
#include "interpreter/CalcPlot.h"

namespace {

// Turns the lines of a document into editable graphs and writes one graph back as plot commands.
// The TPlotEditModel constructor splits the text and runs TGraphReader once; the reader tracks
// blocks, nesting and hold, parses plot commands into TEditorSeries and stores settings in the
// open graph. ApplyGraph rebuilds the whole text, leaving out the lines the graph owns and writing
// its series and settings anew. Line numbers count from 0, and a graph runs from StartLine up to,
// but not including, EndLine. ReplaceLines shifts the stored numbers whenever Lines changes
// length.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string Join(const std::vector<std::string>& pieces, size_t count) {
  std::string text;
  for (size_t k = 0; k < count && k < pieces.size(); ++k) {
    if (k) text += ", ";
    text += pieces[k];
  }
  return text;
}

// A quoted piece ends the data arguments of a command and begins its format text or its name and
// value pairs.
bool IsQuoteStart(const std::string& piece) {
  return !piece.empty() && (piece.front() == '"' || piece.front() == '\'');
}

// Opener and closer words of the programming blocks inside a calculation block.
bool IsProgrammingOpener(const std::string& word, const std::string& statement) {
  // The word alone is not enough: CommandWord cuts at the first "(", so "while x(1) > 0" yields
  // "while x", and only the prefix test recognises it.
  return IsOneOf(word, {"if", "for", "while", "function"}) || StartsWith(statement, "function ") ||
         StartsWith(statement, "if ") || StartsWith(statement, "for ") || StartsWith(statement, "while ");
}

bool IsProgrammingCloser(const std::string& word) {
  return IsOneOf(word, {"end", "endif", "endfor", "endwhile", "endfunction"});
}

bool IsBlockOpener(const std::string& line) {
  bool hidden = false;
  return IsBlockStart(line, hidden);
}

// A block line as the interpreter reads a plot command: stripped, and without
// a trailing "% ..." comment when the rest is a plot command (on any other
// statement the "%" starts its unit or description). `comment` receives that
// comment, trimmed ("" when there is none).
std::string PlotStatement(const std::string& line, std::string& comment) {
  // For "plot(x, y); % measured" the returned code is "plot(x, y)" and the comment "% measured".
  // For "a = 3 % m" the part before "%" is no plot command, so the statement comes back with its
  // "%" and the comment stays empty.
  comment.clear();
  const std::string s = StripStatement(line);
  const size_t at = FindTrailingComment(s);
  if (at == std::string::npos) return s;
  const std::string code = StripStatement(s.substr(0, at));
  if (code.empty() || ParsePlotCommandName(code).empty()) return s;
  comment = TrimText(s.substr(at));
  return code;
}

std::string PlotStatement(const std::string& line) {
  std::string comment;
  return PlotStatement(line, comment);
}

// Properties whose value must be a quoted string; the TEditorSeries constructor refuses another
// kind of expression for them.
const char* const StringProperties[] = {"color",  "displayname", "linestyle",      "marker",
                                        "facecolor", "layout",   "markerfacecolor"};

}  // namespace

// ---- plot statement helpers ---------------------------------------------------

int32_t SliderStepCount(double min, double max, double step) {
  // Partial steps are rounded up: from 0 to 1 by 0.3 the quotient is 3.33 and the count 4.
  if (!std::isfinite(min) || !std::isfinite(max) || !std::isfinite(step) || min >= max || step <= 0)
    throw EPlotEditError("Use finite, increasing parameter bounds and a positive step");
  const long double quotient =
      (static_cast<long double>(max) - static_cast<long double>(min)) / static_cast<long double>(step);
  // Tested before the conversion, because a quotient beyond the range of int32_t could not be
  // cast.
  if (quotient > 10000.0L) throw EPlotEditError("A slider supports at most 10000 steps; increase the step.");
  const int32_t count = static_cast<int32_t>(std::ceil(quotient));
  return count < 1 ? 1 : count;
}

// A quote inside the text is doubled, so a"b becomes "a""b".
std::string QuotePlotString(const std::string& s) {
  std::string quoted = "\"";
  for (char c : s) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// Takes off one final ";" at most. Blanks that stood before it remain.
std::string StripStatement(const std::string& line) {
  std::string s = TrimText(line);
  if (!s.empty() && s.back() == ';') s.pop_back();
  return s;
}

// The word ends at the first "(" or, when there is none, at the first space, so "grid on;" gives
// "grid". For plot commands the name comes from ParsePlotCommandName, applied to the line as
// given.
std::string CommandWord(const std::string& line) {
  std::string s = StripStatement(line);
  size_t p = s.find('(');
  if (p == std::string::npos) p = s.find(' ');
  if (p != std::string::npos) s = s.substr(0, p);
  s = LowerAscii(s);
  if (IsPlotCommandName(s)) return ParsePlotCommandName(line);
  return s;
}

// ---- properties -----------------------------------------------------------------

std::vector<TPlotProperties::TEntry>::const_iterator TPlotProperties::Find(const std::string& name) const {
  const std::string key = LowerAscii(name);
  for (auto it = FEntries.begin(); it != FEntries.end(); ++it)
    if (LowerAscii(it->first) == key) return it;
  return FEntries.end();
}

// A missing property and one with an empty value both give an empty string; Has tells them apart.
std::string TPlotProperties::Get(const std::string& name) const {
  auto it = Find(name);
  return it == FEntries.end() ? std::string() : it->second;
}

bool TPlotProperties::Has(const std::string& name) const { return Find(name) != FEntries.end(); }

// A known name keeps its place in the list and gets the new value; a new one is appended in lower
// case. Entry order is the order in which ToCommand writes the properties.
void TPlotProperties::Set(const std::string& name, const std::string& value) {
  auto it = Find(name);
  if (it == FEntries.end()) {
    FEntries.emplace_back(LowerAscii(name), value);
  } else {
    FEntries[static_cast<size_t>(it - FEntries.begin())].second = value;
  }
}

void TPlotProperties::Remove(const std::string& name) {
  auto it = Find(name);
  if (it != FEntries.end()) FEntries.erase(it);
}

// ---- series -------------------------------------------------------------------------

TPlotProperties TEditorSeries::DefaultProperties(const std::string& kind) {
  // Values are kept as worksheet source text, so strings carry their quotes and numbers may just
  // as well be expressions. These are a starting point that the command's own arguments then
  // override.
  TPlotProperties properties;
  properties.Set("color", QuotePlotString("blue"));
  properties.Set("linewidth", "1.5");
  properties.Set("linestyle", QuotePlotString("-"));
  properties.Set("marker", QuotePlotString("none"));
  properties.Set("markersize", "6");
  properties.Set("facealpha", "1");
  if (IsOneOf(kind, {"scatter", "bar", "barh", "hist", "area", "imagesc", "fill"}))
    properties.Set("linestyle", QuotePlotString("none"));
  if (kind == "scatter") properties.Set("marker", QuotePlotString("o"));
  return properties;
}

// Later sources override earlier ones: defaults of the kind, format text, name and value pairs,
// then extra positional data. For plot(x, y, "r--", "linewidth", 2) the arguments are "x, y", the
// format gives colour "r" and line style "--", and the pair replaces the default width 1.5 with 2.
TEditorSeries::TEditorSeries(const std::string& command, int32_t lineIndex) : LineIndex(lineIndex) {
  const std::string stmt = StripStatement(command);
  Kind = CommandWord(stmt);
  Properties = DefaultProperties(Kind);

  const size_t open = stmt.find('(');
  // The search for "(" is tested first, so back() is not called on an empty statement.
  if (open == std::string::npos || stmt.back() != ')') throw EPlotEditError("Use a parenthesized plot command");
  const std::vector<std::string> pieces =
      SplitCommandArguments(std::string_view(stmt).substr(open + 1, stmt.size() - open - 2));

  // n counts the leading data arguments, up to the first empty or quoted piece.
  size_t n = 0;
  while (n < pieces.size() && !pieces[n].empty() && !IsQuoteStart(pieces[n])) ++n;
  Arguments = Join(pieces, n);

  size_t next = n;
  // Pairs take an even number of pieces, so an odd rest means that the first one is a format text.
  if (pieces.size() > n && (pieces.size() - n) % 2 == 1) {
    std::string f = ParseQuotedArgument(pieces[next++]);
    if (Kind == "fill") {
      Properties.Set("facecolor", QuotePlotString(f));
    } else if (Kind == "scatter" && f.size() > 1 && f != "--" && f != "-.") {
      // A text longer than one character that is no line style is taken whole as a colour name,
      // such as "red", instead of being split into letters.
      Properties.Set("color", QuotePlotString(f));
    } else if (f == "grouped" || f == "stacked") {
      Properties.Set("layout", QuotePlotString(f));
    } else {
      // Backwards, so that the first of two colour letters (or markers) stays.
      for (size_t k = f.size(); k-- > 0;) {
        if (Contains("bcgkmrwy", std::string(1, f[k]))) {
          Properties.Set("color", QuotePlotString(std::string(1, f[k])));
          f.erase(k, 1);
        }
      }
      bool markerGiven = false;
      // "-." is left whole: its dot would otherwise be taken as the marker "." and leave a solid
      // line. Colour letters are removed before this test, so "r-." is covered too.
      if (f != "-.") {
        for (size_t k = f.size(); k-- > 0;) {
          if (Contains("*+.<>^dosvx", std::string(1, f[k]))) {
            Properties.Set("marker", QuotePlotString(std::string(1, f[k])));
            markerGiven = true;
            f.erase(k, 1);
          }
        }
      }
      // As the interpreter draws it: a colour alone keeps the line of the kind, a marker alone
      // draws no line.
      if (!f.empty() || markerGiven) Properties.Set("linestyle", QuotePlotString(f.empty() ? std::string("none") : f));
    }
  }

  for (; next + 1 < pieces.size(); next += 2)
    Properties.Set(LowerAscii(ParseQuotedArgument(pieces[next])), pieces[next + 1]);

  // These positional extras are moved into named properties after the pairs are read, so they win
  // over a pair of the same name. A scatter size is an area: 36 becomes "sqrt(36)", which equals
  // the default marker size 6.
  if (Kind == "scatter" && n == 3) {
    Arguments = Join(pieces, 2);
    Properties.Set("markersize", "sqrt(" + pieces[2] + ")");
  } else if (Kind == "hist" && n == 2) {
    Arguments = pieces[0];
    Properties.Set("bins", pieces[1]);
  } else if (Kind == "contour" && (n == 2 || n == 4)) {
    // contour takes Z or X, Y, Z; with two or four data arguments the last one is therefore the
    // levels.
    Arguments = Join(pieces, n - 1);
    Properties.Set("levels", pieces[n - 1]);
  }

  for (const char* name : StringProperties) {
    if (!Properties.Has(name)) continue;
    try {
      // Called for its exception only; the parsed text is not used.
      ParseQuotedArgument(Properties.Get(name));
    } catch (const std::exception&) {
      throw EPlotEditError(std::string(name) + " requires a quoted string");
    }
  }

  if (Kind == "line") {
    if (!Properties.Has("xdata") || !Properties.Has("ydata"))
      throw EPlotEditError("A line command requires \"xdata\" and \"ydata\" values.");
    // The two values move into Arguments, so a line is edited as "X, Y" like other kinds.
    // ToCommand turns them back into the "xdata" and "ydata" pairs.
    Arguments = Properties.Get("xdata") + ", " + Properties.Get("ydata");
    Properties.Remove("xdata");
    Properties.Remove("ydata");
  }
}

std::string TEditorSeries::ToCommand() const {
  std::string text;
  if (Kind == "line") {
    // Arguments may have been edited since the command was read, so it is split again; commas
    // inside brackets must not count as separators.
    const std::vector<std::string> data = SplitCommandArguments(Arguments);
    if (data.size() != 2)
      throw EPlotEditError("Line data requires two expressions: X, Y. Example: [0 1], [0 1].");
    if (TrimText(data[0]).empty() || TrimText(data[1]).empty())
      throw EPlotEditError("Line data requires both X and Y expressions. Example: [0 1], [0 1].");
    text = "line(\"xdata\", " + data[0] + ", \"ydata\", " + data[1];
  } else {
    text = Kind + "(" + Arguments;
    if (Kind == "fill") {
      const std::string face = Properties.Get("facecolor");
      // The face colour of a fill is written as its third positional argument and skipped in the
      // loop below, otherwise it would appear twice.
      text += ", " + (face.empty() ? QuotePlotString("blue") : face);
    }
  }
  for (const auto& [name, value] : Properties.Entries()) {
    // Emptying a value is enough to leave the property out of the command.
    if (value.empty() || (Kind == "fill" && name == "facecolor")) continue;
    text += ", " + QuotePlotString(name) + ", " + value;
  }
  return text + ");";
}

std::unique_ptr<TEditorSeries> TEditorSeries::Clone() const {
  // Copies by writing the command and parsing it again, so it throws when the current arguments do
  // not form a valid command. Index -1 marks a series without a source line; the comment is not
  // carried over.
  return std::make_unique<TEditorSeries>(ToCommand(), -1);
}

// ---- graph --------------------------------------------------------------------------

std::vector<std::string> TEditorGraph::AxisCommands() const {
  // Switches such as grid, axis, legend and colorbar are written in both states, so that the
  // result does not depend on an earlier command. Units, scales and limits appear only when set.
  // Labels are quoted here; limits and size are expressions and go in as they are.
  std::vector<std::string> lines;
  lines.push_back(Grid ? "grid on;" : "grid off;");
  lines.push_back("title(" + QuotePlotString(Title) + ");");
  lines.push_back("xlabel(" + QuotePlotString(XLabel) + ");");
  lines.push_back("ylabel(" + QuotePlotString(YLabel) + ");");
  if (!XUnit.empty()) lines.push_back("xunit(" + QuotePlotString(XUnit) + ");");
  if (!YUnit.empty()) lines.push_back("yunit(" + QuotePlotString(YUnit) + ");");
  if (!XScale.empty()) lines.push_back("xscale(" + QuotePlotString(XScale) + ");");
  if (!YScale.empty()) lines.push_back("yscale(" + QuotePlotString(YScale) + ");");
  if (!XLim.empty()) lines.push_back("xlim(" + XLim + ");");
  if (!YLim.empty()) lines.push_back("ylim(" + YLim + ");");
  lines.push_back(AxisEqual ? "axis(\"equal\");" : "axis(\"normal\");");
  if (LegendVisible) {
    lines.push_back("legend(\"location\", " + QuotePlotString(LegendLocation) + ");");
  } else {
    lines.push_back("legend(\"off\");");
  }
  lines.push_back(Colorbar ? "colorbar on;" : "colorbar off;");
  lines.push_back("plotsize(" + PlotSize + ");");
  return lines;
}

// ---- reading a document ---------------------------------------------------------------

namespace {

// The text between the first "(" of a statement and its last character.
std::string CommandArgumentText(const std::string& s) {
  const size_t open = s.find('(');
  // "xlim([0 5])" gives "[0 5]". The size test keeps the length from wrapping below zero for a
  // statement that ends at its "(".
  return open == std::string::npos || s.size() < open + 2 ? std::string() : s.substr(open + 1, s.size() - open - 2);
}

// The walk over a document's lines that builds the graphs.
class TGraphReader {
public:
  explicit TGraphReader(TPlotEditModel& model) : M(model) {}

  void Run(int32_t frontMatterEnd);

private:
  void CloseGraph(int32_t line);
  void BlockLine(int32_t i, const std::string& s);
  void PlotKindLine(int32_t i, const std::string& s, const std::string& w, const std::string& comment);
  void SettingLine(const std::string& s, const std::string& w);
  void Own(int32_t line) { Open->OwnedLines.insert(line); }

  TPlotEditModel& M;
  // The graph that receives the current lines, or null between graphs. M.Graphs owns it through a
  // unique_ptr, so the pointer survives growth of the vector.
  TEditorGraph* Open = nullptr;
  bool InBlock = false;
  // Nesting of if, for, while and function within the current calculation block; 0 is its top
  // level.
  int32_t Depth = 0;
  bool Hold = false;
  // The last grid setting since the block or figure began; a new graph starts from it.
  bool GridFlag = false;
  // Value of Depth at the cursor line, set back to 0 once the insertion line has been moved behind
  // the enclosing programming block.
  int32_t CaretDepth = 0;
  // Line that opens the current block; the backward search for figure and hold lines stops there.
  int32_t BlockStart = -1;
  std::vector<std::string> Pending;  // marker lines with the line after each
  // First marker line and the line after the latest marker. Both are -1 while nothing is pending.
  int32_t PendingStart = -1;
  int32_t PendingEnd = -1;
  // A figure command found after pending marker lines. The graph that takes those lines owns it as
  // well.
  int32_t PendingFigure = -1;
  std::string SizeInEffect;  // the last plotsize of the block since its last figure
};

void TGraphReader::CloseGraph(int32_t line) {
  // The closing line itself no longer belongs to the graph. Calling this without an open graph
  // does nothing.
  if (Open) {
    Open->EndLine = line;
    Open->InsertLine = line;
  }
  Open = nullptr;
}

void TGraphReader::Run(int32_t frontMatterEnd) {
  const int32_t count = static_cast<int32_t>(M.Lines.size());
  for (int32_t i = 0; i < count; ++i) {
    const std::string s = StripStatement(M.Lines[static_cast<size_t>(i)]);
    if (IsBlockOpener(s)) {
      // A graph cannot reach over a block boundary, so it is closed before the state of the new
      // block is reset.
      CloseGraph(i);
      InBlock = true;
      Depth = 0;
      Hold = false;
      GridFlag = false;
      SizeInEffect.clear();
      BlockStart = i;
    } else if (s == "<<") {
      // A cursor on the closing line still counts as inside, and new commands go in just before
      // that line.
      if (InBlock && M.CursorLine == i) {
        M.CursorInBlock = true;
        M.InsertLine = i;
      }
      CloseGraph(i);
      InBlock = false;
    } else if (InBlock) {
      BlockLine(i, s);
    }
  }
  // Closes a graph in a block that has no end line; its EndLine is then one past the last line.
  CloseGraph(count);

  if (M.CursorInBlock) {
    for (size_t g = 0; g < M.Graphs.size(); ++g) {
      const TEditorGraph& graph = *M.Graphs[g];
      // At most one graph is selected: the first whose range holds the cursor. Between graphs
      // SelectedGraph keeps its earlier value.
      if (graph.StartLine <= M.CursorLine && M.CursorLine < graph.EndLine) {
        M.SelectedGraph = static_cast<int32_t>(g);
        break;
      }
    }
    return;
  }
  // Commands must not land in the front matter, so the first place allowed is the line after it.
  if (frontMatterEnd >= 0 && M.CursorLine <= frontMatterEnd) {
    M.InsertLine = frontMatterEnd + 1;
    return;
  }
  M.InsertLine = M.CursorLine;
  if (M.InsertLine < count && !TrimText(M.Lines[static_cast<size_t>(M.InsertLine)]).empty()) {
    ++M.InsertLine;
    while (M.InsertLine < count) {
      const std::string t = TrimText(M.Lines[static_cast<size_t>(M.InsertLine)]);
      if (t.empty() || IsBlockOpener(t) || t[0] == '#') break;
      ++M.InsertLine;
    }
  }
}

void TGraphReader::BlockLine(int32_t i, const std::string& stripped) {
  if (M.CursorLine == i) {
    M.CursorInBlock = true;
    M.InsertLine = i;
    CaretDepth = Depth;
  }
  const std::string& line = M.Lines[static_cast<size_t>(i)];
  // Marker lines and the line after each are gathered for the next plot command, which starts a
  // graph of its own; hence the open one is closed.
  if (StartsWith(stripped, PlotParameterMarker) || StartsWith(stripped, PlotFunctionMarker)) {
    CloseGraph(i);
    if (Pending.empty()) PendingStart = i;
    Pending.push_back(line);
    PendingEnd = i + 1;
    return;
  }
  if (!Pending.empty() && i == PendingEnd) {
    Pending.push_back(line);
    return;
  }
  // Blank and comment lines change nothing, so they do not make a graph count as interleaved.
  if (stripped.empty() || stripped[0] == '%') return;

  std::string comment;
  const std::string s = PlotStatement(line, comment);
  const std::string w = CommandWord(s);
  if (IsProgrammingOpener(w, s)) {
    ++Depth;
    return;
  }
  if (IsProgrammingCloser(w)) {
    --Depth;
    // The cursor stood inside a programming block that ends here at the outermost level. The
    // insertion line moves behind it, since a plot placed inside would depend on the loop or
    // condition.
    if (M.CursorLine < i && CaretDepth > 0 && Depth == 0) {
      M.InsertLine = i + 1;
      CaretDepth = 0;
    }
    CloseGraph(i);
    return;
  }
  if (w == "figure") {
    if (!Pending.empty()) PendingFigure = i;
    CloseGraph(i);
    Hold = false;
    GridFlag = false;
    SizeInEffect.clear();
    return;
  }

  // Handled first, so that the graph is open when its own line is recorded as owned further down.
  if (IsPlotKind(w)) PlotKindLine(i, s, w, comment);
  if (w == "plotsize" && Depth == 0) SizeInEffect = CommandArgumentText(s);
  if (w == "grid") GridFlag = Contains(s, "on");
  if (!Open && w == "hold") Hold = Contains(s, "on");
  if (Open) {
    if (IsPlotCommandName(w)) {
      Own(i);
    } else {
      // A calculation between the commands does no harm yet; PlotKindLine makes the graph
      // read-only only when another series follows.
      Open->Interleaved = true;
    }
    if (w == "hold") {
      Hold = Contains(s, "on");
    } else {
      try {
        // Plot commands reach this as well, but match no branch there. A setting that cannot be
        // parsed keeps the graph visible and locks it with the error as reason.
        SettingLine(s, w);
      } catch (const std::exception& e) {
        Open->ReadOnly = true;
        Open->ReadOnlyReason = e.what();
      }
    }
  }
}

void TGraphReader::PlotKindLine(int32_t i, const std::string& s, const std::string& w,
                                const std::string& comment) {
  // Without hold a plot command starts a new graph; "line" adds to the open one in either case.
  if (Open && w != "line" && !Hold) CloseGraph(i);
  bool hadPending = false;
  if (!Open) {
    M.Graphs.push_back(std::make_unique<TEditorGraph>());
    Open = M.Graphs.back().get();
    Open->StartLine = i;
    Open->Grid = GridFlag;
    Open->Colorbar = w == "imagesc" || w == "contour";
    Open->AxisEqual = w == "polar";
    if (!SizeInEffect.empty()) Open->PlotSize = SizeInEffect;
    if (!Pending.empty()) {
      hadPending = true;
      Open->StartLine = PendingStart;
      Open->PreLines = Pending;
      // PreLines now holds these lines and ApplyGraph writes them from there, so the originals
      // must be owned or they would appear twice.
      for (int32_t k = PendingStart; k <= PendingEnd; ++k) Own(k);
      if (PendingFigure >= 0) {
        Own(PendingFigure);
        // Hold lines between the figure and the plot are owned too, because ApplyGraph writes its
        // own "hold on;".
        for (int32_t k = PendingFigure + 1; k < i; ++k)
          if (CommandWord(PlotStatement(M.Lines[static_cast<size_t>(k)])) == "hold") Own(k);
      }
      Pending.clear();
      PendingStart = PendingEnd = PendingFigure = -1;
    }
  }
  // Pulls the figure, hold and plotsize lines directly above into the graph: with figure on 20,
  // hold on 21 and plot on 22, StartLine becomes 20 and the first two are owned. A graph that took
  // pending lines already has its start.
  if (Depth == 0 && !hadPending && Open->Series.empty() && Open->StartLine == i) {
    const int32_t previousEnd = M.Graphs.size() > 1 ? M.Graphs[M.Graphs.size() - 2]->EndLine : -1;
    for (int32_t k = i - 1; k > BlockStart; --k) {
      const std::string word = CommandWord(PlotStatement(M.Lines[static_cast<size_t>(k)]));
      // A plotsize line above the end of the previous graph is a setting of that graph, so the
      // search stops at it.
      if (word != "figure" && word != "hold" && (word != "plotsize" || k < previousEnd)) break;
      Open->StartLine = k;
      Own(k);
    }
  }
  if (Depth > 0) {
    Open->ReadOnly = true;
    Open->ReadOnlyReason =
        "This plot is generated inside a programming block. Edit its commands in the worksheet, or create a new "
        "plot after the block.";
  }
  // Moving the series together could put a command before the calculation it needs, so such a
  // graph is not rewritten.
  if (Open->Interleaved) {
    Open->ReadOnly = true;
    Open->ReadOnlyReason =
        "This graph has calculations interleaved with its series. Edit the source commands, or create a separate "
        "plot.";
  }
  try {
    Open->Series.push_back(std::make_unique<TEditorSeries>(s, i));
    Open->Series.back()->Comment = comment;
  } catch (const std::exception& e) {
    Open->ReadOnly = true;
    // The graph stays listed, but locked: writing it back would lose the command that was not
    // understood. Messages count lines from 1.
    Open->ReadOnlyReason = "Line " + std::to_string(i + 1) + ": " + e.what();
  }
}

void TGraphReader::SettingLine(const std::string& s, const std::string& w) {
  TEditorGraph& g = *Open;
  const std::string a = CommandArgumentText(s);
  if (w == "title") {
    g.Title = ParseQuotedArgument(a);
  } else if (w == "xlabel") {
    g.XLabel = ParseQuotedArgument(a);
  } else if (w == "ylabel") {
    g.YLabel = ParseQuotedArgument(a);
  } else if (w == "xunit") {
    g.XUnit = ParseQuotedArgument(a);
  } else if (w == "yunit") {
    g.YUnit = ParseQuotedArgument(a);
  } else if (w == "xscale") {
    g.XScale = ParseQuotedArgument(a);
  } else if (w == "yscale") {
    g.YScale = ParseQuotedArgument(a);
  } else if (w == "grid") {
    g.Grid = Contains(s, "on");
  } else if (w == "colorbar") {
    // A bare "colorbar" switches it on, so the test looks for "off", while grid looks for "on".
    g.Colorbar = !Contains(s, "off");
  } else if (w == "xlim") {
    g.XLim = a;
  } else if (w == "ylim") {
    g.YLim = a;
  } else if (w == "plotsize") {
    g.PlotSize = a;
  } else if (w == "axis") {
    g.AxisEqual = Contains(a, "equal");
  } else if (w == "legend") {
    const std::vector<std::string> pieces = SplitCommandArguments(a);
    // Only a single argument "off" hides the legend; "off" among several is an ordinary entry.
    g.LegendVisible = !(pieces.size() == 1 && ParseQuotedArgument(pieces[0]) == "off");
    if (!g.LegendVisible) return;
    size_t series = 0;
    // Texts name the series in the order read so far, while "location" takes the piece after it as
    // its value. legend("a", "b", "location", "north") names the first two series; names beyond
    // the last series are ignored.
    for (size_t k = 0; k < pieces.size(); ++k) {
      const std::string text = ParseQuotedArgument(pieces[k]);
      if (text == "location") {
        if (k + 1 < pieces.size()) g.LegendLocation = ParseQuotedArgument(pieces[++k]);
      } else if (series < g.Series.size()) {
        g.Series[series++]->Properties.Set("displayname", QuotePlotString(text));
      }
    }
  }
}

}  // namespace

// ---- the model -----------------------------------------------------------------------

TPlotEditModel::TPlotEditModel(const std::string& text, int32_t cursorLine) {
  Lines = SplitTextLines(text);
  const int32_t count = static_cast<int32_t>(Lines.size());
  CursorLine = cursorLine < 0 ? 0 : cursorLine;
  // Keeps the cursor on an existing line, or at 0 for an empty text.
  if (CursorLine > (count > 0 ? count - 1 : 0)) CursorLine = count > 0 ? count - 1 : 0;
  InsertLine = CursorLine;

  int32_t frontMatterEnd = -1;
  if (count > 0) {
    std::string first = Lines[0];
    // A UTF-8 byte order mark before the dashes would otherwise hide the front matter.
    if (StartsWith(first, "\xEF\xBB\xBF")) first.erase(0, 3);
    if (TrimText(first) == "---") {
      for (int32_t i = 1; i < count; ++i) {
        if (TrimText(Lines[static_cast<size_t>(i)]) == "---") {
          // Without a closing "---" the value stays -1 and the text counts as having no front
          // matter.
          frontMatterEnd = i;
          break;
        }
      }
    }
  }
  TGraphReader(*this).Run(frontMatterEnd);
}

TEditorGraph& TPlotEditModel::NewGraphAtCursor() {
  auto graph = std::make_unique<TEditorGraph>();
  graph->EndLine = InsertLine;
  // The starter series has no source line, hence -1. The reference returned below points into a
  // unique_ptr and outlives later additions to Graphs.
  graph->Series.push_back(std::make_unique<TEditorSeries>("plot([0 1],[0 1])", -1));
  Graphs.push_back(std::move(graph));
  SelectedGraph = static_cast<int32_t>(Graphs.size()) - 1;
  return *Graphs.back();
}

std::string TPlotEditModel::ApplyGraph(int32_t graphIndex) const {
  // at() throws std::out_of_range for an index outside the list, including a negative one after
  // the cast.
  const TEditorGraph& g = *Graphs.at(static_cast<size_t>(graphIndex));
  if (g.ReadOnly) throw EPlotEditError(g.ReadOnlyReason);
  const std::vector<std::string> axis = g.AxisCommands();
  // Staged definitions go before the marker lines and the plot commands, so the variables exist
  // when these use them.
  std::vector<std::string> preamble = StagedDefinitions;
  preamble.insert(preamble.end(), g.PreLines.begin(), g.PreLines.end());
  // A negative StartLine marks a graph that is not in the document yet.
  const bool isNew = g.StartLine < 0;
  const int32_t count = static_cast<int32_t>(Lines.size());

  std::vector<std::string> out;
  auto add = [&out](const std::vector<std::string>& lines) { out.insert(out.end(), lines.begin(), lines.end()); };
  // Runs one step past the last line, so that an insertion or a graph end at the very end is still
  // written. The break below comes before Lines is read at that index.
  for (int32_t i = 0; i <= count; ++i) {
    if (isNew && i == InsertLine) {
      // Outside a calculation block the new commands need a block of their own.
      if (!CursorInBlock) out.push_back(">>");
      add(preamble);
      out.push_back("figure;");
      out.push_back("hold on;");
      for (const auto& series : g.Series) out.push_back(series->ToCommand());
      add(axis);
      out.push_back("hold off;");
      if (!CursorInBlock) out.push_back("<<");
    }
    if (!isNew && i == g.StartLine) {
      add(preamble);
      out.push_back("figure;");
      out.push_back("hold on;");
    }
    if (!isNew && i == g.EndLine) {
      for (const auto& series : g.Series)
        if (series->LineIndex == -1) out.push_back(series->ToCommand());
      add(axis);
      out.push_back("hold off;");
    }
    if (i == count) break;
    // Lines the graph does not own are copied unchanged. Of the owned ones only those of a series
    // still present get a replacement, so a series removed from the graph vanishes with its line.
    if (isNew || !g.OwnedLines.count(i)) {
      out.push_back(Lines[static_cast<size_t>(i)]);
      continue;
    }
    for (const auto& series : g.Series) {
      if (series->LineIndex == i) {
        out.push_back(series->ToCommand() + (series->Comment.empty() ? "" : " " + series->Comment));
        break;
      }
    }
  }

  std::string text;
  for (const std::string& line : out) text += line + "\n";
  return text;
}

void TPlotEditModel::ReplaceLines(int32_t first, int32_t last, const std::vector<std::string>& newLines) {
  if (first < 0 || first > last || last >= static_cast<int32_t>(Lines.size()))
    throw EPlotEditError("Invalid definition range");
  const int32_t delta = static_cast<int32_t>(newLines.size()) - (last - first + 1);
  Lines.erase(Lines.begin() + first, Lines.begin() + last + 1);
  Lines.insert(Lines.begin() + first, newLines.begin(), newLines.end());

  auto shift = [&](int32_t& line) {
    if (line > last) line += delta;
  };
  shift(CursorLine);
  shift(InsertLine);
  for (auto& g : Graphs) {
    shift(g->StartLine);
    shift(g->EndLine);
    shift(g->InsertLine);
    std::set<int32_t> owned;
    // Owned lines within the replaced range are dropped. The set is built anew because its
    // elements cannot be changed in place.
    for (int32_t line : g->OwnedLines) {
      if (line < first) {
        owned.insert(line);
      } else if (line > last) {
        owned.insert(line + delta);
      }
    }
    g->OwnedLines = std::move(owned);
    for (auto& series : g->Series) shift(series->LineIndex);
  }
}

// Returns the last matching assignment above the graph, or above the insertion line when the graph
// is new or the index invalid; -1 when there is none. Assignments inside programming blocks are
// passed over, as they may not run or may run often.
int32_t TPlotEditModel::FindDefinitionLine(const std::string& name, int32_t graphIndex) const {
  int32_t limit = InsertLine;
  if (graphIndex >= 0 && graphIndex < static_cast<int32_t>(Graphs.size()) &&
      Graphs[static_cast<size_t>(graphIndex)]->StartLine >= 0)
    limit = Graphs[static_cast<size_t>(graphIndex)]->StartLine;
  const int32_t end = std::min(limit, static_cast<int32_t>(Lines.size()));
  bool inBlock = false;
  int32_t depth = 0;
  int32_t result = -1;
  for (int32_t i = 0; i < end; ++i) {
    const std::string t = TrimText(Lines[static_cast<size_t>(i)]);
    if (IsBlockOpener(t)) {
      inBlock = true;
    } else if (t == "<<") {
      inBlock = false;
    } else if (inBlock && !t.empty() && t[0] != '%') {
      const std::string w = CommandWord(t);
      if (IsProgrammingOpener(w, t)) {
        ++depth;
      } else if (IsProgrammingCloser(w)) {
        --depth;
      } else if (depth == 0) {
        const size_t eq = t.find('=');
        // The whole left side must equal the name: "a = 3" matches a, while "a(2) = 5" does not.
        if (eq != std::string::npos && TrimText(t.substr(0, eq)) == name) result = i;
      }
    }
  }
  return result;
}

// Uses the same limit as FindDefinitionLine, so the text ends just before the graph and leaves out
// its own commands.
std::string TPlotEditModel::TextBefore(int32_t graphIndex) const {
  int32_t limit = InsertLine;
  if (graphIndex >= 0 && graphIndex < static_cast<int32_t>(Graphs.size()) &&
      Graphs[static_cast<size_t>(graphIndex)]->StartLine >= 0)
    limit = Graphs[static_cast<size_t>(graphIndex)]->StartLine;
  const int32_t end = std::min(limit, static_cast<int32_t>(Lines.size()));
  std::string text;
  for (int32_t i = 0; i < end; ++i) text += Lines[static_cast<size_t>(i)] + "\n";
  return text;
}

std::string TPlotEditModel::Text() const {
  // Each line gets "\n", so CR and CRLF line ends come out as LF and the last line gains one if it
  // had none.
  std::string text;
  for (const std::string& line : Lines) text += line + "\n";
  return text;
}
