// quillpad-cli compact, rebuild and repair when the file system stands in the way: a notebook
// another process holds open, and a new file that cannot grow (writes past a size limit fail as
// on a full disk). Each gets one line and exit code 1; the notebook keeps its bytes and no
// ".tmp" file is left beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "maintenance_cli_fixture.h"
#include "support/helper_process.h"

namespace qp::cli {
namespace {

class MaintenanceFaultCli : public TMaintenanceCli {
 protected:
  // The commands, each on `book`.
  static std::vector<std::vector<std::string>> Commands(const std::string& book) {
    return {{"compact", book}, {"rebuild", book, "--page-size", "8192"}, {"repair", book}};
  }

  void ExpectFailedAndUnchanged(const TResult& result, const std::string& book,
                                const std::string& bytes, const std::string& message) {
    EXPECT_EQ(result.Code, 1) << result.Err;
    EXPECT_NE(result.Err.find(book + ": "), std::string::npos) << result.Err;
    EXPECT_NE(result.Err.find(message), std::string::npos) << result.Err;
    EXPECT_EQ(std::count(result.Err.begin(), result.Err.end(), '\n'), 1) << result.Err;
    EXPECT_TRUE(Bytes(book) == bytes) << "the notebook changed";
    EXPECT_FALSE(std::filesystem::exists(book + ".tmp"));
    EXPECT_FALSE(std::filesystem::exists(book + ".tmp-journal"));
    EXPECT_FALSE(std::filesystem::exists(book + ".damaged"));
  }
};

TEST_F(MaintenanceFaultCli, AFileAnotherProcessHoldsIsLeftAlone) {
  const std::string book = MakeBook();
  const std::string before = Contents(book, "");
  for (const char* mode : {"single", "multi"}) {
    vdb::test::THelperProcess holder;
    ASSERT_EQ(holder.Send("open " + book + " " + mode).rfind("ok", 0), 0u) << mode;
    const std::string bytes = Bytes(book);
    for (const auto& args : Commands(book)) {
      SCOPED_TRACE(args[0] + " against a " + mode + "-user holder");
      ExpectFailedAndUnchanged(Run(args), book, bytes, "in use");
    }
    EXPECT_EQ(holder.Send("close").rfind("ok", 0), 0u);
  }
  EXPECT_EQ(Contents(book, ""), before);
}

// Keeps files of this process from growing past `bytes` while it lives: a write past the limit
// fails (EFBIG) like one on a full disk, instead of raising SIGXFSZ.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &FSaved);
    FHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = FSaved;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &FSaved);
    signal(SIGXFSZ, FHandler);
  }

 private:
  rlimit FSaved{};
  sighandler_t FHandler;
};

TEST_F(MaintenanceFaultCli, ANewFileThatCannotGrowLeavesTheOriginal) {
  const std::string book = MakeBook();
  const std::string before = Contents(book, "");
  const std::string bytes = Bytes(book);
  for (const auto& args : Commands(book)) {
    SCOPED_TRACE(args[0]);
    TResult result;
    {
      // Room for a third of the notebook: the new file stops growing part of the way.
      const TFileSizeLimit limit(bytes.size() / 3);
      result = Run(args);
    }
    ExpectFailedAndUnchanged(result, book, bytes, "");
  }
  EXPECT_EQ(Contents(book, ""), before);
  // With room again each command succeeds.
  for (const auto& args : Commands(book)) EXPECT_EQ(Run(args).Code, 0) << args[0];
  EXPECT_EQ(Contents(book, ""), before);
}

}  // namespace
}  // namespace qp::cli
