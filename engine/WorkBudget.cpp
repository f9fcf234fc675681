// The work budget of the current thread.
#include "engine/WorkBudget.h"

namespace {
// Holds one budget pointer for each thread; a scope swaps it and puts the former one back, so
// scopes nest and must end in reverse order.
thread_local TWorkBudget* CurrentBudget = nullptr;
}  // namespace

TWorkBudgetScope::TWorkBudgetScope(TWorkBudget* budget) : Previous(CurrentBudget) {
  CurrentBudget = budget;
}

TWorkBudgetScope::~TWorkBudgetScope() { CurrentBudget = Previous; }

void ChargeWork(int64_t operations, int64_t perStep) {
  // With 1024 operations a step, 1025 cost (1025 + 1023) / 1024 = 2 steps.
  if (CurrentBudget && operations > 0) CurrentBudget->Charge((operations + perStep - 1) / perStep);
}

void PollWork() {
  if (CurrentBudget) CurrentBudget->Charge(0);
}
