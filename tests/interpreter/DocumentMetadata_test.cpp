// Front matter: information keys in every value form, malformed headers, rewriting, document settings.

#include "interpreter/DocumentMetadata.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// Checks how front matter, the block between two --- lines at the start of a document, is read and
// written back. Reading tests feed whole documents to the parser or to the single setting readers
// and compare values, body and raw header; ParseError and ErrorOf turn exceptions into their
// messages, with "" for success. Writing tests compare the complete new document, since the order
// of lines, the line ends and the untouched lines all count. The last tests tie both sides
// together: one combined reading must agree with the separate parser, and the writers must leave
// the body alone.
std::string ParseError(const std::string& text) {
  TDocumentMetadata meta;
  std::string body;
  std::string front;
  try {
    ParseDocumentMetadata(text, meta, body, front);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Takes any callable and gives its message, so tables and single checks can compare errors as
// plain strings. The callable's own result is thrown away.
template <typename F>
std::string ErrorOf(F f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// The parser needs references for all its results, so locals receive them and are copied only
// where the caller passed a pointer. Errors are not caught here and fail the test.
TDocumentMetadata Parse(const std::string& text, std::string* body = nullptr, std::string* front = nullptr) {
  TDocumentMetadata meta;
  std::string b;
  std::string f;
  ParseDocumentMetadata(text, meta, b, f);
  if (body) *body = b;
  if (front) *front = f;
  return meta;
}

}  // namespace

TEST(DocumentMetadata, ReadsInformationKeysInEveryValueForm) {
  std::string body;
  std::string front;
  // The header mixes a byte-order mark, a CRLF delimiter, a comment with a colon, and plain,
  // single-quoted and JSON-quoted values.
  const std::string text =
      "\xEF\xBB\xBF---\r\n"
      "# a comment: with colon\n"
      "title: Plain # kept\n"
      "subtitle: 'It''s'\n"
      "author: \"Quote \\\" and \\u00e9\"\n"
      "Title: ignored\n"
      "language: PT\n"
      "cover-image: img/cover.png\n"
      "decimals: 3\n"
      "---\n"
      "@cover\nBody\n";
  TDocumentMetadata meta = Parse(text, &body, &front);
  // An unquoted value runs to the end of its line, so the # does not start a comment. The later
  // key Title differs in case and neither replaces this value nor counts as a duplicate.
  EXPECT_EQ(meta.Title, "Plain # kept");
  EXPECT_EQ(meta.Subtitle, "It's");
  EXPECT_EQ(meta.Author, "Quote \" and \xC3\xA9");
  EXPECT_EQ(meta.Language, "pt");
  EXPECT_EQ(meta.CoverImage, "img/cover.png");
  EXPECT_EQ(meta.Date, "");
  EXPECT_TRUE(meta.HasCover);
  EXPECT_EQ(body, "@cover\nBody\n");
  // The raw header leaves out both delimiters but keeps comments and setting lines; 24 and 12 are
  // the lengths of its first and last lines.
  EXPECT_EQ(front.substr(0, 24), "# a comment: with colon\n");
  EXPECT_EQ(front.substr(front.size() - 12), "decimals: 3\n");

  // The first line is not ---, so the later pair of delimiters is ordinary body text and the
  // defaults hold.
  TDocumentMetadata none = Parse("Text\n---\ntitle: x\n---\n", &body, &front);
  EXPECT_EQ(none.Title, "");
  EXPECT_EQ(none.Language, "en");
  EXPECT_EQ(body, "Text\n---\ntitle: x\n---\n");
  EXPECT_EQ(front, "");
  EXPECT_TRUE(Parse("---\n---\n\n@cover\n").HasCover);
}

TEST(DocumentMetadata, MalformedFrontMatter) {
  struct Case {
    std::string text;
    std::string message;
  };
  // A single quote alone counts as opened but not closed. In the line-break case the JSON escape
  // is valid, but it decodes to a newline, which a value may not contain.
  const Case cases[] = {
      {"---\ntitle: x\n", "Missing closing --- in metadata"},
      {"---\n", "Missing closing --- in metadata"},
      {"---\ntitle X\n---\n", "Metadata: use key: value"},
      {"---\n: x\n---\n", "Metadata: use key: value"},
      {"---\ntitle: a\ntitle: b\n---\n", "Duplicate metadata field: title"},
      {"---\ntitle: 'open\n---\n", "Unclosed metadata quotes"},
      {"---\ntitle: '\n---\n", "Unclosed metadata quotes"},
      {"---\ntitle: \"a\\nb\"\n---\n", "Metadata values must be single-line strings"},
      {"---\ntitle: \"a\" 12\n---\n", "Metadata value is not a valid JSON string."},
      {"---\ntitle: \"open\n---\n", "Metadata value is not a valid JSON string."},
      {"---\nlanguage: de\n---\n", "language must be en, pt or es."},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseError(c.text), c.message) << c.text;
  // Quoted digits are a JSON string, so this succeeds; the bare 12 after a closed string in the
  // table does not.
  EXPECT_EQ(ErrorOf([] { ParseMetadataValue("\"12\""); }), "");
  EXPECT_EQ(ParseMetadataValue("  \"x\\/y\"  "), "x/y");
}

TEST(DocumentMetadata, WritesFrontMatterOfEmptyDocument) {
  TDocumentMetadata meta;
  const std::string written = WriteDocumentMetadata("", meta);
  EXPECT_EQ(written,
            "---\n"
            "title: \"\"\n"
            "subtitle: \"\"\n"
            "author: \"\"\n"
            "date: \"\"\n"
            "language: en\n"
            "---\n");
  // Writing again replaces the header instead of putting a second one on top.
  EXPECT_EQ(WriteDocumentMetadata(written, meta), written);
}

TEST(DocumentMetadata, RewritesInformationAndKeepsOtherLines) {
  const std::string text =
      "---\r\n"
      "title: Old\n"
      "# comment\n"
      "orientation: landscape\n"
      "client: Old client\n"
      "margin-left: 20\n"
      "---\n"
      "# Heading\n";
  TDocumentMetadata meta = Parse(text);
  meta.Title = "Tab\there \"q\" \\ \x01 / \xC3\xA9";
  meta.Project = "Bridge";
  // An emptied client removes its old line, whereas empty title, subtitle, author and date are
  // still written as "".
  meta.Client = "";
  // The writer trims and lowers the language before checking it, so this becomes es.
  meta.Language = " ES ";
  meta.HasCover = true;
  const std::string written = WriteDocumentMetadata(text, meta);
  // Information keys come first in a fixed order; the comment and the settings follow in their old
  // order. The cover mark goes in front of the body with a blank line after it.
  EXPECT_EQ(written,
            "---\n"
            "title: \"Tab\\there \\\"q\\\" \\\\ \\u0001 / \xC3\xA9\"\n"
            "subtitle: \"\"\n"
            "author: \"\"\n"
            "date: \"\"\n"
            "language: es\n"
            "project: \"Bridge\"\n"
            "# comment\n"
            "orientation: landscape\n"
            "margin-left: 20\n"
            "---\n"
            "@cover\n\n# Heading\n");
  EXPECT_EQ(Parse(written).Title, meta.Title);
  meta.Language = "fr";
  EXPECT_EQ(ErrorOf([&] { WriteDocumentMetadata(text, meta); }), "language must be en, pt or es.");
  // A byte-order mark of a document without front matter does not end up inside it.
  EXPECT_EQ(WriteDocumentMetadata("\xEF\xBB\xBFtext\n", TDocumentMetadata()).find("\xEF\xBB\xBF"), std::string::npos);
}

TEST(DocumentMetadata, DecimalsOrientationAndZeroSettings) {
  // -1 stands for automatic, whether the setting is missing or says auto.
  EXPECT_EQ(ReadDecimalsSetting("no front matter"), -1);
  EXPECT_EQ(ReadDecimalsSetting("---\ndecimals: 3\n---\n"), 3);
  EXPECT_EQ(ReadDecimalsSetting("---\ndecimals:  12 \n---\n"), 12);
  EXPECT_EQ(ReadDecimalsSetting("---\ndecimals: auto\n---\n"), -1);
  // The value is compared strictly: capitals, quotes, a sign, a decimal point, an empty value and
  // a number above 12 are all refused.
  for (const char* bad : {"Auto", "13", "'3'", "-1", "", "3.0"})
    EXPECT_EQ(ErrorOf([&] { ReadDecimalsSetting(std::string("---\ndecimals: ") + bad + "\n---\n"); }),
              "decimals must be auto or an integer between 0 and 12.")
        << bad;
  EXPECT_EQ(ErrorOf([] { ReadDecimalsSetting("---\ndecimals: 1\ndecimals: 2\n---\n"); }),
            "Duplicate metadata field: decimals");
  EXPECT_EQ(ErrorOf([] { ReadDecimalsSetting("---\ntitle: 'x\n---\n"); }), "Unclosed metadata quotes");

  EXPECT_EQ(ErrorOf([] { WriteDecimalsSetting("", 13); }), "Decimal places must be between 0 and 12, or Auto.");
  // Both old lines go, even the one with a space before its colon, and the new one is added at the
  // end. So writing also clears a duplicate that the reader would refuse.
  EXPECT_EQ(WriteDecimalsSetting("---\ndecimals: 2\ntitle: \"x\"\ndecimals : 4\n---\nbody\n", -1),
            "---\ntitle: \"x\"\ndecimals: auto\n---\nbody\n");
  EXPECT_EQ(WriteDecimalsSetting("body\n", 4), "---\ndecimals: 4\n---\nbody\n");

  EXPECT_EQ(ReadOrientationSetting(""), "portrait");
  // Orientation accepts quotes and any case, unlike decimals, where '3' is an error.
  EXPECT_EQ(ReadOrientationSetting("---\norientation: 'Landscape'\n---\n"), "landscape");
  EXPECT_EQ(ErrorOf([] { ReadOrientationSetting("---\norientation: up\n---\n"); }),
            "orientation must be portrait or landscape.");
  EXPECT_EQ(ErrorOf([] { ReadOrientationSetting("---\norientation: portrait\norientation: portrait\n---\n"); }),
            "Duplicate metadata field: orientation");
  EXPECT_EQ(WriteOrientationSetting("---\norientation: portrait\n# c\n---\n", " LANDSCAPE "),
            "---\n# c\norientation: landscape\n---\n");
  EXPECT_EQ(ErrorOf([] { WriteOrientationSetting("", "sideways"); }), "orientation must be portrait or landscape.");

  EXPECT_FALSE(ReadSMathZeroSetting("---\ntitle: x\n---\n"));
  // A repeated smath_zero is no error and the last value counts, while decimals and orientation
  // refuse a repeat, even of the same value.
  EXPECT_TRUE(ReadSMathZeroSetting("---\nsmath_zero: false\nsmath_zero: true\n---\n"));
  EXPECT_EQ(ErrorOf([] { ReadSMathZeroSetting("---\nsmath_zero: yes\n---\n"); }), "smath_zero must be true or false");
}

// Each setting reader raises the first problem of its own lines and none of another's, while the
// front matter's own problems, wherever they stand, fail every reader.
TEST(DocumentMetadata, EachSettingReaderRaisesItsOwnFirstProblem) {
  struct TCase {
    // Holds only the lines between the delimiters; the loop adds those and a body.
    const char* Front;
    const char* Decimals;     // message, or "" when the reader succeeds
    const char* Orientation;
    const char* SMathZero;
  };
  // These strings must outlive the table, which keeps bare pointers into them.
  const std::string decimalsRange = "decimals must be auto or an integer between 0 and 12.";
  const std::string orientationValue = "orientation must be portrait or landscape.";
  // Lines are judged in order and the first problem counts: 13 followed by 3 gives the range
  // error, but 3 followed by 13 gives the duplicate error, because the second line is refused
  // before its value matters.
  const TCase cases[] = {
      {"decimals: 13\norientation: landscape\nsmath_zero: true\n", decimalsRange.c_str(), "", ""},
      {"decimals: 13\ndecimals: 3\n", decimalsRange.c_str(), "", ""},
      {"decimals: 3\ndecimals: 13\n", "Duplicate metadata field: decimals", "", ""},
      {"orientation: up\ndecimals: 4\nsmath_zero: maybe\n", "", orientationValue.c_str(),
       "smath_zero must be true or false"},
      {"orientation: 'up\norientation: portrait\n", "", "Unclosed metadata quotes", ""},
      {"orientation: \"x\n", "", "Metadata value is not a valid JSON string.", ""},
      {"orientation: portrait\norientation: up\n", "", "Duplicate metadata field: orientation", ""},
      {"smath_zero: yes\nsmath_zero: true\n", "", "", "smath_zero must be true or false"},
      // The front matter's own problems come first, even after a setting's.
      {"decimals: 13\norientation: up\ntitle X\n", "Metadata: use key: value", "Metadata: use key: value",
       "Metadata: use key: value"},
      {"smath_zero: no\ntitle: a\ntitle: b\n", "Duplicate metadata field: title",
       "Duplicate metadata field: title", "Duplicate metadata field: title"},
  };
  for (const TCase& c : cases) {
    const std::string text = "---\n" + std::string(c.Front) + "---\nbody\n";
    EXPECT_EQ(ErrorOf([&] { ReadDecimalsSetting(text); }), c.Decimals) << c.Front;
    EXPECT_EQ(ErrorOf([&] { ReadOrientationSetting(text); }), c.Orientation) << c.Front;
    EXPECT_EQ(ErrorOf([&] { ReadSMathZeroSetting(text); }), c.SMathZero) << c.Front;
    // The metadata reader looks at none of the settings.
    const bool frontMatterProblem = std::string(c.Decimals) == c.Orientation && *c.Decimals;
    EXPECT_EQ(ParseError(text), frontMatterProblem ? c.Decimals : "") << c.Front;
  }
  // The missing delimiter comes before the bad values of both settings.
  const std::string unclosed = "---\ndecimals: 99\norientation: up\n";
  EXPECT_EQ(ErrorOf([&] { ReadDecimalsSetting(unclosed); }), "Missing closing --- in metadata");
  EXPECT_EQ(ErrorOf([&] { ReadOrientationSetting(unclosed); }), "Missing closing --- in metadata");
}

// One reading gives what the separate readers give, and where the parts of the text lie.
TEST(DocumentMetadata, OneReadingHoldsMetadataSettingsAndOffsets) {
  const std::string text =
      "\xEF\xBB\xBF---\r\ntitle: 'Beam'\r\ndecimals: 4\r\norientation: LANDSCAPE\r\nsmath_zero: true\r\n"
      "margin-top: 12\r\n---\r\n@cover\nBody\n";
  const TFrontMatter read = ReadFrontMatter(text);
  TDocumentMetadata meta;
  std::string body;
  std::string front;
  ParseDocumentMetadata(text, meta, body, front);
  EXPECT_EQ(read.Meta, meta);
  EXPECT_EQ(read.Meta.Title, "Beam");
  EXPECT_TRUE(read.Meta.HasCover);
  EXPECT_EQ(read.Decimals, 4);
  EXPECT_EQ(read.Orientation, "landscape");
  EXPECT_TRUE(read.SMathZero);
  // Offsets count bytes of the text as given, byte-order mark and CRLF included, so they can be
  // used on it directly.
  EXPECT_EQ(text.substr(read.BodyStart), "@cover\nBody\n");
  EXPECT_EQ(text.substr(read.FrontMatterStart, read.FrontMatterEnd - read.FrontMatterStart),
            "title: 'Beam'\r\ndecimals: 4\r\norientation: LANDSCAPE\r\nsmath_zero: true\r\nmargin-top: 12\r\n");
  EXPECT_EQ(text.substr(read.BodyStart), body);
  EXPECT_EQ(text.substr(read.FrontMatterStart, read.FrontMatterEnd - read.FrontMatterStart), front);

  const TFrontMatter none = ReadFrontMatter("Title line\n---\ndecimals: 3\n---\n");
  EXPECT_EQ(none.BodyStart, 0u);
  // Without front matter the range is empty and the body is the whole text.
  EXPECT_EQ(none.FrontMatterEnd, none.FrontMatterStart);
  EXPECT_EQ(none.Decimals, -1);
  EXPECT_EQ(none.Orientation, "portrait");
}

// The writers put their front matter over the body as it stands below the old one; a byte-order
// mark goes with the old front matter, and one in front of a document without front matter is dropped.
TEST(DocumentMetadata, WritersKeepTheBodyAndDropTheByteOrderMark) {
  const std::string bom = "\xEF\xBB\xBF";
  struct TCase {
    std::string Document;
    std::string Decimals4;     // WriteDecimalsSetting(.., 4)
    std::string Landscape;     // WriteOrientationSetting(.., "landscape")
  };
  // Header lines come out with LF ends, while the CRLF in the body stays. In the second case each
  // writer replaces its own setting only, so the orientation column still has decimals at 1.
  const TCase cases[] = {
      {bom + "body\r\nmore\n", "---\ndecimals: 4\n---\nbody\r\nmore\n", "---\norientation: landscape\n---\nbody\r\nmore\n"},
      {bom + "---\r\n# c\r\ndecimals: 1\r\n---\r\nbody\n", "---\n# c\ndecimals: 4\n---\nbody\n",
       "---\n# c\ndecimals: 1\norientation: landscape\n---\nbody\n"},
      {"---\n---\n", "---\ndecimals: 4\n---\n", "---\norientation: landscape\n---\n"},
      {"", "---\ndecimals: 4\n---\n", "---\norientation: landscape\n---\n"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(WriteDecimalsSetting(c.Document, 4), c.Decimals4) << c.Document;
    EXPECT_EQ(WriteOrientationSetting(c.Document, "landscape"), c.Landscape) << c.Document;
  }
  // The setting that this writer does not own moves below the information keys and is kept.
  EXPECT_EQ(WriteDocumentMetadata(bom + "---\nsmath_zero: true\n---\nbody\n", TDocumentMetadata()),
            "---\ntitle: \"\"\nsubtitle: \"\"\nauthor: \"\"\ndate: \"\"\nlanguage: en\nsmath_zero: true\n---\nbody\n");
  EXPECT_EQ(WriteDocumentMetadata(bom + "body\n", TDocumentMetadata()),
            "---\ntitle: \"\"\nsubtitle: \"\"\nauthor: \"\"\ndate: \"\"\nlanguage: en\n---\nbody\n");
}
