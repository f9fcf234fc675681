// The function catalogue: built-ins, definitions and their errors, library folders, hostile files, saving.

#include "interpreter/FunctionLibrary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Tests the function catalogue from parsing a single definition up to loading and saving whole
// folders. TempFolder gives a test its own directory, WriteFile fills it with library files, and
// Load or LibraryDefinitions reads them back; DefinitionError and UserNames reduce the results to
// strings that are easy to compare. Load reads the system folder first and the user folder second,
// and a later definition replaces an earlier one of the same name, so the order of files and
// folders decides many expected values. ScopedEnv points the default folders at such a directory,
// and must be created after it so that the variables are restored before the directory goes.
class TempFolder {
public:
  TempFolder() {
    // mkdtemp writes the final name over the X characters, so it needs a buffer it may change.
    std::string pattern = (fs::temp_directory_path() / "zidazivav-lib-XXXXXX").string();
    Path = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    // The overload with an error code is used because a destructor must not throw while a failed
    // test is being unwound.
    fs::remove_all(Path, ec);
  }
  std::string Path;
};

// Creates the parent folders first, so tests can name nested files directly. Binary mode keeps the
// bytes as given, on which the exact file sizes depend.
void WriteFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// getline treats the newline as an end mark, so text ending in a newline gives no extra empty
// line, and line indexes match those in the test text.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  return lines;
}

// The line argument is the cursor's zero-based line. An empty result means that the definition was
// accepted.
std::string DefinitionError(const std::string& text, int line = 0) {
  int end = 0;
  try {
    ParseFunctionDefinition(Lines(text), line, end);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Keeps the catalogue's order, so a comparison also checks the order of loading and replacing.
std::vector<std::string> UserNames(const TFunctionCatalog& catalog) {
  std::vector<std::string> names;
  for (const auto& e : catalog.Entries)
    if (e->IsUserFunction) names.push_back(e->Name);
  return names;
}

// Changes the environment of the whole process until the end of the scope, so no other thread may
// be reading it when an object is made or destroyed.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const std::string& value) : Name(name) {
    const char* old = std::getenv(name);
    HadOld = old != nullptr;
    // Copied before setenv, which may invalidate the pointer from getenv.
    if (old) Old = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (HadOld)
      ::setenv(Name, Old.c_str(), 1);
    else
      ::unsetenv(Name);
  }

private:
  // Only the pointer is kept, so the name must live as long as the object; the tests pass
  // literals.
  const char* Name;
  // Tells a variable that was empty from one that was not set, which has to be removed again.
  bool HadOld = false;
  std::string Old;
};

}  // namespace

TEST(FunctionLibrary, BuiltinCatalogue) {
  TFunctionCatalog catalog;
  catalog.Load("", "");
  // A new built-in changes this count, and possibly the count of categories below and the last
  // entry.
  ASSERT_EQ(catalog.Entries.size(), 113u);
  // Only categories of user functions are listed here; the built-ins carry theirs in their
  // entries.
  EXPECT_EQ(catalog.Categories, std::vector<std::string>{"User functions"});
  EXPECT_TRUE(catalog.Errors.empty());
  std::vector<std::string> categories;
  for (const auto& e : catalog.Entries) {
    EXPECT_FALSE(e->IsUserFunction);
    EXPECT_TRUE(e->Definition.empty() && e->FileName.empty());
    EXPECT_FALSE(e->Description.empty()) << e->Name;
    if (std::find(categories.begin(), categories.end(), e->Category) == categories.end())
      categories.push_back(e->Category);
  }
  EXPECT_EQ(categories.size(), 14u);
  EXPECT_EQ(catalog.Entries.front()->Name, "abs");
  EXPECT_EQ(catalog.Entries.back()->Name, "false");
  const TFunctionEntry* log = catalog.FindEntry("log");
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->Signature, "log(x)");
  EXPECT_EQ(log->Description, "log: Natural logarithm. The argument must be positive and dimensionless.");
  EXPECT_EQ(log->Category, "Arithmetic");
  ASSERT_NE(catalog.FindEntry("colorbar"), nullptr);
  EXPECT_EQ(catalog.FindEntry("colorbar")->Signature, "colorbar on");
  EXPECT_EQ(catalog.FindEntry("polyout")->Signature, "polyout(p, \"x\")");
  EXPECT_EQ(catalog.FindEntry("pi")->Category, "Constants");
  EXPECT_EQ(catalog.FindEntry("figure")->Category, "Plotting");
  EXPECT_EQ(catalog.FindEntry("Sin"), nullptr);
}

TEST(FunctionLibrary, ParsesDefinitions) {
  int end = -1;
  // The cursor is on index 3. The description is gathered from the comments above it, across the
  // blank line, and the >> and << marks are dropped.
  auto anon = ParseFunctionDefinition(Lines("% Area of a circle\n\n% of diameter D\n>> A_c = @(D) pi*D^2/4; <<"), 3, end);
  EXPECT_EQ(end, 3);
  EXPECT_EQ(anon->Name, "A_c");
  EXPECT_EQ(anon->Signature, "A_c(D)");
  EXPECT_EQ(anon->Definition, "A_c = @(D) pi*D^2/4;");
  EXPECT_EQ(anon->Description, "Area of a circle of diameter D");
  EXPECT_EQ(anon->Category, "User functions");
  EXPECT_TRUE(anon->IsUserFunction);
  EXPECT_TRUE(anon->FileName.empty());

  // Of two trailing parts the first, kN, is a unit and the second is the description. In the next
  // case the only part is not a unit, so it becomes the description.
  auto tail = ParseFunctionDefinition(Lines("f = @() 1 % kN % Unit load"), 0, end);
  EXPECT_EQ(tail->Signature, "f()");
  EXPECT_EQ(tail->Description, "Unit load");
  EXPECT_EQ(ParseFunctionDefinition(Lines("f = @(x) x % just text"), 0, end)->Description, "just text");

  const std::string block =
      "function r = clamp(x, lo, hi)\n"
      "  r = x;\n"
      "  if x < lo\n"
      "    r = lo;\n"
      "  end\n"
      "  for k = 1:2\n"
      "  endfor\n"
      "end\n"
      "after = 1\n";
  auto fn = ParseFunctionDefinition(Lines(block), 0, end);
  // The first end closes the if and endfor closes the loop, so the function ends with the last
  // end, at index 7, and the line after it stays outside.
  EXPECT_EQ(end, 7);
  EXPECT_EQ(fn->Name, "clamp");
  EXPECT_EQ(fn->Signature, "clamp(x, lo, hi)");
  // The definition keeps its indentation and line breaks; the 1 takes off the newline before
  // "after".
  EXPECT_EQ(fn->Definition, block.substr(0, block.find("after") - 1));
}

TEST(FunctionLibrary, DefinitionErrors) {
  struct Case {
    std::string text;
    std::string message;
  };
  // In the case with an if, the only end closes the if and leaves the function open. Names are
  // refused for different reasons with different texts: units and pi, other built-ins, keywords,
  // and names that are malformed or empty.
  const Case cases[] = {
      {"x = 5", "Place the cursor on name = @(x) expression."},
      {"=5", "Use name = @(x) expression or function result = name(x)."},
      {"plot(x)", "Use name = @(x) expression or function result = name(x)."},
      {"f = @(x x", "The anonymous-function parameter list is incomplete."},
      {"f = @(x)  ;", "The function expression is empty."},
      {"function r = f x", "Use function result = name(arg1, arg2)."},
      {"function r = f(x) y", "Use function result = name(arg1, arg2)."},
      {"function r = (x)\nend", "Invalid name: "},
      {"function r = f(x)\n r = x;", "The function is missing endfunction or end."},
      {"function r = f(x)\n if x\n r = x;\n end", "The function is missing endfunction or end."},
      {"f = @(x, x) x", "Duplicate parameter: x"},
      {"f = @(m) m", "Reserved name: m"},
      {"f = @(a, 2b) a", "Invalid name: 2b"},
      {"f = @(a, ) a", "Invalid name: "},
      {"function [a, b] = f(x)\nend", "Invalid name: [a, b]"},
      {"function kN = f(x)\nend", "Reserved name: kN"},
      {"sin = @(x) x", "The name is reserved by a built-in function or constant: sin"},
      {"grid = @(x) x", "The name is reserved by a built-in function or constant: grid"},
      {"while = @(x) x", "The name is a reserved keyword: while"},
      {"pi = @(x) x", "Reserved name: pi"},
      {"f(x) = @(x) x", "Invalid name: f(x)"},
  };
  for (const Case& c : cases) EXPECT_EQ(DefinitionError(c.text), c.message) << c.text;
  // The text has one line, so index 1 is just past its end and -1 just before its start.
  EXPECT_EQ(DefinitionError("f = @(x) x", 1), "Place the cursor on a function definition.");
  EXPECT_EQ(DefinitionError("f = @(x) x", -1), "Place the cursor on a function definition.");
}

TEST(FunctionLibrary, LoadsLibraryFoldersWithCategories) {
  TempFolder system;
  TempFolder user;
  const std::string s = system.Path;
  WriteFile(s + "/beam.calc", "% Beam moment\n>>\nM = @(q, L) q*L^2/8\n<<\n");
  // One file with a header, a byte-order mark below it and two definition blocks; its extension is
  // in capitals and must still be recognised.
  WriteFile(s + "/b_second.CALC",
            "---\ntitle: \"Lib\"\n---\n\xEF\xBB\xBF% Description: First\n% line two\n>> hidden\n"
            "f = @(x) 2*x\n<<\n>>\nfunction r = gfun(x)\n  r = x;\nend\n<<\n");
  WriteFile(s + "/a_first.calc", "f = @(x) x\n");
  WriteFile(s + "/plain.calc", "x = 5\n");
  WriteFile(s + "/notes.txt", "g = @(x) x\n");
  WriteFile(s + "/.hidden.calc", "hid = @(x) x\n");
  WriteFile(s + "/Steel/Beams/deep.calc", "% Deep\nsteel_f = @(x) x\n");
  WriteFile(s + "/concrete/c.calc", "conc = @(x) x\n");
  WriteFile(user.Path + "/mine.calc", "% Mine\nf = @(y) y + 1\n");

  TFunctionCatalog catalog;
  catalog.Load(s, user.Path);
  // The plain assignment is reported under its file name and does not stop the other files. The
  // text file and the dot file are passed over without an error.
  EXPECT_EQ(catalog.Errors, std::vector<std::string>{"plain.calc: Place the cursor on name = @(x) expression."});
  // Sorted without regard to case, so concrete comes before Steel. Steel is listed although it has
  // no file of its own, only a subfolder.
  EXPECT_EQ(catalog.Categories, (std::vector<std::string>{"User functions", "User functions/concrete",
                                                          "User functions/Steel", "User functions/Steel/Beams"}));
  // b_second comes before beam, hence gfun before M. The f of the user folder replaces the system
  // ones and stands at the end, where it was loaded.
  EXPECT_EQ(UserNames(catalog), (std::vector<std::string>{"gfun", "M", "conc", "steel_f", "f"}));
  const TFunctionEntry* m = catalog.FindEntry("M");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Signature, "M(q, L)");
  EXPECT_EQ(m->Description, "Beam moment");
  EXPECT_EQ(m->Category, "User functions");
  // A one-line definition gets its closing semicolon even when the file has none.
  EXPECT_EQ(m->Definition, "M = @(q, L) q*L^2/8;");
  EXPECT_EQ(m->FileName, s + "/beam.calc");
  EXPECT_EQ(catalog.FindEntry("gfun")->Description, "");
  EXPECT_EQ(catalog.FindEntry("gfun")->Definition, "function r = gfun(x)\n  r = x;\nend");
  EXPECT_EQ(catalog.FindEntry("steel_f")->Category, "User functions/Steel/Beams");
  EXPECT_EQ(catalog.FindEntry("f")->Definition, "f = @(y) y + 1;");
  EXPECT_EQ(catalog.FindEntry("f")->Description, "Mine");

  // Without the user folder, the later file by name wins.
  catalog.Load(s, s);
  EXPECT_EQ(catalog.FindEntry("f")->Definition, "f = @(x) 2*x;");
  // The label "Description:" is dropped and the two comment lines are joined with a space.
  EXPECT_EQ(catalog.FindEntry("f")->Description, "First line two");
}

TEST(FunctionLibrary, HostileLibraryFilesNeitherHangNorLoad) {
  TempFolder lib;
  const std::string d = lib.Path;
  WriteFile(d + "/good.calc", "good = @(x) x\n");
  WriteFile(d + "/big.calc", "big = @(x) x\n" + std::string(1048576, '%'));
  // 15 characters of definition, the percent sign, 1048576 - 17 spaces and a newline make exactly
  // 1048576 bytes, the largest size still read.
  WriteFile(d + "/limit.calc", "limit = @(x) x\n%" + std::string(1048576 - 17, ' ') + "\n");
  ASSERT_EQ(fs::file_size(d + "/limit.calc"), 1048576u);
  // Opening a pipe for reading waits until something opens it for writing, so a loader that
  // treated it as an ordinary file would hang here.
  ASSERT_EQ(::mkfifo((d + "/pipe.calc").c_str(), 0600), 0);
  WriteFile(d + "/outside/target.calc", "linked = @(x) x\n");
  // Both links lead to a file that is also reached through its real folder, so following either
  // would load it a second time.
  fs::create_symlink(d + "/outside/target.calc", d + "/link.calc");
  fs::create_directory_symlink(d + "/outside", d + "/linkdir");
  std::string deep = d;
  // Builds a chain of 17 folders with one function in each, one level more than the loader
  // descends.
  for (int i = 1; i <= 17; ++i) {
    deep += "/L" + std::to_string(i);
    WriteFile(deep + "/f" + std::to_string(i) + ".calc", "deep" + std::to_string(i) + " = @(x) x\n");
  }

  TFunctionCatalog catalog;
  catalog.Load(d, "");
  // Just two errors: the pipe and the links are skipped silently. A file is reported by its name,
  // a folder that is too deep by its full path.
  EXPECT_EQ(catalog.Errors, (std::vector<std::string>{"big.calc: Library file exceeds 1 MB",
                                                      deep + ": subcategory depth exceeds 16."}));
  EXPECT_NE(catalog.FindEntry("good"), nullptr);
  EXPECT_NE(catalog.FindEntry("limit"), nullptr);
  EXPECT_NE(catalog.FindEntry("deep16"), nullptr);
  EXPECT_EQ(catalog.FindEntry("deep17"), nullptr);
  EXPECT_EQ(catalog.FindEntry("big"), nullptr);
  EXPECT_NE(catalog.FindEntry("linked"), nullptr);  // from outside/, not through the links
  EXPECT_EQ(catalog.FindEntry("linked")->Category, "User functions/outside");
  int linkedCount = 0;
  for (const auto& e : catalog.Entries) linkedCount += e->Name == "linked";
  EXPECT_EQ(linkedCount, 1);
}

TEST(FunctionLibrary, ChangedLibraryFilesAreReadAgain) {
  TempFolder lib;
  // Both folders are the same directory, yet each definition appears once in the result.
  ScopedEnv system("ZIDAZIVAV_SYSTEM_FUNCTIONS", lib.Path);
  ScopedEnv user("ZIDAZIVAV_USER_FUNCTIONS", lib.Path);
  WriteFile(lib.Path + "/a.calc", "fa = @(x) x\n");
  std::vector<TLibraryDefinition> defs = LibraryDefinitions();
  ASSERT_EQ(defs.size(), 1u);
  EXPECT_EQ(defs[0].Name, "fa");
  EXPECT_EQ(defs[0].Definition, "fa = @(x) x;");

  // One file changes and another is added between two calls in the same process, so results kept
  // from the first call must not hide either.
  WriteFile(lib.Path + "/a.calc", "fa = @(x) 2*x\nfb = @(y) y\n");
  WriteFile(lib.Path + "/sub/c.calc", "fa = @(z) z\n");
  defs = LibraryDefinitions();
  ASSERT_EQ(defs.size(), 2u);
  // Files of the folder itself come before those of its subfolder, whose fa replaces the first one
  // and so follows fb.
  EXPECT_EQ(defs[0].Name, "fb");
  EXPECT_EQ(defs[1].Name, "fa");
  EXPECT_EQ(defs[1].Definition, "fa = @(z) z;");
  EXPECT_EQ(SystemFunctionsDir(), lib.Path);
  EXPECT_EQ(UserFunctionsDir(), lib.Path);
}

TEST(FunctionLibrary, LibraryDefinitionsFromParallelThreads) {
  TempFolder lib;
  ScopedEnv system("ZIDAZIVAV_SYSTEM_FUNCTIONS", lib.Path);
  ScopedEnv user("ZIDAZIVAV_USER_FUNCTIONS", lib.Path);
  for (int i = 0; i < 8; ++i) WriteFile(lib.Path + "/f" + std::to_string(i) + ".calc", "fn" + std::to_string(i) + " = @(x) x\n");
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  // Four threads make 20 calls each, and a call counts only if it sees all 8 functions, which
  // gives 80. The count is atomic because the threads add to it at the same time.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int k = 0; k < 20; ++k) good += LibraryDefinitions().size() == 8;
    });
  // All threads end before the count is read and before the variables and the folder are put back.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(good.load(), 80);
}

TEST(FunctionLibrary, SavesUserFunctions) {
  TempFolder root;
  // Neither level exists yet; saving has to create both.
  const std::string folder = root.Path + "/new/functions";
  int end = 0;
  auto entry = ParseFunctionDefinition(Lines("slab_area = @(b, d) b*d"), 0, end);
  std::string file;
  SaveUserFunction(file, entry.get(), folder, "  Area of a\r\nrectangle \n", false);
  EXPECT_EQ(file, folder + "/slab_area.calc");
  // The description is trimmed, and CR and LF each become a space, hence the two spaces. On one
  // line it stays a single comment above the definition.
  EXPECT_EQ(ReadFile(file), ">>\n% Area of a  rectangle\nslab_area = @(b, d) b*d;\n<<\n");

  TFunctionCatalog catalog;
  catalog.Load(folder, "");
  ASSERT_NE(catalog.FindEntry("slab_area"), nullptr);
  EXPECT_EQ(catalog.FindEntry("slab_area")->Description, "Area of a  rectangle");

  // Calls the save with the folder fixed and gives the message, or "" when it succeeds.
  auto errorOf = [&](const TFunctionEntry* e, const std::string& desc, bool overwrite) {
    std::string name;
    try {
      SaveUserFunction(name, e, folder, desc, overwrite);
    } catch (const std::exception& ex) {
      return std::string(ex.what());
    }
    return std::string();
  };
  auto changed = ParseFunctionDefinition(Lines("slab_area = @(b, d) 2*b*d"), 0, end);
  EXPECT_EQ(errorOf(changed.get(), "Other", false), "A function file already exists.");
  // The refused save has left the old definition as it was.
  EXPECT_EQ(ReadFile(file), ">>\n% Area of a  rectangle\nslab_area = @(b, d) b*d;\n<<\n");
  EXPECT_EQ(errorOf(nullptr, "x", false), "No function was selected.");
  EXPECT_EQ(errorOf(changed.get(), " \n ", true), "Enter a description for the function.");
  // The name is changed on a copy, because the parser would refuse sqrt before the save could be
  // tried.
  TFunctionEntry bad = *changed;
  bad.Name = "sqrt";
  EXPECT_EQ(errorOf(&bad, "x", true), "The name is reserved by a built-in function or constant: sqrt");
  // A plain file stands where a parent folder is needed, so the folder cannot be created.
  WriteFile(root.Path + "/plainfile", "x");
  std::string name;
  EXPECT_THROW(SaveUserFunction(name, changed.get(), root.Path + "/plainfile/sub", "d", false), std::runtime_error);

  EXPECT_EQ(errorOf(changed.get(), "Twice", true), "");
  EXPECT_EQ(ReadFile(file), ">>\n% Twice\nslab_area = @(b, d) 2*b*d;\n<<\n");
  // A saved function that is a link is replaced in the file the link names; the link stays.
  WriteFile(root.Path + "/kept.calc", "old");
  // The regular file has to go first, since a link cannot be created over an existing name.
  fs::remove(file);
  fs::create_symlink(root.Path + "/kept.calc", file);
  EXPECT_EQ(errorOf(changed.get(), "Linked", true), "");
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(ReadFile(root.Path + "/kept.calc"), ">>\n% Linked\nslab_area = @(b, d) 2*b*d;\n<<\n");
  fs::remove(file);
  // No temporary file is left behind.
  int count = 0;
  // Counts names that begin with a dot; the comparison adds 1 for each.
  for (const auto& item : fs::directory_iterator(folder)) count += item.path().filename().string()[0] == '.';
  EXPECT_EQ(count, 0);
}

TEST(FunctionLibrary, StarterLibraryLoadsCleanly) {
  TFunctionCatalog catalog;
  catalog.Load(std::string(ZIDAZIVAV_SOURCE_DIR) + "/resources/functions", "");
  // The message after << is evaluated only on failure, when the list has a first element, so front
  // is not called on an empty list.
  EXPECT_TRUE(catalog.Errors.empty()) << catalog.Errors.front();
  EXPECT_GE(UserNames(catalog).size(), 20u);
  for (const auto& e : catalog.Entries)
    if (e->IsUserFunction) {
      EXPECT_FALSE(e->Description.empty()) << e->Name;
      // The bare category means a file directly in the root, so each starter function has to be in
      // a subfolder.
      EXPECT_NE(e->Category, "User functions") << e->Name;
    }
  ASSERT_NE(catalog.FindEntry("gyration_radius"), nullptr);
  EXPECT_EQ(catalog.FindEntry("gyration_radius")->Signature, "gyration_radius(I, A)");
}
