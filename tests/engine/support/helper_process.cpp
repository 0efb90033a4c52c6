/*
 * Starts the program at QP_MULTIUSER_HELPER with the given arguments, its stdin and stdout joined
 * to two pipes, and talks to it in newline-ended lines: Post writes a command, ReadLine returns
 * the next reply and Send does both. The destructor closes the command pipe before reaping; Kill
 * ends the helper at once.
 */
#include "support/helper_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace vdb::test {

THelperProcess::THelperProcess(const std::vector<std::string>& arguments) {
  int toHelper[2];
  int fromHelper[2];
  // O_CLOEXEC keeps these ends out of the helper; only the dup2 copies on fds 0 and 1 reach it.
  if (pipe2(toHelper, O_CLOEXEC) != 0 || pipe2(fromHelper, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toHelper[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromHelper[1], 1);
  std::vector<std::string> args{QP_MULTIUSER_HELPER};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int error =
      posix_spawn(&FPid, QP_MULTIUSER_HELPER, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Closing the helper's ends here lets reads see end of file once the helper exits.
  close(toHelper[0]);
  close(fromHelper[1]);
  FToHelper = toHelper[1];
  FFromHelper = fromHelper[0];
  if (error != 0) {
    FPid = -1;
    throw std::runtime_error("cannot start the helper program");
  }
}

THelperProcess::~THelperProcess() {
  // Closed before waitpid, so a helper waiting on its stdin sees end of input instead of blocking
  // the wait.
  if (FToHelper >= 0) close(FToHelper);
  if (FPid > 0) {
    int status = 0;
    waitpid(FPid, &status, 0);
  }
  if (FFromHelper >= 0) close(FFromHelper);
}

void THelperProcess::Post(const std::string& command) {
  const std::string line = command + "\n";
  if (FToHelper < 0) return;
  if (write(FToHelper, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return;
}

// Bytes after the first newline stay in FPending for the next call; end of file or a read error
// returns "", like an empty line, and an unfinished last line is not returned.
std::string THelperProcess::ReadLine() {
  for (;;) {
    const auto end = FPending.find('\n');
    if (end != std::string::npos) {
      std::string line = FPending.substr(0, end);
      FPending.erase(0, end + 1);
      return line;
    }
    char buffer[256];
    const ssize_t n = FFromHelper < 0 ? 0 : read(FFromHelper, buffer, sizeof buffer);
    if (n <= 0) return "";
    FPending.append(buffer, static_cast<size_t>(n));
  }
}

std::string THelperProcess::Send(const std::string& command) {
  Post(command);
  return ReadLine();
}

void THelperProcess::Kill() {
  if (FPid <= 0) return;
  kill(FPid, SIGKILL);
  int status = 0;
  waitpid(FPid, &status, 0);
  // Reset so the destructor does not wait again.
  FPid = -1;
}

}  // namespace vdb::test
