// The one QApplication of the dialog tests, on the offscreen platform unless another is chosen.
#pragma once

#include <QApplication>

inline QApplication& DialogTestApplication() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static int argc = 1;
  static char name[] = "test_dialogs";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* application = new QApplication(argc, argv);
  return *application;
}

#include <QStringList>
#include <ostream>

// Readable Qt strings in test failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* out) {
  *out << "{";
  for (const QString& s : list) *out << " \"" << s.toStdString() << "\"";
  *out << " }";
}
