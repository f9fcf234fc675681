#pragma once

// The flag through which a worker job stops the evaluation it runs.

#include <atomic>

// Cancellation request of a worker job. The job sets `requested`; the
// interpreter and the plots poll it on the evaluating thread.
struct CancelToken {
  std::atomic<bool> requested{false};
};
