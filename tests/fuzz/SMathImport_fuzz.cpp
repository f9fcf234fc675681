// Fuzzing harness of the worksheet import: the input is the XML of a worksheet, converted into a
// .calc document as the import dialog does.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "dialogs/SMathImport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string xml(reinterpret_cast<const char*>(data), size);
  std::vector<TSMathImage> images;
  TImporter importer(images);
  try {
    importer.Import(xml, "/tmp/zidazivav-fuzz-worksheet/beam.sm");
  } catch (const std::exception&) {
  }
  return 0;
}
