// Pandoc Markdown pieces of the export (escapes, equations, images, plots, cover) and the tool runner.

#include "document/OfficeMarkup.h"

#include "document/Digest.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "document/ChildProcess.h"
#include "document/DocumentFiles.h"
#include "base/TextUtil.h"
#include "document/OfficeMath.h"
#include "engine/CalcError.h"
#include "base/FileSystem.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace {

// Not owned: the token must outlive its registration. A thread that registered nothing reads
// nullptr here, so JobCancelled is false there and the cancellation checks pass.
thread_local const CancelToken* RegisteredJob = nullptr;

// Per tool run, not per export. The message in RunOfficeTool spells this out as two minutes, so
// the two must change together.
constexpr long long ToolTimeLimitMs = 120000;
// The largest image copied into the work folder.
constexpr std::size_t MaxCopiedImageBytes = std::size_t(1) << 30;
// Five bytes long, as the dash takes three in UTF-8. The splitting code skips it by size(), never
// by a counted number of characters.
const std::string DescriptionSeparator = " \xE2\x80\x94 ";  // " — "

[[noreturn]] void Fail(const std::string& message) { throw ECalcError(message); }

// A null job means that the run cannot be cancelled, not that it already was.
bool JobCancelled() { return RegisteredJob && RegisteredJob->requested.load(); }

// How a tool that printed nothing stopped; a signal comes as 128 + its number.
std::string SilentStop(int status) {
  // Status 137, for example, gives signal 9, "Killed". sigdescr_np returns null for a number that
  // is no signal, so a plain exit status such as 255 falls through to the last message.
  const char* signal = status > 128 ? sigdescr_np(status - 128) : nullptr;
  if (signal)
    return "ended by signal " + std::to_string(status - 128) + " (" + signal + ") without a message.";
  return "stopped with exit status " + std::to_string(status) + " without a message.";
}


std::string TextMd5(const std::string& text) {
  TMd5 md5;
  md5.Add(text.data(), text.size());
  return md5.Hex();
}

std::string FileMd5(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileSystem::EFileError("Cannot read file: " + path);
  TMd5 md5;
  // The last block is usually shorter than the buffer: read() then fails, but gcount() still holds
  // its bytes, so the loop adds them before it ends.
  char buffer[1024];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) md5.Add(buffer, static_cast<std::size_t>(in.gcount()));
  // The loop ends the same way at the end of the file and on a read error. Only bad() tells them
  // apart, and without it a partly read file would get a digest.
  if (in.bad()) throw FileSystem::EFileError("Cannot read file: " + path);
  return md5.Hex();
}

// The system's reason of a file error ("… path: reason").
std::string ReasonOf(const FileSystem::EFileError& error) {
  const std::string text = error.what();
  // The last ": " is taken because the path before the reason may contain one too.
  const std::size_t colon = text.rfind(": ");
  return colon == std::string::npos ? text : text.substr(colon + 2);
}

// Work files go through the file writer: whole or not at all.
void WriteWorkFile(const std::string& path, const std::string& content) {
  try {
    FileSystem::ReplaceWorkFile(path, content, "work-");
  } catch (const FileSystem::EFileError& error) {
    // Raised again with the path the caller asked for, keeping only the reason of the inner error.
    throw FileSystem::EFileError("Cannot write file: " + path + ": " + ReasonOf(error));
  }
}

void CopyBytes(const std::string& source, const std::string& target) {
  std::string content;
  // Any status but Ok, including a file over the size limit, ends in the same message.
  if (FileSystem::ReadRegularFile(source, content, MaxCopiedImageBytes, true) != FileSystem::TReadStatus::Ok)
    throw FileSystem::EFileError("Cannot read file: " + source);
  WriteWorkFile(target, content);
}

std::string Extension(const std::string& path) {
  // The folder part goes first, so a dot in a folder name is not taken for an extension.
  // "a.b/Plot.SVG" gives ".svg" and "a.b/plot" gives an empty string.
  const std::string name = FileSystem::BaseName(path);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : LowerAscii(name.substr(dot));
}

// General number format with up to 15 significant digits, "." as separator.
std::string GeneralNumber(double value) {
  char buffer[64];
  // to_chars ignores the locale, so the separator stays "." under any user setting; 50.0 becomes
  // "50". The buffer has ample room for 15 digits with sign and exponent, so the error code is not
  // looked at.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  return std::string(buffer, result.ptr);
}

bool Inside(const std::string& full, const std::string& rootDir) {
  // As written and with links resolved: a link inside the folder must not
  // hand pandoc a file from outside it.
  return docfiles::LexicallyInside(full, rootDir) && docfiles::ResolvedInside(full, rootDir);
}

// Whether the line starting at `pos` opens with a list marker pandoc would
// read: "+" or "-" followed by a blank or the end, or digits followed by "."
// or ")" and a blank or the end. Returns the offset of the byte to escape.
std::size_t ListMarkerAt(const std::string& text, std::size_t pos) {
  std::size_t p = pos;
  while (p < text.size() && text[p] == ' ') ++p;
  // The end of the text counts as a blank, since a lone "-" would be an empty list item.
  auto endsMarker = [&](std::size_t q) {
    return q >= text.size() || text[q] == ' ' || text[q] == '\t' || text[q] == '\n' || text[q] == '\r';
  };
  // "- 5" is a marker, but "-5" is not, because a digit follows the sign.
  if (p < text.size() && (text[p] == '+' || text[p] == '-') && endsMarker(p + 1)) return p;
  std::size_t q = p;
  while (q < text.size() && text[q] >= '0' && text[q] <= '9' && q - p < 10) ++q;
  // For a numbered marker the byte after the digits is escaped, not the first digit: "12) x"
  // returns 2 and becomes "12\) x". A longer run than ten digits stops at a digit here and is no
  // marker.
  if (q > p && q < text.size() && (text[q] == '.' || text[q] == ')') && endsMarker(q + 1)) return q;
  return std::string::npos;
}

}  // namespace

// Must be called again with nullptr on the same thread before the token is destroyed, as only the
// pointer is kept.
void SetOfficeExportThread(const CancelToken* job) { RegisteredJob = job; }

const CancelToken* OfficeExportJob() { return RegisteredJob; }

void CheckOfficeExportCancelled() {
  if (JobCancelled()) Fail("Document export cancelled.");
}

void WriteTextLines(const std::string& path, const std::string& text) {
  std::string content;
  for (const std::string& line : SplitTextLines(text)) content += line + "\n";
  WriteWorkFile(path, content);
}

std::string PandocEscape(const std::string& text) {
  // "~" and "^" too: pandoc reads ~x~ and ^x^ as sub- and superscript.
  static const std::string special = "!#$*<>[\\]^_`{|}~";
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  // Holds the offset of the marker byte of the current line, or npos, which no index equals. It is
  // worked out again after each line feed, since a marker counts only at the start of a line.
  std::size_t marker = ListMarkerAt(text, 0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') continue;
    if (c == '\n') {
      // A backslash before the line feed is pandoc's hard line break; a bare line feed would be
      // joined to the line before as a blank.
      out += "\\\n";
      marker = ListMarkerAt(text, i + 1);
      continue;
    }
    if (i == marker || special.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

namespace {

// An equation that starts with its relation ("= 5", a continued step) has it as text:
// LibreOffice marks a relation without a left side as an error.
std::string MathDiv(const std::string& tex) {
  // Only a relation at the very start is changed: "= 5" becomes "\text{= }5", while "x = 5" stays
  // as it is.
  const std::string shown = tex.rfind("= ", 0) == 0 ? "\\text{= }" + tex.substr(2) : tex;
  return "::: {custom-style=\"Calculation Math\"}\n$$\n" + shown + "\n$$\n:::\n\n";
}

// The steps of a display line as rows of equations that fit `widthEm`, as the PDF fills them:
// steps side by side while they fit, a wider step broken by OfficeStepLines.
std::vector<std::string> BrokenEquations(const std::string& maths, double widthEm) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Cuts at each " = " with its blanks, so signs written without them stay inside a step. The 3 is
  // the length of that separator.
  for (std::size_t eq; (eq = maths.find(" = ", start)) != std::string::npos; start = eq + 3)
    parts.push_back(maths.substr(start, eq - start));
  parts.push_back(maths.substr(start));
  std::vector<std::string> out;
  std::string row;
  const std::size_t n = parts.size();
  // The left side is not a step of its own but goes into the prefix of the first one: "x = a + b =
  // 5" gives the steps "x = a + b" and "= 5". Without any relation the single part is the step,
  // with no prefix.
  for (std::size_t i = n >= 2 ? 1 : 0; i < n; ++i) {
    const std::string prefix = n == 1 ? std::string() : i == 1 ? ExpressionToTeX(parts[0]) + " = " : "= ";
    const std::vector<std::string> lines = OfficeStepLines(prefix, parts[i], widthEm);
    // An empty row takes a one-line step whatever its width, so a step that cannot be broken is
    // still written, wider than the text.
    if (lines.size() == 1 && (row.empty() || TeXWidthEm(row + "\\quad " + lines[0]) <= widthEm)) {
      row += (row.empty() ? "" : "\\quad ") + lines[0];
      continue;
    }
    // The row collected so far goes out before the new step, or the steps would change order.
    if (!row.empty()) out.push_back(row);
    row.clear();
    if (lines.size() == 1) {
      row = lines[0];
      continue;
    }
    // Lines of a broken step stand alone, and later steps start a new row. An empty line arises
    // when a matrix is cut into column bands and has no prefix; it would give an empty equation.
    for (const std::string& line : lines)
      if (!line.empty()) out.push_back(line);
  }
  if (!row.empty()) out.push_back(row);
  return out;
}

}  // namespace

std::string PandocCalculationLine(const std::string& resultLine, bool display, double widthEm) {
  std::string maths = resultLine;
  std::string description;
  // The first separator decides, so further dashes belong to the description.
  const std::size_t dash = resultLine.find(DescriptionSeparator);
  if (dash != std::string::npos) {
    maths = resultLine.substr(0, dash);
    description = resultLine.substr(dash + DescriptionSeparator.size());
  }
  std::string tex;
  std::size_t start = 0;
  // Each side of a relation is translated alone and joined with " = " again, so ExpressionToTeX
  // does not get the separators of the line.
  for (;;) {
    const std::size_t eq = maths.find(" = ", start);
    tex += ExpressionToTeX(maths.substr(start, eq == std::string::npos ? std::string::npos : eq - start));
    if (eq == std::string::npos) break;
    tex += " = ";
    start = eq + 3;
  }
  if (!display) return "$" + tex + "$" + (dash != std::string::npos ? " \xE2\x80\x94 " + PandocEscape(description) : "");
  std::string out;
  if (dash != std::string::npos)
    out += "::: {custom-style=\"Calculation Description\"}\n" + PandocEscape(description) + "\n:::\n\n";
  // The unbroken line is measured first. When it is too wide, the steps are built anew from the
  // plain text, not from the TeX.
  if (widthEm > 0 && TeXWidthEm(tex) > widthEm) {
    for (const std::string& line : BrokenEquations(maths, widthEm)) out += MathDiv(line);
    return out;
  }
  return out + MathDiv(tex);
}

bool PandocCalculationFits(const std::string& resultLine, double widthEm) {
  // Without a separator find gives npos, and substr then keeps the whole line. The description is
  // left out because it has its own paragraph in a display line.
  const std::string maths = resultLine.substr(0, resultLine.find(DescriptionSeparator));
  for (const std::string& line : BrokenEquations(maths, widthEm))
    if (TeXWidthEm(line) > widthEm) return false;
  return true;
}

std::string PandocParallelColumns(const std::vector<std::string>& cells) {
  std::string out = ":::: {.nv-parallel}\n";
  for (const std::string& cell : cells) out += "::: {.nv-cell}\n" + cell + "\n:::\n";
  return out + "::::\n\n";
}

void RunOfficeTool(const std::string& exe, const std::vector<std::string>& args, const std::string& workDir,
                   std::string& output) {
  CheckOfficeExportCancelled();
  output.clear();
  TChildProcess child;
  child.Start(exe, args, workDir);
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    // The checks run after every read too, so that a program that keeps
    // writing can still be cancelled and timed out.
    const bool read = child.ReadAvailable(output) > 0;
    // Ends only when nothing was read and the program has stopped; while output keeps coming the
    // loop goes on.
    if (!read && !child.Running()) break;
    if (JobCancelled()) {
      // The program is stopped before the exception leaves, so that it does not go on writing in
      // the work folder.
      child.Stop();
      Fail("Document export cancelled.");
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    if (elapsed > ToolTimeLimitMs) {
      child.Stop();
      Fail("Document export exceeded the two-minute limit.");
    }
    if (!read) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Takes what the program wrote between the last empty read and its end, often the error message
  // itself.
  while (child.ReadAvailable(output) > 0) {
  }
  if (child.ExitCode() != 0) {
    const std::string tool = FileSystem::BaseName(exe) + ": ";
    // Output of blanks alone counts as no message, so the user gets the exit status or signal
    // instead.
    if (output.find_first_not_of(" \t\r\n") != std::string::npos) Fail(tool + output);
    Fail(tool + SilentStop(child.ExitCode()));
  }
}

std::string OfficeTypstString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string OfficeExecutableFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, the current folder stands in for the executable's.
  std::string folder = ec ? std::string("./") : exe.parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string PrepareOfficeImage(const std::string& source, const std::string& workDir, bool convertPng) {
  CheckOfficeExportCancelled();
  const std::string ext = Extension(source);
  if (ext != ".svg" && !(ext == ".png" && convertPng)) return source;
  // Named by content, so a picture used several times, or under several names, is converted once
  // per work folder.
  const std::string base = "image-" + FileMd5(source);
  const std::string png = FileSystem::JoinPath(workDir, base + ".png");
  if (FileSystem::StatPath(png).Exists) return png;
  const std::string copy = FileSystem::JoinPath(workDir, base + ext);
  // Typst reads only files below its --root, which is the work folder, so the image has to lie
  // there. A source that already is that copy is left alone.
  if (docfiles::ExpandFileName(copy) != docfiles::ExpandFileName(source)) CopyBytes(source, copy);
  const std::string typst = OfficeExecutableFolder() + "typst";
  if (!FileSystem::StatPath(typst, true).Exists) Fail("Bundled Typst was not found for image conversion.");
  const std::string typ = FileSystem::JoinPath(workDir, base + ".typ");
  // The page shrinks to the image without a margin, so the PNG holds nothing else. At 144 pixels
  // per inch, 170 mm come to about 964 pixels. The image is named without a folder because it lies
  // beside the .typ file.
  WriteTextLines(typ, "#set page(width: auto, height: auto, margin: 0pt)\n#image(" + OfficeTypstString(base + ext) +
                          ", width: 170mm)\n");
  std::string log;
  RunOfficeTool(typst, {"compile", "--root", workDir, "--ppi", "144", typ, png}, workDir, log);
  return png;
}

std::string PercentEncodePath(const std::string& path) {
  // "%" is in the list too, so a name that really contains "%20" becomes "%2520" and is not
  // decoded to a blank. Bytes of UTF-8 letters pass unchanged.
  static const std::string reserved = std::string("\t\n\r \"#%()<>[\\]");
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char c : path) {
    if (reserved.find(c) != std::string::npos) {
      const auto b = static_cast<unsigned char>(c);
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string OfficeImageWidthMm(const std::string& width, double textWidthMm) {
  return GeneralNumber(std::min(ImageWidthMm(width, textWidthMm), textWidthMm)) + "mm";
}

void CheckImageFile(const std::string& full, const std::string& shownPath) {
  switch (docfiles::ImageFileKind(full)) {
    case docfiles::TImageFile::Missing:
      // An absolute path is read inside the document's folder too: say so when the file exists.
      if (!shownPath.empty() && shownPath[0] == '/' && docfiles::ImageFileKind(shownPath) != docfiles::TImageFile::Missing)
        Fail("Image not found: " + shownPath + " (images are looked for inside the document's folder; give the "
             "path from there)");
      Fail("Image not found: " + shownPath);
    case docfiles::TImageFile::NotRegular: Fail("Image is not a regular file: " + shownPath);
    case docfiles::TImageFile::Regular: break;
  }
  // Reached only for a regular file, as the other cases throw. An empty text means that the size
  // is accepted.
  if (const std::string size = docfiles::OversizedImage(full); !size.empty()) Fail("Image is too large: " + size);
}

std::string PandocImage(const TImageReference& ref, const std::string& docPath, const std::string& rootDir,
                        const std::string& workDir, double textWidthMm) {
  const std::string full = docfiles::ExpandFileName(docfiles::FolderOf(docPath) + ref.Path);
  // Checked before the file is looked at, so a path outside the folder gets this message whether
  // or not the file exists.
  if (!Inside(full, rootDir)) Fail("Image is outside the working folder.");
  CheckImageFile(full, ref.Path);
  const std::string path = PrepareOfficeImage(full, workDir, false);
  return "![" + PandocEscape(ref.Alt) + "](<" + PercentEncodePath(path) + ">){width=" +
         OfficeImageWidthMm(ref.Width, textWidthMm) + "}";
}

std::string PandocPlot(const std::string& svg, const std::string& workDir) {
  // Equal plots share one file. The PNG gets its name from the digest of the file as written, not
  // from this one.
  const std::string file = FileSystem::JoinPath(workDir, "plot-" + TextMd5(svg) + ".svg");
  WriteTextLines(file, svg);
  const std::string png = PrepareOfficeImage(file, workDir, false);
  // No alternative text: pandoc makes a lone image with one into a captioned figure.
  return "![](<" + PercentEncodePath(png) + ">){width=100%}\n\n";
}

void OfficeImagePixelSize(const std::string& file, int& width, int& height) {
  int components = 0;
  if (!stbi_info(file.c_str(), &width, &height, &components))
    throw FileSystem::EFileError("Cannot read image: " + file);
}

std::string PandocCover(const TDocumentMetadata& meta, const std::string& docPath, const std::string& rootDir,
                        const std::string& workDir, double textWidthMm) {
  std::string out = "::: {.nv-cover-start}\n:::\n\n";
  // Same order as `values` below: the two lists are paired by index. A language other than "pt" or
  // "es" keeps these English labels.
  std::vector<std::string> labels = {"Project", "Client", "Author", "Date", "Revision"};
  if (meta.Language == "pt")
    labels = {"Projeto", "Cliente", "Autor", "Data", "Revis\xC3\xA3o"};
  else if (meta.Language == "es")
    labels = {"Proyecto", "Cliente", "Autor", "Fecha", "Revisi\xC3\xB3n"};

  std::vector<std::string> logos;
  for (const std::string* image : {&meta.CoverImage, &meta.ClientImage}) {
    if (image->empty()) continue;
    const std::string full = docfiles::ExpandFileName(docfiles::FolderOf(docPath) + *image);
    if (!Inside(full, rootDir)) Fail("Cover image is outside the document folder.");
    CheckImageFile(full, *image);
    const std::string prepared = PrepareOfficeImage(full, workDir, false);
    int w = 0, h = 0;
    // Measured on the prepared file, because the decoder cannot read SVG.
    OfficeImagePixelSize(prepared, w, h);
    // Logos are 22 mm high unless that makes them wider than 64 mm: 400 x 200 pixels give 44 mm,
    // while 1000 x 200 would give 110 and are held at 64. max keeps a height of 0 from dividing by
    // zero.
    const float widthMm = static_cast<float>(std::min(64.0, w * 22.0 / std::max(h, 1)));
    TImageReference ref;
    ref.Path = *image;
    ref.Width = GeneralNumber(widthMm) + "mm";
    ref.HasWidth = true;
    // Prepares the image a second time; for an SVG this finds the PNG made above and does not run
    // typst again.
    logos.push_back(PandocImage(ref, docPath, rootDir, workDir, textWidthMm));
  }
  if (!logos.empty()) {
    std::string columns = PandocParallelColumns(logos);
    // The first match is the class of the outer div, which stands before all cells. 11 is the
    // length of "nv-parallel".
    columns.replace(columns.find("nv-parallel"), 11, "nv-cover-logos");
    out += columns;
  }
  if (!meta.Company.empty()) out += PandocEscape(meta.Company) + "\n\n";
  out += "::: {custom-style=\"Title\"}\n" + PandocEscape(meta.Title) + "\n:::\n\n";
  if (!meta.Subtitle.empty()) out += "::: {custom-style=\"Subtitle\"}\n" + PandocEscape(meta.Subtitle) + "\n:::\n\n";
  const std::string* values[] = {&meta.Project, &meta.Client, &meta.Author, &meta.Date, &meta.Revision};
  for (std::size_t i = 0; i < 5; ++i)
    if (!values[i]->empty()) out += "**" + labels[i] + ":** " + PandocEscape(*values[i]) + "\n\n";
  return out + "::: {.nv-pagebreak}\n:::\n\n";
}
