// The workspace tree: listing, lazy folders, kept expansion and selection, action states and events.
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <gtest/gtest.h>

#include "AppTest.h"
#include "app/WorkspaceBrowser.h"
#include "dialogs/GuardedSlot.h"

namespace {

namespace fs = std::filesystem;

// Drives the workspace tree over real folders and checks what it lists, which actions it enables
// and what it reports. The browser does not open or change files itself here: it calls three
// handlers, which the fixture turns into lines in Events, a word followed by the path. A test
// makes its files first, then sets the root folder, because entries made later show up only after
// a refresh. Keys are sent straight to the widgets, so no shown window or focus is needed.
class WorkspaceBrowserTest : public ::testing::Test {
protected:
  void SetUp() override {
    TestApplication();
    Browser = std::make_unique<TWorkspaceBrowser>();
    Browser->OnOpenFile = [this](QObject*, const std::string& p) { Events.push_back("file " + p); };
    Browser->OnOpenFolder = [this](QObject*, const std::string& p) { Events.push_back("folder " + p); };
    // The action word comes first, so renaming a.png reads "rename" and then its path. Opening by
    // key or double click arrives through the two handlers above instead.
    Browser->OnFileAction = [this](QObject*, const std::string& p, const std::string& a) {
      Events.push_back(a + " " + p);
    };
  }

  void Touch(const std::string& name) {
    // Parent folders are made as needed, so a name such as sub/deep/x.calc works in an empty
    // folder.
    fs::create_directories(fs::path(Folder / name).parent_path());
    WriteWhole(Folder / name, "x");
  }

  static std::vector<std::string> Children(QTreeWidgetItem* node) {
    std::vector<std::string> names;
    for (int i = 0; i < node->childCount(); ++i) names.push_back(node->child(i)->text(0).toStdString());
    return names;
  }

  QTreeWidgetItem* RootNode() const { return Browser->Tree->topLevelItem(0); }

  std::vector<bool> States() const {
    std::vector<bool> states;
    // The order is that of the buttons: open, rename, include, delete, new folder, import.
    for (QToolButton* b : Browser->ActionButtons) states.push_back(b->isEnabled());
    return states;
  }

  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, mods);
    // sendEvent delivers at once, so Events is filled when this returns.
    QApplication::sendEvent(Browser->Tree, &event);
  }

  TTestFolder Folder;
  std::unique_ptr<TWorkspaceBrowser> Browser;
  std::vector<std::string> Events;
};

TEST_F(WorkspaceBrowserTest, ListsFoldersThenCalcAndPngFilesWithoutHiddenEntries) {
  // Holds x.calc and X.calc side by side, which needs a file system that tells letter case apart.
  for (const char* name : {"b.calc", "A.png", "notes.txt", ".hidden.calc", "Plot.PNG", "Main.CALC", "x.calc",
                           "X.calc", ".calc-build/render.png", "sub/inner.calc"})
    Touch(name);
  fs::create_directory(Folder / "empty");
  Browser->SetRootFolder(Folder.Path);
  ASSERT_EQ(Browser->Tree->topLevelItemCount(), 1);
  EXPECT_EQ(RootNode()->text(0).toStdString(), fs::path(Folder.Path).filename().string());
  EXPECT_EQ(Browser->PathEdit->text().toStdString(), Folder.Path);
  // Names differing only in letter case are both listed.
  EXPECT_EQ(Children(RootNode()), (std::vector<std::string>{"empty", "sub", "A.png", "b.calc", "Main.CALC",
                                                             "Plot.PNG", "X.calc", "x.calc"}));
  // Folders are not read before they are expanded.
  QTreeWidgetItem* empty = RootNode()->child(0);
  // The placeholder child gives an unread folder something to expand; expanding replaces it with
  // the real entries, here none.
  EXPECT_EQ(Children(empty), std::vector<std::string>{"..."});
  empty->setExpanded(true);
  EXPECT_EQ(empty->childCount(), 0);
  // Index 5 counts the two folders too: empty, sub, A.png, b.calc, Main.CALC, Plot.PNG.
  EXPECT_EQ(Browser->NodePath(RootNode()->child(5)), Folder / "Plot.PNG");
  EXPECT_EQ(Browser->FirstCalcFile(), Folder / "b.calc");

  TTestFolder nested;
  fs::create_directory(nested / "sub");
  WriteWhole(nested / "sub/only.calc", "x");
  Browser->SetRootFolder(nested.Path);
  // Only files directly in the root count, so only.calc inside sub is not found.
  EXPECT_EQ(Browser->FirstCalcFile(), "");
  Browser->SetRootFolder("/");
  // The root of the file system has no last name part to show, so its whole path is the label.
  EXPECT_EQ(RootNode()->text(0).toStdString(), "/");
  try {
    Browser->SetRootFolder(Folder / "missing");
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Folder not found: " + (Folder / "missing"));
  }
  // A refused folder leaves the earlier root in place.
  EXPECT_EQ(Browser->Root, "/");
}

TEST_F(WorkspaceBrowserTest, ActionStatesAndReportedPaths) {
  Touch("figure.png");
  Touch("full/a.calc");
  fs::create_directory(Folder / "empty");
  Browser->SetRootFolder(Folder.Path);
  // The root can be opened but neither renamed nor deleted.
  EXPECT_EQ(States(), (std::vector<bool>{true, false, false, false, true, true}));
  Browser->SelectPath(Folder / "empty");
  // Delete is offered for a folder only while it is empty; the folder "full" below differs from
  // this one in that state alone.
  EXPECT_EQ(States(), (std::vector<bool>{true, true, false, true, true, true}));
  Browser->SelectPath(Folder / "full");
  EXPECT_EQ(States(), (std::vector<bool>{true, true, false, false, true, true}));
  Browser->SelectPath(Folder / "figure.png");
  // Include is the one action that needs an image, and figure.png is the only selection here that
  // enables it.
  EXPECT_EQ(States(), (std::vector<bool>{true, true, true, true, true, true}));
  for (int i = 0; i < TWorkspaceBrowser::ActionCount; ++i) Browser->ActionButtons[i]->click();
  const std::string file = Folder / "figure.png", folder = Folder.Path + "/";
  // The last two actions concern a folder, so with a file selected they report the folder holding
  // it, with a slash at the end.
  EXPECT_EQ(Events, (std::vector<std::string>{"open " + file, "rename " + file, "include " + file,
                                              "delete " + file, "new_folder " + folder, "import " + folder}));
  Events.clear();
  Key(Qt::Key_F2);
  Key(Qt::Key_Delete);
  Key(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
  Key(Qt::Key_I, Qt::ControlModifier);
  Key(Qt::Key_Return);
  // Return on a file arrives as "file" through OnOpenFile, while the Open button reports "open" as
  // a file action.
  EXPECT_EQ(Events, (std::vector<std::string>{"rename " + file, "delete " + file, "new_folder " + folder,
                                              "import " + folder, "file " + file}));
  // A disabled action does nothing, also from the menu.
  Events.clear();
  Browser->SelectPath(Folder.Path);
  // Entry 3 of the menu is delete, in the same order as the buttons; with the root selected it is
  // disabled.
  Browser->ActionMenu->actions()[3]->trigger();
  Key(Qt::Key_F2);
  EXPECT_TRUE(Events.empty());
  Key(Qt::Key_Enter);
  EXPECT_EQ(Events, std::vector<std::string>{"folder " + Folder.Path});
  // Enter on the placeholder of an unexpanded folder does nothing.
  Events.clear();
  QTreeWidgetItem* full = Browser->FindNode(Folder / "full");
  ASSERT_EQ(Children(full), std::vector<std::string>{"..."});
  Browser->Tree->setCurrentItem(full->child(0));
  Key(Qt::Key_Return);
  EXPECT_TRUE(Events.empty());
}

TEST_F(WorkspaceBrowserTest, RefreshKeepsExpandedFoldersAndSelectionAndSkipsVanishedOnes) {
  Touch("sub/deep/x.calc");
  Touch("sub/y.calc");
  Browser->SetRootFolder(Folder.Path);
  // Selecting a path reads and expands the folders on the way, so sub and deep are both open
  // before the refresh.
  Browser->SelectPath(Folder / "sub/deep/x.calc");
  ASSERT_EQ(Browser->NodePath(Browser->Tree->currentItem()), Folder / "sub/deep/x.calc");
  Touch("sub/deep/new.calc");
  Browser->Refresh();
  // The node is looked up after the refresh instead of being kept across it, so the test does not
  // rely on tree items surviving.
  QTreeWidgetItem* deep = Browser->FindNode(Folder / "sub/deep");
  ASSERT_NE(deep, nullptr);
  EXPECT_TRUE(deep->isExpanded());
  EXPECT_TRUE(deep->parent()->isExpanded());
  EXPECT_EQ(Children(deep), (std::vector<std::string>{"new.calc", "x.calc"}));
  EXPECT_EQ(Browser->NodePath(Browser->Tree->currentItem()), Folder / "sub/deep/x.calc");

  fs::remove_all(Folder / "sub/deep");
  Browser->RefreshClick();
  // With its folder gone the old selection has nothing to return to, and it falls back to the root
  // rather than to sub.
  EXPECT_EQ(Browser->Tree->currentItem(), RootNode());
  EXPECT_EQ(Children(RootNode()->child(0)), std::vector<std::string>{"y.calc"});
  // An explicit path wins over the old selection.
  Browser->Refresh(Folder / "sub/y.calc");
  EXPECT_EQ(Browser->NodePath(Browser->Tree->currentItem()), Folder / "sub/y.calc");
}

// Names that are not UTF-8 are shown as well as they can be and opened by their own bytes; an
// entry that vanished after the listing still goes to the opening, which says why it fails.
TEST_F(WorkspaceBrowserTest, EntriesOpenByTheirOwnBytes) {
  // A hex escape takes in all hex digits that follow it. These two end at the dot and at the "r";
  // a name that goes on with a letter from a to f would need the literal split.
  const std::string latin = "caf\xE9.calc", folder = "d\xFCr";
  Touch(latin);
  Touch(folder + "/x.calc");
  Touch("gone.calc");
  Browser->SetRootFolder(Folder.Path);
  for (const std::string& name : {latin, folder + "/x.calc", std::string("gone.calc")}) {
    SCOPED_TRACE(name);
    Events.clear();
    if (name == "gone.calc") {
      // Selected while it still exists and removed afterwards, so the tree holds an entry with no
      // file behind it.
      Browser->SelectPath(Folder / name);
      fs::remove(Folder / name);
    } else {
      Browser->SelectPath(Folder / name);
    }
    // Makes sure the entry was found; otherwise Return would act on the root and the failure below
    // would mislead.
    ASSERT_NE(Browser->Tree->currentItem(), RootNode());
    Key(Qt::Key_Return);
    EXPECT_EQ(Events, std::vector<std::string>{"file " + (Folder / name)});
  }
  Events.clear();
  Browser->SelectPath(Folder / folder);
  Key(Qt::Key_Return);
  EXPECT_EQ(Events, std::vector<std::string>{"folder " + (Folder / folder)});
}

// An error raised behind a button or the tree is reported as a message, and the browser goes on.
TEST_F(WorkspaceBrowserTest, ErrorsOfItsSlotsAreReported) {
  Touch("sub/a.calc");
  Browser->SetRootFolder(Folder / "sub");
  std::vector<std::string> reports;
  // The reporter is global and the replacement refers to local variables, so the old one has to be
  // back before this test ends.
  const auto reporter = SlotErrorReporter;
  SlotErrorReporter = [&](QWidget* owner, const QString& text) {
    EXPECT_EQ(owner, Browser.get());
    reports.push_back(text.toStdString());
  };
  Browser->OnOpenFolder = [](QObject*, const std::string& p) { throw std::runtime_error("Folder not found: " + p); };
  Browser->OnOpenFile = [](QObject*, const std::string&) { throw std::runtime_error("Cannot open it"); };
  // The handler throws inside the slot. Qt does not support exceptions passing through its signal
  // delivery, so the browser has to catch it and report it.
  EXPECT_NO_THROW(Browser->UpButton->click());
  Browser->SelectPath(Folder / "sub/a.calc");
  // The signal is emitted directly, which spares working out where the item is painted.
  EXPECT_NO_THROW(emit Browser->Tree->itemDoubleClicked(Browser->Tree->currentItem(), 0));
  SlotErrorReporter = reporter;
  EXPECT_EQ(reports, (std::vector<std::string>{"Folder not found: " + Folder.Path, "Cannot open it"}));
}

TEST_F(WorkspaceBrowserTest, PathEntryAndUpReportFolders) {
  Touch("sub/a.calc");
  Browser->SetRootFolder(Folder / "sub");
  // The path is tidied before it is reported: "sub/../nowhere" becomes "nowhere", although no such
  // folder exists.
  Browser->PathEdit->setText(QString::fromStdString(Folder / "sub/../nowhere"));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(Browser->PathEdit, &enter);
  // The handler only recorded the entry above, so the root is still sub and Up reports its parent.
  Browser->UpButton->click();
  EXPECT_EQ(Events, (std::vector<std::string>{"folder " + (Folder / "nowhere"), "folder " + Folder.Path}));
  // An extension already in the name is not added a second time.
  EXPECT_EQ(NewEntryPath(Folder.Path, "n.calc", ".calc"), Folder / "n.calc");
}

TEST_F(WorkspaceBrowserTest, PathBoxShowsTheFolderInUseAfterAnEntry) {
  Touch("sub/a.calc");
  Browser->SetRootFolder(Folder / "sub");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // Refused by the handler (a missing folder), then taken by it.
  Browser->PathEdit->setText(QString::fromStdString(Folder / "mistyped"));
  QApplication::sendEvent(Browser->PathEdit, &enter);
  // The fixture's handler does not change the root, which stands for a refusal, so the box goes
  // back to the folder in use.
  EXPECT_EQ(Browser->PathEdit->text().toStdString(), Folder / "sub");
  Browser->OnOpenFolder = [this](QObject*, const std::string& p) { Browser->SetRootFolder(p); };
  Browser->PathEdit->setText(QString::fromStdString(Folder.Path + "/"));
  QApplication::sendEvent(Browser->PathEdit, &enter);
  // The slash typed at the end is gone, as the box shows the root's own path and not the text
  // entered.
  EXPECT_EQ(Browser->PathEdit->text().toStdString(), Folder.Path);
}

} // namespace
