// Keeps one `typst watch` process per document folder and feeds it each new source.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "document/ChildProcess.h"
#include "interpreter/CancelToken.h"

class EPreviewError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TPreviewCompiler {
public:
  TPreviewCompiler() = default;
  TPreviewCompiler(const TPreviewCompiler&) = delete;
  TPreviewCompiler& operator=(const TPreviewCompiler&) = delete;
  // Stop; never throws.
  virtual ~TPreviewCompiler();

  // Compiles `typstSource` for the document `docFileName` with the typst program `typstExe` and
  // copies the PDF to `outputDir` + "document.pdf" (outputDir ends with "/" and is created when
  // missing). `job` (may be null) is polled for cancellation. Returns only when the PDF was copied;
  // otherwise throws EPreviewError (typst's diagnostics, a cancellation or a file failure) or the
  // error of starting the process.
  void Compile(const std::string& typstExe, const std::string& typstSource, const std::string& docFileName,
               const std::string& outputDir, const CancelToken* job);

  // Stops the watch process, waits for it, deletes BuildDir and clears WorkDir and BuildDir.
  // A ".calc-build" or "preview-<pid>" that is a symbolic link is left alone, never followed.
  void Stop();

  // Appends everything the process's output pipe holds right now.
  void ReadOutput(std::string& text);

  // State, read-only for callers.
  std::unique_ptr<TChildProcess> Process; // the running typst watch process, or null
  std::string WorkDir;                    // document folder served, with a trailing "/"; empty when stopped
  std::string BuildDir;                   // WorkDir + ".calc-build/preview-<pid>/"; empty when stopped
  std::int32_t Counter = 0;               // sources written by this compiler; never reset
};
