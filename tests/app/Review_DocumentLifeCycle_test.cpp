// New .calc when the new file cannot be written: the reason shown and the state left behind.
#include <QCheckBox>
#include <QTimer>
#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>
#include <memory>

#include "AppTest.h"
#include "app/MainForm.h"

namespace {

TEST(ReviewDocumentLifeCycle, NewCalcThatCannotBeWrittenKeepsTheStarterAndSaysWhy) {
  TestApplication();
  const std::string starter = "# New calculation\n\n>>\nA = 100 % m % Length\n<<";
  struct Case {
    std::string Name;    // chosen in the workspace folder
    bool DanglingLink;   // a dangling link stands at the chosen name
    std::string Message; // "" for the path of the refused file appended to "Could not save the file: "
    bool Written;
  };
  const std::vector<Case> cases = {
      {std::string(300, 'n') + ".calc", false, "", false},
      {"dangling.calc", true, "A file or folder with this name already exists.", false},
      {"fine.calc", false, "-", true},
  };
  for (const Case& c : cases) {
    TTestFolder folder;
    WriteWhole(folder / "a.calc", "# A\n");
    TCalcForm form(QStringList{QString::fromStdString(folder.Path)});
    form.AutoRenderTimer->stop();
    form.AutomaticCheck->setChecked(false);
    std::vector<std::string> messages;
    form.ShowMessage = [&](QMessageBox::Icon, const QString& text) { messages.push_back(text.toStdString()); };
    const std::string chosen = folder / c.Name;
    if (c.DanglingLink) {
      ASSERT_EQ(::symlink((folder / "nowhere").c_str(), chosen.c_str()), 0);
    }
    form.ChooseSaveFile = [&](const QString&, const QString&, const QString&, bool) {
      return QString::fromStdString(chosen);
    };
    form.NewCalcClick();
    if (c.Written) {
      EXPECT_TRUE(messages.empty()) << c.Name;
      EXPECT_EQ(ReadWhole(chosen), starter);
      EXPECT_FALSE(form.Modified);
      continue;
    }
    const std::string expected = c.Message.empty() ? "Could not save the file: " + chosen : c.Message;
    EXPECT_EQ(messages, std::vector<std::string>{expected}) << c.Name;
    if (c.DanglingLink) {
      EXPECT_EQ(form.FileName, folder / "a.calc");
    } else {
      // The starter text stays, under the chosen name, modified.
      EXPECT_EQ(form.FileName, chosen);
      EXPECT_TRUE(form.Modified);
      EXPECT_EQ(form.EditorText(), starter);
      EXPECT_EQ(form.windowTitle().toStdString(), "ZidazIvav — " + c.Name + " *");
    }
    form.Modified = false;
  }
}

} // namespace
