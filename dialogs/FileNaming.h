// Naming rules for every new file or folder the program makes in a workspace; the import of outside files.
#pragma once

#include <stdexcept>
#include <string>

// A refused name or path; the message is shown to the user unchanged.
class EFileNameError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Any directory entry at Path, a dangling link included (links are not followed).
bool PathExists(const std::string& path);

// ".calc" or ".png", compared in lower case.
bool IsImportableExtension(const std::string& path);

// Lower-case extension of the last path component with its dot; empty when there is none or when
// the only dot starts the name.
std::string LowerExtension(const std::string& path);

// Throws EFileNameError unless Name is acceptable as one file or folder name (used untrimmed).
void ValidateFileName(const std::string& name);

// Absolute path of a new entry Name in Folder after all checks; creates nothing. RequiredExt is
// empty or a lower-case extension with its dot.
std::string NewFilePath(const std::string& folder, const std::string& name,
                        const std::string& requiredExt);
std::string NewFilePathAnyExt(const std::string& folder, const std::string& name);

// True when Folder holds no entry at all (hidden ones count).
bool IsFolderEmpty(const std::string& folder);

// An import that failed; the message is shown to the user unchanged.
class EFileImportError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A bare file name, free in Folder, to propose for importing Source (".sm" becomes ".calc").
// The name rules are not applied.
std::string UniqueImportName(const std::string& folder, const std::string& source);

// Imports a PNG image or .calc document (copied byte for byte) or an SMath worksheet (converted,
// its pictures written beside it) into Folder under DestName. Nothing that exists is replaced;
// on failure every file this call created is removed again. Returns the full path created;
// `notice`, when given, receives what the user should know about a completed import, or empty.
std::string ImportFileIntoFolder(const std::string& source, const std::string& folder,
                                 const std::string& destName, std::string* notice = nullptr);
