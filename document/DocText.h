#pragma once
// Small text and path helpers of the document layer (internal).

#include <string>
#include <string_view>
#include <vector>

#include "interpreter/FileSystem.h"

namespace doctext {

// Leading and trailing blanks and control characters removed.
std::string Trim(std::string_view s);
std::string Lower(std::string_view s);
bool StartsWith(std::string_view s, std::string_view prefix);
bool EndsWith(std::string_view s, std::string_view suffix);
std::string ReplaceAll(std::string s, std::string_view from, std::string_view to);
// Lines ended by LF, CR or CR LF; a final line end adds no empty line.
std::vector<std::string> SplitLines(std::string_view text);
// printf-style formatting of integers and strings into a message.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Absolute form with "." and ".." resolved, no link followed.
using FileSystem::ExpandFileName;
// Folder of the expanded file name with a trailing "/".
std::string FolderOf(const std::string& fileName);
// Whether `full` (expanded) lies inside `folder` (expanded, trailing "/"), both
// as written and after resolving the symbolic links of their existing parts.
bool LexicallyInside(const std::string& full, const std::string& folder);
bool ResolvedInside(const std::string& full, const std::string& folder);
// What an image path names, links followed: only a regular file can be read
// without blocking (a FIFO or device would stall typst and pandoc).
enum class TImageFile { Regular, Missing, NotRegular };
TImageFile ImageFileKind(const std::string& path);
// Images of more pixels than this are refused before typst or pandoc decode them (a decoded
// picture takes four bytes a pixel).
inline constexpr long long MaxImagePixels = 64000000;
// "W × H pixels" for a PNG, JPEG, GIF, BMP or WebP file whose header names more pixels than
// MaxImagePixels; empty for any other file (one whose header cannot be read is left to the reader).
std::string OversizedImage(const std::string& path);
// "/" + the part of `full` after `folder`: the path from the typst root.
std::string RootRelative(const std::string& full, const std::string& folder);

}  // namespace doctext
