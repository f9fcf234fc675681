#pragma once
// The application's read-only resource folder (examples, functions, styles,
// tables, assets, docs) found from the executable, and copies of resource
// trees into editable user folders that never replace a user's file.

#include <string>
#include <vector>

// The resource folder with a trailing "/": the parent of the executable's
// folder when it holds "examples", else "../../../share/zidazivav" from it.
// An empty ExePath means the running executable.
std::string ResourceFolder(const std::string& exePath = "");

// The offline tutorial PDF in the resource folder's "docs".
std::string TutorialPdfFile(const std::string& exePath = "");

// Copies the tree below SourceDir into DestDir: regular files with one of the
// extensions (any letter case, e.g. ".calc"), never replacing anything and
// never following a symbolic link below SourceDir.
void CopyResourceTree(const std::string& sourceDir, const std::string& destDir,
                      const std::vector<std::string>& extensions);

// One file of the copy: nothing happens when Dest exists or Source is no
// regular file; a failed copy leaves no partial file.
void CopyResourceFile(const std::string& source, const std::string& dest);

// The user workspace folder, seeded with copies of the examples. It is never
// a resource folder of the program, also in a development tree.
std::string PrepareWorkspace(const std::string& exePath = "");

// True when `path` (links resolved) lies in the resource folder or in one of
// its standard subfolders (which a development tree links in from elsewhere).
// False when there is no resource folder.
bool IsInsideResourceFolder(const std::string& path, const std::string& exePath = "");

// The user's data folder without a trailing "/": XDG_DATA_HOME when it is an
// absolute path, else the home folder followed by ".local/share".
std::string UserDataFolder();

// The extensions of the files copied into the workspace.
const std::vector<std::string>& WorkspaceFileExtensions();
