// Restyling of the DOCX and ODT packages that pandoc writes: the package is unpacked into a folder,
// its XML parts get the page setup, running header and footer, fonts and properties of the document
// options and metadata, and the folder is packed again into the same archive file.
#pragma once

#include <string>

#include <pugixml.hpp>

#include "document/DocumentOptions.h"
#include "interpreter/DocumentMetadata.h"

// Rewrites the archive `package` in place. Its extension (any case) selects the format: ".docx",
// anything else is treated as ODT. `packageDir` is the folder to unpack into (created);
// `documentPath` is the expanded document file name (its folder resolves the header image);
// `workDir` receives the converted header logo. Errors are exceptions with the user's message.
void ApplyOfficeTemplate(const std::string& package, const std::string& packageDir,
                         const std::string& documentPath, const std::string& workDir,
                         const TDocumentOptions& options, const TDocumentMetadata& meta, bool landscape);

// Unpacks `zipFile` into `folder` (created). Entries with absolute names, ".." segments, links or
// special files are refused, and so is an archive that unpacks to more than `maxBytes`.
void UnzipPackage(const std::string& zipFile, const std::string& folder,
                  unsigned long long maxBytes = 1ULL << 30);

// Packs every file below `folder` into a new archive `zipFile` (replacing it). With mimetypeFirst the
// top-level "mimetype" file is the first entry and is stored uncompressed.
void ZipPackageFolder(const std::string& folder, const std::string& zipFile, bool mimetypeFirst);

// Writes the metadata title into "dc:title" and the author into `creatorElement` of the part
// `fileName`, below the root's first child `containerName` (the root itself when that is empty or
// missing).
void SetCoreProperties(const std::string& fileName, const std::string& containerName,
                       const std::string& creatorElement, const TDocumentMetadata& meta);

// Parses a part from disk with whitespace preserved (no DTD, no entity expansion); throws on a
// missing or malformed part.
void LoadXmlDocument(pugi::xml_document& doc, const std::string& fileName);
// Writes the document back as a complete XML document.
void SaveXmlDocument(const pugi::xml_document& doc, const std::string& fileName);

// First direct child named `name` (prefix included), or an empty handle.
pugi::xml_node FindChildElement(pugi::xml_node parent, const std::string& name);
// FindChildElement, or a new last child `name`.
pugi::xml_node EnsureChildElement(pugi::xml_node parent, const std::string& name);
// Adds or overwrites an attribute; the value passes through ToDOMString.
void SetXmlAttribute(pugi::xml_node element, const std::string& name, const std::string& value);

// The text with the characters XML 1.0 forbids removed (C0 controls other than tab, line feed and
// carriage return, surrogates, U+FFFE, U+FFFF and malformed UTF-8), ready for the DOM.
std::string ToDOMString(const std::string& text);

// ToDOMString, then "&" -> "&amp;", "<" -> "&lt;", ">" -> "&gt;", double quote -> "&quot;".
std::string XmlEscape(const std::string& text);

// General number format, up to 15 significant digits, "." as separator (210, 25.875).
std::string OfficeNumberText(double value);

// Creates the file's folder when missing and writes the text as lines ended by a line feed.
void WriteTextFile(const std::string& fileName, const std::string& text);
// Creates the target's folder when missing and copies the bytes.
void CopyPackageFile(const std::string& source, const std::string& dest);

// Geometry shared by the two format restylers, all lengths in millimetres.
struct TOfficePageGeometry {
  std::string PackageFolder;  // with a trailing "/"
  double PageWidthMm = 210;
  double PageHeightMm = 297;
  double TopMarginMm = 0;
  double BottomMarginMm = 0;
  std::string LogoFile;  // empty without a header logo
  double LogoWidthMm = 0;
  double LogoHeightMm = 0;
};

// The format edits, called by ApplyOfficeTemplate after unpacking and before repacking.
void RestyleDocxPackage(const TOfficePageGeometry& page, const TDocumentOptions& options,
                        const TDocumentMetadata& meta, bool landscape);
void RestyleOdtPackage(const TOfficePageGeometry& page, const TDocumentOptions& options,
                       const TDocumentMetadata& meta, bool landscape);

// DOCX pieces: run properties and a one-run paragraph of a font, and the edits of the styles,
// relationships and content-types parts.
std::string DocxRunProperties(const TFontOptions& font);
std::string DocxParagraph(const std::string& text, const TFontOptions& font);
void SetDocxParagraphStyle(pugi::xml_document& styles, const std::string& styleId,
                           const std::string& styleName, const TFontOptions& font);
void AddRelationship(pugi::xml_document& rels, const std::string& id, const std::string& typeWord,
                     const std::string& target);
void AddContentTypeOverride(pugi::xml_document& types, const std::string& partName,
                            const std::string& contentType);

// ODT paragraph style `name` (created below "office:styles" when missing) with the font, and a
// font-face declaration of the family when none exists.
void SetOdtParagraphStyle(pugi::xml_document& styles, const std::string& name,
                          const std::string& displayName, const TFontOptions& font);

// Twips of a length in millimetres (round half to even), used for DOCX page setup and grids.
long long DocxTwips(double mm);
