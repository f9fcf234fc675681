#pragma once
// Front matter of a .calc document: the document information keys and the
// decimals, orientation and smath_zero settings.

#include <cstddef>
#include <string>

struct TDocumentMetadata {
  std::string Title;
  std::string Subtitle;
  std::string Author;
  std::string Date;
  std::string Project;
  std::string Company;
  std::string Revision;
  std::string Client;
  std::string CoverImage;
  std::string ClientImage;
  std::string Language = "en";
  bool HasCover = false;
};

// Reads the front matter. FrontMatter is the text between the "---" lines
// (line ends included), Body the text after the closing line; without a front
// matter FrontMatter is empty and Body the whole text.
void ParseDocumentMetadata(const std::string& documentText, TDocumentMetadata& meta, std::string& body,
                           std::string& frontMatter);

// The document with its information keys rewritten from Meta and the cover
// directive set to Meta.HasCover.
std::string WriteDocumentMetadata(const std::string& documentText, const TDocumentMetadata& meta);

// -1 for auto or absent, else 0 to 12.
int ReadDecimalsSetting(const std::string& documentText);
// Decimals -1 writes auto.
std::string WriteDecimalsSetting(const std::string& documentText, int decimals);

// "portrait" or "landscape"; "portrait" when absent.
std::string ReadOrientationSetting(const std::string& documentText);
std::string WriteOrientationSetting(const std::string& documentText, const std::string& orientation);

// False when absent; the last smath_zero line wins.
bool ReadSMathZeroSetting(const std::string& documentText);

// One of the eleven information keys (case-sensitive).
bool IsMetadataKey(const std::string& key);

// A value in plain, single-quoted or JSON string form, decoded.
std::string ParseMetadataValue(const std::string& text);

// Value as a JSON string literal.
std::string QuoteMetadataValue(const std::string& value);

// The line starting at Pos (0-based); Pos moves past its line end (CR, LF or CRLF).
std::string ReadMetadataLine(const std::string& text, std::size_t& pos);
