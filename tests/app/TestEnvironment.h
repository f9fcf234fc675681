// Environment variables set for one test and put back afterwards.
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

// Changes environment variables for the life of the object and has the destructor put back what
// was there, including variables that were not set. It cannot be copied, since two objects would
// both restore the same values.
class TTestEnvironment {
public:
  TTestEnvironment() = default;
  TTestEnvironment(const TTestEnvironment&) = delete;
  TTestEnvironment& operator=(const TTestEnvironment&) = delete;
  ~TTestEnvironment() {
    for (const auto& [name, value] : Saved) Apply(name, value);
  }

  // Sets `name`, or unsets it for nullopt.
  void Set(const std::string& name, const std::optional<std::string>& value) {
    // Only the first call for a name saves the old value; after Set to "a" and then "b", the value
    // from before "a" returns.
    if (!Saved.count(name)) {
      const char* old = std::getenv(name.c_str());
      Saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    Apply(name, value);
  }

private:
  static void Apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }

  std::map<std::string, std::optional<std::string>> Saved;
};
