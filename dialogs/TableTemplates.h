// The folder of saved table templates: small .calc files holding one pipe table whose caption is the
// template's description. Changes never replace a file by accident: a new template is linked to a
// free name, an update is renamed into place only when the file is unchanged on disk.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/TableSyntax.h"

// A template operation that failed; the message is shown to the user unchanged.
class ETableTemplateError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Largest template file that is read.
constexpr std::size_t TableTemplateSizeLimit = 1048576;

// Absolute template folder: ZIDAZIVAV_USER_TABLES, else the resources' "tables" in a development
// tree, else the user data folder's "zidazivav/tables", seeded with the missing resource templates.
// An empty ExePath means the running executable.
std::string TableTemplatesFolder(const std::string& exePath = "");

// Creates Folder with its missing parents; "Could not create the table template folder." on failure.
void EnsureTableTemplatesFolder(const std::string& folder);

// Copies the ".calc" files of the resource tree Source that are missing below Dest.
void CopyResourceTemplates(const std::string& source, const std::string& dest);

// File-name stem of a description: lower-case letters and digits joined by single "-", at most 60
// characters, "table" when nothing is left.
std::string TableTemplateSlug(const std::string& description);

// Reads one template (never through a symbolic link); its StartLine and EndLine are -1.
std::unique_ptr<TMarkdownTable> ReadTableTemplate(const std::string& path);

// Writes a new template named after the caption and returns its full path.
std::string SaveTableTemplate(const TMarkdownTable& table, const std::string& folder);

// Replaces the content of the template at Path (same file name, same permissions). AfterExamined,
// when given, runs between the first look at the file and the check right before the replacement.
void UpdateTableTemplate(const TMarkdownTable& table, const std::string& path, const std::string& folder,
                         const std::function<void()>& afterExamined = {});

// Stores a new description in the template at Path; the file name stays.
void RenameTableTemplate(const std::string& path, const std::string& folder, const std::string& description);

// The readable templates directly inside Folder (descriptions and full paths, index for index) and
// one "name: reason" line per unreadable one.
void ListTableTemplates(const std::string& folder, std::vector<std::string>& descriptions,
                        std::vector<std::string>& files, std::vector<std::string>& errors);

void DeleteTableTemplate(const std::string& path, const std::string& folder);
