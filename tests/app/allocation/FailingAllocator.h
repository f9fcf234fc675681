// Allocation failures on demand for the tests of running out of memory.
#pragma once

#include <cstddef>

// From now on every request of `bytes` or more through operator new throws std::bad_alloc;
// 0 lifts the limit.
void FailAllocationsFrom(std::size_t bytes);

// Fails large requests while it lives.
struct TAllocationLimit {
  explicit TAllocationLimit(std::size_t bytes) { FailAllocationsFrom(bytes); }
  ~TAllocationLimit() { FailAllocationsFrom(0); }
  TAllocationLimit(const TAllocationLimit&) = delete;
  TAllocationLimit& operator=(const TAllocationLimit&) = delete;
};
