#pragma once

// Statement and expression runners of the engine tests that turn errors into "error: " texts.

#include <string>

#include "engine/CalcEngine.h"

// Result line of a statement ("" without formatResult), or "error: " + message.
inline std::string RunLine(TCalcEngine& engine, const std::string& line, bool formatResult = true) {
  try {
    return engine.ExecuteStatement(line, formatResult);
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
}

// Value text with its SI unit, or "error: " + message.
inline std::string EvalText(TCalcEngine& engine, const std::string& expr) {
  try {
    TQuantity q = engine.Evaluate(expr);
    std::string text = FormatQuantity(q, -1, 1.0);
    std::string unit = DimensionToUnitText(q);
    return unit.empty() ? text : text + " " + unit;
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
}

struct TLineCase {
  const char* Input;
  const char* Expected;
};
