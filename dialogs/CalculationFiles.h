// Saving a .calc document under another path together with the files it depends on: body images
// (also in table cells and captions), the cover and client logos, the header image and included
// calculations, recursively. No widget here; the main window's Save as calls it.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// A refusal or failure of save as; the message is shown after the caller's prefix.
class ECalculationFilesError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Save as found files the document refers to missing (or folders); nothing was written. The
// message names them: "Associated file not found: " followed by the references, comma-separated.
class EAssociatedFilesMissing : public ECalculationFilesError {
public:
  explicit EAssociatedFilesMissing(std::vector<std::string> missing);
  std::vector<std::string> Missing; // the references as written, in the order found, each once
};

// One file the document depends on.
class TAssociatedFile {
public:
  TAssociatedFile() = default;
  TAssociatedFile(const TAssociatedFile&) = delete;
  TAssociatedFile& operator=(const TAssociatedFile&) = delete;

  std::string SourceFile;      // absolute, expanded path in the source folder
  std::string RelativeName;    // relative to the source folder, "/"-separated
  std::string DestinationName; // relative to the destination folder; RelativeName unless numbered
  std::string Text;            // calculations only: the file's bytes
  std::string NewText;         // calculations only: Text with references rewritten
  bool IsCalculation = false;
  bool ReuseExisting = false;  // an identical file already stands at DestinationName
  bool Prepared = false;
  std::vector<TAssociatedFile*> Includes; // not owned, in include-line order, each once
};

// Writes Text under DestPath; when DestPath lies in another folder than SourcePath, copies the
// associated files along, never replacing an existing file, and rewrites references to copies
// that had to get numbered names. Returns the expanded DestPath; NewText gets the text as written.
// Missing associated files raise EAssociatedFilesMissing before anything is written; with
// withoutMissing they are left out instead (their references stay as written) and every file
// that exists is copied. On any failure nothing made by the call remains and the destination is
// unchanged.
std::string SaveCalculationAs(const std::string& text, const std::string& sourcePath,
                              const std::string& destPath, bool overwriteConfirmed,
                              std::string& newText, bool withoutMissing = false);
