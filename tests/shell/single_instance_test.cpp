/*
 * Checks the single-instance hand-over by running separate processes in a private home and runtime
 * folder. It uses two programs: a helper that prints its role on standard output, and a copy of
 * the real program switched on through its settings file. The fixture builds the folders and one
 * environment for every process. Each test starts processes through FGroup, then waits for printed
 * lines, for the server path to appear, or for exit codes. A second copy started with the option
 * exits with code 0 and the first copy reports a show request; a notebook argument or a missing
 * option keeps the copy running.
 */
#include "shell/single_instance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "process_helpers.h"
#include "test_environment.h"

namespace qp {
namespace {

// Every wait below uses this bound, so a slow start fails a test only after 60 seconds.
constexpr int kStartMs = 60000;  // sanitizer builds start slowly on a busy machine

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FHome = FDir.path() + "/home";
    FRuntime = FDir.path() + "/run";
    QDir().mkpath(FHome + "/tmp");
    QDir().mkpath(FRuntime);
    // Qt expects XDG_RUNTIME_DIR to be readable, writable and searchable by the owner alone (0700)
    // and warns otherwise.
    QFile::setPermissions(FRuntime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Every process of a test gets this environment, so all of them resolve the same server path
    // under FRuntime.
    FEnv = TProcessGroup::Environment(FHome, FRuntime);
  }
  QString ServerPath() const {
    // kInstanceName, a dash and the numeric user id inside the runtime folder, e.g.
    // ".../run/<kInstanceName>-1000" for uid 1000.
    return FRuntime + QString("/%1-%2").arg(kInstanceName).arg(getuid());
  }

  // QTemporaryDir replaces XXXXXX with a unique suffix and by default removes the folder with
  // everything in it when the fixture is destroyed.
  QTemporaryDir FDir{TestRoot() + "/instance-XXXXXX"};
  QString FHome, FRuntime;
  QProcessEnvironment FEnv;
  TProcessGroup FGroup;
};

TEST_F(SingleInstanceTest, SecondCopyHandsOverOnlyWithOnlyOneAndNoNotebook) {
  QProcess* first = FGroup.Start(QP_HELPER_FILE, {"--only-one"}, FEnv);
  ASSERT_TRUE(WaitForLine(first, "first", kStartMs));

  QProcess* second = FGroup.Start(QP_HELPER_FILE, {"--only-one"}, FEnv);
  ASSERT_TRUE(second->waitForFinished(kStartMs));
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_EQ(second->readAllStandardOutput().trimmed(), "handed-over");
  // Proves that the hand-over reached the first copy and did not just end the second one.
  EXPECT_TRUE(WaitForLine(first, "show-request", kStartMs));

  // With a file argument, or without --only-one, a copy does not hand over; it reports itself
  // running while the first copy is still up.
  QProcess* withFile = FGroup.Start(QP_HELPER_FILE, {"--only-one", "a.vik"}, FEnv);
  EXPECT_TRUE(WaitForLine(withFile, "running", kStartMs));
  QProcess* withoutOnlyOne = FGroup.Start(QP_HELPER_FILE, {}, FEnv);
  EXPECT_TRUE(WaitForLine(withoutOnlyOne, "running", kStartMs));
}

TEST_F(SingleInstanceTest, MarkerOfAKilledCopyIsNotInTheWay) {
  QProcess* first = FGroup.Start(QP_HELPER_FILE, {"--only-one"}, FEnv);
  ASSERT_TRUE(WaitForLine(first, "first", kStartMs));
  // The kill leaves behind whatever the first copy created on disk; the next copy must still
  // become the first.
  first->kill();
  first->waitForFinished();
  QProcess* next = FGroup.Start(QP_HELPER_FILE, {"--only-one"}, FEnv);
  EXPECT_TRUE(WaitForLine(next, "first", kStartMs));
}

TEST_F(SingleInstanceTest, ProgramWithOnlyOneBringsTheFirstCopyForward) {
  // The program runs from a folder of its own so that no settings file lands in the build tree.
  const QString programDir = FDir.path() + "/program";
  QDir().mkpath(programDir);
  const QString program = programDir + "/quillpad";
  ASSERT_TRUE(QFile::copy(QP_PROGRAM_FILE, program));
  // Writing OnlyOne=1 into the settings file under the private home turns the check on with no
  // command-line option.
  QDir().mkpath(FHome + "/Documents/Vesk Software");
  QFile ini(FHome + "/Documents/Vesk Software/Quillpad.ini");
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write("[Main]\nOnlyOne=1\n");
  ini.close();

  QProcess* first = FGroup.Start(program, {}, FEnv);
  // The server path appearing marks the first copy as ready; without this wait the second copy
  // could start before there is anything to hand over to.
  ASSERT_TRUE(WaitForFile(ServerPath(), kStartMs));

  QProcess* second = FGroup.Start(program, {}, FEnv);
  ASSERT_TRUE(second->waitForFinished(kStartMs));
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0);
  // The second copy ended on its own, and the first one is untouched.
  EXPECT_EQ(first->state(), QProcess::Running);

  // A named notebook turns the check off: this copy keeps running.
  QProcess* third = FGroup.Start(program, {FHome + "/missing.vik"}, FEnv);
  // This wait must time out: the third copy is still running after four seconds.
  EXPECT_FALSE(third->waitForFinished(4000));
  EXPECT_EQ(third->state(), QProcess::Running);
}

}  // namespace
}  // namespace qp
