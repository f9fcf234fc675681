#pragma once
// Labels of the bracket literals of a calculation text and the Typst functions
// that set vectors and matrices within a given width.

#include <string>

#include "document/CalcMath.h"

// Typst functions nv-vector, nv-column-vector, nv-matrix, the fitting helpers
// and the continuation page header; follows the page setup.
std::string MatrixTypstPreamble();

// For every "[" of `text` (key: its 1-based position), the Typst dictionary
// naming the literal. `symbolic` is the same expression with names instead of
// values (or empty), `name` the quantity the line defines, `units` the unit
// text of the line's value, `idPrefix` makes the ids unique.
TMatrixLabels BuildMatrixLabels(const std::string& text, const std::string& symbolic, const std::string& name,
                                const std::string& units, const std::string& idPrefix);

// The units text of a value: after its last "]", else after its first blank.
std::string TextAfterMatrix(const std::string& s);

// `s` as maths content for a label dictionary; plain text when it is no maths.
std::string LabelMath(const std::string& s);

// 1-based: the position of the `close` that balances the `open` counted from
// `start`; 0 when there is none.
int FindClosingBracket(const std::string& s, int start, char open, char close);
