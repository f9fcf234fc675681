// Conversion of an SMath Studio worksheet (.sm, XML) into .calc text: the expression tree built
// from a region's postfix tokens, its translation into the calculation language, and the walk over
// the worksheet's regions with the closing notes and the check translation.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <pugixml.hpp>

// An import that cannot go on; the message is shown to the user unchanged.
class ESMathImportError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// One picture of a worksheet: a bare file name and the bytes of a whole PNG file.
struct TSMathImage {
  std::string FileName;
  std::string Data;
};

// One node of an expression tree. Kind is "atom", "unit", "string", "operator" or "function";
// Text is the token as the worksheet writes it.
class TExpression {
public:
  TExpression(std::string kind, std::string text);
  std::string Kind;
  std::string Text;
  std::vector<std::unique_ptr<TExpression>> Args;
};

// A math region read but not yet written, waiting for the names it reads.
struct TPendingRegion {
  std::unique_ptr<TExpression> Expression;
  std::string ContractText;
  std::string Description;
  int RegionNumber = 0;
  std::size_t Sequence = 0;  // place in the order the regions were read
  std::size_t Missing = 0;   // distinct names it reads that are not defined yet
};

// Local name of a node (the part after a namespace prefix); its node name when that is empty;
// "unknown" for a null node.
std::string XmlNodeName(pugi::xml_node node);
// First direct child whose XmlNodeName is `name`; a null node when there is none.
pugi::xml_node FindChildNode(pugi::xml_node parent, const std::string& name);
// Value of the attribute `name` of an element; empty otherwise.
std::string AttributeText(pugi::xml_node node, const std::string& name);
// All descendant text joined, with leading and trailing bytes up to 0x20 removed.
std::string NodeText(pugi::xml_node node);
// The paragraphs of a "content" child joined by single spaces, else NodeText.
std::string ContentText(pugi::xml_node node);
// S between double quotes, inner double quotes doubled.
std::string QuoteCalcString(const std::string& s);
// Binding level of a node, 0 for non-operators; higher binds tighter.
int OperatorPrecedence(const TExpression& expr);
// S without a leading "(" and trailing ")" when it is longer than one character and has both.
std::string StripOuterParentheses(const std::string& s);
// Page order of two regions: top, then left, then document order. Negative when a comes first.
int CompareRegions(pugi::xml_node a, pugi::xml_node b);

// The state of one import.
class TImporter {
public:
  explicit TImporter(std::vector<TSMathImage>& images);
  TImporter(const TImporter&) = delete;
  TImporter& operator=(const TImporter&) = delete;

  std::vector<std::string> NameMap;        // "smath name=calc name", in order of first translation
  std::vector<std::string> TextVariables;  // calc names of variables assigned a text
  std::vector<std::string> TextValues;     // distinct texts; code = index + 1
  std::vector<std::string> DefinedNames;   // SMath names assigned by regions already written
  std::vector<std::string> AssignedNames;  // SMath names assigned anywhere so far
  std::vector<std::string> UsedNames;      // SMath names read anywhere so far
  // The regions not written yet, by their Sequence (so in the order they were read).
  std::map<std::size_t, std::unique_ptr<TPendingRegion>> Pending;
  int DeferredCount = 0;
  std::vector<std::string> Lines;          // body lines of the document
  pugi::xml_document Document;
  std::vector<TSMathImage>& Images;        // the caller's list
  bool InBlock = false;
  int RegionNumber = 0;
  bool ReplacedInvalidText = false;        // ill-formed UTF-8 of the worksheet was replaced by U+FFFD

  std::string TranslateName(const std::string& smathName);
  std::unique_ptr<TExpression> ParsePostfix(pugi::xml_node node);
  int TextValueCode(const std::string& text);
  std::string ExpressionText(const TExpression& expr);
  std::string MissingNames(const TExpression& expr) const;
  void CollectNames(const TExpression& expr);
  // Adds the names the expression assigns to DefinedNames; pending regions that waited only for
  // them become ready to be written.
  void MarkDefined(const TExpression& expr);
  // Queues a region read from the worksheet behind the others and writes what is ready.
  void AddPendingRegion(std::unique_ptr<TPendingRegion> region);

  // Converts worksheet text; `fileName` names the worksheet (title, notes, folder of the check)
  // and need not exist.
  std::string Import(const std::string& xml, const std::string& fileName);
  void ProcessRegions(pugi::xml_node regionsNode);
  void EmitReadyRegions();
  void EmitMath(const TExpression& expr, const std::string& contractText,
                const std::string& description, const std::string& indent);
  void EmitPicture(pugi::xml_node picture, pugi::xml_node region);
  void OpenBlock();
  void CloseBlock();

private:
  // Appends one output line; line breaks inside worksheet texts become blanks.
  void AddLine(const std::string& line);
  std::string OperandText(const TExpression& operand, const TExpression& parent, bool leftSide);
  void EmitAssignment(const TExpression& target, const TExpression& value,
                      const std::string& contractText, const std::string& description,
                      const std::string& indent);
  std::string StatementComment(const std::string& unit, const std::string& description,
                               const std::string& indent);
  bool RecordedName(const std::string& smathName, std::string& name) const;
  bool IsTextVariableAtom(const TExpression& expr) const;
  void CheckTranslation(const std::string& result, const std::string& fileName);
  void CollectMissingNames(const TExpression& expr, std::unordered_set<std::string>& names) const;

  // Lookups beside the lists above, which keep the order: every region is handled in time that
  // does not grow with the number of regions read before it.
  std::unordered_map<std::string, std::string> TranslatedNames;  // SMath name -> calc name
  std::unordered_set<std::string> CalcNames;                      // calc names given out
  std::unordered_set<std::string> DefinedIndex, AssignedIndex, UsedIndex;
  std::unordered_map<std::string, std::vector<TPendingRegion*>> WaitingFor;  // name -> its readers
  std::set<std::size_t> Ready;  // Sequence of the pending regions that wait for nothing
  std::size_t NextSequence = 0;
};

// Reads the worksheet file (at most 5 MiB) and converts it; its pictures are appended to `images`.
// `replacedInvalidText`, when given, tells whether ill-formed UTF-8 was replaced by U+FFFD.
std::string ImportSMathFile(const std::string& fileName, std::vector<TSMathImage>& images,
                            bool* replacedInvalidText = nullptr);
