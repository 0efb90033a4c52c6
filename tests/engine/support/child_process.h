// Runs a function in a forked child process that stays alive until the test lets it go, so a
// test can observe what another process holds (byte-range locks, open handles). The child is
// always ended and reaped: Release() lets it exit, and the destructor kills and reaps a child
// that is still there.
#pragma once

#include <sys/types.h>

#include <functional>

namespace vdb::test {

class TChildProcess {
 public:
  // Forks; the child runs `setup`, reports its result (true/false) and waits for Release().
  explicit TChildProcess(const std::function<bool()>& setup);
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;
  ~TChildProcess();

  // Waits for the child's setup; its result, or false when the child died first.
  bool SetupSucceeded();
  // Lets the child exit and reaps it; returns its exit status (0 = clean exit).
  int Release();

 private:
  pid_t FPid = -1;
  int FToChild = -1;
  int FFromChild = -1;
};

}  // namespace vdb::test
