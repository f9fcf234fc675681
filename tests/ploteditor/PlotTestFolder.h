// A fresh temporary folder per test, removed afterwards.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "base/FileSystem.h"

// Gives a test its own folder under /tmp, deleted with its contents when the object goes, and
// helpers to write, read and look up files in it.
struct TPlotTestFolder {
  std::string Path;
  TPlotTestFolder() {
    char pattern[] = "/tmp/zidazivav-plottest-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    Path = made ? made : "";
  }
  ~TPlotTestFolder() { FileSystem::RemoveTree(Path); }
  TPlotTestFolder(const TPlotTestFolder&) = delete;
  TPlotTestFolder& operator=(const TPlotTestFolder&) = delete;
  std::string operator/(const std::string& name) const { return Path + "/" + name; }
};

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline bool PathExists(const std::string& path) {
  struct stat st {};
  // lstat looks at the entry itself, so a link counts as present even when its target is gone.
  return ::lstat(path.c_str(), &st) == 0;
}
