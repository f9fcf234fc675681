// The state file: its keys, a tolerant INI reader, the text written and its place in the config folder.

#include "app/ApplicationState.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/FileSystem.h"
#include "base/TextUtil.h"

namespace {

// Turns the fields of TApplicationState into INI text and back, with both directions walking one
// table of keys. Loading sets the defaults, splits the file into key lines and then reads each key
// on top of its default, so a bad or absent entry affects only its own field. Saving creates the
// folder, builds the whole text in memory and hands it over for one atomic replacement. A new
// setting needs a field, a default and a table row; the row alone makes it both read and written.
constexpr std::size_t MaxStateFileBytes = 1024 * 1024;

enum class TKeyKind { Text, Integer, Boolean, Real };

// One key of the file: where it lives, which field it holds and how it is limited on reading.
struct TStateKey {
  const char* Section;
  const char* Key;
  TKeyKind Kind;
  // Only the member pointer that matches Kind is set. ReadKey and StateText choose the pointer by
  // Kind without a null check, so a row with the wrong Kind would go through a null member
  // pointer.
  std::string TApplicationState::*Text = nullptr;
  std::int32_t TApplicationState::*Integer = nullptr;
  bool TApplicationState::*Boolean = nullptr;
  double TApplicationState::*Real = nullptr;
  // These limits are applied to Integer keys only; the range of a Real key is fixed in ReadKey.
  // They are 64 bits wide to match the number they clamp.
  std::int64_t Low = INT32_MIN;
  std::int64_t High = INT32_MAX;
};

TStateKey TextKey(const char* section, const char* key, std::string TApplicationState::*field) {
  TStateKey k{section, key, TKeyKind::Text};
  k.Text = field;
  return k;
}

// Without limits the whole 32-bit range passes, which lets Left and Top be negative.
TStateKey IntegerKey(const char* section, const char* key, std::int32_t TApplicationState::*field,
                     std::int64_t low = INT32_MIN, std::int64_t high = INT32_MAX) {
  TStateKey k{section, key, TKeyKind::Integer};
  k.Integer = field;
  k.Low = low;
  k.High = high;
  return k;
}

TStateKey BooleanKey(const char* section, const char* key, bool TApplicationState::*field) {
  TStateKey k{section, key, TKeyKind::Boolean};
  k.Boolean = field;
  return k;
}

// The keys in the order in which they are written and read.
const std::vector<TStateKey>& StateKeys() {
  using S = TApplicationState;
  // Built once, on the first call. Keys of one section must stay next to each other, because
  // StateText writes a new header whenever the section changes from one row to the next.
  static const std::vector<TStateKey> keys = [] {
    std::vector<TStateKey> k;
    k.push_back(TextKey("Files", "Workspace", &S::LastWorkspace));
    k.push_back(TextKey("Files", "Current", &S::LastFile));
    k.push_back(IntegerKey("Window", "Left", &S::Left));
    k.push_back(IntegerKey("Window", "Top", &S::Top));
    k.push_back(IntegerKey("Window", "Width", &S::Width, 800, 16000));
    k.push_back(IntegerKey("Window", "Height", &S::Height, 500, 10000));
    k.push_back(IntegerKey("Window", "Sidebar", &S::SidebarWidth, 250, 1500));
    k.push_back(IntegerKey("Window", "Editor", &S::EditorWidth, 320, 5000));
    k.push_back(IntegerKey("Window", "FilesHeight", &S::FilesHeight, 120, 3000));
    k.push_back(BooleanKey("Window", "Maximized", &S::Maximized));
    k.push_back(BooleanKey("Editor", "Automatic", &S::AutomaticCalculation));
    k.push_back(BooleanKey("Editor", "Substitution", &S::ShowSubstitution));
    k.push_back(BooleanKey("Editor", "LineNumbers", &S::LineNumbers));
    k.push_back(BooleanKey("Editor", "Dark", &S::DarkEditor));
    k.push_back(BooleanKey("Editor", "HideSettings", &S::HideSettings));
    k.push_back(IntegerKey("Editor", "FontSize", &S::FontSize, 6, 40));
    k.push_back(IntegerKey("Editor", "CaretX", &S::CaretX, 1));
    k.push_back(IntegerKey("Editor", "CaretY", &S::CaretY, 1));
    k.push_back(IntegerKey("Editor", "TopLine", &S::TopLine, 1));
    k.push_back(BooleanKey("Preview", "SinglePage", &S::SinglePage));
    k.push_back(IntegerKey("Preview", "Page", &S::Page, 1, 10000));
    k.push_back(IntegerKey("Preview", "ZoomMode", &S::FitMode, 0, 2));
    TStateKey zoom{"Preview", "Zoom", TKeyKind::Real};
    zoom.Real = &S::Zoom;
    k.push_back(zoom);
    k.push_back(IntegerKey("Preview", "Quality", &S::Quality, 0, 2));
    return k;
  }();
  return keys;
}

std::string_view TrimBlanks(std::string_view text) { return TrimOf(text, " \t\r\n\f\v"); }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// The file as read: every key line with its section. Section and key names match in any case;
// the first occurrence of a key counts.
struct TIniText {
  struct TLine {
    std::string Section, Key, Value;
  };
  std::vector<TLine> Lines;

  explicit TIniText(const std::string& text) {
    // Keys ahead of the first header keep this empty section name, which no table row asks for.
    std::string section;
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      std::string_view line(text.data() + pos, end - pos);
      // For a last line without a line feed, end is the text size, so pos lands one past it and
      // the loop stops.
      pos = end + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      const std::string_view trimmed = TrimBlanks(line);
      if (trimmed.empty() || trimmed.front() == ';') continue;
      // Requiring both brackets means at least two characters, so the size minus 2 below cannot
      // wrap around.
      if (trimmed.front() == '[' && trimmed.back() == ']') {
        section = std::string(TrimBlanks(trimmed.substr(1, trimmed.size() - 2)));
        continue;
      }
      const std::size_t equals = line.find('=');
      if (equals == std::string_view::npos) continue;
      // The split is at the first "=", so a path such as "/a=b/c" stays whole. The value is not
      // trimmed, because blanks may belong to a path; the number and flag readers trim for
      // themselves.
      Lines.push_back({section, std::string(TrimBlanks(line.substr(0, equals))), std::string(line.substr(equals + 1))});
    }
  }

  // The result points into Lines and is valid only as long as this object; null means that the key
  // does not occur.
  const std::string* Find(const char* section, const char* key) const {
    for (const TLine& line : Lines)
      if (SameName(line.Section, section) && SameName(line.Key, key)) return &line.Value;
    return nullptr;
  }
};

// Writes value only on success, so the caller's number survives any refusal.
bool ReadInteger(std::string_view text, std::int64_t& value) {
  text = TrimBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  std::int64_t parsed = 0;
  // from_chars skips neither blanks nor a "+", hence the stripping above. Comparing end with the
  // end of the text refuses trailing characters, as in "12px".
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  if (parsed < INT32_MIN || parsed > INT32_MAX) return false;
  value = parsed;
  return true;
}

// A decimal number with "." as separator; NaN and the infinities come back as they are.
bool ReadReal(std::string_view text, double& value) {
  text = TrimBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  // Parses straight into value, so "12abc" returns false but leaves 12 behind. A caller must
  // replace the number after a failure.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

void ReadKey(const TIniText& ini, const TStateKey& key, TApplicationState& state) {
  const std::string* value = ini.Find(key.Section, key.Key);
  switch (key.Kind) {
    case TKeyKind::Text:
      if (value) state.*key.Text = *value;
      break;
    case TKeyKind::Integer: {
      std::int64_t number = state.*key.Integer;
      if (value && !ReadInteger(*value, number)) number = state.*key.Integer;
      // An unreadable number keeps the default, while a readable one is pulled into range.
      // "Width=99999" gives 16000, but "Width=99999999999" does not fit 32 bits, is refused and
      // leaves 1440.
      state.*key.Integer = static_cast<std::int32_t>(std::clamp(number, key.Low, key.High));
      break;
    }
    case TKeyKind::Boolean: {
      const std::string_view text = value ? TrimBlanks(*value) : std::string_view();
      // Only the first character after blanks counts: "1" sets the flag and other text clears it.
      // An absent or blank value keeps the default.
      if (!text.empty()) state.*key.Boolean = text.front() == '1';
      break;
    }
    case TKeyKind::Real: {
      double number = state.*key.Real;
      // from_chars accepts "nan" and "inf", and std::clamp would let a NaN through, so non-finite
      // numbers fall back to 100 like unreadable ones. A missing key keeps the default.
      if (value && (!ReadReal(*value, number) || !std::isfinite(number))) number = 100;
      state.*key.Real = std::clamp(number, 10.0, 500.0);
      break;
    }
  }
}

std::string RealText(double value) {
  char buffer[64];
  // to_chars ignores the locale, so the separator is always the "." that ReadReal expects. Fifteen
  // digits keep short decimals short: 100.0 becomes "100" and 0.1 stays "0.1".
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  return error == std::errc() ? std::string(buffer, end) : std::string("100");
}

// A value holding a line break cannot be kept on its key line; it is not remembered.
std::string OneLine(const std::string& text) {
  return text.find_first_of("\r\n") == std::string::npos ? text : std::string();
}

std::string StateText(const TApplicationState& state) {
  std::string text;
  const char* section = nullptr;
  for (const TStateKey& key : StateKeys()) {
    // Compares the characters rather than the pointers, since equal literals need not share an
    // address. A blank line separates the sections but does not precede the first.
    if (!section || std::string_view(section) != key.Section) {
      if (section) text += '\n';
      section = key.Section;
      text += '[';
      text += section;
      text += "]\n";
    }
    text += key.Key;
    text += '=';
    switch (key.Kind) {
      case TKeyKind::Text: text += OneLine(state.*key.Text); break;
      case TKeyKind::Integer: text += std::to_string(state.*key.Integer); break;
      case TKeyKind::Boolean: text += state.*key.Boolean ? '1' : '0'; break;
      case TKeyKind::Real: text += RealText(state.*key.Real); break;
    }
    text += '\n';
  }
  return text;
}

// An unset variable and an empty one look the same to the callers, and both move on to the next
// choice.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string WithTrailingSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

std::string TemporaryFolder() {
  for (const char* name : {"TMPDIR", "TEMP", "TMP"}) {
    const std::string value = Environment(name);
    if (!value.empty()) return value;
  }
  return "/tmp";
}

// Creates a folder and its missing parents, following links on the way; failures are left to
// whatever uses the folder next.
void ForceFolders(const std::string& folder) {
  if (folder.empty()) return;
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) return;
  const std::string parent = FileSystem::ParentDirectory(folder);
  // mkdir creates a single level, so the parents come first. The recursion ends at an existing
  // folder, at an empty parent or at a path that is its own parent.
  if (!parent.empty() && parent != folder) ForceFolders(parent);
  ::mkdir(folder.c_str(), 0777);
}

} // namespace

std::string ApplicationStateFile() {
  const std::string explicitFile = Environment("ZIDAZIVAV_STATE_FILE");
  if (!explicitFile.empty()) return explicitFile;
  std::string base = Environment("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG convention asks; otherwise the file would
  // depend on the working directory. With HOME=/home/u the result is
  // /home/u/.config/zidazivav/state.ini.
  if (base.empty() || base.front() != '/') {
    std::string home = Environment("HOME");
    if (home.empty()) home = TemporaryFolder();
    base = WithTrailingSlash(home) + ".config";
  }
  return WithTrailingSlash(base) + "zidazivav/state.ini";
}

void DefaultApplicationState(TApplicationState& state) {
  // Clears the strings and flags first, so only values other than zero, false or empty are listed
  // below. They must lie within the limits of StateKeys, because ReadKey clamps defaults too.
  state = TApplicationState{};
  state.Left = -1;
  state.Top = -1;
  state.Width = 1440;
  state.Height = 900;
  state.SidebarWidth = 250;
  state.EditorWidth = 500;
  state.FilesHeight = 320;
  state.AutomaticCalculation = true;
  state.ShowSubstitution = true;
  state.LineNumbers = true;
  state.FontSize = 11;
  state.FitMode = 1;
  state.Quality = 1;
  state.Page = 1;
  state.CaretX = 1;
  state.CaretY = 1;
  state.TopLine = 1;
  state.Zoom = 100;
}

void LoadApplicationState(TApplicationState& state) {
  // Must come first: ReadKey falls back on whatever the field already holds.
  DefaultApplicationState(state);
  try {
    std::string text;
    switch (FileSystem::ReadRegularFile(ApplicationStateFile(), text, MaxStateFileBytes, true)) {
      case FileSystem::TReadStatus::Ok: break;
      // A missing file goes on as empty text, in which no key is found, so each field keeps its
      // default.
      case FileSystem::TReadStatus::Missing: text.clear(); break;
      default: return; // unreadable: the defaults
    }
    const TIniText ini(text);
    for (const TStateKey& key : StateKeys()) ReadKey(ini, key, state);
  } catch (...) {
    // An exception can arrive after some keys were read, so the half-filled state is reset as a
    // whole.
    DefaultApplicationState(state);
  }
}

void SaveApplicationState(const TApplicationState& state) {
  const std::string file = ApplicationStateFile();
  ForceFolders(FileSystem::ParentDirectory(file));
  try {
    // The handler recognises a failed final move by how the message begins, so that wording in
    // FileSystem must stay in step with the prefix tested here.
    FileSystem::WriteFileAtomic(file, StateText(state), 0666, "state-");
  } catch (const FileSystem::EFileError& error) {
    // Writing the temporary file reports its own error; only the final move is ours.
    if (std::string_view(error.what()).rfind("Could not replace ", 0) == 0)
      throw EApplicationStateError("Could not save application state.");
    throw;
  }
}
