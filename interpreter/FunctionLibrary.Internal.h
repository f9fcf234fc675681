#pragma once
// Pieces of the function catalogue shared by its source files.

#include <string>
#include <vector>

#include "interpreter/FunctionLibrary.h"

// The built-in entries, in catalogue order.
const std::vector<TFunctionEntry>& BuiltinEntries();

// Throws the variable store's "Invalid name: " or "Reserved name: " message
// when a fresh calculation context would not accept Name for a scalar.
void CheckVariableName(const std::string& name);
