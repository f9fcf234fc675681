// Preview scheduling: every change invalidates the preview and restarts the
// 450 ms timer; the timer starts one job at a time; stale results are dropped.
#include "ploteditor/PlotEditorDialog.h"
#include "dialogs/QtText.h"
#include "dialogs/GuardedSlot.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

namespace {


}  // namespace

// Turns edits into a background calculation and brings its result back to the dialog. An edit
// raises ChangeCount, disables Apply and starts the timer; the tick commits the fields, builds the
// scripts and hands copies to a job, whose finish handler compares the counts before using
// anything. Job is non-null while a calculation is running, which keeps a second from starting.
// The calculation context is kept with its key so that a later job on the same text can reuse it.
void TPlotEditorDialog::ControlChanged(QObject* sender) {
  if (Updating || !Model) return;
  if (sender == PlotType) {
    // The flag keeps the boxes changed here from calling this method again for the same edit. They
    // are set before UpdateFieldStates, which reads the marker.
    Updating = true;
    const QString kind = PlotType->currentText();
    if (kind == "imagesc" || kind == "contour") PlotShowColorScale->setChecked(true);
    if (kind == "scatter" && PlotMarker->GetValue() == "none") PlotMarker->SetValue("o");
    Updating = false;
  }
  UpdateFieldStates();
  HeldStatus = THeldStatus::None;
  // A null sender means the program reloaded the fields: the preview is still invalid, but the
  // user has nothing new to save.
  if (sender) Dirty = true;
  ++ChangeCount;
  PreviewOK = false;
  SetApplyEnabled(false);
  PreviewTimer->start();
  // This only asks the job to stop. It stays in Job until its finish handler runs, and the changed
  // count makes that handler drop the result.
  if (Job) Job->RequestTermination();
  SetStatus("Preview out of date \xE2\x80\x94 recalculation pending");
}

std::vector<std::string> TPlotEditorDialog::ParameterMemoLines() const {
  return MemoLines(PlotParameters->toPlainText().toStdString());
}

void TPlotEditorDialog::SetParameterMemoLines(const std::vector<std::string>& lines) {
  std::string text;
  // Line feeds go between the lines only, so a load and save does not add an empty line at the
  // end.
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  PlotParameters->setPlainText(FromUtf8(text));
}

std::string TPlotEditorDialog::BuildGraphScript(TScriptSources* sources) const {
  return ::BuildGraphScript(*Model->Graphs.at(static_cast<size_t>(Model->SelectedGraph)), sources);
}

std::string TPlotEditorDialog::BuildFunctionPrelude(TScriptSources* sources) const {
  // The memo's lines each ended by a line feed, so that the function
  // markers start on lines of their own.
  return ::BuildFunctionPrelude(JoinLines(ParameterMemoLines()), *Model, Model->SelectedGraph, sources, FileName);
}

std::string TPlotEditorDialog::BuildPrelude(TScriptSources* sources) const {
  TScriptSources functionSources;
  // Staged data comes first so that the parameters and functions after it can use it. The sources
  // below are joined in the same order, since they are matched to lines by position.
  const std::string prelude = JoinLines(Model->StagedDefinitions) + BuildFunctionPrelude(&functionSources);
  if (sources) {
    *sources = StagedDataSources(Model->StagedDefinitions);
    sources->insert(sources->end(), functionSources.begin(), functionSources.end());
  }
  return prelude;
}

void TPlotEditorDialog::PreviewTimerTick() {
  PreviewTimer->stop();
  // A job that was asked to stop may still be running, so the tick waits another interval.
  if (Job) {
    PreviewTimer->start();
    return;
  }
  if (!CommitControls()) return;
  std::string script, prelude, before;
  TScriptSources scriptSources, preludeSources;
  try {
    script = BuildGraphScript(&scriptSources);
    prelude = BuildPrelude(&preludeSources);
    before = Model->TextBefore(Model->SelectedGraph);
  } catch (const std::exception& e) {
    ShowStatusError("Invalid plot settings", e.what());
    return;
  }
  const std::string documentText = Model->Text();
  // The separator keeps different splits apart: "ab" with "c" and "a" with "bc" would otherwise
  // give the same key and reuse the wrong context.
  const std::string key = before + '\x01' + documentText;

  auto* job = new TPlotEditorJob();
  // Remembers which edit this job belongs to. If the count is 7 now and 8 at the finish, the
  // result is out of date.
  JobChangeCount = ChangeCount;
  job->DocumentText = documentText;
  job->TextBefore = before;
  job->FileName = FileName;
  job->GraphScript = script;
  job->Prelude = prelude;
  job->GraphSources = std::move(scriptSources);
  job->PreludeSources = std::move(preludeSources);
  job->ContextKey = key;
  if (key == ContextKey) job->Context = Context;
  PlotCommands->setPlainText(FromUtf8(prelude + script));
  if (HeldStatus == THeldStatus::None) SetStatus("Calculating plot preview\xE2\x80\xA6");
  // The handler owns the job: it is freed only after its results were read.
  connect(job, &QThread::finished, this, [this, job] {
    const std::unique_ptr<TPlotEditorJob> owned(job);
    job->wait();
    RunGuarded(this, [&] { PreviewFinished(job); });
  }, Qt::QueuedConnection);
  Job = job;
  job->start();
}

void TPlotEditorDialog::PreviewFinished(TPlotEditorJob* job) {
  if (job != Job) return;
  Job = nullptr;
  // Job is already null here, so the restarted timer can launch a new calculation with the current
  // fields.
  if (JobChangeCount != ChangeCount) {
    PreviewTimer->start();
    return;
  }
  // Kept even when the plot itself failed, so correcting a plot setting need not repeat the work
  // before it.
  if (job->Context) {
    Context = job->Context;
    ContextKey = job->ContextKey;
  }
  Variables.clear();
  for (auto& row : job->Variables) Variables.push_back(std::move(row));
  job->Variables.clear();
  RefreshDataList();
  // Repeated because the new variables can show that an argument is a function, which changes the
  // samples and orientation fields.
  UpdateFieldStates();

  // A notice or an entry error on the status line stays; an entry error keeps
  // Apply disabled.
  const bool shown = HeldStatus == THeldStatus::None;
  PreviewOK = job->ErrorMessage.empty() && HeldStatus != THeldStatus::EntryError;
  SetApplyEnabled(PreviewOK);
  if (job->ErrorMessage.empty()) {
    try {
      LoadPreviewImage(job->PngPath);
      ZoomClick(nullptr);
    } catch (const std::exception& e) {
      PreviewOK = false;
      SetApplyEnabled(false);
      if (shown) ShowStatusError("Cannot load plot preview", e.what());
      return;
    }
    if (shown) SetStatus("Preview is up to date. Apply saves the commands in the worksheet.");
  } else if (shown) {
    ShowStatusError("Cannot preview plot", job->ErrorMessage);
  }
}
