// The restyled ODT package holds formulas that LibreOffice reads as written.

#include <gtest/gtest.h>

#include <string>

#include "OfficePackageSupport.h"
#include "document/DocumentOptions.h"
#include "document/OfficeMath.h"
#include "document/OfficeTemplate.h"
#include "interpreter/DocumentMetadata.h"

namespace {

// Every bar operator of the package's formulas, as "form:fence" pairs.
std::string BarOperators(const std::string& package) {
  std::string bars;
  for (const TZipEntry& entry : ZipEntries(package)) {
    // Each formula of the package is a small document of its own in a "Formula-..." folder. The
    // other entries, such as the main content.xml, are passed over.
    if (entry.Name.rfind("Formula-", 0) != 0 || entry.Name.find("/content.xml") == std::string::npos) continue;
    pugi::xml_document formula;
    ZipEntryXml(package, entry.Name, formula);
    // Matching on local-name() finds the operators with or without a namespace prefix. An
    // attribute that is absent reads as empty text, so "prefix:" stands for a bar without a fence
    // attribute.
    for (pugi::xpath_node node : formula.select_nodes("//*[local-name()='mo']"))
      if (std::string(node.node().child_value()) == "|")
        bars += std::string(node.node().attribute("form").value()) + ":" + node.node().attribute("fence").value() + " ";
  }
  return bars;
}

}  // namespace

TEST(UsageOdtFormula, AbsoluteValueBarsAreFences) {
  TTestFolder folder;
  const std::string document = folder / "report.calc";
  WriteWhole(document, "# Report\n");
  const std::string package =
      MakePandocPackage(folder, "abs.odt", "Text.\n\n$$m=\\left\\lvert z\\right\\rvert =5$$\n\n$a=\\lvert b\\rvert$\n");
  // Pandoc writes the form of the bars but no fence. This is asserted first because the check
  // after the template proves something only if the attribute was absent before.
  ASSERT_EQ(BarOperators(package), "prefix: postfix: prefix: postfix: ");
  // The package is rewritten in place, so the same path is read again afterwards.
  ApplyOfficeTemplate(package, folder / "abs-package", document, folder.Path, DefaultDocumentOptions(),
                      TDocumentMetadata(), false);
  // Both ways of writing the bars are covered: the pair with \left and \right, and the plain
  // \lvert and \rvert.
  EXPECT_EQ(BarOperators(package), "prefix:true postfix:true prefix:true postfix:true ");
}

TEST(UsageOdtFormula, WordOperatorsBecomeUprightIdentifiers) {
  TTestFolder folder;
  const std::string document = folder / "report.calc";
  WriteWhole(document, "# Report\n");
  const std::string package =
      MakePandocPackage(folder, "ops.odt", "$$m=\\operatorname{max}\\left(3, 7\\right)+\\operatorname{mod}\\left(7, 3\\right)+v \\mathbin{\\text{.^}} {2}$$\n");
  ApplyOfficeTemplate(package, folder / "ops-package", document, folder.Path, DefaultDocumentOptions(),
                      TDocumentMetadata(), false);
  std::string words;
  for (const TZipEntry& entry : ZipEntries(package)) {
    if (entry.Name.rfind("Formula-", 0) != 0 || entry.Name.find("/content.xml") == std::string::npos) continue;
    pugi::xml_document formula;
    ZipEntryXml(package, entry.Name, formula);
    // Operators and identifiers are both collected, so a word left as an operator would show up as
    // "mo:" in the result. The length test counts bytes and skips single ASCII letters, digits and
    // signs such as m, v and +.
    for (pugi::xpath_node node : formula.select_nodes("//*[local-name()='mo' or local-name()='mi']"))
      if (std::string(node.node().child_value()).size() > 1)
        words += std::string(node.node().name()) + ":" + node.node().child_value() + ":" +
                 node.node().attribute("mathvariant").value() + " ";
  }
  // The order is that of the formula. The element-wise power, given as text in the TeX, ends as an
  // upright identifier just like max and mod.
  EXPECT_EQ(words, "mi:max:normal mi:mod:normal mi:.^:normal ");
}

TEST(UsageOdtFormula, FractionFollowedByATermStandsInItsOwnGroup) {
  TTestFolder folder;
  const std::string document = folder / "report.calc";
  WriteWhole(document, "# Report\n");
  const std::string package = MakePandocPackage(folder, "frac.odt", "$$e=\\frac{a}{4}-1+\\frac{b}{2}$$\n");
  ApplyOfficeTemplate(package, folder / "frac-package", document, folder.Path, DefaultDocumentOptions(),
                      TDocumentMetadata(), false);
  std::string groups;
  for (const TZipEntry& entry : ZipEntries(package)) {
    if (entry.Name.rfind("Formula-", 0) != 0 || entry.Name.find("/content.xml") == std::string::npos) continue;
    pugi::xml_document formula;
    ZipEntryXml(package, entry.Name, formula);
    // The element after a fraction tells whether it was wrapped: a zero-width space beside it in
    // the same row marks the group.
    for (pugi::xpath_node node : formula.select_nodes("//*[local-name()='mfrac']")) {
      const pugi::xml_node parent = node.node().parent();
      // For a fraction with nothing after it, next_sibling gives an empty node whose name and
      // attribute read as empty text. That yields "mrow/: " without a separate test.
      groups += std::string(parent.name()) + "/" + node.node().next_sibling().name() + ":" +
                node.node().next_sibling().attribute("width").value() + " ";
    }
  }
  // The first fraction is wrapped; the last one closes the formula and stays as it is.
  EXPECT_EQ(groups, "mrow/mspace:0em mrow/: ");
}

TEST(UsageOdtFormula, ElementWiseOperatorsStayWhole) {
  TTestFolder folder;
  const std::string document = folder / "report.calc";
  WriteWhole(document, "# Report\n");
  const std::string tex = ExpressionToTeX("v.*w + v./w + [2 4].\\[8 8] + v.^2");
  const std::string package = MakePandocPackage(folder, "dots.odt", "$$c = " + tex + "$$\n");
  ApplyOfficeTemplate(package, folder / "dots-package", document, folder.Path, DefaultDocumentOptions(),
                      TDocumentMetadata(), false);
  std::string operators, dots;
  for (const TZipEntry& entry : ZipEntries(package)) {
    if (entry.Name.rfind("Formula-", 0) != 0 || entry.Name.find("/content.xml") == std::string::npos) continue;
    pugi::xml_document formula;
    ZipEntryXml(package, entry.Name, formula);
    for (pugi::xpath_node node : formula.select_nodes("//*[local-name()='mo' or local-name()='mi']")) {
      const std::string text = node.node().child_value();
      // An operator that stayed whole is longer than one byte and starts with a dot. One that was
      // split leaves a lone dot, which the next check gathers separately.
      if (text.size() > 1 && text[0] == '.')
        operators += std::string(node.node().name()) + ":" + text + ":" + node.node().attribute("mathvariant").value() + " ";
      if (text == ".") dots += "lone dot ";
    }
  }
  // The three bytes are the UTF-8 form of the set minus sign U+2216, which takes the place of the
  // backslash in the left division.
  EXPECT_EQ(operators, "mi:.*:normal mi:./:normal mi:.\xE2\x88\x96:normal mi:.^:normal ");
  EXPECT_EQ(dots, "");
}
