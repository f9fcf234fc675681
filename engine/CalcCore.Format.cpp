#include "engine/CalcCore.h"

std::string FormatNumber(double) { return {}; }
std::string FormatDecimals(double, int) { return {}; }
std::string QuantityToText(const TQuantity&, double) { return {}; }
std::string FormatQuantity(const TQuantity&, int, double) { return {}; }
std::string DimensionToUnitText(const TQuantity& q) { return DimensionToUnitText(q.Dims); }
std::string DimensionToUnitText(const TDims&) { return {}; }
