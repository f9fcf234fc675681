#pragma once

// Block interpreter of the calculation language: control flow, user and
// anonymous functions, printf/disp/polyout text, plot commands and the tagged
// output lines of one calculation block.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/CalcCore.h"
#include "engine/CalcError.h"
#include "interpreter/BlockSyntax.h"
#include "interpreter/CancelToken.h"
#include "interpreter/ErrorLine.h"

class TCalcEngine;
class TCalcPlot;

// ---- tagged output lines ---------------------------------------------------
// A line whose first byte is 0x01 carries a tag word and a colon right after
// that byte; the content follows without a separator. Any other line is a
// plain result line.
inline constexpr char OutputTagByte = '\x01';
inline const std::string TextLinePrefix = "\x01text:";          // 6 bytes
inline const std::string SvgLinePrefix = "\x01svg:";            // 5 bytes
inline const std::string ParallelLinePrefix = "\x01parallel:";  // 10 bytes

// ---- limits -----------------------------------------------------------------
inline constexpr int32_t MaxExecutionSteps = 1000000;
inline constexpr int32_t MaxOutputLines = 2000;
inline constexpr size_t MaxOutputBytes = size_t{64} << 20;  // all output lines of one run
inline constexpr int32_t MaxPendingTextLength = 65536;
inline constexpr int32_t MaxCallDepth = 32;
inline constexpr int32_t MaxFunctionDefinitions = 4096;
// Nested if/for/while blocks, counted across the calls of one run (each level
// costs native stack; the workers run with 4 MiB).
inline constexpr int32_t MaxBlockNesting = 256;

// The abort of a cancelled evaluation ("Plot evaluation cancelled").
class ECalcAbort : public ECalcError {
public:
  using ECalcError::ECalcError;
};

// The step limit or the call-depth limit was reached. Like ECalcAbort and
// EArrayScalarOperation it keeps its class through line prefixes, so that a
// function plot stops instead of taking it for a gap in the curve.
class EExecutionLimit : public ECalcError {
public:
  using ECalcError::ECalcError;
};

// Step and call-depth counters shared by a top-level program and every child
// program of its function calls.
struct TExecutionBudget {
  int32_t Steps = 0;
  int32_t CallDepth = 0;
  int32_t BlockDepth = 0;  // if/for/while blocks in progress, calls included
  const CancelToken* CancelOwner = nullptr;  // not owned; nullptr: not cancellable
};

struct TEntryInfo;

// One entry of a joined statement list: the statement ("" on a line that
// holds none) and, for a statement joined from several lines, its pieces.
struct TStatementEntry {
  std::string Text;
  std::vector<TStatementPiece> Pieces;
  // What the text alone tells of the entry, worked out on its first
  // execution and kept for the next ones.
  mutable std::shared_ptr<const TEntryInfo> Info;
};
using TStatementList = std::vector<TStatementEntry>;

// JoinContinuedStatements as a statement list.
TStatementList JoinStatementList(const std::vector<std::string>& lines);

// One user or anonymous function.
class TProgramFunction {
public:
  std::vector<std::string> Params;  // parameter names, trimmed, in order
  TStatementList Body;              // entries of a joined statement list
  std::string ResultName;           // "__anonymous_result" for anonymous functions
  // Anonymous functions only: the values, at the definition, of the variables
  // and functions whose names occur in the expression (nothing else can be
  // reached from it); shared by every call and never changed.
  std::shared_ptr<const TCalcEngine> Closure;
  // Function blocks defined by a running block: that run (counted by the
  // top-level program), the source that holds the block ("" when unknown) and
  // the line of the first body entry, in that source or else in the block;
  // 0, "" and -1 otherwise.
  int64_t DefinedInRun = 0;
  std::string DefinedIn;
  int32_t FirstLine = -1;
};

class TCalcProgram {
public:
  // Installs OnFunctionCall/OnFunctionReference on `engine` (removed again by
  // the destructor). useLibrary: load the function library definitions.
  TCalcProgram(TCalcEngine& engine, bool useLibrary);
  ~TCalcProgram();
  TCalcProgram(const TCalcProgram&) = delete;
  TCalcProgram& operator=(const TCalcProgram&) = delete;

  // Runs one calculation block (the lines between ">>" and "<<") and returns
  // its output lines. Raises the first error of the block; the engine keeps
  // every change made before it.
  std::vector<std::string> Run(const std::vector<std::string>& blockLines);
  // Where the lines of the next Run stand: a name of their source (a file)
  // and the 0-based line of the first of them in it. Lets ErrorLine name a
  // failing statement in another block of the same source.
  void SetBlockPlace(const std::string& source, int32_t firstLine);
  // Parallel to the output of the last successful Run: the statement that
  // produced each line ("" for printf text).
  const std::vector<std::string>& Sources() const { return FSources; }
  // After Run raised: the 0-based block line of the failing statement (the
  // innermost statement of the block's own lines that was running, a call
  // made from it included, or the line an invalid expression of a joined
  // statement names). After SetBlockPlace the line is one of that source,
  // which may also be a failing statement in a function that another block of
  // the same source defined. After LoadDocumentFunctions raised: the 0-based line of
  // the document text where the failing statement stands. -1 when the
  // message alone tells the line.
  int32_t ErrorLine() const { return FErrorLine; }

  // Defines the top-level function blocks of every calculation block of a
  // document before any block runs.
  void LoadDocumentFunctions(const std::string& documentText);
  // First pass of Run: registers the top-level function blocks of `lines`.
  void DefineFunctions(const std::vector<std::string>& lines);
  // Executes the entries first..last (0-based, inclusive) of a joined
  // statement list, appending to output.
  void ExecuteLines(const TStatementList& lines, int32_t first, int32_t last,
                    std::vector<std::string>& output);
  void CountStep();
  // CountStep for `steps` steps at once (0: only the cancellation test).
  void CountSteps(int64_t steps);
  void FlushPendingText(std::vector<std::string>& output);
  bool EvaluateCondition(const std::string& condition);

  // Library entries "name=definition" (replaces the current library).
  void SetLibrary(const std::vector<std::string>& entries);
  // The job whose cancellation request every step honours (nullptr: none).
  void SetCancelOwner(const CancelToken* job);
  // Appends name(param1,param2) for every bound function, in binding order.
  void GetFunctionSignatures(std::vector<std::string>& list) const;

  TQuantity CallFunction(const std::string& name, const TQuantities& args);
  TQuantity GetFunctionReference(const std::string& name);
  void RegisterFunction(const std::string& name, std::unique_ptr<TProgramFunction> fn);
  void EnsureLibraryFunction(const std::string& name);

  TCalcEngine& Engine() const { return FEngine; }
  TCalcPlot& Plot() const;
  TExecutionBudget& Budget() const { return *FBudget; }

private:
  struct TShared;  // function objects, library and budget of a top-level program


  // A child sharing the function objects, library and budget of `parent`: for
  // a function call it starts with the parent's bindings; for a library load
  // (libraryScope) with none, so the library text sees only the library.
  TCalcProgram(TCalcEngine& engine, TCalcProgram& parent, bool libraryScope = false);

  void ExecuteEntry(const TStatementList& lines, int32_t& i, int32_t last,
                    std::vector<std::string>& output);
  void AddOutput(std::string text, std::vector<std::string>& output);
  void ExecuteBlock(const TStatementList& lines, int32_t i, const TEntryInfo& info,
                    std::vector<std::string>& output);
  void ExecuteIf(const TStatementList& lines, int32_t i, const TEntryInfo& info,
                 std::vector<std::string>& output);
  void ExecuteFor(const TStatementList& lines, int32_t i, const TEntryInfo& info,
                  std::vector<std::string>& output);
  void ExecuteWhile(const TStatementList& lines, int32_t i, const TEntryInfo& info,
                    std::vector<std::string>& output);
  void ExecuteLoopBody(const TStatementList& lines, int32_t i, int32_t endIndex,
                       std::vector<std::string>& output);
  void ExecutePolyout(const std::string& line, std::vector<std::string>& output);
  void PrepareFigureCommand(const std::string& word);
  void FigureStep(std::vector<std::string>& output);
  void FlushFigure();
  // `message` with the line prefixes of the command that last changed the
  // figure, whose line is kept as the error line.
  std::string FigureMessage(std::string message);
  // The line that FigureMessage's text of an error leads with.
  int32_t FigureLine(const std::exception& error) const;
  void CountOutputBytes(size_t bytes);  // raises the output size limit
  // Keeps `line` as the error line when `lines` are the running block's and
  // no inner statement was kept yet: the failing statement of a function that
  // the running block defined when `message` came from there. `message` is
  // the caught message before this level's prefix.
  void NoteErrorLine(const TStatementList& lines, int32_t line, const std::string& message);
  void InstallCallbacks();
  void NewPlot();
  void DefineFunctionsJoined(const TStatementList& joined);

  // firstLine: the block line of the first body entry when the running block
  // defines the function, else -1.
  void DefineFunctionBlock(const std::string& line, TStatementList body, int32_t firstLine);
  void DefineAnonymousFunction(const std::string& line, bool silent,
                               std::vector<std::string>& output);
  void CheckFunctionNames(const std::string& name, const std::vector<std::string>& params,
                          const std::string* resultName);
  TProgramFunction* FindFunction(const std::string& name) const;
  void BindFunction(const std::string& name, TProgramFunction* fn);
  std::shared_ptr<const TCalcEngine> CaptureScope(const std::string& expression) const;

  TCalcEngine& FEngine;
  std::shared_ptr<TShared> FShared;  // shared with every child program
  TExecutionBudget* FBudget;
  // Name bindings, case-sensitive, in order of first binding. A child program
  // shares its parent's until it binds a name of its own.
  struct TBindings {
    std::vector<std::pair<std::string, TProgramFunction*>> List;
    std::unordered_map<std::string, size_t> Index;
  };
  std::shared_ptr<TBindings> FBindings;
  // Made when first needed in the programs of function calls.
  mutable std::unique_ptr<TCalcPlot> FPlot;
  int32_t FFigureLine = -1;
  bool FFigureDirty = false;         // the "svg:" line at FFigureLine awaits rendering
  std::vector<std::string>* FFigureOutput = nullptr;  // the list that holds that line
  bool FFigureParallel = false;      // that line was made by a statement ending in "|"
  // Entries being executed, outermost first, and those of the command that
  // last changed the figure (for the line prefixes of its deferred rendering).
  std::vector<int32_t> FEntryPath;
  std::vector<int32_t> FFigurePath;
  std::vector<std::string>* FRunOutput = nullptr;
  const TStatementList* FRunLines = nullptr;  // the statements of the running block
  int32_t FErrorLine = -1;
  const TProgramFunction* FCalledFunction = nullptr;  // the function whose body a child program runs
  std::string FNextSource;  // SetBlockPlace for the next Run
  int32_t FNextFirstLine = 0;
  size_t FOutputBytes = 0;  // bytes of the output lines of the run so far
  std::string FPendingText;
  bool FOwnsShared = true;
  bool FLoadingLibrary = false;
  bool FSuppressOutput = false;
  int32_t FControlSignal = 0;  // 0 none, 1 break, 2 continue, 3 return
  int32_t FLoopDepth = 0;
  std::vector<std::string> FSources;
  const TEntryInfo* FLine = nullptr;  // the entry ExecuteLines is handling (for AddOutput)
};

// Helpers shared by the interpreter and its function definitions.
std::string StripTrailingSemicolon(const std::string& line);
// Longest leading run of A-Z, a-z and "_".
std::string LeadingKeyword(const std::string& line);
// True for a quoted literal (text set), false for an expression; raises
// "Unclosed text literal in disp" and "disp text must be a single quoted literal".
bool ParseDispText(const std::string& argument, std::string& text);
