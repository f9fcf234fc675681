// The office export run: its checks, the pandoc call, the log scan, the
// replacement of the destination and the clean-up on every path.

#include "document/OfficeExport.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <iterator>
#include <filesystem>
#include <optional>
#include <regex>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "OfficePackageSupport.h"
#include "OfficeTestSupport.h"
#include "Prerequisites.h"
#include "TempFolder.h"
#include "TestChild.h"
#include "document/ChildProcess.h"
#include "base/FileSystem.h"

namespace fs = std::filesystem;

namespace {

const std::string FilterPath = std::string(ZIDAZIVAV_SOURCE_DIR) + "/resources/assets/office-export.lua";
const std::string RealPandoc = "/usr/bin/pandoc";
const std::string OfficeDir = std::string(ZIDAZIVAV_TEST_DATA) + "/office/";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a program to its end (stopped after ten minutes) and gives back what it wrote.
std::string RunToEnd(const std::string& exe, const std::vector<std::string>& args) {
  std::string output;
  RunProgram(exe, args, "", output, 600);
  return output;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Points the temporary folder of the run at a private folder, so that what
// the run leaves there can be seen.
class OfficeExportRun : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ProvidedBy(RealPandoc, "pandoc"));
    for (const char* name : {"TEMP", "TMP", "TMPDIR"}) {
      const char* value = std::getenv(name);
      Saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("TEMP", Temp.Path.c_str(), 1);
    Doc.Write("report.calc", "");
    Out.Write("old.docx", "old content");
  }
  void TearDown() override {
    for (const auto& [name, value] : Saved)
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
  }

  // A pandoc stand-in: the shell script `body` run with pandoc's arguments.
  std::string FakePandoc(const std::string& body) {
    const std::string path = Tools.Write("pandoc", "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  std::string Export(const std::string& source, const std::string& output, const std::string& pandoc,
                     const std::string& filter = FilterPath, const CancelToken* job = nullptr) {
    return ErrorOf([&] {
      ExportOfficeDocumentWithFilter(source, Doc.Path + "report.calc", output, pandoc, filter, false, job);
    });
  }

  void ExpectNothingLeft() {
    EXPECT_TRUE(fs::is_empty(Temp.Path)) << "work folder left behind";
    EXPECT_EQ(Entries(Out.Path), std::vector<std::string>{"old.docx"});
    EXPECT_EQ(ReadFile(Out.Path + "old.docx"), "old content");
  }

  TTempFolder Temp, Doc, Out, Tools;
  std::vector<std::pair<std::string, std::optional<std::string>>> Saved;
};

TEST_F(OfficeExportRun, ChecksComeFirstAndInOrder) {
  const std::string missing = Tools.Path + "none";
  EXPECT_EQ(Export("x", Out.Path + "a.pdf", RealPandoc), "Choose a DOCX or ODT output file.");
  EXPECT_EQ(Export("x", Out.Path + "noext", RealPandoc), "Choose a DOCX or ODT output file.");
  EXPECT_EQ(Export("x", Out.Path + "missing/a.docx", missing, missing),
            "Bundled Pandoc was not found. Keep pandoc beside the ZidazIvav executable.");
  EXPECT_EQ(Export("x", Out.Path + "missing/a.docx", RealPandoc, missing),
            "The Office export filter was not found. Keep the assets folder with the application resources.");
  EXPECT_EQ(Export("x", Out.Path + "missing/a.docx", RealPandoc), "The destination folder does not exist.");
  EXPECT_EQ(ErrorOf([&] { ExportOfficeDocument("x", Doc.Path + "report.calc", Out.Path + "a.txt", RealPandoc, false,
                                               nullptr); }),
            "Choose a DOCX or ODT output file.");
  ExpectNothingLeft();
}

TEST_F(OfficeExportRun, PandocGetsExactlyItsArguments) {
  const std::string args = Tools.Path + "args.txt";
  const std::string pandoc = FakePandoc("printf '%s\\n' \"$@\" > '" + args + "'\nstat -c %a \"$PWD\" >> '" + args +
                                        "'\nexec " + RealPandoc + " \"$@\"");
  EXPECT_EQ(Export("---\nlanguage: pt\n---\nText\n", Out.Path + "new.DOCX", pandoc), "");
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(args));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 11u);
  const std::string prefix = "--data-dir=" + Temp.Path + "zidazivav-office-{";
  ASSERT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
  const std::string work = lines[0].substr(11);
  EXPECT_EQ(work.size(), Temp.Path.size() + 17 + 38 + 1);
  EXPECT_EQ(work.back(), '/');
  EXPECT_EQ(lines[1], "--from=markdown-smart+tex_math_dollars+fenced_divs+bracketed_spans+pipe_tables+table_captions");
  EXPECT_EQ(lines[2], "--to=docx");
  EXPECT_EQ(lines[3], "--standalone");
  EXPECT_EQ(lines[4], "--number-sections");
  EXPECT_EQ(lines[5], "--lua-filter=" + FilterPath);
  EXPECT_EQ(lines[6], "--metadata=lang:pt");
  EXPECT_EQ(lines[7], "--resource-path=" + Doc.Path);
  EXPECT_EQ(lines[8], "--output=" + work + "document.docx");
  EXPECT_EQ(lines[9], work + "document.md");
  EXPECT_EQ(lines[10], "700");  // the private work folder, seen from inside the run
  EXPECT_EQ(Entries(Out.Path), (std::vector<std::string>{"new.DOCX", "old.docx"}));
  EXPECT_TRUE(fs::is_empty(Temp.Path));
}

TEST_F(OfficeExportRun, ReplacesTheDestinationWithThePackage) {
  const std::string source = ReadFile(OfficeDir + "report.calc");
  fs::copy(OfficeDir + "img", Doc.Path + "img");
  EXPECT_EQ(Export(source, Out.Path + "old.docx", RealPandoc), "");
  const std::string docx = ReadFile(Out.Path + "old.docx");
  EXPECT_EQ(docx.substr(0, 2), "PK");
  EXPECT_NE(docx.find("word/document.xml"), std::string::npos);
  EXPECT_NE(docx.find("word/nv-footer.xml"), std::string::npos);  // restyled
  EXPECT_EQ(Entries(Out.Path), std::vector<std::string>{"old.docx"});
  EXPECT_EQ(Export(source, Out.Path + "report.odt", RealPandoc), "");
  const std::string odt = ReadFile(Out.Path + "report.odt");
  EXPECT_NE(odt.find("mimetypeapplication/vnd.oasis.opendocument.text"), std::string::npos);
  EXPECT_NE(odt.find("content.xml"), std::string::npos);
  EXPECT_EQ(odt.find("mimetype"), 30u);  // repacked with the mimetype first
  EXPECT_EQ(Entries(Out.Path), (std::vector<std::string>{"old.docx", "report.odt"}));
  EXPECT_TRUE(fs::is_empty(Temp.Path));
}

// The text of the package's body part: every run of DOCX, every paragraph of ODT.
std::string BodyText(const std::string& package) {
  const bool docx = package.size() > 5 && package.compare(package.size() - 5, 5, ".docx") == 0;
  pugi::xml_document xml;
  const std::string part = ZipEntryText(package, docx ? "word/document.xml" : "content.xml");
  if (!xml.load_string(part.c_str())) return "";
  std::string text;
  for (pugi::xpath_node node : xml.select_nodes(docx ? "//w:t" : "//text:p | //text:h"))
    text += node.node().text().get() + std::string(docx ? "" : "\n");
  if (!docx)
    for (pugi::xpath_node node : xml.select_nodes("//text:span")) text += node.node().text().get();
  return text;
}

TEST_F(OfficeExportRun, TypedTextStaysAsWrittenAndPlotsHaveNoCaption) {
  const std::string source = "Height 5'-6\" at \"a\"--b... and 'c'.\n>>\nplot([1 2 3], [1 4 9])\n<<\n";
  for (const char* name : {"typed.docx", "typed.odt"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Export(source, Out.Path + name, RealPandoc), "");
    const std::string text = BodyText(Out.Path + name);
    EXPECT_NE(text.find("Height 5'-6\" at \"a\"--b... and 'c'."), std::string::npos) << text;
    EXPECT_EQ(text.find("Calculation plot"), std::string::npos) << text;
    EXPECT_NE(ZipEntryText(Out.Path + name, std::string(name).find("docx") != std::string::npos ? "word/document.xml"
                                                                                                 : "content.xml")
                  .find(std::string(name).find("docx") != std::string::npos ? "<pic:pic" : "<draw:image"),
              std::string::npos);
  }
}

// Leading and trailing blanks of inline code stay in both packages (as blanks or non-breaking
// spaces).
TEST_F(OfficeExportRun, InlineCodeKeepsTheBlanksTheUserWrote) {
  const std::string source = "`for k = 1:5`\n`  total = total + k^2;  `\n\nEnd.\n";
  for (const char* name : {"code.docx", "code.odt"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Export(source, Out.Path + name, RealPandoc), "");
    std::string text = BodyText(Out.Path + name);
    for (std::size_t p; (p = text.find("\xC2\xA0")) != std::string::npos;) text.replace(p, 2, " ");
    for (const char* code : {"for k = 1:5", "  total = total + k^2;  "})
      EXPECT_NE(text.find(code), std::string::npos) << code << "\n" << text;
  }
}

// ODT: a described result's description opens the paragraph of its equation, which is still set
// as a display formula (full-size fractions).
TEST_F(OfficeExportRun, OdtDescriptionSharesTheParagraphOfItsDisplayEquation) {
  ASSERT_EQ(Export(">>\nt = 1/2 % % Half of it\n<<\n", Out.Path + "described.odt", RealPandoc), "");
  pugi::xml_document content;
  ASSERT_NO_FATAL_FAILURE(ZipEntryXml(Out.Path + "described.odt", "content.xml", content));
  const pugi::xml_node paragraph = content.select_node("//text:p[@text:style-name='Calculation_20_Math']").node();
  ASSERT_TRUE(paragraph);
  EXPECT_STREQ(paragraph.select_node("text:span[@text:style-name='NVDescription']").node().child_value(),
               "Half of it");
  EXPECT_TRUE(paragraph.child("text:line-break"));
  std::string object = paragraph.select_node("draw:frame/draw:object").node().attribute("xlink:href").value();
  if (object.rfind("./", 0) == 0) object.erase(0, 2);
  if (!object.empty() && object.back() == '/') object.pop_back();
  ASSERT_FALSE(object.empty());
  pugi::xml_document formula;
  ASSERT_NO_FATAL_FAILURE(ZipEntryXml(Out.Path + "described.odt", object + "/content.xml", formula));
  EXPECT_STREQ(formula.document_element().attribute("display").value(), "block");
  pugi::xml_document settings;
  ASSERT_NO_FATAL_FAILURE(ZipEntryXml(Out.Path + "described.odt", object + "/settings.xml", settings));
  EXPECT_STREQ(settings.select_node("//config:config-item[@config:name='IsTextMode']").node().child_value(), "false");
}

TEST_F(OfficeExportRun, RelativeTemporaryFolderIsMadeAbsolute) {
  const fs::path cwd = fs::current_path();
  fs::current_path(Temp.Path);
  setenv("TEMP", "sub", 1);
  fs::create_directory(Temp.Path + "sub");
  const std::string error = Export("Text\n", Out.Path + "rel.docx", RealPandoc);
  fs::current_path(cwd);
  EXPECT_EQ(error, "");
  EXPECT_TRUE(fs::exists(Out.Path + "rel.docx"));
  EXPECT_TRUE(fs::is_empty(Temp.Path + "sub"));
}

TEST_F(OfficeExportRun, PandocFailureLeavesTheDestination) {
  const std::string pandoc = FakePandoc("echo 'bad input'\nexit 2");
  EXPECT_EQ(Export("Text\n", Out.Path + "old.docx", pandoc), "pandoc: bad input\n");
  ExpectNothingLeft();
}

TEST_F(OfficeExportRun, SilentPandocFailureSaysHowItStopped) {
  const struct {
    const char* Script;
    const char* Message;
  } cases[] = {
      {"exit 3", "pandoc: stopped with exit status 3 without a message."},
      {"echo\nexit 1", "pandoc: stopped with exit status 1 without a message."},
      // Killed by a file-size limit, as a full work folder can end it.
      {"kill -s XFSZ $$", "pandoc: ended by signal 25 (File size limit exceeded) without a message."},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Script);
    EXPECT_EQ(Export("Text\n", Out.Path + "old.docx", FakePandoc(row.Script)), row.Message);
    ExpectNothingLeft();
  }
}

// A file-size limit in a child process stands for the full disk: the write fails with the reason.
TEST_F(OfficeExportRun, FullWorkFolderNamesTheSystemsReason) {
  std::string source;
  while (source.size() < 65536) source += "A line of prose that fills the work folder.\n";
  const std::string outcome = RunInChild(
      [&] {
        std::signal(SIGXFSZ, SIG_IGN);  // as the program does: the write fails instead
        return Export(source, Out.Path + "new.docx", RealPandoc);
      },
      false, 16384);
  EXPECT_EQ(outcome.rfind("Cannot write file: " + Temp.Path + "zidazivav-office-", 0), 0u) << outcome;
  EXPECT_NE(outcome.find("/document.md: File too large"), std::string::npos) << outcome;
}

// Someone sharing the temporary folder swaps the work folder for a link while pandoc runs: the
// clean-up removes the link and leaves the files it points to.
TEST_F(OfficeExportRun, ALinkInPlaceOfTheWorkFolderIsRemovedAndItsTargetKept) {
  const std::string victim = Tools.Write("victim/keep.txt", "precious");
  Tools.Write("victim/sub/deep.txt", "deep");
  const std::string pandoc = FakePandoc("work=$(pwd)\ncd /\nmv \"$work\" \"$work.moved\"\nln -s '" + Tools.Path +
                                        "victim' \"$work\"\nexit 2");
  EXPECT_EQ(Export("Text\n", Out.Path + "old.docx", pandoc), "pandoc: stopped with exit status 2 without a message.");
  EXPECT_EQ(ReadFile(victim), "precious");
  EXPECT_EQ(ReadFile(Tools.Path + "victim/sub/deep.txt"), "deep");
  const std::vector<std::string> left = Entries(Temp.Path);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].substr(left[0].size() - 6), ".moved"); // the swapped-out folder, no link
}

// The work folder is held while the export runs; folders of killed exports go with the next
// export, while one another running export holds stays.
TEST_F(OfficeExportRun, WorkFoldersOfKilledExportsAreSweptAndRunningOnesKept) {
  const std::string stale = Temp.Path + "zidazivav-office-{00000000-0000-0000-0000-000000000001}";
  const std::string running = Temp.Path + "zidazivav-office-{00000000-0000-0000-0000-000000000002}";
  fs::create_directories(stale + "/package");
  fs::create_directories(running + "/package");
  FileSystem::TFolderLock runningLock;
  ASSERT_TRUE(runningLock.Hold(running));
  const std::string seen = Tools.Path + "seen.txt";
  const std::string pandoc = FakePandoc("if flock -n -x \"$PWD\" true; then echo free; else echo held; fi > '" + seen +
                                        "'\nls \"$PWD/..\" >> '" + seen + "'\nexec " + RealPandoc + " \"$@\"");
  EXPECT_EQ(Export("Text\n", Out.Path + "new.docx", pandoc), "");
  const std::string during = ReadFile(seen);
  EXPECT_EQ(during.substr(0, 5), "held\n");
  EXPECT_EQ(during.find("000000000001"), std::string::npos) << during;
  EXPECT_EQ(Entries(Temp.Path), std::vector<std::string>{FileSystem::BaseName(running)});
}

// A destination that is a link is written through to the file it names, as Save writes a
// document, in both formats; the link stays.
TEST_F(OfficeExportRun, ALinkedDestinationIsWrittenThroughToTheFileItNames) {
  for (const std::string ext : {".docx", ".odt"}) {
    SCOPED_TRACE(ext);
    const std::string real = Tools.Write("elsewhere/real" + ext, "old");
    const std::string link = Out.Path + "link" + ext;
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    EXPECT_EQ(Export("Text\n", link, RealPandoc), "");
    EXPECT_TRUE(FileSystem::StatPath(link).IsLink);
    EXPECT_EQ(ReadFile(real).substr(0, 2), "PK");
    ::unlink(link.c_str());
  }
}

TEST_F(OfficeExportRun, LostResourceInTheLogFailsAfterSuccess) {
  const std::string pandoc = FakePandoc(
      "for a in \"$@\"; do case $a in --output=*) out=${a#--output=};; esac; done\n"
      "printf PK > \"$out\"\necho \"[WARNING] Could not fetch resource 'x.png'\"\nexit 0");
  EXPECT_EQ(Export("Text\n", Out.Path + "old.docx", pandoc),
            "The editable document could not preserve all equations or images: [WARNING] Could not fetch resource "
            "'x.png'\n");
  ExpectNothingLeft();
}

TEST_F(OfficeExportRun, CancelWhilePandocRuns) {
  const std::string pandoc = FakePandoc("sleep 20");
  CancelToken token;
  std::thread cancel([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    token.requested = true;
  });
  const auto start = std::chrono::steady_clock::now();
  const std::string error = Export("Text\n", Out.Path + "old.docx", pandoc, FilterPath, &token);
  cancel.join();
  EXPECT_EQ(error, "Document export cancelled.");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  ExpectNothingLeft();
  token.requested = true;
  EXPECT_EQ(Export("Text\n", Out.Path + "old.docx", RealPandoc, FilterPath, &token), "Document export cancelled.");
  ExpectNothingLeft();
}

TEST_F(OfficeExportRun, TranslationErrorsPassThrough) {
  EXPECT_EQ(Export("Text\n@cover\n", Out.Path + "old.docx", RealPandoc),
            "report.calc:2: @cover must appear before visible document content.");
  ExpectNothingLeft();
}

TEST(RemoveFolderTree, NeverFollowsLinks) {
  TTempFolder keep, gone;
  keep.Write("kept.txt", "x");
  gone.Write("a/b/c.txt", "y");
  fs::create_directory_symlink(keep.Path, gone.Path + "a/link");
  RemoveFolderTree(gone.Path);
  EXPECT_FALSE(fs::exists(gone.Path));
  EXPECT_TRUE(fs::exists(keep.Path + "kept.txt"));
  RemoveFolderTree(gone.Path);  // missing: nothing happens
}

// LibreOffice with its formula module, and pdftotext to read the PDFs it makes.
testing::AssertionResult LibreOfficeWithMaths() {
  if (testing::AssertionResult soffice = ProvidedBy("/usr/bin/soffice", "libreoffice-writer-nogui"); !soffice)
    return soffice;
  // Without the formula module LibreOffice drops every equation of the packages.
  if (testing::AssertionResult math = ProvidedBy("/usr/lib/libreoffice/program/libsmlo.so", "libreoffice-math"); !math)
    return math;
  return ProvidedBy("/usr/bin/pdftotext", "poppler-utils");
}

// Exports the document `calc` as <stem>.docx and <stem>.odt into the folder `out` and converts
// both with LibreOffice into <stem>.pdf and <stem>-odt.pdf (the ODT is renamed first: one PDF
// name per package); `log` takes what LibreOffice printed.
void ExportAndConvertToPdf(const std::string& calc, const std::string& out, const std::string& stem,
                           std::string& log, bool showSubstitution = false) {
  for (const std::string& name : {stem + ".docx", stem + ".odt"})
    ASSERT_NO_THROW(ExportOfficeDocumentWithFilter(ReadFile(calc), calc, out + name, RealPandoc, FilterPath,
                                                   showSubstitution, nullptr));
  fs::rename(out + stem + ".odt", out + stem + "-odt.odt");
  TTempFolder profile;
  log = RunToEnd("/usr/bin/soffice", {"-env:UserInstallation=file://" + profile.Path, "--headless", "--convert-to",
                                      "pdf", "--outdir", out, out + stem + ".docx", out + stem + "-odt.odt"});
}

// With ZIDAZIVAV_OFFICE_PREVIEW_DIR set, the PDF is copied there to look at.
void KeepForPreview(const std::string& pdf) {
  if (const char* preview = std::getenv("ZIDAZIVAV_OFFICE_PREVIEW_DIR"))
    fs::copy_file(pdf, fs::path(preview) / fs::path(pdf).filename(), fs::copy_options::overwrite_existing);
}

// Converts exported packages with LibreOffice and reads the PDF it makes.
// Slow; ctest runs it under its own label.
TEST(OfficeLibreOffice, ExportedPackagesOpen) {
  ASSERT_TRUE(LibreOfficeWithMaths());
  ASSERT_TRUE(ProvidedBy("/usr/lib/libreoffice/program/libswlo.so", "libreoffice-writer-nogui"));
  ASSERT_TRUE(ProvidedBy("/usr/bin/pdfimages", "poppler-utils"));
  TTempFolder doc, out;
  fs::copy(OfficeDir + "img", doc.Path + "img");
  const std::string calc = doc.Write("report.calc", ReadFile(OfficeDir + "report.calc"));
  std::string log;
  ASSERT_NO_FATAL_FAILURE(ExportAndConvertToPdf(calc, out.Path, "report", log));
  for (const char* pdf : {"report.pdf", "report-odt.pdf"}) {
    SCOPED_TRACE(pdf);
    ASSERT_TRUE(fs::exists(out.Path + pdf));
    const std::string text = RunToEnd("/usr/bin/pdftotext", {"-layout", out.Path + pdf, "-"});
    EXPECT_EQ(text.find("Could not convert"), std::string::npos);
    EXPECT_NE(text.find("Loads and actions"), std::string::npos);
    // The list survives as its own lines, not merged into the paragraph.
    std::istringstream lines(text);
    int items = 0;
    for (std::string line; std::getline(lines, line);)
      if (line.find("dead load") != std::string::npos || line.find("live load") != std::string::npos) {
        ++items;
        EXPECT_EQ(line.find("carries"), std::string::npos) << line;
      }
    EXPECT_EQ(items, 2);
    EXPECT_NE(text.find("Prose after the list"), std::string::npos);
    EXPECT_NE(text.find("- not a list"), std::string::npos);  // disp text that looks like an item
    // Equations as maths: the dot operator and the Greek letter of the TeX.
    EXPECT_NE(text.find("\xE2\x8B\x85"), std::string::npos);
    EXPECT_NE(text.find("\xCE\xB1"), std::string::npos);
    EXPECT_NE(text.find("design force"), std::string::npos);
    EXPECT_NE(text.find("Loads on the frame"), std::string::npos);
    // The site images and the figure of the plot.
    const std::string images = RunToEnd("/usr/bin/pdfimages", {"-list", out.Path + pdf});
    int count = 0;
    std::istringstream rows(images);
    for (std::string row; std::getline(rows, row);) count += row.find(" image ") != std::string::npos;
    EXPECT_GE(count, 4) << images;
  }
}

// Wide results and element-wise operators as LibreOffice shows them: no formula error mark, and
// every word of the page inside the page.
TEST(OfficeLibreOffice, WideResultsAndElementWiseOperatorsShowWhole) {
  ASSERT_TRUE(LibreOfficeWithMaths());
  TTempFolder doc, out;
  std::string sum = "S = 1";
  for (int i = 2; i <= 40; ++i) sum += " + " + std::to_string(i);
  // A root and a bracket far wider than the line.
  std::string squares, terms;
  for (int i = 1; i <= 16; ++i) {
    squares += (i > 1 ? " + " : "") + std::to_string(10 + i) + ".5^2";
    terms += (i > 1 ? " + " : "") + std::to_string(10 + i) + ".5";
  }
  const std::string calc = doc.Write(
      "wide.calc", ">>\nv = linspace(0, 1, 41)\nK = [12.345678 -23.456789 34.567891; -45.678912 56.789123 -67.891234; "
                   "78.912345 -89.123456 91.234567] % kN/m %\n" + sum +
                       "\nW = ones(3, 12)*1234.5678 % kN %\nc = [1 2].*[3 4]\nd = [1 2]./[3 4]\ne = [2 4].\\[8 8]\n"
                       "R = sqrt(" + squares + ")\nB = 2*(" + terms + ")\n<<\n");
  std::string log;
  ASSERT_NO_FATAL_FAILURE(ExportAndConvertToPdf(calc, out.Path, "wide", log));
  for (const char* pdf : {"wide.pdf", "wide-odt.pdf"}) {
    SCOPED_TRACE(pdf);
    ASSERT_TRUE(fs::exists(out.Path + pdf));
    const std::string text = RunToEnd("/usr/bin/pdftotext", {"-layout", out.Path + pdf, "-"});
    EXPECT_EQ(text.find("\xC2\xBF"), std::string::npos) << text;  // LibreOffice's mark of a formula error
    for (const char* shown : {"0.975", "cols 11\xE2\x80\x93" "12 / 12", "91.234567", "820", "0.3333333333", "26.5", "608"})
      EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
    // Bracketed rows close with the bracket they open with.
    std::string packed;
    std::copy_if(text.begin(), text.end(), std::back_inserter(packed), [](char ch) { return ch != ' '; });
    for (const char* shown : {"[12]", "[34]", "=[42]"})
      EXPECT_NE(packed.find(shown), std::string::npos) << shown << "\n" << text;
    const std::string boxes = RunToEnd("/usr/bin/pdftotext", {"-bbox", out.Path + pdf, "-"});
    const double pageWidth = std::atof(boxes.c_str() + boxes.find("<page width=\"") + 13);
    for (std::size_t p = 0; (p = boxes.find("<word xMin=\"", p)) != std::string::npos; ++p) {
      const double left = std::atof(boxes.c_str() + p + 12);
      const double right = std::atof(boxes.c_str() + boxes.find("xMax=\"", p) + 6);
      EXPECT_GE(left, 0) << boxes.substr(p, 120);
      EXPECT_LE(right, pageWidth) << boxes.substr(p, 120);
    }
    KeepForPreview(out.Path + pdf);
  }
}

struct TWordBox {
  double Left, Top, Right, Bottom;
  std::string Text;
};

// The word boxes of each page of a PDF, as pdftotext -bbox gives them.
std::vector<std::vector<TWordBox>> PageWords(const std::string& pdf) {
  const std::string boxes = RunToEnd("/usr/bin/pdftotext", {"-bbox", pdf, "-"});
  std::vector<std::vector<TWordBox>> pages;
  const auto number = [&](std::size_t from, const char* key) {
    return std::atof(boxes.c_str() + boxes.find(key, from) + std::strlen(key));
  };
  for (std::size_t p = 0; (p = boxes.find('<', p)) != std::string::npos; ++p) {
    if (boxes.compare(p, 6, "<page ") == 0) pages.emplace_back();
    if (boxes.compare(p, 6, "<word ") != 0 || pages.empty()) continue;
    const std::size_t open = boxes.find('>', p) + 1;
    pages.back().push_back({number(p, "xMin=\""), number(p, "yMin=\""), number(p, "xMax=\""), number(p, "yMax=\""),
                            boxes.substr(open, boxes.find("</word>", open) - open)});
  }
  return pages;
}

// Every word inside the page and no two words of one line over each other: text that a table
// cell clips is still in the PDF, beyond the cell's edge.
void ExpectWordsApart(const std::string& pdf) {
  const std::string boxes = RunToEnd("/usr/bin/pdftotext", {"-bbox", pdf, "-"});
  const double pageWidth = std::atof(boxes.c_str() + boxes.find("<page width=\"") + 13);
  const std::vector<std::vector<TWordBox>> pages = PageWords(pdf);
  ASSERT_FALSE(pages.empty());
  for (std::size_t page = 0; page < pages.size(); ++page) {
    const std::vector<TWordBox>& words = pages[page];
    for (std::size_t i = 0; i < words.size(); ++i) {
      const TWordBox& a = words[i];
      EXPECT_GE(a.Left, 0) << a.Text;
      EXPECT_LE(a.Right, pageWidth) << a.Text;
      for (std::size_t j = i + 1; j < words.size(); ++j) {
        const TWordBox& b = words[j];
        // One line: each word's middle lies within the other's height.
        const double middleA = (a.Top + a.Bottom) / 2, middleB = (b.Top + b.Bottom) / 2;
        const bool sameLine = middleA > b.Top && middleA < b.Bottom && middleB > a.Top && middleB < a.Bottom;
        // Glyph boxes of maths touch by a point or two; a clipped word runs over whole words.
        const double overlap = std::min(a.Right, b.Right) - std::max(a.Left, b.Left);
        const double narrower = std::min(a.Right - a.Left, b.Right - b.Left);
        EXPECT_FALSE(sameLine && overlap > std::max(2.0, narrower / 2))
            << "page " << page + 1 << ": \"" << a.Text << "\" [" << a.Left << ", " << a.Right << "] and \"" << b.Text
            << "\" [" << b.Left << ", " << b.Right << "]";
      }
    }
  }
}

// Results side by side in columns: each value stays whole in its column, wrapped after a relation
// or an operator, or, when a member cannot be wrapped to its column, the group is set one result
// a line.
TEST(OfficeLibreOffice, ParallelResultsStayWholeInTheirColumns) {
  ASSERT_TRUE(LibreOfficeWithMaths());
  TTempFolder doc, out;
  doc.Write("loads.calc",
            ">>\nfloors = 6;\nN_G = floors*185 kN % kN % Permanent axial load |\n"
            "N_Q = floors*62 kN % kN % Variable axial load\n<<\n");
  const std::string calc = doc.Write(
      "columns.calc",
      "# Column\n\n>> include \"loads.calc\" <<\n\n"
      ">>\nf_ck = 30 MPa;\ngamma_c = 1.5;\nf_cd = 0.85*f_ck/gamma_c % MPa % Design strength |\n"
      "N_Ed = 1.35*N_G + 1.5*N_Q % kN % Design axial load\n<<\n\n"
      ">>\nh_p = 0.3 m;\nb_p = 0.2 m;\nh_s = h_p - 2*0.014 m % m % Web height |\nb_f = b_p/2 - 0.0071 m % m % Flange |\n"
      "t_w = 0.0071*h_p/0.3 % m % Web |\nt_f = 0.0107*h_p/0.3 + 0.014 m % m % Flange thickness\n<<\n");
  std::string log;
  ASSERT_NO_FATAL_FAILURE(ExportAndConvertToPdf(calc, out.Path, "columns", log, true));
  for (const char* pdf : {"columns.pdf", "columns-odt.pdf"}) {
    SCOPED_TRACE(pdf);
    ASSERT_TRUE(fs::exists(out.Path + pdf)) << log;
    const std::string text = RunToEnd("/usr/bin/pdftotext", {"-layout", out.Path + pdf, "-"});
    EXPECT_EQ(text.find("\xC2\xBF"), std::string::npos) << text;
    for (const char* shown : {"1110", "372", "MPa", "0.0247", "Permanent axial load", "Flange thickness"})
      EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
    ExpectWordsApart(out.Path + pdf);
    KeepForPreview(out.Path + pdf);
  }
}

// Descriptions before tall steps, some right after a heading: LibreOffice never leaves one at the
// foot of a page while its equation starts the next.
TEST(OfficeLibreOffice, DescriptionsStayOnThePageOfTheirEquation) {
  ASSERT_TRUE(LibreOfficeWithMaths());
  TTempFolder doc, out;
  std::string text = "# Described results\n\n";
  int k = 0;
  for (int section = 0; section < 14; ++section) {
    text += "## Section " + std::to_string(section) + "\n\n";
    if (section % 2 == 1)
      text += "Some prose " + std::string(static_cast<std::size_t>(6 * (5 + section * 2 % 23)), 'w') + "\n\n";
    text += ">>\n";
    for (int i = 0; i < 2 + (section + 2) % 3; ++i) {
      ++k;
      text += "M_" + std::to_string(k) + " = " + std::to_string(k) + " kN/m*(2 m)^2/8 % kN*m % Described value " +
              std::to_string(k) + "\n";
    }
    text += "<<\n\n";
  }
  const std::string calc = doc.Write("described.calc", text);
  std::string log;
  ASSERT_NO_FATAL_FAILURE(ExportAndConvertToPdf(calc, out.Path, "described", log));
  for (const char* pdf : {"described.pdf", "described-odt.pdf"}) {
    SCOPED_TRACE(pdf);
    ASSERT_TRUE(fs::exists(out.Path + pdf)) << log;
    const std::string pages = RunToEnd("/usr/bin/pdftotext", {"-layout", out.Path + pdf, "-"});
    // Each page ends with its number; the line above it is the last of its text.
    std::istringstream in(pages);
    std::string page;
    int number = 0;
    while (std::getline(in, page, '\f')) {
      std::vector<std::string> lines;
      std::istringstream pageLines(page);
      for (std::string line; std::getline(pageLines, line);)
        if (line.find_first_not_of(' ') != std::string::npos) lines.push_back(line.substr(line.find_first_not_of(' ')));
      if (lines.size() < 2) continue;
      ++number;
      EXPECT_NE(lines[lines.size() - 2].rfind("Described value", 0), 0u)
          << "page " << number << " ends with a description:\n" << page;
    }
    EXPECT_GE(number, 4);
  }
}

// The pages of a PDF as pdftotext lays them out, each as its lines without the blank ones.
std::vector<std::vector<std::string>> PdfPages(const std::string& pdf) {
  std::vector<std::vector<std::string>> pages;
  std::istringstream in(RunToEnd("/usr/bin/pdftotext", {"-layout", pdf, "-"}));
  for (std::string page; std::getline(in, page, '\f');) {
    pages.emplace_back();
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);)
      if (const std::size_t text = line.find_first_not_of(' '); text != std::string::npos)
        pages.back().push_back(line.substr(text));
  }
  return pages;
}

// Sixty described 3×3 results in one block, then sixty in groups under headings: LibreOffice
// never ends a page with a description whose matrix starts the next, nor with a heading.
TEST(OfficeLibreOffice, TallResultsKeepTheirDescriptionAndHeadingsKeepTheirText) {
  ASSERT_TRUE(LibreOfficeWithMaths());
  TTempFolder doc, out;
  std::string text = "# Matrices\n\n>>\n";
  for (int k = 1; k <= 60; ++k)
    text += "A_" + std::to_string(k) + " = [1 2 3; 4 5 6; 7 8 " + std::to_string(k) + "]*1 kN % kN % DESC" +
            std::to_string(k) + " tall matrix\n";
  text += "<<\n\n";
  for (int k = 1; k <= 60; ++k) {
    if (k % 7 == 1) text += (k > 1 ? "<<\n\n" : "") + std::string("## Group ") + std::to_string(k / 7 + 1) + "\n\n>>\n";
    text += "M_" + std::to_string(k) + " = [1 2 3; 4 5 6; 7 8 " + std::to_string(k) + "] % % DESC" +
            std::to_string(k) + " tall matrix\n";
  }
  text += "<<\n";
  const std::string calc = doc.Write("tall.calc", text);
  std::string log;
  ASSERT_NO_FATAL_FAILURE(ExportAndConvertToPdf(calc, out.Path, "tall", log));
  for (const char* pdf : {"tall.pdf", "tall-odt.pdf"}) {
    SCOPED_TRACE(pdf);
    ASSERT_TRUE(fs::exists(out.Path + pdf)) << log;
    const auto pages = PdfPages(out.Path + pdf);
    EXPECT_GE(pages.size(), 10u);
    for (std::size_t p = 0; p < pages.size(); ++p) {
      if (pages[p].size() < 2) continue;
      // The line above the page number is the last of the page's text.
      const std::string& last = pages[p][pages[p].size() - 2];
      EXPECT_EQ(last.find("DESC"), std::string::npos) << "page " << p + 1 << " ends with a description: " << last;
      EXPECT_EQ(last.find("Group"), std::string::npos) << "page " << p + 1 << " ends with a heading: " << last;
    }
  }
}

// A report with a cover and contents: the contents show the numbered headings with the page
// numbers the pages carry, level 2 indented and the title larger than the entries; the first page
// after the cover is page 1.
TEST(OfficeLibreOffice, ContentsShowLevelsAndPagesCountedFromAfterTheCover) {
  ASSERT_TRUE(LibreOfficeWithMaths());
  TTempFolder doc, out;
  const std::string calc = doc.Write(
      "contents.calc", "---\ntitle: Bridge report\nauthor: A. Engineer\n---\n@cover\n@contents\n\n# Loads\n\n"
                       "Intro text.\n\n## Dead load\n\nText of the dead load.\n\n@newpage\n\n## Live load\n\n"
                       "Text of the live load.\n\n# Checks\n\nText of the checks.\n");
  std::string log;
  ASSERT_NO_FATAL_FAILURE(ExportAndConvertToPdf(calc, out.Path, "contents", log));
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"1 Loads", "1"}, {"1.1 Dead load", "1"}, {"1.2 Live load", "2"}, {"2 Checks", "2"}};
  for (const char* pdf : {"contents.pdf", "contents-odt.pdf"}) {
    SCOPED_TRACE(pdf);
    ASSERT_TRUE(fs::exists(out.Path + pdf)) << log;
    const auto pages = PdfPages(out.Path + pdf);
    ASSERT_GE(pages.size(), 3u);
    // The page number closes each page after the cover.
    EXPECT_EQ(pages[1].back(), "1");
    EXPECT_EQ(pages[2].back(), "2");
    std::vector<std::pair<std::string, std::string>> entries;
    static const std::regex entry("([0-9.]+ [A-Z][a-z ]*[a-z])[ .\u2026]*([0-9]+)");
    for (const std::string& line : pages[1]) {
      std::smatch m;
      if (std::regex_match(line, m, entry)) entries.emplace_back(m[1], m[2]);
    }
    EXPECT_EQ(entries, expected);
    const std::vector<TWordBox> words = PageWords(out.Path + pdf).at(1);
    auto first = [&](const std::string& text) {
      const auto it = std::find_if(words.begin(), words.end(), [&](const TWordBox& w) { return w.Text == text; });
      return it == words.end() ? TWordBox{} : *it;
    };
    EXPECT_GT(first("1.1").Left, first("Contents").Left + 5) << "level 2 is indented";
    EXPECT_GT(first("Contents").Bottom - first("Contents").Top, 1.2 * (first("Checks").Bottom - first("Checks").Top))
        << "the title is larger than the entries";
  }
}

}  // namespace
