// The caption the user sees in the title bar is the one the window sets, with nothing appended.
#include <QGuiApplication>
#include <gtest/gtest.h>

#include "AppTest.h"
#include "app/ApplicationTitle.h"

namespace {

// The platform appends the application's display name to every caption once one has been set;
// without one, the display name keeps following the application name.
TEST(UsageWindowCaption, ApplicationTitleSetsNoDisplayNameThatTheTitleBarWouldRepeat) {
  TestApplication();
  const QString before = QCoreApplication::applicationName();
  SetApplicationTitle();
  EXPECT_EQ(QCoreApplication::applicationName().toStdString(), "ZidazIvav");
  QCoreApplication::setApplicationName("probe");
  EXPECT_EQ(QGuiApplication::applicationDisplayName().toStdString(), "probe");
  QCoreApplication::setApplicationName(before);
}

}  // namespace
