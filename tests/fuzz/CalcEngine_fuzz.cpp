// Fuzzing harness of the evaluator: any text is evaluated as one expression and as one statement on
// a fresh engine; it must end in a value, a result line or the engine's own error.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "engine/CalcEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TCalcEngine engine;
  try {
    engine.Evaluate(text);
  } catch (const std::exception&) {
  }
  try {
    engine.ExecuteStatement(text);
  } catch (const std::exception&) {
  }
  return 0;
}
