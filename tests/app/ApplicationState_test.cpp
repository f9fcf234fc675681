// The state file: its location, its exact text, the tolerant reader and the replacing writer.
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>
#include <clocale>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

#include "AppTest.h"
#include "TestEnvironment.h"
#include "app/ApplicationState.h"
#include "app/MainForm.h"

namespace {

// Checks how the application state travels between its text file, a TApplicationState and the main
// window. The first fixture calls the load and save functions directly and compares the exact text
// or the fields. The second writes a state file, constructs TCalcForm, which takes its state from
// that file, and looks at the widgets or at what closing the form writes back. Both name the file
// through ZIDAZIVAV_STATE_FILE, so that variable has to be set before the first load, save or
// form. Listing the folder after a save shows whether anything but the state file was left there.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  // The names come in the order readdir gives them, which is not sorted, so the tests compare only
  // with lists of one name. A folder that cannot be opened gives an empty list, which fails such a
  // comparison.
  return names;
}

// The exact bytes of a saved default state. It fixes the order of sections and keys, the blank
// line between sections and the final line feed, so a new key or a changed default has to be
// entered here too.
const char* const DefaultText =
    "[Files]\n"
    "Workspace=\n"
    "Current=\n"
    "\n"
    "[Window]\n"
    "Left=-1\n"
    "Top=-1\n"
    "Width=1440\n"
    "Height=900\n"
    "Sidebar=250\n"
    "Editor=500\n"
    "FilesHeight=320\n"
    "Maximized=0\n"
    "\n"
    "[Editor]\n"
    "Automatic=1\n"
    "Substitution=1\n"
    "LineNumbers=1\n"
    "Dark=0\n"
    "HideSettings=0\n"
    "FontSize=11\n"
    "CaretX=1\n"
    "CaretY=1\n"
    "TopLine=1\n"
    "\n"
    "[Preview]\n"
    "SinglePage=0\n"
    "Page=1\n"
    "ZoomMode=1\n"
    "Zoom=100\n"
    "Quality=1\n";

class ApplicationState : public ::testing::Test {
protected:
  // The "config" folder is left uncreated on purpose: a save has to create it, and tests that need
  // it beforehand make it themselves.
  void SetUp() override { Env.Set("ZIDAZIVAV_STATE_FILE", StateFile); }

  // Writes text as the state file and loads it. It can be called repeatedly in one test: mkdir
  // then fails on the existing folder, which is ignored, and WriteWhole truncates, so no key of an
  // earlier text remains.
  TApplicationState Loaded(const std::string& text) {
    ::mkdir((Folder / "config").c_str(), 0777);
    WriteWhole(StateFile, text);
    TApplicationState state;
    LoadApplicationState(state);
    return state;
  }

  TTestFolder Folder;
  // Has to stay below Folder, because members are initialised in the order of their declaration
  // and this one reads the folder's path.
  std::string StateFile = Folder / "config/state.ini";
  TTestEnvironment Env;
};

TEST_F(ApplicationState, FileLocationFollowsTheEnvironment) {
  struct TCase {
    // An absent value stands for a variable that is not set, an empty string for one that is set
    // to nothing; the cases expect the lookup to pass over both alike.
    std::optional<std::string> StateFile, ConfigHome, Home;
    std::string Expected;
  };
  // The cases go down the order of precedence: a non-empty state file variable is taken as it is,
  // even when relative; then XDG_CONFIG_HOME, but only an absolute path; then .config under HOME;
  // and last the temporary folder. A trailing slash, as in "/xdg/", must not give a double one in
  // the result.
  const std::vector<TCase> cases = {
      {"relative/state.ini", "/xdg", "/home/u", "relative/state.ini"},
      {"", "/xdg", "/home/u", "/xdg/zidazivav/state.ini"},
      {std::nullopt, "/xdg/", "/home/u", "/xdg/zidazivav/state.ini"},
      {std::nullopt, "relative/config", "/home/u", "/home/u/.config/zidazivav/state.ini"},
      {std::nullopt, "", "/home/u/", "/home/u/.config/zidazivav/state.ini"},
      {std::nullopt, std::nullopt, "", "/tmp/.config/zidazivav/state.ini"},
  };
  // The last case expects /tmp, which holds only while none of these variables names another
  // temporary folder.
  Env.Set("TMPDIR", std::nullopt);
  Env.Set("TEMP", std::nullopt);
  Env.Set("TMP", std::nullopt);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Expected);
    Env.Set("ZIDAZIVAV_STATE_FILE", c.StateFile);
    Env.Set("XDG_CONFIG_HOME", c.ConfigHome);
    Env.Set("HOME", c.Home);
    EXPECT_EQ(ApplicationStateFile(), c.Expected);
  }
}

TEST_F(ApplicationState, DefaultsAreWrittenInKeyOrderAndTheFolderIsCreated) {
  TApplicationState state;
  DefaultApplicationState(state);
  SaveApplicationState(state);
  EXPECT_EQ(ReadWhole(StateFile), DefaultText);
  // A save goes through a temporary file, so a single entry also proves that this file is gone
  // afterwards.
  EXPECT_EQ(FolderEntries(Folder / "config"), std::vector<std::string>{"state.ini"});
}

TEST_F(ApplicationState, EveryFieldSurvivesARoundTrip) {
  // Each field gets a value that differs from its default and lies within its limits. A field that
  // the writer or the reader forgot would come back as the default and fail its check below.
  TApplicationState state;
  DefaultApplicationState(state);
  state.LastWorkspace = "/home/u/calc work/";
  // The path itself contains an equals sign, so the reader must split the line at the first one
  // only and keep the rest, spaces included.
  state.LastFile = "/home/u/calc work/beam = check.calc";
  state.Left = -300;
  state.Top = 40;
  state.Width = 1500;
  state.Height = 950;
  state.SidebarWidth = 300;
  state.EditorWidth = 640;
  state.FilesHeight = 200;
  state.Maximized = true;
  state.AutomaticCalculation = false;
  state.ShowSubstitution = false;
  state.LineNumbers = false;
  state.DarkEditor = true;
  state.HideSettings = true;
  state.SinglePage = true;
  state.FontSize = 14;
  state.FitMode = 0;
  state.Quality = 2;
  state.Page = 7;
  state.CaretX = 12;
  state.CaretY = 345;
  state.TopLine = 300;
  state.Zoom = 137.5;
  // Numbers stay locale-free under a desktop locale with a decimal comma.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  // Saving and loading both run under this locale. C library conversions would write 137.5 as
  // "137,5" here and would stop reading "137.5" at the point, giving 137. Without the locale the
  // test still runs and only prints a note.
  const bool commaLocale = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  SaveApplicationState(state);
  const std::string text = ReadWhole(StateFile);
  TApplicationState back;
  LoadApplicationState(back);
  std::setlocale(LC_ALL, previous.c_str());
  if (!commaLocale) std::cerr << "de_DE.UTF-8 is not installed; ran in the C locale\n";

  EXPECT_NE(text.find("[Files]\nWorkspace=/home/u/calc work/\nCurrent=/home/u/calc work/beam = check.calc\n"),
            std::string::npos);
  EXPECT_NE(text.find("Zoom=137.5\n"), std::string::npos);
  EXPECT_NE(text.find("Left=-300\n"), std::string::npos);
  EXPECT_EQ(back.LastWorkspace, state.LastWorkspace);
  EXPECT_EQ(back.LastFile, state.LastFile);
  EXPECT_EQ(back.Left, -300);
  EXPECT_EQ(back.Top, 40);
  EXPECT_EQ(back.Width, 1500);
  EXPECT_EQ(back.Height, 950);
  EXPECT_EQ(back.SidebarWidth, 300);
  EXPECT_EQ(back.EditorWidth, 640);
  EXPECT_EQ(back.FilesHeight, 200);
  EXPECT_TRUE(back.Maximized);
  EXPECT_FALSE(back.AutomaticCalculation);
  EXPECT_FALSE(back.ShowSubstitution);
  EXPECT_FALSE(back.LineNumbers);
  EXPECT_TRUE(back.DarkEditor);
  EXPECT_TRUE(back.HideSettings);
  EXPECT_TRUE(back.SinglePage);
  EXPECT_EQ(back.FontSize, 14);
  EXPECT_EQ(back.FitMode, 0);
  EXPECT_EQ(back.Quality, 2);
  EXPECT_EQ(back.Page, 7);
  EXPECT_EQ(back.CaretX, 12);
  EXPECT_EQ(back.CaretY, 345);
  EXPECT_EQ(back.TopLine, 300);
  EXPECT_EQ(back.Zoom, 137.5);
}

TEST_F(ApplicationState, ZoomIsWrittenInItsShortestFormOfFifteenDigits) {
  TApplicationState state;
  DefaultApplicationState(state);
  // A third of 100 has no finite decimal form: its fifteen significant digits are
  // 33.3333333333333, two before the point and thirteen after it. The other two values show that
  // no trailing zeros or bare point are written.
  for (const auto& [zoom, text] : std::vector<std::pair<double, std::string>>{
           {100, "Zoom=100\n"}, {12.25, "Zoom=12.25\n"}, {1.0 / 3.0 * 100, "Zoom=33.3333333333333\n"}}) {
    state.Zoom = zoom;
    SaveApplicationState(state);
    EXPECT_NE(ReadWhole(StateFile).find(text), std::string::npos) << text;
  }
}

TEST_F(ApplicationState, NoFileGivesTheDefaults) {
  TApplicationState state;
  // A value that is no default, so that the test fails if loading without a file merely leaves the
  // state as it was.
  state.Width = 5;
  LoadApplicationState(state);
  SaveApplicationState(state);
  EXPECT_EQ(ReadWhole(StateFile), DefaultText);
}

TEST_F(ApplicationState, ValuesOutsideTheirLimitsMoveToTheNearestLimit) {
  // Here the values are well-formed numbers that are too small or too large. Such a number is
  // moved to the limit, for example Width=100 to 800, while a value that is no number gives the
  // default, as the next test shows.
  const TApplicationState state = Loaded(
      "[Window]\nWidth=100\nHeight=20000\nSidebar=0\nEditor=99999\nFilesHeight=5\n"
      "[Editor]\nFontSize=99\nCaretX=0\nCaretY=-5\nTopLine=-1\n"
      "[Preview]\nPage=0\nZoomMode=7\nZoom=3\nQuality=-3\n");
  EXPECT_EQ(state.Width, 800);
  EXPECT_EQ(state.Height, 10000);
  EXPECT_EQ(state.SidebarWidth, 250);
  EXPECT_EQ(state.EditorWidth, 5000);
  EXPECT_EQ(state.FilesHeight, 120);
  EXPECT_EQ(state.FontSize, 40);
  EXPECT_EQ(state.CaretX, 1);
  EXPECT_EQ(state.CaretY, 1);
  EXPECT_EQ(state.TopLine, 1);
  EXPECT_EQ(state.Page, 1);
  EXPECT_EQ(state.FitMode, 2);
  EXPECT_EQ(state.Zoom, 10);
  EXPECT_EQ(state.Quality, 0);
  EXPECT_EQ(Loaded("[Preview]\nPage=123456\nZoom=9000\n").Page, 10000);
  EXPECT_EQ(Loaded("[Preview]\nZoom=9000\n").Zoom, 500);
  // Left and Top are read without limits, since negative positions are valid on a desktop of
  // several screens. The main window corrects them against the real screen when it opens.
  EXPECT_EQ(Loaded("[Window]\nLeft=-99999\nTop=99999\n").Left, -99999);
}

TEST_F(ApplicationState, ValuesOfTheWrongFormGiveTheKeysDefault) {
  struct TCase {
    std::string Text;
    std::function<bool(const TApplicationState&)> Holds;
  };
  // An integer too large for its type, such as 99999999999, counts as malformed and gives the
  // default 1440, not the upper limit. Flags follow another rule: an empty value gives the
  // default, but any other text that is not a number means off, so "Automatic=yes" turns off a
  // setting whose default is on, while "10" means on.
  const std::vector<TCase> cases = {
      {"[Window]\nWidth=wide\n", [](auto& s) { return s.Width == 1440; }},
      {"[Window]\nWidth=1000.5\n", [](auto& s) { return s.Width == 1440; }},
      {"[Window]\nWidth=99999999999\n", [](auto& s) { return s.Width == 1440; }},
      {"[Window]\nWidth = 1000 \n", [](auto& s) { return s.Width == 1000; }},
      {"[Window]\nLeft=\n", [](auto& s) { return s.Left == -1; }},
      {"[Preview]\nZoom=nan\n", [](auto& s) { return s.Zoom == 100; }},
      {"[Preview]\nZoom=inf\n", [](auto& s) { return s.Zoom == 100; }},
      {"[Preview]\nZoom=big\n", [](auto& s) { return s.Zoom == 100; }},
      {"[Preview]\nZoom=137,5\n", [](auto& s) { return s.Zoom == 100; }},
      {"[Preview]\nZoom=2.5e2\n", [](auto& s) { return s.Zoom == 250; }},
      {"[Window]\nMaximized=true\n", [](auto& s) { return !s.Maximized; }},
      {"[Window]\nMaximized=1\n", [](auto& s) { return s.Maximized; }},
      {"[Window]\nMaximized=10\n", [](auto& s) { return s.Maximized; }},
      {"[Editor]\nAutomatic=\n", [](auto& s) { return s.AutomaticCalculation; }},
      {"[Editor]\nAutomatic=yes\n", [](auto& s) { return !s.AutomaticCalculation; }},
      // Section and key names in another case, CR LF lines and a second key line that is ignored.
      {"[window]\r\nwidth=1000\r\nWidth=1200\r\n", [](auto& s) { return s.Width == 1000; }},
      // The key "Editor" of [Window] is not the section [Editor].
      {"[Editor]\nEditor=900\n[Window]\nFontSize=20\n",
       [](auto& s) { return s.EditorWidth == 500 && s.FontSize == 11; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_TRUE(c.Holds(Loaded(c.Text)));
  }
}

TEST_F(ApplicationState, AnUnreadableFileGivesAllDefaults) {
  ::mkdir((Folder / "config").c_str(), 0777);
  ::mkdir(StateFile.c_str(), 0777); // a folder where the file should be
  TApplicationState state;
  // Leftovers of an earlier use of the same object: loading must overwrite them even when nothing
  // can be read.
  state.Width = 3;
  state.LastFile = "left over";
  LoadApplicationState(state);
  EXPECT_EQ(state.Width, 1440);
  EXPECT_EQ(state.LastFile, "");
  EXPECT_EQ(state.Zoom, 100);
}

TEST_F(ApplicationState, AFailedMoveRaisesItsMessageAndLeavesNoTemporaryFile) {
  ::mkdir((Folder / "config").c_str(), 0777);
  ::mkdir(StateFile.c_str(), 0777);
  WriteWhole(StateFile + "/keep", "x"); // a non-empty folder cannot be replaced by a file
  TApplicationState state;
  DefaultApplicationState(state);
  try {
    SaveApplicationState(state);
    FAIL() << "saved over a folder";
  } catch (const EApplicationStateError& error) {
    EXPECT_STREQ(error.what(), "Could not save application state.");
  }
  // The one entry is the blocking folder itself. A temporary file that survived the failed move
  // would appear as a second name.
  EXPECT_EQ(FolderEntries(Folder / "config"), std::vector<std::string>{"state.ini"});
}

TEST_F(ApplicationState, AFailedTemporaryFilePassesOnItsErrorAndKeepsTheOldFile) {
  // With a plain file in place of the folder, the save fails before there is anything to move,
  // unlike in the test above.
  WriteWhole(Folder / "config", "a file where the folder should be");
  TApplicationState state;
  DefaultApplicationState(state);
  try {
    SaveApplicationState(state);
    FAIL() << "saved into a file";
  } catch (const EApplicationStateError&) {
    // This handler has to come before the one for std::exception, which would otherwise also take
    // any error type derived from it and hide that the original error was replaced.
    FAIL() << "the write error was replaced";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()).find(Folder / "config"), std::string::npos) << error.what();
  }
  EXPECT_EQ(ReadWhole(Folder / "config"), "a file where the folder should be");
}

TEST_F(ApplicationState, AnOldFileIsReplacedWhole) {
  // The old content is longer than the new text, so writing over it without truncating would leave
  // a tail of x characters and fail the comparison.
  WriteWhole(Folder / "state.ini", std::string(5000, 'x'));
  Env.Set("ZIDAZIVAV_STATE_FILE", Folder / "state.ini");
  TApplicationState state;
  DefaultApplicationState(state);
  SaveApplicationState(state);
  EXPECT_EQ(ReadWhole(Folder / "state.ini"), DefaultText);
  EXPECT_EQ(FolderEntries(Folder.Path), (std::vector<std::string>{"state.ini"}));
}

TEST_F(ApplicationState, APathWithALineBreakIsNotRemembered) {
  TApplicationState state;
  DefaultApplicationState(state);
  // Written as it is, this path would end its line after "odd" and put a [Window] section with
  // Width=800 into the file. The path is dropped instead, so the width read back is still 1440 and
  // the other path is kept.
  state.LastWorkspace = "/home/u/odd\n[Window]\nWidth=800";
  state.LastFile = "/home/u/a.calc";
  SaveApplicationState(state);
  TApplicationState back;
  LoadApplicationState(back);
  EXPECT_EQ(back.LastWorkspace, "");
  EXPECT_EQ(back.LastFile, "/home/u/a.calc");
  EXPECT_EQ(back.Width, 1440);
}

// ---- The state in the main window -------------------------------------------------------

class WindowState : public ::testing::Test {
protected:
  void SetUp() override {
    // Has to come first: widgets need an application, and the first call also points
    // ZIDAZIVAV_STATE_FILE at a folder shared by all tests, which would undo the setting on the
    // next line.
    TestApplication();
    Env.Set("ZIDAZIVAV_STATE_FILE", Folder / "state/state.ini");
    ::mkdir((Folder / "state").c_str(), 0777);
    ::mkdir((Folder / "work").c_str(), 0777);
    WriteWhole(Folder / "work/a.calc", "# A\n");
    WriteWhole(Folder / "work/b.calc", "---\ntitle: \"T\"\n---\nfour\nfive five\n>>\nx = 1\n<<\n");
  }

  // Remembers b.calc, although a.calc is the first document of the folder, so a test can tell
  // reopening from falling back to the first document. The text in extra must begin with its own
  // section header, or its keys would land in [Files].
  void WriteState(const std::string& extra) {
    WriteWhole(Folder / "state/state.ini", "[Files]\nWorkspace=" + (Folder / "work/") + "\nCurrent=" +
                                               (Folder / "work/b.calc") + "\n" + extra);
  }

  TTestFolder Folder;
  TTestEnvironment Env;
};

TEST_F(WindowState, TheRememberedDocumentReopensWhereTheUserLeftIt) {
  WriteState("[Window]\nWidth=800\nHeight=700\n"
             "[Editor]\nAutomatic=0\nSubstitution=0\nHideSettings=1\nCaretX=3\nCaretY=5\nTopLine=2\n"
             "[Preview]\nSinglePage=1\nPage=4\nZoomMode=0\nZoom=150\nQuality=2\n");
  TCalcForm form(QStringList{});
  EXPECT_EQ(form.WorkspaceFolder, Folder / "work/");
  EXPECT_EQ(form.FileName, Folder / "work/b.calc");
  int line = -1, index = -1;
  form.Editor->getCursorPosition(&line, &index);
  EXPECT_EQ(line, 4);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(form.RequestedPage, 4);
  EXPECT_FALSE(form.AutomaticCheck->isChecked());
  EXPECT_FALSE(form.SubstitutionCheck->isChecked());
  EXPECT_TRUE(form.HideSettingsCheck->isChecked());
  EXPECT_TRUE(form.SinglePageCheck->isChecked());
  EXPECT_EQ(form.FitMode, pzManual);
  EXPECT_EQ(form.Zoom, 150);
  EXPECT_EQ(form.QualityCombo->currentIndex(), 2);
  EXPECT_EQ(form.geometry().size(), QSize(800, 700)); // a size that fits the test screen
  EXPECT_FALSE(form.Loading);
  // The front matter is folded below its opening line.
  EXPECT_FALSE(form.Editor->SendScintilla(QsciScintillaBase::SCI_GETLINEVISIBLE, 1UL));
  EXPECT_TRUE(form.Editor->SendScintilla(QsciScintillaBase::SCI_GETLINEVISIBLE, 3UL));
}

TEST_F(WindowState, AnArgumentKeepsTheRememberedDocumentClosed) {
  WriteState("[Editor]\nCaretY=5\n[Preview]\nPage=4\n");
  for (const std::string& argument : {Folder / "work", Folder / "missing.txt"}) {
    SCOPED_TRACE(argument);
    TCalcForm form(QStringList{QString::fromStdString(argument)});
    EXPECT_EQ(form.WorkspaceFolder, Folder / "work/");
    // A named file that cannot be opened is reported, and no other document takes its place.
    EXPECT_EQ(form.FileName, argument == Folder / "work" ? Folder / "work/a.calc" : std::string());
    // The remembered page belongs to the remembered document, so another document, or none, starts
    // at page 1 instead of 4.
    EXPECT_EQ(form.RequestedPage, 1);
  }
  // A remembered document that is gone: the first document of the remembered workspace.
  ::unlink((Folder / "work/b.calc").c_str());
  TCalcForm form(QStringList{});
  EXPECT_EQ(form.FileName, Folder / "work/a.calc");
  EXPECT_EQ(form.RequestedPage, 1);
}

TEST_F(WindowState, APositionOffTheDesktopIsCentredInTheWorkArea) {
  WriteState("[Window]\nLeft=99999\nTop=10\nWidth=1200\nHeight=600\n");
  TCalcForm form(QStringList{});
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  // On a work area 1600 wide the left edge is (1600 - 1200) / 2 = 200 from its border. On one 800
  // wide the result would be -200, which is raised to 0 so that the window's left edge stays
  // visible. Top is centred as well, although its stored value 10 was usable.
  EXPECT_EQ(form.State.Left, work.left() + std::max(0, (work.width() - 1200) / 2));
  EXPECT_EQ(form.State.Top, work.top() + std::max(0, (work.height() - 600) / 2));
  EXPECT_EQ(form.geometry().topLeft(), QPoint(form.State.Left, form.State.Top));
}

TEST_F(WindowState, ClosingTheWindowStoresItsState) {
  TCalcForm form(QStringList{QString::fromStdString(Folder / "work")});
  form.Editor->setText("one\ntwo\nthree three\n");
  // Setting the text counts as an edit; with the flag cleared, the close query has no unsaved
  // change to ask about.
  form.Modified = false;
  form.Editor->setCursorPosition(2, 4);
  form.SinglePageCheck->setChecked(true);
  form.AutomaticCheck->setChecked(false);
  form.DarkEditorCheck->setChecked(true);
  form.QualityCombo->setCurrentIndex(0);
  form.Zoom = 137.5;
  form.FitMode = pzPage;
  form.RequestedPage = 3;
  bool canClose = false;
  // The query itself stores the state, so the file can be read right after it, without the window
  // being closed.
  form.FormCloseQuery(canClose);
  EXPECT_TRUE(canClose);
  TApplicationState saved;
  LoadApplicationState(saved);
  EXPECT_EQ(saved.LastWorkspace, Folder / "work/");
  EXPECT_EQ(saved.LastFile, Folder / "work/a.calc");
  EXPECT_EQ(saved.CaretX, 5);
  EXPECT_EQ(saved.CaretY, 3);
  EXPECT_EQ(saved.TopLine, form.Editor->firstVisibleLine() + 1);
  EXPECT_TRUE(saved.SinglePage);
  EXPECT_FALSE(saved.AutomaticCalculation);
  EXPECT_TRUE(saved.DarkEditor);
  EXPECT_EQ(saved.Quality, 0);
  EXPECT_EQ(saved.Zoom, 137.5);
  EXPECT_EQ(saved.FitMode, 2);
  EXPECT_EQ(saved.Page, 3);
  EXPECT_EQ(saved.Width, form.geometry().width());
  EXPECT_FALSE(saved.Maximized);
}

TEST_F(WindowState, AMaximisedWindowStoresItsNormalBounds) {
  WriteState("[Window]\nLeft=0\nTop=30\nWidth=800\nHeight=650\nMaximized=1\n");
  TCalcForm form(QStringList{});
  EXPECT_TRUE(form.windowState() & Qt::WindowMaximized);
  form.show();
  QCoreApplication::processEvents();
  TApplicationState state;
  form.CollectApplicationState(state);
  EXPECT_TRUE(state.Maximized);
  // The stored size is the one the window returns to when it is restored. Storing the maximised
  // size would lose the user's own size at the next start.
  EXPECT_EQ(state.Width, 800);
  EXPECT_EQ(state.Height, 650);
}

TEST_F(WindowState, AStateThatCannotBeSavedIsReportedInTheStatusLineAndABox) {
  TCalcForm form(QStringList{QString::fromStdString(Folder / "work")});
  form.show();
  // An empty file stands where the state file's folder should be, so the save in the close query
  // must fail.
  WriteWhole(Folder / "blocked", "");
  Env.Set("ZIDAZIVAV_STATE_FILE", Folder / "blocked/state.ini");
  // The window is about to go, so the message also waits in a box (the window's own).
  std::vector<std::string> boxes;
  // Has to be armed before the query: the modal box blocks that call, and only the box's own event
  // loop runs this timer. It records the text and then accepts the box, without which the test
  // would hang.
  QTimer::singleShot(0, [&boxes] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    boxes.push_back(box->text().toStdString());
    SaveScreenshot(*box, "state-not-saved.png");
    box->accept();
  });
  bool canClose = false;
  form.FormCloseQuery(canClose);
  // A failed save is reported but does not keep the window open.
  EXPECT_TRUE(canClose);
  const std::string status = form.StatusLabel->text().toStdString();
  EXPECT_EQ(status.rfind("Could not save application state: ", 0), 0u) << status;
  // Proves that exactly one box appeared, with the same text as the status line.
  EXPECT_EQ(boxes, std::vector<std::string>{status});
}

TEST_F(WindowState, TheWindowIsKeptOnTheScreen) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // The first two cases shrink a window that is too large. The third starts 150 pixels before the
  // right and bottom edges and keeps its size but moves back: in an area of 1600 x 900 it goes
  // from 1450, 750 to 800, 300.
  const struct {
    std::string Window;
    QRect Expected; // relative to the available area; a zero size stands for the whole area's
  } cases[] = {
      {"Left=0\nTop=0\nWidth=800\nHeight=20000\n", QRect(0, 0, 800, 0)},
      {"Left=-1\nTop=-1\nWidth=16000\nHeight=10000\n", QRect(0, 0, 0, 0)},
      {"Left=" + std::to_string(area.width() - 150) + "\nTop=" + std::to_string(area.height() - 150) +
           "\nWidth=800\nHeight=600\n",
       QRect(area.width() - 800, area.height() - 600, 800, 600)},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Window);
    ++n;
    WriteState("[Window]\n" + c.Window);
    TCalcForm form(QStringList{});
    QRect expected = c.Expected.translated(area.topLeft());
    // Replaces the zero that stands for the full extent, which is known only at run time.
    if (expected.width() == 0) expected.setWidth(area.width());
    if (expected.height() == 0) expected.setHeight(area.height());
    EXPECT_EQ(form.geometry(), expected);
    EXPECT_TRUE(area.contains(form.geometry()));
    {
      // The window within the screen, drawn for a look.
      form.show();
      QCoreApplication::processEvents();
      QImage screen(area.size(), QImage::Format_RGB32);
      screen.fill(QColor(0x30, 0x30, 0x60));
      QPainter painter(&screen);
      // The image covers only the available area, so the window's desktop position is made
      // relative to the corner of that area.
      painter.drawPixmap(form.geometry().topLeft() - area.topLeft(), form.grab());
      painter.end();
      SaveScreenshot(screen, "window-on-the-screen-" + std::to_string(n) + ".png");
    }
  }
}

} // namespace
