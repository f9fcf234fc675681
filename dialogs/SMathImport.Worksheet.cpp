// Worksheet half of the SMath import: regions in page order, statements, pictures, the front
// matter and closing notes, and the check translation of the result.
#include "dialogs/SMathImport.h"
#include "base/TextUtil.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "document/CalcDoc.h"
#include "interpreter/BlockSyntax.h"
#include "interpreter/DocumentMetadata.h"
#include "base/FileSystem.h"

namespace {

// 5 * 1024 * 1024 bytes. The limit applies both when the file is read and again in Import, which
// also takes text that did not come through ImportSMathFile.
constexpr std::size_t MaxInputBytes = 5242880;
constexpr std::size_t MaxRegions = 10000;
// Attribute that ProcessRegions writes into the parsed tree. It carries each region's position in
// the file through the sort, as the last tie-breaker and as the source of the region number in
// messages.
const char OrderAttribute[] = "zidazivav-order";

// Being noreturn matters to callers: the failing cases in ImportSMathFile have no break and rely
// on never coming back.
[[noreturn]] void Fail(const std::string& message) { throw ESMathImportError(message); }

// The sign is handled by hand because from_chars takes a minus but no plus. Requiring a digit or
// "." next refuses "+-5", "inf" and "nan", and the whole text must be used up, so "12px" fails.
// "-2.5" is read as 2.5 and negated. On failure value keeps its old content.
bool ReadNumber(const std::string& text, double& value) {
  std::size_t start = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (start >= text.size() || !((text[start] >= '0' && text[start] <= '9') || text[start] == '.')) return false;
  double result = 0;
  auto [ptr, ec] = std::from_chars(text.data() + start, text.data() + text.size(), result);
  if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(result)) return false;
  value = text[0] == '-' ? -result : result;
  return true;
}

double NumberOr0(const std::string& text) {
  double value = 0;
  return ReadNumber(text, value) ? value : 0;
}

// Here from_chars reads a minus itself, so only a plus is skipped, and "+-5" is refused. With
// trailing characters, as in "12x", value is already 12 when false is returned, so use it only
// after true.
bool ReadInteger(const std::string& text, int& value) {
  std::size_t start = !text.empty() && text[0] == '+' ? 1 : 0;
  if (start >= text.size() || (start == 1 && text[1] == '-')) return false;
  auto [ptr, ec] = std::from_chars(text.data() + start, text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size();
}

int OrderOf(pugi::xml_node region) {
  int order = 0;
  return ReadInteger(AttributeText(region, OrderAttribute), order) ? order : 0;
}

// Standard alphabet, padding only at the end; anything else is refused.
std::string DecodeBase64(const std::string& text) {
  // Base64 comes in groups of four characters, so callers must strip white space and complete the
  // padding first, as EmitPicture does.
  if (text.size() % 4 != 0) Fail("Invalid base64 picture data");
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  // Only the one or two trailing "=" are exempt, so an "=" further in is refused. White space is
  // refused as well, because EVP_DecodeBlock would skip it at the ends and the length would no
  // longer match the size of the text.
  for (std::size_t i = 0; i + padding < text.size(); ++i) {
    char c = text[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!ok) Fail("Invalid base64 picture data");
  }
  if (text.empty()) return "";
  // Room for three bytes per group, including those that stand for padding.
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) Fail("Invalid base64 picture data");
  // EVP_DecodeBlock counts padding as zero bytes. "QUI=" yields 3 bytes with one padding
  // character, so 2 remain. The text is not empty here, so n is at least 3 and the subtraction
  // cannot go below zero.
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

// Two lower-case digits per byte, high half first: 0xAF becomes "af". SHA-1 gives 20 bytes, so the
// result has 40 characters.
std::string Sha1Hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha1(), nullptr) != 1)
    Fail("Could not compute the picture digest");
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// Cuts at the last dot only: "a.b.sm" becomes "a.b". A name whose only dot comes first, such as
// ".sm", is kept whole instead of becoming empty.
std::string WithoutExtension(const std::string& name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// A TMPDIR that is set but empty counts as unset; otherwise the check folder would get a path
// without a base.
std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? std::string(tmp) : std::string("/tmp");
}

// Removes the check folder with its pictures however the check ends.
struct TFolderGuard {
  // Empty means there is nothing to remove. It is set only once the folder exists, so a failed
  // creation deletes nothing.
  std::string Path;
  ~TFolderGuard() {
    if (!Path.empty()) FileSystem::RemoveTree(Path);
  }
};

std::vector<pugi::xml_node> CollectRegions(pugi::xml_node regionsNode) {
  // Pre-order without recursion: a region, then the regions inside it, then its next sibling.
  std::vector<pugi::xml_node> regions;
  std::vector<pugi::xml_node> stack;
  auto pushChildren = [&stack](pugi::xml_node parent) {
    // Only the part pushed by this call is reversed, which puts the first child on top. For A
    // holding A1 and A2, followed by B, the stack goes from B A to B A2 A1, and the result is A,
    // A1, A2, B.
    std::size_t mark = stack.size();
    for (pugi::xml_node child : parent.children())
      if (child.type() == pugi::node_element && XmlNodeName(child) == "region") stack.push_back(child);
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
  };
  pushChildren(regionsNode);
  while (!stack.empty()) {
    pugi::xml_node region = stack.back();
    stack.pop_back();
    regions.push_back(region);
    // Checked inside the loop, so the walk stops at region 10001 instead of first gathering all of
    // them.
    if (regions.size() > MaxRegions) Fail("SMath document has too many regions");
    pushChildren(region);
  }
  return regions;
}

} // namespace

// Orders by top, then left, then file position; a missing or malformed coordinate counts as 0.
// Once ProcessRegions has numbered the regions no two compare equal, so the unstable std::sort
// still gives one fixed order.
int CompareRegions(pugi::xml_node a, pugi::xml_node b) {
  double topA = NumberOr0(AttributeText(a, "top"));
  double topB = NumberOr0(AttributeText(b, "top"));
  if (topA != topB) return topA < topB ? -1 : 1;
  double leftA = NumberOr0(AttributeText(a, "left"));
  double leftB = NumberOr0(AttributeText(b, "left"));
  if (leftA != leftB) return leftA < leftB ? -1 : 1;
  return OrderOf(a) - OrderOf(b);
}

void TImporter::AddLine(const std::string& line) {
  // Worksheet texts may hold line breaks; each output line must stay one line.
  std::string flat = line;
  // Each character becomes its own space, so a CR LF pair leaves two.
  std::replace(flat.begin(), flat.end(), '\r', ' ');
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  Lines.push_back(flat);
}

// InBlock makes opening and closing repeatable: a second call in the same state adds nothing.
// Callers can therefore ask for the state they need without checking it first.
void TImporter::OpenBlock() {
  if (InBlock) return;
  Lines.push_back(">>");
  InBlock = true;
}

void TImporter::CloseBlock() {
  if (!InBlock) return;
  Lines.push_back("<<");
  Lines.push_back("");
  InBlock = false;
}

// Builds the text that follows a statement: unit "mm" and description "Width" give " % mm %
// Width", and a description alone gives " % Width". It may also write lines of its own, so call it
// before adding the statement it belongs to.
std::string TImporter::StatementComment(const std::string& unit, const std::string& description,
                                        const std::string& indent) {
  if (unit.empty() && description.empty()) return "";
  // A percent sign would end the comment early, so such a description becomes a text line ahead of
  // the statement, between two blocks. Inside a conditional, which a non-empty indent shows,
  // closing the block would tear the "if" from its "endif", so that case fails.
  if (description.find('%') != std::string::npos) {
    if (!indent.empty()) Fail("Percent signs in a conditional description are unsupported");
    CloseBlock();
    AddLine(description);
    AddLine("");
    OpenBlock();
    return unit.empty() ? std::string() : " % " + unit + " %";
  }
  if (!unit.empty()) return " % " + unit + " % " + description;
  return " % " + description;
}

void TImporter::EmitAssignment(const TExpression& target, const TExpression& value,
                               const std::string& contractText, const std::string& description,
                               const std::string& indent) {
  if (target.Kind != "atom") Fail("Function and indexed definitions are not supported by the SMath importer yet");
  const std::string name = TranslateName(target.Text);
  // A conditional value turns into a conditional statement with the assignment repeated in each
  // branch: x with the arguments c, 1 and 2 gives "if c", "x = 1", "else", "x = 2", "endif".
  // Nested conditions recurse with two more spaces of indent. Without the third argument x could
  // stay undefined, hence the demand for exactly three.
  if (value.Kind == "function" && value.Text == "if") {
    if (value.Args.size() != 3) Fail("A conditional value requires an else branch");
    AddLine(indent + "if " + ExpressionText(*value.Args[0]));
    EmitAssignment(target, *value.Args[1], contractText, description, indent + "  ");
    AddLine(indent + "else");
    EmitAssignment(target, *value.Args[2], contractText, description, indent + "  ");
    AddLine(indent + "endif");
    return;
  }
  // Text is stored as a number. The variable is remembered in TextVariables, so that EmitMath can
  // turn the number back into its message and a later numeric assignment to it is refused.
  if (value.Kind == "string") {
    if (!contractText.empty()) Fail("Text cannot have a physical unit");
    if (std::find(TextVariables.begin(), TextVariables.end(), name) == TextVariables.end())
      TextVariables.push_back(name);
    AddLine(indent + name + " = " + std::to_string(TextValueCode(value.Text)) + ";");
    return;
  }
  std::string valueText = StripOuterParentheses(ExpressionText(value));
  std::string unit = contractText;
  // Without a contract, a literal number times a unit is split: 5 times mm becomes the value "5"
  // with "mm" as the unit in the comment. ReadNumber keeps this to literals; a variable times a
  // unit remains a product.
  if (contractText.empty() && value.Kind == "operator" && value.Text == "*" && value.Args.size() == 2 &&
      value.Args[1]->Kind == "unit" && value.Args[0]->Kind == "atom") {
    double number = 0;
    if (ReadNumber(value.Args[0]->Text, number)) {
      unit = value.Args[1]->Text;
      valueText = value.Args[0]->Text;
    }
  }
  if (std::find(TextVariables.begin(), TextVariables.end(), name) != TextVariables.end())
    Fail("Mixed text and numeric assignments are unsupported: " + name);
  // Must come before AddLine, since a description with a percent sign writes its own lines ahead
  // of the statement.
  std::string comment = StatementComment(unit, description, indent);
  AddLine(indent + name + " = " + valueText + comment);
}

// Handles one region's expression in order of form: conditional, assignment, text variable, text,
// and finally a plain expression. Branches of a conditional come back here with a deeper indent
// and the same unit and description.
void TImporter::EmitMath(const TExpression& expr, const std::string& contractText,
                         const std::string& description, const std::string& indent) {
  OpenBlock();
  if (expr.Kind == "function" && expr.Text == "if") {
    // Unlike a conditional value in EmitAssignment, a conditional statement may lack its else
    // branch, because no variable depends on it for a value.
    if (expr.Args.size() != 2 && expr.Args.size() != 3) Fail("if requires two or three arguments");
    AddLine(indent + "if " + ExpressionText(*expr.Args[0]));
    EmitMath(*expr.Args[1], contractText, description, indent + "  ");
    if (expr.Args.size() == 3) {
      AddLine(indent + "else");
      EmitMath(*expr.Args[2], contractText, description, indent + "  ");
    }
    AddLine(indent + "endif");
    return;
  }
  if (expr.Kind == "operator" && expr.Text == ":" && expr.Args.size() == 2) {
    EmitAssignment(*expr.Args[0], *expr.Args[1], contractText, description, indent);
    return;
  }
  // Showing a text variable means testing its number against every text in TextValues at this
  // point; entry i has the number i + 1. With "ok" and "bad" the lines are "if x == 1", disp of
  // "ok", "elseif x == 2", disp of "bad" and "endif". With no texts nothing is written, not even
  // the "endif".
  if (IsTextVariableAtom(expr)) {
    const std::string name = TranslateName(expr.Text);
    for (std::size_t i = 0; i < TextValues.size(); ++i) {
      AddLine(indent + (i == 0 ? "if " : "elseif ") + name + " == " + std::to_string(i + 1));
      AddLine(indent + "  disp(" + QuoteCalcString(TextValues[i]) + ")");
    }
    if (!TextValues.empty()) AddLine(indent + "endif");
    return;
  }
  if (expr.Kind == "string") {
    AddLine(indent + "disp(" + QuoteCalcString(expr.Text) + ")");
    return;
  }
  std::string valueText = ExpressionText(expr);
  std::string comment = StatementComment(contractText, description, indent);
  AddLine(indent + valueText + comment);
}

void TImporter::EmitPicture(pugi::xml_node picture, pugi::xml_node region) {
  pugi::xml_node raw = FindChildNode(picture, "raw");
  if (!raw || LowerAscii(AttributeText(raw, "format")) != "png" ||
      LowerAscii(AttributeText(raw, "encoding")) != "base64")
    Fail("Only embedded base64 PNG pictures are supported");
  // DecodeBase64 takes neither line breaks nor missing padding, so both are settled here. A length
  // one above a multiple of four would get three "=" and is refused there.
  std::string text;
  for (char c : NodeText(raw))
    if (c != '\n' && c != '\r' && c != '\t' && c != ' ') text += c;
  while (text.size() % 4 != 0) text += '=';
  const std::string data = DecodeBase64(text);
  static const char signature[] = "\x89PNG\r\n\x1A\n";
  // The length test comes first, so shorter data never reaches the signature comparison. Exactly 8
  // bytes are compared, without the literal's closing zero.
  if (data.size() < 24 || data.compare(0, 8, signature, 8) != 0) Fail("Invalid embedded PNG picture");

  // The name comes from the content, so a picture used twice is stored once and both lines refer
  // to the same file. CheckTranslation needs this too, as it creates each file exclusively and
  // would fail on a repeated name.
  const std::string fileName = "smath-image-" + Sha1Hex(data) + ".png";
  bool known = std::any_of(Images.begin(), Images.end(),
                           [&fileName](const TSMathImage& image) { return image.FileName == fileName; });
  if (!known) Images.push_back({fileName, data});

  // Region width as a percentage with 749 as full width: 374.5 gives 50.00%. Wider regions stay at
  // 100, tiny ones at 1, and a missing or unreadable width leaves 100.
  double width = 100;
  double regionWidth = 0;
  if (ReadNumber(AttributeText(region, "width"), regionWidth))
    width = std::clamp(100 * regionWidth / 749, 1.0, 100.0);
  // to_chars writes a "." whatever the locale and adds no closing zero, so the text is built from
  // the range up to end.
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, width, std::chars_format::fixed, 2);
  (void)ec;

  CloseBlock();
  AddLine("![SMath image " + std::to_string(RegionNumber) + "](" + fileName + "){width=" +
          std::string(buffer, end) + "%}");
  AddLine("");
}

void TImporter::EmitReadyRegions() {
  // Passes over the pending regions in the order they were read, writing each ready one, until a
  // pass writes nothing; a region made ready by one written earlier in the same pass comes up later
  // in that pass, one before it in the next. Only the ready regions are visited.
  std::size_t position = 0;
  while (!Ready.empty()) {
    // The last position has been erased, so lower_bound finds the next larger one, and reaching
    // the end starts a new pass. If 2 and 5 are ready and writing 2 makes 1 and 3 ready, the order
    // is 2, 3, 5, 1.
    auto next = Ready.lower_bound(position);
    if (next == Ready.end()) next = Ready.begin();
    position = *next;
    Ready.erase(next);
    const auto found = Pending.find(position);
    TPendingRegion& region = *found->second;
    RegionNumber = region.RegionNumber;
    OpenBlock();
    Lines.push_back("% @smath-region " + std::to_string(region.RegionNumber));
    EmitMath(*region.Expression, region.ContractText, region.Description, "");
    // Comes after the statement is written, so that regions needing these names follow their
    // definition. The Pending entry is erased last because region still refers to it.
    MarkDefined(*region.Expression);
    Pending.erase(found);
  }
}

void TImporter::ProcessRegions(pugi::xml_node regionsNode) {
  if (!regionsNode) Fail("SMath content regions were not found");
  std::vector<pugi::xml_node> regions = CollectRegions(regionsNode);
  // Numbered before sorting, while the list is still in file order. A value already present in the
  // file is overwritten, so the numbers are always 0 to count - 1 without repeats.
  for (std::size_t i = 0; i < regions.size(); ++i) {
    pugi::xml_attribute order = regions[i].attribute(OrderAttribute);
    if (!order) order = regions[i].append_attribute(OrderAttribute);
    order.set_value(std::to_string(i).c_str());
  }
  std::sort(regions.begin(), regions.end(),
            [](pugi::xml_node a, pugi::xml_node b) { return CompareRegions(a, b) < 0; });

  for (pugi::xml_node region : regions) {
    // The number in messages and markers counts from 1 in file order, not in page order.
    RegionNumber = OrderOf(region) + 1;
    // Errors raised below know nothing of their place, so they are wrapped with the region's
    // number and top position.
    try {
      if (pugi::xml_node math = FindChildNode(region, "math")) {
        auto pending = std::make_unique<TPendingRegion>();
        pending->Expression = ParsePostfix(FindChildNode(math, "input"));
        if (pugi::xml_node contract = FindChildNode(math, "contract"))
          pending->ContractText = ExpressionText(*ParsePostfix(contract));
        pugi::xml_node description = FindChildNode(math, "description");
        // Only the exact value "false" switches a description off.
        if (description && AttributeText(description, "active") != "false")
          pending->Description = ContentText(description);
        CollectNames(*pending->Expression);
        pending->RegionNumber = RegionNumber;
        // Ownership passes on here and pending is empty afterwards, so every field has to be
        // filled in before this call.
        AddPendingRegion(std::move(pending));
      } else if (pugi::xml_node picture = FindChildNode(region, "picture")) {
        EmitPicture(picture, region);
      } else {
        pugi::xml_node text = FindChildNode(region, "text");
        if (!text) text = FindChildNode(FindChildNode(region, "area"), "title");
        if (text) {
          std::string content = ContentText(text);
          if (!content.empty()) {
            CloseBlock();
            AddLine(content);
            AddLine("");
          }
        } else if (!FindChildNode(region, "area") && !FindChildNode(region, "region")) {
          Fail("Unsupported region type: " + XmlNodeName(region.first_child()));
        }
      }
    } catch (const std::exception& e) {
      Fail("SMath region " + std::to_string(RegionNumber) + " (top=" + AttributeText(region, "top") +
           "): " + e.what());
    }
  }
  EmitReadyRegions();
  // Whatever remains never became ready, for instance two regions that each need a name the other
  // defines. The message names just the first one.
  if (!Pending.empty()) {
    const TPendingRegion& first = *Pending.begin()->second;
    Fail("Unresolved SMath dependencies in region " + std::to_string(first.RegionNumber) + ": " +
         MissingNames(*first.Expression));
  }
  CloseBlock();
}

// Translates the finished text only for the errors this may raise; the translation itself is not
// kept. Pictures are still in memory at this point, so a worksheet with pictures is checked in a
// temporary folder where their bare file names can be found.
void TImporter::CheckTranslation(const std::string& result, const std::string& fileName) {
  if (Images.empty()) {
    // Made absolute so that a bare file name also has a parent folder to place the ".calc" path
    // in.
    std::filesystem::path source = std::filesystem::absolute(fileName).lexically_normal();
    std::string calcPath = FileSystem::JoinPath(source.parent_path().string(),
                                                WithoutExtension(source.filename().string()) + ".calc");
    BuildTypstDocument(result, calcPath, false);
    return;
  }
  // Declared outside the try block so the folder lasts until the translation is done and is
  // removed even if that throws.
  TFolderGuard folder;
  try {
    std::string dir = FileSystem::JoinPath(TemporaryFolder(), "zidazivav-smath-" + FileSystem::NewGuid());
    if (!FileSystem::MakeDirectory(dir, 0700)) Fail("Could not create image-validation directory");
    folder.Path = dir;
  } catch (const FileSystem::EFileError&) {
    Fail("Could not create image-validation directory");
  }
  for (const TSMathImage& image : Images)
    if (!FileSystem::CreateFileExclusive(FileSystem::JoinPath(folder.Path, image.FileName), image.Data))
      Fail("Could not create image-validation directory");
  BuildTypstDocument(result, folder.Path + "/document.calc", false);
}

// Lines, names and pictures collect in the importer's members and are not reset here, so each
// worksheet needs a fresh TImporter.
std::string TImporter::Import(const std::string& xml, const std::string& fileName) {
  if (xml.size() > MaxInputBytes) Fail("SMath input exceeds 5 MB");
  // Searches the raw text before parsing, in any letter case. The words are therefore refused
  // inside comments and CDATA sections as well.
  const std::string upper = UpperAscii(xml);
  if (upper.find("<!DOCTYPE") != std::string::npos || upper.find("<!ENTITY") != std::string::npos)
    Fail("SMath XML entity declarations are not supported");
  // Default options: no document type declaration is read and no custom entity expanded.
  pugi::xml_parse_result parsed = Document.load_buffer(xml.data(), xml.size(), pugi::parse_default);
  // A text without any element is no worksheet rather than broken XML.
  if (!parsed && parsed.status != pugi::status_no_document_element) Fail(parsed.description());
  pugi::xml_node root = Document.document_element();
  // Older SMath versions wrote the regions as the root element.
  if (root && XmlNodeName(root) == "regions")
    Fail("This SMath worksheet uses an older file layout that cannot be imported; open and save it in a current "
         "SMath version first.");
  if (!root || XmlNodeName(root) != "worksheet") Fail("Not a SMath worksheet");

  ProcessRegions(FindChildNode(root, "regions"));
  CloseBlock();

  const std::string shownName = FileSystem::BaseName(fileName);
  Lines.push_back("@line");
  AddLine("Imported from " + shownName + ".");
  // Each entry reads "source=translated" and is split at the last "=", which keeps a source name
  // containing "=" whole. Names that did not change are not listed.
  for (const std::string& line : NameMap) {
    std::size_t eq = line.rfind('=');
    std::string from = line.substr(0, eq);
    std::string to = line.substr(eq + 1);
    if (from != to) AddLine("- `" + from + "` -> `" + to + "`");
  }
  if (!TextVariables.empty())
    Lines.push_back(
        "Text-valued variables use numeric identifiers internally; their original messages are displayed with "
        "conditional disp commands.");
  // Only a warning: a name without a definition may sit in a branch that is not taken for the
  // current inputs.
  for (const std::string& name : UsedNames)
    if (!AssignedIndex.count(name))
      AddLine("Warning: source symbol `" + name +
              "` has no definition. A conditional branch using it may not have run for the current inputs.");
  if (DeferredCount > 0)
    Lines.push_back("Forward references were resolved by reordering " + std::to_string(DeferredCount) +
                    " mathematical regions.");
  Lines.push_back(
      "SMath compatibility: zero-valued scalar additive terms may adopt the dimensions of the other term. "
      "Nonzero terms remain unit checked.");

  std::string text;
  for (const std::string& line : Lines) text += line + "\n";
  TDocumentMetadata meta;
  meta.Title = WithoutExtension(shownName);
  meta.Subtitle = "Imported from SMath: " + shownName;
  // The front matter is written for an empty document and the body put behind it, so worksheet
  // text that starts with a "---" line is not read as front matter (lost, or refused as unclosed).
  std::string result = SetCoverDirective(WriteDocumentMetadata("", meta) + text, meta.HasCover);
  // The front matter stands ahead of the body, so the first match is its opening line and not a
  // "---" from worksheet text. The setting goes directly beneath it.
  std::size_t opener = result.find("---\n");
  if (opener != std::string::npos) result.replace(opener, 4, "---\nsmath_zero: true\n");

  pugi::xml_node calculation = FindChildNode(FindChildNode(root, "settings"), "calculation");
  if (calculation) {
    int precision = 0;
    // The worksheet's precision is taken over only as a count of decimals from 0 to 12. In
    // significant digits mode, or with an unreadable or larger value, the setting is not written.
    if (NodeText(FindChildNode(calculation, "significantDigitsMode")) != "true" &&
        ReadInteger(NodeText(FindChildNode(calculation, "precision")), precision) && precision >= 0 &&
        precision <= 12)
      result = WriteDecimalsSetting(result, precision);
  }

  // Bytes that are no UTF-8 would reach the document as Latin-1 characters ("ÿþ").
  result = ToValidUtf8(result, &ReplacedInvalidText);
  // Runs last so that exactly the text being returned is checked; a failure here fails the import.
  CheckTranslation(result, fileName);
  return result;
}

std::string ImportSMathFile(const std::string& fileName, std::vector<TSMathImage>& images,
                            bool* replacedInvalidText) {
  std::string content;
  switch (FileSystem::ReadRegularFile(fileName, content, MaxInputBytes, true)) {
    case FileSystem::TReadStatus::Ok: break;
    case FileSystem::TReadStatus::TooLarge: Fail("SMath input exceeds 5 MB");
    case FileSystem::TReadStatus::Missing: Fail("Could not open " + fileName + ": No such file or directory");
    case FileSystem::TReadStatus::NotRegular: Fail("Not a regular file: " + fileName);
    // errno may be 0 after a failed read, and EIO then stands in so the message does not report
    // success.
    case FileSystem::TReadStatus::Failed: Fail("Could not read " + fileName + ": " + std::strerror(errno ? errno : EIO));
  }
  TImporter importer(images);
  std::string text = importer.Import(content, fileName);
  // The flag is optional and is written only when the import succeeds; after an exception it keeps
  // its old value.
  if (replacedInvalidText) *replacedInvalidText = importer.ReplacedInvalidText;
  return text;
}
