// Builds the offline tutorial PDF at build time: the tutorial document is translated with the
// program's own translator and compiled with the bundled typst command, exactly as a render would.
//
//   maketutorial TUTORIAL.calc OUTPUT.pdf WORK_FOLDER [TYPST]
//
// The tutorial's folder (its included files and images) is copied into WORK_FOLDER first, so the
// Typst root and every relative path lie there and nothing is written into the source tree.
// TYPST defaults to the typst command beside this executable.

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "document/CalcDoc.h"
#include "document/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

std::string ReadWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteWhole(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Copies the regular files of `from` (recursively, hidden names skipped) over those of `to`.
void CopySources(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    if (entry.is_directory())
      CopySources(entry.path(), to / name);
    else if (entry.is_regular_file())
      fs::copy_file(entry.path(), to / name, fs::copy_options::overwrite_existing);
  }
}

int RunTypst(const std::string& typst, const std::vector<std::string>& args, const std::string& dir,
             std::string& output) {
  TChildProcess child;
  child.Start(typst, args, dir);
  while (child.Running()) {
    if (child.ReadAvailable(output) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  child.ReadAvailable(output);
  return child.ExitCode();
}

fs::path OwnFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : exe.parent_path();
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: maketutorial TUTORIAL.calc OUTPUT.pdf WORK_FOLDER [TYPST]\n");
    return 2;
  }
  try {
    const fs::path source = fs::absolute(argv[1]);
    const fs::path output = fs::absolute(argv[2]);
    const fs::path work = fs::absolute(argv[3]);
    const std::string typst = (argc == 5 ? fs::absolute(argv[4]) : OwnFolder() / "typst").string();

    CopySources(source.parent_path(), work);
    const fs::path document = work / source.filename();
    const std::string typstSource = BuildTypstDocument(ReadWhole(document), document.string(), true);
    fs::path typFile = document;
    typFile.replace_extension(".typ");
    WriteWhole(typFile, typstSource);

    fs::create_directories(output.parent_path());
    std::string log;
    const int status =
        RunTypst(typst, {"compile", "--root", work.string(), typFile.string(), output.string()}, work.string(), log);
    if (status != 0) {
      std::fprintf(stderr, "maketutorial: typst failed (%d):\n%s", status, log.c_str());
      return 1;
    }
    if (!log.empty()) std::fprintf(stderr, "%s", log.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "maketutorial: %s\n", e.what());
    return 1;
  }
}
