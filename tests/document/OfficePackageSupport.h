// Packages made by the real pandoc from small fixture Markdown, and readers of their entries.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <stb_image_write.h>
#include <zip.h>

#include "PreviewTestFolder.h"
#include "Prerequisites.h"
#include "document/ChildProcess.h"

// Markdown with the custom-style divs the export writes, a heading, a table and an equation.
inline const char* const OfficeFixtureMarkdown =
    "# Loads\n\n"
    "Body text of the report.\n\n"
    "::: {custom-style=\"Calculation Description\"}\n"
    "Force on the support\n"
    ":::\n\n"
    "::: {custom-style=\"Calculation Math\"}\n"
    "$$ F = 2 \\cdot x = 6\\,\\text{kN} $$\n"
    ":::\n\n"
    "| Part | Mass |\n"
    "|------|-----:|\n"
    "| beam | 12 kg |\n"
    "| plate | 3 kg |\n";

inline std::string PandocCommand() {
  EXPECT_TRUE(ProvidedBy("/usr/bin/pandoc", "pandoc"));
  return std::string(ZIDAZIVAV_BINARY_DIR) + "/bin/pandoc";
}

// Runs a program to its end; its exit status, with everything it printed in `output`.
inline int RunProgram(const std::string& exe, const std::vector<std::string>& args, const std::string& dir,
                      std::string& output, int timeoutSeconds = 60) {
  TChildProcess child;
  child.Start(exe, args, dir);
  const auto start = std::chrono::steady_clock::now();
  while (child.Running()) {
    if (child.ReadAvailable(output) > 0) continue;
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(timeoutSeconds)) {
      child.Stop();
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  while (child.ReadAvailable(output) > 0) {
  }
  return child.Wait();
}

// pandoc's package of `markdown` at folder/name (the extension selects the format).
inline std::string MakePandocPackage(const TTestFolder& folder, const std::string& name,
                                     const std::string& markdown = OfficeFixtureMarkdown) {
  const std::string source = folder / (name + ".md");
  WriteWhole(source, markdown);
  const std::string package = folder / name;
  std::string log;
  const int status = RunProgram(PandocCommand(), {"--standalone", "-o", package, source}, folder.Path, log);
  EXPECT_EQ(status, 0) << log;
  return package;
}

struct TZipEntry {
  std::string Name;
  bool Stored = false;
};

inline std::vector<TZipEntry> ZipEntries(const std::string& zipFile) {
  std::vector<TZipEntry> entries;
  int error = 0;
  zip_t* archive = zip_open(zipFile.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive) return entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(archive, i, 0, &st);
    entries.push_back({st.name, st.comp_method == ZIP_CM_STORE});
  }
  zip_discard(archive);
  return entries;
}

// The bytes of one entry; empty when the entry is missing.
inline std::string ZipEntryText(const std::string& zipFile, const std::string& name) {
  int error = 0;
  zip_t* archive = zip_open(zipFile.c_str(), ZIP_RDONLY, &error);
  if (!archive) return "";
  std::string text;
  if (zip_file_t* file = zip_fopen(archive, name.c_str(), 0)) {
    char buffer[8192];
    zip_int64_t got;
    while ((got = zip_fread(file, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
    zip_fclose(file);
  }
  zip_discard(archive);
  return text;
}

// Parses one entry; fails the test when it is missing or not well-formed.
inline void ZipEntryXml(const std::string& zipFile, const std::string& name, pugi::xml_document& doc) {
  const std::string text = ZipEntryText(zipFile, name);
  ASSERT_FALSE(text.empty()) << name;
  const pugi::xml_parse_result result = doc.load_string(text.c_str());
  ASSERT_TRUE(result) << name << ": " << result.description();
}

// A solid-colour JPEG of the given pixel size.
inline void WriteJpeg(const std::string& path, int width, int height) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t i = 0; i < pixels.size(); i += 3) {
    pixels[i] = 30;
    pixels[i + 1] = 90;
    pixels[i + 2] = 160;
  }
  stbi_write_jpg(path.c_str(), width, height, 3, pixels.data(), 90);
}
