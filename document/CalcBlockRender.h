#pragma once
// Typeset form of calculation output: framed result steps, inline results,
// vector chains, text lines, figures and parallel groups.

#include <string>
#include <vector>

#include "document/MatrixLabels.h"

class TDocument;

// Runs the block through the document's program and renders its output lines;
// a hidden block runs and writes nothing. `fontSize` is 0 without a size option.
std::string RenderCalculationBlock(TDocument& doc, const std::vector<std::string>& blockLines,
                                   bool hidden, double fontSize);

// One result line; `display` for block lines, false for an inline calculation;
// `name` is the statement that produced the line. Takes the next matrix id.
std::string RenderCalculationItem(TDocument& doc, const std::string& line, bool display,
                                  const std::string& name);

// The Typst of one result line; `idPrefix` names its matrix labels.
std::string RenderResultLine(const std::string& line, bool display, const std::string& idPrefix,
                             const std::string& name);

// The framed display of a result line that holds vectors or matrices.
std::string RenderVectorChain(const std::string& line, const std::string& description,
                              const std::string& idPrefix, const std::string& name);

// One inline part as Typst maths; plain text when the maths converter rejects it.
std::string RenderMathPart(const std::string& expression, const std::string& idPrefix,
                           const std::string& name, const std::string& units,
                           const std::string& substituted);

// The Typst definition of the step layout that framed result lines call.
std::string StepsTypstPreamble();

// Items side by side in equal columns (calculation groups and image rows).
std::string RenderParallelColumns(const std::vector<std::string>& cells, bool office);
