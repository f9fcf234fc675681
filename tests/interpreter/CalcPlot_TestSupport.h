#pragma once

// Shared pieces of the figure tests: a plot over a real engine and program,
// and the checks that an SVG is well-formed XML and renders with a real SVG
// renderer (rsvg-convert).

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "engine/CalcEngine.h"
#include "interpreter/CalcPlot.h"
#include "interpreter/CalcProgram.h"

extern char** environ;

struct TPlotBench {
  TCalcEngine Engine;
  TCalcProgram Program{Engine, false};  // anonymous functions and their calls
  TCalcPlot Plot;

  // Runs calculation statements (assignments, function definitions).
  void Define(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    Program.Run(lines);
  }
  bool Command(const std::string& line) { return Plot.TryExecuteCommand(line, Engine); }
  // The message of the error the command raises, "" when it succeeds.
  std::string Error(const std::string& line) {
    try {
      Plot.TryExecuteCommand(line, Engine);
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }
};

// Real parts of a curve's coordinates.
inline std::vector<double> Values(const TQuantity& q) {
  std::vector<double> v;
  for (int32_t i = 0; i < ElementCount(q); ++i) v.push_back(ElementRe(q, i));
  return v;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Empty when svg is well-formed XML with an <svg> root, else the parser's message.
inline std::string XmlProblem(const std::string& svg) {
  pugi::xml_document doc;
  const pugi::xml_parse_result r = doc.load_buffer(svg.data(), svg.size(), pugi::parse_default);
  if (!r) return std::string(r.description()) + " at offset " + std::to_string(r.offset);
  if (std::string(doc.document_element().name()) != "svg") return "root is not svg";
  return {};
}

// Renders svg to build/plot-figures/<name>.png with rsvg-convert; returns the
// renderer's complaint ("" when it rendered without a word).
inline std::string RsvgProblem(const std::string& svg, const std::string& name) {
  const std::string folder = std::string(ZIDAZIVAV_BINARY_DIR) + "/plot-figures";
  mkdir(folder.c_str(), 0755);
  const std::string svgPath = folder + "/" + name + ".svg";
  const std::string pngPath = folder + "/" + name + ".png";
  const std::string logPath = folder + "/" + name + ".log";
  std::ofstream(svgPath, std::ios::binary) << svg;
  unlink(pngPath.c_str());

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<std::string> args{"rsvg-convert", "--format=png", "-o", pngPath, svgPath};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "rsvg-convert", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return "rsvg-convert could not be started (install librsvg2-bin)";
  int status = 0;
  waitpid(pid, &status, 0);
  const std::string log = ReadFile(logPath);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "rsvg-convert failed: " + log;
  if (!log.empty()) return "rsvg-convert said: " + log;
  struct stat st{};
  if (stat(pngPath.c_str(), &st) != 0 || st.st_size == 0) return "no PNG written";
  return {};
}

// Both checks, for use in EXPECT_EQ(..., "").
inline std::string SvgProblem(const std::string& svg, const std::string& name) {
  const std::string xml = XmlProblem(svg);
  if (!xml.empty()) return "XML: " + xml;
  return RsvgProblem(svg, name);
}

inline size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}
