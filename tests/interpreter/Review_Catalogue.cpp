// The built-in catalogue: its help texts against the calculation language.

#include <gtest/gtest.h>

#include "CalcProgram_TestRun.h"
#include "interpreter/FunctionLibrary.h"

namespace {

// Every call of an entry's own function that its help text shows, with a
// multiple assignment in front when the text writes one.
std::vector<std::string> CallFormsIn(const TFunctionEntry& entry) {
  std::vector<std::string> forms;
  const std::string& text = entry.Description;
  const std::string open = entry.Name + "(";
  for (size_t p = text.find(open); p != std::string::npos; p = text.find(open, p + 1)) {
    if (p > 0 && (std::isalnum(static_cast<unsigned char>(text[p - 1])) || text[p - 1] == '_')) continue;
    const size_t close = text.find(')', p);
    if (close == std::string::npos) continue;
    size_t start = p;
    if (p >= 4 && text.compare(p - 4, 4, "] = ") == 0) start = text.rfind('[', p);
    forms.push_back(text.substr(start, close + 1 - start));
  }
  return forms;
}

TEST(ReviewCatalogue, CallFormsInHelpTextsRun) {
  TFunctionCatalog catalog;
  catalog.Load("", "");
  const std::string setup = "x = 3;\ny = 2;\nrows = 2;\ncolumns = 3;\nA = [4 1; 1 3];\nB = [2 0; 0 1];\na = [1 2 1];\nb = [1 1];\n";
  size_t checked = 0;
  for (const auto& entry : catalog.Entries) {
    for (const std::string& form : CallFormsIn(*entry)) {
      TProgramRunner runner;
      const std::string outcome = runner.Outcome(setup + form);
      EXPECT_EQ(outcome.rfind("error: ", 0), std::string::npos) << entry->Name << ": " << form << " -> " << outcome;
      ++checked;
    }
  }
  EXPECT_GE(checked, 4u);  // sort, deconv, eig and size show call forms
}

}  // namespace
