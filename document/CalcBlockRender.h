#pragma once
// Typeset form of calculation output. The bodies here are plain text for now;
// the framed maths rendering replaces them.

#include <string>
#include <vector>

class TDocument;

// Runs the block through the document's program and renders its output lines;
// a hidden block runs and writes nothing. `fontSize` is 0 without a size option.
std::string RenderCalculationBlock(TDocument& doc, const std::vector<std::string>& blockLines,
                                   bool hidden, double fontSize);

// One result line; `display` for block lines, false for inline calculations;
// `name` is the statement that produced the line.
std::string RenderCalculationItem(TDocument& doc, const std::string& line, bool display,
                                  const std::string& name);

// Items side by side in equal columns (calculation groups and image rows).
std::string RenderParallelColumns(const std::vector<std::string>& cells, bool office);

// Typst functions of the matrix and vector markup; the translator emits it when
// the body calls them.
std::string MatrixTypstPreamble();
