// Fuzzing harness of the block interpreter: the input's lines are one calculation block, run on a
// fresh engine and program without the function library.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "engine/CalcEngine.h"
#include "interpreter/CalcProgram.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\n')
      lines.emplace_back();
    else
      lines.back() += c;
  }
  TCalcEngine engine;
  TCalcProgram program(engine, false);
  try {
    program.Run(lines);
  } catch (const std::exception&) {
  }
  return 0;
}
