// Fuzzing harness of the translator: the input is a whole .calc document in an empty folder of its
// own, translated into Typst and into the office Markdown.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "FuzzFolder.h"
#include "base/FileSystem.h"
#include "document/CalcDoc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string source(reinterpret_cast<const char*>(data), size);
  const std::string document = FuzzFolder() + "report.calc";
  try {
    BuildTypstDocument(source, document, size % 2 == 1);
  } catch (const std::exception&) {
  }
  try {
    BuildOfficeMarkdown(source, document, FuzzFolder() + "assets", false);
  } catch (const std::exception&) {
  }
  FileSystem::RemoveTree(FuzzFolder() + "assets");
  return 0;
}
