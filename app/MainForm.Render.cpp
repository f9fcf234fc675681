// The window's side of the render road and the exports: automatic and explicit renders, what the
// window shows of a handed-back job, the export commands.
#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QTimer>
#include <cstdint>
#include <utility>

#include "app/MainForm.h"
#include "app/RenderJob.h"
#include "dialogs/CommandButton.h"
#include "base/FileSystem.h"

namespace {
// An empty note leaves the status bare. RenderClockTick compares the label with this same
// composition, so a status that the clock may replace has to be built here.
QString WithNote(const QString& note, const QString& status) { return note.isEmpty() ? status : note + " • " + status; }

const char* const RenderingStatus = "Calculating and rendering…";

// The drawn page as a picture that keeps its pixels (no copy) and frees them with its last copy.
QImage PictureOf(TPDFPageImage image) {
  // The buffer is released first because QImage does not copy it: the cleanup function becomes its
  // owner, and delete[] requires that it was allocated with new[]. Rows are packed without
  // padding, so a page 100 pixels wide has a stride of 400 bytes.
  std::uint32_t* pixels = image.Pixels.release();
  return QImage(reinterpret_cast<const uchar*>(pixels), image.Width, image.Height, 4 * image.Width,
                QImage::Format_RGB32, [](void* data) { delete[] static_cast<std::uint32_t*>(data); }, pixels);
}
} // namespace

void TCalcForm::Render() {
  // An automatic render still waiting is dropped, so that it does not follow this one. The two
  // checks below return silently and leave the status as it was.
  AutoRenderTimer->stop();
  if (!Road.MayStart()) return;
  if (FileName.empty()) return;
  SyncDecimalsList();
  SyncOrientationList();
  StatusLabel->setText(WithNote(StatusNote, QString::fromUtf8(RenderingStatus)));
  // Emptied so that the first clock tick recognises the plain rendering status set above; later
  // ticks recognise the text they stored here themselves.
  RenderClockText.clear();
  TRenderRequest request;
  request.Source = EditorText();
  request.ShowSubstitution = SubstitutionCheck->isChecked();
  request.DocumentPath = FileName;
  request.Dpi = PreviewDpi();
  request.RequestedPage = RequestedPage;
  request.TypstPath = HelperFolder + "typst";
  Road.StartRender(request);
}

// Every call begins the full interval again, so a burst of calls gives one tick after the last of
// them. With automatic calculation off or no file open the timer just stays stopped.
void TCalcForm::RestartAutoRender() {
  AutoRenderTimer->stop();
  if (AutomaticCheck->isChecked() && !FileName.empty()) AutoRenderTimer->start();
}

void TCalcForm::AutoRenderTimerTick() {
  AutoRenderTimer->stop();
  if (!AutomaticCheck->isChecked()) return;
  // A tick during a running job does not interrupt it. The timer is armed again and the tick comes
  // back after each interval until the job is gone.
  if (RenderJob) {
    RestartAutoRender();
  } else {
    Render();
  }
}

void TCalcForm::AutomaticCalculationChange() {
  RestartAutoRender();
  if (AutomaticCheck->isChecked()) {
    if (!FileName.empty()) StatusLabel->setText(QString::fromUtf8("Automatic calculation enabled — waiting for preview"));
  } else {
    StatusLabel->setText(QString::fromUtf8("Automatic calculation disabled — use Render or Ctrl+Enter"));
  }
}

void TCalcForm::RenderClockTick(long long seconds) {
  // Only the render's own status is replaced, not a message shown meanwhile.
  const QString current = StatusLabel->text();
  const QString rendering = QString::fromUtf8(RenderingStatus);
  if (current != WithNote(StatusNote, rendering) && current != RenderClockText) return;
  // The seconds are filled in before the note is joined, so a percent sign in the note is left
  // alone. The result is kept because the next tick must find exactly this text in the label to
  // replace it.
  RenderClockText = WithNote(StatusNote, rendering + QString::fromUtf8(" %1 s — Render or Esc stops it").arg(seconds));
  StatusLabel->setText(RenderClockText);
}

// Only Rendered passes the switch and rebuilds the page list; the other outcomes return with the
// present pages in place. Superseded renders again at once, Stale waits for the timer, and both
// leave StatusNote for the render that follows.
void TCalcForm::RenderJobDone(TRenderJob& job, TRenderOutcome outcome) {
  // The outcome of the full render a command armed, behind that command's note, which goes with it.
  const auto showOutcome = [this](const QString& status) {
    StatusLabel->setText(WithNote(std::exchange(StatusNote, QString()), status));
  };
  const QString message = QString::fromStdString(job.ErrorMessage);
  switch (outcome) {
  case TRenderOutcome::Superseded:
    Render();
    return;
  case TRenderOutcome::Stale:
    RestartAutoRender();
    return;
  case TRenderOutcome::Stopped:
    showOutcome(QString::fromUtf8(Pages.empty() ? "Render stopped — no preview to show"
                                                : "Render stopped — previous preview retained"));
    return;
  case TRenderOutcome::RasterFailed:
    // Written without showOutcome, so a pending StatusNote is not used up by a failure of the page
    // pictures. The poll stops here and is started again by the next completed render.
    StatusLabel->setText("Preview error: " + message);
    PollTimer->stop();
    return;
  case TRenderOutcome::Failed:
    showOutcome(QString::fromUtf8(Pages.empty() ? "Error — no preview to show: " : "Error — previous preview retained: ") +
                message);
    return;
  case TRenderOutcome::Rasterised:
    PollPages();
    return;
  case TRenderOutcome::Rendered:
    break;
  }
  ClearPages();
  PageSizes = job.PageSizes;
  UpdatingPages = true;
  // Painting is held back while the page widgets are added, so the column is not redrawn for each
  // one.
  PreviewColumn->setUpdatesEnabled(false);
  for (std::size_t i = 0; i < PageSizes.size(); ++i) {
    auto* page = new TPreviewPage(PreviewColumn);
    // Tags count from 1 and Pages from 0: the widget with tag 3 is Pages[2]. The lookup of the
    // first image below relies on this.
    page->Tag = static_cast<std::int32_t>(i + 1);
    page->PageWidth = PageSizes[i].Width;
    page->PageHeight = PageSizes[i].Height;
    page->show();
    Pages.push_back(page);
  }
  PreviewColumn->setUpdatesEnabled(true);
  UpdatingPages = false;
  PageCount = static_cast<std::int32_t>(Pages.size());
  LayoutPreview();
  // The requested page came drawn with the render; the poll has its neighbours rasterised.
  if (job.FirstImage.Pixels && !job.Pages.empty() && job.Pages.front() <= PageCount) {
    TPreviewPage* page = Pages[static_cast<std::size_t>(job.Pages.front() - 1)];
    // The image is moved because PictureOf takes over its pixel buffer; job.FirstImage holds no
    // pixels afterwards.
    page->Picture = PictureOf(std::move(job.FirstImage));
    page->RenderedDpi = job.Dpi;
    page->update();
  }
  PollTimer->start();
  PollPages(); // the road deletes the folder of the pages that went after this
  showOutcome(QString::fromUtf8("Preview updated • ") + QString::number(PageCount) +
              QString::fromUtf8(" page(s) • PDF available • Ctrl+S to save"));
}

// Serves both the button and the entries of its menu: a sender that is not an action of ExportMenu
// only opens the menu. While an office export runs, the click does nothing.
void TCalcForm::ExportClick(QObject* sender) {
  if (FileName.empty()) {
    ShowMessage(QMessageBox::Information, "Open or create a calculation before exporting.");
    return;
  }
  if (ExportJob) return;
  auto* item = qobject_cast<QAction*>(sender);
  if (!item || !ExportMenu->actions().contains(item)) {
    // Under the button, where a keyboard user's eyes are, rather than at the mouse pointer.
    ExportMenu->popup(ExportButton->mapToGlobal(QPoint(0, ExportButton->height())));
    return;
  }
  ExportFormat(item->data().toInt());
}

void TCalcForm::ExportFormat(int tag) {
  // An action without data yields 0 and so exports PDF; 1 gives docx and anything higher odt.
  const QString ext = tag <= 0 ? "pdf" : tag == 1 ? "docx" : "odt";
  // Refused before the save dialog rather than after the user has chosen a file.
  if (ext == "pdf" && CurrentPdfPath.empty()) {
    ShowMessage(QMessageBox::Information, "Render the document successfully before exporting PDF.");
    return;
  }
  // The folder is joined as it stands, so WorkspaceFolder has to end with a separator. Only the
  // last suffix is replaced: "beam.v2.txt" proposes "beam.v2.pdf".
  const QString proposed = QString::fromStdString(WorkspaceFolder) +
                           QFileInfo(QString::fromStdString(FileName)).completeBaseName() + "." + ext;
  QString chosen;
  // A ChooseExportFile that is set takes the place of the dialog; an empty answer from either one
  // cancels the export.
  if (ChooseExportFile) {
    chosen = ChooseExportFile(ext, proposed);
  } else {
    QFileDialog dialog(this, "Export " + ext.toUpper() + " document", proposed,
                       ext.toUpper() + " document (*." + ext + ")");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(ext);
    dialog.setOption(QFileDialog::DontConfirmOverwrite); // asked below, naming the file that is replaced
    dialog.setOption(QFileDialog::DontResolveSymlinks);
    dialog.selectFile(proposed);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) chosen = dialog.selectedFiles().front();
  }
  if (chosen.isEmpty()) return;
  if (!ConfirmExportReplace(ext, chosen.toStdString())) return;
  ExportTo(ext, chosen);
}

// Returns true without asking when nothing exists at the path, so only a real replacement needs an
// answer.
bool TCalcForm::ConfirmExportReplace(const QString& ext, const std::string& chosen) {
  const std::string path = FileSystem::AbsolutePath(chosen);
  const FileSystem::TFileStamp stamp = FileSystem::StatPath(path);
  if (!stamp.Exists) return true;
  const QString name = QString::fromStdString(FileSystem::BaseName(path));
  QString question = "\"" + name + "\" already exists. Replace it?";
  if (stamp.IsLink) {
    // Every export writes the file a link names, as Save does.
    std::string target;
    try {
      target = FileSystem::FollowLinks(path);
    } catch (const std::exception&) {
      // Links that cannot be followed do not end the export; the question then names the link's
      // own path.
      target = path;
    }
    const QString real = QString::fromStdString(target);
    question = "\"" + name + "\" is a link to " + real + ".\n\nReplace " + real + "?";
  }
  return ConfirmYesNo("Export " + ext.toUpper() + " document", question);
}

void TCalcForm::ExportTo(const QString& ext, const QString& chosenPath) {
  const QString target = QFileInfo(chosenPath).absoluteFilePath();
  // The dialog adds a suffix only when none was typed, so a different one can still arrive here.
  // Case does not matter: "Report.PDF" passes for pdf, "report.txt" is refused.
  if (QFileInfo(target).suffix().toLower() != ext) {
    ShowMessage(QMessageBox::Information, "Use a ." + ext + " filename for this export format.");
    return;
  }
  // The office formats are made from the present editor text in a job that ends in ExportDone; PDF
  // is a direct copy of the file already rendered.
  if (ext != "pdf") {
    TExportRequest request;
    request.Source = EditorText();
    request.DocumentPath = FileName;
    request.OutputPath = target.toStdString();
    request.PandocPath = HelperFolder + "pandoc";
    request.ShowSubstitution = SubstitutionCheck->isChecked();
    // A refused start must leave the button enabled, since only ExportDone enables it again.
    if (!Road.StartExport(request)) return;
    ExportButton->setEnabled(false);
    StatusLabel->setText(QString::fromUtf8("Exporting editable document…"));
    return;
  }
  // Checked again because events run while the save dialog is open, and the path may have changed
  // since ExportFormat looked at it.
  if (CurrentPdfPath.empty()) {
    ShowMessage(QMessageBox::Information, "Render the document successfully before exporting PDF.");
    return;
  }
  try {
    Road.CopyPdfTo(target.toStdString());
  } catch (const std::exception& error) {
    ShowMessage(QMessageBox::Critical, "Could not copy the PDF. " + QString::fromUtf8(error.what()));
    return;
  }
  StatusLabel->setText("Exported: " + target);
}

void TCalcForm::ExportDone(TOfficeExportJob& job) {
  // Enabled for success and failure alike, and before the message box, which blocks until it is
  // closed.
  ExportButton->setEnabled(true);
  if (!job.ErrorMessage.empty()) {
    const QString message = QString::fromStdString(job.ErrorMessage);
    StatusLabel->setText("Export failed: " + message);
    ShowMessage(QMessageBox::Critical, "Could not export the editable document: " + message);
    return;
  }
  StatusLabel->setText("Exported editable document: " + QString::fromStdString(job.OutputPath));
}
