// Save as with the files a document needs: references found by a line walk, copied and rewritten.

#include "dialogs/CalculationFiles.h"
#include "base/TextUtil.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <unordered_map>

#include "document/DocumentOptions.h"
#include "document/TableSyntax.h"
#include "interpreter/BlockSyntax.h"
#include "interpreter/DocumentMetadata.h"
#include "base/FileSystem.h"

namespace {

// The document being saved counts as depth 0, so 16 nested levels of includes pass and the 17th
// fails.
constexpr int MaxIncludeDepth = 16;
// Compared with Visited, which also holds the document itself, so up to 199 different included
// calculations fit.
constexpr std::size_t MaxCalculationFiles = 200;
// The last number ChooseDestination tries; it starts at 2.
constexpr int MaxNumberedName = 10000;
// Included calculations are read whole; the translator refuses larger ones too.
constexpr std::size_t MaxCalculationBytes = 1048576;

// The noreturn mark matters to the switch in AddAssociated, whose failing cases have no break.
[[noreturn]] void Fail(const std::string& message) { throw ECalculationFilesError(message); }


// "/home/a/x.calc" gives "/home/a/". The slash at the end lets callers append a relative name
// directly and keeps "/home/ab/x" from passing a prefix test for "/home/a/".
std::string FolderWithSlash(const std::string& expandedFile) {
  std::size_t slash = expandedFile.rfind('/');
  return slash == std::string::npos ? std::string("/") : expandedFile.substr(0, slash + 1);
}

std::string FilePart(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Extension of a file name from its last "."; a leading dot starts none.
std::size_t ExtensionStart(const std::string& fileName) {
  // "plan.v2.calc" gives 7. Without an extension the result is the size, so substr from there is
  // empty and a number can still be inserted at that place.
  std::size_t dot = fileName.rfind('.');
  return dot == std::string::npos || dot == 0 ? fileName.size() : dot;
}

// A key added here needs a branch in ReadFrontMatterImage as well, which treats every key other
// than the header and cover ones as the client image.
bool IsFrontMatterImageKey(const std::string& key) {
  return key == "cover-image" || key == "client-image" || key == "header-image";
}

// The value of one front-matter image line, read by the document's own readers.
std::string ReadFrontMatterImage(const std::string& line, const std::string& key) {
  // The readers expect a whole document, so the single line is put between front-matter fences of
  // its own.
  const std::string wrapped = "---\n" + line + "\n---\n";
  if (key == "header-image") return ReadDocumentOptions(wrapped).HeaderImage;
  TDocumentMetadata meta;
  std::string body, frontMatter;
  ParseDocumentMetadata(wrapped, meta, body, frontMatter);
  return key == "cover-image" ? meta.CoverImage : meta.ClientImage;
}

// A text cut into lines, each with its own ending; the byte-order mark is kept apart.
struct TTextLines {
  bool ByteOrderMark = false;
  std::vector<std::string> Lines;   // without endings; the first without the mark
  std::vector<std::string> Endings; // "", "\r", "\n" or "\r\n"
};

// Loses nothing: the mark followed by each line and its ending gives the text again, which
// RewriteText relies on. Lines and Endings stay equally long. "a\r\nb" gives lines "a" and "b"
// with endings "\r\n" and ""; a final line break adds no empty line, and an empty text gives no
// lines.
TTextLines CutLines(const std::string& text) {
  TTextLines result;
  std::size_t pos = 0;
  if (StartsWith(text, "\xEF\xBB\xBF")) {
    result.ByteOrderMark = true;
    pos = 3;
  }
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) {
      result.Lines.push_back(text.substr(pos));
      result.Endings.emplace_back();
      break;
    }
    std::size_t next = end + 1;
    // "\r\n" is one ending; a lone "\r" also ends a line.
    if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
    result.Lines.push_back(text.substr(pos, end - pos));
    result.Endings.push_back(text.substr(end, next - end));
    pos = next;
  }
  if (result.ByteOrderMark && result.Lines.empty()) {
    result.Lines.emplace_back();
    result.Endings.emplace_back();
  }
  return result;
}

// What the line walk reports; the collection and the rewriting differ only in these.
struct TLineWalk {
  // WalkLines calls these without testing them, so all four must be set; calling an empty
  // std::function throws. The index is zero-based into the walked lines.
  std::function<void(std::size_t index, const std::string& key)> FrontMatterImage;
  std::function<void(std::size_t index, const std::string& inner)> Include;
  std::function<void(std::size_t index, const TMarkdownTable& table)> Table;
  std::function<void(std::size_t index)> Plain;
};

// Sorts the lines in a fixed order: front matter, calculation blocks, "%" lines, one-line
// calculations, tables, and the rest as plain. Collection and rewriting share this walk so that
// both see the same references; a rule changed in only one of them would leave references pointing
// at old names.
void WalkLines(const std::vector<std::string>& lines, const TLineWalk& walk) {
  std::size_t i = 0;
  const std::size_t n = lines.size();
  // Front matter counts only when the very first line is "---". If no second "---" follows, it
  // runs to the end of the text.
  bool inFrontMatter = n > 0 && TrimText(lines[0]) == "---";
  if (inFrontMatter) i = 1;
  while (i < n) {
    const std::string trimmed = TrimText(lines[i]);
    if (inFrontMatter) {
      if (trimmed == "---") {
        inFrontMatter = false;
      } else {
        std::size_t colon = lines[i].find(':');
        if (colon != std::string::npos) {
          std::string key = TrimText(lines[i].substr(0, colon));
          if (IsFrontMatterImageKey(key)) walk.FrontMatterImage(i, key);
        }
      }
      ++i;
      continue;
    }
    bool hidden = false;
    // A block is passed over up to and including its "<<" line, so image syntax inside it is not a
    // reference. Without a closing line the rest of the text is skipped.
    if (IsBlockStart(lines[i], hidden)) {
      ++i;
      while (i < n && TrimText(lines[i]) != "<<") ++i;
      ++i;
      continue;
    }
    if (StartsWith(trimmed, "%")) {
      ++i;
      continue;
    }
    // For example, >> include "a.calc" << gives the inner text include "a.calc". Other one-line
    // calculations are passed over without a report.
    if (trimmed.size() >= 4 && StartsWith(trimmed, ">>") && EndsWith(trimmed, "<<")) {
      std::string inner = TrimText(trimmed.substr(2, trimmed.size() - 4));
      if (StartsWith(inner, "include ")) walk.Include(i, inner);
      ++i;
      continue;
    }
    std::unique_ptr<TMarkdownTable> table;
    bool found = false;
    // A table the parser rejects by throwing does not stop the save; its line is handled as plain
    // text.
    try {
      found = ParseTableAt(lines, static_cast<int>(i), table);
    } catch (const std::exception&) {
      found = false;
    }
    // EndLine is the table's last line. It must not lie before i, or the walk would go back and
    // repeat lines.
    if (found && table && table->EndLine >= static_cast<int>(i)) {
      walk.Table(i, *table);
      i = static_cast<std::size_t>(table->EndLine) + 1;
      continue;
    }
    walk.Plain(i);
    ++i;
  }
}

// Calls onPath(start, length) for the path of every image reference of the text, skipping code
// spans and inline calculations.
void ScanImageReferences(const std::string& s,
                         const std::function<void(std::size_t, std::size_t)>& onPath) {
  // Positions refer to s itself so that the rewriter can replace the path in place. In ![a](b.png)
  // the "](" is found at 3 and the ")" at 10, so onPath gets start 5 and length 5.
  std::size_t p = 0;
  while (p < s.size()) {
    if (s[p] == '`') {
      std::size_t close = s.find('`', p + 1);
      // A backtick without a partner is an ordinary character, while a ">>" without "<<" below
      // ends the scan.
      p = close == std::string::npos ? p + 1 : close + 1;
      continue;
    }
    if (s.compare(p, 2, ">>") == 0) {
      std::size_t close = s.find("<<", p + 2);
      if (close == std::string::npos) return;
      p = close + 2;
      continue;
    }
    if (s.compare(p, 2, "![") == 0) {
      std::size_t mid = s.find("](", p + 2);
      if (mid != std::string::npos) {
        std::size_t close = s.find(')', mid + 2);
        if (close != std::string::npos) {
          onPath(mid + 2, close - mid - 2);
          p = close + 1;
          continue;
        }
      }
    }
    ++p;
  }
}

// Drops the backslash only before another backslash or a "|": a\|b becomes a|b, and a\b stays as
// it is. Undoes EscapeTableText.
std::string UnescapeTableText(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '|')) ++i;
    out += s[i];
  }
  return out;
}

std::string EscapeTableText(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '|') out += "\\|";
    else out += c;
  }
  return out;
}

// The value is put in double quotes, with backslashes and quotes inside it escaped, so special
// characters in a file name stay part of the value.
std::string QuoteFrontMatterValue(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else out += c;
  }
  return out + "\"";
}

// One call of SaveCalculationAs: the working state and its steps.
class TSaveAs {
public:
  TSaveAs(const std::string& sourcePath, const std::string& destPath)
      : SourcePath(FileSystem::ExpandFileName(sourcePath)), DestPath(FileSystem::ExpandFileName(destPath)),
        SourceDir(FolderWithSlash(SourcePath)), DestDir(FolderWithSlash(DestPath)) {}

  // Plans everything first and writes only in WritePhase, so a refusal before that leaves the disk
  // untouched. The order counts: collect, reserve names, name the images, then rewrite and name
  // the calculations, and last rewrite the document, whose text depends on all the names chosen.
  std::string Run(const std::string& text, bool overwriteConfirmed, bool withoutMissing, std::string& newText) {
    CheckDestination(overwriteConfirmed);
    // Within the same folder the references still hold, so Files stays empty and only the document
    // is written.
    if (SourceDir != DestDir) {
      CollectAssociated(text, SourcePath, 0, nullptr);
      if (!Missing.empty() && !withoutMissing) throw EAssociatedFilesMissing(Missing);
      ReserveNames();
      // Images come first because the rewritten text of a calculation contains their final names.
      for (auto& file : Files)
        if (!file->IsCalculation) ChooseDestination(*file);
      for (auto& file : Files)
        if (file->IsCalculation) PrepareCalculation(*file);
    }
    newText = RewriteText(text);
    try {
      WritePhase(newText);
    } catch (...) {
      // Removes what this call made, then passes on the original error.
      Rollback();
      throw;
    }
    return DestPath;
  }

private:
  // Members are initialized in declaration order, and the folders are computed from the expanded
  // paths, so the paths must stay declared first.
  const std::string SourcePath, DestPath, SourceDir, DestDir;
  // Held by pointer so that the raw pointers in Sources and in Includes stay valid while the
  // vector grows.
  std::vector<std::unique_ptr<TAssociatedFile>> Files;
  // Keyed by the expanded source path, so different spellings of one reference share an entry.
  std::unordered_map<std::string, TAssociatedFile*> Sources;
  std::vector<std::string> Missing;   // references to files that are not there, as written
  std::set<std::string> MissingPaths; // their full paths
  // Visited holds every calculation walked so far, Stack only the current chain of includes.
  std::vector<std::string> Visited, Stack;
  // Names relative to the destination folder that are spoken for, including ones not yet on disk.
  std::set<std::string> Taken;
  // While this is false, RewriteText returns its input unchanged.
  bool NamesChanged = false;
  std::vector<std::string> CreatedFiles, CreatedFolders;
  // The destination's state at the start; WritePhase compares it again just before replacing the
  // file.
  FileSystem::TFileStamp DestStamp;

  void CheckDestination(bool overwriteConfirmed) {
    const std::string name = FilePart(DestPath);
    // Case does not matter, so "A.CALC" passes, but a bare ".calc" is refused because a leading
    // dot starts no extension.
    if (LowerAscii(name.substr(ExtensionStart(name))) != ".calc") Fail("Choose a .calc filename.");
    if (!FileSystem::StatPath(DestDir, true).IsDirectory) Fail("Destination folder not found: " + DestDir);
    DestStamp = FileSystem::StatPath(DestPath);
    if (DestStamp.Exists) {
      if (!DestStamp.IsRegular) Fail("Choose a regular destination file.");
      if (!overwriteConfirmed)
        Fail("The destination calculation already exists. Confirm overwrite in Save as.");
    }
  }

  static bool Contains(const std::vector<std::string>& list, const std::string& s) {
    for (const std::string& e : list)
      if (e == s) return true;
    return false;
  }

  // Walks one calculation and goes depth first into its includes. All references, also those in
  // included files, resolve against SourceDir, since includes must lie in the same folder. The
  // owner is null for the document itself.
  void CollectAssociated(const std::string& text, const std::string& file, int depth,
                         TAssociatedFile* owner) {
    if (depth > MaxIncludeDepth) Fail("Include depth limit of 16 exceeded while copying dependencies.");
    // Must come before the Visited test: a file on the stack is also in Visited, so the other
    // order would silently accept a circular include.
    if (Contains(Stack, file)) Fail("Circular include: " + FilePart(file));
    if (Contains(Visited, file)) return;
    if (Visited.size() >= MaxCalculationFiles) Fail("Too many included calculation files.");
    Stack.push_back(file);
    Visited.push_back(file);
    const TTextLines cut = CutLines(text);
    const std::vector<std::string>& lines = cut.Lines;
    TLineWalk walk;
    walk.FrontMatterImage = [&](std::size_t i, const std::string& key) {
      std::string value = ReadFrontMatterImage(lines[i], key);
      if (!value.empty()) AddAssociated(value, false);
    };
    walk.Include = [&](std::size_t, const std::string& inner) {
      // 8 is the length of "include " with its space.
      std::string argument = TrimText(inner.substr(8));
      if (argument.size() < 3 || argument.front() != '"' || argument.back() != '"')
        Fail("include requires \"file.calc\"");
      std::string name = argument.substr(1, argument.size() - 2);
      // The explicit length 3 keeps the NUL character in the set; without it the string would end
      // before the NUL.
      if (name.find_first_of(std::string("/\\\0", 3)) != std::string::npos || !EndsWith(name, ".calc"))
        Fail("include accepts only a .calc filename in the same folder");
      TAssociatedFile* included = AddAssociated(name, true);
      if (!included) return;
      // The link is recorded so that PrepareCalculation can handle an included file before the one
      // that includes it.
      if (owner) {
        bool listed = false;
        for (TAssociatedFile* f : owner->Includes) listed = listed || f == included;
        if (!listed) owner->Includes.push_back(included);
      }
      CollectAssociated(included->Text, included->SourceFile, depth + 1, included);
    };
    walk.Table = [&](std::size_t, const TMarkdownTable& table) {
      AddImageReferences(table.Caption);
      for (std::size_t row = 0; row < table.Rows.size(); ++row)
        for (int col = 0; col < table.ColCount(); ++col)
          AddImageReferences(table.GetCell(static_cast<int>(row), col));
    };
    walk.Plain = [&](std::size_t i) { AddImageReferences(lines[i]); };
    WalkLines(lines, walk);
    Stack.pop_back();
  }

  void AddImageReferences(const std::string& text) {
    ScanImageReferences(text, [&](std::size_t start, std::size_t length) {
      AddAssociated(text.substr(start, length), false);
    });
  }

  // Notes a file that is not there; the collection goes on, so that all of them can be named.
  TAssociatedFile* NoteMissing(const std::string& ref, const std::string& full) {
    // The set decides by full path, so a file referenced twice is listed once, in its first
    // spelling.
    if (MissingPaths.insert(full).second) Missing.push_back(ref);
    return nullptr;
  }

  // The file's entry; nullptr for a missing file (noted in Missing).
  TAssociatedFile* AddAssociated(const std::string& ref, bool isCalculation) {
    const std::string full = FileSystem::ExpandFileName(SourceDir + ref);
    // Tested on the expanded path rather than on the reference as written.
    if (!StartsWith(full, SourceDir)) Fail("An associated file is outside the document folder: " + ref);
    auto known = Sources.find(full);
    if (known != Sources.end()) {
      // One entry cannot serve both kinds: images are copied byte for byte, calculations are
      // written from their rewritten text.
      if (known->second->IsCalculation != isCalculation)
        Fail("A file is referenced as both an image and a calculation: " + ref);
      return known->second;
    }
    // The system ends a path at the first NUL, so the lookups below could hit a different file.
    if (ref.find('\0') != std::string::npos) return NoteMissing(ref, full);
    // A symbolic link inside the folder must not lead out of it, and only regular files are read.
    const std::string resolved = FileSystem::RealPath(full);
    const std::string resolvedDir = FileSystem::RealPath(SourceDir);
    // The test is skipped when either path does not resolve. The root folder is exempt because
    // adding a slash would give "//", which no resolved path starts with.
    if (!resolved.empty() && !resolvedDir.empty() && resolved != resolvedDir &&
        !StartsWith(resolved, resolvedDir + "/") && resolvedDir != "/")
      Fail("An associated file is outside the document folder: " + ref);
    const FileSystem::TFileStamp stamp = FileSystem::StatPath(full, true);
    // A folder counts as a missing file and can be left out; any other non-regular file stops the
    // save.
    if (!stamp.Exists || stamp.IsDirectory) return NoteMissing(ref, full);
    if (!stamp.IsRegular) Fail("An associated file is not a regular file: " + ref);

    auto file = std::make_unique<TAssociatedFile>();
    file->SourceFile = full;
    // With SourceDir "/a/b/", the file "/a/b/img/x.png" gets the name "img/x.png".
    file->RelativeName = file->DestinationName = full.substr(SourceDir.size());
    file->IsCalculation = isCalculation;
    if (isCalculation) {
      switch (FileSystem::ReadRegularFile(full, file->Text, MaxCalculationBytes, true)) {
        case FileSystem::TReadStatus::Ok: break;
        case FileSystem::TReadStatus::TooLarge: Fail("An included calculation exceeds 1 MB: " + ref);
        // The file can vanish between the check above and this read.
        case FileSystem::TReadStatus::Missing: return NoteMissing(ref, full);
        case FileSystem::TReadStatus::NotRegular: Fail("An associated file is not a regular file: " + ref);
        case FileSystem::TReadStatus::Failed: Fail("Could not read the associated file: " + ref);
      }
    }
    // Taken before the move, which leaves file empty.
    TAssociatedFile* result = file.get();
    Files.push_back(std::move(file));
    Sources.emplace(full, result);
    return result;
  }

  // Reserves every original name before any numbered one is chosen. If the document uses both
  // a.png and a-2.png, a renamed a.png must not take a-2.png.
  void ReserveNames() {
    Taken.insert(FilePart(DestPath));
    for (auto& file : Files) {
      if (DestDir + file->RelativeName == DestPath)
        Fail("The destination filename conflicts with an associated calculation or image: " +
             file->RelativeName);
      Taken.insert(file->RelativeName);
    }
  }

  // Included files go first because their final names appear in this text, and the text must be
  // ready before ChooseDestination, which compares it with files already there. The recursion ends
  // because circular includes were refused during collection.
  void PrepareCalculation(TAssociatedFile& file) {
    if (file.Prepared) return;
    for (TAssociatedFile* included : file.Includes) PrepareCalculation(*included);
    file.NewText = RewriteText(file.Text);
    ChooseDestination(file);
    file.Prepared = true;
  }

  // Keeps the original name if it is free or holds identical content, otherwise looks for a
  // numbered one. With a different img/logo.png in place, the first candidate is img/logo-2.png,
  // then img/logo-3.png. Nothing is written here.
  void ChooseDestination(TAssociatedFile& file) {
    EnsureDestinationFolder(file.RelativeName, false);
    if (!FileSystem::StatPath(DestDir + file.RelativeName).Exists) return;
    if (DestinationMatches(file, file.RelativeName)) {
      file.ReuseExisting = true;
      return;
    }
    const std::size_t slash = file.RelativeName.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : file.RelativeName.substr(0, slash + 1);
    const std::string name = file.RelativeName.substr(folder.size());
    const std::size_t ext = ExtensionStart(name);
    for (int n = 2; n <= MaxNumberedName; ++n) {
      const std::string candidate = folder + name.substr(0, ext) + "-" + std::to_string(n) + name.substr(ext);
      // Names planned by this call are not on disk yet, so the disk check alone would miss them.
      if (Taken.count(candidate)) continue;
      if (FileSystem::StatPath(DestDir + candidate).Exists) {
        if (!DestinationMatches(file, candidate)) continue;
        // An identical numbered file is not copied again, but references still change to its name.
        file.ReuseExisting = true;
      }
      file.DestinationName = candidate;
      Taken.insert(candidate);
      NamesChanged = true;
      return;
    }
    Fail("Could not find an available associated filename: " + file.RelativeName);
  }

  // Images are compared with their source file, calculations with NewText, since that is what
  // would be written. A longer file cannot match, hence the read limit.
  bool DestinationMatches(const TAssociatedFile& file, const std::string& name) const {
    const std::string path = DestDir + name;
    if (!FileSystem::StatPath(path).IsRegular) return false;
    if (!file.IsCalculation) return FileSystem::FilesIdentical(file.SourceFile, path);
    std::string content;
    return FileSystem::ReadRegularFile(path, content, file.NewText.size()) == FileSystem::TReadStatus::Ok &&
           content == file.NewText;
  }

  // Goes down the folders of a relative name one level at a time. With create false it only checks
  // that the existing ones are real directories, and stops at the first absent one, below which
  // nothing can exist.
  void EnsureDestinationFolder(const std::string& name, bool create) {
    std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) return;
    std::string path = DestDir.substr(0, DestDir.size() - 1);
    std::size_t pos = 0;
    const std::string folderPart = name.substr(0, slash);
    while (pos <= folderPart.size()) {
      std::size_t next = folderPart.find('/', pos);
      if (next == std::string::npos) next = folderPart.size();
      const std::string part = folderPart.substr(pos, next - pos);
      pos = next + 1;
      if (part.empty()) continue;
      path += "/" + part;
      FileSystem::TFileStamp stamp = FileSystem::StatPath(path);
      if (!stamp.Exists) {
        if (!create) return;
        bool made = false;
        try {
          made = FileSystem::MakeDirectory(path);
        } catch (const FileSystem::EFileError&) {
          made = false;
        }
        if (made) {
          // Only folders made by this call are listed, so Rollback leaves earlier ones alone.
          CreatedFolders.push_back(path);
          continue;
        }
        // Creation also fails when another program has just made the folder; that is accepted as
        // long as it is a directory.
        stamp = FileSystem::StatPath(path);
        if (!stamp.Exists) Fail("Could not create the image folder: " + path);
      }
      if (!stamp.IsDirectory)
        Fail("An associated destination folder is not a regular directory: " + path);
    }
  }

  // An empty result means the reference stays as written, because the file was not collected or
  // kept its name.
  std::string MapReference(const std::string& ref, bool isCalculation) const {
    auto known = Sources.find(FileSystem::ExpandFileName(SourceDir + ref));
    if (known == Sources.end()) return "";
    const TAssociatedFile& file = *known->second;
    if (file.IsCalculation != isCalculation || file.DestinationName == file.RelativeName) return "";
    return file.DestinationName;
  }

  // Copies the line piecewise; copied marks how far the source has been taken over. With b.png
  // renamed to b-2.png, ![a](b.png) gives "![a](" plus "b-2.png", and the rest from position 10
  // follows at the end.
  std::string RewriteImageLine(const std::string& line, bool tableMode) const {
    std::string out;
    std::size_t copied = 0;
    ScanImageReferences(line, [&](std::size_t start, std::size_t length) {
      std::string path = line.substr(start, length);
      // Raw table lines still carry escapes, which must go before the lookup and return afterwards
      // so that a "|" in a name does not split the cell.
      if (tableMode) path = UnescapeTableText(path);
      std::string mapped = MapReference(path, false);
      if (mapped.empty()) return;
      if (tableMode) mapped = EscapeTableText(mapped);
      out += line.substr(copied, start - copied) + mapped;
      copied = start + length;
    });
    return out + line.substr(copied);
  }

  // Reads from the untouched lines and writes to a copy, so each lookup sees the reference as it
  // was collected.
  std::string RewriteText(const std::string& text) const {
    if (!NamesChanged) return text;
    TTextLines cut = CutLines(text);
    std::vector<std::string> out = cut.Lines;
    const std::vector<std::string>& lines = cut.Lines;
    TLineWalk walk;
    walk.FrontMatterImage = [&](std::size_t i, const std::string& key) {
      std::string mapped = MapReference(ReadFrontMatterImage(lines[i], key), false);
      if (mapped.empty()) return;
      const std::string& line = lines[i];
      // Replaces only the value between the blanks, including any quotes it had; key, colon and
      // spacing stay as they were.
      std::size_t begin = line.find(':') + 1;
      while (begin < line.size() && (line[begin] == ' ' || line[begin] == '\t')) ++begin;
      std::size_t end = line.size();
      while (end > begin && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
      out[i] = line.substr(0, begin) + QuoteFrontMatterValue(mapped) + line.substr(end);
    };
    walk.Include = [&](std::size_t i, const std::string&) {
      const std::string& line = lines[i];
      std::size_t first = line.find('"'), last = line.rfind('"');
      if (first == std::string::npos || last <= first) return;
      std::string mapped = MapReference(line.substr(first + 1, last - first - 1), true);
      if (!mapped.empty()) out[i] = line.substr(0, first + 1) + mapped + line.substr(last);
    };
    walk.Table = [&](std::size_t i, const TMarkdownTable& table) {
      const std::size_t rowsEnd = i + table.Rows.size();
      for (std::size_t k = i; k <= static_cast<std::size_t>(table.EndLine) && k < lines.size(); ++k)
        out[k] = RewriteImageLine(lines[k], k <= rowsEnd);
    };
    walk.Plain = [&](std::size_t i) { out[i] = RewriteImageLine(lines[i], false); };
    WalkLines(lines, walk);

    std::string result = cut.ByteOrderMark ? "\xEF\xBB\xBF" : "";
    for (std::size_t i = 0; i < out.size(); ++i) result += out[i] + cut.Endings[i];
    return result;
  }

  // Exclusive creation; the path joins the rollback list once it stands.
  void WriteNewFile(const std::string& path, const std::string& text, const std::string& sourceFile) {
    // With a source file its content is copied and text is ignored; otherwise text is written.
    bool created = sourceFile.empty() ? FileSystem::WriteNewFile(path, text)
                                      : FileSystem::CopyToNewFile(sourceFile, path);
    if (!created)
      Fail("Could not create the destination file; existing files are never overwritten without "
           "confirmation: " +
           path);
    // Listed only after creation succeeded, or Rollback would delete a file that belonged to
    // someone else.
    CreatedFiles.push_back(path);
  }

  // The text goes to a temporary file in the destination folder first, then the associated files
  // are made, and the document takes its final name last, when everything it refers to is in
  // place.
  void WritePhase(const std::string& newText) {
    const std::string temp = FileSystem::HiddenTempPath(DestDir, "save-as-");
    WriteNewFile(temp, newText, "");
    // Only the permission bits are carried over from the file being replaced.
    if (DestStamp.Exists && !FileSystem::SetPermissions(temp, DestStamp.Mode & 0777))
      Fail("Could not preserve destination file permissions.");
    for (auto& file : Files) {
      if (file->ReuseExisting) continue;
      EnsureDestinationFolder(file->DestinationName, true);
      if (file->IsCalculation) WriteNewFile(DestDir + file->DestinationName, file->NewText, "");
      else WriteNewFile(DestDir + file->DestinationName, "", file->SourceFile);
    }
    if (DestStamp.Exists) {
      // Nanoseconds included: a change within the same second is caught too.
      if (!FileSystem::SameFile(DestStamp, FileSystem::StatPath(DestPath)))
        Fail("The destination calculation changed on disk. Choose Save as again.");
      if (!FileSystem::RenamePath(temp, DestPath)) Fail("Could not save the calculation.");
    } else if (!FileSystem::LinkPath(temp, DestPath)) {
      // Reached when the link fails, for instance on a file system without hard links. If a file
      // has appeared at the destination meanwhile, exclusive creation fails as well and leaves it
      // alone.
      WriteNewFile(DestPath, newText, "");
    }
    FileSystem::RemoveFile(temp);
    // From here the files are final; emptied lists leave Rollback nothing to remove.
    CreatedFiles.clear();
    CreatedFolders.clear();
  }

  // Goes backwards, files before folders and inner folders before outer ones, since a folder can
  // be removed only when empty.
  void Rollback() {
    for (auto it = CreatedFiles.rbegin(); it != CreatedFiles.rend(); ++it) FileSystem::RemoveFile(*it);
    for (auto it = CreatedFolders.rbegin(); it != CreatedFolders.rend(); ++it)
      FileSystem::RemoveEmptyFolder(*it);
    CreatedFiles.clear();
    CreatedFolders.clear();
  }
};

} // namespace

namespace {

std::string MissingMessage(const std::vector<std::string>& missing) {
  std::string names;
  for (const std::string& ref : missing) names += (names.empty() ? "" : ", ") + ref;
  return "Associated file not found: " + names;
}

} // namespace

// The base class is built before the member, so the message is made while the list is still full;
// only then is it moved.
EAssociatedFilesMissing::EAssociatedFilesMissing(std::vector<std::string> missing)
    : ECalculationFilesError(MissingMessage(missing)), Missing(std::move(missing)) {}

std::string SaveCalculationAs(const std::string& text, const std::string& sourcePath,
                              const std::string& destPath, bool overwriteConfirmed,
                              std::string& newText, bool withoutMissing) {
  // A new object for each call, so no names or rollback entries carry over from an earlier save.
  TSaveAs operation(sourcePath, destPath);
  return operation.Run(text, overwriteConfirmed, withoutMissing, newText);
}
