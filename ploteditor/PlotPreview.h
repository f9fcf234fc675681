#pragma once
// The plot editor's preview: the document evaluated up to the edited graph
// (kept between previews), and the worker thread that runs the graph and
// turns its figure into a PNG image through typst.

#include <QThread>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/CalcCore.h"
#include "interpreter/CancelToken.h"

class TCalcEngine;
class TCalcProgram;

// One row of the worksheet data: a variable or a user function.
struct TPlotVariable {
  std::string Name;
  std::string Description;
  std::string Units;
  std::string Signature;  // name(params) for a function, else ""
  bool IsFunction = false;
  double DisplayScale = 1.0;
  TQuantity Value;  // never refers to a function object
};

// Evaluates a .calc text into engine and program: blocks run, inline
// calculations execute, inline includes of .calc files of the same folder
// are followed. includeStack holds the absolute paths of the include chain,
// outermost first; job may be null (no cancellation). Errors of a line come
// as "<file name>:<line>: <message>"; a cancellation as "Plot evaluation
// cancelled" (ECalcAbort).
void EvaluateDocumentText(const std::string& text, const std::string& fileName, TCalcEngine& engine,
                          TCalcProgram& program, std::vector<std::string>& includeStack, const CancelToken* job);

// A message that starts "calculation line N: ", N being `number` (the line its
// error carries), with that prefix replaced by sources[N - 1] + ": ", so that it
// names the line the user wrote; unchanged for 0 or without a non-empty entry for N.
std::string CiteScriptLine(const std::string& message, int32_t number, const std::vector<std::string>& sources);

// The evaluated document kept between previews. Used by one thread at a time.
class IPlotContext {
public:
  virtual ~IPlotContext() = default;
  virtual TCalcEngine& GetEngine() = 0;
  // Stores every user function of the context in target as a function
  // handle, unless target has a variable of that name.
  virtual void CopyFunctionsTo(TCalcEngine& target) = 0;
};

using TPlotContextRef = std::shared_ptr<IPlotContext>;

class TPlotContext : public IPlotContext {
public:
  // Loads the functions of documentText and evaluates textBefore. Raises what
  // the evaluation raises.
  TPlotContext(const std::string& documentText, const std::string& textBefore, const std::string& fileName,
               const CancelToken* job);
  ~TPlotContext() override;

  TCalcEngine& GetEngine() override;
  void CopyFunctionsTo(TCalcEngine& target) override;

  std::unique_ptr<TCalcEngine> Engine;
  std::unique_ptr<TCalcProgram> Program;  // over Engine; freed first
};

// One preview, run once on its own thread with a 4 MiB stack. The starter
// fills the inputs, connects to finished() and starts it; the results are read
// in that handler only, and the handler deletes the job once it has read them
// (the work folder with the image goes with the job).
class TPlotEditorJob : public QThread {
  Q_OBJECT

public:
  explicit TPlotEditorJob(QObject* parent = nullptr);
  // Cancels and waits when still running; removes TempDir with its contents.
  ~TPlotEditorJob() override;

  // Cooperative stop: the evaluation, typst and the rasteriser notice it at
  // their next check. Never QThread::terminate().
  void RequestTermination();
  bool TerminationRequested() const;

  // The work of the thread; may also be called directly on any thread.
  void Execute();

  // Inputs.
  std::string DocumentText;  // the whole document
  std::string TextBefore;    // the lines before the graph, each ended by a line feed
  std::string FileName;      // the document's path; may be empty
  std::string GraphScript;   // figure, hold, series and axis lines of the graph
  std::string Prelude;       // staged data, parameter and function lines run before it
  // What an error of a line of GraphScript or Prelude cites in place of its
  // "calculation line N", entry N - 1 (see CiteScriptLine).
  std::vector<std::string> GraphSources, PreludeSources;
  std::string ContextKey;    // carried for the receiver, not used by the job
  TPlotContextRef Context;   // given for reuse, or made by the job

  // Results.
  std::string ErrorMessage;  // empty on success and on a quiet stop
  std::string PngPath;       // the preview image; empty unless it was written
  std::string Svg;           // the figure's SVG text
  std::string TempDir;       // work folder with a trailing "/"; empty until created
  std::vector<std::unique_ptr<TPlotVariable>> Variables;

  CancelToken Cancel;

protected:
  void run() override;

private:
  void Work();
};
