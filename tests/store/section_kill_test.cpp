// SIGKILL at random moments of a program that types into a section and passes save points
// through TCurrentSection, Ctrl+S and idle ones (helpers/typing_helper.cpp, a program of its
// own, never a fork of a process with the file open). After every kill the notebook must open
// without repair, and the section must hold exactly the text of the last acknowledged save point or
// of a later save point that was under way, with the caret of that same save point: never a mix of
// two.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTextDocument>
#include <chrono>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "document/document_facts.h"
#include "document/document_stream.h"
#include "store/notebook.h"
#include "store/section_document.h"
#include "store/section_tree.h"
#include "support/temp_dir.h"
#include "typed_text.h"

extern char** environ;

namespace qp {
namespace {

// The kills. Each run starts the helper (about 0.3 s under the sanitizers), lets it type for up
// to 250 ms after it loaded the section, or in one run of six for one to two and a half seconds
// (long enough for idle save points, which come a second after the typing stops), and kills
// it. 300 kills take about three minutes there, most of it waiting.
constexpr int kKills = 300;

// The helper's output lines, read as they come.
class TTypingHelper {
 public:
  TTypingHelper(const std::string& file, uint32_t seed) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> args = {QP_TYPING_HELPER, file, "1", std::to_string(seed)};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&FPid, QP_TYPING_HELPER, &actions, nullptr, argv.data(), environ) != 0)
      FPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    FOut = out[0];
  }
  ~TTypingHelper() {
    Kill();
    if (FOut >= 0) close(FOut);
  }

  // The next line, waiting at most until `deadline`; nullopt at the deadline or the end.
  std::optional<std::string> Line(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      const size_t end = FPending.find('\n');
      if (end != std::string::npos) {
        std::string line = FPending.substr(0, end);
        FPending.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{FOut, POLLIN, 0};
      if (left.count() < 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
        return std::nullopt;
      char buffer[4096];
      const ssize_t n = ::read(FOut, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      FPending.append(buffer, static_cast<size_t>(n));
    }
  }

  // SIGKILL and reap; the exit status.
  int Kill() {
    if (FPid <= 0) return FStatus;
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, &FStatus, 0);
    FPid = -1;
    return FStatus;
  }
  bool Started() const { return FPid > 0; }

 private:
  pid_t FPid = -1;
  int FOut = -1;
  int FStatus = 0;
  std::string FPending;
};

// What a run of the helper said.
struct TRun {
  int Start = -1;
  int Acked = -1;             // the last acknowledged save point's length
  std::set<int> Unconfirmed;  // save points begun after it
  int IdleAcks = 0;
  bool KilledInSave = false;  // killed between "save" and "ack"

  void Take(const std::string& line) {
    if (line.rfind("start ", 0) == 0) {
      Start = std::stoi(line.substr(6));
    } else if (line.rfind("save ", 0) == 0) {
      Unconfirmed.insert(std::stoi(line.substr(5)));
      Idle = line.find("idle") != std::string::npos;
    } else if (line.rfind("ack ", 0) == 0) {
      Acked = std::stoi(line.substr(4));
      Unconfirmed.clear();
      IdleAcks += Idle;
    }
  }
  bool Idle = false;
};

struct TReopened {
  bool Opened = false;
  std::vector<int> Messages;
  bool ReadOnly = false;
  bool Read = false;
  QString Text;
  int32_t CP = -1;
};

TReopened Reopen(const std::string& file) {
  TReopened r;
  TNotebook notebook;
  notebook.Events().ShowMessage = [&](int number) { r.Messages.push_back(number); };
  notebook.Database1().SetDatabaseFileName(file);
  r.Opened = notebook.OpenBase();
  if (!r.Opened) return r;
  r.ReadOnly = notebook.ReadOnlyMode();
  QTextDocument document;
  const TDocumentRead read = notebook.Documents().LoadDocument(1, document);
  r.Read = read.Ok();
  r.Text = PlainText(document);
  if (r.Text.endsWith(u'\n')) r.Text.chop(1);
  r.CP = read.CP;
  notebook.CloseForExit();
  return r;
}

TEST(SectionKill, KilledTypistLeavesOneWholeSavePoint) {
  vdb::test::TTempDir dir;
  const std::string file = dir.File("typing.vik");
  {
    TNotebook notebook;
    ASSERT_TRUE(notebook.NewNotebook(QString::fromStdString(file)));
    const TTreeResult added = notebook.Tree().AddSection(0, TAddKind::Child);
    ASSERT_TRUE(added.Ok());
    ASSERT_EQ(notebook.Tree().Row(added.Idx).Tag, 1);
    notebook.CloseForExit();
  }
  const QString typed = test::TypedText(200000);
  std::mt19937 random(20261215);
  int length = 0, idleAcks = 0, killedInSave = 0, acked = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    TTypingHelper helper(file, random());
    ASSERT_TRUE(helper.Started());
    TRun run;
    const auto startBy = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (run.Start < 0) {
      const std::optional<std::string> line = helper.Line(startBy);
      ASSERT_TRUE(line) << "the helper did not start; status " << helper.Kill();
      run.Take(*line);
    }
    // The section as the previous kill left it.
    ASSERT_EQ(run.Start, length);
    const int typing =
        kill % 6 == 5 ? 1000 + static_cast<int>(random() % 1500) : static_cast<int>(random() % 250);
    const auto killAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(typing);
    while (const std::optional<std::string> line = helper.Line(killAt)) run.Take(*line);
    const int status = helper.Kill();
    ASSERT_TRUE(WIFSIGNALED(status)) << "the helper ended by itself: " << status;
    // Lines written before the kill are still in the pipe.
    while (const std::optional<std::string> line = helper.Line(std::chrono::steady_clock::now()))
      run.Take(*line);
    idleAcks += run.IdleAcks;
    acked += run.Acked >= 0;
    killedInSave += !run.Unconfirmed.empty();

    const TReopened reopened = Reopen(file);
    ASSERT_TRUE(reopened.Opened);
    EXPECT_TRUE(reopened.Messages.empty()) << "message " << reopened.Messages.front();
    EXPECT_FALSE(reopened.ReadOnly);
    ASSERT_TRUE(reopened.Read);
    length = static_cast<int>(reopened.Text.size());
    ASSERT_EQ(reopened.Text, typed.left(length)) << "not a prefix of the typed text";
    const int floor = run.Acked >= 0 ? run.Acked : run.Start;
    EXPECT_TRUE(length == floor || run.Unconfirmed.count(length) != 0)
        << "holds " << length << " characters; last acknowledged " << floor;
    EXPECT_EQ(reopened.CP, length) << "the caret of another save point";
  }
  // The kills hit what they are meant to: acknowledged save points, idle ones among them, and
  // save points under way.
  EXPECT_GE(acked, kKills / 5);
  EXPECT_GT(idleAcks, 0);
  EXPECT_GT(killedInSave, 0);
  RecordProperty("acknowledged_runs", acked);
  RecordProperty("idle_acks", idleAcks);
  RecordProperty("killed_before_ack", killedInSave);
}

}  // namespace
}  // namespace qp
