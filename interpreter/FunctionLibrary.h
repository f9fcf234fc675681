#pragma once
// The function catalogue: the built-in entries and the user functions stored
// in library folders of .calc files.

#include <memory>
#include <string>
#include <vector>

// One catalogue function.
class TFunctionEntry {
public:
  std::string Name;
  std::string Signature;    // call form, e.g. name(a, b)
  std::string Description;
  std::string Category;     // built-in category, or "User functions" with "/" and subfolders
  std::string Definition;   // source of a library function; empty for built-ins
  std::string FileName;     // absolute path of the library file; empty otherwise
  bool IsUserFunction = false;
};

class TFunctionCatalog {
public:
  std::vector<std::unique_ptr<TFunctionEntry>> Entries;  // built-ins first, then library entries
  std::vector<std::string> Errors;      // "file name: message" per file or folder that failed
  std::vector<std::string> Categories;  // "User functions" first, then library categories

  // Rebuilds the catalogue from the built-ins and both library folders
  // (either may be empty). Library problems go to Errors; never throws for them.
  void Load(const std::string& systemDir, const std::string& userDir);

  // The first entry whose name equals Name exactly, or null.
  TFunctionEntry* FindEntry(const std::string& name) const;
};

// Library folders (absolute; SystemFunctionsDir is empty without resources).
std::string SystemFunctionsDir();
std::string UserFunctionsDir();

// The entry of the definition that starts at LineIndex (0-based); EndLine is
// its last line. Throws the user messages of a malformed definition.
std::unique_ptr<TFunctionEntry> ParseFunctionDefinition(const std::vector<std::string>& lines, int lineIndex,
                                                        int& endLine);

// Writes Folder/name.calc; never replaces an existing file unless Overwrite.
void SaveUserFunction(std::string& fileName, const TFunctionEntry* entry, const std::string& folder,
                      const std::string& description, bool overwrite);

// One library function for a calculation program.
struct TLibraryDefinition {
  std::string Name;
  std::string Definition;
};

// The definitions of every library function (system and user folders), in
// catalogue order with unique names. Unchanged library files are not read again.
std::vector<TLibraryDefinition> LibraryDefinitions();

// Throws when Name cannot be a user function: invalid or reserved variable
// names, keywords and built-in names.
void CheckFunctionName(const std::string& name);

// The category of library functions.
inline constexpr const char* UserFunctionsCategory = "User functions";
