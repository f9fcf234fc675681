// The render road of the main window with real jobs: translation, typst and rasterising.
#include <QCheckBox>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <Qsci/qsciscintilla.h>
#include <chrono>
#include <dirent.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>
#include <vector>

#include "AppTest.h"
#include "LongDocuments.h"
#include "app/MainForm.h"
#include "app/RenderJob.h"
#include "dialogs/CommandButton.h"

namespace {

// Runs the real main window through renders, exports, edits and closing, and checks its status
// line, its messages and the files it leaves. The fixture opens a window on a temporary folder
// holding report.calc, collects message box texts in Messages and stops the automatic timer, so
// that tests choose when a render starts. Results arrive through the event loop: WaitHandBack
// stops at the next result, WaitIdle goes on until no job is left. An edit arms the timer again,
// so tests that render by hand stop it after Edit.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) names.push_back(entry->d_name);
    ::closedir(dir);
  }
  return names;
}

// Fits on one page, which RenderSuccessfully relies on. M comes to 12*6^2/8 = 54 kN*m.
const char* GoodDocument = "# Report\n\nSome text.\n\n>>\nL = 6 m\nq = 12 kN/m\nM = q*L^2/8 % kN*m % Moment\n<<\n";

class RenderRoad : public ::testing::Test {
protected:
  void SetUp() override {
    TestApplication();
    // The document must exist before the window is made, which finds it in the folder it is given
    // and opens it.
    WriteWhole(Folder / "report.calc", GoodDocument);
    Form = std::make_unique<TCalcForm>(QStringList{QString::fromStdString(Folder.Path)});
    Form->HelperFolder = HelperFolder();
    // Takes the place of the message box, which would wait for a click and hold up the test.
    Form->ShowMessage = [this](QMessageBox::Icon, const QString& text) { Messages.push_back(text.toStdString()); };
    Form->resize(1400, 900);
    Form->show();
    Form->AutoRenderTimer->stop(); // each test drives the renders itself
  }

  // The window's handlers refer to Messages and its jobs write under Folder, so it goes while both
  // still exist.
  void TearDown() override { Form.reset(); }

  // Waits until no job runs and no render is about to start.
  void WaitIdle() {
    // A failed ASSERT leaves this helper and not the test that called it. The wait covers the
    // raster job for the neighbouring pages too, as it uses the same RenderJob.
    ASSERT_TRUE(WaitUntil([this] { return !Form->RenderJob; })) << "render did not finish";
  }

  // Waits for exactly one more hand-back.
  void WaitHandBack() {
    int count = 0;
    auto connection = QObject::connect(Form.get(), &TCalcForm::RenderHandedBack, [&count] { ++count; });
    ASSERT_TRUE(WaitUntil([&count] { return count > 0; })) << "no hand-back";
    // The receiver counts into a local variable and must not outlive this call.
    QObject::disconnect(connection);
  }

  // Goes through the editor, so it has the effects of typing: the document counts as modified, the
  // generation goes up and, if automatic calculation is on, the timer starts.
  void Edit(const std::string& text) { Form->Editor->setText(QString::fromStdString(text)); }

  std::string Status() const { return Form->StatusLabel->text().toStdString(); }

  // Process 4321 and n = 2 give ".calc-build/render-4321-2/". The closing slash matters, as tests
  // append file names directly and compare the whole string.
  std::string RenderFolder(int n) const {
    return Folder.Path + "/.calc-build/render-" + std::to_string(::getpid()) + "-" + std::to_string(n) + "/";
  }

  // For documents of one page. It returns once the raster work is over as well, so a test can go
  // on from a quiet window.
  void RenderSuccessfully() {
    Form->Render();
    WaitIdle();
    ASSERT_EQ(Form->PageCount, 1) << Status();
  }

  TTestFolder Folder;
  std::unique_ptr<TCalcForm> Form;
  std::vector<std::string> Messages;
};

TEST_F(RenderRoad, OpeningAndEditingArmTheAutomaticRender) {
  EXPECT_EQ(Form->AutoRenderTimer->interval(), 700);
  EXPECT_TRUE(Form->AutoRenderTimer->isSingleShot());
  EXPECT_EQ(Form->FileName, Folder / "report.calc");
  EXPECT_FALSE(Form->Modified);

  const int generation = Form->RenderGeneration;
  Edit(std::string(GoodDocument) + "More.\n");
  EXPECT_TRUE(Form->AutoRenderTimer->isActive());
  // The generation tells a running render that its text is out of date, so an edit has to raise it
  // at once and not when the timer fires.
  EXPECT_GT(Form->RenderGeneration, generation);
  EXPECT_TRUE(Form->Modified);
  EXPECT_EQ(Status(), "Modified — preview out of date");

  Form->AutomaticCheck->setChecked(false);
  // Switching off also disarms a timer that the edit before had started.
  EXPECT_FALSE(Form->AutoRenderTimer->isActive());
  EXPECT_EQ(Status(), "Automatic calculation disabled — use Render or Ctrl+Enter");
  Edit(GoodDocument);
  EXPECT_FALSE(Form->AutoRenderTimer->isActive());

  Form->AutomaticCheck->setChecked(true);
  // Switching on arms the timer without waiting for another edit.
  EXPECT_TRUE(Form->AutoRenderTimer->isActive());
  EXPECT_EQ(Status(), "Automatic calculation enabled — waiting for preview");
}

// A full render hands back as soon as the requested page is drawn; the page poll then has the
// pages beside it rasterised by a raster-only job.
TEST_F(RenderRoad, TheRequestedPageComesFirstAndItsNeighboursFollow) {
  Edit("# One\n@newpage\n# Two\n@newpage\n# Three\n");
  Form->AutoRenderTimer->stop();
  Form->RequestedPage = 2;
  Form->Render();
  // WaitIdle would be too late here: the state to check lies between the full render's hand-back
  // and the end of the raster job that follows it.
  WaitHandBack();
  ASSERT_EQ(Form->PageCount, 3) << Status();
  // Pages counts from 0 and page numbers from 1, so Pages[1] is page 2, the requested one.
  EXPECT_FALSE(Form->Pages[1]->Picture.isNull());
  EXPECT_EQ(Form->Pages[1]->RenderedDpi, Form->PreviewDpi());
  EXPECT_TRUE(Form->Pages[0]->Picture.isNull());
  EXPECT_TRUE(Form->Pages[2]->Picture.isNull());
  ASSERT_NE(Form->RenderJob, nullptr);
  EXPECT_TRUE(Form->RenderJob->RasterOnly);
  // The requested page is left out because the full render has drawn it already.
  EXPECT_EQ(Form->RenderJob->Pages, (std::vector<std::int32_t>{1, 3}));
  EXPECT_EQ(Status(), "Preview updated • 3 page(s) • PDF available • Ctrl+S to save");

  WaitIdle();
  for (const TPreviewPage* page : Form->Pages) EXPECT_FALSE(page->Picture.isNull()) << page->Tag;
  // Raster-only jobs write image files, so pages 1 and 3 have one on disk. Page 2 came in memory
  // and is not looked for.
  EXPECT_TRUE(PathExists(PageImagePath(Form->CurrentOutputDir, Form->PreviewDpi(), 1)));
  EXPECT_TRUE(PathExists(PageImagePath(Form->CurrentOutputDir, Form->PreviewDpi(), 3)));
}

TEST_F(RenderRoad, AutomaticRenderShowsThePagesAndAllowsPdfExport) {
  Form->RestartAutoRender();
  // No job exists before the timer fires either, so the page count has to be part of the
  // condition.
  ASSERT_TRUE(WaitUntil([this] { return Form->PageCount > 0 && !Form->RenderJob; })) << Status();
  EXPECT_EQ(Status(), "Preview updated • 1 page(s) • PDF available • Ctrl+S to save");
  EXPECT_EQ(Form->CurrentOutputDir, RenderFolder(1));
  EXPECT_EQ(Form->CurrentPdfPath, RenderFolder(1) + "document.pdf");
  // The page comes drawn with the render, at the preview's resolution.
  EXPECT_EQ(Form->Pages[0]->RenderedDpi, Form->PreviewDpi());
  EXPECT_FALSE(Form->Pages[0]->Picture.isNull());
  SaveScreenshot(*Form, "render-done.png");

  // The export replaces an existing file by a complete copy and leaves no temporary file.
  const std::string target = Folder / "out.pdf";
  WriteWhole(target, "old contents");
  Form->ExportTo("pdf", QString::fromStdString(target));
  EXPECT_TRUE(Messages.empty());
  EXPECT_EQ(ReadWhole(target), ReadWhole(Form->CurrentPdfPath));
  EXPECT_EQ(Status(), "Exported: " + target);
  EXPECT_EQ(ReadWhole(Folder / "report.calc"), GoodDocument);
  // The temporary file would lie beside the target, so the document's folder is searched for its
  // name.
  for (const std::string& name : FolderEntries(Folder.Path)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;

  // A wrong extension and a copy into a missing folder change nothing.
  Form->ExportTo("pdf", QString::fromStdString(Folder / "out.docx"));
  Form->ExportTo("pdf", QString::fromStdString(Folder / "missing/out.pdf"));
  // The message says why, after its sentence.
  EXPECT_EQ(Messages, (std::vector<std::string>{"Use a .pdf filename for this export format.",
                                                "Could not copy the PDF. Could not write " + (Folder / "missing/out.pdf") +
                                                    ": No such file or directory"}));

  // A copy that fails leaves the existing file as it was.
  const std::string pdf = ReadWhole(target);
  // Deletes the PDF behind the window's back. The window still holds the path, so the export gets
  // as far as reading the file and fails there.
  FileSystem::RemoveTree(Form->CurrentPdfPath);
  const std::string gone = Form->CurrentPdfPath;
  Form->ExportTo("pdf", QString::fromStdString(target));
  EXPECT_EQ(Messages.back(), "Could not copy the PDF. The rendered PDF could not be read: " + gone);
  EXPECT_EQ(ReadWhole(target), pdf);
}

// An existing name is replaced only after a question that names the file that will be replaced:
// for a link, the file it names, which is what the export writes.
TEST_F(RenderRoad, PdfExportAsksBeforeReplacingAndWritesThroughALink) {
  RenderSuccessfully();
  ::mkdir((Folder / "elsewhere").c_str(), 0777);
  WriteWhole(Folder / "elsewhere/real.pdf", "old");
  WriteWhole(Folder / "plain.pdf", "old");
  ASSERT_EQ(::symlink((Folder / "elsewhere/real.pdf").c_str(), (Folder / "link.pdf").c_str()), 0);
  std::string chosen;
  std::vector<std::string> questions;
  bool answer = false;
  // Stands in for the save dialog and returns whatever the loop has put into chosen.
  Form->ChooseExportFile = [&](const QString&, const QString&) { return QString::fromStdString(chosen); };
  Form->ConfirmYesNo = [&](const QString& caption, const QString& question) {
    questions.push_back(caption.toStdString() + "|" + question.toStdString());
    return answer;
  };
  // Question is empty where none may be asked. Written is the file that must change, which for a
  // link is its target.
  struct Case {
    std::string Name, Question, Written;
    bool Answer;
  };
  const std::string real = Folder / "elsewhere/real.pdf";
  // The order counts: the refused link comes first, while its target still holds "old". After the
  // Yes case the target equals the PDF and a No could no longer be told from it.
  const std::vector<Case> cases = {
      {"link.pdf", "\"link.pdf\" is a link to " + real + ".\n\nReplace " + real + "?", real, false},
      {"link.pdf", "\"link.pdf\" is a link to " + real + ".\n\nReplace " + real + "?", real, true},
      {"plain.pdf", "\"plain.pdf\" already exists. Replace it?", Folder / "plain.pdf", true},
      {"new.pdf", "", Folder / "new.pdf", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name + (c.Answer ? " Yes" : " No"));
    questions.clear();
    chosen = Folder / c.Name;
    answer = c.Answer;
    // Format 0 is PDF.
    Form->ExportFormat(0);
    EXPECT_EQ(questions, c.Question.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{"Export PDF document|" + c.Question});
    // One comparison serves both answers: after No the file must still differ from the PDF, after
    // Yes it must equal it.
    EXPECT_EQ(ReadWhole(c.Written) == ReadWhole(Form->CurrentPdfPath), c.Answer);
  }
  // The export wrote through the link and did not put a plain file in its place.
  EXPECT_TRUE(FileSystem::StatPath(Folder / "link.pdf").IsLink);
}

TEST_F(RenderRoad, PdfExportIsRefusedBeforeASuccessfulRenderOfTheCurrentText) {
  Form->ExportTo("pdf", QString::fromStdString(Folder / "early.pdf"));
  RenderSuccessfully();
  Edit(std::string(GoodDocument) + "x\n");
  Edit(GoodDocument); // undoing the edit does not make the old PDF current again
  Form->ExportTo("pdf", QString::fromStdString(Folder / "late.pdf"));
  // The round brackets make two copies of the sentence, one for each refused export.
  EXPECT_EQ(Messages, (std::vector<std::string>(2, "Render the document successfully before exporting PDF.")));
  EXPECT_FALSE(PathExists(Folder / "early.pdf"));
  EXPECT_FALSE(PathExists(Folder / "late.pdf"));
}

TEST_F(RenderRoad, PdfExportIsRefusedBeforeTheSaveDialogIsShown) {
  std::vector<std::string> dialogs;
  Form->ChooseExportFile = [&](const QString& ext, const QString&) {
    dialogs.push_back(ext.toStdString());
    // The name follows the extension the window asks for, so a wrong format would show in the file
    // name.
    return QString::fromStdString(Folder / ("chosen." + ext.toStdString()));
  };
  Form->ExportFormat(0);
  EXPECT_TRUE(dialogs.empty());
  EXPECT_EQ(Messages, std::vector<std::string>{"Render the document successfully before exporting PDF."});
  EXPECT_FALSE(PathExists(Folder / "chosen.pdf"));

  RenderSuccessfully();
  Form->ExportFormat(0);
  EXPECT_EQ(dialogs, std::vector<std::string>{"pdf"});
  // Still the one message from the refusal; the export that worked added none.
  EXPECT_EQ(Messages.size(), 1u);
  EXPECT_TRUE(PathExists(Folder / "chosen.pdf"));
}

TEST_F(RenderRoad, PdfExportBeforeARenderShowsTheWindowsOwnBoxOnly) {
  // A window of its own, because the fixture's has ShowMessage replaced and would not open a real
  // box.
  TCalcForm form(QStringList{QString::fromStdString(Folder.Path)});
  form.AutoRenderTimer->stop();
  form.resize(1000, 700);
  form.show();
  bool asked = false;
  // The comma expression notes that the dialog was asked for and returns an empty name.
  form.ChooseExportFile = [&asked](const QString&, const QString&) { return asked = true, QString(); };
  std::string shown;
  // Must be set up before ExportFormat, which does not return while the box is open. The box runs
  // its own event loop, so this fires inside it, reads the text and closes the box.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    shown = box->text().toStdString();
    // The window with the box over it, for a look.
    QPixmap picture = form.grab();
    QPainter painter(&picture);
    const QPixmap boxPicture = box->grab();
    painter.drawPixmap((picture.width() - boxPicture.width()) / 2, (picture.height() - boxPicture.height()) / 2,
                       boxPicture);
    // Drawing has to end before the picture is used.
    painter.end();
    SaveScreenshot(*box, "pdf-export-refused-box.png");
    SaveScreenshot(picture.toImage(), "pdf-export-refused.png");
    box->accept();
  });
  form.ExportFormat(0);
  EXPECT_EQ(shown, "Render the document successfully before exporting PDF.");
  EXPECT_FALSE(asked);
}

TEST_F(RenderRoad, ExportMenuOpensUnderTheButtonWhereverThePointerIs) {
  // The window placed so that the button and its menu are on the screen, the pointer far away.
  const QPoint button = Form->ExportButton->mapToGlobal(QPoint(0, 0));
  // Shifts the window sideways until the button starts at x = 40. A button at x = 900 moves the
  // window 860 to the left.
  Form->move(Form->pos() - QPoint(button.x() - 40, 0));
  // Worked out again after the move, since the position taken before it no longer holds.
  const QPoint below = Form->ExportButton->mapToGlobal(QPoint(0, Form->ExportButton->height()));
  QCursor::setPos(below + QPoint(400, 300));
  Form->ExportButton->setFocus();
  // Opened from the keyboard, so no click sets a position and a menu placed at the pointer would
  // be 400 by 300 off.
  QTest::keyClick(Form->ExportButton, Qt::Key_Space);
  ASSERT_TRUE(WaitUntil([this] { return Form->ExportMenu->isVisible(); }, 5000));
  EXPECT_EQ(Form->ExportMenu->pos(), below);
  Form->ExportMenu->hide();
}

TEST_F(RenderRoad, RenderDuringARenderIsPendingAndStartsWhenTheJobEnds) {
  Form->Render();
  ASSERT_NE(Form->RenderJob, nullptr);
  TRenderJob* first = Form->RenderJob;
  Form->Render(); // Ctrl+Enter again
  EXPECT_TRUE(Form->RenderPending);
  // The second request does not replace the running job; it is noted in RenderPending and waits
  // for the job to end.
  EXPECT_EQ(Form->RenderJob, first);

  // At this hand-back the second render has started already, which the checks below depend on.
  WaitHandBack();
  // The first result is dropped with its folder and the asked-for render runs at once.
  EXPECT_FALSE(PathExists(RenderFolder(1)));
  // The superseded result must not appear even for a moment, so there are still no pages.
  EXPECT_EQ(Form->PageCount, 0);
  ASSERT_NE(Form->RenderJob, nullptr);
  EXPECT_FALSE(Form->RenderPending);
  EXPECT_EQ(Form->LastRenderFolder, RenderFolder(2));

  WaitIdle();
  EXPECT_EQ(Form->PageCount, 1);
  EXPECT_EQ(Form->CurrentOutputDir, RenderFolder(2));
}

TEST_F(RenderRoad, ResultOfAStaleGenerationIsDiscardedWithItsFolder) {
  Form->Render();
  ASSERT_NE(Form->RenderJob, nullptr);
  Edit(std::string(GoodDocument) + "Edited while rendering.\n");
  // A render remembers the generation it started with. A difference from the current one at its
  // end makes the result stale.
  EXPECT_NE(Form->RenderStartGeneration, Form->RenderGeneration);
  // Disarms what the edit had started, so that the active timer found at the end can come only
  // from the hand-back.
  Form->AutoRenderTimer->stop();

  WaitHandBack();
  EXPECT_FALSE(PathExists(RenderFolder(1)));
  EXPECT_EQ(Form->PageCount, 0);
  EXPECT_TRUE(Form->CurrentOutputDir.empty());
  EXPECT_TRUE(Form->CurrentPdfPath.empty());
  EXPECT_EQ(Status(), "Modified — preview out of date");
  EXPECT_TRUE(Form->AutoRenderTimer->isActive()); // a fresh render follows 700 ms later
}

TEST_F(RenderRoad, FailedRenderKeepsTheLastGoodPagesAndShowsTheError) {
  RenderSuccessfully();
  const std::string good = Form->CurrentOutputDir;
  Edit(">>\nx = missing_name + 1\n<<\n");
  Form->Render();
  WaitIdle();

  // Searching backwards from position 0 finds the text only at the very start, so this tests a
  // prefix.
  EXPECT_EQ(Status().rfind("Error — previous preview retained: ", 0), 0u) << Status();
  EXPECT_NE(Status().find("missing_name"), std::string::npos) << Status();
  EXPECT_EQ(Form->PageCount, 1);
  EXPECT_EQ(Form->CurrentOutputDir, good);
  EXPECT_TRUE(PathExists(good + "document.pdf"));
  EXPECT_FALSE(PathExists(RenderFolder(2)));
  // The file is still there, as checked above, but it belongs to the earlier text and is no longer
  // offered for export.
  EXPECT_TRUE(Form->CurrentPdfPath.empty());

  Form->ExportTo("pdf", QString::fromStdString(Folder / "after-error.pdf"));
  EXPECT_EQ(Messages, std::vector<std::string>{"Render the document successfully before exporting PDF."});

  // The next good render replaces the kept pages and deletes their folder.
  Edit(GoodDocument);
  Form->Render();
  WaitIdle();
  // The failed render used up number 2, so the next success is in folder 3.
  EXPECT_EQ(Form->CurrentOutputDir, RenderFolder(3));
  EXPECT_FALSE(PathExists(good));
}

TEST_F(RenderRoad, AFailedRenderWithNothingOnScreenSaysThereIsNoPreview) {
  Edit(">>\nx = missing_name + 1\n<<\n");
  Form->Render();
  WaitIdle();
  EXPECT_EQ(Status().rfind("Error — no preview to show: ", 0), 0u) << Status();
  EXPECT_NE(Status().find("missing_name"), std::string::npos) << Status();
  EXPECT_EQ(Form->PageCount, 0);
  SaveScreenshot(*Form, "render-error-without-preview.png");
}

TEST_F(RenderRoad, CommandErrorsAreShownAndNeverLeaveTheHandler) {
  Edit("changed\n");
  FileSystem::RemoveTree(Folder.Path); // the document's folder is gone
  Form->Commands[3]->Click();          // "Save"
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].rfind("Could not save the file: " + Folder.Path + "/report.calc (", 0), 0u) << Messages[0];
  EXPECT_NE(Messages[0].find("No such file or directory"), std::string::npos) << Messages[0];
  // A save that failed must leave the document marked as modified, or the changes would look
  // stored.
  EXPECT_TRUE(Form->Modified);
  // Guarded turns an exception from a handler into a message and goes on; an exception must not
  // pass through Qt's event loop.
  Form->Guarded([] { throw std::runtime_error("Broken handler"); });
  EXPECT_EQ(Messages.back(), "Broken handler");
  EXPECT_TRUE(Form->isVisible());
}

TEST_F(RenderRoad, OfficeExportRunsAsAJobAndReportsInTheStatusLine) {
  Form->ExportTo("docx", QString::fromStdString(Folder / "report.odt"));
  EXPECT_EQ(Messages, std::vector<std::string>{"Use a .docx filename for this export format."});
  // The extension is checked before a job is made, so a refused export leaves nothing running.
  EXPECT_EQ(Form->ExportJob, nullptr);

  const std::string target = Folder / "report.docx";
  int done = 0;
  QObject::connect(Form.get(), &TCalcForm::ExportHandedBack, [&done] { ++done; });
  Form->ExportTo("docx", QString::fromStdString(target)); // no render needed first
  ASSERT_NE(Form->ExportJob, nullptr);
  // Locked while the export runs and released with its hand-back, on success here.
  EXPECT_FALSE(Form->ExportButton->isEnabled());
  EXPECT_EQ(Status(), "Exporting editable document…");
  ASSERT_TRUE(WaitUntil([&done] { return done > 0; }));
  EXPECT_EQ(Form->ExportJob, nullptr);
  EXPECT_TRUE(Form->ExportButton->isEnabled());
  EXPECT_EQ(Status(), "Exported editable document: " + target) << (Messages.empty() ? "" : Messages.back());
  // A .docx file is a ZIP archive, and those begin with the letters PK.
  EXPECT_EQ(ReadWhole(target).substr(0, 2), "PK");

  // A failure is shown twice: in the status line and in a message box.
  Form->HelperFolder = Folder / "no-helpers/";
  Form->ExportTo("odt", QString::fromStdString(Folder / "report.odt"));
  ASSERT_TRUE(WaitUntil([&done] { return done > 1; }));
  EXPECT_EQ(Status().rfind("Export failed: ", 0), 0u) << Status();
  EXPECT_EQ(Messages.back().rfind("Could not export the editable document: ", 0), 0u);
  EXPECT_FALSE(PathExists(Folder / "report.odt"));
}

TEST_F(RenderRoad, CtrlSSavesInPlaceWithoutMarkingThePreviewStale) {
  RenderSuccessfully();
  Edit("# Saved\n");
  Form->AutoRenderTimer->stop();
  // Taken after the edit, so that a change could come only from the save.
  const int generation = Form->RenderGeneration;
  QTest::keyClick(Form->Editor->viewport(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(ReadWhole(Folder / "report.calc"), "# Saved\n");
  EXPECT_FALSE(Form->Modified);
  EXPECT_EQ(Form->RenderGeneration, generation);
  EXPECT_EQ(Form->windowTitle().toStdString(), "ZidazIvav — report.calc");
}

TEST_F(RenderRoad, CtrlEnterInTheEditorRendersAtOnceAndTypesNothing) {
  const QString before = Form->Editor->text();
  QTest::keyClick(Form->Editor->viewport(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_NE(Form->RenderJob, nullptr);
  // The key press must be used up as a command; otherwise the editor would also insert a line
  // break.
  EXPECT_EQ(Form->Editor->text(), before);
  WaitIdle();
  EXPECT_EQ(Form->PageCount, 1);
}

TEST_F(RenderRoad, RenderWithoutADocumentDoesNothing) {
  TTestFolder empty;
  TCalcForm form(QStringList{QString::fromStdString(empty.Path)});
  std::vector<std::string> messages;
  form.ShowMessage = [&messages](QMessageBox::Icon, const QString& text) { messages.push_back(text.toStdString()); };
  EXPECT_TRUE(form.FileName.empty());
  form.ExportClick(form.ExportButton);
  EXPECT_EQ(messages, std::vector<std::string>{"Open or create a calculation before exporting."});
  form.Render();
  EXPECT_EQ(form.RenderJob, nullptr);
  // Not even the build folder may appear when there is nothing to render.
  EXPECT_FALSE(PathExists(empty / ".calc-build"));
}

TEST_F(RenderRoad, ClosingDuringALongCalculationCancelsItAndLeavesNoRenderFolder) {
  std::string text = "# Long\n";
  // 200 blocks of 100000 steps make 20 million in all, enough for the calculation to be still
  // running when the window closes.
  for (int i = 0; i < 200; ++i) text += ">>\ns = 0;\nfor k = 1:100000\n  s = s + k;\nend\n<<\n";
  Edit(text);
  Form->AutoRenderTimer->stop();
  Form->Render();
  ASSERT_NE(Form->RenderJob, nullptr);
  QThread::msleep(100);
  Form.reset(); // waits for the job; the calculation stops at its next step
  EXPECT_FALSE(PathExists(RenderFolder(1)));
  // The preview folder of this process has to go as well as the numbered render folder.
  EXPECT_FALSE(PathExists(Folder.Path + "/.calc-build/preview-" + std::to_string(::getpid())));
}

const char* LongRenderStatus = "Calculating and rendering… %1 s — Render or Esc stops it";

// Waits until the status tells that the render has run for a second.
bool WaitForLongRender(TCalcForm& form) {
  // Compares the beginning and the end, so the number of seconds between them does not matter. A
  // status with a note in front does not match.
  return WaitUntil([&form] {
    return form.StatusLabel->text().startsWith(QString::fromUtf8("Calculating and rendering… ")) &&
           form.StatusLabel->text().endsWith(QString::fromUtf8(" s — Render or Esc stops it"));
  }, 20000);
}

TEST_F(RenderRoad, AnEditCancelsARunawayCalculationAndTheNextRenderRuns) {
  Edit(RunawayDocument());
  Form->AutoRenderTimer->stop();
  Form->Render();
  ASSERT_TRUE(WaitForLongRender(*Form)) << Status();
  // The wait ends with the first text of this kind, which must show 1 second.
  EXPECT_EQ(Form->StatusLabel->text(), QString::fromUtf8(LongRenderStatus).arg(1));
  SaveScreenshot(*Form, "render-running.png");
  ASSERT_TRUE(WaitUntil([this] { return Form->StatusLabel->text() == QString::fromUtf8(LongRenderStatus).arg(2); },
                        10000))
      << "the elapsed time counts on: " << Status();

  // Fixing the text stops the stale calculation; the render of the new text follows.
  Edit(GoodDocument);
  EXPECT_EQ(Status(), "Modified — preview out of date");
  // The timer started by the edit is left running here, as it is what brings the next render.
  ASSERT_TRUE(WaitUntil([this] { return Form->PageCount == 1 && !Form->RenderJob; }, 60000)) << Status();
  EXPECT_EQ(Status(), "Preview updated • 1 page(s) • PDF available • Ctrl+S to save");
  EXPECT_FALSE(PathExists(RenderFolder(1)));
  EXPECT_EQ(Form->CurrentOutputDir, RenderFolder(2));
}

// Esc stops an office export whose calculation runs long, and closing the window during one ends
// it promptly; uncancelled, the calculation would run for seconds.
TEST_F(RenderRoad, EscapeOrCloseStopsALongOfficeExport) {
  Edit(LongSortDocument());
  Form->AutoRenderTimer->stop();
  WaitIdle();
  int done = 0;
  QObject::connect(Form.get(), &TCalcForm::ExportHandedBack, [&done] { ++done; });
  Form->ExportTo("docx", QString::fromStdString(Folder / "long.docx"));
  ASSERT_NE(Form->ExportJob, nullptr);
  // Lets the export get into its calculation, so that Escape meets running work.
  QThread::msleep(300);
  QTest::keyClick(Form->Editor->viewport(), Qt::Key_Escape);
  ASSERT_TRUE(WaitUntil([&done] { return done > 0; }, 3000)) << "the export did not stop";
  EXPECT_EQ(Status(), "Export failed: Document export cancelled.");
  EXPECT_EQ(Messages.back(), "Could not export the editable document: Document export cancelled.");
  EXPECT_FALSE(PathExists(Folder / "long.docx"));
  // The document was edited and an automatic render could otherwise start beside the second
  // export.
  Form->AutoRenderTimer->stop();

  Form->ExportTo("docx", QString::fromStdString(Folder / "long.docx"));
  ASSERT_NE(Form->ExportJob, nullptr);
  QThread::msleep(300);
  const auto start = std::chrono::steady_clock::now();
  // Destroying the window waits for the job, so the time measured is how long the job takes to
  // notice the cancel.
  Form.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST_F(RenderRoad, ARenderClickOrEscapeStopsALongRender) {
  RenderSuccessfully();
  const std::string shown = Form->CurrentOutputDir;
  struct TCase {
    const char* Name;
    std::function<void()> Stop;
  };
  // The command is looked up by its caption and clicked, so the case goes the way a user would.
  TDarkCommand* render = nullptr;
  for (TDarkCommand* command : Form->Commands)
    if (command->Caption() == "Render") render = command;
  ASSERT_NE(render, nullptr);
  const TCase cases[] = {
      {"Render button", [render] { render->Click(); }},
      {"Escape", [this] { QTest::keyClick(Form->Editor->viewport(), Qt::Key_Escape); }},
  };
  for (const TCase& c : cases) {
    Edit(RunawayDocument());
    Form->AutoRenderTimer->stop();
    Form->Render();
    ASSERT_TRUE(WaitForLongRender(*Form)) << c.Name << ": " << Status();
    c.Stop();
    ASSERT_TRUE(WaitUntil([this] { return !Form->RenderJob; }, 20000)) << c.Name << ": not stopped";
    EXPECT_EQ(Status(), "Render stopped — previous preview retained") << c.Name;
    EXPECT_FALSE(PathExists(Form->LastRenderFolder)) << c.Name << ": its folder is deleted";
    EXPECT_EQ(Form->CurrentOutputDir, shown) << c.Name << ": the pages stay";
    EXPECT_EQ(Form->PageCount, 1) << c.Name;
    // Longer than the timer's 700 ms. Sleeping runs no events, so a timer left armed would fire in
    // the processEvents call that follows and start a render.
    QThread::msleep(1200);
    QCoreApplication::processEvents();
    EXPECT_EQ(Form->RenderJob, nullptr) << c.Name << ": nothing starts again by itself";
    EXPECT_EQ(Status(), "Render stopped — previous preview retained") << c.Name;
  }
}

TEST_F(RenderRoad, AStoppedFirstRenderSaysThereIsNoPreviewAndKeepsANoteInFront) {
  Form->StatusNote = "Imported: sheet.calc";
  Edit(RunawayDocument());
  Form->AutoRenderTimer->stop();
  Form->Render();
  // WaitForLongRender cannot serve here, since it expects the status to begin with the calculating
  // text and the note now comes first.
  ASSERT_TRUE(WaitUntil([this] {
    return Status().rfind("Imported: sheet.calc • Calculating and rendering… ", 0) == 0 &&
           Form->StatusLabel->text().endsWith(QString::fromUtf8(" s — Render or Esc stops it"));
  }, 20000)) << Status();
  QTest::keyClick(Form->Editor->viewport(), Qt::Key_Escape);
  ASSERT_TRUE(WaitUntil([this] { return !Form->RenderJob; }, 20000)) << "not stopped";
  EXPECT_EQ(Status(), "Imported: sheet.calc • Render stopped — no preview to show");
  // The note is used up by the final status, so later messages appear without it.
  EXPECT_TRUE(Form->StatusNote.isEmpty());
  EXPECT_EQ(Form->PageCount, 0);
}

} // namespace
