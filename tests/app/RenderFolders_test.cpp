// Render folders and page images of the main window are deleted on every path without ever
// following a link planted in their place.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <Qsci/qsciscintilla.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

#include "AppTest.h"
#include "app/MainForm.h"
#include "app/RenderJob.h"

namespace {

const char* Document = "# Report\n\nSome text.\n\n>>\nL = 6 m\n<<\n";

class RenderFolders : public ::testing::Test {
protected:
  void SetUp() override {
    TestApplication();
    ::mkdir((Root / "ws").c_str(), 0777);
    WriteWhole(Root / "ws/report.calc", Document);
    std::filesystem::create_directories(Root / "victim/sub");
    Form = std::make_unique<TCalcForm>(QStringList{QString::fromStdString(Root / "ws")});
    Form->HelperFolder = HelperFolder();
    Form->ShowMessage = [](QMessageBox::Icon, const QString&) {};
    Form->resize(1400, 900);
    Form->show();
    Form->AutoRenderTimer->stop();
    Form->AutomaticCheck->setChecked(false);
  }
  void TearDown() override { Form.reset(); }

  void ExpectVictimWhole() {
    EXPECT_EQ(ReadWhole(Root / "victim/keep.txt"), "precious");
    EXPECT_EQ(ReadWhole(Root / "victim/sub/deep.txt"), "deep");
  }
  void FillVictim() {
    WriteWhole(Root / "victim/keep.txt", "precious");
    WriteWhole(Root / "victim/sub/deep.txt", "deep");
  }
  std::string RenderFolder(int n) const {
    return Root / ("ws/.calc-build/render-" + std::to_string(::getpid()) + "-" + std::to_string(n));
  }
  // Puts a link to the victim where `folder` (with or without its trailing "/") stands.
  void PlantLink(const std::string& folder) {
    const std::string entry = FileSystem::WithoutTrailingSlash(folder);
    FileSystem::RemoveTree(entry);
    ASSERT_EQ(::symlink("../../victim", entry.c_str()), 0);
  }
  void RenderAndWait() {
    Form->Render();
    ASSERT_TRUE(WaitUntil([this] { return !Form->RenderJob; })) << "render did not finish";
  }

  TTestFolder Root;
  std::unique_ptr<TCalcForm> Form;
};

TEST_F(RenderFolders, LinksPlantedAtRenderFoldersAreRemovedAndTheirTargetsKept) {
  // The next render's folder is a link: the render fails and its clean-up removes the link only.
  std::filesystem::create_directories(Root / "ws/.calc-build");
  FillVictim();
  PlantLink(RenderFolder(1));
  RenderAndWait();
  // Nothing was on screen before this first render, so no preview is retained.
  EXPECT_EQ(Form->StatusLabel->text().toStdString().rfind("Error — no preview to show: ", 0), 0u)
      << Form->StatusLabel->text().toStdString();
  ExpectVictimWhole();
  EXPECT_FALSE(PathExists(RenderFolder(1)));

  // The shown render folder is swapped for a link; the next good render replaces it.
  RenderAndWait();
  ASSERT_EQ(Form->CurrentOutputDir, RenderFolder(2) + "/");
  PlantLink(Form->CurrentOutputDir);
  Form->Editor->append("More.\n");
  RenderAndWait();
  ASSERT_EQ(Form->CurrentOutputDir, RenderFolder(3) + "/");
  ExpectVictimWhole();
  EXPECT_FALSE(PathExists(RenderFolder(2)));

  // A stale result: its folder is dropped when it comes back.
  Form->Render();
  ASSERT_NE(Form->RenderJob, nullptr);
  PlantLink(RenderFolder(4));
  Form->Editor->append("Edited while rendering.\n");
  ASSERT_TRUE(WaitUntil([this] { return !Form->RenderJob; }));
  ExpectVictimWhole();
  EXPECT_FALSE(PathExists(RenderFolder(4)));

  // The window closes with its shown folder swapped for a link.
  PlantLink(Form->CurrentOutputDir);
  Form->Modified = false;
  Form.reset();
  ExpectVictimWhole();
  EXPECT_FALSE(PathExists(RenderFolder(3)));
}

TEST_F(RenderFolders, ALinkInPlaceOfAPageImageIsRemovedAndItsTargetKept) {
  RenderAndWait();
  ASSERT_EQ(Form->PageCount, 1);
  ASSERT_TRUE(WaitUntil([this] { return Form->Pages[0]->RenderedDpi > 0; }));
  // The page image of another quality is a link to a folder and to a file: neither is a picture.
  FillVictim();
  for (const char* target : {"../../../victim", "../../../victim/keep.txt"}) {
    SCOPED_TRACE(target);
    const int other = Form->QualityCombo->currentIndex() == 2 ? 0 : 2;
    Form->QualityCombo->blockSignals(true);
    Form->QualityCombo->setCurrentIndex(other);
    Form->QualityCombo->blockSignals(false);
    const std::string image = PageImagePath(Form->CurrentOutputDir, Form->PreviewDpi(), 1);
    ASSERT_FALSE(PathExists(image));
    Form->PollTimer->stop();
    ASSERT_EQ(::symlink(target, image.c_str()), 0);
    Form->PollPages();
    ASSERT_TRUE(WaitUntil([&] { return !Form->RenderJob && Form->Pages[0]->RenderedDpi == Form->PreviewDpi(); }));
    ExpectVictimWhole();
    EXPECT_FALSE(FileSystem::StatPath(image).IsLink);
  }
}

} // namespace
