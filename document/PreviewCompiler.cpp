// The watch process of a document folder: the source replaced, typst's report awaited, the PDF stored.

#include "document/PreviewCompiler.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "base/FileSystem.h"

namespace {

constexpr int PollMs = 10;
constexpr int TimeLimitMs = 30000;
// A watch process busy in a compile may not see SIGTERM at once; it is killed after this.
constexpr int StopGraceMs = 50;
constexpr std::size_t PdfSizeLimit = 2147483647u;
// How long typst's diagnostics may lag behind its "compiled with errors".
constexpr int DiagnosticsWaitMs = 1000;

const char* const CancelledMessage = "Preview compilation cancelled or 30-second limit exceeded.";

// The folder of the absolute, normalised file name, with a trailing "/" (links are not resolved).
std::string ExpandedFolder(const std::string& fileName) {
  std::filesystem::path full = std::filesystem::absolute(fileName).lexically_normal();
  std::string dir = full.parent_path().string();
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

// The text as a list of lines, each ended by a line feed. A text without carriage returns, as
// the translator writes it, is taken as it is.
std::string AsLines(std::string text) {
  if (text.find('\r') != std::string::npos) {
    std::string result;
    result.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c == '\r') {
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        result += '\n';
      } else {
        result += c;
      }
    }
    text = std::move(result);
  }
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

bool Contains(const std::string& text, const char* phrase) { return text.find(phrase) != std::string::npos; }

// The end of the first report of a finished PDF in the output, or npos.
std::size_t CompiledReportEnd(const std::string& output) {
  std::size_t at = std::string::npos;
  for (const char* phrase : {"compiled successfully", "compiled with warnings"}) {
    const std::size_t found = output.find(phrase);
    if (found != std::string::npos && (at == std::string::npos || found < at)) at = found;
  }
  if (at == std::string::npos) return at;
  const std::size_t end = output.find('\n', at);
  return end == std::string::npos ? output.size() : end + 1;
}

// typst's own words: the lines of the watch banner ("watching …", "writing to …") left out.
std::string TypstReport(const std::string& output) {
  std::string report;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    start = end + 1;
    if (line.rfind("watching ", 0) == 0 || line.rfind("writing to ", 0) == 0) continue;
    if (report.empty() && line.find_first_not_of(" \t\r") == std::string::npos) continue;
    report += line + "\n";
  }
  while (!report.empty() && (report.back() == '\n' || report.back() == ' ')) report.pop_back();
  return report;
}

// How a typst that said nothing of its own ended.
std::string SilentEnd(int status) {
  const char* signal = status > 128 ? sigdescr_np(status - 128) : nullptr;
  if (signal) return "typst: ended by signal " + std::to_string(status - 128) + " (" + signal + ") without a message.";
  return "typst: stopped with exit status " + std::to_string(status) + " without a message.";
}

// Whether the file at `path` is another file than the one `before` described: typst replaces the
// PDF with a new file on every compile.
bool Replaced(const std::string& path, const FileSystem::TFileStamp& before) {
  const FileSystem::TFileStamp now = FileSystem::StatPath(path);
  if (!now.Exists) return false;
  return !before.Exists || now.Device != before.Device || now.Inode != before.Inode || now.Size != before.Size ||
         now.ModTime.tv_sec != before.ModTime.tv_sec || now.ModTime.tv_nsec != before.ModTime.tv_nsec;
}

// Pending output is dropped up to this much at a time; a process that keeps writing more goes on
// being read by the wait.
constexpr int MaxDiscardReads = 256;

} // namespace

TPreviewCompiler::~TPreviewCompiler() {
  try {
    Stop();
  } catch (...) {
    // nothing may leave a destructor
  }
}

void TPreviewCompiler::ReadOutput(std::string& text) {
  if (Process) Process->ReadAvailable(text);
}

void TPreviewCompiler::Stop() {
  if (Process) {
    Process->Stop(StopGraceMs);
    Process.reset();
  }
  if (!BuildDir.empty()) {
    // A planted link must not turn the delete towards another folder.
    std::string calcBuild = WorkDir + ".calc-build";
    std::string preview = FileSystem::WithoutTrailingSlash(BuildDir);
    FileSystem::TFileStamp calcBuildStamp = FileSystem::StatPath(calcBuild);
    FileSystem::TFileStamp previewStamp = FileSystem::StatPath(preview);
    if (!calcBuildStamp.IsLink && !previewStamp.IsLink) FileSystem::RemoveTree(preview);
  }
  WorkDir.clear();
  BuildDir.clear();
}

void TPreviewCompiler::Compile(const std::string& typstExe, const std::string& typstSource,
                               const std::string& docFileName, const std::string& outputDir,
                               const CancelToken* job) {
  std::string dir = ExpandedFolder(docFileName);
  if (dir != WorkDir || (Process && !Process->Running())) Stop();

  if (BuildDir.empty()) {
    std::string build = dir + ".calc-build/preview-" + std::to_string(::getpid()) + "/";
    try {
      // Both levels must be real folders: a planted link would send the sources elsewhere.
      std::string calcBuild = dir + ".calc-build";
      if (FileSystem::StatPath(calcBuild).IsLink)
        throw FileSystem::EFileError("Refusing to use a symbolic link as a folder: " + calcBuild);
      FileSystem::EnsureRealDirectory(FileSystem::WithoutTrailingSlash(build));
    } catch (const FileSystem::EFileError& e) {
      throw EPreviewError(e.what());
    }
    WorkDir = dir;
    BuildDir = build;
  }

  ++Counter;
  std::string text = AsLines(typstSource + "\n#metadata(\"preview-" + std::to_string(Counter) + "\")");

  // Messages about earlier compiles must not be taken for this one.
  if (Process) {
    std::string discarded;
    for (int i = 0; i < MaxDiscardReads && Process->ReadAvailable(discarded) > 0; ++i) discarded.clear();
  }
  // A report that leaves this PDF in place is a late one about an earlier source.
  const FileSystem::TFileStamp earlierPdf = FileSystem::StatPath(BuildDir + "document.pdf");

  try {
    FileSystem::ReplaceWorkFile(BuildDir + "document.typ", text, "next-");
  } catch (const std::exception& error) {
    throw EPreviewError(std::string("Could not update the preview source. ") + error.what());
  }

  if (!Process) {
    auto process = std::make_unique<TChildProcess>();
    process->Start(typstExe,
                   {"watch", "--diagnostic-format", "short", "--root", WorkDir, BuildDir + "document.typ",
                    BuildDir + "document.pdf"},
                   WorkDir);
    Process = std::move(process);
  }

  std::string collected;
  const auto start = std::chrono::steady_clock::now();
  // Whether the output reports the PDF of this source; a report of an earlier one is dropped.
  const auto compiled = [&] {
    for (std::size_t end = CompiledReportEnd(collected); end != std::string::npos; end = CompiledReportEnd(collected)) {
      if (Replaced(BuildDir + "document.pdf", earlierPdf)) return true;
      collected.erase(0, end);
    }
    return false;
  };
  for (;;) {
    ReadOutput(collected);
    if (compiled()) break;
    bool running = Process->Running();
    if (!running) {
      ReadOutput(collected); // what it wrote before it ended
      if (compiled()) break;
    }
    if (Contains(collected, "compiled with errors") || !running) {
      // The diagnostics follow the status line: they are what the user needs to read.
      const std::size_t status = collected.find("compiled with errors");
      for (int waited = 0; running && status != std::string::npos && waited < DiagnosticsWaitMs &&
                           collected.find("error:") == std::string::npos;
           waited += PollMs) {
        Process->WaitForOutput(PollMs);
        ReadOutput(collected);
      }
      std::string report = TypstReport(collected);
      if (report.empty()) report = SilentEnd(Process->ExitCode()); // it has ended: nothing else empties it
      throw EPreviewError(report);
    }
    auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    bool cancelled = job && job->requested.load();
    if (!cancelled && elapsed <= TimeLimitMs) {
      // Wakes as soon as typst writes, so the report is taken when it comes; a cancellation is
      // still seen within PollMs.
      Process->WaitForOutput(PollMs);
      continue;
    }
    Stop();
    throw EPreviewError(CancelledMessage);
  }

  try {
    FileSystem::EnsureRealDirectory(FileSystem::WithoutTrailingSlash(outputDir));
    std::string pdf;
    switch (FileSystem::ReadRegularFile(BuildDir + "document.pdf", pdf, PdfSizeLimit)) {
      case FileSystem::TReadStatus::Ok: break;
      case FileSystem::TReadStatus::Missing: throw FileSystem::EFileError("typst wrote no PDF");
      case FileSystem::TReadStatus::NotRegular: throw FileSystem::EFileError("the PDF typst wrote is no regular file");
      case FileSystem::TReadStatus::TooLarge: throw FileSystem::EFileError("the PDF typst wrote is too large");
      case FileSystem::TReadStatus::Failed: throw FileSystem::EFileError("the PDF typst wrote cannot be read");
    }
    FileSystem::ReplaceWorkFile(FileSystem::JoinPath(outputDir, "document.pdf"), pdf, "preview-");
  } catch (const std::exception& error) {
    throw EPreviewError(std::string("Could not store the completed preview PDF. ") + error.what());
  }
}
