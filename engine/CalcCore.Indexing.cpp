#include "engine/CalcCore.h"

TIndexList SelectorIndices(const TArraySelector&, int32_t) { return {}; }
TArraySelection ResolveSelection(const TQuantity&, const TArraySelectors&) { return {}; }
TQuantity IndexQuantity(const TQuantity& a, const TArraySelectors&) { return a; }
void AssignSlice(TQuantity&, const TArraySelectors&, const TQuantity&) {}
