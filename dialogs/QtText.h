// UTF-8 std::string <-> QString at the boundary between the core and the widgets.
#pragma once

#include <QString>
#include <string>

inline QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string ToUtf8(const QString& text) { return text.toUtf8().toStdString(); }
