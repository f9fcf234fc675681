// Fuzzing harness of the worksheet import: the input is the XML of a worksheet, converted into a
// .calc document as the import dialog does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "dialogs/SMathImport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The worksheet need not exist; its folder is the scratch folder bench/fuzz.sh gives as TMPDIR,
  // where the check of pictures makes its own folders too.
  static const std::string fileName = [] {
    const char* temp = std::getenv("TMPDIR");
    return std::string(temp && *temp ? temp : ".") + "/worksheet.sm";
  }();
  const std::string xml(reinterpret_cast<const char*>(data), size);
  std::vector<TSMathImage> images;
  TImporter importer(images);
  try {
    importer.Import(xml, fileName);
  } catch (const std::exception&) {
  }
  return 0;
}
