// The preview job's work folder: removed when the job goes, never through a link put in its place.
#include "ploteditor/PlotPreview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "PlotTestFolder.h"

namespace {

TEST(PlotEditorJobFolder, ALinkInPlaceOfTheWorkFolderIsRemovedAndItsTargetKept) {
  TPlotTestFolder folder;
  ::mkdir((folder / "victim").c_str(), 0777);
  WriteText(folder / "victim/keep.txt", "precious");
  std::string tempDir;
  {
    TPlotEditorJob job;
    job.DocumentText = "Graph\n>>\nx = [0 1 2];\nplot(x, x);\n<<\n";
    job.TextBefore = "Graph\n";
    job.FileName = folder / "plot.calc";
    job.GraphScript = "figure;\nplot(x, 2*x);\n";
    job.Prelude = "x = [0 1 2];\n";
    job.Execute();
    ASSERT_EQ(job.ErrorMessage, "");
    tempDir = job.TempDir;
    ASSERT_EQ(tempDir.back(), '/');
    // Someone sharing the temporary folder swaps the work folder for a link to the user's files.
    ASSERT_TRUE(FileSystem::RemoveTree(tempDir));
    const std::string entry = FileSystem::WithoutTrailingSlash(tempDir);
    ASSERT_EQ(::symlink((folder / "victim").c_str(), entry.c_str()), 0);
  }
  EXPECT_FALSE(PathExists(FileSystem::WithoutTrailingSlash(tempDir)));
  EXPECT_EQ(ReadText(folder / "victim/keep.txt"), "precious");
}

} // namespace
