// The table template folder: names, reading limits, saves that never replace, guarded updates.
#include "dialogs/TableTemplates.h"
#include "DialogTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Missing parent folders are created, so tests may write into Folder before anything else has made
// it. An existing file is truncated and rewritten in place, keeping its inode and hard links.
// Binary mode leaves \r\n and bare \r exactly as the cases spell them.
void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}


// Sets an environment variable for the life of the object and restores the old value.
class TScopedEnv {
public:
  // The old value is copied before setenv or unsetenv runs, because the pointer from getenv may
  // not survive a change to the environment. A null value means the variable is removed for the
  // scope.
  TScopedEnv(const char* name, const char* value) : Name(name) {
    if (const char* old = std::getenv(name)) Old = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~TScopedEnv() {
    if (Old)
      ::setenv(Name.c_str(), Old->c_str(), 1);
    else
      ::unsetenv(Name.c_str());
  }

private:
  std::string Name;
  // Without a value the variable was not set at all, which differs from being set to an empty
  // string; the destructor then unsets it.
  std::optional<std::string> Old;
};

// Equal captions give equal tables, so a test can call this again to build the expected Markdown
// instead of keeping the first table. Row 0 holds the headings, and the right alignment of column
// 1 gives the round trip something beyond cell text to preserve.
TMarkdownTable SampleTable(const std::string& caption) {
  TMarkdownTable table;
  table.SetSize(3, 2);
  table.SetCell(0, 0, "Section");
  table.SetCell(0, 1, "Area");
  table.SetCell(1, 0, "IPE 200");
  table.SetCell(1, 1, "28.5 cm2");
  table.SetCell(2, 0, "HEA 100");
  table.SetCell(2, 1, "21.2 cm2");
  table.Alignments[1] = "right";
  table.Caption = caption;
  return table;
}

// Each test works in its own temporary directory. Folder is only a path below it and does not
// exist after SetUp, so the first save or WriteFile has to create it.
class TableTemplatesTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/table-templates-XXXXXX";
    // mkdtemp replaces the X characters inside pattern, so the array must be writable and Dir can
    // be taken from it only afterwards.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    Dir = pattern;
    Folder = (Dir / "tables").string();
  }
  void TearDown() override { fs::remove_all(Dir); }

  // Lists every name in Folder, hidden files and other extensions included, so a leftover
  // temporary file makes the comparison fail. The iteration order is unspecified, hence the sort;
  // '-' sorts before '.', which puts "steel-sections-2.calc" ahead of "steel-sections.calc".
  // Throws if Folder does not exist.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path Dir;
  std::string Folder;
};

// A run of other characters becomes one dash, and dashes at either end are dropped: "Load cases
// (ULS)" gives "load-cases-uls". Bytes outside ASCII count as separators, so the two bytes in the
// "Ma...e" case leave "ma-e", and a description with nothing usable becomes "table". That literal
// is split before the e because the hex escape would otherwise swallow it. Stems end at 60
// characters.
TEST(TableTemplateSlug, FollowsTheDescription) {
  const struct {
    std::string Description;
    std::string Stem;
  } cases[] = {
      {"Load cases (ULS)", "load-cases-uls"},
      {"Steel sections", "steel-sections"},
      {"Steel sections!!", "steel-sections"},
      {"  --Beam 2--  ", "beam-2"},
      {"\xC3\x84\xC3\x96\xC3\x9C", "table"},
      {"Ma\xC3\x9F" "e", "ma-e"},
      {"", "table"},
      {std::string(100, 'A'), std::string(60, 'a')},
      // The stem is full before the separator could be dropped again.
      {std::string(59, 'b') + " tail", std::string(59, 'b')},
  };
  for (const auto& c : cases) EXPECT_EQ(TableTemplateSlug(c.Description), c.Stem) << c.Description;
}

TEST_F(TableTemplatesTest, SavesNeverReplaceAndNumberTheName) {
  const TMarkdownTable table = SampleTable("Steel sections");
  const std::string first = SaveTableTemplate(table, Folder);
  const std::string second = SaveTableTemplate(table, Folder);
  EXPECT_EQ(first, Folder + "/steel-sections.calc");
  // Numbering starts at 2, since the plain name counts as the first.
  EXPECT_EQ(second, Folder + "/steel-sections-2.calc");
  EXPECT_EQ(ReadFile(first), table.ToMarkdown());
  EXPECT_EQ(ReadFile(second), table.ToMarkdown());
  // No temporary file stays behind.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"steel-sections-2.calc", "steel-sections.calc"}));

  std::unique_ptr<TMarkdownTable> back = ReadTableTemplate(first);
  EXPECT_EQ(back->ToMarkdown(), table.ToMarkdown());
  // A template has no place in a document, so the table read back carries -1 for both lines.
  EXPECT_EQ(back->StartLine, -1);
  EXPECT_EQ(back->EndLine, -1);
}

TEST_F(TableTemplatesTest, SaveCreatesTheFolderAndNeedsADescription) {
  const std::string nested = (Dir / "a" / "b" / "tables").string();
  EXPECT_EQ(SaveTableTemplate(SampleTable("Timber"), nested), nested + "/timber.calc");

  // A caption of blanks or tabs counts as no description, although the slug alone would have
  // fallen back to "table".
  for (const std::string caption : {"", "   ", "\t"})
    EXPECT_EQ(MessageOf([&] { SaveTableTemplate(SampleTable(caption), Folder); }),
              "Enter a table description before saving a template.");

  // A regular file stands where a parent folder would be needed, so creating the folder must fail
  // whatever the user's permissions are.
  WriteFile(Dir / "file", "x");
  EXPECT_EQ(MessageOf([&] { SaveTableTemplate(SampleTable("Timber"), (Dir / "file" / "sub").string()); }),
            "Could not create the table template folder.");
}

TEST_F(TableTemplatesTest, SaveTakesTheFirstFreeNumber) {
  WriteFile(fs::path(Folder) / "steel-sections.calc", "mine");
  WriteFile(fs::path(Folder) / "steel-sections-2.calc", "mine too");
  // A dangling link holds its name as well.
  fs::create_symlink(Dir / "nowhere", fs::path(Folder) / "steel-sections-3.calc");
  // The plain name, -2 and -3 are taken, so 4 is the first free number.
  EXPECT_EQ(SaveTableTemplate(SampleTable("Steel sections"), Folder), Folder + "/steel-sections-4.calc");
  EXPECT_EQ(ReadFile(fs::path(Folder) / "steel-sections.calc"), "mine");
  // Writing through the dangling link would have created its target, so the target's absence shows
  // the link was not followed.
  EXPECT_FALSE(fs::exists(Dir / "nowhere"));
}

TEST_F(TableTemplatesTest, ReadSkipsCommentsAndChecksTheFirstOtherLine) {
  const struct {
    std::string Content;
    // The row number in the last message counts the separator line: heading 1, separator 2, and
    // the short data row 3.
    std::string Error;  // empty: read
  } cases[] = {
      {"| a | b |\n| --- | --- |\n| 1 | 2 |\n", ""},
      {"\xEF\xBB\xBF| a | b |\r\n| --- | --- |\r\n| 1 | 2 |\r\n: Spans\r\n", ""},
      {"% saved by hand\n\n   % indented comment\n\t\n| a | b |\n| --- | --- |\n", ""},
      {"| a | b |\r| --- | --- |\r| 1 | 2 |", ""},
      {"Some prose first.\n| a | b |\n| --- | --- |\n", "The template must contain a Markdown table."},
      {"", "The template must contain a Markdown table."},
      {"% only a comment\n\n", "The template must contain a Markdown table."},
      {"| a | b |\nno separator\n", "The template must contain a Markdown table."},
      {"| a | b |\n| --- | --- |\n| 1 |\n", "Table row 3 has 1 cells; expected 2."},
  };
  for (const auto& c : cases) {
    WriteFile(fs::path(Folder) / "t.calc", c.Content);
    // When the read throws, the lambda ends there, so the two cell checks run only for readable
    // content.
    const std::string message = MessageOf([&] {
      std::unique_ptr<TMarkdownTable> table = ReadTableTemplate(Folder + "/t.calc");
      EXPECT_EQ(table->ColCount(), 2);
      EXPECT_EQ(table->GetCell(0, 1), "b");
    });
    EXPECT_EQ(message, c.Error.empty() ? "(no error)" : c.Error) << c.Content;
  }
}

TEST_F(TableTemplatesTest, ReadLimitIsOneMegabyte) {
  // The padding goes into a comment line after a blank line, so it adds size but no table rows.
  // The prefix is 26 bytes long and the x characters fill the file to exactly the limit, which is
  // still accepted; one byte more is refused.
  std::string content = "| a | b |\n| --- | --- |\n\n%";
  content += std::string(TableTemplateSizeLimit - content.size(), 'x');
  WriteFile(fs::path(Folder) / "t.calc", content);
  EXPECT_EQ(ReadTableTemplate(Folder + "/t.calc")->ColCount(), 2);
  WriteFile(fs::path(Folder) / "t.calc", content + "x");
  EXPECT_EQ(MessageOf([&] { ReadTableTemplate(Folder + "/t.calc"); }), "Table template exceeds 1 MB.");
}

TEST_F(TableTemplatesTest, SymbolicLinksAreNeverTakenForTemplates) {
  const std::string target = SaveTableTemplate(SampleTable("Steel sections"), Folder);
  const std::string outside = (Dir / "outside.calc").string();
  WriteFile(outside, SampleTable("Outside").ToMarkdown());
  const std::string link = Folder + "/linked.calc";
  // The link sits in the template folder with the right extension, so only its file type can be
  // the reason for refusing it.
  fs::create_symlink(outside, link);

  EXPECT_EQ(MessageOf([&] { ReadTableTemplate(link); }), "Choose a regular table template file.");
  EXPECT_EQ(MessageOf([&] { UpdateTableTemplate(SampleTable("Changed"), link, Folder); }),
            "Choose a regular table template file.");
  EXPECT_EQ(MessageOf([&] { RenameTableTemplate(link, Folder, "Changed"); }),
            "Choose a regular table template file.");
  EXPECT_EQ(ReadFile(outside), SampleTable("Outside").ToMarkdown());

  std::vector<std::string> descriptions, files, errors;
  ListTableTemplates(Folder, descriptions, files, errors);
  EXPECT_EQ(files, (std::vector<std::string>{target}));
  // The listing passes over a link silently, whereas other unreadable entries are reported as
  // errors.
  EXPECT_TRUE(errors.empty());

  // Deleting a link removes the link, never what it points to.
  DeleteTableTemplate(link, Folder);
  // is_symlink looks at the entry itself, while exists would follow it to the target.
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(outside));
}

TEST_F(TableTemplatesTest, UpdateReplacesTheContentAndKeepsNameAndPermissions) {
  const std::string path = SaveTableTemplate(SampleTable("Steel sections"), Folder);
  // chmod is not reduced by the umask, so the mode before the update is exactly 0640.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  TMarkdownTable changed = SampleTable("Steel sections");
  changed.SetSize(4, 3);
  changed.SetCell(3, 2, "new");
  changed.FixedCols = 1;
  changed.Widths[0] = "220";
  // The table differs in size, fixed columns and widths, so the new file length differs too and no
  // part of the old content may remain.
  UpdateTableTemplate(changed, path, Folder);
  EXPECT_EQ(ReadFile(path), changed.ToMarkdown());
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"steel-sections.calc"}));
}

// An update is written as Save writes a document: a template with a second hard link keeps both
// names on the one file, which holds the new table.
TEST_F(TableTemplatesTest, UpdateKeepsHardLinksTogether) {
  const std::string path = SaveTableTemplate(SampleTable("Steel sections"), Folder);
  fs::create_hard_link(path, Dir / "second-name.calc");
  ::setenv("XDG_STATE_HOME", (Dir / "state").c_str(), 1); // the copy of an in-place write goes there
  UpdateTableTemplate(SampleTable("Mine"), path, Folder);
  EXPECT_EQ(ReadFile(path), SampleTable("Mine").ToMarkdown());
  // Reading through the second name shows which file was written: a new file renamed over path
  // would have left the old table here.
  EXPECT_EQ(ReadFile((Dir / "second-name.calc").string()), SampleTable("Mine").ToMarkdown());
}

TEST_F(TableTemplatesTest, UpdateRefusesATemplateChangedMeanwhile) {
  const std::string path = SaveTableTemplate(SampleTable("Steel sections"), Folder);
  const std::string original = ReadFile(path);
  const std::string other = SampleTable("Written by another program").ToMarkdown();

  const struct {
    std::string Name;
    // Passed to UpdateTableTemplate as its last argument and run during the update, to stand in
    // for another program touching the file at that moment.
    std::function<void()> Change;
    // Empty means the exact content is not compared; the case then only requires that the refused
    // table was not written.
    std::string Left;  // content of the template afterwards
  } cases[] = {
      {"rewritten", [&] { WriteFile(path, other); }, other},
      {"replaced by a new file",
       [&] {
         // The new file has the same bytes as the old one, so comparing content would not notice
         // the swap. It is built outside Folder but on the same file system, as rename requires.
         WriteFile(Dir / "new.calc", original);
         fs::rename(Dir / "new.calc", path);
       },
       original},
      // Same size, same second: only the nanoseconds of the time tell.
      {"same size in the same second",
       [&] {
         // The times must be taken before WriteFile, which moves the modification time.
         struct stat st {};
         ::stat(path.c_str(), &st);
         std::string same = original;
         // Picks a letter that differs from the one present, so the content really changes while
         // its length stays the same.
         same[2] = same[2] == 'X' ? 'Y' : 'X';
         WriteFile(path, same);
         timespec times[2] = {st.st_atim, st.st_mtim};
         // The modulo keeps the value in range without touching the seconds: 999999999 becomes 0
         // in the same second, still different from the original time.
         times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
         ::utimensat(AT_FDCWD, path.c_str(), times, 0);
       },
       ""},
  };
  for (const auto& c : cases) {
    // Every case starts from the original content, whatever the previous one left behind.
    WriteFile(path, original);
    EXPECT_EQ(MessageOf([&] { UpdateTableTemplate(SampleTable("Mine"), path, Folder, c.Change); }),
              "The table template changed on disk. Reload it before updating.")
        << c.Name;
    if (!c.Left.empty()) {
      EXPECT_EQ(ReadFile(path), c.Left) << c.Name;
    }
    EXPECT_NE(ReadFile(path), SampleTable("Mine").ToMarkdown()) << c.Name;
    EXPECT_EQ(Entries(), (std::vector<std::string>{"steel-sections.calc"})) << c.Name;
  }

  // A template deleted during the update must not come back, and the refused update must leave no
  // temporary file either.
  EXPECT_EQ(MessageOf([&] { UpdateTableTemplate(SampleTable("Mine"), path, Folder, [&] { fs::remove(path); }); }),
            "The table template changed on disk. Reload it before updating.");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(Entries().empty());
}

TEST_F(TableTemplatesTest, UpdateAndDeleteStayInTheTemplateFolder) {
  const std::string path = SaveTableTemplate(SampleTable("Steel sections"), Folder);
  WriteFile(Dir / "elsewhere.calc", SampleTable("Elsewhere").ToMarkdown());
  WriteFile(fs::path(Folder) / "notes.txt", SampleTable("Notes").ToMarkdown());
  WriteFile(fs::path(Folder) / "sub" / "deep.calc", SampleTable("Deep").ToMarkdown());
  // In order: another folder, a wrong extension, a subfolder, a path that climbs out through "..",
  // and a name without extension. The last file does not exist, yet the folder message is
  // expected, so the name is checked before existence.
  const std::string outsidePaths[] = {(Dir / "elsewhere.calc").string(), Folder + "/notes.txt",
                                      Folder + "/sub/deep.calc", Folder + "/sub/../../elsewhere.calc",
                                      Folder + "/steel-sections"};
  for (const std::string& p : outsidePaths) {
    EXPECT_EQ(MessageOf([&] { UpdateTableTemplate(SampleTable("X"), p, Folder); }),
              "Choose a template from the table folder.")
        << p;
    EXPECT_EQ(MessageOf([&] { DeleteTableTemplate(p, Folder); }), "Choose a template from the table folder.") << p;
  }
  EXPECT_TRUE(fs::exists(Dir / "elsewhere.calc"));

  // The folder may be written differently; the extension in any case.
  WriteFile(fs::path(Folder) / "UPPER.CALC", SampleTable("Upper").ToMarkdown());
  // "/./" and the trailing slash have to be normalised away before the two folders compare equal.
  UpdateTableTemplate(SampleTable("Upper 2"), Folder + "/./UPPER.CALC", Folder + "/");
  EXPECT_EQ(ReadTableTemplate(Folder + "/UPPER.CALC")->Caption, "Upper 2");

  EXPECT_EQ(MessageOf([&] { UpdateTableTemplate(SampleTable(" "), path, Folder); }),
            "Enter a table description before updating a template.");
  EXPECT_EQ(MessageOf([&] { UpdateTableTemplate(SampleTable("X"), Folder + "/gone.calc", Folder); }),
            "The selected table template no longer exists. Reload the list.");
  // The current content must read as a table before it may be replaced, so a file holding
  // something else keeps its text.
  WriteFile(fs::path(Folder) / "broken.calc", "prose");
  EXPECT_EQ(MessageOf([&] { UpdateTableTemplate(SampleTable("X"), Folder + "/broken.calc", Folder); }),
            "The template must contain a Markdown table.");
  EXPECT_EQ(ReadFile(fs::path(Folder) / "broken.calc"), "prose");
  // A directory can carry the extension and pass the name check, so the file type needs a check of
  // its own.
  fs::create_directory(fs::path(Folder) / "dir.calc");
  EXPECT_EQ(MessageOf([&] { UpdateTableTemplate(SampleTable("X"), Folder + "/dir.calc", Folder); }),
            "Choose a regular table template file.");

  DeleteTableTemplate(path, Folder);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(MessageOf([&] { DeleteTableTemplate(path, Folder); }), "Could not delete the table template.");

  // "link/.." names the folder as written, not the parent of the link's target.
  fs::create_directories(Dir / "other" / "deeper");
  // The system would resolve "link/../x.calc" to other/x.calc, while the text of the path means
  // x.calc in Folder. Both files exist, so the checks below can tell which one was touched.
  fs::create_symlink(Dir / "other" / "deeper", fs::path(Folder) / "link");
  WriteFile(Dir / "other" / "x.calc", SampleTable("Other").ToMarkdown());
  WriteFile(fs::path(Folder) / "x.calc", SampleTable("Template").ToMarkdown());
  UpdateTableTemplate(SampleTable("Template 2"), Folder + "/link/../x.calc", Folder);
  EXPECT_EQ(ReadTableTemplate(Folder + "/x.calc")->Caption, "Template 2");
  DeleteTableTemplate(Folder + "/link/../x.calc", Folder);
  EXPECT_FALSE(fs::exists(fs::path(Folder) / "x.calc"));
  EXPECT_EQ(ReadFile(Dir / "other" / "x.calc"), SampleTable("Other").ToMarkdown());
}

TEST_F(TableTemplatesTest, RenameKeepsTheFileNameAndTheCells) {
  TMarkdownTable table = SampleTable("Steel sections");
  table.FixedCols = 1;
  table.Widths = {"200", "90"};
  const std::string path = SaveTableTemplate(table, Folder);
  // Each line break character turns into a space and the ends are trimmed, so "\r\n" between the
  // words leaves two spaces: "Timber  beams". The file keeps its name although the new description
  // would give another stem.
  RenameTableTemplate(path, Folder, "  Timber\r\nbeams\n ");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"steel-sections.calc"}));
  table.Caption = "Timber  beams";
  EXPECT_EQ(ReadFile(path), table.ToMarkdown());

  for (const std::string d : {"", "  ", "\r\n", "\n"})
    EXPECT_EQ(MessageOf([&] { RenameTableTemplate(path, Folder, d); }), "Enter a description for the table template.");
  EXPECT_EQ(ReadFile(path), table.ToMarkdown());
}

TEST_F(TableTemplatesTest, ListShowsReadableTemplatesAndNamesTheBrokenOnes) {
  WriteFile(fs::path(Folder) / "beta.calc", SampleTable("Beta table").ToMarkdown());
  WriteFile(fs::path(Folder) / "Alpha.calc", SampleTable("Alpha table").ToMarkdown());
  // With an empty caption the file name without its extension serves as the description.
  WriteFile(fs::path(Folder) / "no-caption.CALC", SampleTable("").ToMarkdown());
  WriteFile(fs::path(Folder) / "broken.calc", "Just prose.\n");
  WriteFile(fs::path(Folder) / ".hidden.calc", SampleTable("Hidden").ToMarkdown());
  WriteFile(fs::path(Folder) / "notes.txt", SampleTable("Notes").ToMarkdown());
  // A directory named like a template is neither listed nor reported, and the search does not go
  // down to inner.calc.
  WriteFile(fs::path(Folder) / "folder.calc" / "inner.calc", SampleTable("Inner").ToMarkdown());
  fs::create_symlink(fs::path(Folder) / "beta.calc", fs::path(Folder) / "link.calc");
  // Opening a pipe for reading normally blocks until a writer appears, so the listing has to
  // recognise the type without waiting on it; otherwise this test would hang.
  ASSERT_EQ(::mkfifo((Folder + "/pipe.calc").c_str(), 0600), 0);

  // The stale entries prove that the lists are cleared rather than appended to. Descriptions and
  // files run in parallel, index by index.
  std::vector<std::string> descriptions{"stale"}, files{"stale"}, errors{"stale"};
  ListTableTemplates(Folder, descriptions, files, errors);
  EXPECT_EQ(descriptions, (std::vector<std::string>{"Alpha table", "Beta table", "no-caption"}));
  EXPECT_EQ(files, (std::vector<std::string>{Folder + "/Alpha.calc", Folder + "/beta.calc",
                                             Folder + "/no-caption.CALC"}));
  EXPECT_EQ(errors, (std::vector<std::string>{"broken.calc: The template must contain a Markdown table.",
                                              "pipe.calc: Choose a regular table template file."}));

  // A folder that does not exist gives empty lists and no error.
  ListTableTemplates(Folder + "/missing", descriptions, files, errors);
  EXPECT_TRUE(descriptions.empty() && files.empty() && errors.empty());
}

class TableTemplatesFolderTest : public TableTemplatesTest {
protected:
  void SetUp() override {
    // The base must run first, because App is built from the Dir it creates.
    TableTemplatesTest::SetUp();
    // An installed-like layout: <app>/bin/zidazivav with the resources beside bin.
    App = Dir / "app";
    fs::create_directories(App / "bin");
    fs::create_directories(App / "examples");
    WriteFile(App / "tables" / "steel.calc", SampleTable("Steel").ToMarkdown());
    WriteFile(App / "tables" / "more" / "timber.Calc", SampleTable("Timber").ToMarkdown());
    WriteFile(App / "tables" / "readme.txt", "not a template");
    WriteFile(App / "tables" / ".hidden.calc", "hidden");
    // Only the path matters here; no program file is created.
    Exe = (App / "bin" / "zidazivav").string();
  }
  fs::path App;
  std::string Exe;
  // Both guards are members, so the variables are already unset when SetUp runs. A test that sets
  // one of them uses a local guard, which ends earlier and returns to this unset state.
  TScopedEnv NoUserTables{"ZIDAZIVAV_USER_TABLES", nullptr};
  TScopedEnv Data{"XDG_DATA_HOME", nullptr};
};

TEST_F(TableTemplatesFolderTest, EnvironmentFolderIsMadeAbsoluteAndNotSeeded) {
  const fs::path cwd = fs::current_path();
  // A relative value is resolved against the working directory, so the test moves to Dir to know
  // the result. The trailing slash of the value is dropped.
  fs::current_path(Dir);
  {
    TScopedEnv env("ZIDAZIVAV_USER_TABLES", "my/tables/");
    EXPECT_EQ(TableTemplatesFolder(Exe), (Dir / "my" / "tables").string());
  }
  // The working directory belongs to the whole process, and TearDown deletes Dir, so later tests
  // must not be left standing in it.
  fs::current_path(cwd);
  // The lookup only names a folder given by the environment: it neither creates it nor copies
  // templates there, although App has some.
  EXPECT_FALSE(fs::exists(Dir / "my"));
}

TEST_F(TableTemplatesFolderTest, UserFolderGetsTheMissingResourceTemplates) {
  TScopedEnv data("XDG_DATA_HOME", (Dir / "data").c_str());
  // The lookup itself creates the folder and copies the templates, keeping subfolders and taking
  // the extension in any case. Hidden files and other extensions are left out.
  const std::string folder = TableTemplatesFolder(Exe);
  EXPECT_EQ(folder, (Dir / "data" / "zidazivav" / "tables").string());
  EXPECT_EQ(ReadFile(folder + "/steel.calc"), SampleTable("Steel").ToMarkdown());
  EXPECT_TRUE(fs::exists(folder + "/more/timber.Calc"));
  EXPECT_FALSE(fs::exists(folder + "/readme.txt"));
  EXPECT_FALSE(fs::exists(folder + "/.hidden.calc"));

  // A changed template stays; a deleted one is back on the next lookup.
  WriteFile(folder + "/more/timber.Calc", "edited by the user");
  fs::remove(folder + "/steel.calc");
  EXPECT_EQ(TableTemplatesFolder(Exe), folder);
  EXPECT_EQ(ReadFile(folder + "/steel.calc"), SampleTable("Steel").ToMarkdown());
  EXPECT_EQ(ReadFile(folder + "/more/timber.Calc"), "edited by the user");
}

TEST_F(TableTemplatesFolderTest, RelativeDataHomeFallsBackToHome) {
  TScopedEnv data("XDG_DATA_HOME", "relative/data");
  // A relative XDG_DATA_HOME is ignored, so HOME decides and must point into Dir; otherwise the
  // copied templates would land in the real home directory.
  TScopedEnv home("HOME", (Dir / "home").c_str());
  EXPECT_EQ(TableTemplatesFolder(Exe), (Dir / "home" / ".local" / "share" / "zidazivav" / "tables").string());
}

TEST_F(TableTemplatesFolderTest, DevelopmentTreeEditsTheResourcesInPlace) {
  TScopedEnv data("XDG_DATA_HOME", (Dir / "data").c_str());
  // A src folder beside bin is the only difference from the installed layout, and it is enough to
  // select the resource tables themselves.
  fs::create_directories(App / "src");
  EXPECT_EQ(TableTemplatesFolder(Exe), (App / "tables").string());
  EXPECT_FALSE(fs::exists(Dir / "data"));
}

TEST_F(TableTemplatesFolderTest, WithoutResourcesNothingIsCopied) {
  TScopedEnv data("XDG_DATA_HOME", (Dir / "data").c_str());
  // The tables folder is still there with its templates, yet without examples beside it nothing is
  // copied and the user folder is only named, not created.
  fs::remove_all(App / "examples");
  EXPECT_EQ(TableTemplatesFolder(Exe), (Dir / "data" / "zidazivav" / "tables").string());
  EXPECT_FALSE(fs::exists(Dir / "data"));
}

TEST(ResourceTableTemplates, EveryShippedTemplateReads) {
  std::vector<std::string> descriptions, files, errors;
  ListTableTemplates(ZIDAZIVAV_SOURCE_DIR "/resources/tables", descriptions, files, errors);
  // A wrong path would also produce no errors, since a folder that does not exist lists as empty,
  // so the test insists on at least one template.
  EXPECT_FALSE(files.empty());
  // The streamed operand is evaluated only when the check fails, so front is not called on an
  // empty vector.
  EXPECT_TRUE(errors.empty()) << errors.front();
  // Each file must be named as a first save of its own caption would name it: "Steel sections"
  // belongs in steel-sections.calc.
  for (const std::string& f : files) EXPECT_EQ(TableTemplateSlug(ReadTableTemplate(f)->Caption) + ".calc",
                                               fs::path(f).filename().string());
}

}  // namespace
