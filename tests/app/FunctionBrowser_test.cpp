// The function browser over a catalogue of library folders in a temporary folder: the tree, the
// search, the selection, the events and new subcategories.
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "AppTest.h"
#include "TestEnvironment.h"
#include "app/FunctionBrowser.h"
#include "app/MainForm.h"
#include <Qsci/qsciscintilla.h>

namespace {

// Checks TFunctionBrowser on a catalogue made of built-in entries and two small library files, one
// in a system and one in a user folder. Two environment variables name these folders, so they are
// set before a browser is made, and MakeBrowser loads the catalogue from them. The tests then
// search, select and click, and read the result from the tree, the buttons and the description
// label. New subcategories are checked on disk as well, and the last test opens a library file
// through the browser inside the main window.
const char* const BeamLibrary =
    "% Description: Tip deflection of a cantilever.\n"
    ">>\n"
    "cantilever_tip = @(P, L, E, I) P*L^3/(3*E*I)\n"
    "<<\n";

// SLAB occurs only in the description and in capitals, so a search for "slab" that finds this
// function proves both that descriptions are searched and that case is ignored.
const char* const PlateLibrary =
    "% Description: Bending stiffness of a SLAB strip.\n"
    ">>\n"
    "plate_stiffness = @(E, t) E*t^3/12\n"
    "<<\n";

class FunctionBrowser : public ::testing::Test {
protected:
  void SetUp() override {
    TestApplication();
    // Parents stand before their children because mkdir creates one level at a time.
    for (const char* folder : {"system", "system/Beams", "user", "user/Steel", "user/Steel/Plates", "user/Empty"})
      ::mkdir((Folder / folder).c_str(), 0777);
    // One library goes to the system folder and one to the user folder, so the tests can see both
    // merged in one tree.
    WriteWhole(Folder / "system/Beams/Cantilever.calc", BeamLibrary);
    WriteWhole(Folder / "user/Steel/Plates/Plate.calc", PlateLibrary);
    Env.Set("ZIDAZIVAV_SYSTEM_FUNCTIONS", Folder / "system");
    Env.Set("ZIDAZIVAV_USER_FUNCTIONS", Folder / "user");
  }

  // The catalogue is read during construction, so library files and variables have to be in place
  // before this call. ShowError is attached afterwards: Errors collects only what later commands
  // report.
  std::unique_ptr<TFunctionBrowser> MakeBrowser() {
    auto browser = std::make_unique<TFunctionBrowser>();
    browser->ShowError = [this](const QString& text) { Errors.push_back(text.toStdString()); };
    return browser;
  }

  // Lists the direct children only, in tree order. Without a parent it lists the top level.
  static std::vector<std::string> Texts(QTreeWidget* tree, QTreeWidgetItem* parent = nullptr) {
    std::vector<std::string> texts;
    const int count = parent ? parent->childCount() : tree->topLevelItemCount();
    for (int i = 0; i < count; ++i)
      texts.push_back((parent ? parent->child(i) : tree->topLevelItem(i))->text(0).toStdString());
    return texts;
  }

  // Looks through all levels for the exact text and returns the first hit, or null. Functions are
  // listed by signature, so "plate_stiffness(E, t)" is found but the bare name is not.
  static QTreeWidgetItem* Find(QTreeWidget* tree, const QString& text) {
    const QList<QTreeWidgetItem*> found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
  }

  static std::string Description(const TFunctionBrowser& browser) {
    return browser.DescriptionLabel->text().toStdString();
  }

  TTestFolder Folder;
  TTestEnvironment Env;
  std::vector<std::string> Errors;
};

TEST_F(FunctionBrowser, TheTreeShowsEveryCategoryWithItsEntries) {
  auto browser = MakeBrowser();
  QTreeWidget* tree = browser->FunctionTree;
  EXPECT_EQ(browser->objectName().toStdString(), "FunctionBrowser");
  EXPECT_EQ(browser->minimumHeight(), 260);
  // More than one top level item means that built-in categories stand beside the user functions.
  ASSERT_GT(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* user = tree->topLevelItem(0);
  EXPECT_EQ(user->text(0).toStdString(), "User functions");
  // Beams comes from the system folder and the other two from the user folder, yet they share one
  // alphabetical list. Empty appears although it holds no function.
  EXPECT_EQ(Texts(tree, user), (std::vector<std::string>{"Beams", "Empty", "Steel"}));
  QTreeWidgetItem* plates = Find(tree, "Plates");
  ASSERT_TRUE(plates);
  EXPECT_EQ(Texts(tree, plates), std::vector<std::string>{"plate_stiffness(E, t)"});
  // Child 0 is Beams in the order checked above.
  EXPECT_EQ(Texts(tree, user->child(0)), std::vector<std::string>{"cantilever_tip(P, L, E, I)"});
  // Categories of library functions are open; built-in ones stay closed.
  EXPECT_TRUE(user->isExpanded());
  EXPECT_TRUE(plates->isExpanded());
  EXPECT_TRUE(plates->parent()->isExpanded());
  // Child 1 is Empty: with no function in it, it is not opened.
  EXPECT_FALSE(user->child(1)->isExpanded());
  QTreeWidgetItem* arithmetic = Find(tree, "Arithmetic");
  ASSERT_TRUE(arithmetic);
  EXPECT_EQ(arithmetic->parent(), nullptr);
  EXPECT_FALSE(arithmetic->isExpanded());
  EXPECT_GT(arithmetic->childCount(), 0);
  // A category carries no entry, which is how it is told apart from a function.
  EXPECT_EQ(TFunctionBrowser::EntryOf(arithmetic), nullptr);
  ASSERT_TRUE(TFunctionBrowser::EntryOf(plates->child(0)));
  EXPECT_EQ(TFunctionBrowser::EntryOf(plates->child(0))->Name, "plate_stiffness");

  EXPECT_TRUE(tree->selectedItems().isEmpty());
  EXPECT_FALSE(browser->InsertButton->isEnabled());
  EXPECT_FALSE(browser->OpenButton->isEnabled());
  EXPECT_EQ(Description(*browser), "Select a function to read its description.");
  for (const char* name : {"OpenFunction", "NewFunctionCategory", "InsertFunction", "AddUserFunction", "RefreshFunctions"}) {
    auto* button = browser->findChild<QToolButton*>(name);
    ASSERT_TRUE(button) << name;
    // The buttons show only an icon, so the accessible name has to say what the tooltip says.
    EXPECT_EQ(button->accessibleName(), button->toolTip()) << name;
    EXPECT_TRUE(button->text().isEmpty()) << name;
    EXPECT_FALSE(button->icon().isNull()) << name;
  }
}

TEST_F(FunctionBrowser, SearchIgnoresCaseAndSurroundingBlanks) {
  auto browser = MakeBrowser();
  QTreeWidget* tree = browser->FunctionTree;
  // The blanks and the tab around the word must be dropped, or nothing would match.
  browser->SearchEdit->setText("  slab \t");
  EXPECT_EQ(Texts(tree), std::vector<std::string>{"User functions"});
  QTreeWidgetItem* plates = Find(tree, "Plates");
  ASSERT_TRUE(plates);
  EXPECT_TRUE(plates->isExpanded());
  // Each level above a match is opened, otherwise the match would stay hidden.
  EXPECT_TRUE(plates->parent()->isExpanded());
  EXPECT_EQ(Find(tree, "Empty"), nullptr); // only categories with matches appear
  // The first matching function is selected, below its subcategories, ready to be inserted.
  ASSERT_EQ(tree->selectedItems().size(), 1);
  EXPECT_EQ(tree->selectedItems().front()->text(0).toStdString(), "plate_stiffness(E, t)");
  EXPECT_TRUE(browser->InsertButton->isEnabled());
  // A search from the end that may only match at position 0 tests for a prefix.
  EXPECT_EQ(Description(*browser).rfind("plate_stiffness(E, t)\n", 0), 0u) << Description(*browser);

  // This time the function's name matches, with the case reversed.
  browser->SearchEdit->setText("CANTILEVER_TIP");
  ASSERT_EQ(tree->selectedItems().size(), 1);
  EXPECT_EQ(tree->selectedItems().front()->text(0).toStdString(), "cantilever_tip(P, L, E, I)");
  EXPECT_TRUE(browser->InsertButton->isEnabled());

  // A word of a built-in description matches too; the search reaches every category that has one.
  browser->SearchEdit->setText("Absolute value");
  ASSERT_GT(tree->topLevelItemCount(), 0);
  // Arithmetic comes first now because no library function matches, which removes the user
  // functions from the tree.
  EXPECT_EQ(tree->topLevelItem(0)->text(0).toStdString(), "Arithmetic");
  EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
  QTreeWidgetItem* first = tree->selectedItems().value(0);
  ASSERT_TRUE(TFunctionBrowser::EntryOf(first));
  EXPECT_TRUE(browser->InsertButton->isEnabled());
}

TEST_F(FunctionBrowser, ASearchWithoutMatchesEmptiesTheTree) {
  auto browser = MakeBrowser();
  // A function with a file is selected first, so that Open is enabled and the search has something
  // to switch off.
  browser->FunctionTree->setCurrentItem(Find(browser->FunctionTree, "plate_stiffness(E, t)"));
  EXPECT_TRUE(browser->OpenButton->isEnabled());
  browser->SearchEdit->setText("no such function anywhere");
  EXPECT_EQ(browser->FunctionTree->topLevelItemCount(), 0);
  EXPECT_FALSE(browser->InsertButton->isEnabled());
  EXPECT_FALSE(browser->OpenButton->isEnabled());
  EXPECT_EQ(Description(*browser), "No functions match the search.");
  browser->SearchEdit->clear();
  // With the search empty again, the label returns to its usual prompt.
  EXPECT_EQ(Description(*browser), "Select a function to read its description.");
}

TEST_F(FunctionBrowser, TheSelectionShowsItsEntry) {
  auto browser = MakeBrowser();
  QTreeWidget* tree = browser->FunctionTree;
  // Taken by position, so the test does not depend on which built-in function is listed first.
  QTreeWidgetItem* builtin = Find(tree, "Arithmetic")->child(0);
  const TFunctionEntry* entry = TFunctionBrowser::EntryOf(builtin);
  ASSERT_TRUE(entry);
  tree->setCurrentItem(builtin);
  EXPECT_TRUE(browser->InsertButton->isEnabled());
  // A built-in function can be inserted but has no file to open.
  EXPECT_FALSE(browser->OpenButton->isEnabled());
  const std::string shown = entry->Signature + "\n" + entry->Description;
  EXPECT_EQ(Description(*browser), shown);
  EXPECT_EQ(browser->DescriptionLabel->toolTip().toStdString(), shown);

  QTreeWidgetItem* user = Find(tree, "plate_stiffness(E, t)");
  tree->setCurrentItem(user);
  EXPECT_TRUE(browser->OpenButton->isEnabled());
  EXPECT_EQ(Description(*browser), "plate_stiffness(E, t)\nBending stiffness of a SLAB strip.");
  // The tooltip has one more line than the label: the path of the library file.
  EXPECT_EQ(browser->DescriptionLabel->toolTip().toStdString(),
            "plate_stiffness(E, t)\nBending stiffness of a SLAB strip.\n" + (Folder / "user/Steel/Plates/Plate.calc"));

  // Selecting a category after a function must switch both buttons off again.
  tree->setCurrentItem(Find(tree, "Steel"));
  EXPECT_FALSE(browser->InsertButton->isEnabled());
  EXPECT_FALSE(browser->OpenButton->isEnabled());
  EXPECT_EQ(Description(*browser), "Select a function to read its description.");

  // A library file deleted since the load: Insert still works, Open does not.
  ::unlink((Folder / "user/Steel/Plates/Plate.calc").c_str());
  // The item is still valid because the tree was not reloaded. Coming back from Steel changes the
  // selection, and the file is looked for again at that point.
  tree->setCurrentItem(user);
  EXPECT_TRUE(browser->InsertButton->isEnabled());
  EXPECT_FALSE(browser->OpenButton->isEnabled());
}

TEST_F(FunctionBrowser, InsertAndOpenRaiseTheirEventsWithTheSelectedEntry) {
  auto browser = MakeBrowser();
  QTreeWidget* tree = browser->FunctionTree;
  std::vector<std::string> inserted, opened;
  int added = 0;
  browser->OnInsertFunction = [&](QObject* sender, TFunctionEntry* entry) {
    // Handlers receive the browser itself as the sender.
    EXPECT_EQ(sender, browser.get());
    inserted.push_back(entry->Name);
  };
  browser->OnOpenFunction = [&](QObject*, TFunctionEntry* entry) { opened.push_back(entry->FileName); };
  browser->OnAddUserFunction = [&](QObject* sender) {
    EXPECT_EQ(sender, browser.get());
    ++added;
  };

  // Nothing selected, or a category: no event.
  browser->InsertSelected();
  tree->setCurrentItem(Find(tree, "Beams"));
  browser->InsertSelected();
  // Called directly because a click on a disabled button would be swallowed before it reached this
  // method.
  browser->OpenFunctionClick();
  EXPECT_TRUE(inserted.empty());
  EXPECT_TRUE(opened.empty());

  // The size and the shown window give the item a real position, which the mouse events below
  // depend on.
  browser->resize(250, 600);
  browser->show();
  tree->setCurrentItem(Find(tree, "cantilever_tip(P, L, E, I)"));
  // Lets the pending show and layout events run before coordinates are taken.
  QCoreApplication::processEvents();
  browser->InsertButton->click();
  QTest::keyClick(tree, Qt::Key_Return);
  QTest::keyClick(tree, Qt::Key_Enter);
  const QPoint centre = tree->visualItemRect(tree->currentItem()).center();
  // A single click comes first and must not insert anything by itself.
  QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, centre);
  QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, centre);
  QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, centre);
  // Four insertions: the button, Return, Enter and the double click.
  EXPECT_EQ(inserted, std::vector<std::string>(4, "cantilever_tip"));
  browser->OpenButton->click();
  EXPECT_EQ(opened, std::vector<std::string>{Folder / "system/Beams/Cantilever.calc"});
  browser->findChild<QToolButton*>("AddUserFunction")->click();
  EXPECT_EQ(added, 1);

  // A built-in entry has no file to open.
  tree->setCurrentItem(Find(tree, "Arithmetic")->child(0));
  browser->OpenFunctionClick();
  // The count stays at one, the library file opened earlier.
  EXPECT_EQ(opened.size(), 1u);

  // Without handlers the commands do nothing.
  browser->OnInsertFunction = nullptr;
  browser->OnAddUserFunction = nullptr;
  // The built-in function is still selected, so this call gets as far as the missing handler and
  // must return quietly.
  browser->InsertSelected();
  browser->AddUserFunctionClick();
}

TEST_F(FunctionBrowser, TheSelectedCategoryGivesTheFolderOfNewFunctions) {
  auto browser = MakeBrowser();
  QTreeWidget* tree = browser->FunctionTree;
  // With nothing selected, new functions go to the top of the user functions.
  EXPECT_EQ(browser->SelectedCategoryPath(), "User functions");
  EXPECT_EQ(browser->SelectedCategoryFolder(), Folder / "user");
  tree->setCurrentItem(Find(tree, "plate_stiffness(E, t)"));
  // A selected function stands for the category that holds it.
  EXPECT_EQ(browser->SelectedCategoryPath(), "User functions/Steel/Plates");
  EXPECT_EQ(browser->SelectedCategoryFolder(), Folder / "user/Steel/Plates");
  tree->setCurrentItem(Find(tree, "Beams"));
  // Beams exists only in the system folder, but new functions belong to the user, so the matching
  // user folder is named even though it does not exist yet.
  EXPECT_EQ(browser->SelectedCategoryFolder(), Folder / "user/Beams");
  tree->setCurrentItem(Find(tree, "Arithmetic"));
  // Built-in categories have no folder, so they fall back to the top of the user functions.
  EXPECT_EQ(browser->SelectedCategoryPath(), "User functions");
  tree->setCurrentItem(Find(tree, "Arithmetic")->child(0));
  EXPECT_EQ(browser->SelectedCategoryFolder(), Folder / "user");
  // The variable is changed without a reload: the folder is worked out from it at each call. Its
  // closing slash must not lead to a double slash in the result.
  Env.Set("ZIDAZIVAV_USER_FUNCTIONS", Folder / "user/");
  tree->setCurrentItem(Find(tree, "Steel"));
  EXPECT_EQ(browser->SelectedCategoryFolder(), Folder / "user/Steel");
}

TEST_F(FunctionBrowser, ANewSubcategoryIsCreatedBelowTheSelectedUserCategory) {
  auto browser = MakeBrowser();
  QTreeWidget* tree = browser->FunctionTree;
  // The blanks around the name must not end up in the folder's name.
  std::string answer = "  Concrete  ";
  bool asked = false;
  browser->AskSubcategoryName = [&](std::string& name) {
    asked = true;
    name = answer;
    return true;
  };
  // On a built-in category the subcategory goes straight into the user functions folder.
  tree->setCurrentItem(Find(tree, "Arithmetic"));
  browser->NewSubcategoryClick();
  EXPECT_TRUE(asked);
  EXPECT_TRUE(Errors.empty()) << Errors.front();
  EXPECT_TRUE(FileSystem::StatPath(Folder / "user/Concrete").IsDirectory);
  // The tree is rebuilt after the creation, and the new category is selected in it.
  ASSERT_EQ(tree->selectedItems().size(), 1);
  QTreeWidgetItem* made = tree->selectedItems().front();
  EXPECT_EQ(made->text(0).toStdString(), "Concrete");
  ASSERT_TRUE(made->parent());
  EXPECT_EQ(made->parent()->text(0).toStdString(), "User functions");

  answer = "Bolts";
  // A function is selected here, so the subcategory goes into its category, Plates, and not below
  // the function.
  tree->setCurrentItem(Find(tree, "plate_stiffness(E, t)"));
  browser->NewSubcategoryClick();
  EXPECT_TRUE(FileSystem::StatPath(Folder / "user/Steel/Plates/Bolts").IsDirectory);
  EXPECT_EQ(browser->SelectedCategoryPath(), "User functions/Steel/Plates/Bolts");

  // A missing user functions folder is made first.
  Env.Set("ZIDAZIVAV_USER_FUNCTIONS", Folder / "fresh/functions");
  // The empty name asks for no selection, so the next subcategory goes directly into the new user
  // folder.
  browser->Reload("");
  answer = "Timber";
  browser->NewSubcategoryClick();
  // Neither fresh nor functions existed, so both levels had to be created before Timber.
  EXPECT_TRUE(FileSystem::StatPath(Folder / "fresh/functions/Timber").IsDirectory);
  EXPECT_TRUE(Errors.empty());
}

TEST_F(FunctionBrowser, ARefusedSubcategoryNameIsReportedAndNothingIsCreated) {
  auto browser = MakeBrowser();
  // Captured by reference, so each step below can set its own name.
  std::string answer;
  browser->AskSubcategoryName = [&](std::string& name) {
    name = answer;
    return true;
  };
  // Nothing is selected, so the name is tried in the user folder, where Steel already exists.
  answer = "Steel";
  browser->NewSubcategoryClick();
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0].rfind("Could not create function subcategory: ", 0), 0u) << Errors[0];
  // A reason has to follow the fixed opening; its wording is left free.
  EXPECT_GT(Errors[0].size(), std::string("Could not create function subcategory: ").size());

  answer = "../outside";
  browser->NewSubcategoryClick();
  ASSERT_EQ(Errors.size(), 2u);
  // From the user folder, "../outside" would have led to this path one level up.
  EXPECT_FALSE(PathExists(Folder / "outside"));

  // The user functions folder cannot be made: a file is in its way.
  WriteWhole(Folder / "blocked", "");
  // A plain file cannot hold folders, so making the user folder fails before the name itself comes
  // into play.
  Env.Set("ZIDAZIVAV_USER_FUNCTIONS", Folder / "blocked/functions");
  answer = "New";
  browser->NewSubcategoryClick();
  ASSERT_EQ(Errors.size(), 3u);
  EXPECT_EQ(Errors[2], "Could not create function subcategory: Could not create the user function folder.");

  // Cancelled: nothing happens.
  browser->AskSubcategoryName = [](std::string&) { return false; };
  browser->NewSubcategoryClick();
  // Cancelling is not an error, so the count stays at three.
  EXPECT_EQ(Errors.size(), 3u);
}

TEST_F(FunctionBrowser, AReloadWithANameSelectsItAndEmptiesTheSearch) {
  auto browser = MakeBrowser();
  // The filter is set before the new library is written, to see which kind of reload keeps it.
  browser->SearchEdit->setText("slab");
  ::mkdir((Folder / "user/Loads").c_str(), 0777);
  WriteWhole(Folder / "user/Loads/Wind.calc",
             "% Description: Wind pressure.\n>>\nwind_pressure = @(v) 0.613*v^2\n<<\n");
  browser->RefreshFunctionsClick(); // the search stays and filters the new catalogue
  EXPECT_EQ(browser->SearchEdit->text().toStdString(), "slab");
  // The new function was loaded, but neither its name nor its description contains "slab", so the
  // filter hides it.
  EXPECT_EQ(Find(browser->FunctionTree, "wind_pressure(v)"), nullptr);

  // A reload that names a function has to drop the filter, which would otherwise hide the very
  // item to be selected.
  browser->Reload("wind_pressure");
  EXPECT_TRUE(browser->SearchEdit->text().isEmpty());
  // Gives a null pointer when nothing is selected, which the next check turns into a failure.
  QTreeWidgetItem* selected = browser->FunctionTree->selectedItems().value(0);
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->text(0).toStdString(), "wind_pressure(v)");
  EXPECT_TRUE(selected->parent()->isExpanded());
  EXPECT_TRUE(browser->InsertButton->isEnabled());
  EXPECT_EQ(Description(*browser), "wind_pressure(v)\nWind pressure.");
}

TEST_F(FunctionBrowser, ALibraryErrorIsShownWhileNothingIsSelected) {
  // Written before the browser is made, so the error arises in the first load.
  WriteWhole(Folder / "user/Broken.calc", ">>\nfunction y = f(x)\n  y = x\n<<\n");
  auto browser = MakeBrowser();
  const std::string description = Description(*browser);
  // The label names the file at fault, followed by a reason whose wording is left free.
  EXPECT_EQ(description.rfind("Library file error: Broken.calc: ", 0), 0u) << description;
  // One unreadable library must not keep the others out of the tree.
  EXPECT_NE(Find(browser->FunctionTree, "plate_stiffness(E, t)"), nullptr);
}

TEST_F(FunctionBrowser, TheWindowOpensALibraryFunctionFromItsBrowser) {
  TTestFolder work;
  WriteWhole(work / "a.calc", "# A\n");
  // The window builds its own browser, which reads the same two variables set in SetUp.
  TCalcForm form(QStringList{QString::fromStdString(work.Path)});
  ASSERT_TRUE(form.FunctionBrowser);
  EXPECT_EQ(form.FunctionBrowser->objectName().toStdString(), "FunctionBrowser");
  QTreeWidget* tree = form.FunctionBrowser->FunctionTree;
  tree->setCurrentItem(Find(tree, "cantilever_tip(P, L, E, I)"));
  // No handler is set here: the click has to travel through the one the window attached.
  form.FunctionBrowser->OpenButton->click();
  EXPECT_EQ(form.FileName, Folder / "system/Beams/Cantilever.calc");
  // The whole file is loaded unchanged, description line and markers included.
  EXPECT_EQ(form.Editor->text().toStdString(), BeamLibrary);
}

} // namespace
