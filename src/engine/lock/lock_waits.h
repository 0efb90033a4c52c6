// The retry loops of multi-user coordination: how often a lock is tried and how long the
// process sleeps between tries. Every loop of this folder and of its callers takes its counts
// from here, and every sleep goes through SleepBetweenTries, so that one process-wide setting
// (SetLockDelayPercent) shortens them all for tests.
#pragma once

#include <cstdint>

namespace vdb {

struct TVDBLockWait {
  int TryCount;
  int DelayMs;
};

// The slots file lock, and every unlock that must not be given up lightly.
inline constexpr TVDBLockWait kSlotsFileWait{4500, 20};
inline constexpr TVDBLockWait kUnlockWait{4500, 20};
// The tables lock (creating, opening, renaming, deleting tables).
inline constexpr TVDBLockWait kTablesLockWait{200, 20};
// Table locks taken by the engine: a cursor opening a table (ltIS or ltX), exclusive table
// operations, one record read (ltS), an edit (ltSIRW/ltXIRW), a transaction's commit (ltRW).
inline constexpr TVDBLockWait kCursorOpenWait{50, 100};
inline constexpr TVDBLockWait kExclusiveOperationWait{50, 100};
inline constexpr TVDBLockWait kRecordReadWait{2250, 40};
inline constexpr TVDBLockWait kEditWait{900, 100};
inline constexpr TVDBLockWait kCommitWait{900, 100};
// Record locks: at most TryCount tries and TryCount x DelayMs in all (about 1.5 s).
inline constexpr TVDBLockWait kRecordLockWait{15, 100};

// Scales every delay of the loops (100 = as given; tests use less). At least 1 ms remains.
void SetLockDelayPercent(int percent);
int LockDelayPercent();
// `delayMs` scaled by the setting.
int ScaledDelayMs(int delayMs);
// Sleeps `delayMs` (scaled).
void SleepFor(int delayMs);
// Milliseconds this process has slept in these loops so far (for measurements).
int64_t LockSleptMs();
// Sleeps a random time from delayMs / 2 to delayMs - 1 (scaled), so that competing processes
// do not retry in step.
void SleepBetweenTries(int delayMs);
// Runs `attempt` up to wait.TryCount times, sleeping wait.DelayMs between failed tries; returns
// whether one succeeded.
template <typename Attempt>
bool RetryFor(const TVDBLockWait& wait, Attempt attempt) {
  for (int i = 0; i < wait.TryCount; ++i) {
    if (attempt()) return true;
    if (i + 1 < wait.TryCount) SleepFor(wait.DelayMs);
  }
  return false;
}

}  // namespace vdb
