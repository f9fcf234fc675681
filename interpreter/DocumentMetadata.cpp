// Front matter read and written: information fields and their quoting, decimals, orientation, smath_zero.

#include "interpreter/DocumentMetadata.h"
#include "base/TextUtil.h"

#include <nlohmann/json.hpp>

#include <array>
#include <set>
#include "engine/CalcError.h"
#include <vector>

#include "interpreter/BlockSyntax.h"

namespace {

// Reads and rewrites the block between two "---" lines at the top of a document. ReadFrontMatter
// does the single parse that the other readers and writers start from: it fills the information
// fields, notes the settings and records where block and body lie. Writers check their input, copy
// the lines they do not own, add their own and append the body. Nothing is kept between calls, so
// each call parses the text again. A malformed block raises from every function that reads it,
// while a bad setting raises only from that setting's own reader.
const char kByteOrderMark[] = "\xEF\xBB\xBF";

// Lines with these keys are dropped by WriteDocumentMetadata and rebuilt from the fields. A new
// key therefore also needs a branch in FieldOf and a line in that writer, or saving a document
// would lose its value.
const std::array<const char*, 11> kMetadataKeys = {"title",   "subtitle", "author",      "date",
                                                   "project", "company",  "revision",    "client",
                                                   "cover-image", "client-image", "language"};

[[noreturn]] void MetadataError(const std::string& message) { throw ECalcError(message); }

// Compares the first three bytes; a text shorter than that simply does not match.
bool StartsWithByteOrderMark(const std::string& text) { return text.compare(0, 3, kByteOrderMark) == 0; }

// Where the body to write under a new front matter starts. A new front matter goes on top of a
// document without one; its byte-order mark would otherwise end up at the start of the first body line.
size_t BodyStartBelowNewFrontMatter(const std::string& documentText, const TFrontMatter& read) {
  // BodyStart is 0 only when no front matter was found, so the result is 3 for a marked document
  // without one and otherwise the body position already read.
  return read.BodyStart == 0 && StartsWithByteOrderMark(documentText) ? 3 : read.BodyStart;
}

// The text between the "---" lines, line ends included.
std::string FrontMatterText(const std::string& documentText, const TFrontMatter& read) {
  // Without a front matter both positions are 0 and the result is empty.
  return documentText.substr(read.FrontMatterStart, read.FrontMatterEnd - read.FrontMatterStart);
}

// Returns a pointer into `meta`, valid only as long as that object, or nullptr for a key that is
// no information field. The match is case-sensitive.
std::string* FieldOf(TDocumentMetadata& meta, const std::string& key) {
  if (key == "title") return &meta.Title;
  if (key == "subtitle") return &meta.Subtitle;
  if (key == "author") return &meta.Author;
  if (key == "date") return &meta.Date;
  if (key == "project") return &meta.Project;
  if (key == "company") return &meta.Company;
  if (key == "revision") return &meta.Revision;
  if (key == "client") return &meta.Client;
  if (key == "cover-image") return &meta.CoverImage;
  if (key == "client-image") return &meta.ClientImage;
  if (key == "language") return &meta.Language;
  return nullptr;
}

// Returns the lower-case form, so "PT" is stored and written as "pt".
std::string CheckedLanguage(const std::string& value) {
  std::string lang = LowerAscii(value);
  if (lang != "en" && lang != "pt" && lang != "es") MetadataError("language must be en, pt or es.");
  return lang;
}

// Key of a front-matter line: the trimmed text before its first ":"; false without one.
bool LineKey(const std::string& line, std::string& key, std::string& rest) {
  size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  key = TrimText(line.substr(0, colon));
  rest = line.substr(colon + 1);
  return true;
}

// Replaces one setting: every line with `key` is left out and `newLine`, given without a line end,
// becomes the last line of the block. Because ReadFrontMatter only notes problems of settings, an
// invalid or duplicated setting can be overwritten here, and the duplicates go with it.
std::string WriteSetting(const std::string& documentText, const std::string& key, const std::string& newLine) {
  const TFrontMatter read = ReadFrontMatter(documentText);
  std::string result = "---\n";
  for (const std::string& line : SplitTextLines(FrontMatterText(documentText, read))) {
    std::string lineKey;
    std::string rest;
    // Lines without a colon, such as blank ones, have no key and are kept as they stand.
    if (LineKey(line, lineKey, rest) && lineKey == key) continue;
    result += line;
    result += '\n';
  }
  result += newLine;
  result += "\n---\n";
  result.append(documentText, BodyStartBelowNewFrontMatter(documentText, read));
  return result;
}

}  // namespace

bool IsMetadataKey(const std::string& key) {
  for (const char* k : kMetadataKeys)
    if (key == k) return true;
  return false;
}

// At the end of the text this returns "" and leaves `pos` unchanged, just like an empty last line
// would look, so a loop over lines must test `pos` itself.
std::string ReadMetadataLine(const std::string& text, std::size_t& pos) {
  size_t start = pos;
  while (pos < text.size() && text[pos] != '\r' && text[pos] != '\n') ++pos;
  std::string line = text.substr(start, pos - start);
  // Two separate tests let CRLF count as one line end while a lone CR or a lone LF also ends the
  // line.
  if (pos < text.size() && text[pos] == '\r') ++pos;
  if (pos < text.size() && text[pos] == '\n') ++pos;
  return line;
}

std::string ParseMetadataValue(const std::string& text) {
  const std::string v = TrimText(text);
  if (v.empty()) return v;
  // The opening character picks the form: a double quote means JSON, a single quote means
  // doubled-quote escaping, anything else is taken literally after trimming.
  if (v[0] == '"') {
    nlohmann::json parsed;
    try {
      // The whole trimmed value must be one JSON text, so characters after the closing quote raise
      // too.
      parsed = nlohmann::json::parse(v);
    } catch (const nlohmann::json::exception&) {
      MetadataError("Metadata value is not a valid JSON string.");
    }
    if (!parsed.is_string()) MetadataError("Metadata value must be text");
    return parsed.get<std::string>();
  }
  if (v[0] == '\'') {
    // The size test rejects a lone quote, which would otherwise serve as both opening and closing
    // one.
    if (v.size() < 2 || v.back() != '\'') MetadataError("Unclosed metadata quotes");
    std::string inner = v.substr(1, v.size() - 2);
    std::string result;
    result.reserve(inner.size());
    for (size_t i = 0; i < inner.size(); ++i) {
      result += inner[i];
      // Skips the second quote of a pair: 'it''s' gives it's. A single quote standing alone inside
      // is kept.
      if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
    }
    return result;
  }
  return v;
}

// ParseMetadataValue undoes this escaping through its JSON branch, so quotes, backslashes and
// control characters survive on a single line.
std::string QuoteMetadataValue(const std::string& value) {
  static const char hex[] = "0123456789ABCDEF";
  std::string result = "\"";
  for (char c : value) {
    // The unsigned value matters where char is signed: a UTF-8 byte such as 0xC3 would be negative
    // there and pass the control character test below.
    const unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': result += "\\\""; break;
      case '\\': result += "\\\\"; break;
      case '\b': result += "\\b"; break;
      case '\t': result += "\\t"; break;
      case '\n': result += "\\n"; break;
      case '\f': result += "\\f"; break;
      case '\r': result += "\\r"; break;
      default:
        if (u < 0x20) {
          result += "\\u00";
          result += hex[u >> 4];
          result += hex[u & 15];
        } else {
          result += c;
        }
    }
  }
  result += '"';
  return result;
}

namespace {

// The settings of one front-matter line, as written (not trimmed). After a setting's first
// problem its later lines are not looked at: its reader raises that problem.
void ReadSettingLine(const std::string& line, TFrontMatter& read, bool& decimalsSeen, bool& orientationSeen) {
  std::string key;
  std::string rest;
  if (!LineKey(line, key, rest)) return;
  // A setting's problem is stored and not thrown, so a document with a bad decimals line can still
  // have its title or orientation read.
  if (key == "decimals" && read.DecimalsError.empty()) {
    if (decimalsSeen) {
      read.DecimalsError = "Duplicate metadata field: decimals";
      return;
    }
    decimalsSeen = true;
    const std::string v = TrimText(rest);
    if (v == "auto") {
      read.Decimals = -1;
      return;
    }
    // At most two digits are let through, which keeps std::stoi in range. "07" reads as 7; "-1"
    // and "100" fail, leaving n at -1 and so raising the range message.
    bool digits = !v.empty() && v.size() <= 2;
    for (char c : v) digits = digits && c >= '0' && c <= '9';
    const int n = digits ? std::stoi(v) : -1;
    if (n < 0 || n > 12) read.DecimalsError = "decimals must be auto or an integer between 0 and 12.";
    read.Decimals = n;
  } else if (key == "orientation" && read.OrientationError.empty()) {
    if (orientationSeen) {
      read.OrientationError = "Duplicate metadata field: orientation";
      return;
    }
    orientationSeen = true;
    try {
      // Orientation accepts quoted values in any letter case, unlike decimals and smath_zero,
      // which take the bare text only.
      read.Orientation = LowerAscii(ParseMetadataValue(rest));
    } catch (const ECalcError& e) {
      read.OrientationError = e.what();
      return;
    }
    if (read.Orientation != "portrait" && read.Orientation != "landscape")
      read.OrientationError = "orientation must be portrait or landscape.";
  } else if (key == "smath_zero" && read.SMathZeroError.empty()) {
    const std::string v = TrimText(rest);
    if (v != "true" && v != "false") read.SMathZeroError = "smath_zero must be true or false";
    read.SMathZero = v == "true";
  }
}

}  // namespace

TFrontMatter ReadFrontMatter(const std::string& documentText) {
  TFrontMatter read;
  // The cover flag comes from the document text, not from a key, so it is set even when the
  // function returns early for want of a front matter.
  read.Meta.HasCover = HasCoverDirective(documentText);
  size_t pos = StartsWithByteOrderMark(documentText) ? 3 : 0;
  if (TrimText(ReadMetadataLine(documentText, pos)) != "---") return read;
  // The three positions are byte offsets into documentText. For "---\ntitle: A\n---\nx" the block
  // starts at 4 and ends at 13, and the body starts at 17.
  read.FrontMatterStart = pos;
  std::set<std::string> seen;
  bool decimalsSeen = false;
  bool orientationSeen = false;
  for (;;) {
    // Tested before each read, so a closing "---" that ends the text without a line end is still
    // accepted.
    if (pos >= documentText.size()) MetadataError("Missing closing --- in metadata");
    const size_t lineStart = pos;
    const std::string line = ReadMetadataLine(documentText, pos);
    const std::string t = TrimText(line);
    if (t == "---") {
      read.FrontMatterEnd = lineStart;
      break;
    }
    ReadSettingLine(line, read, decimalsSeen, orientationSeen);
    if (t.empty() || t[0] == '#') continue;
    const size_t colon = t.find(':');
    if (colon == std::string::npos || colon == 0) MetadataError("Metadata: use key: value");
    const std::string key = TrimText(t.substr(0, colon));
    std::string* field = FieldOf(read.Meta, key);
    // Settings and unknown keys leave here, so the duplicate check below covers the information
    // keys alone.
    if (field == nullptr) continue;
    if (!seen.insert(key).second) MetadataError("Duplicate metadata field: " + key);
    std::string value = ParseMetadataValue(t.substr(colon + 1));
    // A JSON value can hold an escaped line feed, which appears only after decoding.
    if (value.find('\n') != std::string::npos) MetadataError("Metadata values must be single-line strings");
    if (key == "language") value = CheckedLanguage(value);
    *field = std::move(value);
  }
  read.BodyStart = pos;
  return read;
}

void ParseDocumentMetadata(const std::string& documentText, TDocumentMetadata& meta, std::string& body,
                           std::string& frontMatter) {
  // Parsing comes first, so the output arguments stay untouched if it raises.
  TFrontMatter read = ReadFrontMatter(documentText);
  meta = std::move(read.Meta);
  frontMatter.assign(documentText, read.FrontMatterStart, read.FrontMatterEnd - read.FrontMatterStart);
  body.assign(documentText, read.BodyStart);
}

std::string WriteDocumentMetadata(const std::string& documentText, const TDocumentMetadata& meta) {
  const TFrontMatter read = ReadFrontMatter(documentText);
  std::string kept;
  // Keeps settings, comments, blank lines and unknown keys in their order; they follow the
  // rewritten information keys.
  for (const std::string& line : SplitTextLines(FrontMatterText(documentText, read))) {
    std::string key;
    std::string rest;
    if (LineKey(line, key, rest) && IsMetadataKey(key)) continue;
    kept += line;
    kept += '\n';
  }
  std::string lang = TrimText(meta.Language);
  // Written without quotes, which is fine because only three plain codes pass the check.
  lang = lang.empty() ? "en" : CheckedLanguage(lang);
  std::string result = "---\n";
  result += "title: " + QuoteMetadataValue(meta.Title) + "\n";
  result += "subtitle: " + QuoteMetadataValue(meta.Subtitle) + "\n";
  result += "author: " + QuoteMetadataValue(meta.Author) + "\n";
  result += "date: " + QuoteMetadataValue(meta.Date) + "\n";
  result += "language: " + lang + "\n";
  // These fields are left out when empty, while title, subtitle, author and date are written even
  // when empty.
  const std::pair<const char*, const std::string*> optional[] = {
      {"project", &meta.Project},         {"company", &meta.Company},    {"revision", &meta.Revision},
      {"client", &meta.Client},           {"cover-image", &meta.CoverImage},
      {"client-image", &meta.ClientImage}};
  for (const auto& [key, value] : optional)
    if (!value->empty()) result += std::string(key) + ": " + QuoteMetadataValue(*value) + "\n";
  result += kept;
  result += "---\n";
  result += SetCoverDirective(documentText.substr(BodyStartBelowNewFrontMatter(documentText, read)), meta.HasCover);
  return result;
}

int ReadDecimalsSetting(const std::string& documentText) {
  const TFrontMatter read = ReadFrontMatter(documentText);
  if (!read.DecimalsError.empty()) MetadataError(read.DecimalsError);
  return read.Decimals;
}

std::string WriteDecimalsSetting(const std::string& documentText, int decimals) {
  // -1 is the value for auto, the same one ReadDecimalsSetting returns.
  if (decimals < -1 || decimals > 12) MetadataError("Decimal places must be between 0 and 12, or Auto.");
  return WriteSetting(documentText, "decimals",
                      decimals == -1 ? std::string("decimals: auto") : "decimals: " + std::to_string(decimals));
}

std::string ReadOrientationSetting(const std::string& documentText) {
  const TFrontMatter read = ReadFrontMatter(documentText);
  if (!read.OrientationError.empty()) MetadataError(read.OrientationError);
  return read.Orientation;
}

std::string WriteOrientationSetting(const std::string& documentText, const std::string& orientation) {
  // Case and surrounding blanks are forgiven here, but quotes are not removed as they are on
  // reading.
  const std::string o = LowerAscii(TrimText(orientation));
  if (o != "portrait" && o != "landscape") MetadataError("orientation must be portrait or landscape.");
  return WriteSetting(documentText, "orientation", "orientation: " + o);
}

bool ReadSMathZeroSetting(const std::string& documentText) {
  const TFrontMatter read = ReadFrontMatter(documentText);
  // After a bad smath_zero line the later ones are ignored, so a valid line further down does not
  // clear the problem.
  if (!read.SMathZeroError.empty()) MetadataError(read.SMathZeroError);
  return read.SMathZero;
}
