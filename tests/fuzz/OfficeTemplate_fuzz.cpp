// Fuzzing harness of the DOCX/ODT restyler: the input is a document's front matter and a part of a
// pandoc package; the options and metadata must read back as they were written, and the restyle
// must end in the restyled package or the restyler's own error.
//
// Input: byte 0 holds the flags (bit 0: ODT instead of DOCX, bit 1: landscape, bits 2-7: which part
// of the package the bytes after the first NUL replace, 0 for none); the bytes after it up to the
// first NUL are the document text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "FuzzFolder.h"
#include "base/FileSystem.h"
#include "document/DocumentOptions.h"
#include "document/OfficeTemplate.h"
#include "interpreter/DocumentMetadata.h"

namespace {

using TParts = std::vector<std::pair<std::string, std::string>>;

// The parts of a seed package that pandoc wrote, read once, in name order.
TParts ReadSeedPackage(const std::string& name) {
  const std::string folder = FuzzFolder() + "seed-" + name + "/";
  UnzipPackage(std::string(ZIDAZIVAV_FUZZ_DATA) + "/" + name, folder);
  TParts parts;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    parts.emplace_back(entry.path().string().substr(folder.size()),
                       std::string(std::istreambuf_iterator<char>(in), {}));
  }
  std::sort(parts.begin(), parts.end());
  FileSystem::RemoveTree(folder);
  return parts;
}

const TParts& SeedParts(bool odt) {
  static const TParts docx = ReadSeedPackage("seed.docx");
  static const TParts odtParts = ReadSeedPackage("seed.odt");
  return odt ? odtParts : docx;
}

void WriteParts(const std::string& folder, const TParts& parts) {
  for (const auto& [name, content] : parts) {
    const std::filesystem::path path = folder + name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
}

bool SameMetadata(const TDocumentMetadata& a, const TDocumentMetadata& b) {
  return a.Title == b.Title && a.Subtitle == b.Subtitle && a.Author == b.Author && a.Date == b.Date &&
         a.Project == b.Project && a.Company == b.Company && a.Revision == b.Revision &&
         a.Client == b.Client && a.CoverImage == b.CoverImage && a.ClientImage == b.ClientImage &&
         a.Language == b.Language && a.HasCover == b.HasCover;
}

TDocumentMetadata ReadMetadata(const std::string& text) {
  TDocumentMetadata meta;
  std::string body, frontMatter;
  ParseDocumentMetadata(text, meta, body, frontMatter);
  return meta;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned flags = data[0];
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t nul = rest.find('\0');
  const std::string text = rest.substr(0, nul);
  const bool odt = flags & 1;
  const bool landscape = flags & 2;

  // What the writers put into a front matter reads back as it was written, and a text whose options
  // all stand as written comes back unchanged.
  TDocumentOptions options = DefaultDocumentOptions();
  try {
    options = ReadDocumentOptions(text);
    const std::string written = WriteDocumentOptions(text, options);
    if (!(ReadDocumentOptions(written) == options)) std::abort();
    if (WriteChangedDocumentOptions(text, options) != text) std::abort();
  } catch (const std::exception&) {
  }
  TDocumentMetadata meta;
  try {
    meta = ReadMetadata(text);
    if (!SameMetadata(ReadMetadata(WriteDocumentMetadata(text, meta)), meta)) std::abort();
  } catch (const std::exception&) {
  }

  TParts parts = SeedParts(odt);
  const unsigned part = flags >> 2;
  if (part > 0 && nul != std::string::npos) parts[(part - 1) % parts.size()].second = rest.substr(nul + 1);
  const std::string work = FuzzFolder() + "work/";
  FileSystem::RemoveTree(work);
  WriteParts(work + "parts/", parts);
  const std::string package = work + (odt ? "document.odt" : "document.docx");
  try {
    ZipPackageFolder(work + "parts/", package, odt);
    ApplyOfficeTemplate(package, work + "package", FuzzFolder() + "report.calc", work, options, meta, landscape);
  } catch (const std::exception&) {
  }
  FileSystem::RemoveTree(work);
  return 0;
}
