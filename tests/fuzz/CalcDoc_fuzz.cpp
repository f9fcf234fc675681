// Fuzzing harness of the translator: the input is a whole .calc document in an empty folder of its
// own, translated into Typst and into the office Markdown.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "document/CalcDoc.h"
#include "base/FileSystem.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    // libFuzzer ends the process without running exit handlers: bench/fuzz.sh points TMPDIR at
    // a folder it removes afterwards.
    const char* temp = std::getenv("TMPDIR");
    std::string pattern = std::string(temp && *temp ? temp : "/tmp") + "/zidazivav-fuzz-XXXXXX";
    const char* made = ::mkdtemp(pattern.data());
    if (!made) std::abort();
    return std::string(made) + "/";
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string source(reinterpret_cast<const char*>(data), size);
  const std::string document = Folder() + "report.calc";
  try {
    BuildTypstDocument(source, document, size % 2 == 1);
  } catch (const std::exception&) {
  }
  try {
    BuildOfficeMarkdown(source, document, Folder() + "assets", false);
  } catch (const std::exception&) {
  }
  FileSystem::RemoveTree(Folder() + "assets");
  return 0;
}
