// The loop every crash-at-every-call test shares: for every write index and then every sync
// index n = 1, 2, ... of an operation, and in each of the three crash modes, the test's
// `attempt` runs the operation with a crash at that call and checks what the crash left.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "support/fault_file_system.h"

namespace vdb::test {

enum class TCrashAttempt {
  Crashed,    // the crash happened; the attempt checked what it left
  Completed,  // the operation ran past its last call of this kind: no crash happened
};

// Calls `attempt(kind, n, mode)` under a trace naming the call and the mode, until an attempt
// reports Completed (then the next kind follows) or the test has failed. Returns the number of
// attempts that crashed.
inline int ForEachCrashPoint(
    const std::function<TCrashAttempt(TFaultKind, uint64_t, TCrashMode)>& attempt) {
  const TCrashMode modes[] = {TCrashMode::DropUnsynced, TCrashMode::TornSectors,
                              TCrashMode::GarbleSectors};
  int crashes = 0;
  for (const TFaultKind kind : {TFaultKind::Write, TFaultKind::Sync}) {
    bool completed = false;
    for (uint64_t n = 1; !completed; ++n) {
      for (const TCrashMode mode : modes) {
        SCOPED_TRACE(testing::Message() << (kind == TFaultKind::Write ? "write " : "sync ") << n
                                        << ", mode " << static_cast<int>(mode));
        completed = attempt(kind, n, mode) == TCrashAttempt::Completed;
        if (::testing::Test::HasFailure()) return crashes;
        if (completed) break;
        ++crashes;
      }
    }
  }
  return crashes;
}

// The same walk for I/O errors: `attempt(kind, n)` runs the operation with an error at that
// call (every write index, then every sync index) until an attempt reports Completed or the
// test has failed. Returns the number of attempts that met the error.
inline int ForEachIoErrorPoint(const std::function<TCrashAttempt(TFaultKind, uint64_t)>& attempt) {
  int errors = 0;
  for (const TFaultKind kind : {TFaultKind::Write, TFaultKind::Sync}) {
    for (uint64_t n = 1;; ++n) {
      SCOPED_TRACE(testing::Message() << (kind == TFaultKind::Write ? "write " : "sync ") << n);
      if (attempt(kind, n) == TCrashAttempt::Completed) break;
      if (::testing::Test::HasFailure()) return errors;
      ++errors;
    }
  }
  return errors;
}

// The seed of the damage a crash in `mode` at call `n` does to unsynced writes.
inline uint32_t CrashSeed(uint64_t n, TCrashMode mode) {
  return static_cast<uint32_t>(n * 7 + static_cast<int>(mode));
}

}  // namespace vdb::test
