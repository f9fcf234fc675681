// New .calc when the new file cannot be written, and opening files that are not plain UTF-8 text.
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

// Opening and saving again never loses what the file held.
TEST(ReviewDocumentLifeCycle, OpenThenSaveKeepsEveryCharacterOrRefusesTheFile) {
  TestApplication();
  struct Case {
    std::string Bytes;
    std::string Saved; // "" when the file is refused
  };
  const std::vector<Case> cases = {
      {"# Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x90\r\nA = 1\rB\n", "# Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x90\r\nA = 1\rB\n"},
      {"# Caf\xE9 50\xB0\n", "# Caf\xC3\xA9 50\xC2\xB0\n"},            // single-byte characters
      {"x\xC0\xAF y\xED\xA0\x80\n", "x\xC3\x80\xC2\xAF y\xC3\xAD\xC2\xA0\xC2\x80\n"}, // overlong, surrogate
      {"cut \xC3", "cut \xC3\x83"},                                     // cut short at the end
      {std::string("a\0b\n", 4), ""},
  };
  for (const Case& c : cases) {
    TTestFolder folder;
    WriteWhole(folder / "a.calc", "# A\n");
    WriteWhole(folder / "b.calc", c.Bytes);
    TCalcForm form(QStringList{QString::fromStdString(folder / "a.calc")});
    form.AutoRenderTimer->stop();
    form.AutomaticCheck->setChecked(false);
    std::string error;
    try {
      form.OpenDocument(folder / "b.calc");
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (c.Saved.empty()) {
      EXPECT_EQ(error, "Could not open the file (it is not text): " + (folder / "b.calc"));
      EXPECT_EQ(form.FileName, folder / "a.calc");
      EXPECT_EQ(form.EditorText(), "# A\n");
      EXPECT_FALSE(form.Loading);
      continue;
    }
    ASSERT_EQ(error, "");
    form.SaveClick();
    EXPECT_EQ(ReadWhole(folder / "b.calc"), c.Saved) << c.Bytes;
  }
}

} // namespace
