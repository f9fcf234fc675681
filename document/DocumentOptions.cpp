// Document options in the front matter (keys, defaults, quoting, checks, read, write); its one reading per render.

#include "document/DocumentOptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "base/TextUtil.h"
#include "engine/CalcError.h"
#include "interpreter/DocumentMetadata.h"

namespace {

// Turns front-matter lines of the form "key: value" into a TDocumentOptions and back. Reading
// starts from DefaultDocumentOptions, lets each recognised line override one field through
// UnquoteOptionValue and StoreOption, then validates the whole record. Writing validates first,
// turns the record into key and text pairs with OptionEntries, and puts the resulting lines in
// front of the unchanged body. One key set decides which lines are options, so lines with other
// keys are skipped on reading and kept on writing. Problems found here are raised through Fail
// with a message meant for the user.
[[noreturn]] void Fail(const std::string& message) { throw ECalcError(message); }

// These 15 keys and three for each of the 12 styles make up the 51 option keys. A key added here
// also needs a branch in StoreOption and an entry in OptionEntries, or it would be recognised but
// not stored or written.
const char* const FixedOptionKeys[] = {
    "margin-top",    "margin-bottom",   "margin-left",           "margin-right",
    "header-line-1", "header-line-2",   "header-line-3",         "footer-line-1",
    "footer-line-2", "header-image",    "header-image-position", "header-image-width",
    "header-image-height", "header-rule", "footer-rule"};

std::string FontKey(int style, const char* part) {
  return "font-" + std::string(DocumentStyleKeys[static_cast<std::size_t>(style)]) + "-" + part;
}

const std::set<std::string, std::less<>>& OptionKeySet() {
  // Built once, on the first call. The transparent std::less<> lets IsDocumentOptionKey look up a
  // string_view without making a string.
  static const std::set<std::string, std::less<>> keys = [] {
    std::set<std::string, std::less<>> s(std::begin(FixedOptionKeys), std::end(FixedOptionKeys));
    for (int style = 0; style < DocumentStyleCount; ++style)
      for (const char* part : {"family", "size", "color"}) s.insert(FontKey(style, part));
    return s;
  }();
  return keys;
}

double ParseOptionNumber(const std::string& key, const std::string& value) {
  std::string_view s = value;
  // from_chars accepts no leading "+", so it is dropped first.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  double result = 0;
  // Digits after the sign: "inf" and "nan" are no decimal numbers, signed or not.
  const std::string_view digits = !s.empty() && s[0] == '-' ? s.substr(1) : s;
  bool ok = !digits.empty() && (digits[0] == '.' || (digits[0] >= '0' && digits[0] <= '9'));
  if (ok) {
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), result);
    // The number must use up the whole text: "12,5" stops at the comma and "12mm" at the "m", and
    // both are refused.
    ok = ec == std::errc() && ptr == s.data() + s.size();
  }
  if (!ok) Fail(key + ": enter a number using a decimal point.");
  return result;
}

bool ParseOptionBoolean(const std::string& key, const std::string& value) {
  if (value == "true") return true;
  if (value == "false") return false;
  Fail(key + " must be true or false.");
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Stores one option value by key; font keys are "font-" + style key + "-" + part.
void StoreOption(TDocumentOptions& o, const std::string& key, const std::string& value) {
  if (key == "margin-top") o.MarginTop = ParseOptionNumber(key, value);
  else if (key == "margin-bottom") o.MarginBottom = ParseOptionNumber(key, value);
  else if (key == "margin-left") o.MarginLeft = ParseOptionNumber(key, value);
  else if (key == "margin-right") o.MarginRight = ParseOptionNumber(key, value);
  else if (key == "header-line-1") o.HeaderLines[0] = value;
  else if (key == "header-line-2") o.HeaderLines[1] = value;
  else if (key == "header-line-3") o.HeaderLines[2] = value;
  else if (key == "footer-line-1") o.FooterLines[0] = value;
  else if (key == "footer-line-2") o.FooterLines[1] = value;
  else if (key == "header-image") o.HeaderImage = value;
  else if (key == "header-image-position") o.HeaderImagePosition = LowerAscii(value);
  else if (key == "header-image-width") o.HeaderImageWidth = ParseOptionNumber(key, value);
  else if (key == "header-image-height") o.HeaderImageHeight = ParseOptionNumber(key, value);
  else if (key == "header-rule") o.HeaderRule = ParseOptionBoolean(key, value);
  else if (key == "footer-rule") o.FooterRule = ParseOptionBoolean(key, value);
  else {
    // Reached when no fixed key matched. OptionsOf passes only keys that OptionLineKey accepted,
    // so one of the styles will match.
    for (int style = 0; style < DocumentStyleCount; ++style) {
      TFontOptions& font = o.Fonts[static_cast<std::size_t>(style)];
      if (key == FontKey(style, "family")) font.Family = value;
      else if (key == FontKey(style, "size")) font.Size = ParseOptionNumber(key, value);
      else if (key == FontKey(style, "color")) font.Color = LowerAscii(value);
      else continue;
      return;
    }
  }
}

// Key text before the first ":" of a front-matter line, or "" without one.
bool OptionLineKey(const std::string& line, std::string& key) {
  // The first colon ends the key, so a value may hold colons itself, as in header-line-1: Ref: 7.
  std::size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  key = TrimText(std::string_view(line).substr(0, colon));
  return IsDocumentOptionKey(key);
}

}  // namespace

TDocumentOptions DefaultDocumentOptions() {
  // Value initialisation leaves the header and footer lines and the image path empty and both
  // rules off; only the other fields need setting below.
  TDocumentOptions o{};
  o.MarginTop = o.MarginBottom = o.MarginLeft = o.MarginRight = 20;
  o.HeaderImagePosition = "left";
  o.HeaderImageWidth = 30;
  o.HeaderImageHeight = 12;
  // The rows follow the order of TDocumentStyle, because the loop below uses the style number as
  // the index; the math font, for example, has to stay in the row of dsMath. A new style needs a
  // row at the matching place.
  static const struct {
    const char* Family;
    const char* Color;
    double Size;
  } defaults[DocumentStyleCount] = {
      {"DejaVu Sans", "#183248", 30}, {"DejaVu Sans", "#183248", 16},
      {"DejaVu Sans", "#000000", 18}, {"DejaVu Sans", "#000000", 14},
      {"DejaVu Sans", "#000000", 11}, {"DejaVu Sans", "#000000", 10},
      {"DejaVu Sans", "#000000", 10}, {"DejaVu Sans", "#000000", 10},
      {"DejaVu Sans", "#526070", 9},  {"DejaVu Sans", "#526070", 9},
      {"New Computer Modern Math", "#000000", 12}, {"DejaVu Sans", "#526070", 9}};
  for (int style = 0; style < DocumentStyleCount; ++style)
    o.Fonts[static_cast<std::size_t>(style)] = {defaults[style].Family, defaults[style].Color, defaults[style].Size};
  return o;
}

double PageTextWidthMm(const TDocumentOptions& options, bool landscape) {
  // With the default margins of 20 mm this gives 170 upright and 257 in landscape. The margins are
  // taken as given, without a range check.
  return (landscape ? 297 : 210) - options.MarginLeft - options.MarginRight;
}

bool IsDocumentOptionKey(std::string_view key) { return OptionKeySet().count(key) > 0; }

std::string QuoteOptionValue(const std::string& s) {
  std::string r = "\"";
  for (char ch : s) {
    // Unsigned, so that UTF-8 bytes of 128 and above do not turn negative and fall into the
    // control-character case below.
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': r += "\\\""; break;
      case '\\': r += "\\\\"; break;
      case '\b': r += "\\b"; break;
      case '\t': r += "\\t"; break;
      case '\n': r += "\\n"; break;
      case '\f': r += "\\f"; break;
      case '\r': r += "\\r"; break;
      default:
        if (c < 32) r += FormatText("\\u%04X", static_cast<unsigned>(c));
        else r += ch;
    }
  }
  return r + "\"";
}

std::string UnquoteOptionValue(const std::string& raw) {
  std::string v = TrimText(raw);
  // Returns early because the tests below look at the first character. An empty value is valid for
  // a text option, while ParseOptionNumber refuses it for a numeric one.
  if (v.empty()) return v;
  if (v[0] == '"') {
    nlohmann::json value;
    try {
      // The parser wants the whole text to be one JSON value, so anything after the closing quote
      // is an error too.
      value = nlohmann::json::parse(v);
    } catch (const nlohmann::json::exception&) {
      // The reader's own text names its internals, not the user's mistake.
      Fail("Document option value is not a valid JSON string.");
    }
    if (!value.is_string()) Fail("Document options require text values.");
    return value.get<std::string>();
  }
  if (v[0] == '\'') {
    // A lone quote is both first and last character, so the size is tested as well; otherwise
    // v.size() - 2 below would wrap around.
    if (v.size() < 2 || v.back() != '\'') Fail("Unclosed document option quotes.");
    // Only the doubled quote is an escape here: 'It''s' gives It's, and a backslash stays a
    // backslash.
    return ReplaceAll(v.substr(1, v.size() - 2), "''", "'");
  }
  return v;
}

std::string FormatOptionNumber(double value) {
  char buffer[64];
  // to_chars ignores the locale, so the separator is a point that ParseOptionNumber can read back.
  // Fifteen digits hide binary rounding: 0.1 + 0.2 is written as 0.3.
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  if (ec != std::errc()) return "0";
  std::string r(buffer, ptr);
  // Negative zero is written like zero, so the two do not count as a change in
  // WriteChangedDocumentOptions.
  return r == "-0" ? "0" : r;
}

void CheckOptionLine(const std::string& text, const std::string& label) {
  // The explicit length of 3 keeps the NUL in the search set; without it the view would end before
  // that character.
  if (text.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos) Fail(label + " must fit on one line.");
}

void CheckOptionRange(const std::string& label, double value, double min, double max) {
  // Both limits are allowed values. NaN needs the isfinite test, since it compares false with
  // either limit.
  if (!std::isfinite(value) || value < min || value > max)
    Fail(label + " must be between " + FormatOptionNumber(min) + " and " + FormatOptionNumber(max) + ".");
}

void ValidateDocumentOptions(const TDocumentOptions& o) {
  CheckOptionRange("Top margin (mm)", o.MarginTop, 0, 90);
  CheckOptionRange("Bottom margin (mm)", o.MarginBottom, 0, 90);
  CheckOptionRange("Left margin (mm)", o.MarginLeft, 0, 90);
  CheckOptionRange("Right margin (mm)", o.MarginRight, 0, 90);
  for (std::size_t i = 0; i < o.HeaderLines.size(); ++i)
    CheckOptionLine(o.HeaderLines[i], "Header line " + std::to_string(i + 1));
  for (std::size_t i = 0; i < o.FooterLines.size(); ++i)
    CheckOptionLine(o.FooterLines[i], "Footer line " + std::to_string(i + 1));
  if (o.HeaderImagePosition != "left" && o.HeaderImagePosition != "center" && o.HeaderImagePosition != "right")
    Fail("Header image position must be left, center or right.");
  CheckOptionRange("Header image width (mm)", o.HeaderImageWidth, 5, 120);
  CheckOptionRange("Header image height (mm)", o.HeaderImageHeight, 1, 80);
  CheckOptionLine(o.HeaderImage, "Header image");
  if (!o.HeaderImage.empty()) {
    // Only a relative path is accepted. Refusing every ":" also rules out drive letters and URL
    // schemes.
    if (o.HeaderImage[0] == '/' || o.HeaderImage.find(':') != std::string::npos)
      Fail("Header image must use a path relative to the document folder.");
    std::size_t start = 0;
    // Compares each part between slashes with "..": "img/../a.png" is refused, while "a..b.png"
    // passes. This looks at the spelling alone and does not touch the disk.
    while (true) {
      std::size_t slash = o.HeaderImage.find('/', start);
      if (o.HeaderImage.substr(start, slash == std::string::npos ? std::string::npos : slash - start) == "..")
        Fail("Header image must stay inside the document folder.");
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
  }
  for (int style = 0; style < DocumentStyleCount; ++style) {
    const TFontOptions& font = o.Fonts[static_cast<std::size_t>(style)];
    std::string label(DocumentStyleLabels[static_cast<std::size_t>(style)]);
    if (TrimText(font.Family).empty()) Fail(label + ": choose a font family.");
    CheckOptionLine(font.Family, label + " font");
    CheckOptionRange(label + " font size (pt)", font.Size, 6, 72);
    // The length is checked first, so the loop can index up to 6. Either letter case passes, since
    // StoreOption and OptionEntries turn the color to lower case.
    bool colorOk = font.Color.size() == 7 && font.Color[0] == '#';
    for (std::size_t i = 1; colorOk && i < 7; ++i) colorOk = IsHexDigit(font.Color[i]);
    if (!colorOk) Fail(label + ": use a color in #RRGGBB format.");
  }
}

namespace {

// The text between the "---" lines of a front matter already read, line ends included.
std::string_view FrontMatterOf(const std::string& documentText, const TFrontMatter& read) {
  // The view points into documentText, which must outlive it, and the offsets hold only for the
  // very text that `read` came from.
  return std::string_view(documentText).substr(read.FrontMatterStart, read.FrontMatterEnd - read.FrontMatterStart);
}

// The defaults overridden by the option lines of a front matter already read, then validated.
TDocumentOptions OptionsOf(const std::string& documentText, const TFrontMatter& read) {
  TDocumentOptions options = DefaultDocumentOptions();
  std::set<std::string> seen;
  for (const std::string& line : SplitTextLines(FrontMatterOf(documentText, read))) {
    std::string key;
    if (!OptionLineKey(line, key)) continue;
    // A repeated key is an error even when both lines hold the same value, so no line silently
    // wins over another.
    if (!seen.insert(key).second) Fail("Duplicate document option: " + key);
    std::string value;
    // Only the unquoting is wrapped, because its messages do not name the key. Those raised by
    // StoreOption already begin with it.
    try {
      value = UnquoteOptionValue(line.substr(line.find(':') + 1));
    } catch (const std::exception& e) {
      Fail(key + ": " + e.what());
    }
    StoreOption(options, key, value);
  }
  // Checked once after all lines, so the defaults that fill in for absent keys are covered as
  // well.
  ValidateDocumentOptions(options);
  return options;
}

}  // namespace

TDocumentOptions ReadDocumentOptions(const std::string& documentText) {
  return OptionsOf(documentText, ReadFrontMatter(documentText));
}

TDocumentFrontMatter ReadDocumentFrontMatter(const std::string& documentText) {
  TFrontMatter read = ReadFrontMatter(documentText);
  // ReadFrontMatter hands these errors back as text instead of raising them, which lets this
  // function fix their order. The options are read between the smath_zero and orientation checks
  // for the same reason; moving a line changes which message a document with several mistakes
  // gives.
  if (!read.DecimalsError.empty()) Fail(read.DecimalsError);
  if (!read.SMathZeroError.empty()) Fail(read.SMathZeroError);
  TDocumentFrontMatter result;
  result.Options = OptionsOf(documentText, read);
  if (!read.OrientationError.empty()) Fail(read.OrientationError);
  result.Meta = std::move(read.Meta);
  result.Decimals = read.Decimals;
  result.SMathZero = read.SMathZero;
  // Any other orientation that passed the check above means upright.
  result.Landscape = read.Orientation == "landscape";
  result.BodyStart = read.BodyStart;
  return result;
}

namespace {

// Every option as its key and the value text written for it, in the fixed order.
std::vector<std::pair<std::string, std::string>> OptionEntries(const TDocumentOptions& o) {
  // The order and number of entries are the same for any record; WriteChangedDocumentOptions
  // relies on this when it compares two lists by index.
  std::vector<std::pair<std::string, std::string>> entries;
  auto text = [&](const std::string& key, const std::string& value) { entries.emplace_back(key, QuoteOptionValue(value)); };
  auto number = [&](const std::string& key, double value) { entries.emplace_back(key, FormatOptionNumber(value)); };
  auto boolean = [&](const std::string& key, bool value) { entries.emplace_back(key, value ? "true" : "false"); };
  number("margin-top", o.MarginTop);
  number("margin-bottom", o.MarginBottom);
  number("margin-left", o.MarginLeft);
  number("margin-right", o.MarginRight);
  text("header-line-1", o.HeaderLines[0]);
  text("header-line-2", o.HeaderLines[1]);
  text("header-line-3", o.HeaderLines[2]);
  text("footer-line-1", o.FooterLines[0]);
  text("footer-line-2", o.FooterLines[1]);
  text("header-image", o.HeaderImage);
  text("header-image-position", o.HeaderImagePosition);
  number("header-image-width", o.HeaderImageWidth);
  number("header-image-height", o.HeaderImageHeight);
  boolean("header-rule", o.HeaderRule);
  boolean("footer-rule", o.FooterRule);
  for (int style = 0; style < DocumentStyleCount; ++style) {
    const TFontOptions& font = o.Fonts[static_cast<std::size_t>(style)];
    text(FontKey(style, "family"), font.Family);
    number(FontKey(style, "size"), font.Size);
    text(FontKey(style, "color"), LowerAscii(font.Color));
  }
  return entries;
}

// The lines as a front matter, followed by the document's body.
std::string JoinFrontMatter(const std::vector<std::string>& lines, const std::string& documentText,
                            const TFrontMatter& read) {
  std::string result = "---\n";
  for (const std::string& line : lines) result += line + "\n";
  result += "---\n";
  // Copies the body from its offset on, byte for byte.
  result.append(documentText, read.BodyStart);
  return result;
}

}  // namespace

std::string WriteDocumentOptions(const std::string& documentText, const TDocumentOptions& o) {
  ValidateDocumentOptions(o);
  const TFrontMatter read = ReadFrontMatter(documentText);
  std::vector<std::string> lines;
  for (const std::string& line : SplitTextLines(FrontMatterOf(documentText, read))) {
    std::string key;
    // Option lines are dropped without their values being read, so a document whose old options
    // are invalid or repeated can still be rewritten. The lines kept stay in order, ahead of the
    // full set.
    if (!OptionLineKey(line, key)) lines.push_back(line);
  }
  for (const auto& [key, value] : OptionEntries(o)) lines.push_back(key + ": " + value);
  return JoinFrontMatter(lines, documentText, read);
}

std::string WriteChangedDocumentOptions(const std::string& documentText, const TDocumentOptions& options) {
  ValidateDocumentOptions(options);
  const TFrontMatter read = ReadFrontMatter(documentText);
  // Unlike WriteDocumentOptions, this reads the old values and so raises on a document whose
  // present options are invalid or repeated.
  const auto before = OptionEntries(OptionsOf(documentText, read));
  const auto after = OptionEntries(options);
  std::vector<std::string> changed; // keys, in the fixed order
  // Compares the written texts, not the numbers, so values that agree to 15 digits and colors that
  // differ only in letter case count as unchanged.
  for (std::size_t i = 0; i < after.size(); ++i)
    if (before[i].second != after[i].second) changed.push_back(after[i].first);
  // Returning the input itself also keeps a document without front matter from gaining an empty
  // one.
  if (changed.empty()) return documentText;
  auto lineOf = [&](const std::string& key) {
    for (const auto& [k, value] : after)
      if (k == key) return key + ": " + value;
    // Not reached for the keys in `changed`, since they were taken from `after`.
    return key;
  };

  std::vector<std::string> lines;
  std::set<std::string> written;
  for (const std::string& line : SplitTextLines(FrontMatterOf(documentText, read))) {
    std::string key;
    // An option line whose value did not change goes to the other branch and keeps its own quoting
    // and spacing.
    if (OptionLineKey(line, key) && std::find(changed.begin(), changed.end(), key) != changed.end()) {
      lines.push_back(lineOf(key));
      written.insert(key);
    } else {
      lines.push_back(line);
    }
  }
  // Changed keys without a line of their own go last: raising the top margin from the default 20
  // to 25 in a document that lacks the key appends "margin-top: 25".
  for (const std::string& key : changed)
    if (!written.count(key)) lines.push_back(lineOf(key));
  return JoinFrontMatter(lines, documentText, read);
}
