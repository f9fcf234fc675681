// What the program remembers between runs: workspace and document, window geometry, pane sizes,
// editor and preview settings, kept in an INI file.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// A failed save of the state file.
class EApplicationStateError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct TApplicationState {
  std::string LastWorkspace;
  std::string LastFile;
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t SidebarWidth = 0;
  std::int32_t EditorWidth = 0;
  std::int32_t FilesHeight = 0;
  bool Maximized = false;
  bool AutomaticCalculation = false;
  bool ShowSubstitution = false;
  bool LineNumbers = false;
  bool DarkEditor = false;
  bool HideSettings = false;
  bool SinglePage = false;
  std::int32_t FontSize = 0;
  std::int32_t FitMode = 0; // TPreviewZoomMode ordinal
  std::int32_t Quality = 0; // item index of the preview quality list
  std::int32_t Page = 0;    // 1-based
  std::int32_t CaretX = 0;  // 1-based
  std::int32_t CaretY = 0;  // 1-based
  std::int32_t TopLine = 0; // 1-based
  double Zoom = 0;          // percent
};

// ZIDAZIVAV_STATE_FILE, else $XDG_CONFIG_HOME (when absolute) or ~/.config, then "zidazivav/state.ini".
std::string ApplicationStateFile();

void DefaultApplicationState(TApplicationState& state);

// The remembered state, or the defaults when the file is missing or cannot be read. Never throws.
void LoadApplicationState(TApplicationState& state);

// Replaces the state file through a temporary file in its folder, creating the folder when missing.
// Throws "Could not save application state." when the new file cannot be put in place, and the
// file error of writing the temporary file.
void SaveApplicationState(const TApplicationState& state);
