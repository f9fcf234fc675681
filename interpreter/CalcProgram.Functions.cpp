// User, anonymous and library functions: definition, handles and calls.

#include <set>

#include "engine/CalcEngine.h"
#include "interpreter/BlockSyntax.h"
#include "interpreter/CalcProgram.Internal.h"
#include "interpreter/CalcProgram.h"
#include "base/TextUtil.h"

namespace {

// An anonymous body is stored as an assignment to this name, which CallFunction then evaluates as
// the result name of the function.
const char* const AnonymousResultName = "__anonymous_result";

std::string JoinNames(const std::vector<std::string>& names) {
  std::string s;
  for (size_t k = 0; k < names.size(); ++k) {
    if (k) s += ',';
    s += names[k];
  }
  return s;
}

}  // namespace

// ---- bindings -------------------------------------------------------------------

TProgramFunction* TCalcProgram::FindFunction(const std::string& name) const {
  auto found = FBindings->Index.find(name);
  return found == FBindings->Index.end() ? nullptr : FBindings->List[found->second].second;
}

void TCalcProgram::RegisterFunction(const std::string& name, std::unique_ptr<TProgramFunction> fn) {
  auto& objects = FShared->FunctionObjects;
  // Objects are not removed on redefinition, so defining the same name again also uses up the
  // limit.
  if (objects.size() > static_cast<size_t>(MaxFunctionDefinitions - 1))
    throw ECalcError("Function definition limit of " + std::to_string(MaxFunctionDefinitions) +
                     " exceeded.");
  TProgramFunction* raw = fn.get();
  objects.push_back(std::move(fn));
  BindFunction(name, raw);
}

void TCalcProgram::BindFunction(const std::string& name, TProgramFunction* fn) {
  // Child programs share the bindings of their caller until one side changes them. The copy made
  // here keeps a definition or library load inside a called function from showing up in the
  // caller.
  if (FBindings.use_count() > 1) FBindings = std::make_shared<TBindings>(*FBindings);
  auto found = FBindings->Index.find(name);
  if (found != FBindings->Index.end()) {
    // A redefinition keeps its place in the list. Handles to the previous function stay valid
    // because RegisterFunction keeps the objects in the shared store.
    FBindings->List[found->second].second = fn;
  } else {
    FBindings->Index.emplace(name, FBindings->List.size());
    FBindings->List.emplace_back(name, fn);
  }
}

void TCalcProgram::GetFunctionSignatures(std::vector<std::string>& list) const {
  for (const auto& [name, fn] : FBindings->List) list.push_back(name + "(" + JoinNames(fn->Params) + ")");
}

// The naming rules of the store, applied on a scratch engine.
void TCalcProgram::CheckFunctionNames(const std::string& name, const std::vector<std::string>& params,
                                      const std::string* resultName) {
  TCalcEngine scratch;
  // The function name is checked under the unit-name setting of this engine, while the result and
  // the parameters may use unit names, so the two settings must be applied in this order.
  scratch.AllowUnitNames = FEngine.AllowUnitNames;
  scratch.SetVariable(name, MakeScalar(0.0));
  scratch.AllowUnitNames = true;
  if (resultName) scratch.SetVariable(*resultName, MakeScalar(0.0));
  std::set<std::string> seen;
  for (const std::string& p : params) {
    scratch.SetVariable(p, MakeScalar(0.0));
    if (!seen.insert(p).second) throw ECalcError("Duplicate parameter");
  }
}

// ---- definitions ------------------------------------------------------------------

void TCalcProgram::DefineFunctionBlock(const std::string& line, TStatementList body, int32_t firstLine) {
  const std::string rest = TrimText(line.size() > 8 ? line.substr(8) : std::string());
  // For "y = f(a, b)" the positions are e = 2, p = 5 and q = 10, the last character; the name is
  // the text between e and p, trimmed to "f".
  const size_t e = rest.find('='), p = rest.find('('), q = rest.find(')');
  // 0-based: "=" at 1 or later, "(" at least two after it, ")" after "(" and last.
  if (e == std::string::npos || e < 1 || p == std::string::npos || p <= e + 1 ||
      q == std::string::npos || q <= p || q != rest.size() - 1)
    throw ECalcError("Use function output = name(arg1, arg2)");
  const std::string name = TrimText(rest.substr(e + 1, p - e - 1));
  // The call depth is shared with child programs, and a library function may be loaded while a
  // call is running, so library loading is exempt from this check.
  if (FBudget->CallDepth > 0 && !FLoadingLibrary) throw ECalcError("Nested functions are not supported");

  auto fn = std::make_unique<TProgramFunction>();
  fn->ResultName = TrimText(rest.substr(0, e));
  for (const std::string& part : SplitAt(rest.substr(p + 1, q - p - 1), ','))
    fn->Params.push_back(TrimText(part));
  fn->Body = std::move(body);
  // A negative firstLine means that the header is not a line of the running block; the place
  // fields then keep their defaults and NoteErrorLine does not map errors to a body line.
  if (firstLine >= 0) {
    fn->DefinedInRun = FShared->RunSerial;
    fn->DefinedIn = FShared->RunSource;
    fn->FirstLine = FShared->RunFirstLine + firstLine;
  }
  CheckFunctionNames(name, fn->Params, &fn->ResultName);
  RegisterFunction(name, std::move(fn));
}

// The variables and function handles an anonymous body can reach. The body is
// one statement whose names all occur in its text, so only variables and
// functions whose names occur there are kept: calls then copy a handful of
// values, not the whole defining scope.
std::shared_ptr<const TCalcEngine> TCalcProgram::CaptureScope(const std::string& expression) const {
  auto closure = std::make_shared<TCalcEngine>();
  closure->AllowUnitNames = true;
  // This is a plain substring test, so a variable a is also kept for a body with max(b). Extra
  // names cost a copy, but a name used in the body is not missed.
  for (const std::string& name : FEngine.VariableNames())
    if (expression.find(name) != std::string::npos) closure->SetVariable(name, *FEngine.FindVariable(name));
  for (const auto& [name, fn] : FBindings->List) {
    // Variables were stored first and win over functions of the same name, the same precedence as
    // in GetFunctionReference.
    if (expression.find(name) == std::string::npos || closure->HasVariable(name)) continue;
    TQuantity handle = MakeScalar(0.0);
    handle.FunctionObject = fn;
    handle.FunctionName = name;
    closure->SetVariable(name, handle);
  }
  closure->Decimals = FEngine.Decimals;
  closure->SMathZero = FEngine.SMathZero;
  return closure;
}

void TCalcProgram::DefineAnonymousFunction(const std::string& line, bool silent,
                                           std::vector<std::string>& output) {
  const size_t e = line.find('=');
  const std::string name = TrimText(line.substr(0, e));
  const std::string rhs = TrimText(line.substr(e + 1));
  if (rhs.compare(0, 2, "@(") != 0) throw ECalcError("Use name = @(arguments) expression");
  const size_t q = rhs.find(')');
  if (q == std::string::npos) throw ECalcError("Anonymous function requires parameters");

  auto fn = std::make_unique<TProgramFunction>();
  const std::string paramText = rhs.substr(2, q - 2);
  if (!TrimText(paramText).empty())
    for (const std::string& part : SplitAt(paramText, ',')) fn->Params.push_back(TrimText(part));
  fn->ResultName = AnonymousResultName;
  const std::string expr = TrimText(rhs.substr(q + 1));
  // The scope is captured before the new name is bound. If f is already defined, f = @(x) f(x) + 1
  // therefore wraps the earlier f instead of calling itself.
  fn->Closure = CaptureScope(expr);
  CheckFunctionNames(name, fn->Params, nullptr);
  if (expr.empty()) throw ECalcError("Missing function expression");
  fn->Body.push_back(TStatementEntry{std::string(AnonymousResultName) + " = " + expr, {}, {}});
  const std::vector<std::string> params = fn->Params;
  // GetFunctionReference looks at variables first, so a variable left under this name would hide
  // the new function. It is removed after the name checks, so a refused name leaves the variable
  // in place.
  FEngine.RemoveVariable(name);
  RegisterFunction(name, std::move(fn));

  // "x^2 % m % area" is shown as f(x) = x^2, a dash and "area [m]". With a single "%" the text
  // after it is the description.
  const std::vector<std::string> parts = SplitAt(expr, '%');
  if (parts.size() > 3) throw ECalcError("Use expression % unit % description");
  std::string text = name + "(" + JoinNames(params) + ") = " + TrimText(parts[0]);
  std::string description;
  if (parts.size() == 2) {
    description = TrimText(parts[1]);
  } else if (parts.size() == 3) {
    description = TrimText(parts[2]);
    if (!TrimText(parts[1]).empty()) description += " [" + TrimText(parts[1]) + "]";
  }
  description = TrimText(description);
  if (!description.empty()) text += " \xE2\x80\x94 " + description;
  if (!silent) AddOutput(text, output);
}

// ---- references and calls -----------------------------------------------------------

TQuantity TCalcProgram::GetFunctionReference(const std::string& name) {
  TQuantity r = MakeScalar(0.0);
  r.FunctionObject = FEngine.FunctionObjectOf(name);
  // A variable ends the search even when it holds no function, so it hides registered and library
  // functions of that name. Otherwise registered functions come before the library. A result
  // without FunctionObject means not found, which CallFunction turns into an error.
  if (FEngine.HasVariable(name)) {
    if (r.FunctionObject) r.FunctionName = name;
    return r;
  }
  if (!r.FunctionObject) {
    EnsureLibraryFunction(name);
    if (TProgramFunction* fn = FindFunction(name)) r.FunctionObject = fn;
  }
  if (r.FunctionObject) r.FunctionName = name;
  return r;
}

void TCalcProgram::EnsureLibraryFunction(const std::string& name) {
  if (FindFunction(name)) return;
  auto found = FShared->LibraryIndex.find(name);
  if (found == FShared->LibraryIndex.end()) return;
  const std::string definition = FShared->Library[found->second].second;
  const TStatementList joined = JoinStatementList(SplitTextLines(definition));
  // The definition runs in a scope of its own that holds only the library, so
  // no variable or function of the calling document can reach into it: its
  // names resolve as units, constants and library functions.
  TCalcEngine libraryEngine;
  // The shared store owns the function object, so it outlives this temporary program and can be
  // bound in the calling scope below.
  TCalcProgram library(libraryEngine, *this, true);
  std::vector<std::string> scratch;
  library.ExecuteLines(joined, 0, static_cast<int32_t>(joined.size()) - 1, scratch);
  if (TProgramFunction* fn = library.FindFunction(name)) BindFunction(name, fn);
}

TQuantity TCalcProgram::CallFunction(const std::string& name, const TQuantities& args) {
  const TQuantity ref = GetFunctionReference(name);
  if (!ref.FunctionObject) throw ECalcError("Unknown function: " + name);
  const auto* fn = static_cast<const TProgramFunction*>(ref.FunctionObject);
  if (args.size() != fn->Params.size())
    throw ECalcError(name + " requires " + std::to_string(fn->Params.size()) + " argument(s)");
  if (FBudget->CallDepth > MaxCallDepth - 1)
    throw EExecutionLimit("Function call limit of " + std::to_string(MaxCallDepth) + " exceeded");
  // The guard lowers the shared depth again when the body throws; otherwise a handled failure
  // would use up call levels for good.
  struct TCallGuard {
    int32_t& Depth;
    explicit TCallGuard(int32_t& depth) : Depth(depth) { ++Depth; }
    ~TCallGuard() { --Depth; }
  } call(FBudget->CallDepth);

  TCalcEngine childEngine;
  TCalcProgram child(childEngine, *this);
  child.FCalledFunction = fn;
  FShared->BodyErrorLine = -1;  // a line kept by an earlier, handled failure is stale
  // The closure is assigned first, so that the display settings of the caller replace those saved
  // at definition and an argument replaces a captured variable with the name of its parameter.
  if (fn->Closure) childEngine.Assign(*fn->Closure);
  childEngine.Decimals = FEngine.Decimals;
  childEngine.SMathZero = FEngine.SMathZero;
  childEngine.AllowUnitNames = true;
  for (size_t k = 0; k < fn->Params.size(); ++k) childEngine.SetVariable(fn->Params[k], args[k]);
  std::vector<std::string> scratch;
  // A return signal stays in the child program, so it ends this body and does not stop the caller.
  child.ExecuteLines(fn->Body, 0, static_cast<int32_t>(fn->Body.size()) - 1, scratch);
  return childEngine.Evaluate(fn->ResultName);
}
