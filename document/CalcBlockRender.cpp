// Calculation output as Typst: framed steps filled into rows, vector chains, results, figures, columns.

#include "document/CalcBlockRender.h"

#include "document/CalcDoc.h"
#include "document/OfficeMarkup.h"
#include "document/TypstPageSetup.h"
#include "engine/CalcError.h"
#include "interpreter/CalcProgram.h"
#include "base/TextUtil.h"

#include <string_view>

namespace {

const std::string WidthName = "vector-width";
const std::string DescriptionSeparator = " \xE2\x80\x94 ";  // blank, em dash, blank

std::vector<std::string> SplitParts(const std::string& s) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t p; (p = s.find(" = ", start)) != std::string::npos; start = p + 3) parts.push_back(s.substr(start, p - start));
  parts.push_back(s.substr(start));
  return parts;
}

// Appends the figure as an image of its SVG bytes, held in one Typst string literal. A figure of
// many points is megabytes: it is escaped straight into `out`.
void AppendSvgImage(std::string& out, std::string_view svg) {
  static constexpr std::string_view Opening = "#block(above: 8pt, below: 8pt)[#image(bytes(";
  static constexpr std::string_view Closing = "), format: \"svg\", width: 100%)]\n\n";
  out += Opening;
  AppendTypstString(out, svg, Closing.size());
  out += Closing;
}

std::string FrameOpening(const std::string& description) {
  std::string out =
      "#block(width: 100%, inset: (x: 12pt, y: 8pt), above: 8pt, below: 8pt, stroke: (left: 1.5pt + rgb(\"#c5d5e3\")))[\n";
  // Sticky: the description goes to the next page with the first line of its equation.
  if (!description.empty())
    out += "#block(below: 6pt, sticky: true)[#text(size: 9pt, fill: rgb(\"#526070\"), " + TypstString(description) +
           ")]\n";
  return out + "#text(size: 12pt)[";
}

// Rows of steps that fit the width; a step wider than the width stands alone
// with its wide fractions written inline and its wide roots as a bracket with
// the power 1/2, so that it breaks into lines after a relation or an operator
// (an operator is a text or a symbol element, by typst version), inside
// brackets too. Only a piece between two such breaks that is still wider is
// scaled down, to no less than 70 %; what is wider still runs on.
// One function for every frame, so that typst reuses the layout of each frame
// an edit left alone.
const char* const StepLayout =
    "#let nv-step-breaks = (\"=\", \"+\", \"-\", \"\\u{2212}\", \"\\u{22C5}\", \"\\u{D7}\", \"\\u{F7}\", \"<\", \">\", "
    "\"\\u{2264}\", \"\\u{2265}\", \"\\u{2260}\")\n"
    "#let nv-wide-root(it, width) = it.func() == math.root and it.at(\"index\", default: none) == none and "
    "measure(math.equation(block: false, math.display(it))).width > width\n"
    "#let nv-open-root(it) = sym.paren.l + it.radicand + math.attach(sym.paren.r, tr: $1\\/2$.body)\n"
    "// The pieces of a step in reading order, brackets and wide roots opened, as the line breaking sees them.\n"
    "#let nv-step-pieces(it, width) = {\n"
    "  if it.has(\"children\") { it.children.map(c => nv-step-pieces(c, width)).flatten() }\n"
    "  else if it.has(\"child\") and it.func() != math.attach { nv-step-pieces(it.child, width) }\n"
    "  else if it.func() == math.lr { nv-step-pieces(it.body, width) }\n"
    "  else if nv-wide-root(it, width) { nv-step-pieces(nv-open-root(it), width) }\n"
    "  else { (it,) }\n"
    "}\n"
    "#let nv-steps(steps) = layout(size => {\n"
    "let row = none;\n"
    "for step in steps {\n"
    "  if measure(math.equation(block: false, step)).width > size.width {\n"
    "    if row != none { align(left, math.equation(block: true, row)); row = none }\n"
    "    block(width: size.width)[\n"
    "      #show math.frac: it => context {\n"
    "        if measure(math.equation(block: false, math.display(it))).width > size.width - measure(h(2em)).width {\n"
    "          math.lr(sym.paren.l + it.num + sym.paren.r) + math.thin + sym.div + math.thin + math.lr(sym.paren.l + "
    "it.denom + sym.paren.r)\n"
    "        } else { it }\n"
    "      }\n"
    "      #show math.root: it => context { if nv-wide-root(it, size.width) { nv-open-root(it) } else { it } }\n"
    "      #context {\n"
    "        let inner = if step.has(\"child\") { step.child } else { step }\n"
    "        let pieces = if inner.func() == text { () } else { nv-step-pieces(step, size.width) }\n"
    "        let widest = 0pt\n"
    "        let piece = ()\n"
    "        for (k, part) in pieces.enumerate() {\n"
    "          piece.push(part)\n"
    "          let breaks = part.has(\"text\") and part.text in nv-step-breaks\n"
    "          if breaks or k == pieces.len() - 1 {\n"
    "            widest = calc.max(widest, measure(math.equation(block: false, math.display(piece.join()))).width)\n"
    "            piece = ()\n"
    "          }\n"
    "        }\n"
    "        let body = math.equation(block: false, math.display(step))\n"
    "        if widest > size.width {\n"
    "          let factor = calc.max(0.7, size.width / widest)\n"
    "          scale(factor * 100%, reflow: true, block(width: size.width / factor, body))\n"
    "        } else { body }\n"
    "      }\n"
    "    ]\n"
    "    continue\n"
    "  }\n"
    "  let candidate = if row == none { step } else { row + h(0.4em) + step };\n"
    "  if row != none and measure(math.equation(block: false, candidate)).width > size.width {\n"
    "    align(left, math.equation(block: true, row)); row = step;\n"
    "  } else { row = candidate }\n"
    "}\n"
    "if row != none { align(left, math.equation(block: true, row)) }\n"
    "})\n";

// The same row filling for steps that are functions of their vector width; their labels take the
// width of the region from `size`, so this layout stays in each frame.
const char* const ChainLayout =
    ");\n"
    "let row = none;\n"
    "for (render, count) in steps {\n"
    "  let (step, joined) = nv-fit-step(render, count, size.width, row);\n"
    "  if row != none and measure(math.equation(block: false, joined)).width > size.width {\n"
    "    align(left, math.equation(block: true, row)); row = step;\n"
    "  } else { row = if row == none { step } else { joined } }\n"
    "}\n"
    "if row != none { align(left, math.equation(block: true, row)) }\n"
    "})]\n";

std::string DisplayForm(const std::string& s, const std::string& description) {
  std::string out = FrameOpening(description) + "#nv-steps((\n";
  const std::vector<std::string> parts = SplitParts(s);
  const std::size_t n = parts.size();
  for (std::size_t i = n >= 2 ? 1 : 0; i < n; ++i) {
    std::string source, maths;
    try {
      if (n == 1) {
        source = parts[0];
        maths = ExpressionToMath(parts[0]);
      } else if (i == 1) {
        source = parts[0] + " = " + parts[1];
        maths = ExpressionToMath(parts[0]) + " = " + ExpressionToMath(parts[1]);
      } else {
        source = "= " + parts[i];
        maths = "= " + ExpressionToMath(parts[i]);
      }
      out += "($display(" + maths + ")$).body,\n";
    } catch (const std::exception&) {
      out += "[#text(" + TypstString(source) + ")],\n";
    }
  }
  return out + "))]\n]\n\n";
}

bool HoldsVector(const std::string& s) {
  for (const std::string& part : SplitParts(s)) {
    int count = 0;
    try {
      ExpressionToMathNamed(part, WidthName, count);
    } catch (const std::exception&) {
      continue;
    }
    if (count > 0) return true;
  }
  return false;
}

// A width in millimetres as em of the document's maths font (1 pt = 25.4 / 72 mm).
double MathWidthEm(const TDocument& doc, double widthMm) {
  return widthMm / (doc.Options.Fonts[dsMath].Size * 25.4 / 72);
}

// An office group of results side by side. The columns are table cells, which clip an equation
// wider than the cell: each result line (`lines`, empty for text and figures) is broken for its
// column; when one cannot be, the group is set one item a line at the full width.
std::string OfficeParallelGroup(const TDocument& doc, const std::vector<std::string>& items,
                                const std::vector<std::string>& lines) {
  // A cell less its padding, as for a row of images.
  const double cellEm = MathWidthEm(doc, doc.TextWidthMm() / static_cast<double>(items.size()) - 3);
  std::vector<std::string> cells = items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (lines[i].empty()) continue;
    if (!PandocCalculationFits(lines[i], cellEm)) {
      std::string stacked;
      for (const std::string& item : items) stacked += item;
      return stacked;
    }
    cells[i] = PandocCalculationLine(lines[i], true, cellEm);
  }
  return RenderParallelColumns(cells, true);
}

}  // namespace

std::string StepsTypstPreamble() { return StepLayout; }

std::string RenderMathPart(const std::string& expression, const std::string& idPrefix, const std::string& name,
                           const std::string& units, const std::string& substituted) {
  const TMatrixLabels labels = BuildMatrixLabels(expression, substituted, name, units, idPrefix);
  try {
    int count = 0;
    const std::string maths = ExpressionToMathEx(expression, WidthName, count, &labels);
    if (count > 0)
      return "#box(context layout(size => nv-inline-vector(vector-width => ($" + maths + "$).body, " +
             std::to_string(count) + ", size.width)))";
    return "$" + maths + "$";
  } catch (const std::exception&) {
    return "#text(" + TypstString(expression) + ")";
  }
}

std::string RenderVectorChain(const std::string& line, const std::string& description, const std::string& idPrefix,
                              const std::string& name) {
  std::string out = FrameOpening(description) + "#layout(size => {\nlet steps = (\n";
  const std::vector<std::string> parts = SplitParts(line);
  const std::size_t n = parts.size();
  const std::string labelName = n > 1 ? parts[0] : name;
  const std::string units = TextAfterMatrix(parts[n - 1]);
  for (std::size_t i = n > 1 ? 1 : 0; i < n; ++i) {
    const std::string& part = parts[i];
    const std::string substituted = n > 3 && 1 < i && i < n - 1 ? parts[1] : std::string();
    const TMatrixLabels labels =
        BuildMatrixLabels(part, substituted, labelName, units, idPrefix + "-" + std::to_string(i));
    try {
      const std::string prefix = n == 1 ? std::string() : i == 1 ? ExpressionToMath(parts[0]) + " = " : "= ";
      int count = 0;
      const std::string maths = ExpressionToMathEx(part, WidthName, count, &labels);
      out += "((vector-width) => ($display(" + prefix + maths + ")$).body, " + std::to_string(count) + "),\n";
    } catch (const std::exception&) {
      const std::string source = n == 1 ? part : i == 1 ? parts[0] + " = " + part : "= " + part;
      out += "((vector-width) => [#text(" + TypstString(source) + ")], 0),\n";
    }
  }
  return out + ChainLayout + "]\n\n";
}

std::string RenderResultLine(const std::string& line, bool display, const std::string& idPrefix,
                             const std::string& name) {
  std::string s = line, description;
  const std::size_t dash = s.find(DescriptionSeparator);
  if (dash != std::string::npos) {
    description = s.substr(dash + DescriptionSeparator.size());
    s.erase(dash);
  }
  if (display && s.find('[') != std::string::npos && HoldsVector(s))
    return RenderVectorChain(s, description, idPrefix, name);
  if (display) return DisplayForm(s, description);

  const std::vector<std::string> parts = SplitParts(s);
  const std::size_t n = parts.size();
  const std::string labelName = n >= 2 ? parts[0] : name;
  const std::string units = TextAfterMatrix(parts[n - 1]);
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string substituted = n >= 4 && 2 <= i && i < n - 1 ? parts[1] : std::string();
    if (!out.empty()) out += " #text(\" = \") ";
    out += RenderMathPart(parts[i], idPrefix + "-" + std::to_string(i), labelName, units, substituted);
  }
  if (!description.empty()) out += " #text(" + TypstString(DescriptionSeparator + description) + ")";
  return out;
}

std::string RenderCalculationItem(TDocument& doc, const std::string& line, bool display, const std::string& name) {
  if (doc.OfficeMode) return PandocCalculationLine(line, display, MathWidthEm(doc, doc.TextWidthMm()));
  ++doc.MatrixCounter;
  return RenderResultLine(line, display, "matrix-" + std::to_string(doc.MatrixCounter), name);
}

std::string RenderCalculationBlock(TDocument& doc, const std::vector<std::string>& blockLines, bool hidden,
                                   double fontSize) {
  std::vector<std::string> lines = doc.Program->Run(blockLines);
  if (hidden) return "";
  const std::vector<std::string>& sources = doc.Program->Sources();
  std::string output;
  std::vector<std::string> pending, pendingLines;  // the items of an open group, and their result lines
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = std::move(lines[i]);
    const bool parallel = StartsWith(line, ParallelLinePrefix);
    if (parallel) line.erase(0, ParallelLinePrefix.size());
    std::string item;
    if (doc.OfficeMode && StartsWith(line, TextLinePrefix)) {
      item = PandocEscape(line.substr(TextLinePrefix.size())) + "\n\n";
    } else if (doc.OfficeMode && StartsWith(line, SvgLinePrefix)) {
      item = PandocPlot(line.substr(SvgLinePrefix.size()), doc.AssetDir);
    } else if (doc.OfficeMode) {
      item = RenderCalculationItem(doc, line, true, i < sources.size() ? sources[i] : std::string());
    } else if (StartsWith(line, TextLinePrefix)) {
      item = "#block(above: 6pt, below: 6pt)[#text(" + TypstString(line.substr(TextLinePrefix.size())) + ")]\n\n";
    } else if (StartsWith(line, SvgLinePrefix)) {
      const std::string_view svg = std::string_view(line).substr(SvgLinePrefix.size());
      if (!parallel && pending.empty()) {
        AppendSvgImage(output, svg);
        continue;
      }
      AppendSvgImage(item, svg);
    } else {
      item = RenderCalculationItem(doc, line, true, i < sources.size() ? sources[i] : std::string());
      item = TypstHeaderText(item, doc.Options, fontSize);
    }
    if (!parallel && pending.empty()) {
      output += item;
      continue;
    }
    pending.push_back(item);
    const bool result = !StartsWith(line, TextLinePrefix) && !StartsWith(line, SvgLinePrefix);
    pendingLines.push_back(result ? line : std::string());
    if (!parallel) {
      output += doc.OfficeMode ? OfficeParallelGroup(doc, pending, pendingLines) : RenderParallelColumns(pending, false);
      pending.clear();
      pendingLines.clear();
    }
  }
  if (!pending.empty()) throw ECalcError("A trailing | needs a following visible calculation in the same block.");
  return output;
}

std::string RenderParallelColumns(const std::vector<std::string>& cells, bool office) {
  if (office) return PandocParallelColumns(cells);
  std::string output = "#grid(columns: (";
  for (std::size_t i = 0; i < cells.size(); ++i) output += "1fr,";
  output += "), column-gutter: 8pt, row-gutter: 8pt, align: top,\n";
  for (const std::string& cell : cells) output += "[" + cell + "],\n";
  return output + ")\n\n";
}
