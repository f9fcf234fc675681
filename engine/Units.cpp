// The unit table: every symbol and alias with its SI factor and exponents of kg, m and s.

#include "engine/Units.h"

#include <string_view>

namespace {

// Turns a unit symbol into its SI factor and its exponents of kg, m and s by scanning a constant
// table from the top. LookupUnit compares the text with both names of each row and copies a hit
// into the caller's definition through SetUnit. IsUnitSymbol runs the same search and keeps only
// whether it succeeded. The table is fixed at compile time and no state is kept between calls, so
// they may come in any order.
struct TUnitRule {
  std::string_view Symbol;
  std::string_view Alias;  // empty when the rule has one symbol
  // Multiplying by it converts to SI base units: 2 km is 2 * 1000 = 2000 m.
  double Factor;
  // The dimension as powers: N holds 1, 1, -2, that is kg m / s^2, and rad holds three zeros.
  double Kg, M, S;
};

// Searched in order; no symbol occurs twice.
constexpr TUnitRule UnitRules[] = {
    {"kg", "", 1, 1, 0, 0},
    {"g", "", 0.001, 1, 0, 0},
    {"mg", "", 1e-06, 1, 0, 0},
    {"tonne", "", 1000, 1, 0, 0},
    {"lb", "lbm", 0.45359237, 1, 0, 0},
    {"oz", "", 0.028349523125, 1, 0, 0},
    {"slug", "", 14.593902937206364, 1, 0, 0},
    {"ton_us", "", 907.18474, 1, 0, 0},
    {"ton_uk", "", 1016.0469088, 1, 0, 0},
    {"hyl", "utm", 9.80665, 1, 0, 0},
    {"m", "", 1, 0, 1, 0},
    {"cm", "", 0.01, 0, 1, 0},
    {"mm", "", 0.001, 0, 1, 0},
    {"km", "", 1000, 0, 1, 0},
    {"um", "", 1e-06, 0, 1, 0},
    {"in", "inch", 0.0254, 0, 1, 0},
    {"ft", "", 0.3048, 0, 1, 0},
    {"yd", "", 0.9144, 0, 1, 0},
    {"mi", "", 1609.344, 0, 1, 0},
    {"mil", "thou", 2.54e-05, 0, 1, 0},
    {"s", "sec", 1, 0, 0, 1},
    {"min", "", 60, 0, 0, 1},
    {"h", "hr", 3600, 0, 0, 1},
    {"day", "", 86400, 0, 0, 1},
    {"N", "", 1, 1, 1, -2},
    {"kN", "", 1000, 1, 1, -2},
    {"MN", "", 1000000, 1, 1, -2},
    {"daN", "", 10, 1, 1, -2},
    {"gf", "", 0.00980665, 1, 1, -2},
    {"kgf", "", 9.80665, 1, 1, -2},
    {"tf", "tonf", 9806.65, 1, 1, -2},
    {"lbf", "", 4.4482216152605, 1, 1, -2},
    {"ozf", "", 0.2780138509537812, 1, 1, -2},
    {"kip", "klbf", 4448.2216152605, 1, 1, -2},
    {"Pa", "", 1, 1, -1, -2},
    {"kPa", "", 1000, 1, -1, -2},
    {"MPa", "", 1000000, 1, -1, -2},
    {"GPa", "", 1000000000, 1, -1, -2},
    {"bar", "", 100000, 1, -1, -2},
    {"mbar", "", 100, 1, -1, -2},
    {"atm", "", 101325, 1, -1, -2},
    {"psi", "", 6894.757293168362, 1, -1, -2},
    {"ksi", "", 6894757.293168361, 1, -1, -2},
    {"psf", "", 47.880258980335846, 1, -1, -2},
    {"ksf", "", 47880.25898033584, 1, -1, -2},
    {"J", "", 1, 1, 2, -2},
    {"kJ", "", 1000, 1, 2, -2},
    {"MJ", "", 1000000, 1, 2, -2},
    {"ftlbf", "", 1.3558179483314003, 1, 2, -2},
    {"inlbf", "", 0.1129848290276167, 1, 2, -2},
    {"W", "", 1, 1, 2, -3},
    {"kW", "", 1000, 1, 2, -3},
    {"MW", "", 1000000, 1, 2, -3},
    {"hp", "", 745.6998715822702, 1, 2, -3},
    {"cv", "", 735.49875, 1, 2, -3},
    {"Hz", "", 1, 0, 0, -1},
    {"rad", "", 1, 0, 0, 0},
};

void SetUnit(TUnitDefinition& def, double factor, double kg, double m, double s) {
  def.Factor = factor;
  def.Exponents = {kg, m, s};
}

}  // namespace

bool LookupUnit(const std::string& symbol, TUnitDefinition& def) {
  for (const TUnitRule& rule : UnitRules) {
    // The alias counts only when there is one; otherwise an empty symbol would match the first row
    // without an alias, kg.
    if (symbol == rule.Symbol || (!rule.Alias.empty() && symbol == rule.Alias)) {
      SetUnit(def, rule.Factor, rule.Kg, rule.M, rule.S);
      return true;
    }
  }
  // Overwrites what def held before, so a miss cannot leave an earlier unit's values in it.
  SetUnit(def, 0, 0, 0, 0);
  return false;
}

bool IsUnitSymbol(const std::string& symbol) {
  TUnitDefinition def;
  return LookupUnit(symbol, def);
}
