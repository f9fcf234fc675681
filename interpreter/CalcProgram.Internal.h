#pragma once

// Pieces of the block interpreter shared by its source files only.

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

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

// Owned by the top-level program; child programs of function calls share it.
struct TCalcProgram::TShared {
  TExecutionBudget Budget;
  // Every function ever registered, in registration order; handles point here.
  std::vector<std::unique_ptr<TProgramFunction>> FunctionObjects;
  // Library entries name=definition, case-sensitive, in list order.
  std::vector<std::pair<std::string, std::string>> Library;
  std::unordered_map<std::string, size_t> LibraryIndex;
};

