#pragma once
// Markdown image references with an optional width option:
// ![caption](path) or ![caption](path){width=50%}.
// Positions are 0-based byte offsets into the line.

#include <cstddef>
#include <string>
#include <vector>

struct TImageReference {
  std::size_t Start = 0;   // offset of the "!" of "!["
  std::size_t EndPos = 0;  // offset of the last character: ")" or the "}" of the option
  std::string Alt;         // text between "![" and "](", as written
  std::string Path;        // text between "](" and ")", relative to the file's folder
  std::string Width;       // normalised; "85%" without option
  bool HasWidth = false;
};
using TImageReferences = std::vector<TImageReference>;

// "80MM" -> "80mm", "2.50 cm" -> "2.5cm"; raises the width messages.
std::string NormalizeImageWidth(const std::string& text);

// The width in mm of a width NormalizeImageWidth has written; a percentage is one of textWidthMm.
double ImageWidthMm(const std::string& width, double textWidthMm);

// True and the reference when one starts at `pos`; raises the option and width
// messages for a malformed width option.
bool TryParseImageReference(const std::string& line, std::size_t pos, TImageReference& ref);

// The reference whose span holds `column`, else the only reference of the line.
bool FindImageReferenceAt(const std::string& line, std::size_t column, TImageReference& ref);

// `line` with the width option of `ref` set to the normalised `width`.
std::string SetImageReferenceWidth(const std::string& line, const TImageReference& ref,
                                   const std::string& width);

// True and all references when the line holds image references only,
// separated by "|" (blanks and tabs around them allowed).
bool ParseImageRow(const std::string& line, TImageReferences& refs);
