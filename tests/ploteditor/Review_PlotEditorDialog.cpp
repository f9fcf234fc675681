// The plot editor dialog driven the way a user drives it: keys and clicks on
// its controls rather than calls of its handlers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

#include "ploteditor/PlotEditorDialog.h"

namespace {

// Sends key and mouse events to a TPlotEditorDialog and checks that the series list, CurrentSeries
// and the argument field agree afterwards. The events are delivered synchronously, so results can
// be checked at once; only the resize test has to process pending events. The fixture creates the
// QApplication before any dialog exists and destroys it after the test body, whose dialogs are
// locals. The offscreen platform is chosen unless the environment names another, which must happen
// before the QApplication is built.
class ReviewPlotEditorDialog : public ::testing::Test {
protected:
  ReviewPlotEditorDialog() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    App = std::make_unique<QApplication>(Argc, Argv);
  }
  ~ReviewPlotEditorDialog() override { App.reset(); }

  int Argc = 1;
  char Name[16] = "test_ploteditor";
  char* Argv[2] = {Name, nullptr};
  std::unique_ptr<QApplication> App;
};

// One held graph of three series on lines 5, 6 and 7 (0-based).
const std::string ThreeSeries =
    ">>\n"
    "x = [1 2 3];\n"
    "<<\n"
    ">>\n"
    "hold on;\n"
    "plot(x, x);\n"
    "plot(x, 2*x);\n"
    "plot(x, 3*x);\n"
    "hold off;\n"
    "<<\n";

void PressKey(QWidget* widget, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
}

void ClickRow(QListWidget* list, int row) {
  // visualItemRect gives viewport coordinates, so the mouse events go to the viewport and not to
  // the list.
  const QPointF at = list->visualItemRect(list->item(row)).center();
  const QPointF global = list->viewport()->mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list->viewport(), &press);
  // On release no button is held any more, hence NoButton for the state.
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(list->viewport(), &release);
}

// A key (Qt::Key_*) or, below 10, a click on that row.
void Act(QListWidget* list, int action) {
  // Qt::Key values start at 0x20, so numbers below 10 cannot be mistaken for keys.
  if (action < 10) {
    ClickRow(list, action);
  } else {
    PressKey(list, action);
  }
}

int SelectedRow(const QListWidget* list) {
  const QList<QListWidgetItem*> selected = list->selectedItems();
  // Gives -1 for no selection and for several rows. The selection is checked apart from the
  // current row because a list can have the two differ.
  return selected.size() == 1 ? list->row(selected.first()) : -1;
}

TEST_F(ReviewPlotEditorDialog, KeysAndClicksInTheSeriesListSelectTheSeries) {
  struct {
    std::vector<int> Actions;
    int32_t Series;
    const char* Arguments;
  } cases[] = {
      {{Qt::Key_Down}, 1, "x, 2*x"},
      {{Qt::Key_Down, Qt::Key_Down}, 2, "x, 3*x"},
      {{Qt::Key_End}, 2, "x, 3*x"},
      {{Qt::Key_End, Qt::Key_Up}, 1, "x, 2*x"},
      {{Qt::Key_Up}, 0, "x, x"},
      {{2}, 2, "x, 3*x"},
      {{2, 1}, 1, "x, 2*x"},
      {{Qt::Key_Down, 0}, 0, "x, x"},
  };
  for (const auto& c : cases) {
    TPlotEditorDialog dialog;
    dialog.show();
    dialog.LoadDocument(ThreeSeries, "", 5);
    ASSERT_EQ(dialog.SeriesList->count(), 3);
    for (int action : c.Actions) Act(dialog.SeriesList, action);
    EXPECT_EQ(dialog.CurrentSeries, c.Series) << c.Arguments;
    EXPECT_EQ(dialog.SeriesList->currentRow(), c.Series) << c.Arguments;
    EXPECT_EQ(SelectedRow(dialog.SeriesList), c.Series) << c.Arguments;
    EXPECT_EQ(dialog.PlotArguments->text().toStdString(), c.Arguments);
  }
}

TEST_F(ReviewPlotEditorDialog, ARemoveAfterAKeyRemovesTheSeriesShown) {
  TPlotEditorDialog dialog;
  dialog.LoadDocument(ThreeSeries, "", 5);
  PressKey(dialog.SeriesList, Qt::Key_Down);
  // Button 2 removes the current series. If the key had moved only the list, "x, x" would go
  // instead of "x, 2*x".
  dialog.SeriesButtonClick(2);
  const auto& series = dialog.Model->Graphs[0]->Series;
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(series[0]->Arguments, "x, x");
  EXPECT_EQ(series[1]->Arguments, "x, 3*x");
}

TEST_F(ReviewPlotEditorDialog, ARefusedChangeOfSeriesKeepsTheShownSeriesSelected) {
  // A key, a click on another row.
  for (int action : {int(Qt::Key_Down), 2}) {
    TPlotEditorDialog dialog;
    dialog.show();
    dialog.LoadDocument(ThreeSeries, "", 5);
    // The open quote makes the arguments invalid, so the dialog refuses to leave series 0 and must
    // put both the current row and the selection back.
    dialog.PlotArguments->setText("x, \"open");
    Act(dialog.SeriesList, action);
    EXPECT_EQ(dialog.CurrentSeries, 0) << action;
    EXPECT_EQ(dialog.SeriesList->currentRow(), 0) << action;
    EXPECT_EQ(SelectedRow(dialog.SeriesList), 0) << action;
    EXPECT_EQ(dialog.PlotStatus->text().toStdString(), "Invalid plot settings: Unbalanced command arguments");
  }
}

TEST_F(ReviewPlotEditorDialog, AFittedPreviewRefitsToTheNewSizeOfItsArea) {
  TPlotEditorDialog dialog;
  dialog.show();
  QPixmap picture(400, 300);
  picture.fill(Qt::white);
  dialog.PreviewImage->setPixmap(picture);
  // Switches to the fitted view. The picture was set directly, so no preview job is needed.
  dialog.ZoomClick(nullptr);
  const QSize sizes[] = {{1600, 1000}, {1200, 800}, {1370, 850}, {2000, 760}};
  for (const QSize& size : sizes) {
    dialog.resize(size);
    QCoreApplication::processEvents();
    // The fit depends on the scroll area's viewport, not on the dialog's size, and is measured
    // after the pending resize events have run.
    const QSize area = dialog.PreviewScroll->viewport()->size();
    EXPECT_DOUBLE_EQ(dialog.Zoom, FitZoom(area.width(), area.height(), 400, 300))
        << size.width() << " x " << size.height();
  }

  // A zoomed view keeps its zoom.
  dialog.ZoomInButton->click();
  // Zooming in by the button leaves the fitted mode, so the next resize must not change this
  // value.
  const double zoom = dialog.Zoom;
  dialog.resize(1500, 900);
  QCoreApplication::processEvents();
  EXPECT_DOUBLE_EQ(dialog.Zoom, zoom);
}

}  // namespace
