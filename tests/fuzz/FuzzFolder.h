// The scratch folder of a fuzzing harness, made once per process.
#pragma once

#include <cstdlib>
#include <string>

#include <stdlib.h>

// A new folder below TMPDIR (or /tmp), with a trailing "/". libFuzzer ends the process without
// running exit handlers: bench/fuzz.sh points TMPDIR at a folder it removes afterwards.
inline const std::string& FuzzFolder() {
  static const std::string folder = [] {
    const char* temp = std::getenv("TMPDIR");
    std::string pattern = std::string(temp && *temp ? temp : "/tmp") + "/zidazivav-fuzz-XXXXXX";
    const char* made = ::mkdtemp(pattern.data());
    if (!made) std::abort();
    return std::string(made) + "/";
  }();
  return folder;
}
