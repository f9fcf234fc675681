// Document options: defaults, value forms, read errors, validation, quoting and writing back.

#include "document/DocumentOptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "interpreter/DocumentMetadata.h"

namespace {

// Feeds small documents to the option reader, validator and writers and compares the complete
// result or the exact error text. The local helpers turn a thrown exception into its message and
// use an empty string for success, so tables of cases can list both outcomes. Text is read into
// TDocumentOptions, changed in memory, written back and read again to show that the trip loses
// nothing. The last test also reads the front matter in one call and through the separate readers,
// and requires the same fields or the same first message.
std::string ErrorOf(const std::string& document) {
  try {
    ReadDocumentOptions(document);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Checks a struct that was filled in directly, so it reaches values that skip the reader, such as
// NaN or a string with a zero byte inside.
std::string ValidationError(const TDocumentOptions& o) {
  try {
    ValidateDocumentOptions(o);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Each option line passed in must end with its own newline. Without it the closing --- would join
// the last option line and the block would stay open.
std::string Front(const std::string& lines) { return "---\n" + lines + "---\nBody\n"; }

}  // namespace

TEST(DocumentOptions, DefaultsAndKeys) {
  TDocumentOptions d = DefaultDocumentOptions();
  EXPECT_EQ(d.MarginTop, 20);
  EXPECT_EQ(d.HeaderImagePosition, "left");
  EXPECT_EQ(d.HeaderImageWidth, 30);
  EXPECT_EQ(d.HeaderImageHeight, 12);
  // The initializer order is family, color, size in points.
  EXPECT_EQ(d.Fonts[dsCoverTitle], (TFontOptions{"DejaVu Sans", "#183248", 30}));
  EXPECT_EQ(d.Fonts[dsMath], (TFontOptions{"New Computer Modern Math", "#000000", 12}));
  EXPECT_EQ(d.Fonts[dsDescription], (TFontOptions{"DejaVu Sans", "#526070", 9}));
  EXPECT_NO_THROW(ValidateDocumentOptions(d));
  EXPECT_TRUE(IsDocumentOptionKey("margin-top"));
  EXPECT_TRUE(IsDocumentOptionKey("font-heading-1-size"));
  EXPECT_TRUE(IsDocumentOptionKey("font-description-color"));
  // Keys are matched with their case, so a capital letter makes a different, unknown key.
  EXPECT_FALSE(IsDocumentOptionKey("Margin-top"));
  EXPECT_FALSE(IsDocumentOptionKey("title"));
  EXPECT_FALSE(IsDocumentOptionKey("font-body-weight"));
}

TEST(DocumentOptions, DocumentWithoutFrontMatterReadsDefaults) {
  EXPECT_EQ(ReadDocumentOptions("# Heading\ntext\n"), DefaultDocumentOptions());
  // The full writer puts out every option, even when all of them hold their defaults.
  std::string written = WriteDocumentOptions("# Heading\ntext\n", DefaultDocumentOptions());
  // rfind with position 0 can only match at the start, so this is a prefix test. The block has to
  // open the document.
  ASSERT_EQ(written.rfind("---\nmargin-top: 20\n", 0), 0u);
  // The 19 characters are the closing fence (4), "# Heading" with its newline (10) and "text" with
  // its newline (5), so the body follows the fence unchanged.
  EXPECT_EQ(written.substr(written.size() - 19), "---\n# Heading\ntext\n");
  int lines = 0;
  for (char c : written) lines += c == '\n';
  // 51 option lines, 2 fences and 2 body lines make 55 newlines. Adding or removing an option key
  // changes the 51.
  EXPECT_EQ(lines, 51 + 2 + 2);
}

TEST(DocumentOptions, ValueForms) {
  for (const char* value : {"25", "'25'", "\"25\"", "  25  "})
    EXPECT_EQ(ReadDocumentOptions(Front(std::string("margin-top: ") + value + "\n")).MarginTop, 25) << value;
  // Inside single quotes a doubled quote stands for one quote, and a colon in the value does not
  // split the line again.
  EXPECT_EQ(ReadDocumentOptions(Front("header-line-1: 'It''s: here'\n")).HeaderLines[0], "It's: here");
  EXPECT_EQ(ReadDocumentOptions(Front("header-line-1: \"A \\\"q\\\" \\u00e9\"\n")).HeaderLines[0], "A \"q\" \xC3\xA9");
  // Position and color are folded to lower case while reading, so later comparisons can use one
  // spelling.
  TDocumentOptions o = ReadDocumentOptions(Front("header-image-position: CENTER\nfont-body-color: #1A2B3C\n"));
  EXPECT_EQ(o.HeaderImagePosition, "center");
  EXPECT_EQ(o.Fonts[dsBody].Color, "#1a2b3c");
  EXPECT_NE(WriteDocumentOptions("", o).find("font-body-color: \"#1a2b3c\"\n"), std::string::npos);
  // Keys differing in case, information keys and comments are left alone.
  EXPECT_EQ(ReadDocumentOptions(Front("# comment\ntitle: x\nMargin-Top: 5\n")).MarginTop, 20);
}

TEST(DocumentOptions, ReadErrors) {
  // An empty message means that the lines must be read without error.
  struct Case {
    const char* lines;
    const char* message;
  } cases[] = {
      {"margin-top: 25,5\n", "margin-top: enter a number using a decimal point."},
      {"margin-top: \n", "margin-top: enter a number using a decimal point."},
      {"font-body-size: big\n", "font-body-size: enter a number using a decimal point."},
      {"header-rule: True\n", "header-rule must be true or false."},
      {"margin-top: 20\nmargin-top: 20\n", "Duplicate document option: margin-top"},
      {"header-line-1: \"a\\nb\"\n", "Header line 1 must fit on one line."},
      {"header-line-1: 12\nheader-line-2: \"x\" \n", ""},
      {"header-line-1: \"12\"x\n", "header-line-1: Document option value is not a valid JSON string."},
      {"header-line-1: \"\n", "header-line-1: Document option value is not a valid JSON string."},
      {"font-body-family: [1]\n", ""},
      {"font-math-family: \"\\u12\"\n", "font-math-family: Document option value is not a valid JSON string."},
      {"footer-line-1: 'abc\n", "footer-line-1: Unclosed document option quotes."},
      {"footer-line-1: '\n", "footer-line-1: Unclosed document option quotes."},
      {"margin-top: 90.5\n", "Top margin (mm) must be between 0 and 90."},
      {"margin-left: -1\n", "Left margin (mm) must be between 0 and 90."},
      {"font-body-size: 5.5\n", "Body text font size (pt) must be between 6 and 72."},
      {"font-math-color: #12345\n", "Mathematics: use a color in #RRGGBB format."},
      {"font-math-color: #12345g\n", "Mathematics: use a color in #RRGGBB format."},
      {"font-heading-2-family: '  '\n", "Heading 2 (##): choose a font family."},
      {"header-image-position: middle\n", "Header image position must be left, center or right."},
      {"header-image-width: 4\n", "Header image width (mm) must be between 5 and 120."},
      {"header-image-height: 81\n", "Header image height (mm) must be between 1 and 80."},
      {"header-image: ../logo.png\n", "Header image must stay inside the document folder."},
      {"header-image: a/../../logo.png\n", "Header image must stay inside the document folder."},
      {"header-image: /tmp/logo.png\n", "Header image must use a path relative to the document folder."},
      {"header-image: C:logo.png\n", "Header image must use a path relative to the document folder."},
      {"header-image: images/logo.png\n", ""},
      {"margin-top: 90\nmargin-bottom: 90\n", ""},
  };
  // A value that is no number is reported under its key, while one that parses but is out of range
  // is reported under its label: "25,5" gives "margin-top: ...", 90.5 gives "Top margin (mm) ...".
  // A repeated key fails even when both values agree. In a/../../logo.png the first ".." cancels
  // "a" and the second leaves the folder. Margins are checked one by one, so 90 at the top and 90
  // at the bottom pass together.
  for (const Case& c : cases) {
    std::string error = ErrorOf(Front(c.lines));
    EXPECT_EQ(error, c.message) << c.lines;
  }
  // Text options accept a bare number as text, without quotes.
  EXPECT_EQ(ErrorOf(Front("header-line-1: 5\n")), "");
  EXPECT_EQ(ErrorOf(Front("header-line-1: \"5\" \n")), "");
  EXPECT_EQ(ErrorOf(Front("header-line-1: 7\n")), "");
  // A value that looks like a JSON array is accepted for a text option. Only an opening quote
  // brings in the rules for quoted values.
  EXPECT_EQ(ErrorOf("---\nheader-line-1: [1]\n---\n"), "");
  EXPECT_EQ(ErrorOf("---\nheader-line-1: \"x\"\n---\n"), "");
  // Front is not used here because it would add the closing fence whose absence is being tested.
  EXPECT_EQ(ErrorOf("---\nmargin-top: 20\n"), "Missing closing --- in metadata");
}

TEST(DocumentOptions, Unquote) {
  EXPECT_EQ(UnquoteOptionValue("\"a\""), "a");
  EXPECT_THROW(UnquoteOptionValue("\"a"), std::exception);
  // A malformed literal is reported in our words, not in the JSON reader's.
  for (const char* malformed : {"\"a", "\"a\\x\"", "\"tab\there\""}) {
    try {
      // The three literals fail for different reasons: no closing quote, the unknown escape \x,
      // and a raw tab, which JSON does not allow unescaped in a string.
      UnquoteOptionValue(malformed);
      // Reached only when nothing was thrown. It records the failure and lets the loop go on to
      // the next literal.
      ADD_FAILURE() << malformed;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Document option value is not a valid JSON string.") << malformed;
    }
  }
  // Blanks around an unquoted value are dropped, while the one between the words stays.
  EXPECT_EQ(UnquoteOptionValue("  plain text  "), "plain text");
  // Two single quotes alone are an empty value, not an escaped quote.
  EXPECT_EQ(UnquoteOptionValue("''"), "");
}

TEST(DocumentOptions, ValidationOfFields) {
  TDocumentOptions o = DefaultDocumentOptions();
  // The explicit length 3 keeps the zero byte and the "b". Built from the literal alone, the
  // string would end after "a" and be valid.
  o.FooterLines[1] = std::string("a\0b", 3);
  EXPECT_EQ(ValidationError(o), "Footer line 2 must fit on one line.");
  o = DefaultDocumentOptions();
  // Every ordered comparison with NaN is false, so a check that only asks "below 0 or above 90"
  // would let it through. The range check has to reject it.
  o.MarginRight = std::nan("");
  EXPECT_EQ(ValidationError(o), "Right margin (mm) must be between 0 and 90.");
  o = DefaultDocumentOptions();
  o.MarginBottom = INFINITY;
  EXPECT_EQ(ValidationError(o), "Bottom margin (mm) must be between 0 and 90.");
  o = DefaultDocumentOptions();
  // A carriage return alone counts as a line break, not only a newline.
  o.Fonts[dsTableFixed].Family = "Sans\rSerif";
  EXPECT_EQ(ValidationError(o), "Fixed table rows and columns font must fit on one line.");
  o = DefaultDocumentOptions();
  // Validation takes capital hex digits as they are. The folding to lower case belongs to reading.
  o.Fonts[dsFooter].Color = "#ABCDEF";
  EXPECT_EQ(ValidationError(o), "");
  // The first failure in the fixed order wins.
  o.MarginTop = 100;
  o.HeaderImagePosition = "top";
  // The margin and the position are both invalid now, and the message names the margin.
  EXPECT_EQ(ValidationError(o), "Top margin (mm) must be between 0 and 90.");
}

TEST(DocumentOptions, QuoteAndNumberText) {
  // Only the quote and the backslash are escaped here. The slash and the UTF-8 bytes pass through
  // unchanged, which keeps accented text readable in the document.
  EXPECT_EQ(QuoteOptionValue("a\"b\\c/d\xC3\xA9"), "\"a\\\"b\\\\c/d\xC3\xA9\"");
  EXPECT_EQ(QuoteOptionValue("\b\t\n\f\r\x01"), "\"\\b\\t\\n\\f\\r\\u0001\"");
  EXPECT_EQ(QuoteOptionValue(""), "\"\"");
  EXPECT_EQ(FormatOptionNumber(20), "20");
  EXPECT_EQ(FormatOptionNumber(12.5), "12.5");
  // The sum is stored as 0.30000000000000004, and the tail must not reach the document.
  EXPECT_EQ(FormatOptionNumber(0.1 + 0.2), "0.3");
  // The 16 digits given are rounded to 15 significant ones, ending in 8268 instead of 82677. A
  // value that needs more digits therefore does not read back as the identical double.
  EXPECT_EQ(FormatOptionNumber(56.69291338582677), "56.6929133858268");
}

TEST(DocumentOptions, WriteKeepsOtherLinesAndRoundTrips) {
  TDocumentOptions o = DefaultDocumentOptions();
  o.MarginLeft = 12.5;
  // The quotes, the colon and the backslash would break an unquoted or unescaped line, and the
  // empty middle entry must keep its place between the other two.
  o.HeaderLines = {"Project \"X\"", "", "Line: 3 \\ back"};
  o.FooterLines = {"", "Page footer \xC3\xA9"};
  o.HeaderImage = "img/logo.png";
  o.HeaderImagePosition = "right";
  o.HeaderImageWidth = 40;
  o.HeaderRule = true;
  o.Fonts[dsHeading2] = {"Liberation Serif", "#112233", 15.5};
  // Starts with a byte order mark, uses CRLF, and has margin-top between lines that are not
  // options.
  const std::string document = "\xEF\xBB\xBF---\r\ntitle: Report\r\n# note\r\nmargin-top: 10\r\nlanguage: pt\r\n---\r\nBody\r\n";
  std::string written = WriteDocumentOptions(document, o);
  // The mark is gone, the front matter now uses LF, and the title, note and language keep their
  // order. The old margin-top line is removed and the options follow the other lines, so the key
  // does not appear twice.
  EXPECT_EQ(written.rfind("---\ntitle: Report\n# note\nlanguage: pt\nmargin-top: 20\n", 0), 0u) << written;
  // The last 10 characters are the fence with LF (4) and "Body" with CRLF (6): line endings are
  // changed in the front matter but not in the body.
  EXPECT_EQ(written.substr(written.size() - 10), "---\nBody\r\n");
  EXPECT_EQ(ReadDocumentOptions(written), o);
  // Writing the same options again changes nothing, so repeated saves do not let the document grow
  // or drift.
  EXPECT_EQ(WriteDocumentOptions(written, o), written);
  EXPECT_EQ(ReadDocumentOptions(WriteDocumentOptions("", DefaultDocumentOptions())), DefaultDocumentOptions());
}

TEST(DocumentOptions, ChangedOptionsAloneAreWritten) {
  // Change edits the options just read from Document, and Expected is the whole text after
  // writing.
  struct Case {
    const char* Name;
    std::string Document;
    std::function<void(TDocumentOptions&)> Change;
    std::string Expected;
  };
  // CENTER and 15.0 are spelled in a way a rewrite would not keep, since 15.0 would be written as
  // 15. A line that is touched without need therefore shows up as a difference.
  const std::string front = "---\ntitle: \"T\"\nheader-image-position: CENTER\nmargin-top: 15.0\n---\nBody\n";
  const Case cases[] = {
      {"nothing changed keeps the lines as written", front, [](TDocumentOptions&) {}, front},
      {"a present key is rewritten in its place", front, [](TDocumentOptions& o) { o.MarginTop = 25; },
       "---\ntitle: \"T\"\nheader-image-position: CENTER\nmargin-top: 25\n---\nBody\n"},
      {"a present key set to its default stays explicit", front, [](TDocumentOptions& o) { o.MarginTop = 20; },
       "---\ntitle: \"T\"\nheader-image-position: CENTER\nmargin-top: 20\n---\nBody\n"},
      {"missing keys are appended in the fixed order", front,
       [](TDocumentOptions& o) {
         // The edits are made as font, rule, header line, but the expected text has header line,
         // rule, font. The order comes from the fixed list of keys, not from the order of the
         // changes.
         o.Fonts[dsBody].Size = 11;
         o.HeaderRule = true;
         o.HeaderLines[1] = "Line 2";
       },
       "---\ntitle: \"T\"\nheader-image-position: CENTER\nmargin-top: 15.0\nheader-line-2: \"Line 2\"\n"
       "header-rule: true\nfont-body-size: 11\n---\nBody\n"},
      {"no front matter and no change", "# Report\n", [](TDocumentOptions&) {}, "# Report\n"},
      {"no front matter gets one with the change", "# Report\n",
       [](TDocumentOptions& o) { o.Fonts[dsMath].Family = "STIX Two Math"; },
       "---\nfont-math-family: \"STIX Two Math\"\n---\n# Report\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TDocumentOptions o = ReadDocumentOptions(c.Document);
    c.Change(o);
    // The document is passed in again because the writer compares the new options with what its
    // text already says.
    const std::string written = WriteChangedDocumentOptions(c.Document, o);
    EXPECT_EQ(written, c.Expected);
    // Checks all the options, so one that was left out of the text must still read as the value it
    // has in memory.
    EXPECT_EQ(ReadDocumentOptions(written), o);
  }
  TDocumentOptions invalid = DefaultDocumentOptions();
  invalid.MarginLeft = 95;
  // 95 is above the limit of 90. This writer validates too and throws instead of returning text.
  EXPECT_THROW(WriteChangedDocumentOptions(front, invalid), std::exception);
}

TEST(DocumentOptions, WriteRefusesInvalidOptions) {
  TDocumentOptions o = DefaultDocumentOptions();
  o.Fonts[dsHeader].Size = 80;
  try {
    WriteDocumentOptions("text", o);
    // Reached only when the write was accepted.
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Header font size (pt) must be between 6 and 72.");
  }
}

namespace {

// What the separate readers give, called in the order a translation needs them; the first message on failure.
std::string SeparateReading(const std::string& document, TDocumentFrontMatter& result) {
  try {
    // The order of these calls decides which message a document with several faults gives. Moving
    // one changes the expected errors in the table below.
    result.Decimals = ReadDecimalsSetting(document);
    result.SMathZero = ReadSMathZeroSetting(document);
    std::string body, frontMatter;
    ParseDocumentMetadata(document, result.Meta, body, frontMatter);
    // The body is an unchanged tail of the document, so the difference in length is the offset
    // where it starts. Without front matter this gives 0.
    result.BodyStart = document.size() - body.size();
    result.Options = ReadDocumentOptions(document);
    result.Landscape = ReadOrientationSetting(document) == "landscape";
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace

// The front matter read once for a translation holds what the separate readers give, and fails with
// the message they meet first.
TEST(DocumentOptions, OneReadingOfTheFrontMatterAgreesWithTheSeparateReaders) {
  struct TCase {
    std::string Document;
    std::string Error;  // "" when it reads
  };
  // The faulty documents drop one fault after another: with decimals 13 first, then smath_zero,
  // then margin-top, so each shows the next message in line. A bad language is still reported
  // before bad decimals, and a missing closing fence before either. In the first document the
  // fences come after text, so they belong to the body.
  const TCase cases[] = {
      {"Plain text\n---\ndecimals: 3\n---\n", ""},
      {"\xEF\xBB\xBF---\r\ntitle: 'Beam'\r\nlanguage: PT\r\ndecimals: 3\r\nsmath_zero: true\r\norientation: Landscape\r\n"
       "margin-top: 25\r\nfont-body-color: #1A2B3C\r\n---\r\n@cover\nBody\n",
       ""},
      {"---\n# comment: here\nheader-line-1: 'It''s'\ndecimals: auto\n---\n", ""},
      {"---\norientation: up\nmargin-top: x\nsmath_zero: no\ndecimals: 13\n---\n",
       "decimals must be auto or an integer between 0 and 12."},
      {"---\norientation: up\nmargin-top: x\nsmath_zero: no\n---\n", "smath_zero must be true or false"},
      {"---\norientation: up\nmargin-top: x\n---\n", "margin-top: enter a number using a decimal point."},
      {"---\norientation: up\nmargin-top: 95\n---\n", "Top margin (mm) must be between 0 and 90."},
      {"---\nheader-rule: true\nheader-rule: false\n---\n", "Duplicate document option: header-rule"},
      {"---\nheader-line-1: 'open\n---\n", "header-line-1: Unclosed document option quotes."},
      {"---\norientation: 'up\n---\n", "Unclosed metadata quotes"},
      {"---\norientation: up\n---\n", "orientation must be portrait or landscape."},
      {"---\ndecimals: 13\nmargin-top: x\nlanguage: de\n---\n", "language must be en, pt or es."},
      {"---\ndecimals: 13\n", "Missing closing --- in metadata"},
  };
  for (const TCase& c : cases) {
    TDocumentFrontMatter separate;
    EXPECT_EQ(SeparateReading(c.Document, separate), c.Error) << c.Document;
    std::string error;
    TDocumentFrontMatter once;
    try {
      once = ReadDocumentFrontMatter(c.Document);
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.Error) << c.Document;
    // After an error the separate result is only partly filled, so the fields are compared just
    // for documents that read.
    if (c.Error.empty()) {
      EXPECT_EQ(once, separate) << c.Document;
    }
  }

  // Agreement alone would also hold if both ways were wrong alike, so the values of the second
  // case are checked one by one. The indexes 1 and 0 tie these lines to the order of the table.
  const TDocumentFrontMatter read = ReadDocumentFrontMatter(cases[1].Document);
  EXPECT_EQ(read.Meta.Title, "Beam");
  EXPECT_EQ(read.Meta.Language, "pt");
  // The cover flag comes from the @cover line in the body, not from a front matter key.
  EXPECT_TRUE(read.Meta.HasCover);
  EXPECT_EQ(read.Decimals, 3);
  EXPECT_TRUE(read.SMathZero);
  EXPECT_TRUE(read.Landscape);
  EXPECT_EQ(read.Options.MarginTop, 25);
  EXPECT_EQ(read.Options.Fonts[dsBody].Color, "#1a2b3c");
  EXPECT_EQ(cases[1].Document.substr(read.BodyStart), "@cover\nBody\n");
  EXPECT_EQ(ReadDocumentFrontMatter(cases[0].Document).BodyStart, 0u);
}
