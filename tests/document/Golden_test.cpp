// Golden translations: every golden/<name>.calc (names starting with "_" are
// only included) is translated and compared with <name>.typ, or with the error
// message in <name>.err. ZIDAZIVAV_UPDATE_GOLDEN=1 rewrites the expected files.
// Every expected Typst source must also compile with the project's typst.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "TempFolder.h"
#include "document/CalcDoc.h"
#include "document/ChildProcess.h"
#include "Prerequisites.h"

namespace fs = std::filesystem;

namespace {

// Translates each golden source and compares the result byte for byte with saved text, or with a
// saved message when the translation throws. One sorted list of names feeds both the comparison
// and the compile test. In update mode the comparison writes its expected files instead of
// checking them. The compile test works from the saved .typ files, not from a new translation, and
// runs them as child processes in a temporary copy.
const fs::path GoldenDir = fs::path(ZIDAZIVAV_TEST_DATA) / "golden";

// Binary mode keeps line endings as they are on disk. A file that can't be opened reads as an
// empty string, so callers test for existence first or expect content.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

bool Updating() {
  const char* v = std::getenv("ZIDAZIVAV_UPDATE_GOLDEN");
  return v && std::string(v) == "1";
}

// Returns names without extension, sorted because a directory is listed in no fixed order.
std::vector<std::string> GoldenNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(GoldenDir)) {
    std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".calc" && name[0] != '_') names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class GoldenTranslation : public testing::TestWithParam<std::string> {};

TEST_P(GoldenTranslation, MatchesExpectedText) {
  const fs::path calc = GoldenDir / (GetParam() + ".calc");
  const fs::path typ = GoldenDir / (GetParam() + ".typ");
  const fs::path err = GoldenDir / (GetParam() + ".err");
  std::string actual, error;
  try {
    actual = BuildTypstDocument(ReadFile(calc), calc.string(), false);
  } catch (const std::exception& e) {
    // The added newline matches the .err files, which end with one.
    error = std::string(e.what()) + "\n";
  }
  if (Updating()) {
    // Removes the counterpart, so a case that changes from text to error, or back, does not keep
    // both files. Removing a file that does not exist is no error.
    fs::remove(error.empty() ? err : typ);
    WriteFile(error.empty() ? typ : err, error.empty() ? actual : error);
    return;
  }
  // A .err file takes precedence over a .typ file. If the translation then succeeds, the empty
  // error differs from the file and the test fails.
  if (fs::exists(err)) {
    EXPECT_EQ(error, ReadFile(err));
  } else {
    ASSERT_EQ(error, "");
    ASSERT_TRUE(fs::exists(typ)) << "no expected file; run with ZIDAZIVAV_UPDATE_GOLDEN=1";
    EXPECT_EQ(actual, ReadFile(typ));
  }
}

// The file name becomes the test name, and GoogleTest accepts only letters, digits and underscores
// there.
INSTANTIATE_TEST_SUITE_P(Golden, GoldenTranslation, testing::ValuesIn(GoldenNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// Compiles every expected Typst source in a copy of the golden folder (image
// paths are relative to the typst root) and checks that each gives a PDF.
TEST(GoldenTypst, EverySourceCompiles) {
  const fs::path typst = fs::path(ZIDAZIVAV_BINARY_DIR) / "bin" / "typst";
  ASSERT_TRUE(TypstCommandReady());
  TTempFolder work;
  fs::copy(GoldenDir, work.Path, fs::copy_options::recursive);
  std::vector<std::string> names;
  for (const std::string& name : GoldenNames())
    if (fs::exists(GoldenDir / (name + ".typ"))) names.push_back(name);
  // Without this an empty list would start no compile and pass.
  ASSERT_FALSE(names.empty());

  // Up to four compiles at a time.
  struct TRun {
    std::string Name;
    std::unique_ptr<TChildProcess> Process;
    std::string Output;
  };
  std::vector<TRun> runs;
  std::size_t next = 0;
  // Needs next to be below names.size(). The process sits behind a pointer, so it stays at one
  // address while its TRun moves between the vectors.
  auto start = [&] {
    TRun run{names[next], std::make_unique<TChildProcess>(), ""};
    run.Process->Start(typst.string(),
                       {"compile", "--root", work.Path, work.Path + names[next] + ".typ", work.Path + names[next] + ".pdf"},
                       work.Path);
    runs.push_back(std::move(run));
    ++next;
  };
  std::vector<TRun> finished;
  while (next < names.size() || !runs.empty()) {
    while (next < names.size() && runs.size() < 4) start();
    for (auto it = runs.begin(); it != runs.end();) {
      // Output is drained on each pass, because a child facing a full pipe would wait and not
      // exit.
      it->Process->ReadAvailable(it->Output);
      if (!it->Process->Running() && it->Process->OutputClosed()) {
        // Collects what arrived between the first read and the check that the process had ended.
        it->Process->ReadAvailable(it->Output);
        it->Process->Wait();
        finished.push_back(std::move(*it));
        // erase returns the following run, so the iterator is advanced only in the other branch.
        it = runs.erase(it);
      } else {
        ++it;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (TRun& run : finished) {
    EXPECT_EQ(run.Process->ExitCode(), 0) << run.Name << ":\n" << run.Output;
    // A missing PDF reads as an empty string, whose substr is empty too, so it fails the
    // comparison instead of throwing.
    EXPECT_EQ(ReadFile(work.Path + run.Name + ".pdf").substr(0, 5), "%PDF-") << run.Name;
  }
  if (const char* keep = std::getenv("ZIDAZIVAV_GOLDEN_PDF_DIR"))
    for (const std::string& name : names) fs::copy_file(work.Path + name + ".pdf", fs::path(keep) / (name + ".pdf"),
                                                        fs::copy_options::overwrite_existing);
}

}  // namespace
