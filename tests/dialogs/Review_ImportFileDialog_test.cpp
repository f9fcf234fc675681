// Review probes of the import dialog.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include "DialogTestApplication.h"
#include "dialogs/ImportFileDialog.h"

namespace {

// Opens the import dialog modally and checks that its source field has the focus, using a
// zero-delay timer that fires inside exec, records the focus widget and rejects the dialog so that
// exec returns.
TEST(ReviewImportFileDialog, SourceFieldHasTheFocusWhenShown) {
  DialogTestApplication();
  TImportFileDialog dialog;
  dialog.SetDestinationFolder("/tmp");
  QWidget* focused = nullptr;
  QTimer::singleShot(0, [&] {
    focused = QApplication::focusWidget();
    // The application has no focus widget while the window is inactive; the dialog still remembers
    // its own.
    if (!focused) focused = dialog.focusWidget();
    dialog.reject();
  });
  dialog.exec();
  EXPECT_EQ(focused, dialog.SourceEdit);
}

} // namespace
