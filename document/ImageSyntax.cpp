// Image references found in a prose line, their width option normalised, in mm, and written back.

#include "document/ImageSyntax.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include "engine/CalcError.h"

#include "base/TextUtil.h"
#include "document/DocumentOptions.h"

namespace {

// Turns image references in a line of text into offsets and strings, and writes a new width back
// into the same line. TryParseImageReference is the one parser: the search by column and the row
// check both call it and go on from EndPos + 1, so text inside a reference is not read a second
// time. Widths pass through NormalizeImageWidth both on reading and on writing, which gives
// ImageWidthMm a lower-case unit directly behind the number. A missing reference is a false
// return, but a malformed width option throws ECalcError through the callers, so both outcomes
// need handling.
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A decimal number with "." as separator and an optional exponent, whole text.
bool ReadDecimal(const std::string& text, double& value) {
  std::string_view s = text;
  // from_chars takes a leading minus but no plus, so one plus is dropped first: "+5" reads as 5.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  // from_chars would also read words such as "inf" and "nan"; asking for a digit, point or minus
  // first turns these away, and an empty text with them.
  if (s.empty() || !(s[0] == '-' || s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return false;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The pointer test demands that the whole text was used: "8,5" stops at the comma and fails. The
  // error test turns away a number outside the range of double.
  return ec == std::errc() && ptr == s.data() + s.size();
}

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string NormalizeImageWidth(const std::string& text) {
  std::string s = TrimText(text);
  // The unit is gathered from the end, so "2.50 cm" splits into "2.50 " and "cm", and the second
  // trim takes the blank between them. A text of letters alone leaves an empty number.
  std::size_t split = s.size();
  while (split > 0 && (s[split - 1] == '%' || IsAsciiLetter(s[split - 1]))) --split;
  std::string number = TrimText(s.substr(0, split));
  std::string unit = LowerAscii(s.substr(split));
  // The loop above also gathers endings such as "%%" or "mm%", and nothing at all for a bare "50";
  // comparing the whole unit rejects these.
  if (unit != "%" && unit != "mm" && unit != "cm" && unit != "in" && unit != "pt")
    throw ECalcError("Use a width such as 50%, 80mm, 8cm, 3in or 240pt.");
  double value = 0;
  // Zero and negative numbers fail here. Writing the test as !(value > 0) makes it hold for NaN
  // too.
  if (!ReadDecimal(number, value) || !std::isfinite(value) || !(value > 0)) {
    // The comma is replaced only to choose the message, as both ways out of this block throw.
    // "8,5cm" gets the hint about the point, while "1,000.5cm" becomes "1.000.5", still does not
    // read, and gets the general message.
    std::string pointed = number;
    std::replace(pointed.begin(), pointed.end(), ',', '.');
    if (pointed != number && ReadDecimal(pointed, value) && std::isfinite(value) && value > 0)
      throw ECalcError("Image width must use a point as the decimal separator, such as 8.5cm.");
    throw ECalcError("Image width must be a positive number.");
  }
  // Only a percentage has an upper limit, and exactly 100% passes; a length may exceed the text
  // width.
  if (unit == "%" && value > 100)
    throw ECalcError("Percentage width must be between 0% and 100%.");
  return FormatOptionNumber(value) + unit;
}

double ImageWidthMm(const std::string& width, double textWidthMm) {
  // Splits as NormalizeImageWidth does but neither trims nor changes case, so the text must
  // already be in the normalised form: "80 mm" leaves "80 " as the number, which does not read,
  // and the result is 0.
  std::size_t split = width.size();
  while (split > 0 && (width[split - 1] == '%' || IsAsciiLetter(width[split - 1]))) --split;
  double number = 0;
  if (!ReadDecimal(width.substr(0, split), number)) return 0;
  const std::string unit = width.substr(split);
  // With a text width of 160 mm, "50%" gives 50 * 160 / 100 = 80 mm.
  if (unit == "%") return number * textWidthMm / 100;
  if (unit == "cm") return number * 10;
  if (unit == "in") return number * 25.4;
  // A point is 1/72 inch and an inch 25.4 mm, so "240pt" gives about 84.67 mm.
  if (unit == "pt") return number * 25.4 / 72;
  // Millimetres need no conversion and end here; so would a unit that none of the tests above
  // knows.
  return number;
}

bool TryParseImageReference(const std::string& line, std::size_t pos, TImageReference& ref) {
  // The reset comes first so that a false return leaves an empty reference and nothing of an
  // earlier search.
  ref = TImageReference{};
  // The range test has to stand before compare, which throws std::out_of_range for a position past
  // the end of the line.
  if (pos >= line.size() || line.compare(pos, 2, "![") != 0) return false;
  // The caption runs to the first "](", so a lone "]" inside it is kept as text.
  std::size_t bracket = line.find("](", pos + 2);
  if (bracket == std::string::npos) return false;
  // The first ")" ends the path, so a path cannot hold one itself.
  std::size_t paren = line.find(')', bracket + 2);
  if (paren == std::string::npos) return false;
  ref.Start = pos;
  ref.EndPos = paren;
  // For "![cap](a.png)" at offset 0, bracket is 5 and paren is 12: the caption is 3 characters
  // from offset 2, the path 5 characters from offset 7.
  ref.Alt = line.substr(pos + 2, bracket - pos - 2);
  ref.Path = line.substr(bracket + 2, paren - bracket - 2);
  ref.Width = "85%";
  ref.HasWidth = false;
  // The option must follow the ")" directly. With a blank between them the "{" is ordinary text
  // and the reference keeps its default width.
  if (paren + 1 < line.size() && line[paren + 1] == '{') {
    std::size_t brace = line.find('}', paren + 2);
    if (brace == std::string::npos) throw ECalcError("Missing closing } in image width.");
    // Blanks just inside the braces are allowed, as in "{ width=50% }".
    std::string option = TrimText(std::string_view(line).substr(paren + 2, brace - paren - 2));
    if (!StartsWith(option, "width=")) throw ECalcError("Image options must use {width=50%}.");
    // The 6 is the length of "width=". What follows is trimmed again by NormalizeImageWidth, so a
    // blank after the equals sign does no harm.
    ref.Width = NormalizeImageWidth(option.substr(6));
    ref.EndPos = brace;
    ref.HasWidth = true;
  }
  return true;
}

bool FindImageReferenceAt(const std::string& line, std::size_t column, TImageReference& ref) {
  TImageReference found, only;
  int count = 0;
  std::size_t pos = 0;
  while ((pos = line.find("![", pos)) != std::string::npos) {
    // A "![" that starts no complete reference is stepped over by its two characters, so the
    // search goes on behind it and always moves forward.
    if (!TryParseImageReference(line, pos, found)) {
      pos += 2;
      continue;
    }
    ++count;
    // Both ends count as inside: a column on the "!" or on the closing bracket selects the
    // reference.
    if (found.Start <= column && column <= found.EndPos) {
      ref = found;
      return true;
    }
    only = found;
    // Going on behind the whole reference keeps a "![" inside its caption from being counted as
    // another one.
    pos = found.EndPos + 1;
  }
  // The column lies in no reference here. A single one is still an unambiguous choice; with two or
  // more the answer is false and ref is emptied.
  if (count == 1) {
    ref = only;
    return true;
  }
  ref = TImageReference{};
  return false;
}

std::string SetImageReferenceWidth(const std::string& line, const TImageReference& ref,
                                   const std::string& width) {
  // Normalising comes first, so an unusable width throws before any text is put together.
  std::string normalized = NormalizeImageWidth(width);
  // EndPos may be the "}" of an old option, so the ")" is worked out from the parts: Start 0,
  // "cap" and "a.png" give 0 + 2 + 3 + 2 + 5 = 12. This holds only when ref was parsed from this
  // same, unchanged line.
  std::size_t paren = ref.Start + 2 + ref.Alt.size() + 2 + ref.Path.size();
  // The tail starts behind EndPos, which drops an old option, so the reference ends up with
  // exactly one.
  return line.substr(0, paren + 1) + "{width=" + normalized + "}" + line.substr(ref.EndPos + 1);
}

bool ParseImageRow(const std::string& line, TImageReferences& refs) {
  refs.clear();
  std::size_t pos = 0;
  auto skipBlanks = [&] {
    while (pos < line.size() && IsBlankOrTab(line[pos])) ++pos;
  };
  while (true) {
    skipBlanks();
    TImageReference ref;
    // A reference must stand at the start and after each "|". An empty line or a trailing "|"
    // therefore leaves pos at the end of the line, where the parse fails, and the line is no row.
    if (!TryParseImageReference(line, pos, ref)) {
      refs.clear();
      return false;
    }
    refs.push_back(ref);
    pos = ref.EndPos + 1;
    skipBlanks();
    if (pos >= line.size()) return true;
    // Any other text between references makes the line no row. The list is cleared so that false
    // never comes with the references read so far.
    if (line[pos] != '|') {
      refs.clear();
      return false;
    }
    ++pos;
  }
}
