// The plot editor and the worksheet data dialog driven without a visible
// window: loading, fields, the 450 ms preview, Apply and the data pane.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPointer>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <fstream>
#include <functional>
#include <iterator>

#include "PlotTestFolder.h"
#include "ploteditor/PlotDataDialog.h"
#include "ploteditor/PlotEditorDialog.h"
#include "dialogs/GuardedSlot.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const char* UpToDate = "Preview is up to date. Apply saves the commands in the worksheet.";
// The bytes E2 80 94 are the UTF-8 form of a long dash. A hex escape runs on for as long as hex
// digits follow, so the blank after it is what ends it.
const char* OutOfDate = "Preview out of date \xE2\x80\x94 recalculation pending";

// Graph 1 starts on line 11 (0-based 10), graph 2 on line 17 (0-based 16).
const std::string Document =
    "---\n"
    "title: \"Plots\"\n"
    "---\n"
    "Intro\n"
    ">>\n"
    "x = [0 1 2 3] % m % Positions\n"
    "f = @(t) t.^2;\n"
    "<<\n"
    "First graph\n"
    ">>\n"
    "figure;\n"
    "plot(x, 2*x);\n"
    "title(\"One\");\n"
    "<<\n"
    "Second graph\n"
    ">>\n"
    "figure;\n"
    "plot(x, x.^2);\n"
    "<<\n";

// Gives each test its own QApplication and folder. Dialogs are locals of the test bodies, so they
// are gone before the application is destroyed.
class PlotEditorDialogTest : public ::testing::Test {
protected:
  PlotEditorDialogTest() {
    // The platform is read when QApplication is constructed, so it must be set before that. A
    // value already in the environment wins, which lets the tests run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    App = std::make_unique<QApplication>(Argc, Argv);
  }
  // Ends the application while the folder and the argument array still exist; the members
  // themselves are destroyed after this body.
  ~PlotEditorDialogTest() override { App.reset(); }

  // QApplication keeps references to the argument count and array, so these members are declared
  // before App and outlive it. Name is a writable array because argv takes char*, not const char*.
  int Argc = 1;
  char Name[16] = "test_ploteditor";
  char* Argv[2] = {Name, nullptr};
  std::unique_ptr<QApplication> App;
  TPlotTestFolder Folder;
};

// Polls the condition while running the event loop, since timers and finished jobs are delivered
// on this thread. The condition is tested before the clock, so one that already holds returns true
// without handling any event. False means that the time ran out.
bool WaitFor(const std::function<bool()>& condition, int ms = 60000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

// Until the timer has fired and its job has come back.
bool WaitForPreview(TPlotEditorDialog& dialog) {
  // Both halves are needed. Before the timer fires there is no job yet, and while the job runs the
  // timer is idle, so either test alone would end the wait too early. True says that the dialog is
  // idle, not that the preview succeeded.
  return WaitFor([&] { return !dialog.PreviewTimer->isActive() && !dialog.Job; });
}

std::string StatusOf(const TPlotEditorDialog& dialog) { return dialog.PlotStatus->text().toStdString(); }
// Maroon text marks an error. A refusal, such as switching graphs with changes pending, is shown
// in another colour.
bool StatusIsMaroon(const TPlotEditorDialog& dialog) {
  return dialog.PlotStatus->palette().color(QPalette::WindowText) == QColor(0x80, 0, 0);
}

// Searches all descendants of the given parent and returns the first match, so callers pass the
// page they mean, or null when no caption matches.
QPushButton* Button(QWidget& parent, const QString& caption) {
  for (QPushButton* button : parent.findChildren<QPushButton*>())
    if (button->text() == caption) return button;
  return nullptr;
}

// Looks at the rows listed at the moment, so a row hidden by the search text is not found. The
// item belongs to the list; look it up again after a preview has refilled the list.
QTreeWidgetItem* FindRow(const TPlotEditorDialog& dialog, const QString& name) {
  for (int i = 0; i < dialog.DataList->topLevelItemCount(); ++i)
    if (dialog.DataList->topLevelItem(i)->text(0) == name) return dialog.DataList->topLevelItem(i);
  return nullptr;
}

// Counts the images it loads and answers the colour picker itself.
class TTestPlotEditor : public TPlotEditorDialog {
public:
  int ImagesLoaded = 0;
  bool PickerAnswer = true;
  // The colour the dialog passed in, kept so that a test can see where the picker would have
  // opened.
  QColor PickerStart;
  void LoadPreviewImage(const std::string& fileName) override {
    TPlotEditorDialog::LoadPreviewImage(fileName);
    // Counted after the base call, so an image whose loading throws is not included.
    ++ImagesLoaded;
  }
  // Leaves the colour as it came. With PickerAnswer true this acts like a user who accepts the
  // starting colour, with false like one who cancels.
  bool PickColor(QColor& color) override {
    PickerStart = color;
    return PickerAnswer;
  }
};

// Runs `action` on the next modal dialog that opens.
void OnNextModal(const std::function<void(TPlotDataDialog&)>& action) {
  // Must be called before the dialog is opened. Opening it blocks the caller in a nested event
  // loop, and the queued call runs inside that loop. The action is copied because the caller's
  // temporary is gone by then.
  QTimer::singleShot(0, [action] {
    WaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000);
    // The cast gives null when the modal window is of another type or none appeared, and the
    // action is then skipped.
    if (auto* dialog = qobject_cast<TPlotDataDialog*>(QApplication::activeModalWidget())) action(*dialog);
  });
}

TEST_F(PlotEditorDialogTest, BuildsItsWindow) {
  TPlotEditorDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Plot Editor");
  EXPECT_EQ(dialog.objectName(), "PlotEditorDialog");
  EXPECT_EQ(dialog.size(), QSize(1370, 850));
  EXPECT_EQ(dialog.minimumSize(), QSize(1160, 760));
  EXPECT_EQ(dialog.font().family(), "DejaVu Sans");
  EXPECT_EQ(dialog.PreviewTimer->interval(), 450);
  EXPECT_FALSE(dialog.PreviewTimer->isActive());
  // These object names are how findChild reaches the controls, here and in later tests, so
  // renaming one in the dialog breaks the lookup.
  for (const char* name : {"PlotStatus", "ApplyPlot", "PlotGraphSelector", "PlotType", "PlotArguments",
                           "PlotMatrixOrientation", "PlotColor", "PickLineColor", "PickFillColor", "PickMarkerColor",
                           "PlotLineStyle", "PlotMarker", "PlotLegendPosition", "PlotShowLegend", "PlotEqualAxes",
                           "PlotShowColorScale", "PlotParameterName", "PlotParameters", "PlotCommands",
                           "CreateWorksheetData"})
    EXPECT_NE(dialog.findChild<QWidget*>(name), nullptr) << name;
  EXPECT_EQ(dialog.EditPages->tabText(0), "Series");
  EXPECT_EQ(dialog.EditPages->tabText(2), "Parameters");
  EXPECT_EQ(dialog.PlotParameterStep->text(), "0.1");
  EXPECT_EQ(dialog.ZoomLabel->text(), "100%");
  // Both buttons act on a selected variable, and nothing is selected in a new dialog.
  EXPECT_FALSE(dialog.EditDefinitionButton->isEnabled());
  EXPECT_FALSE(dialog.UseAsXButton->isEnabled());

  // The legend position list keeps unlisted values as "Current: " items.
  TPlotChoice& legend = *dialog.PlotLegendPosition;
  // The count is taken before an unlisted value arrives. Setting "best", then a listed value, then
  // "best" again must leave one extra item, not two, and GetValue must return the value without
  // the "Current: " prefix.
  const int count = legend.count();
  legend.SetValue("best");
  EXPECT_EQ(legend.currentText(), "Current: best");
  EXPECT_EQ(legend.GetValue(), "best");
  legend.SetValue("northwest");
  legend.SetValue("best");
  EXPECT_EQ(legend.count(), count + 1);
  EXPECT_EQ(legend.GetValue(), "best");
}

TEST_F(PlotEditorDialogTest, OpensOnTheGraphAtTheCaret) {
  TPlotEditorDialog dialog;
  dialog.LoadDocument(Document, Folder / "plots.calc", 17);
  ASSERT_EQ(dialog.PlotGraphSelector->count(), 2);
  EXPECT_EQ(dialog.PlotGraphSelector->itemText(0).toStdString(), "Graph 1 \xC2\xB7 line 11");
  EXPECT_EQ(dialog.PlotGraphSelector->currentIndex(), 1);
  EXPECT_EQ(dialog.PlotGraphSelector->currentText().toStdString(), "Graph 2 \xC2\xB7 line 17");
  EXPECT_EQ(dialog.PlotArguments->text(), "x, x.^2");
  EXPECT_EQ(dialog.SeriesList->item(0)->text().toStdString(), "1 \xC2\xB7 plot");
  EXPECT_EQ(dialog.PlotColor->text(), "blue");
  EXPECT_EQ(dialog.PlotLineStyle->GetValue(), "-");
  // Filling the fields while loading must not count as a change by the user, yet it does schedule
  // a preview, and Apply stays off until that has succeeded.
  EXPECT_FALSE(dialog.Dirty);
  EXPECT_FALSE(dialog.ApplyPlot->isEnabled());
  EXPECT_FALSE(dialog.OKButton->isEnabled());
  EXPECT_EQ(StatusOf(dialog), OutOfDate);
  EXPECT_TRUE(dialog.PreviewTimer->isActive());

  TPlotEditorDialog outside;
  outside.LoadDocument(Document, "", 3);
  ASSERT_EQ(outside.PlotGraphSelector->count(), 3);
  EXPECT_EQ(outside.PlotGraphSelector->currentIndex(), 2);
  EXPECT_EQ(outside.PlotGraphSelector->currentText(), "New plot at cursor");
  EXPECT_EQ(outside.PlotArguments->text(), "[0 1], [0 1]");
}

TEST_F(PlotEditorDialogTest, PreviewThenApplyRewritesTheGraph) {
  TTestPlotEditor dialog;
  int applied = 0;
  std::string appliedText;
  // The handler runs when the new text is already in place, so GetDocumentText called from inside
  // it returns the rewritten document.
  dialog.OnApply = [&](TPlotEditorDialog& sender) {
    ++applied;
    appliedText = sender.GetDocumentText();
  };
  dialog.show();
  dialog.LoadDocument(Document, Folder / "plots.calc", 11);
  ASSERT_EQ(dialog.PlotGraphSelector->currentIndex(), 0);
  EXPECT_EQ(dialog.PlotTitle->text(), "One");

  // Calling the handler directly goes past the disabled button, so this checks that the handler
  // itself refuses without a current preview.
  dialog.ApplyClick();
  EXPECT_EQ(applied, 0) << "no Apply before the preview";

  ASSERT_TRUE(WaitForPreview(dialog));
  ASSERT_EQ(StatusOf(dialog), UpToDate);
  EXPECT_TRUE(dialog.PreviewOK);
  EXPECT_TRUE(dialog.ApplyPlot->isEnabled());
  EXPECT_TRUE(dialog.OKButton->isEnabled());
  EXPECT_EQ(dialog.ImagesLoaded, 1);
  EXPECT_GT(dialog.PreviewImage->pixmap().width(), 100);
  EXPECT_GT(dialog.PreviewImage->width(), 0);
  // The commands are the rewritten form, not the source: "hold on;" is added and the series gets
  // its properties.
  EXPECT_THAT(dialog.PlotCommands->toPlainText().toStdString(), StartsWith("figure;\nhold on;\nplot(x, 2*x"));
  ASSERT_NE(dialog.Context, nullptr);

  // The worksheet data of the preview.
  QTreeWidgetItem* x = FindRow(dialog, "x");
  ASSERT_NE(x, nullptr);
  // The two bytes C3 97 are the multiplication sign in UTF-8. Unit and description come from the
  // "% m % Positions" part of the definition.
  EXPECT_EQ(x->text(1).toStdString(), "1 \xC3\x97 4");
  EXPECT_EQ(x->text(2), "m");
  EXPECT_EQ(x->text(3), "Positions");
  ASSERT_NE(FindRow(dialog, "f"), nullptr);
  EXPECT_EQ(FindRow(dialog, "f")->text(1), "Function");

  // A change: out of date, the timer restarted, one new job after the burst.
  const std::shared_ptr<IPlotContext> context = dialog.Context;
  dialog.PlotTitle->setText("Tw");
  EXPECT_FALSE(dialog.PreviewOK);
  EXPECT_FALSE(dialog.ApplyPlot->isEnabled());
  EXPECT_EQ(StatusOf(dialog), OutOfDate);
  EXPECT_TRUE(dialog.PreviewTimer->isActive());
  EXPECT_TRUE(dialog.Dirty);
  dialog.PlotTitle->setText("Two");
  // Two edits within the 450 ms restart the timer and start no job in between.
  EXPECT_EQ(dialog.Job, nullptr) << "the burst waits for the timer";
  ASSERT_TRUE(WaitFor([&] { return dialog.Job != nullptr; }));
  EXPECT_EQ(StatusOf(dialog), "Calculating plot preview\xE2\x80\xA6");
  ASSERT_TRUE(WaitForPreview(dialog));
  EXPECT_EQ(StatusOf(dialog), UpToDate);
  // One image from loading and one for both edits together.
  EXPECT_EQ(dialog.ImagesLoaded, 2) << "one job for the burst";
  EXPECT_EQ(dialog.Context, context) << "the text before the graph was not evaluated again";
  // The picture is kept for people to look at; nothing compares it.
  QDir().mkpath(ZIDAZIVAV_BINARY_DIR "/screenshots");
  dialog.grab().save(ZIDAZIVAV_BINARY_DIR "/screenshots/plot-editor.png");

  // Switching graphs with a pending change is refused.
  dialog.PlotGraphSelector->setCurrentIndex(1);
  // The dialog puts the selector back itself. The preview is current at this point, but the title
  // has not been applied, and it is the unapplied change that blocks the switch.
  EXPECT_EQ(dialog.PlotGraphSelector->currentIndex(), 0);
  EXPECT_EQ(StatusOf(dialog),
            "Apply the current plot before switching graphs. Cancel discards changes since the last Apply.");
  dialog.NewPlotClick();
  EXPECT_EQ(StatusOf(dialog), "Apply the current plot before creating another plot, or Cancel to discard changes.");
  EXPECT_EQ(dialog.PlotGraphSelector->count(), 2);
  // Ends any preview that the refused actions may have scheduled; if there is none, this returns
  // at once.
  ASSERT_TRUE(WaitForPreview(dialog));


  dialog.ApplyClick();
  EXPECT_TRUE(dialog.Applied);
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(appliedText, dialog.GetDocumentText());
  EXPECT_THAT(appliedText, HasSubstr("title(\"Two\");\n"));
  EXPECT_THAT(appliedText, HasSubstr("plot(x, 2*x, \"color\", \"blue\""));
  EXPECT_THAT(appliedText, HasSubstr("Second graph\n>>\nfigure;\nplot(x, x.^2);\n<<\n")) << "graph 2 untouched";
  EXPECT_EQ(appliedText.find("title(\"One\")"), std::string::npos);
  // Apply loads the text it has just written, so the fields now show the new document and nothing
  // is pending. The same reload makes the preview out of date again.
  EXPECT_FALSE(dialog.Dirty);
  EXPECT_EQ(dialog.PlotGraphSelector->currentIndex(), 0) << "reloaded on the same graph";
  EXPECT_EQ(dialog.PlotTitle->text(), "Two");
  EXPECT_FALSE(dialog.ApplyPlot->isEnabled()) << "the reload schedules a new preview";

  // OK applies and closes once the preview is current.
  dialog.OKClick();
  // OK pressed too early neither applies nor closes; the count is still the one from Apply.
  EXPECT_EQ(applied, 1) << "OK waits for the preview";
  ASSERT_TRUE(WaitForPreview(dialog));
  ASSERT_TRUE(dialog.OKButton->isEnabled());
  dialog.OKClick();
  // OK calls the handler even though nothing changed since the last Apply, so a handler must cope
  // with receiving the same text again.
  EXPECT_EQ(applied, 2);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(PlotEditorDialogTest, AFailingApplyHandlerKeepsThePreviousText) {
  TPlotEditorDialog dialog;
  // Stands for an editor that refuses the text. The exception has to be caught in the dialog and
  // turned into a status message.
  dialog.OnApply = [](TPlotEditorDialog&) { throw std::runtime_error("Editor is read-only"); };
  dialog.LoadDocument(Document, Folder / "plots.calc", 17);
  ASSERT_TRUE(WaitForPreview(dialog));
  ASSERT_TRUE(dialog.PreviewOK) << StatusOf(dialog);
  dialog.ApplyClick();
  EXPECT_FALSE(dialog.Applied);
  // No Apply has succeeded in this dialog, so the text it hands out is still empty; the attempted
  // text must not remain there.
  EXPECT_EQ(dialog.GetDocumentText(), "");
  EXPECT_EQ(StatusOf(dialog), "Cannot apply plot: Editor is read-only");
  EXPECT_TRUE(StatusIsMaroon(dialog));
  // The preview was good before, but the failure takes both buttons away.
  EXPECT_FALSE(dialog.ApplyPlot->isEnabled());
  EXPECT_FALSE(dialog.OKButton->isEnabled());
}

TEST_F(PlotEditorDialogTest, PreviewAndSettingErrorsDisableApply) {
  TPlotEditorDialog dialog;
  dialog.LoadDocument(Document, Folder / "plots.calc", 17);
  dialog.PlotArguments->setText("x, nothing");
  ASSERT_TRUE(WaitForPreview(dialog));
  // "Cannot preview plot" is for errors met while the commands are evaluated, with the series,
  // setting or parameter in front. "Invalid plot settings" below is for field text that cannot be
  // turned into commands at all.
  EXPECT_EQ(StatusOf(dialog), "Cannot preview plot: Series 1: Unknown variable or unit: nothing");
  EXPECT_TRUE(StatusIsMaroon(dialog));
  EXPECT_FALSE(dialog.ApplyPlot->isEnabled());

  // Errors name the field or the document line they come from.
  dialog.PlotArguments->setText("x, x");
  dialog.XLimEdit->setText("[0 nothing]");
  ASSERT_TRUE(WaitForPreview(dialog));
  EXPECT_EQ(StatusOf(dialog), "Cannot preview plot: Axes (xlim): Unknown variable or unit: nothing");
  // The limit is cleared before the next step, since otherwise it would be an error beside the one
  // in the parameters.
  dialog.XLimEdit->setText("");
  // The first line is valid, so the message has to name q, the line that fails.
  dialog.PlotParameters->setPlainText("p = 1;\nq = nothing;");
  ASSERT_TRUE(WaitForPreview(dialog));
  EXPECT_EQ(StatusOf(dialog), "Cannot preview plot: Parameter q: Unknown variable or unit: nothing");
  dialog.PlotParameters->setPlainText("");

  dialog.PlotArguments->setText("x, \"open");
  ASSERT_TRUE(WaitForPreview(dialog));
  EXPECT_EQ(StatusOf(dialog), "Invalid plot settings: Unbalanced command arguments");

  // A lone Y leaves no X to pair with, and transposing applies to the matrix of an X, Y pair, so
  // the choice is refused.
  dialog.PlotArguments->setText("Y");
  dialog.PlotMatrixOrientation->setCurrentIndex(1);
  ASSERT_TRUE(WaitForPreview(dialog));
  EXPECT_EQ(StatusOf(dialog), "Invalid plot settings: Choose X and matrix Y before transposing");

  dialog.PlotArguments->setText("x, x.^2");
  dialog.PlotMatrixOrientation->setCurrentIndex(1);
  // Committing applies the transposition to the second expression and writes it back as "x,
  // (x.^2).'". The orientation then returns to its first choice; if it stayed, the next commit
  // would transpose again.
  EXPECT_TRUE(dialog.CommitControls());
  EXPECT_EQ(dialog.PlotArguments->text(), "x, (x.^2).'");
  EXPECT_EQ(dialog.PlotMatrixOrientation->currentIndex(), 0);
  dialog.PlotArguments->setText("x, x.^2");
  ASSERT_TRUE(WaitForPreview(dialog));
  EXPECT_EQ(StatusOf(dialog), UpToDate) << "a later good preview enables Apply";
  EXPECT_TRUE(dialog.ApplyPlot->isEnabled());
}

TEST_F(PlotEditorDialogTest, FieldsFollowThePlotKind) {
  TTestPlotEditor dialog;
  dialog.LoadDocument(Document, "", 17);
  // Choosing a kind sets the values that suit it and enables the fields that apply to it. The
  // following steps go through several kinds with the same series.
  dialog.PlotType->setCurrentText("scatter");
  EXPECT_EQ(dialog.PlotMarker->GetValue(), "o");
  EXPECT_FALSE(dialog.PlotLineStyle->isEnabled());
  EXPECT_TRUE(dialog.PlotMarkerSize->isEnabled());

  dialog.PlotType->setCurrentText("contour");
  EXPECT_TRUE(dialog.PlotShowColorScale->isChecked());
  EXPECT_TRUE(dialog.PlotCount->isEnabled());
  QLabel* countLabel = nullptr;
  // The label is found through its buddy, the field it belongs to, because its text changes with
  // the kind: the same field holds contour levels here and is a count of something else for other
  // kinds.
  for (QLabel* label : dialog.PlotCount->parentWidget()->findChildren<QLabel*>())
    if (label->buddy() == dialog.PlotCount) countLabel = label;
  ASSERT_NE(countLabel, nullptr);
  EXPECT_EQ(countLabel->text(), "Contour levels");
  dialog.PlotCount->setText("12");
  ASSERT_TRUE(dialog.CommitControls());
  // Commits change this series in place, so the reference is still good after the kind has been
  // changed several times below.
  const TEditorSeries& series = *dialog.Model->Graphs[1]->Series[0];
  EXPECT_EQ(series.Properties.Get("levels"), "12");
  // The count goes to the property of the current kind, and the one belonging to hist stays empty.
  EXPECT_EQ(series.Properties.Get("bins"), "");
  EXPECT_EQ(series.Properties.Get("color"), "") << "a disabled field empties its property";

  dialog.PlotType->setCurrentText("bar");
  EXPECT_TRUE(dialog.PlotFillColor->isEnabled());
  EXPECT_TRUE(dialog.findChild<QToolButton*>("PickFillColor")->isEnabled());
  EXPECT_FALSE(dialog.findChild<QToolButton*>("PickMarkerColor")->isEnabled());
  EXPECT_TRUE(dialog.PlotBarLayout->isEnabled());

  dialog.PlotType->setCurrentText("polar");
  // A polar plot forces equal axes: the box is ticked and locked, and the X scale cannot be
  // chosen.
  EXPECT_TRUE(dialog.PlotEqualAxes->isChecked());
  EXPECT_FALSE(dialog.PlotEqualAxes->isEnabled());
  EXPECT_FALSE(dialog.XScaleBox->isEnabled());

  dialog.PlotType->setCurrentText("plot");
  dialog.LegendNameEdit->setText("");
  ASSERT_TRUE(dialog.CommitControls());
  // An empty name field is stored as a pair of quotes, which is a value and gets written. A
  // property with no text at all would be left out of the command.
  EXPECT_EQ(series.Properties.Get("displayname"), "\"\"");

  // The colour picker opens at the field's colour and writes upper-case digits.
  dialog.PlotColor->setText("#1f77b4");
  dialog.findChild<QToolButton*>("PickLineColor")->click();
  // The test picker returns its starting colour, so the only difference in the field is the change
  // to upper-case digits.
  EXPECT_EQ(dialog.PickerStart, QColor(0x1f, 0x77, 0xb4));
  EXPECT_EQ(dialog.PlotColor->text(), "#1F77B4");
  // Text that is not a colour makes the picker open at blue. As the picker is cancelled, the field
  // keeps its text.
  dialog.PlotColor->setText("no colour");
  dialog.PickerAnswer = false;
  dialog.findChild<QToolButton*>("PickLineColor")->click();
  EXPECT_EQ(dialog.PickerStart, QColor(0, 0, 255));
  EXPECT_EQ(dialog.PlotColor->text(), "no colour");
}

TEST_F(PlotEditorDialogTest, SeriesButtons) {
  TPlotEditorDialog dialog;
  dialog.LoadDocument(Document, "", 17);
  // The search for captions is limited to the page that holds the series list.
  QWidget& page = *dialog.SeriesList->parentWidget();
  Button(page, "Remove")->click();
  EXPECT_EQ(dialog.SeriesList->count(), 1) << "a graph keeps one series";
  Button(page, "Add")->click();
  ASSERT_EQ(dialog.SeriesList->count(), 2);
  // The new series goes to the end and becomes the current one, with sample data as its arguments.
  EXPECT_EQ(dialog.CurrentSeries, 1);
  EXPECT_EQ(dialog.PlotArguments->text(), "[0 1], [0 1]");
  EXPECT_TRUE(dialog.Dirty);
  Button(page, "Down")->click();
  EXPECT_EQ(dialog.CurrentSeries, 1) << "down on the last does nothing";
  Button(page, "Up")->click();
  EXPECT_EQ(dialog.CurrentSeries, 0);
  EXPECT_EQ(dialog.PlotArguments->text(), "[0 1], [0 1]");
  EXPECT_EQ(dialog.Model->Graphs[1]->Series[0]->LineIndex, 17) << "took the other's line";
  // Removes the current series, which is the added one now in first place, and the original is
  // left.
  Button(page, "Remove")->click();
  ASSERT_EQ(dialog.SeriesList->count(), 1);
  EXPECT_EQ(dialog.PlotArguments->text(), "x, x.^2");
}

TEST_F(PlotEditorDialogTest, ParametersPage) {
  TPlotEditorDialog dialog;
  dialog.LoadDocument(Document, "", 17);
  dialog.PlotParameterName->setText("a");
  dialog.PlotParameterMin->setText("0");
  dialog.PlotParameterMax->setText("10");
  // The extra zero shows that numbers are written in their shortest form: the marker below has
  // 0.1.
  dialog.PlotParameterStep->setText("0.10");
  dialog.PlotParameterValue->setText("2.5");
  dialog.PlotParameterUnit->setText("mm");
  dialog.AddUpdateParameterClick();
  // Two lines are produced: a marker with name, range, step, value and unit, from which the slider
  // can be restored, and the assignment itself. The closing semicolon keeps the assignment out of
  // the report.
  EXPECT_EQ(dialog.PlotParameters->toPlainText().toStdString(),
            "% @plot-parameter: a, 0, 10, 0.1, 2.5, \"mm\"\na = 2.5 % mm % Plot parameter;");
  EXPECT_TRUE(dialog.Dirty);

  // One slider position from 0 with step 0.1.
  dialog.ParameterSlider->setValue(1);
  EXPECT_EQ(dialog.PlotParameterValue->text(), "0.1");
  EXPECT_EQ(dialog.ParameterSlider->maximum(), 100);
  EXPECT_THAT(dialog.PlotParameters->toPlainText().toStdString(), HasSubstr("a = 0.1 % mm % Plot parameter;"));
  EXPECT_TRUE(dialog.PreviewTimer->isActive());

  dialog.PlotParameterName->setText("pi");
  dialog.AddUpdateParameterClick();
  EXPECT_EQ(StatusOf(dialog), "Invalid plot parameter: Reserved name: pi");
  dialog.PlotParameterName->setText("b");
  dialog.PlotParameterStep->setText("0");
  dialog.AddUpdateParameterClick();
  EXPECT_EQ(StatusOf(dialog),
            "Invalid plot parameter: Enter an increasing parameter range, positive step and value within the range");

  // The memo becomes the graph's pre-lines with its function copies.
  dialog.PlotParameterStep->setText("0.1");
  // The function f is defined in an earlier block. Using it as an argument makes the commit copy
  // its definition in front of the graph.
  dialog.PlotArguments->setText("f, [0 1]");
  dialog.PlotType->setCurrentText("fplot");
  ASSERT_TRUE(dialog.CommitControls());
  const std::vector<std::string>& pre = dialog.Model->Graphs[1]->PreLines;
  // Two lines for the parameter a, then a marker and the copied definition for f. An ASSERT,
  // because the entries are indexed next.
  ASSERT_EQ(pre.size(), 4u);
  EXPECT_EQ(pre[2], "% @plot-function: f");
  EXPECT_EQ(pre[3], "f = @(t) t.^2;");
  ASSERT_TRUE(WaitForPreview(dialog));
  // The marker carries the value set by the slider, 0.1, and no longer the 2.5 entered at first.
  EXPECT_THAT(dialog.PlotCommands->toPlainText().toStdString(),
              StartsWith("% @plot-parameter: a, 0, 10, 0.1, 0.1, \"mm\"\n"));
  EXPECT_EQ(StatusOf(dialog), UpToDate);

  // Selecting the scalar a after the preview fills the fields from its marker.
  dialog.PlotParameterName->setText("");
  QTreeWidgetItem* row = FindRow(dialog, "a");
  ASSERT_NE(row, nullptr);
  row->setSelected(true);
  EXPECT_EQ(dialog.PlotParameterName->text(), "a");
  EXPECT_EQ(dialog.PlotParameterStep->text(), "0.1");
  EXPECT_EQ(dialog.PlotParameterUnit->text(), "mm");
}

// An entry error or a refusal stays on the status line while the preview that
// the same typing scheduled comes back; the next change of a field replaces it.
TEST_F(PlotEditorDialogTest, EntryErrorsAndRefusalsOutlastThePendingPreview) {
  const std::string rangeError =
      "Invalid plot parameter: Enter an increasing parameter range, positive step and value within the range";
  const std::string switchRefused =
      "Apply the current plot before switching graphs. Cancel discards changes since the last Apply.";
  const std::string newRefused = "Apply the current plot before creating another plot, or Cancel to discard changes.";
  // Act causes the message, Status is its exact text. Error tells a faulty entry, shown in maroon
  // with Apply off, from a refusal that leaves a good preview usable.
  struct TCase {
    const char* Name;
    std::function<void(TPlotEditorDialog&)> Act;
    std::string Status;
    bool Error;
  };
  const TCase cases[] = {
      {"step 0",
       [](TPlotEditorDialog& d) {
         d.PlotParameterName->setText("a");
         // Typing in the fields schedules a preview, and the rejected entry then puts its message
         // on the status line before that preview starts.
         d.PlotParameterStep->setText("0");
         d.AddUpdateParameterClick();
       },
       rangeError, true},
      {"value out of range",
       [](TPlotEditorDialog& d) {
         d.PlotParameterName->setText("b");
         d.PlotParameterValue->setText("20");
         d.AddUpdateParameterClick();
       },
       rangeError, true},
      {"switching graphs",
       [](TPlotEditorDialog& d) {
         // The change of title is what makes the switch a refusal; without a pending change the
         // dialog would move to graph 1.
         d.PlotTitle->setText("Changed");
         d.PlotGraphSelector->setCurrentIndex(0);
       },
       switchRefused, false},
      {"new plot", [](TPlotEditorDialog& d) {
         d.PlotTitle->setText("Changed again");
         d.NewPlotClick();
       },
       newRefused, false},
  };
  // One dialog serves all cases, so each round must end with valid fields and a current preview
  // for the next one.
  TPlotEditorDialog dialog;
  dialog.LoadDocument(Document, Folder / "plots.calc", 17);
  ASSERT_TRUE(WaitForPreview(dialog));
  for (const TCase& c : cases) {
    c.Act(dialog);
    EXPECT_TRUE(dialog.PreviewTimer->isActive()) << c.Name << ": the typing scheduled a preview";
    ASSERT_EQ(StatusOf(dialog), c.Status) << c.Name;
    ASSERT_TRUE(WaitForPreview(dialog)) << c.Name;
    // The preview has come back by now, and its own result must not replace the message.
    EXPECT_EQ(StatusOf(dialog), c.Status) << c.Name;
    EXPECT_EQ(StatusIsMaroon(dialog), c.Error) << c.Name;
    EXPECT_EQ(dialog.ApplyPlot->isEnabled(), !c.Error) << c.Name << ": Apply follows the fresh preview unless in error";
    // Changing a field again replaces the message.
    dialog.PlotParameterValue->setText("1");
    // Setting a field to the text it already holds signals no change. Going to 0.5 and back to 0.1
    // makes sure that there is one in each round, also after the refusals, which never touched
    // these fields, and leaves a valid step.
    dialog.PlotParameterStep->setText("0.5");
    dialog.PlotParameterStep->setText("0.1");
    EXPECT_EQ(StatusOf(dialog), OutOfDate) << c.Name;
    ASSERT_TRUE(WaitForPreview(dialog)) << c.Name;
    EXPECT_EQ(StatusOf(dialog), UpToDate) << c.Name;
  }
}

TEST_F(PlotEditorDialogTest, WorksheetDataPane) {
  TPlotEditorDialog dialog;
  dialog.LoadDocument(Document, Folder / "plots.calc", 17);
  ASSERT_TRUE(WaitForPreview(dialog));
  ASSERT_TRUE(dialog.PreviewOK) << StatusOf(dialog);

  // The search ignores case and looks at descriptions too: "POS" finds x through "Positions".
  dialog.DataSearch->setText("POS");
  ASSERT_EQ(dialog.DataList->topLevelItemCount(), 1);
  dialog.DataList->topLevelItem(0)->setSelected(true);
  EXPECT_EQ(dialog.ValuesGrid->columnCount(), 4);
  EXPECT_EQ(dialog.ValuesGrid->item(0, 3)->text(), "3");
  EXPECT_EQ(dialog.DataDescription->text(), "Positions");
  EXPECT_TRUE(dialog.UseAsXButton->isEnabled());
  EXPECT_TRUE(dialog.EditDefinitionButton->isEnabled());
  // Clearing the search brings the other rows back, and the selected variable must still be
  // selected, because the buttons act on it.
  dialog.DataSearch->setText("");
  ASSERT_GE(dialog.DataList->topLevelItemCount(), 2);
  ASSERT_EQ(dialog.DataList->selectedItems().size(), 1);
  EXPECT_EQ(dialog.DataList->selectedItems()[0]->text(0), "x") << "selection kept";

  // Replaces the second expression, x.^2, and leaves the first alone.
  dialog.UseAsYButton->click();
  EXPECT_EQ(dialog.PlotArguments->text(), "x, x");

  // New Data: an existing name is refused inside the data dialog, then a new one is staged.
  OnNextModal([](TPlotDataDialog& data) {
    // The refusal keeps the data dialog open with its message, so the same action can go on to
    // enter another name and accept it.
    data.DataName->setText("x");
    data.DataAccept->click();
    EXPECT_EQ(data.ErrorLabel->text(), "This variable exists. Choose another name or use Edit Definition.");
    data.DataName->setText("loads");
    data.DataAccept->click();
  });
  // Does not return until the data dialog has closed, so the queued action has finished when the
  // checks below run.
  dialog.NewDataClick();
  ASSERT_EQ(dialog.Model->StagedDefinitions.size(), 1u);
  EXPECT_EQ(dialog.Model->StagedDefinitions[0], "loads = [0, 0, 0];");
  ASSERT_TRUE(WaitForPreview(dialog));
  // A new definition is held in the model until Apply, but the preview already runs it before the
  // graph, so loads can be used and listed at once.
  EXPECT_THAT(dialog.PlotCommands->toPlainText().toStdString(), StartsWith("loads = [0, 0, 0];\nfigure;"));
  EXPECT_NE(FindRow(dialog, "loads"), nullptr);

  // Cancelling the data dialog changes nothing.
  OnNextModal([](TPlotDataDialog& data) { data.DataCancel->click(); });
  dialog.NewDataClick();
  EXPECT_EQ(dialog.Model->StagedDefinitions.size(), 1u);

  // Edit Definition replaces the line in the model only.
  dialog.DataSearch->setText("Positions");
  ASSERT_EQ(dialog.DataList->topLevelItemCount(), 1);
  dialog.DataList->topLevelItem(0)->setSelected(true);
  OnNextModal([](TPlotDataDialog& data) {
    EXPECT_EQ(data.windowTitle(), "Edit Worksheet Data");
    // An edit must replace the definition of this variable, so the name cannot be altered.
    EXPECT_TRUE(data.DataName->isReadOnly());
    EXPECT_EQ(data.DataGrid->columnCount(), 4);
    data.DataGrid->item(0, 3)->setText("5");
    data.DataAccept->click();
  });
  dialog.EditDefinitionClick();
  // Lines counts from 0, so index 5 is the definition of x. Unit and description are kept, and no
  // semicolon is added because the source line had none.
  EXPECT_EQ(dialog.Model->Lines[5], "x = [0, 1, 2, 5] % m % Positions") << "shown in the report as before";

  // Apply writes the staged data before the graph.
  ASSERT_TRUE(WaitForPreview(dialog));
  ASSERT_TRUE(dialog.PreviewOK) << StatusOf(dialog);
  dialog.ApplyClick();
  EXPECT_THAT(dialog.GetDocumentText(), HasSubstr("x = [0, 1, 2, 5] % m % Positions\n"));
  // The held definition goes into the graph's own code block, directly in front of "figure;", so
  // it is evaluated before the plot that may use it.
  EXPECT_THAT(dialog.GetDocumentText(), HasSubstr(">>\nloads = [0, 0, 0];\nfigure;\nhold on;\nplot(x, x, "));
  EXPECT_EQ(dialog.PlotGraphSelector->currentIndex(), 1);
  EXPECT_EQ(dialog.PlotArguments->text(), "x, x");
}

TEST_F(PlotEditorDialogTest, AReadOnlyGraphGetsANewPlotAfterItsBlock) {
  const std::string text = "Loop\n>>\nfor k = 1:2\n  plot([0 1], [0 k]);\nend\n<<\nAfter\n";
  TPlotEditorDialog dialog;
  std::string applied;
  dialog.OnApply = [&](TPlotEditorDialog& sender) { applied = sender.GetDocumentText(); };
  dialog.LoadDocument(text, Folder / "loop.calc", 3);
  ASSERT_EQ(dialog.PlotGraphSelector->count(), 1);
  const std::string reason = dialog.Model->Graphs[0]->ReadOnlyReason;
  ASSERT_FALSE(reason.empty());
  EXPECT_EQ(StatusOf(dialog), reason);
  EXPECT_FALSE(dialog.EditPages->isEnabled());
  EXPECT_FALSE(dialog.ApplyPlot->isEnabled());
  ASSERT_TRUE(WaitForPreview(dialog));
  // The preview still runs for such a graph and ends with the same reason, now with the prefix for
  // invalid settings.
  EXPECT_EQ(StatusOf(dialog), "Invalid plot settings: " + reason);

  dialog.NewPlotClick();
  ASSERT_EQ(dialog.PlotGraphSelector->count(), 2);
  EXPECT_EQ(dialog.PlotGraphSelector->currentText(), "New plot at cursor");
  EXPECT_TRUE(dialog.EditPages->isEnabled());
  // 6 is the line "After", the first one behind the closing "<<". Inserting at the caret would put
  // the new graph inside the loop.
  EXPECT_EQ(dialog.Model->InsertLine, 6);
  dialog.PlotTitle->setText("Fresh");
  ASSERT_TRUE(WaitForPreview(dialog));
  ASSERT_EQ(StatusOf(dialog), UpToDate);
  dialog.ApplyClick();
  // The loop is unchanged, and the new graph gets a code block of its own between it and the
  // following text.
  EXPECT_THAT(applied, StartsWith("Loop\n>>\nfor k = 1:2\n  plot([0 1], [0 k]);\nend\n<<\n>>\nfigure;\nhold on;\n"));
  EXPECT_THAT(applied, HasSubstr("title(\"Fresh\");\n"));
  EXPECT_THAT(applied, HasSubstr("hold off;\n<<\nAfter\n"));
  EXPECT_EQ(dialog.PlotGraphSelector->currentIndex(), 1) << "the reload selects the new graph";
  EXPECT_EQ(dialog.PlotTitle->text(), "Fresh");
}

TEST_F(PlotEditorDialogTest, AChangeDuringAPreviewDropsIt) {
  TTestPlotEditor dialog;
  dialog.LoadDocument(Document, Folder / "plots.calc", 17);
  // Waits for the job itself, so that the change below arrives while a preview is under way and
  // not while the timer is still counting.
  ASSERT_TRUE(WaitFor([&] { return dialog.Job != nullptr; }));
  dialog.PlotTitle->setText("Later");
  EXPECT_EQ(StatusOf(dialog), OutOfDate);
  ASSERT_TRUE(WaitForPreview(dialog));
  EXPECT_EQ(StatusOf(dialog), UpToDate);
  // Both jobs have ended, but the result of the first must not reach the image, as it shows the
  // old title.
  EXPECT_EQ(dialog.ImagesLoaded, 1) << "the first result was dropped";
  EXPECT_THAT(dialog.PlotCommands->toPlainText().toStdString(), HasSubstr("title(\"Later\");"));
}

// Previews restarted in quick succession, some cancelled while they run: each
// finished preview shows its own message, rows and image, and no job is read
// after it was freed (the sanitizer build reports that).
TEST_F(PlotEditorDialogTest, QuickRestartsShowEachPreviewsOwnResult) {
  // Waits in the event loop as the running program does, so that a job's
  // finished() is handled the moment it arrives.
  const auto waitForPreview = [](TPlotEditorDialog& dialog) {
    QTimer wake;
    // WaitForMoreEvents blocks until something arrives. The wake-up every 50 ms makes sure that
    // the loop gets to check its time limit.
    wake.start(50);
    QElapsedTimer timer;
    timer.start();
    while (dialog.PreviewTimer->isActive() || dialog.Job) {
      if (timer.elapsed() > 60000) return false;
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
  };
  TTestPlotEditor dialog;
  dialog.LoadDocument(Document, Folder / "plots.calc", 17);
  ASSERT_TRUE(WaitForPreview(dialog));
  // Rounds 7, 15, 23, 31 and 39 draw and the others fail. Every third round is also interrupted,
  // which for 15 and 39 means a drawing round, so both outcomes are met with and without a dropped
  // job.
  for (int i = 0; i < 40; ++i) {
    const bool draws = i % 8 == 7;
    // Each round has its own missing name, so a message left over from an earlier job cannot pass
    // for the expected one.
    const std::string missing = "missing" + std::to_string(i);
    const QString arguments = draws ? QString("x, %1*x").arg(i) : QString::fromStdString("x, " + missing);
    const int images = dialog.ImagesLoaded;
    dialog.PlotArguments->setText(arguments);
    dialog.PreviewTimerTick();  // at once instead of 450 ms later
    ASSERT_NE(dialog.Job, nullptr) << i;
    if (i % 3 == 0) {
      // Typed again while it runs: that preview is dropped and another follows.
      dialog.PlotArguments->setText("");
      // Emptying the field and setting the same text again are two real changes, which setting it
      // once would not be.
      dialog.PlotArguments->setText(arguments);
    }
    ASSERT_TRUE(waitForPreview(dialog)) << i;
    const std::string status = StatusOf(dialog);
    if (draws) {
      EXPECT_EQ(status, UpToDate) << i;
      // One more image even in an interrupted round, because the dropped job must not load its
      // own.
      EXPECT_EQ(dialog.ImagesLoaded, images + 1) << i;
    } else {
      EXPECT_THAT(status, StartsWith("Cannot preview plot: ")) << i;
      EXPECT_THAT(status, HasSubstr("Unknown variable or unit: " + missing)) << i;
    }
    EXPECT_NE(FindRow(dialog, "x"), nullptr) << i << ": the rows of the preview";
    EXPECT_EQ(dialog.ApplyPlot->isEnabled(), draws) << i;
  }
}

// A scalar edited in the 1 x 1 grid stays a scalar with its unit and description.
TEST_F(PlotEditorDialogTest, EditingAScalarKeepsItAScalar) {
  // The number is written with its unit, "12 kN/m", and the unit is given again behind the percent
  // sign. The caret line, 6, is the plot statement.
  const std::string text =
      ">>\nq = 12 kN/m % kN/m % Design load\nx = [0 1 2];\n<<\n>>\nfigure;\nplot(x, q*x);\n<<\n";
  TPlotEditorDialog dialog;
  dialog.LoadDocument(text, Folder / "loads.calc", 6);
  ASSERT_TRUE(WaitForPreview(dialog));
  QTreeWidgetItem* row = FindRow(dialog, "q");
  ASSERT_NE(row, nullptr);
  row->setSelected(true);
  OnNextModal([](TPlotDataDialog& data) {
    EXPECT_EQ(data.DataGrid->item(0, 0)->text(), "12");
    data.DataGrid->item(0, 0)->setText("15");
    data.DataAccept->click();
  });
  dialog.EditDefinitionClick();
  // The value is a bare number without brackets. The unit stays in the comment part, from which
  // the next preview reads it.
  EXPECT_EQ(dialog.Model->Lines[1], "q = 15 % kN/m % Design load");

  ASSERT_TRUE(WaitForPreview(dialog));
  ASSERT_TRUE(dialog.PreviewOK) << StatusOf(dialog);
  // The preview has refilled the list, so the earlier item must not be used any more.
  row = FindRow(dialog, "q");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->text(1).toStdString(), "Scalar");
  EXPECT_EQ(row->text(2).toStdString(), "kN/m");
  row->setSelected(true);
  EXPECT_EQ(dialog.ValuesGrid->item(0, 0)->text().toStdString(), "15");
}

// Apply writes a series the same way whether or not it was shown in the
// fields: defaults of fields that do not apply to it are left out.
TEST_F(PlotEditorDialogTest, SeriesAreWrittenTheSameWhetherShownOrNot) {
  const std::string text =
      ">>\nx = [0 1 2];\n<<\n>>\nhold on;\nplot(x, x);\nplot(x, 2*x);\nbar(x, x);\nscatter(x, x);\n"
      "plot(x, 3*x, \"markersize\", 9);\nhold off;\n<<\n";
  // Opens, previews and applies the same text in a dialog of its own. The argument decides whether
  // the other series are shown in the fields before that.
  const auto applied = [&](bool showEach) {
    TPlotEditorDialog dialog;
    dialog.LoadDocument(text, Folder / "series.calc", 5);
    // Starts at row 1 because loading has already shown the first series. Selecting a row fills
    // the fields from that series, which is what could change how it is written.
    if (showEach)
      for (int row = 1; row < dialog.SeriesList->count(); ++row) dialog.SeriesList->setCurrentRow(row);
    EXPECT_TRUE(WaitForPreview(dialog));
    EXPECT_TRUE(dialog.PreviewOK) << StatusOf(dialog);
    dialog.ApplyClick();
    return MemoLines(dialog.GetDocumentText());
  };
  // The ending expected for a plot without markers. Marker size and face opacity do not apply to
  // it and are missing.
  const std::string plain = ", \"color\", \"blue\", \"linewidth\", 1.5, \"linestyle\", \"-\", \"marker\", \"none\");";
  std::vector<std::string> shown = applied(true);
  const std::vector<std::string> unshown = applied(false);
  ASSERT_EQ(shown.size(), unshown.size());
  // Index 10 is read below, so at least eleven lines are needed.
  ASSERT_GE(unshown.size(), 11u);
  // A value the user wrote stays while its series is not edited.
  EXPECT_EQ(unshown[10], "plot(x, 3*x" + plain.substr(0, plain.size() - 2) + ", \"markersize\", 9);");
  // Showing this series may drop its marker size, since it has no marker for the size to apply to.
  // The line is therefore taken out of the comparison, which covers all the others.
  shown[10] = unshown[10];
  EXPECT_EQ(shown, unshown);
  EXPECT_EQ(unshown[6], "plot(x, x" + plain);
  EXPECT_EQ(unshown[7], "plot(x, 2*x" + plain);
  // What is left out depends on the kind: a bar has no line colour or width here, and a scatter no
  // line style.
  EXPECT_EQ(unshown[8], "bar(x, x, \"linestyle\", \"none\", \"facealpha\", 1);");
  EXPECT_EQ(unshown[9], "scatter(x, x, \"color\", \"blue\", \"linewidth\", 1.5, \"marker\", \"o\", \"markersize\", 6);");
}

TEST_F(PlotEditorDialogTest, EditingAGeneratedDataSection) {
  // A section written by the editor between a begin and an end marker. It is left open here so
  // that the test can add the end marker or not.
  const std::string section = ">>\n% @plot-data-begin M\nM = zeros(1, 2);\nM(1, 1:2) = [1, 2];\n";
  const std::string graph = "<<\n>>\nfigure;\nplot(M, M);\n<<\n";
  // Selects M after the preview, changes its second value to 7 and accepts. It is used for both
  // documents so that the end marker is the one difference.
  auto editM = [&](TPlotEditorDialog& dialog) {
    EXPECT_TRUE(WaitForPreview(dialog));
    QTreeWidgetItem* row = FindRow(dialog, "M");
    if (!row) return;
    row->setSelected(true);
    EXPECT_TRUE(dialog.EditDefinitionButton->isEnabled());
    OnNextModal([](TPlotDataDialog& data) {
      data.DataGrid->item(0, 1)->setText("7");
      data.DataAccept->click();
    });
    dialog.EditDefinitionClick();
  };

  TPlotEditorDialog whole;
  whole.LoadDocument(section + "% @plot-data-end M\n" + graph, Folder / "data.calc", 8);
  editM(whole);
  // The markers and both statements between them give way to a single line. A small matrix needs
  // no section.
  EXPECT_EQ(whole.Model->Text(), ">>\nM = [1, 7];\n<<\n>>\nfigure;\nplot(M, M);\n<<\n");
  EXPECT_TRUE(whole.Dirty);

  // The caret is one line higher than before because the end marker is missing.
  TPlotEditorDialog broken;
  broken.LoadDocument(section + graph, Folder / "data.calc", 7);
  editM(broken);
  EXPECT_EQ(StatusOf(broken), "The generated data section is missing its end marker");
  // Without the marker the end of the section is unknown, so the edit is refused before any line
  // is replaced.
  EXPECT_EQ(broken.Model->Text(), section + graph);
}

TEST_F(PlotEditorDialogTest, ZoomButtons) {
  TPlotEditorDialog dialog;
  // The picture is set directly, so the zoom is tested without a document or a preview.
  QPixmap picture(400, 300);
  picture.fill(Qt::white);
  dialog.PreviewImage->setPixmap(picture);
  for (int i = 0; i < 3; ++i) dialog.ZoomInButton->click();
  // Each click multiplies by 1.2: 100 * 1.2 * 1.2 * 1.2 = 172.8. The label rounds that to 173, and
  // the image measures 400 * 1.728 = 691 by 300 * 1.728 = 518. Zooming by hand also ends fitting
  // to the window.
  EXPECT_NEAR(dialog.Zoom, 172.8, 1e-9);
  EXPECT_EQ(dialog.ZoomLabel->text(), "173%");
  EXPECT_EQ(dialog.PreviewImage->size(), QSize(691, 518));
  EXPECT_FALSE(dialog.FitToWindow);
  // 120 is one notch of a usual mouse wheel. Thirty of them run into the upper limit of 800, and
  // the clicks below into the lower limit of 10, where the value is set exactly.
  for (int i = 0; i < 30; ++i) dialog.PreviewMouseWheel(120);
  EXPECT_EQ(dialog.Zoom, 800);
  for (int i = 0; i < 30; ++i) dialog.ZoomOutButton->click();
  EXPECT_EQ(dialog.Zoom, 10);
  dialog.ResetViewButton->click();
  EXPECT_TRUE(dialog.FitToWindow);
  const QSize area = dialog.PreviewScroll->viewport()->size();
  EXPECT_DOUBLE_EQ(dialog.Zoom, FitZoom(area.width(), area.height(), 400, 300));
}

// Every graph of the tutorial's plot examples sets its size above its first
// series: the editor shows that size, OK with no change leaves the text alone
// and a changed graph keeps its size.
TEST_F(PlotEditorDialogTest, TutorialGraphsKeepTheirSizeAndText) {
  // Opened in binary mode so that line ends are not converted, since the text is compared as a
  // whole below.
  std::ifstream file(ZIDAZIVAV_SOURCE_DIR "/resources/docs/tutorial-examples/plots.calc", std::ios::binary);
  ASSERT_TRUE(file.good());
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Used to find the graphs and their lines; the expected sizes are listed by hand in the order of
  // the document.
  const TPlotEditModel model(text, 0);
  const std::vector<std::string> sizes = {"150, 70", "150, 70", "150, 55", "150, 80"};
  ASSERT_EQ(model.Graphs.size(), sizes.size());
  for (size_t g = 0; g < sizes.size(); ++g) {
    SCOPED_TRACE("graph " + std::to_string(g + 1));
    // The line of the graph's first series, so that the dialog opens on this graph.
    const int32_t caret = model.Graphs[g]->Series.at(0)->LineIndex;
    {
      TPlotEditorDialog dialog;
      int applied = 0;
      dialog.OnApply = [&](TPlotEditorDialog&) { ++applied; };
      dialog.LoadDocument(text, Folder / "plots.calc", caret);
      ASSERT_EQ(dialog.PlotGraphSelector->currentIndex(), static_cast<int>(g));
      EXPECT_EQ(dialog.PlotSizeEdit->text().toStdString(), sizes[g]);
      ASSERT_TRUE(WaitForPreview(dialog));
      ASSERT_TRUE(dialog.PreviewOK) << StatusOf(dialog);
      EXPECT_THAT(dialog.PlotCommands->toPlainText().toStdString(), HasSubstr("plotsize(" + sizes[g] + ");"));
      dialog.OKClick();
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      EXPECT_EQ(applied, 1);
      // OK still hands over the text, but a graph without changes is not rewritten in the editor's
      // own form.
      EXPECT_EQ(dialog.GetDocumentText(), text);
    }
    TPlotEditorDialog dialog;
    dialog.LoadDocument(text, Folder / "plots.calc", caret);
    dialog.PlotTitle->setText("Changed");
    ASSERT_TRUE(WaitForPreview(dialog));
    ASSERT_TRUE(dialog.PreviewOK) << StatusOf(dialog);
    dialog.ApplyClick();
    ASSERT_TRUE(dialog.Applied) << StatusOf(dialog);
    const std::string applied = dialog.GetDocumentText();
    EXPECT_THAT(applied, HasSubstr("title(\"Changed\");\n"));
    // The result is read again and all graphs are checked, because writing one of them moves the
    // lines of those after it.
    const TPlotEditModel again(applied, 0);
    ASSERT_EQ(again.Graphs.size(), sizes.size());
    for (size_t k = 0; k < sizes.size(); ++k) EXPECT_EQ(again.Graphs[k]->PlotSize, sizes[k]) << "graph " << k + 1;
    // 180, 110 is the default size, which would appear if the size of a graph had been lost in
    // reading.
    EXPECT_EQ(applied.find("plotsize(180, 110)"), std::string::npos);
  }
}

// An error behind a control of the editor or in the hand-back of a finished preview is reported as
// a message, and the editor goes on.
TEST_F(PlotEditorDialogTest, ErrorsOfItsSlotsAreReported) {
  class TFailingEditor : public TPlotEditorDialog {
  public:
    // Both overrides throw, one from a button's slot and the other while a finished preview is
    // handed back, with two different exception types.
    bool PickColor(QColor&) override { throw std::runtime_error("No colour dialog"); }
    void LoadPreviewImage(const std::string&) override { throw std::logic_error("Preview image lost"); }
  };
  std::vector<std::string> reports;
  // The reporter is shared by the whole program, so it is saved here and put back at the end for
  // the tests that follow.
  const auto reporter = SlotErrorReporter;
  SlotErrorReporter = [&](QWidget*, const QString& text) { reports.push_back(text.toStdString()); };
  {
    TFailingEditor dialog;
    dialog.LoadDocument(Document, Folder / "plots.calc", 11);
    // The image handler throws during this wait. The job must be cleared all the same, or the wait
    // would run until its time limit.
    ASSERT_TRUE(WaitForPreview(dialog));
    auto* picker = dialog.findChild<QToolButton*>("PickLineColor");
    ASSERT_NE(picker, nullptr);
    // Qt does not support exceptions that leave a slot, so the slot must catch this one and pass
    // it to the reporter.
    EXPECT_NO_THROW(picker->click());
    dialog.PlotTitle->setText("Still editable");
    EXPECT_EQ(dialog.PlotTitle->text(), "Still editable");
  }
  SlotErrorReporter = reporter;
  EXPECT_THAT(reports, ::testing::Contains("No colour dialog"));
}

TEST_F(PlotEditorDialogTest, ClosingDuringAPreviewWaitsForTheJob) {
  auto dialog = std::make_unique<TPlotEditorDialog>();
  dialog->LoadDocument(Document, Folder / "plots.calc", 17);
  ASSERT_TRUE(WaitFor([&] { return dialog->Job != nullptr; }));
  // A QPointer does not own its object and turns null when that is destroyed, so it can be asked
  // after the dialog is gone.
  QPointer<TPlotEditorJob> job = dialog->Job;
  // The destructor has to wait for the running job and delete it; a job that went on would report
  // to a dialog that no longer exists.
  dialog.reset();
  EXPECT_TRUE(job.isNull());
}

// ---- the worksheet data dialog -----------------------------------------------------------------

TEST_F(PlotEditorDialogTest, DataDialogDefinitions) {
  {
    TPlotDataDialog data;
    EXPECT_EQ(data.windowTitle(), "Create Worksheet Data");
    EXPECT_EQ(data.size(), QSize(660, 600));
    EXPECT_EQ(data.DataAccept->text(), "Create Data");
    EXPECT_EQ(data.DataGrid->rowCount(), 1);
    EXPECT_EQ(data.DataGrid->columnCount(), 3);
    // AcceptClick is called directly, without showing the dialog. It builds DefinitionText from
    // the fields, here a row of three zeros and the default name.
    data.AcceptClick();
    EXPECT_EQ(data.result(), QDialog::Accepted);
    EXPECT_EQ(data.DefinitionText, "data = [0, 0, 0];");
    EXPECT_EQ(data.VariableName, "data");
  }
  {
    TPlotDataDialog data;
    // The two counts resize the grid, so they come before the cells are filled. The table takes
    // ownership of the items.
    data.DataRows->setValue(2);
    data.DataColumns->setValue(2);
    const char* cells[2][2] = {{"1", "2"}, {"3", "4"}};
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) data.DataGrid->setItem(i, j, new QTableWidgetItem(cells[i][j]));
    data.DataUnit->setText("m");
    data.AcceptClick();
    // The unit is followed by an empty description. The semicolon stands at the very end, after
    // the comment, and is what hides the line in the report.
    EXPECT_EQ(data.DefinitionText, "data = [1, 2; 3, 4] % m % ;");
    data.ShowInReport->setChecked(true);
    data.AcceptClick();
    EXPECT_EQ(data.DefinitionText, "data = [1, 2; 3, 4] % m % ");
    // Shrinking the grid keeps the first cell, 1, and a single cell is written as a scalar without
    // brackets.
    data.DataRows->setValue(1);
    data.DataColumns->setValue(1);
    data.AcceptClick();
    EXPECT_EQ(data.DefinitionText, "data = 1 % m % ");
  }
  {
    TPlotDataDialog data;
    data.DataKind->setCurrentIndex(1);
    data.AcceptClick();
    // The defaults of the range page: 101 points from 0 to 10 are 0.1 apart.
    EXPECT_EQ(data.DefinitionText, "data = linspace(0, 10, 101);");
  }
  {
    TPlotDataDialog data;
    data.DataKind->setCurrentIndex(2);
    EXPECT_FALSE(data.DataUnit->isEnabled());
    data.DataName->setText("f");
    // The unit is filled in although its field is disabled, to show that a function ignores it.
    // The description is still written.
    data.DataUnit->setText("m");
    data.DataDescription->setText("Shape");
    data.AcceptClick();
    EXPECT_EQ(data.DefinitionText, "f = @(x) sin(x) % Shape;");
  }
  // Kind 0 is the grid and 2 a function. The name m is refused for a function, while the same name
  // for an array is accepted below, so the check depends on the kind.
  struct {
    const char* Name;
    int Kind;
    std::string Error;
  } refused[] = {
      {"1x", 0, "Invalid name: 1x"},
      {"pi", 0, "Reserved name: pi"},
      {"m", 2, "Reserved name: m"},
  };
  for (const auto& c : refused) {
    TPlotDataDialog data;
    data.DataKind->setCurrentIndex(c.Kind);
    data.DataName->setText(c.Name);
    data.AcceptClick();
    EXPECT_EQ(data.ErrorLabel->text().toStdString(), c.Error) << c.Name;
    EXPECT_NE(data.result(), QDialog::Accepted);
  }
  TPlotDataDialog unit;
  unit.DataName->setText("m");
  unit.AcceptClick();
  EXPECT_EQ(unit.DefinitionText, "m = [0, 0, 0];") << "an array may take a unit's name";
}

TEST_F(PlotEditorDialogTest, DataDialogEditsAVariable) {
  TPlotVariable wide;
  wide.Name = "w";
  // 201 columns are one more than the grid accepts.
  InitArray(wide.Value, 1, 201);
  TPlotDataDialog refused;
  try {
    refused.LoadVariable(wide);
    ADD_FAILURE() << "no limit";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Grid editor limit is 200 rows and 200 columns");
  }

  TPlotVariable scalar;
  scalar.Name = "L";
  scalar.Value = MakeScalar(2.5);
  // The grid shows the value in display units: 2.5 / 0.5 = 5, the number that the definition has
  // too.
  scalar.DisplayScale = 0.5;
  scalar.Units = "mm";
  TPlotDataDialog data;
  // The name is already taken, which would stop a new variable. An edited one has to pass with its
  // own name.
  data.ExistingNames = {"L"};
  data.LoadVariable(scalar);
  // Called after LoadVariable, which supplies the values. The text has no closing semicolon, so
  // the line counts as shown in the report.
  data.LoadDefinition("L = 5 % mm % Length");
  EXPECT_EQ(data.DataAccept->text(), "Save Changes");
  EXPECT_EQ(data.DataGrid->rowCount(), 1);
  EXPECT_EQ(data.DataGrid->columnCount(), 1);
  EXPECT_EQ(data.DataGrid->item(0, 0)->text(), "5");
  EXPECT_TRUE(data.ShowInReport->isChecked());
  data.AcceptClick();
  // The description written is that of the variable, which is empty here.
  EXPECT_EQ(data.DefinitionText, "L = 5 % mm % ") << "the read-only name passes; a 1 x 1 grid is a scalar";

  TPlotVariable function;
  function.Name = "g";
  function.IsFunction = true;
  TPlotDataDialog edit;
  edit.LoadVariable(function);
  // The definition is split into the parameter list and the expression for the two fields of the
  // function page. Its closing semicolon leaves the report box unticked.
  edit.LoadDefinition("g = @(t, s) t*s % Product;");
  EXPECT_EQ(edit.Pages->currentIndex(), 2);
  EXPECT_FALSE(edit.DataUnit->isEnabled());
  EXPECT_EQ(edit.FunctionParameters->text(), "t, s");
  EXPECT_EQ(edit.FunctionExpression->text(), "t*s");
  EXPECT_FALSE(edit.ShowInReport->isChecked());
}

}  // namespace
