// Prose that pandoc would otherwise read as markup must come out of the office export as written.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "TempFolder.h"
#include "document/OfficeMarkup.h"
#include "Prerequisites.h"

namespace {

// The escaped text read back by pandoc with the export's input format, as plain text.
std::string ThroughPandoc(const std::string& text, const TTempFolder& folder) {
  const std::string input = folder.Write("in.md", PandocEscape(text) + "\n");
  const std::string command = "pandoc --from=markdown+tex_math_dollars+fenced_divs+bracketed_spans+pipe_tables+"
                              "table_captions --to=plain --wrap=none '" + input + "'";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST(UsageOfficeEscape, SubscriptAndStrikeoutMarksStayText) {
  ASSERT_TRUE(ProvidedBy("/usr/bin/pandoc", "pandoc"));
  TTempFolder folder;
  for (const std::string text : {"H~2~O and ~tilde~", "10^3^ mm", "~~struck~~ out", "a ~ b ^ c"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ThroughPandoc(text, folder), text);
  }
}

}  // namespace
