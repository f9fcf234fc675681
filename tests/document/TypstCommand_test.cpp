// The typst command placed beside the executable, run as the preview and the office export run it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cairo.h>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

#include "document/ChildProcess.h"
#include "PreviewTestFolder.h"

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

namespace {

// Runs the typst command as a child process, either once to its end or as a long-lived watcher,
// and checks exit codes, diagnostics and the files it writes. One-off runs go through this
// function, which appends everything the child prints to output and returns its exit code. Watch
// runs keep their own process and output string and are paced by status lines: a test waits for
// the next one before it reads the PDF or replaces the input.
int RunTypst(const std::vector<std::string>& args, const std::string& dir, std::string& output) {
  TChildProcess typst;
  typst.Start(TypstCommand(), args, dir);
  while (typst.Running()) {
    typst.ReadAvailable(output);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The child may print between the last read and its exit, so one more read picks up the rest.
  typst.ReadAvailable(output);
  return typst.ExitCode();
}

// Waits until the output holds `count` status lines.
bool WaitForStatus(TChildProcess& watch, std::string& output, int count) {
  // Generous: a loaded machine may take long to start the engine; a passing run returns at once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < deadline) {
    watch.ReadAvailable(output);
    // The count starts over on the whole text each time, because output keeps growing. It is a
    // total since the watch began, so callers wait for 1, then 2, then 3. Failed compiles count
    // too, as their line also reads "] compiled ".
    int found = 0;
    for (std::size_t at = output.find("] compiled "); at != std::string::npos; at = output.find("] compiled ", at + 1))
      ++found;
    if (found >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The rectangle starts at y=100 of 400, so everything above it holds only the title. The PNG test
// relies on this.
const char* const FigureSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='700' height='400' viewBox='0 0 700 400'>"
    "<rect x='0' y='100' width='700' height='300' fill='#ddeeff'/>"
    "<text x='350' y='60' font-family='DejaVu Sans' font-size='40' text-anchor='middle'>Deflection</text>"
    "</svg>";

TEST(TypstCommand, ReportsAnEngineOfVersion014) {
  std::string output;
  EXPECT_EQ(RunTypst({"--version"}, "", output), 0);
  EXPECT_THAT(output, MatchesRegex("typst 0\\.14\\.[0-9]+ .*\n"));
}

TEST(TypstCommand, PngOfAnSvgFigureKeepsItsText) {
  TTestFolder folder;
  WriteWhole(folder / "figure.svg", FigureSvg);
  // A page sized to its content with no margin makes the PNG exactly as large as the image.
  WriteWhole(folder / "image-x.typ",
             "#set page(width: auto, height: auto, margin: 0pt)\n#image(\"figure.svg\", width: 170mm)\n");
  std::string output;
  ASSERT_EQ(RunTypst({"compile", "--root", folder.Path, "--ppi", "144", folder / "image-x.typ", folder / "image-x.png"},
                     folder.Path, output),
            0)
      << output;

  cairo_surface_t* png = cairo_image_surface_create_from_png((folder / "image-x.png").c_str());
  // cairo returns a surface even when loading fails, so the error shows only in its status.
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  int width = cairo_image_surface_get_width(png);
  int height = cairo_image_surface_get_height(png);
  EXPECT_NEAR(width, 964, 1); // 170 mm at 144 pixels per inch
  // The height follows from the 700 by 400 shape: 963.8 * 400 / 700 is about 550.7.
  EXPECT_NEAR(height, 551, 1);
  // Dark pixels in the band of the title, where the SVG holds nothing but the text.
  cairo_surface_t* rgb = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(rgb);
  cairo_set_source_surface(cr, png, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  // Pending drawing must be flushed before the pixels are read directly.
  cairo_surface_flush(rgb);
  int dark = 0;
  const unsigned char* data = cairo_image_surface_get_data(rgb);
  int stride = cairo_image_surface_get_stride(rgb);
  // For a height of 551 this covers rows 0 to 122, while the rectangle starts near row 137, so its
  // edge stays out of the count.
  for (int y = 0; y < height * 90 / 400; ++y)
    for (int x = 0; x < width; ++x) {
      // Rows are stride bytes apart, which may be more than width * 4. A pixel is dark only if all
      // three of its colour bytes are low.
      const unsigned char* p = data + y * stride + x * 4;
      if (p[0] < 100 && p[1] < 100 && p[2] < 100) ++dark;
    }
  cairo_surface_destroy(rgb);
  cairo_surface_destroy(png);
  EXPECT_GT(dark, 500);
}

TEST(TypstCommand, RootedAndRelativePaths) {
  TTestFolder folder;
  ::mkdir((folder / "sub").c_str(), 0777);
  WriteWhole(folder / "top.svg", FigureSvg);
  WriteWhole(folder / "sub/near.svg", FigureSvg);
  // A path with a leading slash is looked up from --root, one without from the folder of the .typ
  // file.
  WriteWhole(folder / "sub/page.typ", "#image(\"/top.svg\", width: 2cm)\n#image(\"near.svg\", width: 2cm)\n");
  std::string output;
  EXPECT_EQ(RunTypst({"compile", "--root", folder.Path, folder / "sub/page.typ", folder / "sub/page.pdf"}, folder.Path,
                     output),
            0)
      << output;
  EXPECT_EQ(ReadWhole(folder / "sub/page.pdf").substr(0, 5), "%PDF-");

  // near.svg exists only in sub, so the rooted path must fail and not fall back to the file next
  // to the page.
  WriteWhole(folder / "sub/page.typ", "#image(\"/near.svg\", width: 2cm)\n");
  // RunTypst appends, so the text of the first run has to go.
  output.clear();
  EXPECT_NE(RunTypst({"compile", "--diagnostic-format", "short", "--root", folder.Path, folder / "sub/page.typ",
                      folder / "sub/page.pdf"},
                     folder.Path, output),
            0);
  // Column 8 is the opening quote of the path, right after the seven characters of "#image(".
  EXPECT_THAT(output, HasSubstr("sub/page.typ:1:8: error: file not found"));
}

TEST(TypstCommand, ErrorsAndPackagesFailWithDiagnostics) {
  TTestFolder folder;
  struct TCase {
    const char* Source;
    const char* Expected;
  };
  const TCase cases[] = {
      {"Text\n#let x = (1,\n", "bad.typ:2:"},
      {"#import \"@preview/example:0.1.0\": add\n", "bad.typ:1:9: error: packages are not available"},
  };
  for (const TCase& c : cases) {
    WriteWhole(folder / "bad.typ", c.Source);
    std::string output;
    EXPECT_EQ(RunTypst({"compile", "--diagnostic-format", "short", folder / "bad.typ", folder / "bad.pdf"}, folder.Path,
                       output),
              1);
    EXPECT_THAT(output, HasSubstr(c.Expected));
    // Both cases use the same PDF name, so a file left by either one would be noticed.
    EXPECT_FALSE(PathExists(folder / "bad.pdf"));
  }
}

TEST(TypstCommand, WatchCompilesEachReplacementCompletelyBeforeReporting) {
  TTestFolder folder;
  std::string input = folder / "document.typ";
  std::string pdf = folder / "document.pdf";
  WriteWhole(input, "First.\n");
  // Declared after the folder, so the process object is destroyed before the folder is removed.
  TChildProcess watch;
  watch.Start(TypstCommand(), {"watch", "--diagnostic-format", "short", "--root", folder.Path, input, pdf},
              folder.Path);
  std::string output;
  ASSERT_TRUE(WaitForStatus(watch, output, 1)) << output;
  EXPECT_THAT(output, HasSubstr("compiled successfully"));
  std::string first = ReadWhole(pdf);

  // A new file renamed over the input, as the preview compiler writes it.
  WriteWhole(folder / "next.typ", "Second, #foo(\n");
  // Renaming within one folder swaps the file in a single step, so the watcher cannot read a
  // half-written input.
  ASSERT_EQ(std::rename((folder / "next.typ").c_str(), input.c_str()), 0);
  ASSERT_TRUE(WaitForStatus(watch, output, 2)) << output;
  // The pattern must match the whole output, so the outer groups take up the text before and
  // after. The diagnostic has to come directly before its status line.
  EXPECT_THAT(output, MatchesRegex("(.|\n)*document\\.typ:1:[0-9]+: error: [^\n]*\n\\[[0-9:]+\\] compiled with errors(.|\n)*"));
  EXPECT_EQ(ReadWhole(pdf), first); // a failed compile leaves the last PDF

  WriteWhole(folder / "next.typ", "Third.\n");
  ASSERT_EQ(std::rename((folder / "next.typ").c_str(), input.c_str()), 0);
  ASSERT_TRUE(WaitForStatus(watch, output, 3)) << output;
  std::string third = ReadWhole(pdf);
  EXPECT_NE(third, first);
  EXPECT_EQ(third.substr(0, 5), "%PDF-");
  // Seven characters leave room for a line end after the five of the end marker. Together with the
  // header check this shows that the PDF was complete when the status line appeared.
  EXPECT_THAT(third.substr(third.size() - 7), HasSubstr("%%EOF"));

  EXPECT_TRUE(watch.Running());
  watch.Terminate();
  EXPECT_EQ(watch.Wait(), 0); // ends normally on SIGTERM while idle
}

// An edit of the same length that lands within the same modification time must still be compiled
// from the new text, not from the engine's cached copy of the old one.
TEST(TypstCommand, WatchCompilesAReplacementOfTheSameSizeAndTime) {
  TTestFolder folder;
  std::string input = folder / "document.typ";
  std::string pdf = folder / "document.pdf";
  WriteWhole(input, "#metadata(1)\nAAAA\n");
  // The times are taken before the watch starts, so that the replacement can be given exactly the
  // same ones.
  struct stat first {};
  ASSERT_EQ(stat(input.c_str(), &first), 0);
  TChildProcess watch;
  watch.Start(TypstCommand(), {"watch", "--diagnostic-format", "short", "--root", folder.Path, input, pdf},
              folder.Path);
  std::string output;
  ASSERT_TRUE(WaitForStatus(watch, output, 1)) << output;
  const std::string before = ReadWhole(pdf);

  std::string next = folder / "next.typ";
  WriteWhole(next, "#metadata(1)\nBBBB\n");
  const timespec times[2] = {first.st_atim, first.st_mtim};
  // The times are set before the rename, which keeps them. When the new file takes the input's
  // name, its size and modification time equal the old ones and only its content and identity
  // differ.
  ASSERT_EQ(utimensat(AT_FDCWD, next.c_str(), times, 0), 0);
  ASSERT_EQ(std::rename(next.c_str(), input.c_str()), 0);
  ASSERT_TRUE(WaitForStatus(watch, output, 2)) << output;
  EXPECT_NE(ReadWhole(pdf), before);
  watch.Terminate();
  EXPECT_EQ(watch.Wait(), 0);
}

} // namespace
