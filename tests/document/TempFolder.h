#pragma once
// A fresh temporary folder for one test, removed with everything in it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zidazivav-doc-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    Path = std::filesystem::weakly_canonical(made ? made : pattern).string() + "/";
  }
  ~TTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  // Writes `content` to the relative path `name`, creating folders.
  std::string Write(const std::string& name, const std::string& content) const {
    std::filesystem::path full = Path + name;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << content;
    return full.string();
  }

  std::string Path;  // with a trailing "/"
};
