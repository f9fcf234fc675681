// Import of an outside file into a workspace folder.
#include <cerrno>
#include <cstring>

#include "dialogs/FileNaming.h"
#include "dialogs/SMathImport.h"
#include "base/FileSystem.h"

namespace {

// Sources are read whole; nothing a workspace holds comes near this.
constexpr std::size_t MaxCopyBytes = std::size_t(512) << 20;

const char PngSignature[] = "\x89PNG\r\n\x1A\n";

[[noreturn]] void Fail(const std::string& message) { throw EFileImportError(message); }

std::string ReadSource(const std::string& source) {
  std::string content;
  switch (FileSystem::ReadRegularFile(source, content, MaxCopyBytes, true)) {
    case FileSystem::TReadStatus::Ok: return content;
    case FileSystem::TReadStatus::Missing: Fail("Could not open " + source + ": " + std::strerror(ENOENT));
    case FileSystem::TReadStatus::NotRegular: Fail("Not a regular file: " + source);
    case FileSystem::TReadStatus::TooLarge: Fail("File is too large: " + source);
    case FileSystem::TReadStatus::Failed: break;
  }
  Fail("Could not read " + source + ": " + std::strerror(errno ? errno : EIO));
}

// Deletes, in creation order, the files an import made, unless the import completes.
struct TCreatedFiles {
  std::vector<std::string> Paths;
  bool Keep = false;
  ~TCreatedFiles() {
    if (Keep) return;
    for (const std::string& path : Paths) FileSystem::RemoveTree(path);
  }
};

const char DestinationRefused[] = "Could not create the destination file; existing files are never overwritten.";

// Makes `path` with `data` by exclusive creation (0666 less the umask). A name that is taken or
// cannot be created gives `refusal`; a failed write keeps the system's message.
void CreateExclusive(const std::string& path, const std::string& data, const std::string& refusal) {
  bool made = false;
  try {
    made = FileSystem::CreateFileExclusive(path, data);
  } catch (const FileSystem::EFileError& e) {
    if (std::string(e.what()).rfind("Could not write", 0) == 0) throw;
  }
  if (!made) Fail(refusal);
}

// True when an existing entry holds exactly `data`; a link or special file never does.
bool HoldsSameBytes(const std::string& path, const std::string& data) {
  std::string content;
  return FileSystem::ReadRegularFile(path, content, data.size()) == FileSystem::TReadStatus::Ok &&
         content == data;
}

std::string ImportWorksheet(const std::string& source, const std::string& folder, const std::string& destName,
                            std::string& notice) {
  const std::string dest = NewFilePath(folder, destName, ".calc");
  const std::string destFolder = FileSystem::ParentDirectory(dest);
  std::vector<TSMathImage> images;
  bool replaced = false;
  const std::string text = ImportSMathFile(source, images, &replaced);
  if (replaced) notice = "text that was not valid UTF-8 was replaced by \xEF\xBF\xBD";

  TCreatedFiles created;
  for (const TSMathImage& image : images) {
    const std::string path = FileSystem::JoinPath(destFolder, image.FileName);
    if (PathExists(path)) {
      // Several documents may share a picture; an identical one is left as it is.
      if (!HoldsSameBytes(path, image.Data)) Fail("An image destination has different content: " + image.FileName);
      continue;
    }
    CreateExclusive(path, image.Data, "Could not create the embedded image: " + image.FileName);
    created.Paths.push_back(path);
  }
  CreateExclusive(dest, text, DestinationRefused);
  created.Keep = true;
  return dest;
}

} // namespace

std::string UniqueImportName(const std::string& folder, const std::string& source) {
  std::string ext = LowerExtension(source);
  if (ext == ".sm") ext = ".calc";
  std::string name = FileSystem::BaseName(source);
  std::size_t sep = name.find_last_of('\\');
  if (sep != std::string::npos) name = name.substr(sep + 1);
  const std::string base = LowerExtension(name).empty() ? name : name.substr(0, name.rfind('.'));
  std::string candidate = base + ext;
  for (int n = 2; PathExists(FileSystem::JoinPath(folder, candidate)); ++n)
    candidate = base + "-" + std::to_string(n) + ext;
  return candidate;
}

std::string ImportFileIntoFolder(const std::string& source, const std::string& folder,
                                 const std::string& destName, std::string* notice) {
  if (notice) notice->clear();
  if (LowerExtension(source) == ".sm") {
    std::string note;
    const std::string dest = ImportWorksheet(source, folder, destName, note);
    if (notice) *notice = note;
    return dest;
  }
  if (!IsImportableExtension(source)) Fail("Import accepts .png, .calc, and SMath .sm files.");

  const std::string ext = LowerExtension(source);
  std::string dest = NewFilePath(folder, destName, ext);
  const std::size_t dot = destName.rfind('.');
  if (destName.compare(dot, std::string::npos, ext) != 0)
    dest = NewFilePath(folder, destName.substr(0, dot) + ext, ext);

  const std::string content = ReadSource(source);
  if (ext == ".png" && (content.size() < 8 || content.compare(0, 8, PngSignature, 8) != 0))
    Fail("The source file is not a PNG image.");
  CreateExclusive(dest, content, DestinationRefused);
  return dest;
}
