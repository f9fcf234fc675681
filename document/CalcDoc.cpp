// The translator: the prose line walk, includes, inline calculations, tables and images, Typst or Markdown.

#include "document/CalcDoc.h"

#include <strings.h>

#include "document/CalcBlockRender.h"
#include "document/DocumentFiles.h"
#include "base/TextUtil.h"
#include "document/OfficeMarkup.h"
#include "document/TypstCover.h"
#include "document/TypstPageSetup.h"
#include "engine/CalcEngine.h"
#include "engine/CalcError.h"
#include "interpreter/BlockSyntax.h"
#include "interpreter/CalcProgram.h"
#include "interpreter/DocumentMetadata.h"
#include "interpreter/ErrorLine.h"
#include "base/FileSystem.h"

namespace {

// Declared noreturn, so that a function such as ReadIncludeFile can end a switch branch with Fail
// and needs no return value there.
[[noreturn]] void Fail(const std::string& message) { throw ECalcError(message); }

// Keeps the text after the last slash, so messages show "beam.calc" for "/home/docs/beam.calc"; a
// name without a slash comes back whole.
std::string BaseNameOf(const std::string& fileName) {
  std::size_t slash = fileName.rfind('/');
  return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

// Pops the include stack when a conversion ends, also by an exception.
class TIncludeGuard {
 public:
  // Stack is held by reference and must outlive the guard. ConvertFile pushes the expanded path,
  // the same form in which ConvertInlineCalculation looks for a circular include.
  TIncludeGuard(std::vector<std::string>& stack, const std::string& path) : Stack(stack) { Stack.push_back(path); }
  ~TIncludeGuard() { Stack.pop_back(); }
  // A copy would pop the stack a second time, so copying is ruled out.
  TIncludeGuard(const TIncludeGuard&) = delete;
  TIncludeGuard& operator=(const TIncludeGuard&) = delete;

 private:
  std::vector<std::string>& Stack;
};

// ---- markup of the prose constructs ------------------------------------------
// One function per construct, so that another output form can be chosen here
// from the document's mode.

std::string SpacerMarkup(const TDocument& doc) {
  // The space is not weak, because weak spacing collapses in Typst: three blank lines must give
  // three spacers.
  return doc.OfficeMode ? "\n::: {.nv-blank}\n:::\n\n" : "#v(1em, weak: false)\n\n";
}
// The Office form starts with a line feed, since pandoc wants a blank line before a heading.
// `inner` is finished markup, already passed through ConvertInline.
std::string HeadingMarkup(const TDocument& doc, int level, const std::string& inner) {
  if (doc.OfficeMode) return "\n" + std::string(static_cast<std::size_t>(level), '#') + " " + inner + "\n\n";
  return "#heading(level: " + std::to_string(level) + ")[" + inner + "]\n\n";
}
std::string RuleMarkup(const TDocument& doc) {
  return doc.OfficeMode ? "\n---\n\n" : "#line(length: 100%, stroke: 0.5pt + rgb(\"#9ba5af\"))\n\n";
}
std::string PageBreakMarkup(const TDocument& doc) {
  // Not weak, so the break also takes effect when the current page is still empty.
  return doc.OfficeMode ? "\n::: {.nv-pagebreak}\n:::\n\n" : "#pagebreak(weak: false)\n\n";
}
// `quoted` marks a title typed by the user: it goes in as a string literal, so its characters
// cannot act as Typst markup. The built-in titles are written directly.
std::string OutlineMarkup(const TDocument& doc, const std::string& title, bool quoted) {
  if (doc.OfficeMode) return "\n::: {.nv-toc title=" + TypstString(title) + "}\n:::\n\n";
  return "#outline(title: [" + (quoted ? "#text(" + TypstString(title) + ")" : title) + "])\n\n";
}
std::string BulletMarkup(const TDocument&, const std::string& inner) { return "- " + inner + "\n"; }
// `number` is the number the user wrote; it is kept only where a list starts
// (`continues` false), later items are numbered by the list.
std::string NumberedMarkup(const TDocument& doc, const std::string& number, bool continues, const std::string& inner) {
  // Strips leading zeros but leaves the last digit: "007" becomes "7" and "000" becomes "0".
  std::size_t zeros = 0;
  while (zeros + 1 < number.size() && number[zeros] == '0') ++zeros;
  const std::string written = number.substr(zeros);
  // A number is kept only on the first item, and only if it differs from 1 and has at most nine
  // digits. A list starting "5. " keeps "5. "; its next item is written "+ " in Typst or "1. " for
  // pandoc, and both count on from the first.
  const bool keep = !continues && written != "1" && written.size() <= 9;
  if (doc.OfficeMode) return (keep ? written : std::string("1")) + ". " + inner + "\n";
  return (keep ? written + ". " : std::string("+ ")) + inner + "\n";
}
std::string ParagraphBreakMarkup(const TDocument& doc) { return doc.OfficeMode ? "\\\n" : "#linebreak()\n"; }
std::string SingleImageMarkup(const TDocument& doc, const std::string& image) {
  if (doc.OfficeMode) return "\n" + image + "\n\n";
  return "#block(above: 6pt, below: 6pt)[" + image + "]\n\n";
}
// In Typst both the target and the label are string literals, so quotes and backslashes in them
// stay data. The caller, ConvertInline, has already checked the scheme of the target.
std::string LinkMarkup(const TDocument& doc, const std::string& label, const std::string& target) {
  if (doc.OfficeMode) return "[" + PandocEscape(label) + "](" + target + ")";
  return "#link(" + TypstString(target) + ")[#text(" + TypstString(label) + ")]";
}
// Plain prose goes into a string literal in Typst, so characters such as # or $ print as typed
// instead of starting code or maths.
std::string TextRunMarkup(const TDocument& doc, const std::string& run) {
  return doc.OfficeMode ? PandocEscape(run) : "#text(" + TypstString(run) + ")";
}

// Compares the exact codes "pt" and "es"; any other language value gets the English title.
std::string DefaultOutlineTitle(const std::string& language) {
  if (language == "pt") return "Sum\u00E1rio";
  if (language == "es") return "\u00CDndice";
  return "Contents";
}

// Number of "#" of a heading line ("# Title" .. "###### Title"), else 0.
int HeadingLevel(const std::string& t) {
  std::size_t n = 0;
  while (n < t.size() && t[n] == '#') ++n;
  // The blank after the marks is required: "## Loads" gives 2, while "##Loads" and a line with
  // seven marks give 0 and are treated as ordinary text.
  return n >= 1 && n <= 6 && n < t.size() && t[n] == ' ' ? static_cast<int>(n) : 0;
}

// Serves both for the kind of the line at hand and, in LastList, for the list that the next line
// may continue.
enum class TListKind { None, Bullet, Numbered };

// The blank is part of the marker, so a line that starts with "**bold**" is prose and not an item.
bool IsBulletItem(const std::string& t) { return StartsWith(t, "- ") || StartsWith(t, "* "); }

// Length of the "12. " marker of a numbered item, else 0.
std::size_t NumberedMarker(const std::string& t) {
  std::size_t n = 0;
  while (n < t.size() && t[n] >= '0' && t[n] <= '9') ++n;
  // "12. Beam" gives 4, the two digits plus the dot and blank. "3.14 m" gives 0, because no blank
  // follows the dot. With digits only, the comparison starts at the end of the string, which is
  // allowed and simply fails.
  return n > 0 && t.compare(n, 2, ". ") == 0 ? n + 2 : 0;
}

// Opens `path` but reports `name`, the file name as the user wrote it in the include.
std::string ReadIncludeFile(const std::string& path, const std::string& name) {
  std::string content;
  switch (FileSystem::ReadRegularFile(path, content, MaxDocumentBytes, true)) {
    case FileSystem::TReadStatus::Ok:
    case FileSystem::TReadStatus::TooLarge:  // ConvertSource reports the size
      return content;
    case FileSystem::TReadStatus::Missing:
      Fail("File not found: " + name);
    case FileSystem::TReadStatus::NotRegular:
      Fail("Not a regular file: " + name);
    default:
      Fail("Cannot read file: " + name);
  }
}

std::string TitleBlock(const TDocumentMetadata& meta) {
  // With a cover there is no title block; BuildOfficeMarkdown makes the same test for its own
  // form.
  if (meta.HasCover) return "";
  std::string out;
  if (!meta.Title.empty())
    out += "#block(above: 0pt, below: 8pt)[#text(size: 24pt, weight: \"bold\", " + TypstString(meta.Title) + ")]\n";
  if (!meta.Subtitle.empty())
    out += "#block(below: 10pt)[#text(size: 14pt, fill: rgb(\"#526070\"), " + TypstString(meta.Subtitle) + ")]\n";
  if (!meta.Author.empty()) out += "#block(below: 4pt)[#text(size: 10pt, " + TypstString(meta.Author) + ")]\n";
  if (!meta.Date.empty()) out += "#block(below: 14pt)[#text(size: 10pt, " + TypstString(meta.Date) + ")]\n";
  return out;
}

// Defaults for the whole document. BuildTypstDocument puts the page setup from the options after
// this text, and in Typst a later set rule overrides an earlier one, so that order must stay.
std::string FixedSetup(const TDocumentMetadata& meta, bool landscape) {
  return "#set document(title: " + TypstString(meta.Title) + ", author: " + TypstString(meta.Author) + ")\n" +
         "#set page(paper: \"a4\", margin: 20mm, numbering: \"1\"" + (landscape ? ", flipped: true" : "") + ")\n" +
         "#set text(font: \"DejaVu Sans\", size: 10pt, lang: " + TypstString(meta.Language) + ")\n" +
         "#show link: it => text(fill: rgb(\"#0057b8\"), style: \"italic\", underline(it))\n"
         "#show math.equation.where(block: true): set align(left)\n"
         "#show math.equation.where(block: true): set block(breakable: true)\n"
         "#set heading(numbering: \"1.1\")\n"
         "#show heading.where(level: 1): set text(size: 18pt)\n"
         "#show heading.where(level: 2): set text(size: 14pt)\n"
         "#show heading.where(level: 3): set text(size: 11pt)\n"
         "#set par(justify: false, leading: 0.65em)\n";
}

// The walk over the lines of one file (the line rules of the prose grammar).
class TSourceConverter {
 public:
  TSourceConverter(TDocument& doc, const std::string& fileName, const TDocumentMetadata& meta,
                   const std::vector<std::string>& lines)
      : Doc(doc), FileName(fileName), Meta(meta), Lines(lines) {}

  std::string Run(int lineOffset) {
    for (int i = 0; i < static_cast<int>(Lines.size()); ++i) {
      // The rows of a table were consumed when its first line was converted; SkipUntil is the
      // index of its last line.
      if (i <= SkipUntil) continue;
      if (Doc.OfficeMode) CheckOfficeExportCancelled();
      try {
        // The current line is the default place for an error; AppendBlock moves it to the failing
        // statement when that is known.
        ErrorLine = i;
        const std::size_t before = Output.size();
        ConvertLine(i);
        // Only the growth of this line is added, so the limit covers the whole document across
        // nested includes and is tested after each line.
        Doc.OutputBytes += Output.size() - before;
        if (Doc.OutputBytes > MaxTranslatedBytes) Fail("Translated document exceeds 64 MB");
      } catch (const std::exception& e) {
        if (Doc.OfficeMode) CheckOfficeExportCancelled();  // a stopped calculation is the export's cancel
        Fail(FormatText("%s:%d: %s", BaseNameOf(FileName).c_str(), lineOffset + ErrorLine + 1,
                        ErrorMessageOf(e).c_str()));
      }
    }
    // The file ended while block lines were still being collected. Blank lines pending at this
    // point are dropped, since nothing follows that would flush them.
    if (InBlock) Fail(BaseNameOf(FileName) + ": block is missing <<");
    Doc.OutputBytes -= Output.size();  // counted again where the includer appends it
    return std::move(Output);
  }

 private:
  // Blank lines are only counted when read and become spacers once content follows. The loop
  // leaves the counter at zero, so they are not written twice.
  void FlushBlankLines() {
    for (; PendingBlanks > 0; --PendingBlanks) Output += SpacerMarkup(Doc);
  }

  // Runs the block whose first line has index `first`; an error of the
  // interpreter is reported on the line of the failing statement.
  void AppendBlock(const std::vector<std::string>& block, int first, bool hidden, double fontSize) {
    try {
      // Tells the program where the block sits in this file's body, so that the line it reports
      // after a failure can be used as an index into Lines.
      Doc.Program->SetBlockPlace(FileName, first);
      AppendCalculation(RenderCalculationBlock(Doc, block, hidden, fontSize));
    } catch (const std::exception& e) {
      // The program knows the statement, also one in a function of another
      // block of this file; an error of the statement joiner carries its line
      // itself.
      const int line = Doc.Program->ErrorLine();
      // The joiner counts from 1 within the block. For a block whose first line has index 10, a
      // leading line number of 2 gives 1 here and index 11 in the file.
      const int joined = LeadingLineNumber(e) - 1;
      if (line >= 0 && line < static_cast<int>(Lines.size()))
        ErrorLine = line;
      else if (line < 0 && joined >= 0 && joined < static_cast<int>(block.size()))
        ErrorLine = first + joined;
      // Rethrown unchanged: Run adds the file name and the line taken from ErrorLine.
      throw;
    }
  }

  void AppendCalculation(const std::string& text) {
    // A hidden block yields no text and must leave no trace: pending blanks and the current list
    // stay as they were, so a list can go on after it.
    if (text.empty()) return;
    FlushBlankLines();
    LastList = TListKind::None;
    if (Doc.OfficeMode) Output += "\n";
    Output += text;
  }

  void ConvertLine(int i) {
    // Trimmed once for all the tests below, so indentation does not change what a line means.
    const std::string t = TrimText(Lines[static_cast<std::size_t>(i)]);
    // Comes before all other rules: inside a block, blank lines, "%" comments and directives
    // belong to the calculation and are collected as they are.
    if (InBlock) {
      if (t != "<<") {
        // As written, so that a message names the column the user sees.
        BlockLines.push_back(Lines[static_cast<std::size_t>(i)]);
        return;
      }
      InBlock = false;
      std::vector<std::string> block;
      // The swap also empties BlockLines for the next block. It is done before the block runs, so
      // the state is clean even if the run throws.
      block.swap(BlockLines);
      // `i` is the line of the closing mark, so the first block line lies the block's size before
      // it: a mark at index 7 after two lines gives 5.
      AppendBlock(block, i - static_cast<int>(block.size()), Hidden, FontSize);
      return;
    }
    if (!t.empty() && t[0] == '%') return;  // a comment keeps the paragraph
    bool hidden = false;
    double fontSize = 0;
    // Only opens the block. The settings wait in Hidden and FontSize until the closing mark, when
    // the collected lines run together.
    if (ParseBlockHeader(t, hidden, fontSize)) {
      InBlock = true;
      Hidden = hidden;
      FontSize = fontSize;
      // A hidden block prints nothing, so the prose around it remains one paragraph.
      if (!hidden) InParagraph = false;
      return;
    }
    // A calculation opened and closed on one line. The length test keeps the two marks from
    // sharing characters, and ">><<" gives an empty statement.
    if (t.size() >= 4 && StartsWith(t, ">>") && EndsWith(t, "<<")) {
      std::string inner = TrimText(std::string_view(t).substr(2, t.size() - 4));
      InParagraph = false;
      // An include is converted text rather than a statement for the program, so it takes the
      // inline route, the only one that handles includes.
      if (StartsWith(inner, "include "))
        AppendCalculation(ConvertInlineCalculation(Doc, inner, FileName) + "\n");
      else
        AppendBlock({inner}, i, false, 0);
      return;
    }
    if (t == "@cover") {
      // ConvertFile pushes the main document first, so a depth of one means that no include is
      // open.
      if (Doc.IncludeStack.size() != 1) Fail("@cover is only allowed in the main document.");
      if (Doc.CoverDone) Fail("Only one @cover directive is allowed.");
      // Hidden blocks and comments may stand before the cover, since they add nothing to Output.
      if (!TrimText(Output).empty()) Fail("@cover must appear before visible document content.");
      if (Doc.OfficeMode)
        Output += "\n" + PandocCover(Meta, FileName, Doc.BaseDir, Doc.AssetDir, Doc.TextWidthMm());
      else
        Output += BuildTypstCover(Meta, FileName, Doc.Landscape, Doc.Options);
      // Blank lines above the cover are discarded; otherwise they would appear as space after it.
      PendingBlanks = 0;
      LastList = TListKind::None;
      Doc.CoverDone = true;
      InParagraph = false;
      return;
    }
    if (t.empty()) {
      // A blank line ends the paragraph but leaves LastList alone, so the next item can still be
      // recognised as part of the same list.
      ++PendingBlanks;
      InParagraph = false;
      return;
    }
    // Items separated by blank lines stay one list.
    const TListKind kind = IsBulletItem(t) ? TListKind::Bullet : NumberedMarker(t) ? TListKind::Numbered : TListKind::None;
    // For an item of the same kind the pending blanks become a single line feed. Spacers between
    // the items would break the list and restart its numbers.
    if (PendingBlanks > 0 && kind != TListKind::None && kind == LastList) {
      PendingBlanks = 0;
      Output += "\n";
    }
    FlushBlankLines();
    ConvertProseLine(i, t);
  }

  void ConvertProseLine(int i, const std::string& t) {
    // Both states are saved and cleared here, and only the branches for items and plain text set
    // them again. A new construct therefore ends the paragraph and the list by default.
    const bool paragraph = InParagraph;
    const TListKind lastList = LastList;
    InParagraph = false;
    LastList = TListKind::None;
    std::unique_ptr<TMarkdownTable> table;
    TImageReferences images;
    // Tried first, and looks at the following lines too. All other branches use the one trimmed
    // line.
    if (ParseTableAt(Lines, i, table)) {
      Output += RenderTable(Doc, *table, FileName);
      SkipUntil = table->EndLine;
    } else if (ParseImageRow(t, images)) {
      if (images.size() == 1) {
        Output += SingleImageMarkup(Doc, RenderImageReference(Doc, images[0], FileName, false));
      } else {
        std::vector<std::string> cells;
        // A copy, because the width is changed below while the parsed references stay as they are.
        for (TImageReference ref : images) {
          if (Doc.OfficeMode) {
            if (!ref.HasWidth) ref.Width = "100%";
            // Each image gets an equal share of the text width less 3 mm. With 170 mm of text and
            // two images that is 82 mm, the width against which "100%" is resolved.
            ref.Width = OfficeImageWidthMm(ref.Width, Doc.TextWidthMm() / static_cast<double>(images.size()) - 3);
          }
          cells.push_back(RenderImageReference(Doc, ref, FileName, true));
        }
        Output += RenderParallelColumns(cells, Doc.OfficeMode);
      }
    } else if (int level = HeadingLevel(t)) {
      // Skips as many characters as there are marks; the trim removes the blank after them.
      Output += HeadingMarkup(Doc, level, ConvertInline(Doc, TrimText(t.substr(static_cast<std::size_t>(level))), FileName));
    } else if (t == "@line") {
      Output += RuleMarkup(Doc);
    } else if (t == "@newpage") {
      Output += PageBreakMarkup(Doc);
    } else if (t == "@newline") {
      Output += SpacerMarkup(Doc);
    } else if (StartsWith(t, "@summary ")) {
      // The eight characters of "@summary" are cut off and the rest is the title. The line is
      // already trimmed, so some title text is certain here; a bare "@summary" takes the next
      // branch.
      Output += OutlineMarkup(Doc, TrimText(t.substr(8)), true);
    } else if (t == "@summary" || t == "@contents") {
      // Uses the language of the main document, also when the directive stands in an included
      // file.
      Output += OutlineMarkup(Doc, DefaultOutlineTitle(Doc.Language), false);
    } else if (IsBulletItem(t)) {
      // pandoc needs a blank line between a paragraph and a list, or it reads
      // the item as more paragraph text.
      if (Doc.OfficeMode && paragraph) Output += "\n";
      Output += BulletMarkup(Doc, ConvertInline(Doc, t.substr(2), FileName));
      LastList = TListKind::Bullet;
    } else if (std::size_t marker = NumberedMarker(t)) {
      // The same blank line that a bullet needs after a paragraph.
      if (Doc.OfficeMode && paragraph) Output += "\n";
      // The marker length includes the dot and the blank, so two less leaves the digits.
      // `lastList` tells whether this item continues a numbered list and leaves the counting to
      // it.
      Output += NumberedMarkup(Doc, t.substr(0, marker - 2), lastList == TListKind::Numbered,
                               ConvertInline(Doc, t.substr(marker), FileName));
      LastList = TListKind::Numbered;
    } else {
      if (Doc.OfficeMode && lastList != TListKind::None) Output += "\n";  // else it continues the item
      // Successive prose lines keep their line ends: the second and later ones are preceded by a
      // hard break instead of being run together.
      if (paragraph) Output += ParagraphBreakMarkup(Doc);
      Output += ConvertInline(Doc, t, FileName) + "\n";
      InParagraph = true;
    }
  }

  TDocument& Doc;
  // The references are not copies. ConvertFile keeps the file name, metadata and lines alive until
  // Run has returned.
  const std::string& FileName;
  const TDocumentMetadata& Meta;
  const std::vector<std::string>& Lines;
  std::string Output;
  bool InBlock = false;
  std::vector<std::string> BlockLines;
  // Hidden and FontSize belong to the block being collected and have no meaning while InBlock is
  // false.
  bool Hidden = false;
  double FontSize = 0;
  bool InParagraph = false;
  TListKind LastList = TListKind::None;  // the last written content was an item of this list
  // Blank lines read but not yet written; see FlushBlankLines.
  int PendingBlanks = 0;
  // Starts below the first index, so that nothing is skipped before a table has been read.
  int SkipUntil = -1;
  int ErrorLine = 0;  // index of the line an error of the current line is reported on
};

}  // namespace

TDocument::TDocument() = default;
// Destroying the engine and the program needs their complete types, which this file includes.
TDocument::~TDocument() = default;

double TDocument::TextWidthMm() const { return PageTextWidthMm(Options, Landscape); }

namespace {

// The calculation program and the settings of one translation, the same for the preview and the export;
// a set `cancel` request stops the program at its next step. Returns the main document's front matter.
TDocumentFrontMatter SetUpDocument(TDocument& doc, const std::string& source, const std::string& fileName,
                                   bool substitution, const CancelToken* cancel) {
  // The engine must exist first, since the program is built on a reference to it.
  doc.Engine = std::make_unique<TCalcEngine>();
  doc.Engine->Substitution = substitution;
  doc.Program = std::make_unique<TCalcProgram>(*doc.Engine, true);
  doc.Program->SetCancelOwner(cancel);
  // The folder of the main document. Includes and images must lie within it, also those named in
  // included files.
  doc.BaseDir = docfiles::FolderOf(fileName);
  TDocumentFrontMatter front = ReadDocumentFrontMatter(source);
  // The number settings must be in the engine before the first line is converted, because results
  // are formatted as the walk goes along.
  doc.Engine->Decimals = front.Decimals;
  doc.Engine->SMathZero = front.SMathZero;
  doc.Options = front.Options;
  doc.Language = front.Meta.Language;
  doc.Landscape = front.Landscape;
  return front;
}

// One file's text converted. `front` is the front matter of the main document, read by the set-up;
// an included file's (null) is read here.
std::string ConvertFile(TDocument& doc, const std::string& source, const std::string& fileName,
                        const TDocumentFrontMatter* front) {
  // Counts conversions over the whole document, the main file included. It never goes down, so it
  // also limits a file that is included many times one after another without nesting.
  if (++doc.IncludeCount > MaxIncludeFiles) Fail("Include count limit exceeded");
  // Also catches an include that ReadIncludeFile found too large and passed on.
  if (source.size() > MaxDocumentBytes) Fail("Document exceeds 1 MB");
  TIncludeGuard guard(doc.IncludeStack, docfiles::ExpandFileName(fileName));

  TFrontMatter included;
  if (front == nullptr) included = ReadFrontMatter(source);
  // Both candidates live until this function returns, so the reference stays valid for the
  // converter.
  const TDocumentMetadata& meta = front ? front->Meta : included.Meta;
  const std::size_t bodyStart = front ? front->BodyStart : included.BodyStart;
  int lineOffset = 0;
  for (std::size_t i = 0; i < bodyStart; ++i) lineOffset += source[i] == '\n';
  const std::string body = source.substr(bodyStart);
  const std::vector<std::string> lines = SplitTextLines(body);
  try {
    // The program receives the whole body before any line of it is converted. For an included file
    // this happens when the include is reached, so earlier lines of the including file have
    // already run.
    doc.Program->LoadDocumentFunctions(body);
  } catch (const std::exception& e) {
    // A block that cannot be read is reported on its line, as when it runs.
    const int line = doc.Program->ErrorLine();
    // Without a line there is nothing to add, and the original exception goes on to the caller.
    if (line < 0) throw;
    Fail(FormatText("%s:%d: %s", BaseNameOf(fileName).c_str(), lineOffset + line + 1, ErrorMessageOf(e).c_str()));
  }
  return TSourceConverter(doc, fileName, meta, lines).Run(lineOffset);
}

}  // namespace

std::string BuildTypstDocument(const std::string& source, const std::string& fileName, bool substitution,
                               const CancelToken* cancel) {
  TDocument doc;
  const TDocumentFrontMatter front = SetUpDocument(doc, source, fileName, substitution, cancel);
  const TDocumentMetadata& meta = front.Meta;
  const std::string titleBlock = TitleBlock(meta);

  std::string converted = ConvertFile(doc, source, docfiles::ExpandFileName(fileName), &front);
  // The body is searched for the calls, and a definition goes in front only when it is used. A
  // renderer that calls a further matrix function needs its name here too, or a document using
  // that function alone would lack the definition.
  const bool usesMatrices = converted.find("#nv-vector(") != std::string::npos ||
                            converted.find("#nv-column-vector(") != std::string::npos ||
                            converted.find("#nv-matrix(") != std::string::npos;
  // Whether this is empty also tells the page setup below if matrices occur.
  const std::string preamble = usesMatrices ? MatrixTypstPreamble() : std::string();
  const std::string steps = converted.find("#nv-steps((") != std::string::npos ? StepsTypstPreamble() : std::string();
  // The body may be megabytes: the short head goes in front of it rather than the body after a copy.
  converted.insert(0, FixedSetup(meta, doc.Landscape) +
                          BuildTypstPageSetup(doc.Options, fileName, !preamble.empty(), doc.Landscape) + preamble +
                          steps + titleBlock);
  return converted;
}

// Parallel to BuildTypstDocument, with Markdown for pandoc as output. OfficeMode is set before
// anything is converted, since each markup function chooses its form from it.
std::string BuildOfficeMarkdown(const std::string& source, const std::string& fileName, const std::string& assetDir,
                                bool substitution, TDocumentFrontMatter* frontMatter) {
  FileSystem::EnsureRealDirectory(assetDir);
  TDocument doc;
  doc.OfficeMode = true;
  doc.AssetDir = assetDir;
  // The export job serves as the cancel request, so that a long calculation stops as well as the
  // walk over the lines.
  const TDocumentFrontMatter front = SetUpDocument(doc, source, fileName, substitution, OfficeExportJob());
  const TDocumentMetadata& meta = front.Meta;
  std::string titleBlock;
  if (!meta.HasCover) {
    // A div with a custom-style attribute lets pandoc give the paragraph that named style in the
    // office document.
    if (!meta.Title.empty()) titleBlock += "::: {custom-style=\"Title\"}\n" + PandocEscape(meta.Title) + "\n:::\n\n";
    if (!meta.Subtitle.empty())
      titleBlock += "::: {custom-style=\"Subtitle\"}\n" + PandocEscape(meta.Subtitle) + "\n:::\n\n";
    if (!meta.Author.empty()) titleBlock += PandocEscape(meta.Author) + "\n\n";
    if (!meta.Date.empty()) titleBlock += PandocEscape(meta.Date) + "\n\n";
  }
  std::string markdown = titleBlock + ConvertFile(doc, source, docfiles::ExpandFileName(fileName), &front);
  // Filled in only after the conversion has succeeded; a caller that passes null does not want it.
  if (frontMatter) *frontMatter = front;
  return markdown;
}

// The null makes ConvertFile read the file's own front matter, of which only the metadata and the
// body start are used. Decimals, fonts and page options remain those of the main document.
std::string ConvertSource(TDocument& doc, const std::string& source, const std::string& fileName) {
  return ConvertFile(doc, source, fileName, nullptr);
}

std::string ConvertInlineCalculation(TDocument& doc, const std::string& text, const std::string& fileName) {
  const std::string t = TrimText(text);
  if (StartsWith(t, "include ")) {
    const std::string argument = TrimText(t.substr(8));
    // The least valid argument is one character in quotes. The length test also rejects a lone
    // quote, which would pass as both the first and the last character.
    if (argument.size() < 3 || argument.front() != '"' || argument.back() != '"')
      Fail("include requires \"file.calc\"");
    const std::string name = argument.substr(1, argument.size() - 2);
    // A plain file name only: no folder part, and no zero byte, at which the system's file calls
    // would end the path.
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos || !EndsWith(name, ".calc") ||
        name.find('\0') != std::string::npos)
      Fail("include accepts only a .calc filename in the same folder");
    // Resolved against the folder of the file that contains the include, which need not be the
    // main document.
    const std::string path = docfiles::ExpandFileName(docfiles::FolderOf(fileName) + name);
    // Only files still open count, so the same file may be included twice in succession but not
    // from within itself. Letter case is ignored: "Part.calc" inside "part.calc" is refused.
    for (const std::string& open : doc.IncludeStack)
      if (strcasecmp(open.c_str(), path.c_str()) == 0) Fail("Circular include: " + name);
    // The stack already holds the main document, which therefore counts as one level.
    if (static_cast<int>(doc.IncludeStack.size()) >= MaxIncludeDepth) Fail("Include depth limit of 16 exceeded");
    // With its links resolved, as images are: a link must not bring in a file from outside.
    if (!docfiles::ResolvedInside(path, doc.BaseDir)) Fail("Include is outside the working folder: " + name);
    return ConvertSource(doc, ReadIncludeFile(path, name), path);
  }
  // Runs at once on the engine that the blocks also use, so an inline calculation sees the values
  // set above it and lines must be converted in document order.
  const std::string resultLine = doc.Engine->ExecuteStatement(t);
  // The statement without its "%" comment: "b = 2 % width" gives "b = 2". With no comment the
  // search finds nothing and the whole text is taken.
  const std::string name = TrimText(t.substr(0, t.find('%')));
  return RenderCalculationItem(doc, resultLine, false, name);
}

namespace {

// Inline code for pandoc, which trims the blanks at both ends of a code span: those become
// non-breaking spaces, so that the code keeps the indent the user wrote.
std::string OfficeCode(const std::string& code) {
  // Only the blanks at the ends are replaced. For two blanks, "a b" and one blank, the result
  // holds two non-breaking spaces, "a b" unchanged, and one more.
  const std::size_t first = code.find_first_not_of(' ');
  if (first == std::string::npos) return "`" + ReplaceAll(code, " ", "\xC2\xA0") + "`";
  const std::size_t last = code.find_last_not_of(' ');
  std::string out = "`";
  for (std::size_t i = 0; i < first; ++i) out += "\xC2\xA0";
  out += code.substr(first, last + 1 - first);
  for (std::size_t i = last + 1; i < code.size(); ++i) out += "\xC2\xA0";
  return out + "`";
}

}  // namespace

// Scans from left to right and tests for each construct at `pos`. A match appends its markup and
// moves past it; anything else falls through to the plain run at the bottom. Every path moves
// `pos` forward or throws, so the loop ends.
std::string ConvertInline(TDocument& doc, const std::string& text, const std::string& fileName) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text.compare(pos, 4, "<br>") == 0) {
      out += doc.OfficeMode ? "\\\n" : "#linebreak()";
      pos += 4;
      continue;
    }
    if (text.compare(pos, 2, ">>") == 0) {
      std::size_t close = text.find("<<", pos + 2);
      // An opened calculation must be closed in the same text. Unlike an unmatched star or bracket
      // it is an error and does not print as text.
      if (close == std::string::npos) Fail("Missing <<");
      std::string inner = TrimText(std::string_view(text).substr(pos + 2, close - pos - 2));
      // An include brings in whole blocks, which cannot stand inside a sentence, a table cell or a
      // caption.
      if (StartsWith(inner, "include ")) Fail("include must be on its own line");
      out += ConvertInlineCalculation(doc, inner, fileName);
      pos = close + 2;
      continue;
    }
    const bool image = text.compare(pos, 2, "![") == 0;
    if (image || text[pos] == '[') {
      std::size_t open = image ? pos + 1 : pos;
      // The parts are sought in order: the "](" between label and target, then the closing
      // parenthesis. If either is missing, the bracket prints as plain text.
      std::size_t middle = text.find("](", open + 1);
      std::size_t close = middle == std::string::npos ? std::string::npos : text.find(')', middle + 2);
      if (close != std::string::npos) {
        if (image) {
          TImageReference ref;
          TryParseImageReference(text, pos, ref);
          out += RenderImageReference(doc, ref, fileName, false);
          // EndPos is the index of the last character of the reference, so the scan goes on one
          // after it.
          pos = ref.EndPos + 1;
        } else {
          std::string label = text.substr(open + 1, middle - open - 1);
          std::string target = text.substr(middle + 2, close - middle - 2);
          // A fixed list of prefixes, compared as written. Relative paths and all other schemes
          // stop the conversion with an error.
          if (!StartsWith(target, "https://") && !StartsWith(target, "http://") && !StartsWith(target, "mailto:"))
            Fail("Link requires http, https or mailto");
          out += LinkMarkup(doc, label, target);
          pos = close + 1;
        }
        continue;
      }
    }
    // Must come before the test for a single star, which would otherwise take the first two stars
    // as an empty emphasis.
    if (text.compare(pos, 2, "**") == 0) {
      std::size_t close = text.find("**", pos + 2);
      if (close != std::string::npos) {
        // Converted recursively, so calculations, links and code also work inside bold text.
        const std::string inner = ConvertInline(doc, text.substr(pos + 2, close - pos - 2), fileName);
        out += doc.OfficeMode ? "**" + inner + "**" : "#strong[" + inner + "]";
        pos = close + 2;
        continue;
      }
      // A "**" without its partner is text, not an empty emphasis.
      out += TextRunMarkup(doc, "**");
      pos += 2;
      continue;
    }
    if (text[pos] == '*' || text[pos] == '`') {
      // The partner must be the same character. Without one, the star or backtick goes into the
      // plain run below.
      std::size_t close = text.find(text[pos], pos + 1);
      if (close != std::string::npos) {
        std::string between = text.substr(pos + 1, close - pos - 1);
        if (doc.OfficeMode)
          out += text[pos] == '*' ? "*" + ConvertInline(doc, between, fileName) + "*" : OfficeCode(between);
        else
          out += text[pos] == '*' ? "#emph[#text(" + TypstString(between) + ")]" : "#raw(" + TypstString(between) + ")";
        pos = close + 1;
        continue;
      }
    }
    // The search starts one character on, so a special character that opened nothing is itself
    // printed and the scan cannot stall. "a < b" gives the runs "a " and "< b".
    std::size_t end = text.find_first_of("!*<>[`", pos + 1);
    if (end == std::string::npos) end = text.size();
    out += TextRunMarkup(doc, text.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

namespace {

// A pipe table in a div whose attributes tell the export filter the fixed rows
// and columns and the column widths.
std::string RenderOfficeTable(TDocument& doc, const TMarkdownTable& table, const std::string& fileName) {
  std::string widths;
  // Joined with commas and no blanks: three columns may give "1,2,1".
  for (std::size_t i = 0; i < table.Widths.size(); ++i) widths += (i ? "," : "") + table.Widths[i];
  std::string out = "\n::: {.nv-table data-fixed-rows=\"" + std::to_string(table.FixedRows) + "\" data-fixed-cols=\"" +
                    std::to_string(table.FixedCols) + "\" data-widths=\"" + widths + "\"}\n";
  for (std::size_t r = 0; r < table.Rows.size(); ++r) {
    out += "|";
    // A pipe table row must stay on one line, so the hard break that ConvertInline writes for <br>
    // is replaced by an empty marked span.
    for (const std::string& cell : table.Rows[r])
      out.append(" ").append(ReplaceAll(ConvertInline(doc, cell, fileName), "\\\n", "[]{.nv-linebreak}")).append(" |");
    out += "\n";
    // Pipe tables need the alignment line directly after the first row, whatever the number of
    // fixed rows.
    if (r == 0) {
      out += "|";
      for (const std::string& a : table.Alignments)
        out += a == "center" ? " :---: |" : a == "right" ? " ---: |" : " --- |";
      out += "\n";
    }
  }
  if (!table.Caption.empty()) out += "\n: " + ConvertInline(doc, table.Caption, fileName) + "\n";
  return out + "\n:::\n\n";
}

}  // namespace

std::string RenderTable(TDocument& doc, const TMarkdownTable& table, const std::string& fileName) {
  if (doc.OfficeMode) return RenderOfficeTable(doc, table, fileName);
  // At least one row is always the header, also when the table fixes none.
  const int headerRows = table.FixedRows > 0 ? table.FixedRows : 1;
  const int rowCount = static_cast<int>(table.Rows.size());
  std::string out;
  if (!table.Caption.empty())
    out += "#block(above: 8pt, below: 6pt)[#text(size: 10pt, weight: \"bold\")[" +
           ConvertInline(doc, table.Caption, fileName) + "]]\n";
  // Opens the text call and the table call, which the last line of this function closes.
  out += "#text(" + TypstFontSpec(doc.Options.Fonts[dsTableBody]) + ")[#table(columns: (";
  // The comma after each entry matters for a table of one column: in Typst "(1fr,)" is an array,
  // while "(1fr)" is just a length in parentheses.
  for (const std::string& width : table.Widths) out += width + "fr,";
  out += "), align: (";
  for (const std::string& alignment : table.Alignments)
    out += (alignment == "center" || alignment == "right" ? alignment : std::string("left")) + ",";
  // Typst calls the fill function with column x and row y from zero, so the shading covers the
  // same cells that get the fixed font below.
  out += "), inset: 6pt, stroke: 0.4pt + rgb(\"#c5d0da\"), fill: (x, y) => if y < " + std::to_string(headerRows) +
         " or x < " + std::to_string(table.FixedCols) + " { rgb(\"#eef2f6\") } else { none },\n";
  const std::string fixedFont = "#text(" + TypstFontSpec(doc.Options.Fonts[dsTableFixed]) + ")[#strong[";
  for (int r = 0; r < rowCount; ++r) {
    if (r == 0) out += "table.header(";
    // Closes the header before the first body row. With two header rows it opens before row 0 and
    // closes before row 2.
    if (r == headerRows) out += "),\n";
    const std::vector<std::string>& row = table.Rows[static_cast<std::size_t>(r)];
    for (int c = 0; c < static_cast<int>(row.size()); ++c) {
      // Cells are converted row by row from the left, so calculations in them run in reading
      // order.
      std::string content = ConvertInline(doc, row[static_cast<std::size_t>(c)], fileName);
      // The two brackets close the text and strong calls that `fixedFont` opens.
      if (r < headerRows || c < table.FixedCols) content = fixedFont + content + "]]";
      out += "[" + content + "],\n";
    }
  }
  // When every row belongs to the header, the loop never reached the row that closes it.
  if (headerRows >= rowCount) out += "),\n";
  return out + ")]\n\n";
}

std::string RenderImageReference(TDocument& doc, const TImageReference& ref, const std::string& fileName, bool inRow) {
  if (doc.OfficeMode) return PandocImage(ref, fileName, doc.BaseDir, doc.AssetDir, doc.TextWidthMm());
  // The path counts from the folder of the file that holds the reference, whereas the check below
  // is made against the main document's folder.
  const std::string full = docfiles::ExpandFileName(docfiles::FolderOf(fileName) + ref.Path);
  // Checked as written and with the links resolved: a link inside the folder
  // must not lead out of it.
  if (!docfiles::LexicallyInside(full, doc.BaseDir) || !docfiles::ResolvedInside(full, doc.BaseDir))
    Fail("Image is outside the working folder");
  CheckImageFile(full, ref.Path);
  // In a row, an image without a width of its own fills its column.
  const std::string width = inRow && !ref.HasWidth ? std::string("100%") : ref.Width;
  // In a row the wanted width is measured and then capped at the column: in a column of 80pt,
  // "120pt" gives 80pt and "50%" gives 40pt. Outside a row the width is used as given.
  std::string out = inRow ? "#layout(size => { align(center, box(width: calc.min(measure(box(width: " + width +
                                "), width: size.width).width, size.width))["
                          : "#box(width: " + width + ")[";
  out += "#align(center)[#image(" + TypstString(docfiles::RootRelative(full, doc.BaseDir)) + ", width: 100%)";
  if (!ref.Alt.empty()) out += "#block(above: 4pt)[#text(size: 9pt, fill: rgb(\"#526070\"), " + TypstString(ref.Alt) + ")]";
  // Closes the align and box contents, which both forms share; a row then also closes the align
  // call, the function body and the layout call.
  out += "]]";
  if (inRow) out += ") })";
  return out;
}
