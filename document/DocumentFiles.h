#pragma once
// Paths and image files a document refers to: folders, containment checks, image kinds and sizes (internal).

#include <string>

#include "base/FileSystem.h"

namespace docfiles {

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

}  // namespace docfiles
