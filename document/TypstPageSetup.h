#pragma once
// Typst set-up text from the document options: the nv- variables, margins with
// room for the running header and footer, fonts, header and footer functions.

#include <string>

#include "document/DocumentOptions.h"

// Raises the layout messages when header, footer, image and margins leave no
// room on the A4 page, and the header-image path messages. `fileName` is the
// document's file; its folder is the typst root.
std::string BuildTypstPageSetup(const TDocumentOptions& options, const std::string& fileName,
                                bool hasMatrixPreamble, bool landscape);

// "font: \"F\", size: 10pt, fill: rgb(\"#000000\")"
std::string TypstFontSpec(const TFontOptions& font);

// Applies the maths and description fonts of `options` (scaled to `size` when
// above 0) to the rendered text of one calculation result.
std::string TypstHeaderText(const std::string& text, const TDocumentOptions& options, double size);

// General format, 15 significant digits, "." as separator.
std::string TypstNumber(double value);
