/*
 * Keeps one process-wide delay percentage and a running total of milliseconds slept. Each sleep is
 * scaled first and then counted, and retry sleeps take a random length from a generator owned by
 * each thread.
 */
#include "engine/lock/lock_waits.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace vdb {

namespace {

std::atomic<int> gDelayPercent{100};
std::atomic<int64_t> gSleptMs{0};

int RandomBetween(int low, int high) {
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<int>(low, high)(generator);
}

}  // namespace

void SetLockDelayPercent(int percent) { gDelayPercent = std::clamp(percent, 1, 100); }

int LockDelayPercent() { return gDelayPercent; }

// Scales before clamping: 20 ms at 1% gives 0, which is raised to 1.
int ScaledDelayMs(int delayMs) { return std::max(1, delayMs * gDelayPercent / 100); }

void SleepFor(int delayMs) {
  const int scaled = ScaledDelayMs(delayMs);
  gSleptMs += scaled;
  std::this_thread::sleep_for(std::chrono::milliseconds(scaled));
}

int64_t LockSleptMs() { return gSleptMs; }

void SleepBetweenTries(int delayMs) {
  const int low = delayMs / 2;
  const int high = std::max(low, delayMs - 1);
  SleepFor(RandomBetween(low, high));
}

}  // namespace vdb
