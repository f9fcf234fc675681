#pragma once

// Unit symbols: their definitions in SI base units and their lookup in the unit table.

#include <array>
#include <string>

// One unit symbol: its value in SI base units and its exponents of kg, m, s.
struct TUnitDefinition {
  double Factor = 0.0;
  std::array<double, 3> Exponents{0.0, 0.0, 0.0};
};

// Exact, case-sensitive match against the unit table. On failure def is all zero.
bool LookupUnit(const std::string& symbol, TUnitDefinition& def);
bool IsUnitSymbol(const std::string& symbol);
