// Name rules of library functions and their parameters.

#include "engine/CalcError.h"
#include "engine/Units.h"
#include "interpreter/FunctionLibrary.Internal.h"

void CheckVariableName(const std::string& name) {
  bool valid = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
  for (char c : name)
    valid = valid && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
  if (!valid) throw ECalcError("Invalid name: " + name);
  if (name == "pi" || name == "true" || name == "false" || name == "end" || IsUnitSymbol(name))
    throw ECalcError("Reserved name: " + name);
}
