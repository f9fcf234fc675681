// Name rules of library functions and their parameters.

#include "engine/CalcCore.h"
#include "engine/CalcEngine.h"
#include "interpreter/FunctionLibrary.Internal.h"

void CheckVariableName(const std::string& name) {
  TCalcEngine scratch;
  scratch.SetVariable(name, MakeScalar(0.0));
}
