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
  bool operator==(const TDocumentMetadata&) const = default;
};

// One reading of a document's front matter: the information keys, the three
// settings, and where the front matter and the body lie in the text. A setting's
// problem is kept here rather than raised, so that each reader raises only the
// problems of what it reads.
struct TFrontMatter {
  TDocumentMetadata Meta;
  int Decimals = -1;
  std::string Orientation = "portrait";
  bool SMathZero = false;
  std::string DecimalsError;  // the first problem of the decimals lines; empty when none
  std::string OrientationError;
  std::string SMathZeroError;
  std::size_t FrontMatterStart = 0;  // text between the "---" lines, line ends included
  std::size_t FrontMatterEnd = 0;
  std::size_t BodyStart = 0;  // 0 without a front matter
};

// Raises the front matter's own messages (its form and the information keys).
TFrontMatter ReadFrontMatter(const std::string& documentText);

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
