// A fresh temporary folder per test, removed afterwards, and the typst command placed by the build.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/FileSystem.h"
#include "Prerequisites.h"

// Gives a test its own directory for as long as the object lives, with helpers that build paths in
// it and read, write or probe files there. The constructor lets mkdtemp fill in the six X's in
// place, and operator/ only joins strings, so it creates nothing on disk.
struct TTestFolder {
  std::string Path;
  TTestFolder() {
    char pattern[] = "/tmp/zidazivav-preview-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    Path = made ? made : "";
  }
  ~TTestFolder() { FileSystem::RemoveTree(Path); }
  std::string operator/(const std::string& name) const { return Path + "/" + name; }
};

inline std::string TypstCommand() {
  EXPECT_TRUE(TypstCommandReady());
  return std::string(ZIDAZIVAV_BINARY_DIR) + "/bin/typst";
}

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteWhole(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline bool PathExists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link whose target is gone still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}
