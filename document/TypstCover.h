#pragma once
// Report cover page in Typst from the front matter and the document options.

#include <string>

#include "document/DocumentOptions.h"
#include "interpreter/DocumentMetadata.h"

// Raises the logo messages ("cover-image: ...", "client-image: ...").
std::string BuildTypstCover(const TDocumentMetadata& meta, const std::string& fileName,
                            bool landscape, const TDocumentOptions& options);

// Empty for an empty text, else one text block ended by a line feed.
std::string CoverText(const std::string& text, const std::string& size, const std::string& weight);

// Empty for an empty value, else the label over the value.
std::string CoverField(const std::string& label, const std::string& value);

// Empty for an empty path, else the image markup; `keyName` prefixes the messages.
std::string CoverLogo(const std::string& path, const std::string& keyName,
                      const std::string& fileName);
