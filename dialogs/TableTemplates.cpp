// The table template folder: paths checked, templates read within limits, saved, updated, renamed, listed.

#include "dialogs/TableTemplates.h"
#include "base/TextUtil.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/FileSystem.h"
#include "interpreter/ResourceFolders.h"

namespace {

namespace fs = std::filesystem;

// Marked noreturn, so a function or a switch case may end in a call to it without a return or
// break, as SaveTableTemplate and ReadTableTemplate do.
[[noreturn]] void Fail(const std::string& message) { throw ETableTemplateError(message); }


// Extension of the last path component with its dot; empty without one.
std::string Extension(const std::string& path) {
  const std::string name = FileSystem::BaseName(path);
  // The last dot counts: "a.b.calc" gives ".calc", and a name that is only ".calc" is all
  // extension.
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string WithoutExtension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Path must name a ".calc" file directly inside Folder. The result is that file as Folder + name, so
// that no ".." after a linked folder in Path can lead elsewhere.
std::string CheckTemplatePath(const std::string& path, const std::string& folder) {
  const std::string expanded = FileSystem::AbsolutePath(path);
  const std::string base = FileSystem::AbsolutePath(folder);
  // Both folders go through AbsolutePath so that they are compared in the same form. The match
  // must be exact: with the folder "/t/tables", the path "/t/tables/sub/a.calc" is refused because
  // its parent is "/t/tables/sub". The extension may be in either case.
  if (FileSystem::AbsolutePath(FileSystem::ParentDirectory(expanded)) != base || LowerAscii(Extension(path)) != ".calc")
    Fail("Choose a template from the table folder.");
  return FileSystem::JoinPath(base, FileSystem::BaseName(expanded));
}

}  // namespace

void EnsureTableTemplatesFolder(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // The error code only keeps create_directories from throwing; whether a directory is there
  // afterwards decides, so a folder that already existed passes too.
  if (!FileSystem::StatPath(folder, true).IsDirectory) Fail("Could not create the table template folder.");
}

void CopyResourceTemplates(const std::string& source, const std::string& dest) {
  CopyResourceTree(source, dest, {".calc"});
}

std::string TableTemplatesFolder(const std::string& exePath) {
  // A variable that is set but empty counts as not set.
  if (const char* env = std::getenv("ZIDAZIVAV_USER_TABLES"); env && *env) return FileSystem::AbsolutePath(env);
  std::string resources;
  try {
    resources = ResourceFolder(exePath);
  } catch (const std::exception&) {
    // Without a resource folder the user folder is still returned, just not seeded.
    resources.clear();
  }
  // "src" and "bin" side by side mark a development tree, whose templates are used in place
  // instead of being copied. The names are appended without a separator, so the resource path has
  // to end in one.
  if (!resources.empty() && FileSystem::StatPath(resources + "src", true).IsDirectory &&
      FileSystem::StatPath(resources + "bin", true).IsDirectory)
    return FileSystem::AbsolutePath(resources + "tables");
  const std::string folder = UserDataFolder() + "/zidazivav/tables";
  if (!resources.empty()) CopyResourceTemplates(resources + "tables", folder);
  return folder;
}

std::string TableTemplateSlug(const std::string& description) {
  std::string slug;
  // The limit counts the slug, dashes included, not the description. A run of other characters
  // gives one dash and none at the start: "Beam loads, 2nd floor" becomes "beam-loads-2nd-floor".
  // A dash left at the end, also by the cut at 60, is removed afterwards.
  for (std::size_t i = 0; i < description.size() && slug.size() < 60; ++i) {
    const char c = LowerAscii(description[i]);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      slug += c;
    else if (!slug.empty() && slug.back() != '-')
      slug += '-';
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug.empty() ? "table" : slug;
}

std::unique_ptr<TMarkdownTable> ReadTableTemplate(const std::string& path) {
  std::string content;
  switch (FileSystem::ReadRegularFile(path, content, TableTemplateSizeLimit)) {
    case FileSystem::TReadStatus::Ok: break;
    case FileSystem::TReadStatus::TooLarge: Fail("Table template exceeds 1 MB.");
    case FileSystem::TReadStatus::NotRegular: Fail("Choose a regular table template file.");
    case FileSystem::TReadStatus::Missing: Fail("Could not open " + path + ": " + std::strerror(ENOENT));
    case FileSystem::TReadStatus::Failed: {
      // Taken before the message is built, since the calls that build it may change errno; zero is
      // reported as a general I/O error.
      const int err = errno;
      Fail("Could not read " + path + ": " + std::strerror(err ? err : EIO));
    }
  }
  // A UTF-8 byte order mark would otherwise be part of the first line and hide a table or a "%"
  // there.
  if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) content.erase(0, 3);
  const std::vector<std::string> lines = SplitTextLines(content);
  std::unique_ptr<TMarkdownTable> table;
  // Blank lines and lines starting with "%" may precede the table. The first other line has to
  // begin it: the loop stops there either way, so a table further down is not searched for and the
  // pointer stays null.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string t = TrimText(lines[i]);
    if (t.empty() || t[0] == '%') continue;
    ParseTableAt(lines, static_cast<int>(i), table);
    break;
  }
  if (!table) Fail("The template must contain a Markdown table.");
  table->StartLine = -1;
  table->EndLine = -1;
  return table;
}

std::string SaveTableTemplate(const TMarkdownTable& table, const std::string& folder) {
  if (TrimText(table.Caption).empty()) Fail("Enter a table description before saving a template.");
  EnsureTableTemplatesFolder(folder);
  const std::string stem = FileSystem::JoinPath(folder, TableTemplateSlug(table.Caption));
  const std::string content = table.ToMarkdown();
  for (int number = 1; number <= 10000; ++number) {
    // The first try has no number: "beam.calc", then "beam-2.calc", "beam-3.calc" and so on. A
    // name already in use moves on to the next number, while a file error ends the loop at once.
    const std::string target = number == 1 ? stem + ".calc" : stem + "-" + std::to_string(number) + ".calc";
    try {
      // Never in place of a template that exists, also one that appears meanwhile.
      if (FileSystem::CreateFileExclusive(target, content)) return target;
    } catch (const FileSystem::EFileError& error) {
      Fail(std::string("Could not save the table template. ") + error.what());
    }
  }
  Fail("Too many templates have the same description.");
}

void UpdateTableTemplate(const TMarkdownTable& table, const std::string& path, const std::string& folder,
                         const std::function<void()>& afterExamined) {
  if (TrimText(table.Caption).empty()) Fail("Enter a table description before updating a template.");
  const std::string target = CheckTemplatePath(path, folder);
  // This stamp is taken before the file is read, so that a change during the read or while the new
  // content is built shows up in the second comparison.
  const FileSystem::TFileStamp before = FileSystem::StatPath(target);
  if (!before.Exists) Fail("The selected table template no longer exists. Reload the list.");
  if (!before.IsRegular) Fail("Choose a regular table template file.");
  // The result is dropped; the call is made for its exceptions, so that a file that does not parse
  // as a template is not overwritten.
  ReadTableTemplate(target);
  const std::string content = table.ToMarkdown();
  if (afterExamined) afterExamined();
  // Nanoseconds count too: a change within the same second must not be overwritten.
  const FileSystem::TFileStamp now = FileSystem::StatPath(target);
  if (!now.IsRegular || !FileSystem::SameFile(before, now))
    Fail("The table template changed on disk. Reload it before updating.");
  try {
    // As Save writes a document: replaced whole, its permission bits and hard links kept.
    FileSystem::SaveFileReplacing(target, content);
  } catch (const FileSystem::EFileError& error) {
    Fail(std::string("Could not update the selected table template. ") + error.what());
  }
}

void RenameTableTemplate(const std::string& path, const std::string& folder, const std::string& description) {
  std::string text = description;
  // A caption has to stay on one line, so line breaks become blanks. Trimming comes after this, so
  // a description of nothing but line breaks is refused as empty.
  std::replace(text.begin(), text.end(), '\r', ' ');
  std::replace(text.begin(), text.end(), '\n', ' ');
  text = TrimText(text);
  if (text.empty()) Fail("Enter a description for the table template.");
  std::unique_ptr<TMarkdownTable> table = ReadTableTemplate(path);
  table->Caption = text;
  // Going through the update applies its folder check and its comparison with the file on disk to
  // a rename as well.
  UpdateTableTemplate(*table, path, folder);
}

void ListTableTemplates(const std::string& folder, std::vector<std::string>& descriptions,
                        std::vector<std::string>& files, std::vector<std::string>& errors) {
  descriptions.clear();
  files.clear();
  errors.clear();
  // A folder that does not exist yet gives three empty lists, not an error.
  if (!FileSystem::StatPath(folder, true).IsDirectory) return;
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.empty() || name[0] == '.' || LowerAscii(Extension(name)) != ".calc") continue;
      if (FileSystem::StatPath(FileSystem::JoinPath(folder, name)).IsDirectory) continue;
      names.push_back(name);
    }
    ::closedir(dir);
  }
  // Order ignores case, and names that differ only in case are ordered by their bytes, so the list
  // does not depend on the order readdir returns: "a.calc", "B.calc", "b.calc".
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string la = LowerAscii(a);
    const std::string lb = LowerAscii(b);
    return la != lb ? la < lb : a < b;
  });
  for (const std::string& name : names) {
    const std::string path = FileSystem::JoinPath(folder, name);
    // Links are left out without an error line.
    if (FileSystem::StatPath(path).IsLink) continue;
    // One unreadable template must not hide the others. Both lists grow only after the read has
    // succeeded, which keeps their indexes in step.
    try {
      std::unique_ptr<TMarkdownTable> table = ReadTableTemplate(path);
      // A template without a caption is listed under its file name.
      descriptions.push_back(table->Caption.empty() ? WithoutExtension(name) : table->Caption);
      files.push_back(path);
    } catch (const std::exception& e) {
      errors.push_back(name + ": " + e.what());
    }
  }
}

void DeleteTableTemplate(const std::string& path, const std::string& folder) {
  const std::string target = CheckTemplatePath(path, folder);
  // A file that is already gone is reported as a failure too.
  if (::unlink(target.c_str()) != 0) Fail("Could not delete the table template.");
}
