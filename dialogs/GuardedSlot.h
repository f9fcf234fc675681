// Slot bodies that report an error as a message and go on, so that no exception leaves a Qt slot.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

// Shows the text of an error that ended a slot; by default a critical message box over `owner`.
// Tests replace it to see the report without a modal box.
extern std::function<void(QWidget* owner, const QString& text)> SlotErrorReporter;

// Runs `body`; an exception it raises goes to SlotErrorReporter instead of on into Qt.
void RunGuarded(QWidget* owner, const std::function<void()>& body);
