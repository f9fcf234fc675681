#include "document/CalcBlockRender.h"

#include "document/CalcDoc.h"
#include "interpreter/CalcProgram.h"

namespace {

std::string PlainBlock(const std::string& text) {
  return "#block(above: 6pt, below: 6pt)[#text(" + TypstString(text) + ")]\n\n";
}

}  // namespace

// Plain-text rendering: every output line as one text block, figures as images.
std::string RenderCalculationBlock(TDocument& doc, const std::vector<std::string>& blockLines, bool hidden,
                                   double fontSize) {
  (void)fontSize;
  std::vector<std::string> lines = doc.Program->Run(blockLines);
  if (hidden) return "";
  const std::vector<std::string>& sources = doc.Program->Sources();
  std::string output;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    if (line.rfind(ParallelLinePrefix, 0) == 0) line.erase(0, ParallelLinePrefix.size());
    if (line.rfind(TextLinePrefix, 0) == 0)
      output += PlainBlock(line.substr(TextLinePrefix.size()));
    else if (line.rfind(SvgLinePrefix, 0) == 0)
      output += "#block(above: 8pt, below: 8pt)[#image(bytes(" + TypstString(line.substr(SvgLinePrefix.size())) +
                "), format: \"svg\", width: 100%)]\n\n";
    else
      output += RenderCalculationItem(doc, line, true, i < sources.size() ? sources[i] : std::string());
  }
  return output;
}

std::string RenderCalculationItem(TDocument& doc, const std::string& line, bool display, const std::string& name) {
  (void)name;
  ++doc.MatrixCounter;
  return display ? PlainBlock(line) : "#text(" + TypstString(line) + ")";
}

std::string RenderParallelColumns(const std::vector<std::string>& cells, bool office) {
  (void)office;
  std::string output = "#grid(columns: (";
  for (std::size_t i = 0; i < cells.size(); ++i) output += "1fr,";
  output += "), column-gutter: 8pt, row-gutter: 8pt, align: top,\n";
  for (const std::string& cell : cells) output += "[" + cell + "],\n";
  return output + ")\n\n";
}

std::string MatrixTypstPreamble() { return ""; }
