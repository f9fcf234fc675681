#pragma once
// DOCX/ODT export: the document translated to Pandoc Markdown, converted by
// pandoc with the export filter, restyled, and put in place of the destination.

#include <string>

#include "interpreter/CancelToken.h"

// Exports `source` (the whole editor text of the document `documentPath`) to
// `outputPath` (".docx" or ".odt" in any letter case) with the pandoc program
// `pandocPath`. `job` (may be null) cancels the run when requested. Every
// failure is an exception with the user's message; the destination is then
// left as it was.
void ExportOfficeDocument(const std::string& source, const std::string& documentPath, const std::string& outputPath,
                          const std::string& pandocPath, bool showSubstitution, const CancelToken* job);

// The same run with the filter given instead of the resource folder's
// "assets/office-export.lua".
void ExportOfficeDocumentWithFilter(const std::string& source, const std::string& documentPath,
                                    const std::string& outputPath, const std::string& pandocPath,
                                    const std::string& filterPath, bool showSubstitution, const CancelToken* job);

// Removes a folder with everything below it; never follows a symbolic link and
// ignores what cannot be removed.
void RemoveFolderTree(const std::string& path);
