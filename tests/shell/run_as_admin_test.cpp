/*
 * Runs a real /bin/sh through RunAsAdmin to check that the call blocks until the child exits while
 * events keep flowing, and that a program that cannot start gives false.
 */
#include "shell/run_as_admin.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "test_environment.h"

namespace qp {
namespace {

TEST(RunAsAdminTest, WaitsForTheProgramAndKeepsEventsFlowing) {
  QTemporaryDir dir(TestRoot() + "/admin-XXXXXX");
  const QString marker = dir.path() + "/done";
  bool timerFired = false;
  // The 100 ms timer can only fire during the half-second sleep if RunAsAdmin processes events
  // while it waits.
  QTimer::singleShot(100, [&] { timerFired = true; });
  EXPECT_TRUE(RunAsAdmin(nullptr, "/bin/sh", QString("-c \"sleep 0.5; touch '%1'\"").arg(marker)));
  EXPECT_TRUE(QFile::exists(marker));  // it returned only after the program ended
  EXPECT_TRUE(timerFired);
}

TEST(RunAsAdminTest, ProgramThatCannotStartGivesFalse) {
  EXPECT_FALSE(RunAsAdmin(nullptr, TestRoot() + "/no-such-program", "/registervik"));
}

}  // namespace
}  // namespace qp
