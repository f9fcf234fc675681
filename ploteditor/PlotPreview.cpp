// The preview's evaluation of the text before a graph (includes too), the kept context and the preview job.

#include "ploteditor/PlotPreview.h"
#include "base/TextUtil.h"

#include <filesystem>
#include <system_error>

#include "document/CalcDoc.h"
#include "document/PDFPreview.h"
#include "document/PreviewCompiler.h"
#include "engine/CalcEngine.h"
#include "engine/CalcError.h"
#include "interpreter/BlockSyntax.h"
#include "interpreter/CalcPlot.h"
#include "interpreter/CalcProgram.h"
#include "interpreter/DocumentMetadata.h"
#include "interpreter/ErrorLine.h"
#include "base/FileSystem.h"

namespace {

// Stack size of the job's thread in bytes, 4 x 1024 x 1024 = 4194304; the constructor sets it
// because QThread reads it only when the thread starts.
constexpr unsigned StackSize = 4u * 1024u * 1024u;
constexpr int PreviewDpi = 96;

// Normalises by text alone, so "/a/x/../b.calc" becomes "/a/b.calc" but links are not followed. If
// the path cannot be made absolute, the given one is normalised instead.
std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) p = path;
  return p.lexically_normal().string();
}

// Folder part with its trailing "/", "" for a bare name.
std::string FolderPart(const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

std::string NamePart(const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

// A null job means the evaluation cannot be cancelled. The relaxed load is enough because no other
// data is read on the strength of the flag.
bool IsCancelled(const CancelToken* job) { return job && job->requested.load(std::memory_order_relaxed); }

// Opens path, but its messages show name, the text the user wrote in the include.
std::string ReadIncludedFile(const std::string& path, const std::string& name) {
  std::string content;
  switch (FileSystem::ReadRegularFile(path, content, MaxDocumentBytes, true)) {
    case FileSystem::TReadStatus::Ok:
      return content;
    case FileSystem::TReadStatus::TooLarge:
      throw ECalcError("Document exceeds 1 MB");
    case FileSystem::TReadStatus::Missing:
      throw ECalcError("File not found: " + name);
    case FileSystem::TReadStatus::NotRegular:
      throw ECalcError("Not a regular file: " + name);
    default:
      throw ECalcError("Cannot read file: " + name);
  }
}

// The text of one evaluation with the include chain it belongs to.
class TTextEvaluation {
public:
  TTextEvaluation(const std::string& fileName, TCalcEngine& engine, TCalcProgram& program,
                  std::vector<std::string>& includeStack, const CancelToken* job)
      : FileName(fileName), Engine(engine), Program(program), IncludeStack(includeStack), Job(job) {}

  void Run(const std::string& text);

private:
  void RunPending();
  void RunInline(const std::string& text);
  void Include(const std::string& argument);

  const std::string& FileName;
  TCalcEngine& Engine;
  TCalcProgram& Program;
  std::vector<std::string>& IncludeStack;
  const CancelToken* Job;
  // Untrimmed lines of the block being read; RunPending empties it.
  std::vector<std::string> Pending;
};

// Walks the body line by line: block lines are gathered and run together at the closing "<<",
// while prose lines are searched for inline calculations. All of them work on the one engine and
// program, so later lines see earlier results.
void TTextEvaluation::Run(const std::string& text) {
  TDocumentMetadata meta;
  std::string body, frontMatter;
  ParseDocumentMetadata(text, meta, body, frontMatter);
  int offset = 0;
  for (size_t k = 0; k < text.size() - body.size(); ++k) offset += text[k] == '\n';
  Program.LoadDocumentFunctions(body);

  const std::vector<std::string> lines = SplitTextLines(body);
  bool inBlock = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (IsCancelled(Job)) throw ECalcAbort("Plot evaluation cancelled");
    std::string t = TrimText(lines[i]);
    try {
      bool hidden = false;
      // The value put into hidden is not read, so both kinds of block are evaluated alike.
      if (IsBlockStart(t, hidden)) {
        inBlock = true;
      } else if (inBlock) {
        if (t != "<<") {
          Pending.push_back(lines[i]);
        } else {
          RunPending();
          inBlock = false;
        }
      } else if (!t.empty() && t[0] == '%') {
        // a comment line of the prose
      } else {
        // Each pass cuts off what it has handled, so the next search sees only the rest. In "a
        // >>x=1<< b", open is 2 and close is 7, the 3 characters "x=1" are run and " b" remains.
        for (size_t open = t.find(">>"); open != std::string::npos; open = t.find(">>")) {
          const size_t close = t.find("<<", open + 2);
          if (close == std::string::npos) throw ECalcError("Unclosed inline calculation");
          RunInline(TrimText(t.substr(open + 2, close - open - 2)));
          t.erase(0, close + 2);
        }
      }
    } catch (const ECalcAbort&) {
      // A cancellation must keep its type and text, so it gets no line prefix and is not turned
      // into an ordinary error.
      throw;
    } catch (const std::exception& e) {
      // A block is run at its closing "<<", so an error inside it is cited with that line. An
      // error from an included file passes through this handler once per level and gains a prefix
      // at each.
      throw ECalcError(NamePart(FileName) + ":" + std::to_string(static_cast<int>(i) + offset + 1) + ": " +
                       ErrorMessageOf(e));
    }
  }
  // A block left open at the end still runs; its errors keep their own text.
  if (inBlock) RunPending();
}

void TTextEvaluation::RunPending() {
  std::vector<std::string> lines;
  // Pending is emptied before the run, so lines of a block that raises cannot slip into the next
  // one.
  lines.swap(Pending);
  if (!lines.empty()) Program.Run(lines);
}

void TTextEvaluation::RunInline(const std::string& text) {
  if (text.compare(0, 8, "include ") == 0) {
    Include(TrimText(text.substr(8)));
  } else {
    Engine.ExecuteStatement(text);
  }
}

// Checks the name, then evaluates the file on the same engine and program, so what it defines is
// there for the text after the include. The extension is compared in lower case: "Part.CALC"
// passes, "sub/part.calc" does not.
void TTextEvaluation::Include(const std::string& argument) {
  const std::string name = ParseQuotedArgument(argument);
  const size_t dot = name.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : LowerAscii(name.substr(dot));
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      name.find('\0') != std::string::npos || extension != ".calc")
    throw ECalcError("include accepts a .calc filename in the same folder");
  const std::string path = AbsolutePath(FolderPart(FileName) + name);
  // Only files still being evaluated are on the stack, so a file may be included twice in a row
  // but not from within itself. The comparison works because EvaluateDocumentText pushes paths in
  // the same AbsolutePath form.
  for (const std::string& open : IncludeStack)
    if (open == path) throw ECalcError("Circular include: " + name);
  // The main document takes one entry, so 15 nested includes are accepted and the sixteenth is
  // refused.
  if (IncludeStack.size() > 15) throw ECalcError("Include depth limit exceeded");
  EvaluateDocumentText(ReadIncludedFile(path, name), path, Engine, Program, IncludeStack, Job);
}

// Reads the Linux link to the running program; falls back to the current folder when that fails.
std::string ExecutableFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("./") : exe.parent_path().string() + "/";
}

std::string TemporaryFolder() {
  std::error_code ec;
  std::string folder = std::filesystem::temp_directory_path(ec).string();
  if (ec || folder.empty()) folder = "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

void EvaluateDocumentText(const std::string& text, const std::string& fileName, TCalcEngine& engine,
                          TCalcProgram& program, std::vector<std::string>& includeStack, const CancelToken* job) {
  includeStack.push_back(AbsolutePath(fileName));
  // Pops on an exception as well, which keeps the stack matched to the files still open.
  struct TPop {
    std::vector<std::string>& Stack;
    ~TPop() { Stack.pop_back(); }
  } pop{includeStack};
  TTextEvaluation(fileName, engine, program, includeStack, job).Run(text);
}

std::string CiteScriptLine(const std::string& message, int32_t number, const std::vector<std::string>& sources) {
  if (number <= 0 || static_cast<size_t>(number) > sources.size() || sources[number - 1].empty()) return message;
  return sources[number - 1] + message.substr(("calculation line " + std::to_string(number)).size());
}

// ---- context ------------------------------------------------------------------------------

TPlotContext::TPlotContext(const std::string& documentText, const std::string& textBefore,
                           const std::string& fileName, const CancelToken* job)
    : Engine(std::make_unique<TCalcEngine>()) {
  Program = std::make_unique<TCalcProgram>(*Engine, true);
  // The context can outlive the job whose token it was given, so the program must drop the pointer
  // even when the evaluation raises.
  struct TOwnerReset {
    TCalcProgram& P;
    ~TOwnerReset() { P.SetCancelOwner(nullptr); }
  } reset{*Program};
  Program->SetCancelOwner(job);
  // Takes the functions of the whole document, including those written after the graph, before
  // textBefore is evaluated.
  Program->LoadDocumentFunctions(documentText);
  std::vector<std::string> includeStack;
  EvaluateDocumentText(textBefore, fileName, *Engine, *Program, includeStack, job);
}

TPlotContext::~TPlotContext() {
  // The program was built on a reference to the engine and so has to go first.
  Program.reset();
  Engine.reset();
}

TCalcEngine& TPlotContext::GetEngine() { return *Engine; }

// The name is the signature up to "(", so "f(x,y)" gives f. A name the target already has is left
// alone.
void TPlotContext::CopyFunctionsTo(TCalcEngine& target) {
  std::vector<std::string> signatures;
  Program->GetFunctionSignatures(signatures);
  for (const std::string& signature : signatures) {
    const std::string name = signature.substr(0, signature.find('('));
    if (!target.HasVariable(name)) target.SetVariable(name, Engine->Evaluate(name));
  }
}

// ---- job ------------------------------------------------------------------------------------

TPlotEditorJob::TPlotEditorJob(QObject* parent) : QThread(parent) { setStackSize(StackSize); }

TPlotEditorJob::~TPlotEditorJob() {
  // The thread uses the members, so it must have ended before they are released. The folder
  // removed below holds the PNG, which therefore has to be loaded while the job exists.
  if (isRunning()) {
    RequestTermination();
    wait();
  }
  Variables.clear();
  Context.reset();
  if (!TempDir.empty()) FileSystem::RemoveTree(TempDir);
}

// Only sets the two flags and returns at once; whoever needs the thread to be finished must wait
// for it.
void TPlotEditorJob::RequestTermination() {
  Cancel.requested.store(true);
  requestInterruption();
}

bool TPlotEditorJob::TerminationRequested() const { return Cancel.requested.load(); }

void TPlotEditorJob::run() { Execute(); }

// No exception may leave a thread's run function, as that would end the program; the failure is
// kept in ErrorMessage instead.
void TPlotEditorJob::Execute() {
  try {
    Work();
  } catch (const std::exception& e) {
    ErrorMessage = ErrorMessageOf(e);
  } catch (...) {
    ErrorMessage = "Unknown error";
  }
}

// Runs the prelude, collects the variables, runs the graph script, then turns its SVG into a PDF
// and that into a PNG. Variables is filled before the graph is drawn, so the rows are there even
// if the graph fails.
void TPlotEditorJob::Work() {
  // Declared in the reverse order of their release: the PDF reader goes
  // first, then the compiler, then the program and the engine.
  std::unique_ptr<TCalcEngine> engine;
  std::unique_ptr<TCalcProgram> program;
  std::unique_ptr<TPreviewCompiler> compiler;
  std::unique_ptr<TPDFPreview> pdf;

  // A context supplied from outside is reused, which saves evaluating the text before the graph
  // again.
  if (!Context) Context = std::make_shared<TPlotContext>(DocumentText, TextBefore, FileName, &Cancel);

  engine = std::make_unique<TCalcEngine>();
  // The scripts run on an engine of the job's own, not on the context's, which may serve further
  // previews.
  engine->Assign(Context->GetEngine());
  program = std::make_unique<TCalcProgram>(*engine, true);
  program->SetCancelOwner(&Cancel);
  program->LoadDocumentFunctions(DocumentText);
  Context->CopyFunctionsTo(*engine);

  // Errors of the two scripts name the line the user wrote.
  const auto runCited = [&program](const std::string& script, const std::vector<std::string>& sources) {
    try {
      return program->Run(SplitTextLines(script));
    } catch (const ECalcAbort&) {
      throw;
    } catch (const std::exception& e) {
      throw ECalcError(CiteScriptLine(ErrorMessageOf(e), LeadingLineNumber(e), sources));
    }
  };
  runCited(Prelude, PreludeSources);

  std::vector<std::string> names;
  engine->GetVariableNames(names);
  for (const std::string& name : names) {
    auto row = std::make_unique<TPlotVariable>();
    row->Name = name;
    row->Value = engine->Evaluate(name);
    row->Description = engine->GetDescription(name);
    if (row->Value.FunctionObject) {
      row->IsFunction = true;
      std::string params;
      for (const std::string& p : static_cast<const TProgramFunction*>(row->Value.FunctionObject)->Params)
        params += (params.empty() ? "" : ",") + p;
      row->Signature = name + "(" + params + ")";
      // The signature is built from the function object first; the pointer is then cleared because
      // the row outlives this method's engine and program.
      row->Value.FunctionObject = nullptr;
    }
    row->DisplayScale = engine->GetDisplayUnitScale(name);
    row->Units = engine->GetVariableUnitText(name);
    Variables.push_back(std::move(row));
  }
  std::vector<std::string> signatures;
  program->GetFunctionSignatures(signatures);
  for (const std::string& signature : signatures) {
    const std::string name = signature.substr(0, signature.find('('));
    // Functions that are also variables already have a row; the others get one with 0 as a
    // placeholder value.
    if (engine->HasVariable(name)) continue;
    auto row = std::make_unique<TPlotVariable>();
    row->Name = name;
    row->Signature = signature;
    row->Value = MakeScalar(0.0);
    row->IsFunction = true;
    Variables.push_back(std::move(row));
  }

  const std::vector<std::string> output = runCited(GraphScript, GraphSources);
  bool drawn = false;
  for (const std::string& line : output) {
    if (line.compare(0, SvgLinePrefix.size(), SvgLinePrefix) == 0) {
      // If the script gives several pictures, the last one is kept.
      Svg = line.substr(SvgLinePrefix.size());
      drawn = true;
    }
  }
  if (!drawn) throw ECalcError("The plot did not produce a graph");
  if (TerminationRequested()) return;

  const std::string folder = TemporaryFolder() + "zidazivav-plot-" + FileSystem::NewGuid();
  if (!FileSystem::MakeDirectory(folder, 0700))
    throw std::runtime_error("Could not create the plot preview folder.");
  // Set only once the folder exists, since the destructor removes whatever TempDir names.
  TempDir = folder + "/";
  const std::string typst = ExecutableFolder() + "typst";
  // The page is as wide as the picture, has no margin and takes its height from it, so the PDF
  // page is just the graph.
  const std::string source = "#set page(width: 180mm, height: auto, margin: 0pt)\n#image(bytes(" +
                             TypstString(Svg) + "), format: \"svg\", width: 100%)";
  compiler = std::make_unique<TPreviewCompiler>();
  compiler->Compile(typst, source, TempDir + "preview.calc", TempDir, &Cancel);
  if (TerminationRequested()) return;

  pdf = std::make_unique<TPDFPreview>(TempDir + "document.pdf");
  // At 96 dpi the 180 mm page is about 180 / 25.4 x 96 = 680 pixels wide.
  pdf->RenderPage(1, PreviewDpi, TempDir + "preview.png");
  // Assigned last, so a cancelled or failed run does not set it.
  PngPath = TempDir + "preview.png";
}
