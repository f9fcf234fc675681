// Variable store, name rules and the lookup order of bare names.

#include <cmath>
#include <numbers>
#include <unordered_map>

#include "engine/CalcEngine.h"
#include "engine/CalcEngine.Internal.h"

namespace calcengine {

// Keeps an engine's variables in parallel lists that share a slot number, and resolves bare names
// against them, the unit table and a few constants. Storing checks a new name before any list
// grows, then appends to the lists together. Reading and writing go through one slot search, which
// scans short lists and uses a hash index for longer ones. A depth counter, raised while unit text
// is evaluated, decides whether variables or unit symbols win a lookup.
std::string_view TrimView(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

bool IsValidName(std::string_view name) {
  if (name.empty() || !IsIdentStart(name[0])) return false;
  for (char c : name)
    if (!IsIdentChar(c)) return false;
  return true;
}

// NaN fails the test just as infinity does. An array has its items checked in addition to Re and
// Im.
void CheckFiniteValue(const TQuantity& q) {
  if (!std::isfinite(q.Re) || !std::isfinite(q.Im)) throw ECalcError("Non-finite result");
  if (q.IsArray && !q.Items.AllFinite()) throw ECalcError("Non-finite array result");
}

// The count belongs to the thread, not to an engine, because the stack it stands for is shared by
// whatever evaluates there.
thread_local int EvaluationNesting = 0;

void ThrowNestingTooDeep() { throw ECalcError("Expression nesting is too deep"); }

// Round and square brackets count alike and are not matched against each other: "(a[1])" gives 2.
// Unbalanced text raises nothing here.
int MaxBracketDepth(std::string_view text) {
  int depth = 0;
  int highest = 0;
  for (char c : text) {
    if (c == '(' || c == '[') {
      if (++depth > highest) highest = depth;
    } else if (c == ')' || c == ']') {
      --depth;
    }
  }
  return highest;
}

}  // namespace calcengine

using namespace calcengine;

namespace {

struct TUnitCacheEntry {
  // False is a cached answer too: it spares ordinary variable names a repeated search of the unit
  // table.
  bool Known = false;
  TUnitDefinition Def;
};

// Identifiers seen on this thread and whether they are unit symbols; the unit
// table itself is searched linearly.
using TUnitCache = std::unordered_map<std::string, TUnitCacheEntry, TShortNameHash, std::equal_to<>>;

}  // namespace

bool TryGetUnit(std::string_view name, TQuantity& q) {
  // No symbol is longer than 6 characters or starts with anything but a letter.
  if (name.empty() || name.size() > 8 || !IsLetter(name[0])) return false;
  // One cache per thread needs no lock.
  thread_local TUnitCache cache;
  auto it = cache.find(name);
  if (it == cache.end()) {
    // Dropping everything bounds the memory, and lost entries are simply looked up again. The
    // iterator is set anew by the emplace below, so clearing here leaves no stale one in use.
    if (cache.size() >= 4096) cache.clear();
    TUnitCacheEntry entry;
    entry.Known = LookupUnit(std::string(name), entry.Def);
    it = cache.emplace(std::string(name), entry).first;
  }
  if (!it->second.Known) return false;
  // Reached for known symbols only; on a false return q keeps what the caller had in it.
  q = MakeScalar(it->second.Def.Factor, it->second.Def.Exponents);
  return true;
}

TCalcEngine::TCalcEngine() = default;
TCalcEngine::~TCalcEngine() = default;

void TCalcEngine::Assign(const TCalcEngine& other) {
  if (&other == this) return;
  Descriptions = other.Descriptions;
  Names = other.Names;
  DisplayUnits = other.DisplayUnits;
  Values = other.Values;
  UnitNamed = other.UnitNamed;
  // The index holds slot numbers, not pointers, so a copy stays valid as long as Names is copied
  // with it.
  Index = other.Index;
  SMathZero = other.SMathZero;
  Decimals = other.Decimals;
}

// A short list is searched faster than a name is hashed; the hash index is
// kept only for longer ones.
constexpr size_t LinearSearchLimit = 8;

// Gives -1 for an unknown name. The size test must agree with RebuildIndex and StoreVariable,
// which leave the index unfilled up to the limit.
int TCalcEngine::SlotOf(std::string_view name) const {
  if (Names.size() <= LinearSearchLimit) {
    for (size_t i = 0; i < Names.size(); ++i)
      if (Names[i] == name) return static_cast<int>(i);
    return -1;
  }
  auto it = Index.find(name);
  return it == Index.end() ? -1 : static_cast<int>(it->second);
}

void TCalcEngine::RebuildIndex() {
  Index.clear();
  if (Names.size() <= LinearSearchLimit) return;
  for (size_t i = 0; i < Names.size(); ++i) Index.emplace(Names[i], i);
}

void TCalcEngine::SetVariable(const std::string& name, const TQuantity& value) {
  StoreVariable(name, value);
}

// The checks run before the first change, so a rejected name or value leaves the store as it was.
// Replacing a value keeps its slot and thus the order of first assignment.
size_t TCalcEngine::StoreVariable(const std::string& name, const TQuantity& value) {
  const int slot = SlotOf(name);
  if (slot >= 0) {
    // A stored name is valid and no reserved word; only a unit symbol's
    // name depends on the value.
    if (!value.IsArray && !AllowUnitNames && UnitNamed[static_cast<size_t>(slot)])
      throw ECalcError("Reserved name: " + name);
    Values[static_cast<size_t>(slot)] = value;
    DisplayUnits[static_cast<size_t>(slot)].clear();
    return static_cast<size_t>(slot);
  }
  if (!IsValidName(name)) throw ECalcError("Invalid name: " + name);
  TQuantity unit;
  // Stored with the variable, so that later assignments to it need no unit lookup.
  const bool unitName = TryGetUnit(name, unit);
  // The four words are refused for any value, but a unit symbol only for a scalar without
  // AllowUnitNames; an array may take such a name.
  if (name == "pi" || name == "true" || name == "false" || name == "end" ||
      (!value.IsArray && !AllowUnitNames && unitName))
    throw ECalcError("Reserved name: " + name);
  Values.push_back(value);
  Names.push_back(name);
  DisplayUnits.emplace_back();
  UnitNamed.push_back(unitName);
  // The ninth name is the first to need the index, so all nine are entered at once; the tenth then
  // adds just its own slot, 9.
  if (Names.size() == LinearSearchLimit + 1)
    RebuildIndex();
  else if (Names.size() > LinearSearchLimit)
    Index.emplace(name, Names.size() - 1);
  return Names.size() - 1;
}

bool TCalcEngine::HasVariable(const std::string& name) const { return SlotOf(name) >= 0; }

// The pointer leads into the value list, so storing a new variable or removing one can invalidate
// it.
const TQuantity* TCalcEngine::FindVariable(std::string_view name) const {
  int slot = SlotOf(name);
  return slot < 0 ? nullptr : &Values[static_cast<size_t>(slot)];
}

const void* TCalcEngine::FunctionObjectOf(const std::string& name) const {
  const TQuantity* v = FindVariable(name);
  return v ? v->FunctionObject : nullptr;
}

void TCalcEngine::GetVariableNames(std::vector<std::string>& list) const { list = Names; }

std::string TCalcEngine::GetDisplayUnit(const std::string& name) const {
  int slot = SlotOf(name);
  return slot < 0 ? std::string() : DisplayUnits[static_cast<size_t>(slot)];
}

std::string TCalcEngine::GetVariableUnitText(const std::string& name) const {
  int slot = SlotOf(name);
  if (slot < 0) return std::string();
  const std::string& unit = DisplayUnits[static_cast<size_t>(slot)];
  if (!unit.empty()) return unit;
  return DimensionToUnitText(Values[static_cast<size_t>(slot)]);
}

std::string TCalcEngine::GetDescription(const std::string& name) const {
  auto it = Descriptions.find(name);
  return it == Descriptions.end() ? std::string() : it->second;
}

void TCalcEngine::SetDescription(const std::string& name, const std::string& description) {
  // An empty description is stored as no entry, which GetDescription reads back as the same empty
  // text.
  if (description.empty()) {
    if (!Descriptions.empty()) Descriptions.erase(name);
  } else
    Descriptions[name] = description;
}

double TCalcEngine::GetDisplayUnitScale(const std::string& name) {
  int slot = SlotOf(TrimView(name));
  if (slot < 0 || DisplayUnits[static_cast<size_t>(slot)].empty()) return 1.0;
  std::string unit = DisplayUnits[static_cast<size_t>(slot)];
  return EvaluateUnitText(unit).Re;
}

// The same position leaves all four lists, or the slots would no longer match. Later variables
// move down by one, for example slot 3 becomes 2 when slot 2 goes, so the index has to be rebuilt.
void TCalcEngine::RemoveVariable(const std::string& name) {
  int slot = SlotOf(name);
  if (slot < 0) return;
  Names.erase(Names.begin() + slot);
  DisplayUnits.erase(DisplayUnits.begin() + slot);
  Values.erase(Values.begin() + slot);
  UnitNamed.erase(UnitNamed.begin() + slot);
  RebuildIndex();
}

TQuantity TCalcEngine::LookupName(const std::string& name) { return LookupNameView(name); }

TQuantity TCalcEngine::LookupNameView(std::string_view name) {
  // Comes before the store, and only where the parser has allowed it; elsewhere the word falls
  // through to the steps below.
  if (EndAllowed && name == "end") return MakeScalar(EndValue);
  int slot = SlotOf(name);
  // Outside unit text a variable hides unit symbols and also i and j, which are not reserved
  // names.
  if (UnitDepth == 0 && slot >= 0) return Values[static_cast<size_t>(slot)];
  TQuantity q;
  if (TryGetUnit(name, q)) return q;
  if (name == "pi") return MakeScalar(std::numbers::pi);
  if (name == "i" || name == "j") return MakeComplex(0.0, 1.0);
  if (name == "true") return MakeLogical(true);
  if (name == "false") return MakeLogical(false);
  // Only unit text gets here with a slot: there a variable is the last choice, after units and
  // constants.
  if (slot >= 0) return Values[static_cast<size_t>(slot)];
  if (UnitDepth == 0 && OnFunctionReference) {
    q = OnFunctionReference(std::string(name));
    // A result without a function object means the name is no function, and the lookup ends in the
    // error.
    if (q.FunctionObject) return q;
  }
  throw ECalcError("Unknown variable or unit: " + std::string(name));
}

TQuantity TCalcEngine::EvaluateUnitText(const std::string& unitText) {
  ++UnitDepth;
  // The destructor lowers the depth even when Evaluate throws. Otherwise one bad unit text would
  // leave later lookups preferring units over variables. A counter rather than a flag lets such
  // evaluations nest.
  struct Restore {
    int& depth;
    ~Restore() { --depth; }
  } restore{UnitDepth};
  return Evaluate(unitText);
}
