// The message box that reports an error which ended a slot.

#include "dialogs/GuardedSlot.h"

#include <QMessageBox>

#include <exception>

std::function<void(QWidget* owner, const QString& text)> SlotErrorReporter = [](QWidget* owner,
                                                                                const QString& text) {
  QMessageBox::critical(owner, owner ? owner->window()->windowTitle() : QString(), text);
};

void RunGuarded(QWidget* owner, const std::function<void()>& body) {
  QString text;
  try {
    body();
    return;
  } catch (const std::exception& error) {
    text = QString::fromUtf8(error.what());
  } catch (...) {
    text = "Unexpected error.";
  }
  if (text.isEmpty()) text = "Unexpected error.";
  try {
    if (SlotErrorReporter) SlotErrorReporter(owner, text);
  } catch (...) {
    // the report itself must not fail the slot
  }
}
