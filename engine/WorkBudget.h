#pragma once
// Long loops of the built-in functions count their work against the budget of
// whoever runs the calculation, which may also cancel it.

#include <cstdint>

// Inner operations (multiply-adds and the like) that count as one step, so
// that a step of a built-in takes about as long as a step of a block.
inline constexpr int64_t OperationsPerStep = 1024;
// The same for slow inner operations: complex multiply-adds, logarithms.
inline constexpr int64_t SlowOperationsPerStep = 16;

class TWorkBudget {
public:
  virtual ~TWorkBudget() = default;
  // Counts `steps` more steps (0: only asks for cancellation); raises when the
  // budget is spent or the work is cancelled.
  virtual void Charge(int64_t steps) = 0;
};

// Makes `budget` the current thread's budget while in scope; the previous one
// comes back at the end.
class TWorkBudgetScope {
public:
  explicit TWorkBudgetScope(TWorkBudget* budget);
  ~TWorkBudgetScope();
  TWorkBudgetScope(const TWorkBudgetScope&) = delete;
  TWorkBudgetScope& operator=(const TWorkBudgetScope&) = delete;

private:
  TWorkBudget* Previous;
};

// Counts `operations` inner operations, `perStep` of them a step, rounded up
// to whole steps, against the current thread's budget; nothing without one.
// A call charges its whole work before it starts, so that work beyond the
// budget stops at once.
void ChargeWork(int64_t operations, int64_t perStep = OperationsPerStep);
// Raises when the current thread's work has been cancelled.
void PollWork();
