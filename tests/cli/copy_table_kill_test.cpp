// quillpad-cli copy-table on real files, killed (SIGKILL) at many points: a child process runs
// the command under ptrace and is killed as it enters its n-th file-changing system call (a
// write, a sync, a truncation, a file created, renamed or deleted), so the call never happens.
// The first run counts those calls; the kill points are every sync, rename, creation and
// deletion and writes spread between them. After each kill the destination, opened again as a
// notebook would open it, holds the table as it was before (or no table of that name) or the
// complete copy - never a part and no scratch or aside table - and passes `check`; the source
// is byte for byte unchanged. With and without --overwrite.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>

#include "cli_fixture.h"
#include "engine/interface/database.h"
#include "engine/interface/table.h"
#include "sample_table.h"

namespace qp::cli {
namespace {

using namespace vdb;

#if defined(__x86_64__)

// What a file-changing system call does: 'w' write, 's' sync, 't' truncate, 'n' a name made,
// renamed or removed. 0 for other calls.
char CallKind(const user_regs_struct& regs) {
  switch (regs.orig_rax) {
    case SYS_write:
    case SYS_pwrite64:
    case SYS_pwritev:
    case SYS_writev:
      return 'w';
    case SYS_fsync:
    case SYS_fdatasync:
    case SYS_sync_file_range:
      return 's';
    case SYS_ftruncate:
    case SYS_fallocate:
      return 't';
    case SYS_rename:
    case SYS_renameat:
    case SYS_renameat2:
    case SYS_unlink:
    case SYS_unlinkat:
      return 'n';
    case SYS_open:
      return (regs.rsi & O_CREAT) != 0 ? 'n' : 0;
    case SYS_openat:
      return (regs.rdx & O_CREAT) != 0 ? 'n' : 0;
    default:
      return 0;
  }
}

struct TTraced {
  bool Killed = false;
  int ExitCode = -1;
  std::string Calls;  // the kinds of the file-changing calls entered, in order
};

// Runs `body` in a traced child; kills it on entering file-changing call number `killAt`
// (1-based; 0 = never).
TTraced RunTraced(const std::function<int()>& body, size_t killAt) {
  TTraced result;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return result;
  }
  if (pid == 0) {
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
  bool entering = true;
  ::ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
  for (;;) {
    if (::waitpid(pid, &status, 0) < 0) {
      ADD_FAILURE() << "waitpid failed";
      return result;
    }
    if (WIFEXITED(status)) {
      result.ExitCode = WEXITSTATUS(status);
      return result;
    }
    if (WIFSIGNALED(status)) {
      ADD_FAILURE() << "the child died of signal " << WTERMSIG(status);
      return result;
    }
    int pass = 0;
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      if (entering) {
        user_regs_struct regs{};
        ::ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
        if (const char kind = CallKind(regs)) {
          result.Calls += kind;
          if (result.Calls.size() == killAt) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            result.Killed = true;
            return result;
          }
        }
      }
      entering = !entering;
    } else {
      pass = WSTOPSIG(status);
    }
    ::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(pass)));
  }
}

// Every sync, truncation and name change, and writes spread evenly between them, at most
// about `budget` points in all.
std::vector<size_t> KillPoints(const std::string& calls, size_t budget) {
  std::set<size_t> points;
  std::vector<size_t> writes;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i] == 'w')
      writes.push_back(i + 1);
    else
      points.insert(i + 1);
  }
  const size_t room = budget > points.size() ? budget - points.size() : 1;
  const size_t step = std::max<size_t>(1, writes.size() / room);
  for (size_t i = 0; i < writes.size(); i += step) points.insert(writes[i]);
  return {points.begin(), points.end()};
}

std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class CopyTableKill : public TCliFixture {
 protected:
  std::string File(const std::string& name) { return (FDir / name).string(); }

  // Table `table` with `rows` rows: key, text and a BLOB value of a size the key gives.
  void AddTable(const std::string& file, const std::string& password, const std::string& table,
                int rows, char fill) {
    AddSampleTable(
        file, password, table, rows,
        [&](int i) { return std::string(1, fill) + " row " + std::to_string(i); },
        [&](int i) { return std::string(200 + 97 * i, fill); });
  }

  // The table list and, when `table` exists, its rows ("Idx:Name:Data;"), as a notebook opening
  // the file sees them (that open rolls back what a killed writer left, and deletes a scratch
  // table or puts an aside table back).
  std::string State(const std::string& file, const std::string& password,
                    const std::string& table) {
    std::string rows;
    {
      TVDBDatabase db;
      db.SetDatabaseName("reader");
      db.SetDatabaseFileName(file);
      db.SetPassword(password);
      db.SetSilentMode(true);
      db.Open();
      if (db.TableExists(table)) {
        TVDBTable t;
        t.SetDatabase(&db);
        t.SetTableName(table);
        t.SetIndexName("Primary");
        t.Open();
        for (t.First(); !t.Eof(); t.Next())
          rows += std::to_string(t.FieldByName("Idx").AsInteger()) + ":" +
                  t.FieldByName("Name").AsString() + ":" + t.FieldByName("Data").AsString() + ";";
      }
    }
    const TResult tables = Run({"tables", file, "--password", password});
    return tables.Out + tables.Err + "|" + rows;
  }

  // The rows part of a State.
  static std::string RowsOf(const std::string& state) { return state.substr(state.find('|')); }

  // Kills the copy of table "data" from `src` into `dst` at every chosen point; after each the
  // destination is as it was before the copy or as the whole copy left it.
  void KillEverywhere(const std::vector<std::string>& args, const std::string& src,
                      const std::string& dst) {
    const std::string before = State(dst, "pw", "data");
    const std::string copied = RowsOf(State(src, "pw", "data"));
    const std::string srcBytes = ReadAll(src);
    const std::string dstBytes = ReadAll(dst);
    const auto restore = [&] {
      for (const auto& entry : std::filesystem::directory_iterator(FDir))
        std::filesystem::remove(entry.path());
      WriteAll(src, srcBytes);
      WriteAll(dst, dstBytes);
    };
    const auto command = [&] {
      std::istringstream in;
      std::ostringstream out, err;
      return RunCommand(args, in, out, err);
    };
    const TTraced whole = RunTraced(command, 0);
    ASSERT_EQ(whole.ExitCode, 0);
    const std::string after = State(dst, "pw", "data");
    ASSERT_EQ(RowsOf(after), copied);
    ASSERT_NE(before, after);
    ASSERT_NE(whole.Calls.find('s'), std::string::npos) << whole.Calls;
    const std::vector<size_t> points = KillPoints(whole.Calls, 50);
    std::set<std::string> seen;
    size_t unreached = 0;
    for (const size_t point : points) {
      SCOPED_TRACE("killed entering file-changing call " + std::to_string(point) + " (" +
                   whole.Calls[point - 1] + ") of " + std::to_string(whole.Calls.size()));
      restore();
      const TTraced killed = RunTraced(command, point);
      if (!killed.Killed) {
        // The number of file-changing calls varies by a few between runs on a busy machine
        // (the tail of the last commit); a run that ended before the point must have finished
        // the copy.
        ++unreached;
        ASSERT_EQ(killed.ExitCode, 0) << killed.Calls;
        ASSERT_LT(killed.Calls.size(), point) << killed.Calls;
      }
      EXPECT_EQ(ReadAll(src), srcBytes) << "the source changed";
      const std::string state = State(dst, "pw", "data");
      EXPECT_TRUE(state == before || state == after) << state;
      if (!killed.Killed) {
        EXPECT_EQ(state, after);
      }
      seen.insert(state);
      const TResult checked = Run({"check", dst, "--password", "pw"});
      EXPECT_EQ(checked.Code, 0) << checked.Out << checked.Err;
      if (HasFailure()) return;
    }
    EXPECT_EQ(seen.size(), 2u) << "both the former state and the copy are seen";
    EXPECT_LE(unreached * 10, points.size()) << "most kill points are reached";
  }
};

TEST_F(CopyTableKill, IntoAFileWithoutTheTable) {
  const std::string src = File("src.vik");
  const std::string dst = File("dst.vik");
  AddTable(src, "pw", "data", 30, 's');
  AddTable(dst, "pw", "other", 3, 'o');
  KillEverywhere({"copy-table", src, "data", dst, "--password", "pw", "--dest-password", "pw"}, src,
                 dst);
}

TEST_F(CopyTableKill, OverwritingTheTable) {
  const std::string src = File("src.vik");
  const std::string dst = File("dst.vik");
  AddTable(src, "pw", "data", 30, 's');
  AddTable(dst, "pw", "data", 4, 'd');
  AddTable(dst, "pw", "other", 3, 'o');
  KillEverywhere(
      {"copy-table", src, "data", dst, "--password", "pw", "--dest-password", "pw", "--overwrite"},
      src, dst);
}

#else

TEST(CopyTableKill, NeedsX86_64) { GTEST_SKIP() << "the syscall numbers are those of x86-64"; }

#endif

}  // namespace
}  // namespace qp::cli
