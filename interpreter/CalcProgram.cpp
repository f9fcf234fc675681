// Block interpreter: statement dispatch, control flow, limits and output lines.

#include "interpreter/CalcProgram.h"

#include <algorithm>
#include <cmath>

#include "engine/CalcBuiltins.h"
#include "engine/CalcEngine.h"
#include "engine/WorkBudget.h"
#include "interpreter/BlockSyntax.h"
#include "interpreter/CalcProgram.Internal.h"

namespace {

bool IsOpener(const std::string& k) {
  return k == "if" || k == "for" || k == "while" || k == "function";
}

bool IsCloser(const std::string& k) {
  return k == "end" || k == "endif" || k == "endfor" || k == "endwhile" || k == "endfunction";
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool StartsWith(const std::string& s, const std::string& head) {
  return s.compare(0, head.size(), head) == 0;
}

// Words that never give a visible result, so a trailing "|" on them is refused.
bool IsInvisibleWord(const std::string& k) {
  static const char* const words[] = {
      "if",     "elseif",   "else",    "for",     "while",   "function", "end",
      "endif",  "endfor",   "endwhile", "endfunction", "break", "continue", "return",
      "printf", "fprintf",  "polyout", "figure",  "plot",    "fill",     "line",
      "grid",   "hold",     "title",   "xlabel",  "ylabel"};
  for (const char* w : words)
    if (k == w) return true;
  return false;
}

std::string KeywordOfEntry(const std::string& entry) {
  return LeadingKeyword(StripTrailingSemicolon(TrimText(entry)));
}

// Index of the closer of the block opened at `i`, or -1.
int32_t FindBlockEnd(const std::vector<std::string>& lines, int32_t i, int32_t last) {
  int32_t depth = 0;
  for (int32_t j = i + 1; j <= last; ++j) {
    const std::string k = KeywordOfEntry(lines[static_cast<size_t>(j)]);
    if (IsOpener(k)) {
      ++depth;
    } else if (IsCloser(k)) {
      if (depth == 0) return j;
      --depth;
    }
  }
  return -1;
}

// The line with every blank removed and quoted literals emptied, so that text
// printed by disp, printf or a plot command is never read as an anonymous
// definition. A quote directly after a name, number, closing bracket, dot or
// quote is a transpose, as when statements are joined.
std::string CodeWithoutBlanksAndLiterals(const std::string& line) {
  std::string out;
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote) {
      if (c == quote) {
        if (i + 1 < line.size() && line[i + 1] == quote) {
          ++i;
          continue;
        }
        quote = 0;
        out += c;
      }
      continue;
    }
    const char before = i > 0 ? line[i - 1] : 0;
    if (c == '\'' && before &&
        ((before >= 'a' && before <= 'z') || (before >= 'A' && before <= 'Z') ||
         (before >= '0' && before <= '9') || before == '_' || before == ')' || before == ']' ||
         before == '.' || before == '\'')) {
      out += c;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      out += c;
      continue;
    }
    if (c != ' ') out += c;
  }
  return out;
}

std::string LinePrefix(int32_t lineNumber) {
  return "calculation line " + std::to_string(lineNumber) + ": ";
}

struct TDepthGuard {
  int32_t& Depth;
  explicit TDepthGuard(int32_t& depth) : Depth(depth) { ++Depth; }
  ~TDepthGuard() { --Depth; }
};

}  // namespace

// ---- text helpers -----------------------------------------------------------

std::string StripTrailingSemicolon(const std::string& line) {
  std::string t = TrimText(line);
  if (!t.empty() && t.back() == ';') t = TrimText(t.substr(0, t.size() - 1));
  return t;
}

std::string LeadingKeyword(const std::string& line) {
  size_t n = 0;
  while (n < line.size() &&
         ((line[n] >= 'A' && line[n] <= 'Z') || (line[n] >= 'a' && line[n] <= 'z') || line[n] == '_'))
    ++n;
  return line.substr(0, n);
}

bool ParseDispText(const std::string& argument, std::string& text) {
  text.clear();
  if (argument.empty() || (argument[0] != '\'' && argument[0] != '"')) return false;
  const char quote = argument[0];
  for (size_t i = 1; i < argument.size(); ++i) {
    if (argument[i] == quote) {
      if (i + 1 < argument.size() && argument[i + 1] == quote) {
        text += quote;
        ++i;
        continue;
      }
      if (i + 1 != argument.size()) throw ECalcError("disp text must be a single quoted literal");
      return true;
    }
    text += argument[i];
  }
  throw ECalcError("Unclosed text literal in disp");
}

// ---- construction -----------------------------------------------------------

TCalcProgram::TCalcProgram(TCalcEngine& engine, bool useLibrary)
    : FEngine(engine), FShared(std::make_shared<TShared>()) {
  FBudget = &FShared->Budget;
  NewPlot();
  if (useLibrary) {
    for (TLibraryDefinition& entry : LibraryDefinitions()) {
      auto found = FShared->LibraryIndex.find(entry.Name);
      if (found != FShared->LibraryIndex.end()) {
        FShared->Library[found->second].second = std::move(entry.Definition);
      } else {
        FShared->LibraryIndex.emplace(entry.Name, FShared->Library.size());
        FShared->Library.emplace_back(std::move(entry.Name), std::move(entry.Definition));
      }
    }
  }
  InstallCallbacks();
}

TCalcProgram::TCalcProgram(TCalcEngine& engine, TCalcProgram& parent)
    : FEngine(engine),
      FShared(parent.FShared),
      FBudget(parent.FBudget),
      FFunctions(parent.FFunctions),
      FFunctionIndex(parent.FFunctionIndex),
      FOwnsShared(false),
      FSuppressOutput(true) {
  NewPlot();
  InstallCallbacks();
}

TCalcProgram::~TCalcProgram() {
  FEngine.OnFunctionCall = nullptr;
  FEngine.OnFunctionReference = nullptr;
}

void TCalcProgram::InstallCallbacks() {
  FEngine.OnFunctionCall = [this](const std::string& name, const TQuantities& args) {
    return CallFunction(name, args);
  };
  FEngine.OnFunctionReference = [this](const std::string& name) { return GetFunctionReference(name); };
}

void TCalcProgram::SetLibrary(const std::vector<std::string>& entries) {
  FShared->Library.clear();
  FShared->LibraryIndex.clear();
  for (const std::string& entry : entries) {
    const size_t eq = entry.find('=');
    std::string name = eq == std::string::npos ? entry : entry.substr(0, eq);
    std::string definition = eq == std::string::npos ? std::string() : entry.substr(eq + 1);
    // The list is copied as given; a name look-up finds its first entry.
    FShared->LibraryIndex.try_emplace(name, FShared->Library.size());
    FShared->Library.emplace_back(std::move(name), std::move(definition));
  }
}

void TCalcProgram::SetCancelOwner(const CancelToken* job) { FBudget->CancelOwner = job; }

// ---- Run ----------------------------------------------------------------------

std::vector<std::string> TCalcProgram::Run(const std::vector<std::string>& blockLines) {
  FBudget->Steps = 0;
  FControlSignal = 0;
  NewPlot();
  FPlot->CancelOwner = FBudget->CancelOwner;
  FFigureLine = -1;
  FFigureDirty = false;
  FFigureOutput = nullptr;

  std::vector<std::string> output;
  FSources.clear();
  FRunOutput = &output;
  FPendingText.clear();
  struct TRunGuard {
    TCalcProgram& P;
    ~TRunGuard() {
      P.FRunOutput = nullptr;
      P.FFigureDirty = false;
      P.FFigureOutput = nullptr;
    }
  } guard{*this};

  // Long loops of the built-in functions count against the same steps.
  struct TProgramWork : TWorkBudget {
    TCalcProgram& P;
    explicit TProgramWork(TCalcProgram& p) : P(p) {}
    void Charge(int64_t steps) override { P.CountSteps(steps); }
  } work{*this};
  TWorkBudgetScope workScope(&work);

  const std::vector<std::string> joined = JoinContinuedStatements(blockLines);
  DefineFunctionsJoined(joined);
  ExecuteLines(joined, 0, static_cast<int32_t>(joined.size()) - 1, output);
  FlushPendingText(output);
  try {
    FlushFigure();
  } catch (const ECalcAbort& e) {
    std::string prefix;
    for (int32_t entry : FFigurePath) prefix += LinePrefix(entry + 1);
    throw ECalcAbort(prefix + e.what());
  }
  FRunOutput = nullptr;
  return output;
}

void TCalcProgram::LoadDocumentFunctions(const std::string& documentText) {
  const std::vector<std::string> lines = SplitTextLines(documentText);
  bool inBlock = false;
  std::vector<std::string> collected;
  for (const std::string& line : lines) {
    const std::string t = TrimText(line);
    if (!inBlock) {
      bool hidden = false;
      if (IsBlockStart(t, hidden)) {
        inBlock = true;
        collected.clear();
      }
      continue;
    }
    if (t == "<<") {
      DefineFunctions(collected);
      collected.clear();
      inBlock = false;
    } else {
      collected.push_back(line);
    }
  }
}

void TCalcProgram::DefineFunctions(const std::vector<std::string>& lines) {
  DefineFunctionsJoined(JoinContinuedStatements(lines));
}

void TCalcProgram::DefineFunctionsJoined(const std::vector<std::string>& joined) {
  const int32_t count = static_cast<int32_t>(joined.size());
  int32_t depth = 0;
  int32_t i = 0;
  while (i < count) {
    const std::string k = KeywordOfEntry(joined[static_cast<size_t>(i)]);
    if (k != "function" || depth > 0) {
      if (IsOpener(k)) {
        ++depth;
      } else if (IsCloser(k) && depth > 0) {
        --depth;
      }
      ++i;
      continue;
    }
    int32_t j = i + 1;
    int32_t d = 0;
    bool found = false;
    while (j < count) {
      const std::string kj = KeywordOfEntry(joined[static_cast<size_t>(j)]);
      if (IsOpener(kj)) {
        ++d;
      } else if (IsCloser(kj)) {
        if (d == 0) {
          found = true;
          break;
        }
        --d;
      }
      ++j;
    }
    if (!found) throw ECalcError(LinePrefix(i + 1) + "Block function is missing end");
    std::vector<std::string> scratch;
    ExecuteLines(joined, i, j, scratch);
    i = j + 1;
  }
}

// ---- ExecuteLines -------------------------------------------------------------

void TCalcProgram::ExecuteLines(const std::vector<std::string>& lines, int32_t first, int32_t last,
                                std::vector<std::string>& output) {
  FEntryPath.push_back(first);
  struct TPathGuard {
    std::vector<int32_t>& Path;
    ~TPathGuard() { Path.pop_back(); }
  } pathGuard{FEntryPath};
  for (int32_t i = first; i <= last; ++i) {
    const int32_t entry = i;
    FEntryPath.back() = i;
    try {
      ExecuteEntry(lines, i, last, output);
    } catch (const EArrayScalarOperation& e) {
      throw EArrayScalarOperation(LinePrefix(entry + 1) + e.what());
    } catch (const ECalcAbort& e) {
      throw ECalcAbort(LinePrefix(entry + 1) + e.what());
    } catch (const EExecutionLimit& e) {
      throw EExecutionLimit(LinePrefix(entry + 1) + e.what());
    } catch (const std::exception& e) {
      throw ECalcError(LinePrefix(entry + 1) + ErrorMessageOf(e));
    }
    if (FControlSignal != 0) return;
  }
}

void TCalcProgram::CountStep() { CountSteps(1); }

void TCalcProgram::CountSteps(int64_t steps) {
  if (FBudget->CancelOwner && FBudget->CancelOwner->requested.load(std::memory_order_relaxed))
    throw ECalcAbort("Plot evaluation cancelled");
  if (steps > MaxExecutionSteps - FBudget->Steps) {
    FBudget->Steps = MaxExecutionSteps + 1;
    throw EExecutionLimit("Execution limit of " + std::to_string(MaxExecutionSteps) + " steps exceeded");
  }
  FBudget->Steps += static_cast<int32_t>(steps);
}

void TCalcProgram::ExecuteEntry(const std::vector<std::string>& lines, int32_t& i, int32_t last,
                                std::vector<std::string>& output) {
  CountStep();
  std::string line = TrimText(lines[static_cast<size_t>(i)]);
  if (line.empty() || line[0] == '%') return;

  const bool parallel = EndsWith(line, "|") && !EndsWith(line, "||");
  if (parallel) line = TrimText(line.substr(0, line.size() - 1));
  const bool silent = EndsWith(line, ";");
  line = StripTrailingSemicolon(line);
  const std::string k = LeadingKeyword(line);
  if (parallel && (silent || IsInvisibleWord(k)))
    throw ECalcError("A trailing | requires a visible calculation or disp result.");

  FLine.Parallel = parallel;
  FLine.Statement = line;
  FLine.Keyword = k;
  FLine.IsDisp = false;
  FLine.DispArgument.clear();

  if (line.find('@') != std::string::npos &&
      CodeWithoutBlanksAndLiterals(line).find("=@(") != std::string::npos) {
    DefineAnonymousFunction(line, silent, output);
    return;
  }
  if (k == "printf" || k == "fprintf") {
    std::string text;
    FormatPrintf(text, line, FEngine);
    if (FPendingText.size() + text.size() > static_cast<size_t>(MaxPendingTextLength))
      throw ECalcError("Formatted output exceeds 65536 characters.");
    FPendingText += text;
    return;
  }
  if (k == "polyout") {
    ExecutePolyout(line, output);
    return;
  }
  PrepareFigureCommand(line);
  if (FPlot->TryExecuteCommand(line, FEngine)) {
    FigureStep(output);
    return;
  }
  if (IsOpener(k)) {
    const int32_t endIndex = FindBlockEnd(lines, i, last);
    if (endIndex < 0) throw ECalcError("Block " + k + " is missing end");
    ExecuteBlock(lines, i, endIndex, line, k, output);
    i = endIndex;
    return;
  }
  if (k == "break" || k == "continue") {
    if (FLoopDepth == 0) throw ECalcError(k + " outside a loop");
    FControlSignal = k == "break" ? 1 : 2;
    return;
  }
  if (k == "return") {
    if (FBudget->CallDepth == 0) throw ECalcError("return outside a function");
    FControlSignal = 3;
    return;
  }
  if (k == "else" || k == "elseif" || IsCloser(k)) throw ECalcError("Unexpected block command: " + k);
  if (k == "disp") {
    const std::string rest = TrimText(line.substr(4));
    if (StartsWith(rest, "(") && EndsWith(line, ")")) {
      const std::string arg = TrimText(rest.substr(1, rest.size() - 2));
      FLine.IsDisp = true;
      FLine.DispArgument = arg;
      std::string text;
      if (ParseDispText(arg, text))
        AddOutput(TextLinePrefix + text, output);
      else
        AddOutput(FEngine.ExecuteStatement(arg), output);
      return;
    }
  }
  if (StartsWith(line, "[")) {
    const size_t close = line.find(']');
    if (close != std::string::npos) {
      size_t p = close + 1;
      while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
      if (p < line.size() && line[p] == '=' && (p + 1 >= line.size() || line[p + 1] != '=')) {
        const std::vector<std::string> results = FEngine.ExecuteMultiAssignment(line);
        if (!silent)
          for (const std::string& r : results) AddOutput(r, output);
        return;
      }
    }
  }
  std::string result = FEngine.ExecuteStatement(line);
  if (!silent) AddOutput(result, output);
}

void TCalcProgram::ExecutePolyout(const std::string& line, std::vector<std::string>& output) {
  const size_t p = line.find('(');
  if (p == std::string::npos || !EndsWith(line, ")"))
    throw ECalcError("Use polyout(coefficients, \"x\").");
  const std::vector<std::string> args = SplitCommandArguments(line.substr(p + 1, line.size() - p - 2));
  if (args.empty() || args.size() > 2)
    throw ECalcError("polyout requires coefficients and an optional variable name.");
  const std::string varName = args.size() == 2 ? ParseQuotedArgument(args[1]) : std::string("x");
  const TQuantity c = FEngine.Evaluate(args[0]);
  AddOutput("y = " + PolyoutText(c, varName, FEngine.Decimals), output);
}

// ---- blocks -------------------------------------------------------------------

void TCalcProgram::ExecuteBlock(const std::vector<std::string>& lines, int32_t i, int32_t endIndex,
                                const std::string& line, const std::string& keyword,
                                std::vector<std::string>& output) {
  if (keyword == "function") {
    const std::vector<std::string> body(lines.begin() + i + 1, lines.begin() + endIndex);
    DefineFunctionBlock(line, body);
    return;
  }
  if (FBudget->BlockDepth >= MaxBlockNesting)
    throw ECalcError("Block nesting limit of " + std::to_string(MaxBlockNesting) + " levels exceeded");
  TDepthGuard depth(FBudget->BlockDepth);
  if (keyword == "if")
    ExecuteIf(lines, i, endIndex, line, output);
  else if (keyword == "for")
    ExecuteFor(lines, i, endIndex, line, output);
  else
    ExecuteWhile(lines, i, endIndex, line, output);
}

void TCalcProgram::ExecuteIf(const std::vector<std::string>& lines, int32_t i, int32_t endIndex,
                             const std::string& line, std::vector<std::string>& output) {
  int32_t start = i + 1;
  std::string cond = TrimText(line.substr(2));
  int32_t depth = 0;
  bool taken = false;
  for (int32_t j = i + 1; j <= endIndex; ++j) {
    const std::string s = StripTrailingSemicolon(lines[static_cast<size_t>(j)]);
    const std::string k = LeadingKeyword(s);
    if (depth == 0 && (k == "elseif" || k == "else" || j == endIndex)) {
      if (!taken && (cond.empty() || EvaluateCondition(cond))) {
        taken = true;
        ExecuteLines(lines, start, j - 1, output);
        if (FControlSignal != 0) return;
      }
      start = j + 1;
      cond = k == "elseif" ? TrimText(s.substr(6)) : std::string();
    }
    if (IsOpener(k))
      ++depth;
    else if (IsCloser(k))
      --depth;
  }
}

void TCalcProgram::ExecuteFor(const std::vector<std::string>& lines, int32_t i, int32_t endIndex,
                              const std::string& line, std::vector<std::string>& output) {
  const std::string rest = TrimText(line.substr(3));
  const size_t e = rest.find('=');
  if (e == std::string::npos || e < 1) throw ECalcError("Use for index = start:step:stop");
  const std::string var = TrimText(rest.substr(0, e));
  const std::string range = TrimText(rest.substr(e + 1));
  std::vector<std::string> parts;
  {
    size_t from = 0;
    for (;;) {
      const size_t colon = range.find(':', from);
      parts.push_back(range.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
      if (colon == std::string::npos) break;
      from = colon + 1;
    }
  }
  if (parts.size() != 2 && parts.size() != 3)
    throw ECalcError("Range requires start:stop or start:step:stop");
  std::vector<TQuantity> values;
  for (const std::string& part : parts) {
    TQuantity q = FEngine.Evaluate(part);
    RequireScalar(q);
    RequireReal(q);
    values.push_back(std::move(q));
  }
  TQuantity start = values.front();
  TQuantity stop = values.back();
  ZeroAdoptsDimension(start, stop);
  if (!SameDimension(start, stop)) throw ECalcError("Range endpoints require compatible dimensions");
  TQuantity step;
  if (parts.size() == 3) {
    step = values[1];
    ZeroAdoptsDimension(start, step);
    ZeroAdoptsDimension(start, stop);
    if (!SameDimension(start, step) || !SameDimension(start, stop))
      throw ECalcError("Range step requires dimensions compatible with its endpoints");
  } else {
    if (!IsDimensionless(start))
      throw ECalcError("Dimensional ranges require an explicit step: start:step:stop");
    step = MakeScalar(1.0);
  }
  const double a = start.Re, s = step.Re, b = stop.Re;
  const double tol = 1.7763568394002505e-15 * std::max(std::fabs(a), std::fabs(b));
  if (s == 0.0) throw ECalcError("For-loop step cannot be zero");
  int64_t k = 0;
  double x = a;
  while ((s > 0 && x <= b + tol) || (s < 0 && x >= b - tol)) {
    CountStep();
    TQuantity value = start;
    value.Re = x;
    value.IsLogical = false;
    FEngine.SetVariable(var, value);
    ExecuteLoopBody(lines, i, endIndex, output);
    if (FControlSignal == 3) return;
    if (FControlSignal == 1) {
      FControlSignal = 0;
      break;
    }
    FControlSignal = 0;
    ++k;
    x = static_cast<double>(k) * s + a;
  }
}

void TCalcProgram::ExecuteWhile(const std::vector<std::string>& lines, int32_t i, int32_t endIndex,
                                const std::string& line, std::vector<std::string>& output) {
  const std::string cond = TrimText(line.substr(5));
  while (EvaluateCondition(cond)) {
    CountStep();
    ExecuteLoopBody(lines, i, endIndex, output);
    if (FControlSignal == 3) return;
    if (FControlSignal == 1) {
      FControlSignal = 0;
      break;
    }
    FControlSignal = 0;
  }
}

void TCalcProgram::ExecuteLoopBody(const std::vector<std::string>& lines, int32_t i, int32_t endIndex,
                                   std::vector<std::string>& output) {
  TDepthGuard depth(FLoopDepth);
  ExecuteLines(lines, i + 1, endIndex - 1, output);
}

bool TCalcProgram::EvaluateCondition(const std::string& condition) {
  const TQuantity q = FEngine.Evaluate(condition);
  RequireScalar(q);
  RequireReal(q);
  if (!IsDimensionless(q)) throw ECalcError("Condition must be dimensionless");
  return q.Re != 0.0;
}

// ---- output -------------------------------------------------------------------

void TCalcProgram::AddOutput(const std::string& text, std::vector<std::string>& output) {
  if (FSuppressOutput) return;
  FlushPendingText(output);
  if (output.size() > static_cast<size_t>(MaxOutputLines - 1))
    throw ECalcError("Output limit of " + std::to_string(MaxOutputLines) + " results exceeded");
  output.push_back(FLine.Parallel ? ParallelLinePrefix + text : text);
  if (&output == FRunOutput) {
    std::string src = FLine.IsDisp ? FLine.DispArgument : FLine.Statement;
    const size_t pct = src.find('%');
    if (pct != std::string::npos) src = TrimText(src.substr(0, pct));
    FSources.resize(output.size());
    FSources.back() = std::move(src);
  }
}

void TCalcProgram::FlushPendingText(std::vector<std::string>& output) {
  if (FSuppressOutput) {
    FPendingText.clear();
    return;
  }
  if (FPendingText.empty()) return;
  if (output.size() >= static_cast<size_t>(MaxOutputLines))
    throw ECalcError("Output limit of " + std::to_string(MaxOutputLines) + " results exceeded");
  output.push_back(TextLinePrefix + FPendingText);
  FPendingText.clear();
  if (&output == FRunOutput) FSources.resize(output.size());
}

// ---- figures ------------------------------------------------------------------
// Every plot command checks its figure as the renderer would, so the SVG text
// itself is written only once per figure: when a command is about to replace
// the figure by a new one, and at the end of the run.

void TCalcProgram::NewPlot() { FPlot = std::make_unique<TCalcPlot>(); }

void TCalcProgram::PrepareFigureCommand(const std::string& line) {
  if (!FFigureDirty) return;
  const std::string word = ParsePlotCommandName(line);
  if (word.empty()) return;
  if (word == "figure" || (IsPlotKind(word) && word != "line" && !FPlot->Hold)) FlushFigure();
}

void TCalcProgram::FigureStep(std::vector<std::string>& output) {
  if (FSuppressOutput || &output != FRunOutput) return;  // nobody reads this figure
  FlushPendingText(output);
  if (FPlot->NewFigure && !FPlot->HasCurves()) FFigureLine = -1;
  if (!FPlot->HasCurves()) return;
  if (FPlot->NewFigure || FFigureLine < 0) {
    AddOutput(SvgLinePrefix, output);
    FFigureLine = static_cast<int32_t>(output.size()) - 1;
    FFigureOutput = &output;
    FFigureParallel = FLine.Parallel;
  } else {
    FFigureParallel = false;  // a rewritten figure line carries no parallel prefix
  }
  FFigureDirty = true;
  FFigurePath = FEntryPath;
}

void TCalcProgram::FlushFigure() {
  if (!FFigureDirty) return;
  FFigureDirty = false;
  if (!FFigureOutput || FFigureLine < 0 || static_cast<size_t>(FFigureLine) >= FFigureOutput->size())
    return;
  (*FFigureOutput)[static_cast<size_t>(FFigureLine)] =
      (FFigureParallel ? ParallelLinePrefix : std::string()) + SvgLinePrefix + FPlot->RenderSVG();
}
