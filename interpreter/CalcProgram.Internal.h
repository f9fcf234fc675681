#pragma once

// Pieces of the block interpreter shared by its source files only.

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/CalcEngine.h"
#include "interpreter/BlockSyntax.h"
#include "interpreter/CalcConsole.h"
#include "interpreter/CalcPlot.h"
#include "interpreter/FunctionLibrary.h"
#include "interpreter/CalcProgram.h"

// An error whose message already names its calculation lines (an error of a
// figure rendered after later statements ran); line prefixes are not added again.
class ELocatedError : public ECalcError {
public:
  using ECalcError::ECalcError;
};

// What the text of a statement list entry tells before it runs: the
// statement as executed, its keyword, markers and kind, and the pieces that
// each kind needs (the split of an assignment, the branches of an if, ...).
// Evaluation and every check that depends on values stay with the execution.
struct TEntryInfo {
  enum class EKind {
    Empty,       // blank or comment: only the step counts
    Anonymous,   // name = @(params) expression
    Printf,      // printf or fprintf
    Polyout,
    Block,       // if, for, while or function with its end
    Break,
    Continue,
    Return,
    Unexpected,  // else, elseif or a closer without its opener
    Disp,        // disp(argument)
    Multi,       // [a, b] = f(arguments)
    Statement,
  };
  struct TBranch {
    int32_t First = 0;  // offsets from the if line, inclusive
    int32_t Last = 0;
    std::string Condition;  // "" runs the branch unconditionally
  };

  EKind Kind = EKind::Empty;
  std::string Line;     // trimmed, without the parallel marker and one trailing ";"
  std::string Keyword;  // LeadingKeyword(Line)
  std::string Source;   // Line (or the disp argument) before its first "%", trimmed
  bool Parallel = false;
  bool Silent = false;
  bool MarkerRefused = false;  // "|" on a statement that shows nothing
  // The plot command word when the line (without a trailing comment) is a
  // plot command, and that line; a variable of the same name may still win.
  std::string PlotWord;
  std::string PlotLine;
  // Blocks: the end, as an offset from the opener (-1: none).
  int32_t EndOffset = -1;
  std::vector<TBranch> Branches;  // if
  std::string LoopError;          // for: the usage message of a malformed header
  std::string LoopVariable;       // for
  std::vector<std::string> RangeParts;  // for
  std::string Condition;          // while
  // disp: a quoted literal (its text, or the message it raises) or an expression.
  bool DispLiteral = false;
  std::string DispText;
  std::string DispError;
  TStatementParts Parts;  // the statement, or the disp expression
};

// The entry's info, made on first use.
const TEntryInfo& EntryInfo(const TStatementList& lines, int32_t i);

// Owned by the top-level program; child programs of function calls share it.
struct TCalcProgram::TShared {
  TExecutionBudget Budget;
  // Every function ever registered, in registration order; handles point here.
  std::vector<std::unique_ptr<TProgramFunction>> FunctionObjects;
  // Library entries name=definition, case-sensitive, in list order.
  std::vector<std::pair<std::string, std::string>> Library;
  std::unordered_map<std::string, size_t> LibraryIndex;
  int64_t RunSerial = 0;  // runs of the top-level program so far
  std::string RunSource;  // the place of the running block (SetBlockPlace)
  int32_t RunFirstLine = 0;
  // The line (as ErrorLine tells it) of the innermost failing statement of a
  // function of the running block or its source, and the message caught
  // there (-1: none).
  int32_t BodyErrorLine = -1;
  std::string BodyErrorMessage;
};

