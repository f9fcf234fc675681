// Saved styles: page-layout and font options with their images, kept as editable .calcstyle files
// in the user's styles folder. Images are stored by content (MD5 digest) in "assets" and restored
// into a document's "style-images" folder the same way.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "document/DocumentOptions.h"
#include "interpreter/DocumentMetadata.h"

// A refused style operation; the message is shown to the user unchanged.
class EStyleError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The absolute styles folder without a trailing "/" (it may not exist yet): ZIDAZIVAV_USER_STYLES,
// the resource "styles" folder of a development tree, or the user's data folder + "zidazivav/styles",
// seeded once from the resources. An empty ExePath means the running executable.
std::string StylesFolder(const std::string& exePath = "");

void ValidateStyleName(const std::string& name);

// Accepts only a ".calcstyle" path directly inside the styles folder that is a regular file or
// does not exist yet.
void CheckStylePath(const std::string& path);

// Names (file names less ".calcstyle") and full paths of the regular style files, in folder order.
void ListStyles(std::vector<std::string>& names, std::vector<std::string>& paths);

// Writes a style and returns its path. An empty ExistingPath creates the style Name and never
// replaces a file; otherwise ExistingPath is replaced. Of Meta only the two logo paths are used;
// image paths are relative to DocumentFolder.
std::string SaveStyle(const std::string& name, const TDocumentOptions& options, const TDocumentMetadata& meta,
                      const std::string& documentFolder, const std::string& existingPath);

// Reads a style: Options gets all its options, Meta only CoverImage and ClientImage, pointing to
// copies of the style's images in DocumentFolder. On failure neither record changes.
void LoadStyle(const std::string& path, const std::string& documentFolder, TDocumentOptions& options,
               TDocumentMetadata& meta);

void RenameStyle(const std::string& path, const std::string& newName);

// Deletes the style file; its saved images stay.
void DeleteStyle(const std::string& path);

// Copies the image RelPath (relative to SourceFolder, no link on its way) to
// DestRoot/SubFolder/<md5><ext> unless an equal copy is there; returns "SubFolder/<md5><ext>".
// An empty RelPath gives an empty result.
std::string CopyStyleImage(const std::string& relPath, const std::string& sourceFolder, const std::string& destRoot,
                           const std::string& subFolder);

// The text of a style file: the front matter of an empty document with Options and the two logos.
std::string StyleFileText(const TDocumentOptions& options, const std::string& coverImage,
                          const std::string& clientImage);
