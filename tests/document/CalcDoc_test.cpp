// The translator: string literals, front matter, prose, lists, include and size limits, paths, cover.

#include "document/CalcDoc.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clocale>
#include <filesystem>

#include "OfficeTestSupport.h"
#include "TempFolder.h"
#include "document/TypstCover.h"
#include "document/TypstPageSetup.h"
#include "engine/CalcEngine.h"
#include "interpreter/CalcProgram.h"
#include "Prerequisites.h"

namespace {

// Translates with the last argument false, whereas the golden documents use true.
std::string Translate(const std::string& source, const std::string& fileName) {
  return BuildTypstDocument(source, fileName, false);
}

// Returns the message of the exception, or an empty string when the translation succeeds.
// Comparing with "" therefore means "must be accepted" throughout these tests.
std::string TranslationError(const std::string& source, const std::string& fileName) {
  try {
    Translate(source, fileName);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// The same for the office output, which needs an assets folder as well. Both translators are held
// to the same messages for includes and images.
std::string ErrorOfOffice(const std::string& source, const std::string& fileName, const std::string& assets) {
  try {
    BuildOfficeMarkdown(source, fileName, assets, false);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// The body that follows the fixed and page set-up text.
std::string Body(const std::string& typst) {
  // The footer line is the last one of the set-up text and must be present in the input. When the
  // page set-up changes its ending, this marker has to follow, or the tests that use Body compare
  // the wrong part.
  const std::string last = "footer: context nv-document-footer())\n";
  return typst.substr(typst.find(last) + last.size());
}

// Calls the cover builder directly, so the messages come without the file and line that the
// translator puts in front.
std::string CoverError(const TDocumentMetadata& meta, const std::string& fileName) {
  try {
    BuildTypstCover(meta, fileName, false, DefaultDocumentOptions());
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(CalcDoc, TypstString) {
  // Backslash, quote and newline are escaped; the carriage return passes through as it is.
  EXPECT_EQ(TypstString("a\\b\"c\nd\re"), "\"a\\\\b\\\"c\\nd\re\"");
  EXPECT_EQ(TypstString(""), "\"\"");
}

// The escape skips from one special character to the next: every special character at every place,
// alone and in runs, next to bytes that differ from it by one bit, and in texts of odd lengths.
TEST(CalcDoc, TypstStringEscapesAtEveryPosition) {
  // A plain reference version that looks at one character at a time. It is slow but easy to
  // verify, and the real function must agree with it on every input below.
  const auto plain = [](const std::string& s) {
    std::string r = "\"";
    for (const char c : s) r += c == '\\' ? "\\\\" : c == '"' ? "\\\"" : c == '\n' ? "\\n" : std::string(1, c);
    return r + "\"";
  };
  // Bytes one bit away from a special character (']' '#' '\v', and each with the top bit set),
  // UTF-8 sequences and a NUL.
  static constexpr char Mixed[] = "\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80\x7F\x80\xFF\xDC\x01\x00\xA2\x8A\xA2\xA2\xA2";
  const std::string fillers[] = {"abcdefghijklmnopqrstuvwxyz", std::string(20, ']'), std::string(20, '#'),
                                 std::string(20, '\v'), std::string(Mixed, sizeof Mixed - 1)};
  for (const std::string& filler : fillers) {
    // Each filler has at least 20 bytes, so lengths up to 19 are really reached and substr does
    // not cut them short.
    for (std::size_t length = 0; length <= 19; ++length) {
      const std::string base = filler.substr(0, length);
      EXPECT_EQ(TypstString(base), plain(base));
      for (std::size_t at = 0; at < length; ++at) {
        for (const char special : {'\\', '"', '\n'}) {
          std::string s = base;
          s[at] = special;
          EXPECT_EQ(TypstString(s), plain(s)) << length << " " << at;
          // Replaces everything from `at` to the end by the special character, which makes a run:
          // with length 5 and at 2, two filler bytes are followed by three specials.
          s.replace(at, std::string::npos, length - at, special);
          EXPECT_EQ(TypstString(s), plain(s)) << length << " " << at;
        }
      }
    }
  }
  std::string out = "#image(bytes(";
  // The text is added behind what `out` already holds, quotes included. The brackets opened before
  // it are left for the caller to close.
  AppendTypstString(out, std::string_view("<svg a=\"1\">\n</svg>"), 2);
  EXPECT_EQ(out, "#image(bytes(\"<svg a=\\\"1\\\">\\n</svg>\"");
}

TEST(CalcDoc, FrontMatterOnlyAndFixedSetup) {
  // The document has no line after the front matter, so the body consists of the title and author
  // blocks alone.
  std::string typst = Translate("---\ntitle: T\nauthor: Me\norientation: landscape\nlanguage: es\n---\n", "/tmp/a.calc");
  EXPECT_EQ(typst.rfind("#set document(title: \"T\", author: \"Me\")\n"
                        "#set page(paper: \"a4\", margin: 20mm, numbering: \"1\", flipped: true)\n"
                        "#set text(font: \"DejaVu Sans\", size: 10pt, lang: \"es\")\n",
                        0),
            0u);
  EXPECT_EQ(Body(typst),
            "#block(above: 0pt, below: 8pt)[#text(size: 24pt, weight: \"bold\", \"T\")]\n"
            "#block(below: 4pt)[#text(size: 10pt, \"Me\")]\n");
  // The margin of 20 mm appears here in points: 20 / 25.4 * 72 = 56.6929...
  EXPECT_NE(typst.find("#set page(margin: (top: 56.6929133858268pt"), std::string::npos);
}

TEST(CalcDoc, ParagraphsBlocksAndBlankLines) {
  // Lines that print nothing, such as comments and hidden blocks, do not split a paragraph: the
  // lines around them are joined by a line break. A run of blank lines gives one spacer, blank
  // lines on both sides of a hidden block give two, and those at the start or the end of the
  // document give none.
  struct {
    const char* source;
    const char* body;
  } cases[] = {
      {"a\nb\n", "#text(\"a\")\n#linebreak()\n#text(\"b\")\n"},
      {"a\n\nb\n", "#text(\"a\")\n#v(1em, weak: false)\n\n#text(\"b\")\n"},
      {"a\n%c\nb\n", "#text(\"a\")\n#linebreak()\n#text(\"b\")\n"},
      {"a\n>> hidden\nq = 1\n<<\nb\n", "#text(\"a\")\n#linebreak()\n#text(\"b\")\n"},
      {"a\n\n>> hidden\nq = 1\n<<\n\nb\n\n\n", "#text(\"a\")\n#v(1em, weak: false)\n\n#v(1em, weak: false)\n\n#text(\"b\")\n"},
      {"\n\n% note\n@cover\n", ""},
      {"  - item  \n", "- #text(\"item\")\n"},
  };
  for (const auto& c : cases) {
    std::string body = Body(Translate(c.source, "/tmp/a.calc"));
    // The cover is long, so just its beginning is compared. That is enough to show that the blank
    // lines and the comment before it left nothing behind.
    if (std::string(c.source).find("@cover") != std::string::npos)
      EXPECT_EQ(body.rfind("#page(numbering: none", 0), 0u) << body;
    else
      EXPECT_EQ(body, c.body) << c.source;
  }
  // A visible block ends the paragraph.
  std::string body = Body(Translate("a\n>>\nq = 1\n<<\nb\n", "/tmp/a.calc"));
  EXPECT_EQ(body.find("#linebreak()"), std::string::npos) << body;
}

// Framed results call one step layout, defined once ahead of the body and only where a frame uses it.
TEST(CalcDoc, StepLayoutIsDefinedOnceWhereFramesUseIt) {
  // Two framed blocks, so a definition written once for each block would show up as a second
  // match.
  const std::string framed = Body(Translate("# Loads\n\n>>\nq = 2 % kN %\n<<\n\n>>\nr = 3\n<<\n", "/tmp/a.calc"));
  const std::size_t definition = framed.find("#let nv-steps(steps) = layout(size => {\n");
  ASSERT_NE(definition, std::string::npos) << framed;
  EXPECT_EQ(framed.find("#let nv-steps(", definition + 1), std::string::npos);
  // Typst needs a definition before its first use, so it has to stand ahead of everything in the
  // body, the heading included.
  EXPECT_LT(definition, framed.find("#heading"));
  std::size_t calls = 0;
  for (std::size_t p = 0; (p = framed.find("#nv-steps((\n", p)) != std::string::npos; ++p) ++calls;
  EXPECT_EQ(calls, 2u) << framed;
  // Prose, a hidden block and an inline result draw no frame. The whole text is searched here, not
  // just the body, so the definition may not hide in the set-up part either.
  for (const char* source : {"Prose only.\n", ">> hidden\nq = 1\n<<\n", "Inline >>q = 2<< here.\n"})
    EXPECT_EQ(Translate(source, "/tmp/a.calc").find("nv-steps"), std::string::npos) << source;
}

TEST(CalcDoc, EmphasisMarkersWithoutPartnerStayText) {
  // A "**" without a partner becomes a text of its own, while a lone "*" stays with the words
  // after it. In the second case the first pair is still bold and just the third marker is left
  // over. The office text escapes the stars, so that Markdown does not read them as emphasis.
  struct {
    const char* source;
    const char* typst;
    const char* office;
  } cases[] = {
      {"an unmatched **bold start and a lone * star.\n",
       "#text(\"an unmatched \")#text(\"**\")#text(\"bold start and a lone \")#text(\"* star.\")\n",
       "an unmatched \\*\\*bold start and a lone \\* star.\n"},
      {"**a** and ** b\n", "#strong[#text(\"a\")]#text(\" and \")#text(\"**\")#text(\" b\")\n",
       "**a** and \\*\\* b\n"},
      {"x **\n", "#text(\"x \")#text(\"**\")\n", "x \\*\\*\n"},
  };
  TTempFolder folder;
  for (const auto& c : cases) {
    EXPECT_EQ(Body(Translate(c.source, folder.Path + "a.calc")), c.typst) << c.source;
    EXPECT_EQ(BuildOfficeMarkdown(c.source, folder.Path + "a.calc", folder.Path + "assets/", false), c.office)
        << c.source;
  }
}

TEST(CalcDoc, NumberedListsKeepOneListAndTheWrittenNumbers) {
  // In Typst "+" continues the numbering and "2." sets the number. In the office text a continuing
  // item is written as "1." whatever its number in the source. In the case with "02." the item
  // after the block is written as 2, without the zero, and the next one simply continues from it.
  struct {
    const char* source;
    const char* typst;
    const char* office;
  } cases[] = {
      // Blank lines between items keep one list.
      {"1. First\n\n2. Second\n\n\n3. Third\n", "+ #text(\"First\")\n\n+ #text(\"Second\")\n\n+ #text(\"Third\")\n",
       "1. First\n\n1. Second\n\n1. Third\n"},
      {"- a\n\n- b\n", "- #text(\"a\")\n\n- #text(\"b\")\n", "- a\n\n- b\n"},
      // A list that resumes after a paragraph or a block starts at the number written.
      {"1. a\nText\n2. b\n", "+ #text(\"a\")\n#text(\"Text\")\n2. #text(\"b\")\n", "1. a\n\nText\n\n2. b\n"},
      {"1. a\n>> q = 1 <<\n02. b\n3. c\n", "*\n2. #text(\"b\")\n+ #text(\"c\")\n", "*\n2. b\n1. c\n"},
      // A hidden block or a comment between items keeps the list.
      {"1. a\n>> hidden\nq = 1\n<<\n% note\n\n2. b\n", "+ #text(\"a\")\n\n+ #text(\"b\")\n", "1. a\n\n1. b\n"},
      // A list of another kind after blank lines is a new list after a spacer.
      {"- a\n\n1. b\n", "- #text(\"a\")\n#v(1em, weak: false)\n\n+ #text(\"b\")\n",
       "- a\n\n::: {.nv-blank}\n:::\n\n1. b\n"},
  };
  TTempFolder folder;
  auto check = [](const std::string& actual, const std::string& expected, const char* source) {
    // "*" at the start stands for any text up to the expected end.
    if (expected.rfind("*", 0) == 0) {
      // Used where a calculation block stands in front and its markup is not of interest. The
      // length is compared first, because the subtraction of unsigned sizes would wrap around for
      // a shorter text.
      const std::string tail = expected.substr(1);
      EXPECT_TRUE(actual.size() >= tail.size() && actual.compare(actual.size() - tail.size(), tail.size(), tail) == 0)
          << source << "\n" << actual;
    } else {
      EXPECT_EQ(actual, expected) << source;
    }
  };
  for (const auto& c : cases) {
    check(Body(Translate(c.source, folder.Path + "a.calc")), c.typst, c.source);
    check(BuildOfficeMarkdown(c.source, folder.Path + "a.calc", folder.Path + "assets/", false), c.office, c.source);
  }
}

TEST(CalcDoc, IncludeLimits) {
  TTempFolder folder;
  // A chain of 15 includes below the main document works; a 16th level fails.
  for (int i = 1; i <= 16; ++i)
    folder.Write("f" + std::to_string(i) + ".calc", "level " + std::to_string(i) + "\n>> include \"f" + std::to_string(i + 1) + ".calc\" <<\n");
  // Replaces the last file of the chain by one without an include, so the chain ends here and
  // needs no f17.calc.
  folder.Write("f16.calc", "level 16\n");
  const std::string main = folder.Path + "main.calc";
  // Starting at f2 gives the files f2 to f16, which are 15 levels, and the text of the last one
  // must arrive in the output.
  EXPECT_NE(Translate(">> include \"f2.calc\" <<\n", main).find("level 16"), std::string::npos);
  std::string error = TranslationError(">> include \"f1.calc\" <<\n", main);
  EXPECT_EQ(error.rfind("main.calc:1: f1.calc:2: f2.calc:2: ", 0), 0u) << error;
  EXPECT_NE(error.find("f15.calc:2: Include depth limit of 16 exceeded"), std::string::npos) << error;

  // 200 converted files per translation, the main document included.
  folder.Write("leaf.calc", "leaf\n");
  std::string many;
  for (int i = 0; i < 199; ++i) many += ">> include \"leaf.calc\" <<\n";
  EXPECT_EQ(TranslationError(many, main), "");
  EXPECT_EQ(TranslationError(many + ">> include \"leaf.calc\" <<\n", main), "main.calc:200: Include count limit exceeded");

  // Names are compared without regard to case when looking for a cycle.
  folder.Write("Loop.calc", ">> include \"loop.calc\" <<\n");
  // On a file system that tells case apart this is a different file and it exists, so the error
  // can come just from comparing the names, not from a missing file.
  folder.Write("loop.calc", "x\n");
  EXPECT_EQ(TranslationError(">> include \"Loop.calc\" <<\n", folder.Path + "main.calc"),
            "main.calc:1: Loop.calc:1: Circular include: loop.calc");
}

TEST(CalcDoc, IncludesStayInsideTheDocumentFolder) {
  TTempFolder folder;
  TTempFolder outside;
  outside.Write("secret.calc", "secret text\n");
  folder.Write("part.calc", "part text\n");
  // The link itself lies inside the folder under a harmless name, so the path has to be resolved
  // before it is compared with the folder.
  std::filesystem::create_symlink(outside.Path + "secret.calc", folder.Path + "pw.calc");
  std::filesystem::create_symlink("part.calc", folder.Path + "alias.calc");
  // An include inside an included file is held to the same folder, and the message names both
  // files on the way.
  folder.Write("nested.calc", "n\n>> include \"pw.calc\" <<\n");
  const std::string main = folder.Path + "main.calc";
  EXPECT_EQ(TranslationError("a\n>> include \"pw.calc\" <<\n", main),
            "main.calc:2: Include is outside the working folder: pw.calc");
  EXPECT_EQ(TranslationError(">> include \"nested.calc\" <<\n", main),
            "main.calc:1: nested.calc:2: Include is outside the working folder: pw.calc");
  const std::string office = ErrorOfOffice(">> include \"pw.calc\" <<\n", main, folder.Path + "assets/");
  EXPECT_EQ(office, "main.calc:1: Include is outside the working folder: pw.calc");
  // A link that stays inside the folder is followed.
  EXPECT_NE(Translate(">> include \"alias.calc\" <<\n", main).find("part text"), std::string::npos);
}

TEST(CalcDoc, DocumentSizeLimit) {
  TTempFolder folder;
  std::string line(99, 'x');
  line += "\n";
  std::string source;
  while (source.size() + line.size() <= MaxDocumentBytes) source += line;
  // Full lines of 100 bytes need not divide the limit evenly, so the rest is filled up to reach it
  // exactly. One byte more must then fail.
  source += std::string(MaxDocumentBytes - source.size(), 'y');
  ASSERT_EQ(source.size(), MaxDocumentBytes);
  EXPECT_EQ(TranslationError(source, folder.Path + "big.calc"), "");
  // The main document is refused as a whole, without a line number; an included file of that size
  // is reported on the line of its include.
  EXPECT_EQ(TranslationError(source + "z", folder.Path + "big.calc"), "Document exceeds 1 MB");
  folder.Write("big.calc", source + "z");
  EXPECT_EQ(TranslationError("intro\n>> include \"big.calc\" <<\n", folder.Path + "main.calc"),
            "main.calc:2: Document exceeds 1 MB");
}

TEST(CalcDoc, TranslatedTextIsBounded) {
  TTempFolder folder;
  TDocument doc;
  doc.Engine = std::make_unique<TCalcEngine>();
  doc.Program = std::make_unique<TCalcProgram>(*doc.Engine, true);
  doc.BaseDir = folder.Path;
  const std::string main = folder.Path + "main.calc";
  const std::string line(100, 'a');  // #text("a...a") and a line break: 122 bytes
  folder.Write("part.calc", line + "\n" + line + "\n" + line + "\n");
  // Text written so far counts once, also when an included file's text is handed to the includer.
  const std::size_t room = 1000;
  // Pretends that all but 1000 bytes of the allowed output are already written, so the limit can
  // be tested without producing megabytes of text.
  doc.OutputBytes = MaxTranslatedBytes - room;
  const std::string fits = ConvertSource(doc, line + "\n>> include \"part.calc\" <<\n" + line + "\n", main);
  EXPECT_GT(fits.size(), room / 2);
  // The count is back at its starting value once the text is returned: from then on the caller
  // holds that text and has to count it.
  EXPECT_EQ(doc.OutputBytes, MaxTranslatedBytes - room);
  std::string many;
  for (int i = 0; i < 12; ++i) many += line + "\n";
  try {
    ConvertSource(doc, "\n" + many, main);
    ADD_FAILURE() << "no limit";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "main.calc:10: Translated document exceeds 64 MB");
  }
  // The conversion above ended with an exception, so the count is set again rather than relied on.
  doc.OutputBytes = MaxTranslatedBytes - room;
  try {
    ConvertSource(doc, ">> include \"part.calc\" <<\n>> include \"part.calc\" <<\n" + many, main);
    ADD_FAILURE() << "no limit";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "main.calc:5: Translated document exceeds 64 MB");
  }
}

TEST(CalcDoc, CalculationsRunInDocumentOrderAcrossFiles) {
  TTempFolder folder;
  folder.Write("defs.calc", ">> hidden\nb = a + 1\nfunction r = twice(v)\nr = 2 * v\nend\n<<\n");
  // The value travels through both files: a = 1 in the main document, b = a + 1 = 2 in the
  // included one, and twice(2) = 4 back in the main document. It comes out right just when the
  // blocks run in the order in which the document shows them.
  std::string body = Body(Translate(">> hidden\na = 1\n<<\n>> include \"defs.calc\" <<\n>> c = twice(b) <<\n",
                                    folder.Path + "main.calc"));
  EXPECT_NE(body.find("($display(c = op(\"twice\") lr((b)))$).body,\n($display(= 4)$).body,"), std::string::npos) << body;
  // An error inside a block is reported on the document line of the failing statement: where it
  // starts, inside loops and branches too, the failing statement of a function defined in the same
  // file (else the calling line), and the line an invalid expression of a joined statement names.
  folder.Write("part.calc", "---\ntitle: p\n---\n>>\nd = nothing\n<<\n");
  folder.Write("loop.calc", ">>\nfor k = 1:2\n  d = nothing\nend\n<<\n");
  folder.Write("lib.calc", ">>\nfunction y = libf(x)\n  y = x + nothing\nend\n<<\n");
  struct {
    const char* source;
    const char* prefix;
  } errors[] = {
      {"---\ntitle: t\n---\n>>\na = 1\nb = 2\nc = nothing\n<<\n", "m.calc:7: calculation line 3: "},
      {"text\n\n>>\na = 1\nb = [1, ...\n  2, nothing]\n<<\n", "m.calc:5: calculation line 2: "},
      {">>\na = 1\nfor k = 1:2\n  c = nothing\nend\n<<\n", "m.calc:4: calculation line 2: calculation line 3: "},
      {">>\nk = 0\nwhile k < 2\n  k = k + 1\n  if k > 1\n    c = nothing\n  end\nend\n<<\n",
       "m.calc:6: calculation line 2: calculation line 4: calculation line 5: "},
      {">>\nfunction y = f(x)\n  y = x + nothing\nend\na = 1\nb = f(a)\n<<\n",
       "m.calc:3: calculation line 5: calculation line 1: "},
      {"text\n\n>>\nfunction y = f(x)\n  y = x + zz\nend\nfor k = 1:3\n  t = k\n  if k == 2\n    w = f(k)\n  end\nend\n<<\n",
       "m.calc:5: calculation line 4: calculation line 6: calculation line 7: calculation line 1: Unknown variable or unit: zz"},
      {">>\nfunction y = f(x)\n  y = [x 1\n  2 *];\nend\n<<\n>>\na = 1\nb = f(a)\n<<\n",
       "m.calc:4: calculation line 2: calculation line 2: Invalid expression at column 6"},
      {">>\nfunction y = f(x)\n  y = x + nothing\nend\n<<\ntext\n>>\nb = f(1)\n<<\n",
       "m.calc:3: calculation line 1: calculation line 1: "},
      // A function of an included file is reported where the main document calls it.
      {"a\n>> include \"lib.calc\" <<\n>>\nb = libf(1)\n<<\n", "m.calc:4: calculation line 1: calculation line 1: "},
      {">>\na = 1\nM = [1 2\n  3 *];\n<<\n", "m.calc:4: calculation line 3: Invalid expression at column 6"},
      {">>\nfor k = 1:2\n  M = [1 2\n    3 *];\nend\n<<\n",
       "m.calc:4: calculation line 1: calculation line 3: Invalid expression at column 8"},
      {"x\n>> c = nothing <<\n", "m.calc:2: calculation line 1: "},
      {">>\na = 1 |\n<<\n", "m.calc:3: A trailing | needs"},
      {">>\na = 1\nb = (2\n<<\n", "m.calc:3: calculation line 2: Incomplete continued statement."},
      // The same lines in an included file, after the include line of the main document.
      {"a\n>> include \"part.calc\" <<\n", "m.calc:2: part.calc:5: calculation line 1: "},
      {"a\n\n>> include \"loop.calc\" <<\n", "m.calc:3: loop.calc:3: calculation line 1: calculation line 2: "},
  };
  for (const auto& c : errors) {
    // Where the prefix ends early, the wording of the error that follows it is left open, and just
    // the place is checked.
    const std::string error = TranslationError(c.source, folder.Path + "m.calc");
    EXPECT_EQ(error.rfind(c.prefix, 0), 0u) << error;
  }
  // The size is checked as part of the opening line, so the error names that line and no
  // calculation line.
  EXPECT_EQ(TranslationError(">> size 5\nx = 1\n<<\n", folder.Path + "m.calc"),
            "m.calc:1: Calculation block: font size must be between 6 and 48 pt.");
}

// The header of an image file of each format with the given size.
std::string ImageHeader(const std::string& format, uint32_t w, uint32_t h) {
  // Writes the lowest byte first: 640 in two bytes becomes 80 02 in hexadecimal.
  const auto little = [](uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
    return out;
  };
  // JPEG stores its sizes with the high byte first, in 16 bits, so 40000 becomes 9C 40. Further
  // down the height goes in before the width, as the format demands.
  const auto big16 = [](uint32_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xff)}; };
  if (format == "png") return PngHeaderBytes(w, h);
  if (format == "gif") return "GIF89a" + little(w, 2) + little(h, 2) + std::string(8, '\0');
  if (format == "bmp") return "BM" + std::string(16, '\0') + little(w, 4) + little(h, 4) + std::string(8, '\0');
  // This form of WebP stores the width and height less one in three bytes each, so 1600 is written
  // as 1599.
  if (format == "webp")
    return "RIFF" + little(30, 4) + "WEBPVP8X" + little(10, 4) + little(0, 4) + little(w - 1, 3) + little(h - 1, 3);
  // JPEG: an APP0 segment before the start of frame.
  return std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20) +
         std::string("\xFF\xC0\x00\x11\x08", 5) + big16(h) + big16(w) + std::string("\x03\x01\x22\x00", 4);
}

TEST(CalcDoc, HugeImagesAreRefusedByTheirHeader) {
  TTempFolder folder;
  const std::string main = folder.Path + "main.calc";
  struct TCase {
    std::string Format;
    uint32_t W, H;
    bool Refused;
  };
  // The cases close in on the limit from both sides: 8000 * 8000 = 64,000,000 pixels is accepted,
  // 8001 * 8000 = 64,008,000 is refused. The product decides and not a single side, as 65000 *
  // 2000 is refused as well.
  const TCase cases[] = {
      {"png", 20000, 20000, true}, {"png", 8000, 8000, false}, {"png", 8001, 8000, true},
      {"jpg", 40000, 30000, true}, {"jpg", 4000, 3000, false}, {"gif", 65000, 2000, true},
      {"gif", 640, 480, false},    {"bmp", 9000, 9000, true},  {"bmp", 100, 100, false},
      {"webp", 16000, 16000, true}, {"webp", 1600, 1200, false},
  };
  for (const TCase& c : cases) {
    const std::string name = "pic-" + std::to_string(c.W) + "." + c.Format;
    SCOPED_TRACE(name);
    folder.Write(name, ImageHeader(c.Format, c.W, c.H));
    const std::string size = std::to_string(c.W) + " \xC3\x97 " + std::to_string(c.H) + " pixels";
    // Gives the message for a refused image and an empty string for an accepted one, so both kinds
    // of case go through the same checks.
    const auto expected = [&](const std::string& message) { return c.Refused ? message : std::string(); };
    EXPECT_EQ(TranslationError("text\n![a](" + name + ")\n", main),
              expected("main.calc:2: Image is too large: " + size));
    EXPECT_EQ(TranslationError("---\nheader-image: " + name + "\n---\nx\n", main),
              expected("Header image is too large: " + size));
    EXPECT_EQ(TranslationError("---\ncover-image: " + name + "\n---\n@cover\n", main),
              expected("main.calc:4: cover-image: image is too large: " + size));
    if (!c.Refused) continue;  // small fake images are not for pandoc
    TTempFolder assets;
    EXPECT_EQ(ErrorOfOffice("text\n![a](" + name + ")\n", main, assets.Path),
              "main.calc:2: Image is too large: " + size);
    EXPECT_EQ(ErrorOfOffice("---\nclient-image: " + name + "\n---\n@cover\n", main, assets.Path),
              "main.calc:4: Image is too large: " + size);
  }
}

TEST(CalcDoc, ImagePathsStayInsideTheDocumentFolder) {
  TTempFolder folder;
  TTempFolder outside;
  // The content is not a real image. A file whose header gives no size is not refused for it, so
  // the checks below are about the path alone.
  folder.Write("img/a.png", "png");
  outside.Write("b.png", "png");
  // The link is a folder, so the path "escape/b.png" looks harmless as text and leaves the
  // document folder just when it is resolved.
  std::filesystem::create_directory_symlink(outside.Path, folder.Path + "escape");
  const std::string main = folder.Path + "main.calc";
  EXPECT_EQ(TranslationError("![a](img/a.png)\n", main), "");
  // A missing image, a folder or a FIFO is reported with the document line before typst runs
  // (a FIFO would stall it).
  ASSERT_EQ(mkfifo((folder.Path + "pipe.png").c_str(), 0600), 0);
  std::filesystem::create_directory(folder.Path + "dir.png");
  EXPECT_EQ(TranslationError("![a](missing/none.png)\n", main), "main.calc:1: Image not found: missing/none.png");
  // An image that exists, named by an absolute path, is looked for in the document's folder: the
  // message says so.
  EXPECT_EQ(TranslationError("![b](" + outside.Path + "b.png)\n", main),
            "main.calc:1: Image not found: " + outside.Path +
                "b.png (images are looked for inside the document's folder; give the path from there)");
  EXPECT_EQ(TranslationError("text\n![a](pipe.png) | ![b](img/a.png)\n", main),
            "main.calc:2: Image is not a regular file: pipe.png");
  EXPECT_EQ(TranslationError("x ![a](dir.png) y\n", main), "main.calc:1: Image is not a regular file: dir.png");
  EXPECT_EQ(TranslationError("---\nheader-image: pipe.png\n---\nx\n", main),
            "Header image is not a regular file: pipe.png");
  EXPECT_EQ(TranslationError("---\ncover-image: pipe.png\n---\n@cover\n", main),
            "main.calc:4: cover-image: image is not a regular file: pipe.png");
  EXPECT_EQ(TranslationError("![a](escape/b.png)\n", main), "main.calc:1: Image is outside the working folder");
  // The path goes down one folder and up two, so it ends outside. It is refused for that reason
  // before anyone asks whether the file exists.
  EXPECT_EQ(TranslationError("x ![a](img/../../b.png) y\n", main), "main.calc:1: Image is outside the working folder");
  // Going up and down within the folder is allowed. The path is written in its shortest form with
  // a leading slash, which Typst reads from the project root.
  EXPECT_NE(Translate("![a](./img/../img/a.png)\n", main).find("#image(\"/img/a.png\", width: 100%)"), std::string::npos);
}

TEST(CalcDoc, CoverLogos) {
  TTempFolder folder;
  TTempFolder outside;
  folder.Write("img/logo.png", "png");
  outside.Write("logo.png", "png");
  std::filesystem::create_symlink(outside.Path + "logo.png", folder.Path + "link.png");
  const std::string doc = folder.Path + "doc.calc";
  EXPECT_EQ(CoverLogo("img/logo.png", "cover-image", doc),
            "#image(\"/img/logo.png\", width: 64mm, height: 22mm, fit: \"contain\")");
  EXPECT_EQ(CoverLogo("", "cover-image", doc), "");
  TDocumentMetadata meta;
  meta.CoverImage = "/etc/logo.png";
  EXPECT_EQ(CoverError(meta, doc), "cover-image: use an image path relative to the document folder.");
  // A drive letter makes the path count as not relative, even though there is no slash behind it
  // and the tests run on a system without drives.
  meta.CoverImage = "C:logo.png";
  EXPECT_EQ(CoverError(meta, doc), "cover-image: use an image path relative to the document folder.");
  // Both images are wrong here, and the cover image is reported first. With it cleared below, the
  // error of the client image comes to light.
  meta.CoverImage = "../x.png";
  meta.ClientImage = "missing.png";
  EXPECT_EQ(CoverError(meta, doc), "cover-image: image is outside the document folder.");
  meta.CoverImage = "";
  EXPECT_EQ(CoverError(meta, doc), "client-image: image not found: missing.png");
  meta.ClientImage = "link.png";
  EXPECT_EQ(CoverError(meta, doc), "client-image: image is outside the document folder.");
  // Only a client logo: the grid keeps an empty left cell.
  meta.ClientImage = "img/logo.png";
  EXPECT_NE(BuildTypstCover(meta, doc, false, DefaultDocumentOptions())
                .find("align: (left, right), [], [#image(\"/img/logo.png\""),
            std::string::npos);
  // The translator adds the file and line of the "@cover" line.
  EXPECT_EQ(TranslationError("---\ncover-image: none.png\n---\n\n@cover\n", doc), "doc.calc:5: cover-image: image not found: none.png");
}

TEST(CalcDoc, CoverTextsAndDefaults) {
  // An empty text gives no markup at all, so a cover field that is not filled in leaves no empty
  // block behind.
  EXPECT_EQ(CoverText("", "12pt", "bold"), "");
  EXPECT_EQ(CoverText("A \"B\"", "12pt", "medium"), "#block(below: 9pt)[#text(size: 12pt, weight: \"medium\", \"A \\\"B\\\"\")]\n");
  EXPECT_EQ(CoverField("CLIENT", ""), "");
  TDocumentMetadata meta;
  // With no metadata the cover still has a title, the default "Calculation report", and its row of
  // cells is kept with empty contents.
  std::string cover = BuildTypstCover(meta, "/tmp/doc.calc", false, DefaultDocumentOptions());
  EXPECT_NE(cover.find("\"Calculation report\")]\n"), std::string::npos);
  EXPECT_EQ(cover.find("#grid(columns: (1fr, 1fr),"), std::string::npos);
  EXPECT_NE(cover.find("[], [], [])\n]\n\n"), std::string::npos);
  meta.Client = "C";
  cover = BuildTypstCover(meta, "/tmp/doc.calc", true, DefaultDocumentOptions());
  EXPECT_NE(cover.find("#grid(columns: (2fr, 1fr), column-gutter: 18mm, [#block"), std::string::npos);
}

TEST(CalcDoc, NumbersIgnoreTheLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // The returned pointer refers to storage that the next setlocale call may overwrite, so the name
  // is copied before the locale changes.
  std::string saved = previous ? previous : "C";
  ASSERT_TRUE(GermanLocaleSet());
  // In a German locale the decimal sign is a comma. Conversions that follow the locale would read
  // 12.5 as 12 or write it as "12,5", so reading and writing are both checked.
  TDocumentOptions o = ReadDocumentOptions("---\nmargin-top: 12.5\n---\n");
  std::string number = TypstNumber(o.MarginTop);
  std::string width = NormalizeImageWidth("2.5cm");
  // The locale holds for the whole process. It is restored before the comparisons, so that later
  // tests run under the one they expect.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(number, "12.5");
  EXPECT_EQ(width, "2.5cm");
}
