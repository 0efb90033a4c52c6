// Runs tests/engine/helpers/multiuser_helper as a separate program - a process of its own with
// its own handles and locks, never a fork of the test with a file open - and talks to it one
// line at a time: Send writes a command, the answer is the helper's next output line. The
// destructor closes the helper's input and reaps it; Kill ends it at once (SIGKILL).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vdb::test {

class THelperProcess {
 public:
  explicit THelperProcess(const std::vector<std::string>& arguments = {});
  THelperProcess(const THelperProcess&) = delete;
  THelperProcess& operator=(const THelperProcess&) = delete;
  ~THelperProcess();

  // Sends one command and returns the helper's answer line ("" when it died).
  std::string Send(const std::string& command);
  // Sends a command without waiting for its answer; ReadLine fetches it later.
  void Post(const std::string& command);
  std::string ReadLine();
  // SIGKILL and reap.
  void Kill();
  pid_t Pid() const { return FPid; }

 private:
  pid_t FPid = -1;
  int FToHelper = -1;
  int FFromHelper = -1;
  std::string FPending;
};

}  // namespace vdb::test
