// The office export run: a private work folder, pandoc with the export filter, restyling, copy into place.

#include "document/OfficeExport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "document/CalcDoc.h"
#include "document/DocumentFiles.h"
#include "base/TextUtil.h"
#include "document/DocumentOptions.h"
#include "document/OfficeMarkup.h"
#include "document/OfficeTemplate.h"
#include "engine/CalcError.h"
#include "interpreter/DocumentMetadata.h"
#include "base/FileSystem.h"
#include "interpreter/ResourceFolders.h"

namespace {

[[noreturn]] void Fail(const std::string& message) { throw ECalcError(message); }

// The largest package an export copies to its destination.
constexpr std::size_t PackageSizeLimit = std::size_t(1) << 31;

// Without "smart": quotes, dashes and dots stay as the user typed them.
const char* const PandocInput =
    "--from=markdown-smart+tex_math_dollars+fenced_divs+bracketed_spans+pipe_tables+table_captions";

std::string TemporaryFolder() {
  for (const char* name : {"TEMP", "TMP", "TMPDIR"}) {
    const char* value = std::getenv(name);
    // Absolute: pandoc runs inside the work folder and gets paths into it.
    if (value && *value) return FileSystem::WithTrailingSlash(docfiles::ExpandFileName(value));
  }
  return "/tmp/";
}

std::string LowerExtension(const std::string& path) {
  const std::string name = FileSystem::BaseName(path);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : LowerAscii(name.substr(dot));
}

bool IsFile(const std::string& path) {
  const FileSystem::TFileStamp st = FileSystem::StatPath(path, true);
  return st.Exists && !st.IsDirectory;
}

bool IsFolder(const std::string& path) { return FileSystem::StatPath(path, true).IsDirectory; }

// A new private folder: 0700 and not there before, so nobody else sharing the
// temporary folder can have prepared it.
void MakeWorkFolder(const std::string& workDir) {
  std::error_code ec;
  std::filesystem::create_directories(FileSystem::ParentDirectory(workDir.substr(0, workDir.size() - 1)), ec);
  if (!FileSystem::MakeDirectory(workDir.substr(0, workDir.size() - 1), 0700))
    throw FileSystem::EFileError("Could not create the export work folder: " + workDir);
}

// A new work folder, held by `lock` until the export's end. Another program's sweep can take a
// folder in the moment between its making and its lock: one lost that way is made again.
std::string MakeHeldWorkFolder(FileSystem::TFolderLock& lock) {
  for (int attempt = 1;; ++attempt) {
    const std::string workDir = TemporaryFolder() + "zidazivav-office-" + FileSystem::NewGuid() + "/";
    MakeWorkFolder(workDir);
    if (lock.Hold(workDir)) return workDir;
    if (attempt == 3) throw FileSystem::EFileError("Could not create the export work folder: " + workDir);
  }
}

// What the run leaves behind, removed whatever happens.
class TExportCleanup {
 public:
  explicit TExportCleanup(std::string workDir) : WorkDir(std::move(workDir)) {}
  ~TExportCleanup() {
    SetOfficeExportThread(nullptr);
    RemoveFolderTree(WorkDir);
  }
  TExportCleanup(const TExportCleanup&) = delete;
  TExportCleanup& operator=(const TExportCleanup&) = delete;

 private:
  std::string WorkDir;
};

void RunExport(const std::string& source, const std::string& documentPath, const std::string& outputPath,
               const std::string& pandocPath, const std::string& extension, const std::string& filterPath,
               bool showSubstitution, const CancelToken* job) {
  const std::string output = docfiles::ExpandFileName(outputPath);
  if (!IsFolder(FileSystem::ParentDirectory(output))) Fail("The destination folder does not exist.");

  // Work folders of exports whose program was killed: no running export holds them.
  FileSystem::RemoveUnheldFolders(TemporaryFolder(), "zidazivav-office-");
  FileSystem::TFolderLock workLock;  // released after the cleanup has removed the folder
  const std::string workDir = MakeHeldWorkFolder(workLock);
  TExportCleanup cleanup(workDir);
  SetOfficeExportThread(job);
  CheckOfficeExportCancelled();

  const std::string document = docfiles::ExpandFileName(documentPath);
  TDocumentFrontMatter frontMatter;
  const std::string markdown = BuildOfficeMarkdown(source, document, workDir, showSubstitution, &frontMatter);
  WriteTextLines(workDir + "document.md", markdown);
  const TDocumentMetadata& meta = frontMatter.Meta;

  const std::string package = workDir + "document" + extension;
  std::string log;
  RunOfficeTool(pandocPath,
                {"--data-dir=" + workDir, PandocInput, "--to=" + extension.substr(1), "--standalone",
                 "--number-sections", "--lua-filter=" + filterPath,
                 "--metadata=lang:" + (meta.Language.empty() ? std::string("en") : meta.Language),
                 "--resource-path=" + docfiles::FolderOf(document), "--output=" + package, workDir + "document.md"},
                workDir, log);
  for (const char* lost : {"Could not convert TeX math", "Could not convert math", "Could not fetch resource"})
    if (log.find(lost) != std::string::npos)
      Fail("The editable document could not preserve all equations or images: " + log);

  ApplyOfficeTemplate(package, workDir + "package", document, workDir, frontMatter.Options, meta,
                      frontMatter.Landscape);
  CheckOfficeExportCancelled();

  // Written as Save writes a document: through a link to the file it names, replaced whole.
  std::string content;
  if (FileSystem::ReadRegularFile(package, content, PackageSizeLimit) != FileSystem::TReadStatus::Ok)
    Fail("Could not save the exported document. The package could not be read: " + package);
  try {
    FileSystem::SaveFileReplacing(output, content);
  } catch (const FileSystem::EFileError& error) {
    Fail("Could not save the exported document. Check the destination permissions and whether the file is open. (" +
         std::string(error.what()) + ")");
  }
}

}  // namespace

void ExportOfficeDocumentWithFilter(const std::string& source, const std::string& documentPath,
                                    const std::string& outputPath, const std::string& pandocPath,
                                    const std::string& filterPath, bool showSubstitution, const CancelToken* job) {
  const std::string extension = LowerExtension(outputPath);
  if (extension != ".docx" && extension != ".odt") Fail("Choose a DOCX or ODT output file.");
  if (!IsFile(pandocPath)) Fail("Bundled Pandoc was not found. Keep pandoc beside the ZidazIvav executable.");
  if (!IsFile(filterPath))
    Fail("The Office export filter was not found. Keep the assets folder with the application resources.");
  RunExport(source, documentPath, outputPath, pandocPath, extension, filterPath, showSubstitution, job);
}

void ExportOfficeDocument(const std::string& source, const std::string& documentPath, const std::string& outputPath,
                          const std::string& pandocPath, bool showSubstitution, const CancelToken* job) {
  const std::string extension = LowerExtension(outputPath);
  if (extension != ".docx" && extension != ".odt") Fail("Choose a DOCX or ODT output file.");
  if (!IsFile(pandocPath)) Fail("Bundled Pandoc was not found. Keep pandoc beside the ZidazIvav executable.");
  ExportOfficeDocumentWithFilter(source, documentPath, outputPath, pandocPath,
                                 ResourceFolder() + "assets/office-export.lua", showSubstitution, job);
}

void RemoveFolderTree(const std::string& path) {
  if (!path.empty()) FileSystem::RemoveTree(path);
}
