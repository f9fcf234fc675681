// Library folders read into the function catalogue (files cached by stamp), definitions parsed and saved.

#include "interpreter/FunctionLibrary.h"
#include "base/TextUtil.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <unordered_map>
#include <system_error>

#include "engine/CalcError.h"
#include "interpreter/BlockSyntax.h"
#include "interpreter/DocumentMetadata.h"
#include "base/FileSystem.h"
#include "interpreter/FunctionLibrary.Internal.h"
#include "interpreter/ResourceFolders.h"


namespace {

namespace fs = std::filesystem;

// Turns folders of .calc files into catalogue entries and writes single functions back to such
// files. LoadCatalog adds the built-ins, then walks the system folder and the user folder; a later
// entry takes the place of an earlier one with the same name. Each file goes through a
// process-wide cache that hands out shared parsed results, which are copied before they enter a
// catalogue. Parsing runs from the file text to lines and then to ParseFunctionDefinition, which
// throws on malformed input; ReadLibraryFile turns that exception into an error text, so one bad
// file does not stop a load. Compact must come last, because the name slots are indexes into
// Entries.
constexpr std::size_t MaxLibraryFileSize = 1048576;
// The root folder has depth 0, so folders at depth 16 are still read and one at depth 17 is
// reported in Errors and skipped.
constexpr int MaxCategoryDepth = 16;

// Being noreturn, it lets a function such as FindEndLine end with this call instead of a return
// value.
[[noreturn]] void LibraryError(const std::string& message) { throw ECalcError(message); }


// Case-insensitive order of file and folder names; ties by bytes.
bool NameLess(const std::string& a, const std::string& b) {
  // Names that differ only in case fall back to the byte comparison, so the order is total and
  // does not depend on the order of the directory listing.
  const std::string la = LowerAscii(a);
  const std::string lb = LowerAscii(b);
  return la != lb ? la < lb : a < b;
}

// A definition line without the block markers and a trailing ";".
std::string ReducedLine(const std::string& line) {
  // The markers have to go before the semicolon: ">> f = @(x) x; <<" becomes "f = @(x) x; <<",
  // then "f = @(x) x;", then "f = @(x) x". Only one semicolon is removed.
  std::string l = TrimText(line);
  if (StartsWith(l, ">>")) l = TrimText(l.substr(2));
  if (EndsWith(l, "<<")) l = TrimText(l.substr(0, l.size() - 2));
  if (EndsWith(l, ";")) l = TrimText(l.substr(0, l.size() - 1));
  return l;
}

// The text of a "%" description line: "% Description: text" or "% text".
std::string DescriptionText(const std::string& trimmedLine) {
  // The line must not be empty, since substr(1) would throw; both callers test for a leading "%"
  // first. The 12 below is the length of "Description:".
  std::string text = TrimText(trimmedLine.substr(1));
  if (StartsWith(text, "Description:")) text = TrimText(text.substr(12));
  return text;
}

// Joins description lines with single spaces; an empty text adds nothing, not even a space.
void AppendDescription(std::string& pending, const std::string& text) {
  if (text.empty()) return;
  if (!pending.empty()) pending += ' ';
  pending += text;
}

// Blank text means no parameters, but an empty place between commas is kept: "a,,b" gives "a", ""
// and "b", and the empty name then goes to CheckVariableName.
std::vector<std::string> SplitParameters(const std::string& text) {
  std::vector<std::string> params;
  if (TrimText(text).empty()) return params;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    params.push_back(TrimText(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return params;
}

// Digits are left out; FindEndLine uses this to cut the leading word from a line, so "if(x > 0)"
// yields "if".
bool IsNameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// Last line of the function block whose header is line Start.
int FindEndLine(const std::vector<std::string>& lines, int start) {
  // Depth counts the blocks opened inside the function. With the lines "if x", "end", "end" after
  // the header, depth goes to 1, back to 0, and the second "end" is returned.
  int depth = 0;
  for (int i = start + 1; i < static_cast<int>(lines.size()); ++i) {
    const std::string l = ReducedLine(lines[i]);
    size_t n = 0;
    while (n < l.size() && IsNameChar(l[n])) ++n;
    const std::string word = l.substr(0, n);
    if (word == "if" || word == "for" || word == "while" || word == "function") {
      // A nested function counts as a block too, so its own end does not close the outer one.
      ++depth;
    } else if (word == "end" || word == "endif" || word == "endfor" || word == "endwhile" || word == "endfunction") {
      // Any closing word matches any opening word; only the nesting is counted, not the kind of
      // block.
      if (depth == 0) return i;
      --depth;
    }
  }
  LibraryError("The function is missing endfunction or end.");
}

// ---- library files and their cache ---------------------------------------

struct TParsedFile {
  std::vector<TFunctionEntry> Entries;
  // When this is set, Entries is empty, so a file counts either as a whole or not at all.
  std::string Error;  // empty when the file loaded
};

std::vector<TFunctionEntry> ParseLibraryText(const std::string& content) {
  TDocumentMetadata meta;
  std::string body;
  std::string frontMatter;
  ParseDocumentMetadata(content, meta, body, frontMatter);
  // Drops a UTF-8 byte order mark of three bytes, which would otherwise become part of the first
  // line.
  if (StartsWith(body, "\xEF\xBB\xBF")) body.erase(0, 3);
  const std::vector<std::string> lines = SplitTextLines(body);
  std::vector<TFunctionEntry> entries;
  std::string pending;
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    const std::string t = TrimText(lines[i]);
    bool hidden = false;
    // Block markers on their own line are skipped without clearing pending, so a description
    // placed before the marker still reaches the function after it.
    if (t.empty() || t == "<<" || IsBlockStart(t, hidden)) continue;
    if (t[0] == '%') {
      AppendDescription(pending, DescriptionText(t));
      continue;
    }
    int endLine = i;
    std::unique_ptr<TFunctionEntry> entry = ParseFunctionDefinition(lines, i, endLine);
    // The collected text replaces what ParseFunctionDefinition found. That function stops looking
    // upward at a marker line, whereas pending spans it. Clearing it keeps the text from the next
    // function.
    if (!pending.empty()) {
      entry->Description = pending;
      pending.clear();
    }
    entries.push_back(std::move(*entry));
    // Continues after the definition; the loop's own increment steps past endLine, so body lines
    // are not parsed as definitions.
    i = endLine;
  }
  return entries;
}

TParsedFile ReadLibraryFile(const std::string& path) {
  TParsedFile parsed;
  std::string content;
  switch (FileSystem::ReadRegularFile(path, content, MaxLibraryFileSize)) {
    case FileSystem::TReadStatus::Ok: break;
    case FileSystem::TReadStatus::TooLarge: parsed.Error = "Library file exceeds 1 MB"; return parsed;
    case FileSystem::TReadStatus::NotRegular: parsed.Error = "Library file is not a regular file"; return parsed;
    case FileSystem::TReadStatus::Missing:
    case FileSystem::TReadStatus::Failed: parsed.Error = "Library file could not be read"; return parsed;
  }
  try {
    // An exception anywhere in the text discards the functions parsed before it in the same file.
    parsed.Entries = ParseLibraryText(content);
  } catch (const std::exception& e) {
    parsed.Entries.clear();
    parsed.Error = e.what();
  }
  return parsed;
}

// Parsed library files by path, valid while device, inode, size and
// modification time stay the same. Shared by every thread.
class TLibraryCache {
public:
  // The lock is released while the file is read and parsed, so a slow file does not block other
  // threads. Two threads may therefore parse the same file at once; the later store simply
  // replaces the earlier one. Failed parses are cached as well, until the stamp changes.
  std::shared_ptr<const TParsedFile> Get(const std::string& path, const FileSystem::TFileStamp& stamp) {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      auto it = Files.find(path);
      if (it != Files.end() && FileSystem::SameFile(it->second.Stamp, stamp)) return it->second.Parsed;
    }
    auto parsed = std::make_shared<const TParsedFile>(ReadLibraryFile(path));
    // A file that changed while it was read is not kept.
    if (FileSystem::SameFile(stamp, FileSystem::StatPath(path))) {
      std::lock_guard<std::mutex> lock(Mutex);
      // Bounds the map by emptying it completely at the limit. Callers still holding a result are
      // unaffected, because they share ownership of it.
      if (Files.size() >= MaxFiles) Files.clear();
      Files[path] = TCached{stamp, parsed};
    }
    return parsed;
  }

private:
  struct TCached {
    FileSystem::TFileStamp Stamp;
    std::shared_ptr<const TParsedFile> Parsed;
  };
  static constexpr std::size_t MaxFiles = 8192;
  std::mutex Mutex;
  // Guarded by Mutex for both lookup and storage.
  std::map<std::string, TCached> Files;
};

TLibraryCache& LibraryCache() {
  // A local static is built on first use, and the language makes that initialisation safe between
  // threads.
  static TLibraryCache cache;
  return cache;
}

// Keeps the order of first appearance, so a category found in both the system and the user folder
// is listed once.
void AddUnique(std::vector<std::string>& list, const std::string& item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

// A catalogue being loaded, with the slot of every entry name.
struct TCatalogLoad {
  TFunctionCatalog& Catalog;
  // Maps a name to its index in Catalog.Entries; the indexes hold only while nothing is erased
  // from that vector.
  std::unordered_map<std::string, size_t> Slots;

  // Replaces an entry of the same name (its slot is emptied) by appending Entry.
  void Add(std::unique_ptr<TFunctionEntry> entry) {
    auto& entries = Catalog.Entries;
    // The size before the append is the index the new entry will get. If "f" sits in slot 3 of 10
    // entries, slot 3 becomes null, "f" moves to slot 10 and the other indexes stay valid.
    auto [it, added] = Slots.try_emplace(entry->Name, entries.size());
    if (!added) {
      entries[it->second].reset();
      it->second = entries.size();
    }
    entries.push_back(std::move(entry));
  }

  // Removes the emptied slots and shifts the entries behind them, which makes Slots stale. Run it
  // after the last Add and before FindEntry, which dereferences each entry.
  void Compact() {
    auto& entries = Catalog.Entries;
    entries.erase(std::remove(entries.begin(), entries.end(), nullptr), entries.end());
  }
};

void LoadLibraryFolder(TCatalogLoad& load, const std::string& dir, const std::string& category, int depth) {
  TFunctionCatalog& catalog = load.Catalog;
  // A folder that is absent or not named is no error; it adds neither entries nor a category.
  if (dir.empty() || !FileSystem::StatPath(dir, true).IsDirectory) return;
  if (depth > MaxCategoryDepth) {
    catalog.Errors.push_back(dir + ": subcategory depth exceeds 16.");
    return;
  }
  AddUnique(catalog.Categories, category);
  struct TItem {
    std::string Name;
    FileSystem::TFileStamp Stamp;
  };
  std::vector<TItem> files;
  std::vector<std::string> folders;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.empty() || name[0] == '.') continue;
      const FileSystem::TFileStamp st = FileSystem::StatPath(dir + "/" + name);
      // Links inside a library folder are ignored, which also keeps the recursion from following a
      // link back to a parent folder.
      if (st.IsLink) continue;
      if (st.IsDirectory)
        folders.push_back(name);
      else if (st.IsRegular && LowerAscii(name).size() > 5 && EndsWith(LowerAscii(name), ".calc"))
        files.push_back({name, st});
    }
    ::closedir(d);
  }
  // The order of readdir is unspecified, and for duplicate names the last one loaded wins, so
  // sorting makes the winner predictable. Files come before subfolders, hence a subfolder's
  // function replaces one from its parent.
  std::sort(files.begin(), files.end(), [](const TItem& a, const TItem& b) { return NameLess(a.Name, b.Name); });
  std::sort(folders.begin(), folders.end(), NameLess);
  for (const TItem& file : files) {
    const std::string path = dir + "/" + file.Name;
    std::shared_ptr<const TParsedFile> parsed = LibraryCache().Get(path, file.Stamp);
    if (!parsed->Error.empty()) {
      catalog.Errors.push_back(file.Name + ": " + parsed->Error);
      continue;
    }
    for (const TFunctionEntry& entry : parsed->Entries) {
      // The cached entry is const and shared between threads, so the category and path are set on
      // a copy.
      auto copy = std::make_unique<TFunctionEntry>(entry);
      copy->Category = category;
      copy->FileName = path;
      load.Add(std::move(copy));
    }
  }
  for (const std::string& folder : folders)
    LoadLibraryFolder(load, dir + "/" + folder, category + "/" + folder, depth + 1);
}

std::string FunctionsDirFromEnvironment(const char* variable) {
  const char* value = std::getenv(variable);
  if (value && *value) return FileSystem::AbsolutePath(value);
  return {};
}

}  // namespace

// ---- catalogue ------------------------------------------------------------

namespace {

void LoadCatalog(TFunctionCatalog& catalog, const std::string& systemDir, const std::string& userDir,
                 bool withBuiltins) {
  catalog.Entries.clear();
  catalog.Errors.clear();
  catalog.Categories.clear();
  // Added up front so that the category comes first and exists even when neither folder does.
  catalog.Categories.push_back(UserFunctionsCategory);
  TCatalogLoad load{catalog, {}};
  if (withBuiltins)
    for (const TFunctionEntry& entry : BuiltinEntries()) load.Add(std::make_unique<TFunctionEntry>(entry));
  // Made absolute here because entry paths are built from it and because it is compared with the
  // user folder below.
  const std::string system = systemDir.empty() ? std::string() : FileSystem::AbsolutePath(systemDir);
  LoadLibraryFolder(load, system, UserFunctionsCategory, 0);
  if (!userDir.empty()) {
    const std::string user = FileSystem::AbsolutePath(userDir);
    // The user folder is loaded second, so its functions replace system ones of the same name.
    // Equal paths are loaded once, which also avoids reporting the same errors twice.
    if (user != system) LoadLibraryFolder(load, user, UserFunctionsCategory, 0);
  }
  load.Compact();
}

}  // namespace

void TFunctionCatalog::Load(const std::string& systemDir, const std::string& userDir) {
  LoadCatalog(*this, systemDir, userDir, true);
}

// Linear search with a case-sensitive comparison; the catalogue keeps ownership of the returned
// entry, and another Load invalidates the pointer.
TFunctionEntry* TFunctionCatalog::FindEntry(const std::string& name) const {
  for (const auto& entry : Entries)
    if (entry->Name == name) return entry.get();
  return nullptr;
}

std::string SystemFunctionsDir() {
  // A non-empty environment value takes precedence over the resource folder.
  std::string dir = FunctionsDirFromEnvironment("ZIDAZIVAV_SYSTEM_FUNCTIONS");
  if (!dir.empty()) return dir;
  try {
    return ResourceFolder() + "functions";
  } catch (const std::exception&) {
    return {};
  }
}

std::string UserFunctionsDir() {
  std::string dir = FunctionsDirFromEnvironment("ZIDAZIVAV_USER_FUNCTIONS");
  if (!dir.empty()) return dir;
  try {
    const std::string resources = ResourceFolder();
    // With both "src" and "bin" beside the resources, this gives the same folder as the default of
    // SystemFunctionsDir, and LoadCatalog then reads it only once. In other cases, or when
    // ResourceFolder throws, the user data folder is used.
    if (FileSystem::StatPath(resources + "src", true).IsDirectory &&
        FileSystem::StatPath(resources + "bin", true).IsDirectory)
      return resources + "functions";
  } catch (const std::exception&) {
  }
  return UserDataFolder() + "/zidazivav/functions";
}

std::vector<TLibraryDefinition> LibraryDefinitions() {
  // Library names never collide with built-in ones, so the built-ins can be left out.
  TFunctionCatalog catalog;
  // Load errors stay in the local catalogue; functions of a file that failed are simply absent
  // from the result.
  LoadCatalog(catalog, SystemFunctionsDir(), UserFunctionsDir(), false);
  // Names are unique after a load.
  std::vector<TLibraryDefinition> result;
  for (const auto& entry : catalog.Entries)
    if (entry->IsUserFunction) result.push_back({entry->Name, entry->Definition});
  return result;
}

// ---- definitions ----------------------------------------------------------

void CheckFunctionName(const std::string& name) {
  CheckVariableName(name);
  static const char* const keywords[] = {"if",  "elseif", "else",   "for",      "while",       "function", "return",
                                         "break", "continue", "end", "endif", "endfor", "endwhile", "endfunction",
                                         "include"};
  for (const char* keyword : keywords)
    if (name == keyword) LibraryError("The name is a reserved keyword: " + name);
  for (const TFunctionEntry& entry : BuiltinEntries())
    if (entry.Name == name) LibraryError("The name is reserved by a built-in function or constant: " + name);
}

std::unique_ptr<TFunctionEntry> ParseFunctionDefinition(const std::vector<std::string>& lines, int lineIndex,
                                                        int& endLine) {
  // Set before any check, so a one-line definition needs no further change; only the block form
  // moves it.
  endLine = lineIndex;
  if (lineIndex < 0 || lineIndex >= static_cast<int>(lines.size()))
    LibraryError("Place the cursor on a function definition.");
  const std::string l = ReducedLine(lines[lineIndex]);
  const size_t equals = l.find('=');
  if (equals == std::string::npos || equals < 1)
    LibraryError("Use name = @(x) expression or function result = name(x).");
  auto entry = std::make_unique<TFunctionEntry>();
  std::string paramText;
  std::string resultName;
  bool isBlock = StartsWith(l, "function ");
  if (!isBlock) {
    entry->Name = TrimText(l.substr(0, equals));
    const std::string rest = TrimText(l.substr(equals + 1));
    if (!StartsWith(rest, "@(")) LibraryError("Place the cursor on name = @(x) expression.");
    // For "f = @(x, y) x + y", rest is "@(x, y) x + y" and close is 6, so the parameter text is
    // the 4 characters from index 2, "x, y".
    const size_t close = rest.find(')');
    if (close == std::string::npos || close < 2) LibraryError("The anonymous-function parameter list is incomplete.");
    paramText = rest.substr(2, close - 2);
    const std::string expression = TrimText(rest.substr(close + 1));
    if (expression.empty()) LibraryError("The function expression is empty.");
    // ReducedLine removed the semicolon, so it is put back.
    entry->Definition = l + ";";
    const size_t percent = expression.find('%');
    if (percent != std::string::npos) {
      // A trailing comment serves as description, and with a second "%" only the text after it
      // counts: "x^2 % square % area" gives "area".
      std::string tail = TrimText(expression.substr(percent + 1));
      const size_t second = tail.find('%');
      if (second != std::string::npos) tail = TrimText(tail.substr(second + 1));
      entry->Description = tail;
    }
  } else {
    const std::string h = TrimText(l.substr(9));
    const size_t e = h.find('=');
    const size_t o = h.find('(');
    const size_t c = h.find(')');
    // The first ")" must be the last character, which also places it after "(". For "r = f(a, b)"
    // e is 2, o is 5 and c is 10: the result is "r", the name "f" and the parameters "a, b". The
    // test o <= e + 1 rejects a missing name.
    if (e == std::string::npos || o == std::string::npos || c == std::string::npos || e < 1 || o <= e + 1 ||
        c != h.size() - 1)
      LibraryError("Use function result = name(arg1, arg2).");
    resultName = TrimText(h.substr(0, e));
    entry->Name = TrimText(h.substr(e + 1, o - e - 1));
    paramText = h.substr(o + 1, c - o - 1);
    endLine = FindEndLine(lines, lineIndex);
    entry->Definition = l;
    // Body lines are kept as written, including the closing line; only the header is stored in
    // reduced form.
    for (int i = lineIndex + 1; i <= endLine; ++i) entry->Definition += "\n" + lines[i];
  }
  CheckFunctionName(entry->Name);
  const std::vector<std::string> params = SplitParameters(paramText);
  for (size_t i = 0; i < params.size(); ++i) {
    CheckVariableName(params[i]);
    for (size_t k = 0; k < i; ++k)
      if (params[k] == params[i]) LibraryError("Duplicate parameter: " + params[i]);
  }
  if (isBlock) CheckVariableName(resultName);
  entry->Signature = entry->Name + "(";
  for (size_t i = 0; i < params.size(); ++i) entry->Signature += (i ? ", " : "") + params[i];
  entry->Signature += ")";
  entry->Category = UserFunctionsCategory;
  entry->IsUserFunction = true;
  std::vector<std::string> above;
  // Walks upward over "%" lines, passing blank ones, and stops at the first other line. The texts
  // are gathered bottom up, hence the reversed loop below.
  for (int i = lineIndex - 1; i >= 0; --i) {
    const std::string t = TrimText(lines[i]);
    if (t.empty()) continue;
    if (t[0] != '%') break;
    above.push_back(DescriptionText(t));
  }
  std::string description;
  for (auto it = above.rbegin(); it != above.rend(); ++it) AppendDescription(description, *it);
  // Comment lines above the definition take precedence over a trailing comment on it.
  if (!description.empty()) entry->Description = description;
  return entry;
}

void SaveUserFunction(std::string& fileName, const TFunctionEntry* entry, const std::string& folder,
                      const std::string& description, bool overwrite) {
  if (!entry) LibraryError("No function was selected.");
  // Checked before the name becomes part of the path.
  CheckFunctionName(entry->Name);
  std::string text = TrimText(description);
  if (text.empty()) LibraryError("Enter a description for the function.");
  // A line break would put the rest of the description on a line without "%", which a later load
  // would try to parse as a definition.
  std::replace(text.begin(), text.end(), '\r', ' ');
  std::replace(text.begin(), text.end(), '\n', ' ');
  {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The error code is not examined; what counts is whether the folder exists afterwards.
    if (!FileSystem::StatPath(folder, true).IsDirectory) LibraryError("Could not create the user function folder.");
  }
  // The caller's fileName is set before the existence check and the write, so it holds the
  // intended path even when this function then throws.
  fileName = (EndsWith(folder, "/") ? folder : folder + "/") + entry->Name + ".calc";
  // This is the layout ParseLibraryText reads back: marker lines are skipped and the "%" line
  // becomes the description.
  const std::string content = ">>\n% " + text + "\n" + entry->Definition + "\n<<\n";
  if (FileSystem::StatPath(fileName).Exists && !overwrite) LibraryError("A function file already exists.");
  // Written as Save writes a document: a replace goes through links to the file they name, and a
  // new file never takes the place of one that appeared meanwhile.
  try {
    if (overwrite) {
      FileSystem::SaveFileReplacing(fileName, content);
    } else if (!FileSystem::CreateFileExclusive(fileName, content)) {
      LibraryError("A destination file already exists or could not be created.");
    }
  } catch (const FileSystem::EFileError& error) {
    LibraryError(std::string(overwrite ? "Could not replace the saved function. " : "Could not write the complete function file. ") +
                 error.what());
  }
}
