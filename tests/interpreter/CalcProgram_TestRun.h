#pragma once

// Runs blocks on one engine and program as a translation does, with their output joined for checks.

#include <string>
#include <vector>

#include "engine/CalcEngine.h"
#include "interpreter/CalcProgram.h"

// Runs blocks on one engine and program, like a document translation.
struct TProgramRunner {
  TCalcEngine Engine;
  TCalcProgram Program{Engine, false};

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string current;
    for (char c : text) {
      if (c == '\n') {
        lines.push_back(current);
        current.clear();
      } else {
        current += c;
      }
    }
    if (!current.empty()) lines.push_back(current);
    return lines;
  }

  std::vector<std::string> Run(const std::string& text) { return Program.Run(Lines(text)); }

  // The output lines joined with "\n", or "error: " + the message.
  std::string Outcome(const std::string& text) {
    try {
      std::string joined;
      for (const std::string& line : Run(text)) {
        if (!joined.empty()) joined += "\n";
        joined += line;
      }
      return joined;
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
  }
};

inline std::string Tagged(const std::string& tag, const std::string& content) {
  return std::string(1, '\x01') + tag + ":" + content;
}
