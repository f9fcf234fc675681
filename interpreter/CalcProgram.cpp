// Block interpreter: statement dispatch, control flow, limits and output lines.

#include "interpreter/CalcProgram.h"

#include <algorithm>
#include <cmath>

#include "engine/CalcBuiltins.h"
#include "engine/CalcEngine.h"
#include "engine/WorkBudget.h"
#include "interpreter/BlockSyntax.h"
#include "interpreter/CalcProgram.Internal.h"
#include "base/TextUtil.h"

namespace {

bool IsOpener(const std::string& k) {
  return k == "if" || k == "for" || k == "while" || k == "function";
}

bool IsCloser(const std::string& k) {
  return k == "end" || k == "endif" || k == "endfor" || k == "endwhile" || k == "endfunction";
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
int32_t FindBlockEnd(const TStatementList& lines, int32_t i, int32_t last) {
  // Closers are not matched by word: in an if block that holds a for loop, the first "end" or
  // "endif" closes the loop and the second closes the if.
  int32_t depth = 0;
  for (int32_t j = i + 1; j <= last; ++j) {
    const std::string k = KeywordOfEntry(lines[static_cast<size_t>(j)].Text);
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
    // Inside a literal nothing but the closing quote is copied, so disp('f =@(x)') becomes
    // disp('') and does not look like a definition.
    if (quote) {
      if (c == quote) {
        // A doubled quote stands for a quote character and does not end the literal.
        if (i + 1 < line.size() && line[i + 1] == quote) {
          ++i;
          continue;
        }
        quote = 0;
        out += c;
      }
      continue;
    }
    // The character directly before is taken from the original line, blanks included: the quote in
    // a' is a transpose, while the one in a 'b' opens a literal.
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

// This must stay equal to the text that LinePrefix writes, since PrefixLength recognises prefixes
// by it.
const std::string LineHead = "calculation line ";

// Length of a "calculation line N: " prefix at `at`, or 0.
size_t PrefixLength(const std::string& text, size_t at) {
  const std::string& head = LineHead;
  if (text.compare(at, head.size(), head) != 0) return 0;
  size_t p = at + head.size();
  const size_t digits = p;
  while (p < text.size() && text[p] >= '0' && text[p] <= '9') ++p;
  if (p == digits || text.compare(p, 2, ": ") != 0) return 0;
  return p + 2 - at;
}

const std::string Ellipsis = "\xE2\x80\xA6 ";  // U+2026 and a blank

// Length of a "… (K more) … " mark at `at` (0 when there is none), with K.
size_t GapLength(const std::string& text, size_t at, int64_t& count) {
  if (text.compare(at, Ellipsis.size() + 1, Ellipsis + "(") != 0) return 0;
  size_t p = at + Ellipsis.size() + 1;
  const size_t digits = p;
  count = 0;
  while (p < text.size() && text[p] >= '0' && text[p] <= '9') count = count * 10 + (text[p++] - '0');
  static const std::string tail = " more) ";
  if (p == digits || text.compare(p, tail.size(), tail) != 0) return 0;
  p += tail.size();
  if (text.compare(p, Ellipsis.size(), Ellipsis) != 0) return 0;
  return p + Ellipsis.size() - at;
}

// "calculation line N: " + message. Of a long run of such prefixes only the
// first and the last three stay, around "… (K more) … ", so the cause at the
// end of a deep message can still be read.
std::string PrefixedMessage(int32_t lineNumber, const std::string& message) {
  // Eight prefixes become the first three, "(2 more)" and the last three; up to six are left
  // alone. When an outer level adds one more, the loop reads four prefixes, the mark with its 2
  // and three prefixes, and the result again shows three on each side with "(3 more)". The mark is
  // therefore parsed back and must match what is written below.
  constexpr size_t Keep = 3;
  const std::string text = LinePrefix(lineNumber) + message;
  std::vector<std::pair<size_t, size_t>> front;  // prefixes before the mark
  std::vector<std::pair<size_t, size_t>> back;   // prefixes after it
  int64_t hidden = 0;
  bool gap = false;
  size_t at = 0;
  for (;;) {
    int64_t count = 0;
    if (const size_t n = PrefixLength(text, at)) {
      (gap ? back : front).emplace_back(at, n);
      at += n;
    } else if (const size_t g = gap ? 0 : GapLength(text, at, count)) {
      gap = true;
      hidden = count;
      at += g;
    } else {
      break;
    }
  }
  if (!gap) {
    if (front.size() <= 2 * Keep) return text;
    back.assign(front.end() - Keep, front.end());
    front.resize(front.size() - Keep);
  }
  while (front.size() > Keep) {
    // The innermost of the front prefixes is dropped, so the message still leads with the
    // outermost line, and the number hidden so far grows by one.
    front.pop_back();
    ++hidden;
  }
  std::string result;
  for (const auto& [from, n] : front) result.append(text, from, n);
  result += Ellipsis + "(" + std::to_string(hidden) + " more) " + Ellipsis;
  for (const auto& [from, n] : back) result.append(text, from, n);
  result.append(text, at, std::string::npos);
  return result;
}

// The message of an invalid expression, placed at the column the user wrote
// when the statement was joined from several lines and the parsed text is
// part of it; `line` (the entry's index in its list) then moves on by as many
// lines as that place lies below the statement's first line.
std::string PlacedMessage(const TStatementEntry& entry, const EInvalidExpression& e, int32_t& line) {
  // Without pieces there is no joined statement to map back to, and without the parsed text there
  // is nothing to search for; the message of the exception is then used as it is.
  if (entry.Pieces.empty() || e.Text.empty()) return e.what();
  const size_t at = entry.Text.find(e.Text);
  if (at == std::string::npos) return e.what();
  // The reported position counts from the start of the parsed text, so the place of that text in
  // the joined statement is added before the piece is looked up. If the place lies in the second
  // of two source lines, the line index moves on by one.
  const size_t offset = at + e.Position;
  line += PieceAt(entry.Pieces, offset).Line - entry.Pieces.front().Line;
  return "Invalid expression at column " + std::to_string(StatementColumn(entry.Pieces, offset) + 1);
}

bool IsDispCall(const std::string& keyword, const std::string& line) {
  if (keyword != "disp") return false;
  const std::string rest = TrimText(line.substr(4));
  return StartsWith(rest, "(") && EndsWith(line, ")");
}

// The argument of a disp call (IsDispCall true).
std::string DispArgumentOf(const std::string& line) {
  const std::string rest = TrimText(line.substr(4));
  return TrimText(rest.substr(1, rest.size() - 2));
}

bool IsMultiAssignment(const std::string& line) {
  if (!StartsWith(line, "[")) return false;
  const size_t close = line.find(']');
  if (close == std::string::npos) return false;
  size_t p = close + 1;
  while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
  // A second "=" makes it a comparison such as [1, 2] == x, which is left to the ordinary
  // statement path.
  return p < line.size() && line[p] == '=' && (p + 1 >= line.size() || line[p + 1] != '=');
}

std::string SourceText(const std::string& text) {
  const size_t pct = text.find('%');
  return pct == std::string::npos ? text : TrimText(text.substr(0, pct));
}

// Branches of the if block opened at `i` whose end is `endIndex`, as offsets from `i`.
std::vector<TEntryInfo::TBranch> IfBranches(const TStatementList& lines, int32_t i, int32_t endIndex,
                                            const std::string& line) {
  // With the if at 0, a statement at 1, else at 2, a statement at 3 and end at 4, the branches are
  // {1, 1, condition} and {3, 3, ""}. A branch without statements has Last below First, and
  // ExecuteLines then runs nothing.
  std::vector<TEntryInfo::TBranch> branches;
  int32_t start = i + 1;
  std::string cond = TrimText(line.substr(2));
  int32_t depth = 0;
  for (int32_t j = i + 1; j <= endIndex; ++j) {
    const std::string s = StripTrailingSemicolon(lines[static_cast<size_t>(j)].Text);
    const std::string k = LeadingKeyword(s);
    // At depth 0 an elseif, an else or the end closes the branch collected so far. Those of nested
    // blocks are skipped because depth is above 0 there.
    if (depth == 0 && (k == "elseif" || k == "else" || j == endIndex)) {
      branches.push_back(TEntryInfo::TBranch{start - i, j - 1 - i, cond});
      start = j + 1;
      cond = k == "elseif" ? TrimText(s.substr(6)) : std::string();
    }
    if (IsOpener(k))
      ++depth;
    else if (IsCloser(k))
      --depth;
  }
  return branches;
}

void ReadForHeader(TEntryInfo& info) {
  const std::string rest = TrimText(info.Line.substr(3));
  const size_t e = rest.find('=');
  if (e == std::string::npos || e < 1) {
    // The message is stored instead of thrown, so a malformed header fails when ExecuteFor reaches
    // it and not while the entry is read.
    info.LoopError = "Use for index = start:step:stop";
    return;
  }
  info.LoopVariable = TrimText(rest.substr(0, e));
  const std::string range = TrimText(rest.substr(e + 1));
  // "1:2:9" is split into "1", "2" and "9". The parts stay text, because their values may differ
  // each time the loop statement is executed.
  size_t from = 0;
  for (;;) {
    const size_t colon = range.find(':', from);
    info.RangeParts.push_back(range.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  if (info.RangeParts.size() != 2 && info.RangeParts.size() != 3)
    info.LoopError = "Range requires start:stop or start:step:stop";
}

std::shared_ptr<const TEntryInfo> ReadEntry(const TStatementList& lines, int32_t i) {
  // Nothing here depends on variable values, so EntryInfo can keep the result and reuse it on
  // later passes of a loop.
  auto info = std::make_shared<TEntryInfo>();
  std::string line = TrimText(lines[static_cast<size_t>(i)].Text);
  if (line.empty() || line[0] == '%') return info;

  // The marker is taken off before the semicolon is looked for, so "x = 2; |" is read as both
  // parallel and silent and is refused. A line ending in "||" has no marker.
  info->Parallel = EndsWith(line, "|") && !EndsWith(line, "||");
  if (info->Parallel) line = TrimText(line.substr(0, line.size() - 1));
  info->Silent = EndsWith(line, ";");
  line = StripTrailingSemicolon(line);
  const std::string k = LeadingKeyword(line);
  info->MarkerRefused = info->Parallel && (info->Silent || IsInvisibleWord(k));
  info->Keyword = k;
  info->Source = SourceText(line);

  // The plain search for "@" comes first and spares most lines the copy without literals.
  if (line.find('@') != std::string::npos &&
      CodeWithoutBlanksAndLiterals(line).find("=@(") != std::string::npos) {
    info->Kind = TEntryInfo::EKind::Anonymous;
    info->Line = std::move(line);
    return info;
  }
  // Output and plot commands take no unit or description: a trailing "% ..."
  // on them is a comment.
  std::string code;
  const size_t comment = FindTrailingComment(line);
  if (comment != std::string::npos) code = TrimText(line.substr(0, comment));
  // Other statements keep their "%" parts, since there they give a unit and a description.
  if (!code.empty() && (k == "printf" || k == "fprintf" || k == "polyout" || k == "disp")) line = code;
  info->Line = line;
  if (k == "printf" || k == "fprintf") {
    info->Kind = TEntryInfo::EKind::Printf;
    return info;
  }
  if (k == "polyout") {
    info->Kind = TEntryInfo::EKind::Polyout;
    return info;
  }
  // The comment is cut when the shortened line is still a plot command. The kind is determined
  // further down all the same, because ExecuteEntry falls back to it when the plot does not take
  // the command.
  if (!code.empty() && !ParsePlotCommandName(code).empty()) {
    info->PlotLine = code;
  } else {
    info->PlotLine = line;
  }
  info->PlotWord = ParsePlotCommandName(info->PlotLine);
  if (info->PlotWord.empty()) info->PlotLine.clear();

  if (IsOpener(k)) {
    info->Kind = TEntryInfo::EKind::Block;
    // The search runs to the end of the whole list, not of the range being executed, so the stored
    // offset does not depend on the caller. ExecuteEntry compares it with its own range.
    const int32_t endIndex = FindBlockEnd(lines, i, static_cast<int32_t>(lines.size()) - 1);
    if (endIndex < 0) return info;
    info->EndOffset = endIndex - i;
    if (k == "if") info->Branches = IfBranches(lines, i, endIndex, line);
    if (k == "for") ReadForHeader(*info);
    if (k == "while") info->Condition = TrimText(line.substr(5));
    return info;
  }
  if (k == "break" || k == "continue" || k == "return") {
    info->Kind = k == "break" ? TEntryInfo::EKind::Break
                 : k == "continue" ? TEntryInfo::EKind::Continue
                                   : TEntryInfo::EKind::Return;
    return info;
  }
  if (k == "else" || k == "elseif" || IsCloser(k)) {
    info->Kind = TEntryInfo::EKind::Unexpected;
    return info;
  }
  if (IsDispCall(k, line)) {
    info->Kind = TEntryInfo::EKind::Disp;
    const std::string argument = DispArgumentOf(line);
    info->Source = SourceText(argument);
    try {
      // A malformed literal is marked as a literal with an error, so the statement fails when it
      // runs and its text is not split as an expression.
      info->DispLiteral = ParseDispText(argument, info->DispText);
    } catch (const std::exception& e) {
      info->DispLiteral = true;
      info->DispError = e.what();
    }
    if (!info->DispLiteral) info->Parts = TCalcEngine::SplitStatement(argument);
    return info;
  }
  if (IsMultiAssignment(line)) {
    info->Kind = TEntryInfo::EKind::Multi;
    return info;
  }
  info->Kind = TEntryInfo::EKind::Statement;
  info->Parts = TCalcEngine::SplitStatement(line);
  return info;
}

// An error of class E whose message is `message` behind the prefix of `lineNumber`.
template <class E>
[[noreturn]] void ThrowAtLine(int32_t lineNumber, const std::string& message) {
  // The line number and the error type both travel on, so enclosing levels can sort the error into
  // the same catch clause again.
  throw ELineError<E>(lineNumber, PrefixedMessage(lineNumber, message));
}

struct TDepthGuard {
  int32_t& Depth;
  explicit TDepthGuard(int32_t& depth) : Depth(depth) { ++Depth; }
  ~TDepthGuard() { --Depth; }
};

}  // namespace

// ---- text helpers -----------------------------------------------------------

TStatementList JoinStatementList(const std::vector<std::string>& lines) {
  std::vector<std::vector<TStatementPiece>> pieces;
  std::vector<std::string> joined = JoinContinuedStatements(lines, pieces);
  TStatementList list(joined.size());
  for (size_t i = 0; i < joined.size(); ++i) {
    list[i].Text = std::move(joined[i]);
    list[i].Pieces = std::move(pieces[i]);
  }
  return list;
}

std::string StripTrailingSemicolon(const std::string& line) {
  std::string t = TrimText(line);
  if (!t.empty() && t.back() == ';') t = TrimText(t.substr(0, t.size() - 1));
  return t;
}

std::string LeadingKeyword(const std::string& line) {
  size_t n = 0;
  // The underscore belongs to the word, so a name such as for_count is not taken for the keyword
  // "for".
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
    // 'it''s' gives it's: a doubled quote adds one quote, and a single one must be the last
    // character of the argument. A false return means that the argument does not start with a
    // quote and is an expression.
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

const TEntryInfo& EntryInfo(const TStatementList& lines, int32_t i) {
  // The info of a block opener holds offsets to later entries, so a list must not gain, lose or
  // change entries once it has been read here.
  const TStatementEntry& entry = lines[static_cast<size_t>(i)];
  if (!entry.Info) entry.Info = ReadEntry(lines, i);
  return *entry.Info;
}

// ---- construction -----------------------------------------------------------

TCalcProgram::TCalcProgram(TCalcEngine& engine, bool useLibrary)
    : FEngine(engine), FShared(std::make_shared<TShared>()), FBindings(std::make_shared<TBindings>()) {
  // The budget lives in the shared store. A child program copies this pointer together with its
  // share of the store, which keeps the pointer valid.
  FBudget = &FShared->Budget;
  NewPlot();
  if (useLibrary) {
    for (TLibraryDefinition& entry : LibraryDefinitions()) {
      // A later definition of the same name replaces the earlier one in its place. The index entry
      // is made before the name is moved into the list.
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

TCalcProgram::TCalcProgram(TCalcEngine& engine, TCalcProgram& parent, bool libraryScope)
    : FEngine(engine),
      FShared(parent.FShared),
      FBudget(parent.FBudget),
      FOwnsShared(false),
      FLoadingLibrary(libraryScope),
      FSuppressOutput(true) {
  // A library scope starts without functions, while a call starts with those of its caller and
  // copies them at the first change. The child gets no plot here; Plot() creates one when a
  // command needs it.
  FBindings = libraryScope ? std::make_shared<TBindings>() : parent.FBindings;
  InstallCallbacks();
}

TCalcProgram::~TCalcProgram() {
  // The callbacks hold a pointer to this program, and the engine may outlive it.
  FEngine.OnFunctionCall = nullptr;
  FEngine.OnFunctionReference = nullptr;
}

void TCalcProgram::InstallCallbacks() {
  // Engine and program call each other: a call inside an expression comes back here, CallFunction
  // runs the body in a child program with an engine of its own, and the value returns to the
  // expression.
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
  // The step count, figure, output and error state start afresh. The variables in the engine and
  // the function bindings are not reset and carry over from one run to the next.
  FBudget->Steps = 0;
  FControlSignal = 0;
  NewPlot();
  FPlot->CancelOwner = FBudget->CancelOwner;
  FFigureLine = -1;
  FFigureDirty = false;
  FFigureOutput = nullptr;

  std::vector<std::string> output;
  FSources.clear();
  // The address of this vector later tells the output of the run from the scratch vectors of
  // definitions and calls, which have no sources and do not count towards the output size.
  FRunOutput = &output;
  FOutputBytes = 0;
  FPendingText.clear();
  FErrorLine = -1;
  ++FShared->RunSerial;
  // The place set by SetBlockPlace serves one run. Taking and clearing it keeps a later run
  // without a place from reporting lines of this block.
  FShared->RunSource = std::move(FNextSource);
  FShared->RunFirstLine = FShared->RunSource.empty() ? 0 : FNextFirstLine;
  FNextSource.clear();
  FShared->BodyErrorLine = -1;
  // These members point to local variables of Run, so they must be cleared on an exception as
  // well.
  struct TRunGuard {
    TCalcProgram& P;
    ~TRunGuard() {
      P.FRunOutput = nullptr;
      P.FRunLines = nullptr;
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

  const TStatementList joined = JoinStatementList(blockLines);
  FRunLines = &joined;
  // Functions are defined ahead of the first statement, so a line may call one that is written
  // further down. The main pass below meets the same definitions again and binds them a second
  // time.
  DefineFunctionsJoined(joined);
  ExecuteLines(joined, 0, static_cast<int32_t>(joined.size()) - 1, output);
  // Printed text is held until the next result line; what is still waiting after the last
  // statement is put out here.
  FlushPendingText(output);
  try {
    // No statement is running any more, so ExecuteLines cannot add the line to a cancellation. It
    // is taken from the command that last changed the figure.
    FlushFigure();
  } catch (const ECalcAbort& e) {
    throw ELineError<ECalcAbort>(FigureLine(e), FigureMessage(e.what()));
  }
  FRunOutput = nullptr;
  return output;
}

void TCalcProgram::SetBlockPlace(const std::string& source, int32_t firstLine) {
  FNextSource = source;
  FNextFirstLine = firstLine;
}

void TCalcProgram::LoadDocumentFunctions(const std::string& documentText) {
  const std::vector<std::string> lines = SplitTextLines(documentText);
  FErrorLine = -1;
  bool inBlock = false;
  std::vector<std::string> collected;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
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
      try {
        DefineFunctions(collected);
      } catch (const std::exception& e) {
        // Every message of the definition pass leads with the block line of
        // its statement.
        const int32_t statement = LeadingLineNumber(e);
        // With three collected lines at 11 to 13 and the closing line at i = 14, i - 3 is the
        // first block line, and statement 2 gives 11 + 2 - 1 = 12, a 0-based document line.
        if (statement > 0 && static_cast<size_t>(statement) <= collected.size())
          FErrorLine = static_cast<int32_t>(i - collected.size()) + statement - 1;
        throw;
      }
      collected.clear();
      inBlock = false;
    } else {
      collected.push_back(line);
    }
  }
}

void TCalcProgram::DefineFunctions(const std::vector<std::string>& lines) {
  DefineFunctionsJoined(JoinStatementList(lines));
}

void TCalcProgram::DefineFunctionsJoined(const TStatementList& joined) {
  const int32_t count = static_cast<int32_t>(joined.size());
  int32_t depth = 0;
  int32_t i = 0;
  while (i < count) {
    const std::string k = KeywordOfEntry(joined[static_cast<size_t>(i)].Text);
    // Functions inside an if, for or while are passed over here and get defined when the block
    // runs them. A closer without an opener is ignored, so that the main pass can report it.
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
      const std::string kj = KeywordOfEntry(joined[static_cast<size_t>(j)].Text);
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
    if (!found) throw ELineError<ECalcError>(i + 1, LinePrefix(i + 1) + "Block function is missing end");
    std::vector<std::string> scratch;
    // The range holds exactly the function block, so this stores the definition without running
    // the body, and errors get their line prefix in the usual way.
    ExecuteLines(joined, i, j, scratch);
    i = j + 1;
  }
}

// ---- ExecuteLines -------------------------------------------------------------

void TCalcProgram::ExecuteLines(const TStatementList& lines, int32_t first, int32_t last,
                                std::vector<std::string>& output) {
  // Nested calls of ExecuteLines within one program form a stack with the current entry of each
  // level. FigureStep copies it to know later where a figure was changed.
  FEntryPath.push_back(first);
  struct TPathGuard {
    std::vector<int32_t>& Path;
    ~TPathGuard() { Path.pop_back(); }
  } pathGuard{FEntryPath};
  for (int32_t i = first; i <= last; ++i) {
    const int32_t entry = i;
    FEntryPath.back() = i;
    // A statement of the running block starts without a body line from an earlier failure, which
    // would otherwise be reported for an error of its own.
    if (&lines == FRunLines) FShared->BodyErrorLine = -1;
    try {
      // For a block, i is moved on to its closer, and the loop then continues behind it.
      ExecuteEntry(lines, i, last, output);
    } catch (const ELocatedError& e) {
      // This message carries its prefixes already, so it passes through unchanged. The clause has
      // to come before the general one, which would add another prefix.
      NoteErrorLine(lines, entry, e.what());
      throw;
    } catch (const EArrayScalarOperation& e) {
      // Array-scalar errors, cancellation and limits keep their type through all levels; other
      // errors end up as ECalcError.
      NoteErrorLine(lines, entry, e.what());
      ThrowAtLine<EArrayScalarOperation>(entry + 1, e.what());
    } catch (const ECalcAbort& e) {
      NoteErrorLine(lines, entry, e.what());
      ThrowAtLine<ECalcAbort>(entry + 1, e.what());
    } catch (const EExecutionLimit& e) {
      NoteErrorLine(lines, entry, e.what());
      ThrowAtLine<EExecutionLimit>(entry + 1, e.what());
    } catch (const EInvalidExpression& e) {
      int32_t line = entry;
      const std::string message = PlacedMessage(lines[static_cast<size_t>(entry)], e, line);
      NoteErrorLine(lines, line, message);
      // Throwing an ECalcError instead of the original type keeps the enclosing levels from
      // placing the same error a second time.
      ThrowAtLine<ECalcError>(line + 1, message);
    } catch (const std::exception& e) {
      const std::string message = ErrorMessageOf(e);
      NoteErrorLine(lines, entry, message);
      ThrowAtLine<ECalcError>(entry + 1, message);
    }
    // The rest of the range is skipped and the signal stays set, so that the enclosing loop or the
    // called function can act on it.
    if (FControlSignal != 0) return;
  }
}

void TCalcProgram::CountStep() { CountSteps(1); }

void TCalcProgram::CountSteps(int64_t steps) {
  // Cancellation is polled with every charged step, so a loop with an empty body can be stopped
  // too.
  if (FBudget->CancelOwner && FBudget->CancelOwner->requested.load(std::memory_order_relaxed))
    throw ECalcAbort("Plot evaluation cancelled");
  // Comparing with what is left avoids an overflow for a large steps value. Setting the count one
  // above the limit leaves -1, so a further charge in this run fails as well, even if the error
  // was handled in between.
  if (steps > MaxExecutionSteps - FBudget->Steps) {
    FBudget->Steps = MaxExecutionSteps + 1;
    throw EExecutionLimit("Execution limit of " + std::to_string(MaxExecutionSteps) + " steps exceeded");
  }
  FBudget->Steps += static_cast<int32_t>(steps);
}

void TCalcProgram::ExecuteEntry(const TStatementList& lines, int32_t& i, int32_t last,
                                std::vector<std::string>& output) {
  // Blank lines and comments are counted before they are skipped.
  CountStep();
  const TEntryInfo& info = EntryInfo(lines, i);
  using EKind = TEntryInfo::EKind;
  if (info.Kind == EKind::Empty) return;
  if (info.MarkerRefused) throw ECalcError("A trailing | requires a visible calculation or disp result.");
  // AddOutput and FigureStep read the parallel marker and the source text from here, so it must be
  // set before anything can produce output.
  FLine = &info;
  const std::string& line = info.Line;
  const std::string& k = info.Keyword;

  switch (info.Kind) {
    case EKind::Anonymous:
      DefineAnonymousFunction(line, info.Silent, output);
      return;
    case EKind::Printf: {
      std::string text;
      FormatPrintf(text, line, FEngine);
      // Texts of successive printf calls are gathered into one pending line, and the limit applies
      // to the whole of it. The check precedes the append, so a refused text leaves the earlier
      // ones intact.
      if (FPendingText.size() + text.size() > static_cast<size_t>(MaxPendingTextLength))
        throw ECalcError("Formatted output exceeds 65536 characters.");
      FPendingText += text;
      return;
    }
    case EKind::Polyout:
      ExecutePolyout(line, output);
      return;
    default:
      break;
  }
  if (!info.PlotWord.empty()) {
    TCalcPlot& plot = Plot();
    // A finished figure has to be rendered before the command replaces it, since the plot object
    // holds one figure at a time.
    PrepareFigureCommand(info.PlotWord);
    // When the plot does not take the line, for instance because a variable has the name of the
    // command, the line goes on to be executed by its kind.
    if (plot.TryExecuteCommand(info.PlotLine, FEngine)) {
      FigureStep(output);
      return;
    }
  }
  switch (info.Kind) {
    case EKind::Block: {
      const int32_t endIndex = info.EndOffset < 0 ? -1 : i + info.EndOffset;
      // The closer must also lie within the range being executed; one beyond it belongs to an
      // outer block.
      if (endIndex < 0 || endIndex > last) throw ECalcError("Block " + k + " is missing end");
      ExecuteBlock(lines, i, info, output);
      i = endIndex;
      return;
    }
    case EKind::Break:
    case EKind::Continue:
      // The loop depth belongs to this program object, so a function called from a loop cannot
      // break or continue the loop of its caller.
      if (FLoopDepth == 0) throw ECalcError(k + " outside a loop");
      // The signal values are 1 for break, 2 for continue and 3 for return; 0 means that execution
      // goes on normally.
      FControlSignal = info.Kind == EKind::Break ? 1 : 2;
      return;
    case EKind::Return:
      if (FBudget->CallDepth == 0) throw ECalcError("return outside a function");
      FControlSignal = 3;
      return;
    case EKind::Unexpected:
      throw ECalcError("Unexpected block command: " + k);
    case EKind::Disp:
      if (!info.DispError.empty()) throw ECalcError(info.DispError);
      if (info.DispLiteral)
        AddOutput(TextLinePrefix + info.DispText, output);
      else
        AddOutput(FEngine.ExecuteStatement(info.Parts, !FSuppressOutput), output);
      return;
    case EKind::Multi: {
      const bool shown = !info.Silent && !FSuppressOutput;
      // The assignment is carried out even when nothing is shown; the flag concerns the result
      // lines.
      const std::vector<std::string> results = FEngine.ExecuteMultiAssignment(line, shown);
      if (shown)
        for (const std::string& r : results) AddOutput(r, output);
      return;
    }
    default: {
      // A result line nobody sees is not made.
      const bool shown = !info.Silent && !FSuppressOutput;
      std::string result = FEngine.ExecuteStatement(info.Parts, shown);
      if (shown) AddOutput(std::move(result), output);
      return;
    }
  }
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

void TCalcProgram::ExecuteBlock(const TStatementList& lines, int32_t i, const TEntryInfo& info,
                                std::vector<std::string>& output) {
  const int32_t endIndex = i + info.EndOffset;
  // A definition does not run its body, so it is handled before the nesting limit and does not
  // count as a level.
  if (info.Keyword == "function") {
    TStatementList body;
    body.reserve(static_cast<size_t>(endIndex - i));
    for (int32_t j = i + 1; j < endIndex; ++j) {
      // The body is copied because the function can outlive the list of the block that defines it.
      body.push_back(TStatementEntry{lines[static_cast<size_t>(j)].Text, lines[static_cast<size_t>(j)].Pieces, {}});
      // Body lines are counted from the line after the header.
      for (TStatementPiece& piece : body.back().Pieces) piece.Line -= i + 1;
    }
    DefineFunctionBlock(info.Line, std::move(body), &lines == FRunLines ? i + 1 : -1);
    return;
  }
  // The depth is kept in the shared budget, so blocks of a called function add to those open in
  // its callers.
  if (FBudget->BlockDepth >= MaxBlockNesting)
    throw ECalcError("Block nesting limit of " + std::to_string(MaxBlockNesting) + " levels exceeded");
  TDepthGuard depth(FBudget->BlockDepth);
  if (info.Keyword == "if")
    ExecuteIf(lines, i, info, output);
  else if (info.Keyword == "for")
    ExecuteFor(lines, i, info, output);
  else
    ExecuteWhile(lines, i, info, output);
}

void TCalcProgram::ExecuteIf(const TStatementList& lines, int32_t i, const TEntryInfo& info,
                             std::vector<std::string>& output) {
  // Conditions after the taken branch are never evaluated.
  for (const TEntryInfo::TBranch& branch : info.Branches) {
    // An empty condition belongs to an else branch, which comes last and is taken when the
    // conditions before it were false.
    if (!branch.Condition.empty() && !EvaluateCondition(branch.Condition)) continue;
    ExecuteLines(lines, i + branch.First, i + branch.Last, output);
    return;
  }
}

void TCalcProgram::ExecuteFor(const TStatementList& lines, int32_t i, const TEntryInfo& info,
                              std::vector<std::string>& output) {
  if (!info.LoopError.empty()) throw ECalcError(info.LoopError);
  const std::string& var = info.LoopVariable;
  const std::vector<std::string>& parts = info.RangeParts;
  const int32_t endIndex = i + info.EndOffset;
  std::vector<TQuantity> values;
  // The range is evaluated once before the first pass, so assignments in the body do not move the
  // bounds or the step.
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
    // The endpoints are matched again because the call with the step in between may have changed
    // start.
    ZeroAdoptsDimension(start, stop);
    if (!SameDimension(start, step) || !SameDimension(start, stop))
      throw ECalcError("Range step requires dimensions compatible with its endpoints");
  } else {
    if (!IsDimensionless(start))
      throw ECalcError("Dimensional ranges require an explicit step: start:step:stop");
    step = MakeScalar(1.0);
  }
  const double a = start.Re, s = step.Re, b = stop.Re;
  // The tolerance is 8 times the double epsilon, relative to the larger endpoint. In 0:0.1:0.3 the
  // last value is 3 * 0.1 = 0.30000000000000004, slightly above 0.3, and is still included.
  const double tol = 1.7763568394002505e-15 * std::max(std::fabs(a), std::fabs(b));
  // Neither loop condition below holds for a zero step, so without this check the loop would
  // silently do nothing.
  if (s == 0.0) throw ECalcError("For-loop step cannot be zero");
  int64_t k = 0;
  double x = a;
  while ((s > 0 && x <= b + tol) || (s < 0 && x >= b - tol)) {
    CountStep();
    // Copying start gives the loop variable its dimension. The value comes from x, so a body that
    // assigns to the variable does not change the next pass.
    TQuantity value = start;
    value.Re = x;
    value.IsLogical = false;
    FEngine.SetVariable(var, value);
    ExecuteLoopBody(lines, i, endIndex, output);
    // A return stays set for the levels above. A break is cleared here, so it ends the innermost
    // loop alone, and a continue is cleared and leads to the next pass.
    if (FControlSignal == 3) return;
    if (FControlSignal == 1) {
      FControlSignal = 0;
      break;
    }
    FControlSignal = 0;
    ++k;
    // Multiplying the pass number by the step avoids the error that repeated addition would build
    // up.
    x = static_cast<double>(k) * s + a;
  }
}

void TCalcProgram::ExecuteWhile(const TStatementList& lines, int32_t i, const TEntryInfo& info,
                                std::vector<std::string>& output) {
  const int32_t endIndex = i + info.EndOffset;
  while (EvaluateCondition(info.Condition)) {
    // The pass itself costs a step, so a while loop without body statements still reaches the
    // execution limit.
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

void TCalcProgram::ExecuteLoopBody(const TStatementList& lines, int32_t i, int32_t endIndex,
                                   std::vector<std::string>& output) {
  TDepthGuard depth(FLoopDepth);
  // The body lies strictly between the opener and its closer; when they are adjacent, the range is
  // empty and nothing runs.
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

void TCalcProgram::AddOutput(std::string text, std::vector<std::string>& output) {
  if (FSuppressOutput) return;
  // Printed text that is still waiting goes out first, so the lines keep the order in which the
  // statements ran.
  FlushPendingText(output);
  if (output.size() > static_cast<size_t>(MaxOutputLines - 1))
    throw ECalcError("Output limit of " + std::to_string(MaxOutputLines) + " results exceeded");
  // The size is checked before the line is added, so a line over the limit is not stored.
  if (&output == FRunOutput) CountOutputBytes(text.size() + (FLine->Parallel ? ParallelLinePrefix.size() : 0));
  output.push_back(FLine->Parallel ? ParallelLinePrefix + text : std::move(text));
  if (&output == FRunOutput) {
    // FSources runs parallel to the output. Resizing fills lines that came without a source with
    // empty text, and the new line then gets the source of the current statement.
    FSources.resize(output.size());
    FSources.back() = FLine->Source;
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
  if (&output == FRunOutput) CountOutputBytes(TextLinePrefix.size() + FPendingText.size());
  output.push_back(TextLinePrefix + FPendingText);
  FPendingText.clear();
  // The printed line gets an empty source, which keeps the two lists the same length.
  if (&output == FRunOutput) FSources.resize(output.size());
}

// ---- figures ------------------------------------------------------------------
// Every plot command checks its figure as the renderer would, so the SVG text
// itself is written only once per figure: when a command is about to replace
// the figure by a new one, and at the end of the run.

void TCalcProgram::NewPlot() { FPlot = std::make_unique<TCalcPlot>(); }

TCalcPlot& TCalcProgram::Plot() const {
  if (!FPlot) FPlot = std::make_unique<TCalcPlot>();
  return *FPlot;
}

void TCalcProgram::PrepareFigureCommand(const std::string& word) {
  if (!FFigureDirty) return;
  // "figure" starts a new figure, and so does a plot kind while hold is off. "line" adds to the
  // existing figure, so nothing needs to be rendered for it yet.
  if (word == "figure" || (IsPlotKind(word) && word != "line" && !FPlot->Hold)) FlushFigure();
}

void TCalcProgram::FigureStep(std::vector<std::string>& output) {
  if (FSuppressOutput || &output != FRunOutput) return;  // nobody reads this figure
  FlushPendingText(output);
  // A new figure without curves has no output line yet. Resetting the index makes the first
  // command that draws something open one.
  if (FPlot->NewFigure && !FPlot->HasCurves()) FFigureLine = -1;
  if (!FPlot->HasCurves()) return;
  if (FPlot->NewFigure || FFigureLine < 0) {
    // A line with the bare tag reserves the place of the figure among the results; FlushFigure
    // writes the SVG text into it later. Later commands for the same figure reuse that line.
    AddOutput(SvgLinePrefix, output);
    FFigureLine = static_cast<int32_t>(output.size()) - 1;
    FFigureOutput = &output;
    FFigureParallel = FLine->Parallel;
  } else {
    FFigureParallel = false;  // a rewritten figure line carries no parallel prefix
  }
  FFigureDirty = true;
  // The path is copied because the live one changes with the next statement, while rendering may
  // fail much later.
  FFigurePath = FEntryPath;
}

void TCalcProgram::FlushFigure() {
  if (!FFigureDirty) return;
  // The flag is cleared before rendering, so a figure that fails is not rendered and reported a
  // second time.
  FFigureDirty = false;
  if (!FFigureOutput || FFigureLine < 0 || static_cast<size_t>(FFigureLine) >= FFigureOutput->size())
    return;
  std::string svg;
  try {
    // The figure's line is counted already with its tag; its text must fit
    // into what is left of the run's output.
    const size_t left = FOutputBytes < MaxOutputBytes ? MaxOutputBytes - FOutputBytes : 0;
    // The renderer gets the smaller of the remaining output bytes and its own limit, and zero once
    // the output is used up.
    svg = FPlot->RenderSVG(std::min(left, TCalcPlot::MaxSvgBytes));
  } catch (const ECalcAbort&) {
    throw;
  } catch (const std::exception& e) {
    // Reported at the command that last changed the figure, wherever the
    // rendering happens.
    throw ELineError<ELocatedError>(FigureLine(e), FigureMessage(ErrorMessageOf(e)));
  }
  FOutputBytes += svg.size();
  (*FFigureOutput)[static_cast<size_t>(FFigureLine)] =
      (FFigureParallel ? ParallelLinePrefix : std::string()) + SvgLinePrefix + std::move(svg);
}

std::string TCalcProgram::FigureMessage(std::string message) {
  // The innermost entry of the path is the command itself, so it is the line to be noted.
  if (FRunLines && !FFigurePath.empty()) NoteErrorLine(*FRunLines, FFigurePath.back(), message);
  for (auto entry = FFigurePath.rbegin(); entry != FFigurePath.rend(); ++entry)
    message = PrefixedMessage(*entry + 1, message);
  return message;
}

int32_t TCalcProgram::FigureLine(const std::exception& error) const {
  // The outermost entry is the number the message leads with; without a path it is read from the
  // error itself.
  return FFigurePath.empty() ? LeadingLineNumber(error) : FFigurePath.front() + 1;
}

void TCalcProgram::NoteErrorLine(const TStatementList& lines, int32_t line, const std::string& message) {
  TShared& shared = *FShared;
  if (&lines == FRunLines) {
    // The innermost level catches an error first, so the first line noted is the most precise one
    // and the enclosing levels leave it alone.
    if (FErrorLine >= 0) return;
    const std::string& inner = shared.BodyErrorMessage;
    // Enclosing levels put their prefixes in front, so an error that came from a function body
    // still ends with the message noted there. If the ending differs, the body failure was a
    // different one and the line of the statement itself is used.
    const bool fromBody = shared.BodyErrorLine >= 0 && message.size() >= inner.size() &&
                          message.compare(message.size() - inner.size(), inner.size(), inner) == 0;
    FErrorLine = fromBody ? shared.BodyErrorLine : shared.RunFirstLine + line;
  } else if (const TProgramFunction* fn = FCalledFunction;
             fn && &lines == &fn->Body && fn->FirstLine >= 0 && shared.BodyErrorLine < 0 &&
             (fn->DefinedInRun == shared.RunSerial || (!fn->DefinedIn.empty() && fn->DefinedIn == shared.RunSource))) {
    // FirstLine is the place of the first body line, so FirstLine 11 and body index 2 give 13. The
    // conditions above admit the body of the called function alone, and only if it was defined in
    // this run or comes from the same source.
    shared.BodyErrorLine = fn->FirstLine + line;
    shared.BodyErrorMessage = message;
  }
}

void TCalcProgram::CountOutputBytes(size_t bytes) {
  // Taking the minimum keeps the unsigned subtraction from wrapping around when the count already
  // exceeds the limit; the remainder is then 0 and any further text is refused.
  if (bytes > MaxOutputBytes - std::min(FOutputBytes, MaxOutputBytes)) throw ECalcError(OutputSizeMessage());
  FOutputBytes += bytes;
}
