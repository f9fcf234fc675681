// What the tests take from outside the build: programs, LibreOffice modules, the comma-decimal
// locale and the Node.js packages of the typst command. A missing one fails the test with what to
// install, instead of a check failing on output that is simply not there; scripts/setup.sh
// installs all of them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <string>

// Success when `path` exists, else a failure naming the Debian package that provides it.
inline testing::AssertionResult ProvidedBy(const std::string& path, const std::string& package) {
  if (::access(path.c_str(), F_OK) == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << path << " is missing: install the Debian package " << package
                                     << " (scripts/setup.sh installs it)";
}

// Switches every category to de_DE.UTF-8; a failure says how to get the locale.
inline testing::AssertionResult GermanLocaleSet() {
  if (std::setlocale(LC_ALL, "de_DE.UTF-8")) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the de_DE.UTF-8 locale is missing: install the Debian package locales "
                                        "and generate it (scripts/setup.sh does both)";
}

// The typst command the build places in bin/, with Node.js and the packages it runs on.
inline testing::AssertionResult TypstCommandReady() {
  const std::string command = std::string(ZIDAZIVAV_BINARY_DIR) + "/bin/typst";
  if (::access(command.c_str(), F_OK) != 0)
    return testing::AssertionFailure() << command << " is missing: build the helper_programs target";
  if (testing::AssertionResult node = ProvidedBy("/usr/bin/node", "nodejs"); !node) return node;
  const std::string engine =
      std::string(ZIDAZIVAV_SOURCE_DIR) + "/tools/typst/node_modules/@myriaddreamin/typst-ts-node-compiler";
  if (::access(engine.c_str(), F_OK) != 0)
    return testing::AssertionFailure() << engine
                                       << " is missing: run scripts/setup.sh, which installs the Node.js packages "
                                          "of tools/typst";
  return testing::AssertionSuccess();
}
