// Reading document options: what the number reader takes as a number.

#include <gtest/gtest.h>

#include <string>

#include "document/DocumentOptions.h"

namespace {

// Feeds one front matter line at a time to the options reader and compares the resulting error
// text with an expected message. The helper wraps the line in a minimal document, so whatever is
// thrown comes from that line. An empty result means the options were read without an exception.
std::string ReadError(const std::string& frontMatterLine) {
  try {
    ReadDocumentOptions("---\n" + frontMatterLine + "\n---\nBody\n");
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(ReviewDocumentOptions, OnlyDecimalNumbersAreRead) {
  struct TCase {
    const char* Line;
    const char* Message;
  };
  // The two messages separate syntax from range: "-.5" is read as the number -0.5 and only then
  // fails the 0 to 90 check, while "-" has no digits and is no number. ".5e1" is 5 and passes.
  const TCase cases[] = {
      {"margin-top: -inf", "margin-top: enter a number using a decimal point."},
      {"margin-top: -nan", "margin-top: enter a number using a decimal point."},
      {"margin-top: +inf", "margin-top: enter a number using a decimal point."},
      {"font-body-size: -infinity", "font-body-size: enter a number using a decimal point."},
      {"margin-top: -", "margin-top: enter a number using a decimal point."},
      {"margin-top: -5", "Top margin (mm) must be between 0 and 90."},
      {"margin-top: -.5", "Top margin (mm) must be between 0 and 90."},
      {"margin-top: +12.5", ""},
      {"margin-top: .5e1", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(ReadError(c.Line), c.Message) << c.Line;
}

}  // namespace
