// Support of the window tests: one offscreen application, temporary folders, waiting for jobs.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>
#include <QThread>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/FileSystem.h"
#include "Prerequisites.h"

// The windows of the tests read and write the application state, and seed the user's workspace,
// in a folder of their own; every test starts without a state file.
struct TTestStateFolder {
  std::string Path;
  TTestStateFolder() {
    char pattern[] = "/tmp/zidazivav-state-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    Path = made ? made : "";
    if (!Path.empty()) ::setenv("ZIDAZIVAV_STATE_FILE", (Path + "/state.ini").c_str(), 1);
    if (!Path.empty()) ::setenv("XDG_DATA_HOME", (Path + "/data").c_str(), 1);
    if (!Path.empty()) ::setenv("XDG_STATE_HOME", (Path + "/state").c_str(), 1);
  }
  ~TTestStateFolder() { FileSystem::RemoveTree(Path); }
};

inline QApplication& TestApplication() {
  static TTestStateFolder stateFolder;
  ::unlink((stateFolder.Path + "/state.ini").c_str());
  static int argc = 1;
  static char name[] = "test_app";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* application = new QApplication(argc, argv);
  return *application;
}

struct TTestFolder {
  std::string Path;
  TTestFolder() {
    char pattern[] = "/tmp/zidazivav-app-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    Path = made ? made : "";
  }
  ~TTestFolder() { FileSystem::RemoveTree(Path); }
  std::string operator/(const std::string& name) const { return Path + "/" + name; }
};

inline void WriteWhole(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline bool PathExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

// Runs the event loop until `done` holds or `ms` milliseconds have passed.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 60000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

// The folder of the typst and pandoc commands the build places beside the program.
inline std::string HelperFolder() {
  EXPECT_TRUE(TypstCommandReady());
  EXPECT_TRUE(ProvidedBy("/usr/bin/pandoc", "pandoc"));
  return std::string(ZIDAZIVAV_BINARY_DIR) + "/bin/";
}

// The user workspace that a start without a workspace prepares (under the tests' own data folder).
inline std::string UserWorkspace() { return std::string(std::getenv("XDG_DATA_HOME")) + "/zidazivav/workspace"; }

// Writes a picture into the build tree's "screenshots" folder for a look by eye.
inline void SaveScreenshot(const QImage& picture, const std::string& name) {
  const std::string folder = std::string(ZIDAZIVAV_BINARY_DIR) + "/screenshots";
  ::mkdir(folder.c_str(), 0777);
  picture.save(QString::fromStdString(folder + "/" + name));
}

inline void SaveScreenshot(QWidget& widget, const std::string& name) { SaveScreenshot(widget.grab().toImage(), name); }
