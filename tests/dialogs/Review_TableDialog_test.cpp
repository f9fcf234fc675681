// The table editor: typed counts resize the table once the typing ends and keep the cells inside,
// and the template pane keeps its status line in view down to the smallest size.
#include "dialogs/TableDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "DialogTestApplication.h"

namespace fs = std::filesystem;

namespace {

class ReviewTableDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    DialogTestApplication();
    char pattern[] = "/tmp/review-table-dialog-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    Dir = pattern;
    ::setenv("ZIDAZIVAV_USER_TABLES", (Dir / "tables").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ZIDAZIVAV_USER_TABLES");
    fs::remove_all(Dir);
  }
  fs::path Dir;
};

struct TTypedCount {
  const char* Name;
  bool Rows;           // the rows spin, else the columns spin
  const char* Typed;   // replaces the whole spin text
  Qt::Key Finish;      // how the typing ends; Qt::Key_unknown: a click on Apply
  int ExpectedCount;
};

TEST_F(ReviewTableDialogTest, TypedCountsKeepTheCellsInside) {
  const TTypedCount cases[] = {
      {"rows 12, Tab", true, "12", Qt::Key_Tab, 12},
      {"rows 12, Enter", true, "12", Qt::Key_Return, 12},
      {"rows 10, Apply", true, "10", Qt::Key_unknown, 10},
      {"columns 10, Tab", false, "10", Qt::Key_Tab, 10},
      {"columns 20, Apply", false, "20", Qt::Key_unknown, 20},
  };
  for (const TTypedCount& c : cases) {
    SCOPED_TRACE(c.Name);
    TTableDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.TableGrid->item(3, 2)->setText("last cell");
    QSpinBox* spin = c.Rows ? dialog.TableRows : dialog.TableColumns;
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, c.Typed);
    if (c.Finish == Qt::Key_unknown)
      QTest::mouseClick(dialog.ApplyButton, Qt::LeftButton);
    else
      QTest::keyClick(spin, c.Finish);
    EXPECT_EQ(c.Rows ? dialog.TableGrid->rowCount() : dialog.TableGrid->columnCount(), c.ExpectedCount);
    EXPECT_EQ(dialog.TableGrid->item(3, 2)->text(), "last cell");
    EXPECT_NE(dialog.GetTableText().find("| last cell |"), std::string::npos);
  }
}

TEST_F(ReviewTableDialogTest, StepsStillResizeAtOnce) {
  TTableDialog dialog;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  dialog.TableRows->setFocus();
  QTest::keyClick(dialog.TableRows, Qt::Key_Up);
  EXPECT_EQ(dialog.TableGrid->rowCount(), 5);
  QTest::keyClick(dialog.TableColumns, Qt::Key_Down);
  EXPECT_EQ(dialog.TableGrid->columnCount(), 2);
}

}  // namespace

namespace {

// The template pane at the opening and the smallest size: the command area with its status line
// lies wholly inside the pane, below the list.
TEST_F(ReviewTableDialogTest, TemplatePaneFitsAtEverySize) {
  TTableDialog dialog;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  const auto inDialog = [&](QWidget* w) { return QRect(w->mapTo(&dialog, QPoint(0, 0)), w->size()); };
  for (QSize size : {QSize(1060, 640), QSize(900, 560), QSize(820, 480)}) {
    SCOPED_TRACE(size.height());
    dialog.resize(size);
    QApplication::processEvents();
    QWidget* pane = dialog.SavedTables->parentWidget();
    const QRect paneRect = inDialog(pane);
    const QRect status = inDialog(dialog.StatusLabel);
    EXPECT_TRUE(paneRect.contains(inDialog(dialog.StatusLabel->parentWidget())));
    EXPECT_EQ(dialog.StatusLabel->parentWidget()->height(), 198);
    EXPECT_EQ(status.bottom(), paneRect.bottom());
    EXPECT_LT(inDialog(dialog.SavedTables).bottom(), inDialog(dialog.SaveTableTemplate).top());
    EXPECT_EQ(paneRect.bottom(), inDialog(dialog.TableGrid).bottom() + 8);
  }
}

}  // namespace
