#pragma once

// Pieces of the figure renderer shared with its tests.

#include <string>

// The number text of the figure: `digits` significant digits in the general
// form (10 for coordinates, as FormatNumber; 4 for tick labels), fixed
// notation for decimal exponents from -5 to maxFixedExponent.
std::string PlotNumberText(double value, int digits, int maxFixedExponent);
