#pragma once
// Long loops of the built-in functions count their work against the budget of
// whoever runs the calculation, which may also cancel it.

#include <cstdint>

// Inner operations (multiply-adds and the like) that count as one step.
inline constexpr int64_t OperationsPerStep = 1024;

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

// Counts `operations` inner operations, rounded up to whole steps, against the
// current thread's budget; nothing without one.
void ChargeWork(int64_t operations);
// Raises when the current thread's work has been cancelled.
void PollWork();
