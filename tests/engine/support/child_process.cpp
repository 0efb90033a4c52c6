/*
 * Runs a setup function in a forked child and keeps the child alive until told to go. Two pipes
 * link parent and child. The child writes one result byte, which SetupSucceeded reads, then blocks
 * until Release writes a byte or the parent's end closes. Release then reaps the child and returns
 * its exit status, and the destructor kills and reaps any child not released.
 */
#include "support/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace vdb::test {

TChildProcess::TChildProcess(const std::function<bool()>& setup) {
  int toChild[2];
  int fromChild[2];
  if (pipe(toChild) != 0) throw std::runtime_error("pipe failed");
  if (pipe(fromChild) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    throw std::runtime_error("pipe failed");
  }
  FPid = fork();
  if (FPid == 0) {
    close(toChild[1]);
    close(fromChild[0]);
    char result = 0;
    try {
      result = setup() ? 1 : 0;
    } catch (...) {
      // A thrown exception also reports failure rather than escaping into the forked copy of the
      // test.
      result = 0;
    }
    (void)!write(fromChild[1], &result, 1);
    char go;
    // Returns when the parent writes or closes its end (also when the parent dies).
    (void)!read(toChild[0], &go, 1);
    // _exit ends the child without running the parent's copied exit handlers or flushing its stdio
    // buffers.
    _exit(0);
  }
  close(toChild[0]);
  close(fromChild[1]);
  FToChild = toChild[1];
  FFromChild = fromChild[0];
  // On fork failure the child's pipe ends were already closed above, so only the parent's ends
  // remain to close.
  if (FPid < 0) {
    close(FToChild);
    close(FFromChild);
    throw std::runtime_error("fork failed");
  }
}

TChildProcess::~TChildProcess() {
  if (FPid > 0) {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
  }
  if (FToChild >= 0) close(FToChild);
  if (FFromChild >= 0) close(FFromChild);
}

bool TChildProcess::SetupSucceeded() {
  char result = 0;
  return read(FFromChild, &result, 1) == 1 && result == 1;
}

int TChildProcess::Release() {
  if (FPid <= 0) return -1;
  const char go = 1;
  (void)!write(FToChild, &go, 1);
  int status = 0;
  waitpid(FPid, &status, 0);
  // Marks the child as reaped, so the destructor does not signal that pid again.
  FPid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vdb::test
