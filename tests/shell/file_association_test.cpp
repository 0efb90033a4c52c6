/*
 * Tests the .vik file association, mainly by running the real program with /registervik and
 * /unregistervik in a child process under a temporary home, then reading the MIME package, desktop
 * entry and default-applications list that TFileAssociation locates. SetUp creates the home with
 * its tmp and run folders and builds the child's environment from them. Run starts the program
 * with one switch and captures its exit code and both output streams. Two further tests call
 * ExecLine and IsPresent directly, without a child process.
 */
#include "shell/file_association.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "process_helpers.h"
#include "shell/command_line.h"
#include "test_environment.h"

namespace qp {
namespace {

// How long Run waits for the child; an unusually long limit.
constexpr int kRunMs = 90000;

class FileAssociationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FHome = FDir.path();
    QDir().mkpath(FHome + "/tmp");
    QDir().mkpath(FHome + "/run");
    FEnv = TProcessGroup::Environment(FHome, FHome + "/run");
  }
  // Gives -1 when the child has not finished within kRunMs, -2 when it crashed, and otherwise its
  // exit code. Output is read only after the child has finished.
  int Run(const QString& sw) {
    QProcess* p = FGroup.Start(QP_PROGRAM_FILE, {sw}, FEnv);
    if (!p->waitForFinished(kRunMs)) return -1;
    FOut = p->readAllStandardOutput();
    FErr = p->readAllStandardError();
    return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -2;
  }
  // An unopenable or missing file reads as empty, so comparisons never throw.
  static QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QTemporaryDir FDir{TestRoot() + "/assoc-XXXXXX"};
  QString FHome;
  QProcessEnvironment FEnv;
  TProcessGroup FGroup;
  QByteArray FOut, FErr;
};

TEST_F(FileAssociationTest, RegisterTwiceGivesTheSameFilesAndUnregisterRemovesThem) {
  // Points at the data folder under the temporary home, where the child's files are expected.
  const TFileAssociation association(FHome + "/.local/share");
  ASSERT_EQ(Run("/registervik"), 0);
  ASSERT_TRUE(association.IsPresent());
  const QByteArray mime = Read(association.MimePackagePath());
  const QByteArray desktop = Read(association.DesktopEntryPath());
  EXPECT_TRUE(mime.contains("<glob pattern=\"*.vik\"/>"));
  EXPECT_TRUE(mime.contains("Vesk Quillpad Database File"));
  EXPECT_TRUE(desktop.contains("Exec=\"" + QByteArray(QP_PROGRAM_FILE) + "\" %f"));

  // An upper-case switch is accepted too, and registering again rewrites the files byte for byte
  // the same.
  ASSERT_EQ(Run("/REGISTERVIK"), 0);
  EXPECT_EQ(Read(association.MimePackagePath()), mime);
  EXPECT_EQ(Read(association.DesktopEntryPath()), desktop);

  ASSERT_EQ(Run("/unregistervik"), 0);
  EXPECT_FALSE(association.IsPresent());
  EXPECT_FALSE(QFile::exists(association.MimePackagePath()));
  EXPECT_FALSE(QFile::exists(association.DesktopEntryPath()));
}

TEST_F(FileAssociationTest, UnregisterWithoutFilesExitsZero) {
  EXPECT_EQ(Run("/unregistervik"), 0);
}

TEST_F(FileAssociationTest, UnwritableDataFolderExitsOne) {
  // A file where the data folder should be: nothing can be created below it.
  QFile blocker(FHome + "/blocked");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // The data folder now names a plain file, so creating any folder below it must fail.
  FEnv.insert("XDG_DATA_HOME", FHome + "/blocked");
  EXPECT_EQ(Run("/registervik"), 1);
  // One line saying why.
  EXPECT_TRUE(FErr.startsWith("quillpad /registervik: cannot create the folder " + FHome.toUtf8() +
                              "/blocked/"))
      << FErr.toStdString();
  // Exactly one newline: the reason fits on a single line.
  EXPECT_EQ(FErr.count('\n'), 1);
}

TEST_F(FileAssociationTest, UnregisterRemovesOurDefaultApplicationLine) {
  ASSERT_EQ(Run("/registervik"), 0);
  // The second folder lets the test locate the default-applications list under the temporary home.
  const TFileAssociation association(FHome + "/.local/share", FHome + "/.config");
  QDir().mkpath(FHome + "/.config");
  QFile list(association.MimeAppsListPath());
  ASSERT_TRUE(list.open(QIODevice::WriteOnly));
  // As `xdg-mime default` leaves it, beside other programs' entries.
  list.write(
      "[Default Applications]\ntext/plain=editor.desktop\n"
      "application/x-vesk-quillpad=vesk-quillpad.desktop\n\n"
      "[Added Associations]\napplication/x-vesk-quillpad=other.desktop;vesk-quillpad.desktop;\n"
      "image/png=viewer.desktop;\n");
  list.close();
  // Only our own entries go: the default line naming vesk-quillpad.desktop is removed, and in the
  // added list only our desktop file is taken out, so other.desktop and the other programs' lines
  // stay.
  ASSERT_EQ(Run("/unregistervik"), 0);
  EXPECT_EQ(Read(association.MimeAppsListPath()),
            "[Default Applications]\ntext/plain=editor.desktop\n\n"
            "[Added Associations]\napplication/x-vesk-quillpad=other.desktop;\n"
            "image/png=viewer.desktop;\n");
}

TEST_F(FileAssociationTest, UnregisterThatCannotRemoveSaysWhy) {
  const TFileAssociation association(FHome + "/.local/share");
  ASSERT_EQ(Run("/registervik"), 0);
  // A folder in place of the desktop entry cannot be removed as a file.
  ASSERT_TRUE(QFile::remove(association.DesktopEntryPath()));
  // Creating a subfolder leaves a non-empty folder where the desktop entry was, and a file removal
  // of that path fails.
  ASSERT_TRUE(QDir().mkpath(association.DesktopEntryPath() + "/inside"));
  EXPECT_EQ(Run("/unregistervik"), 1);
  EXPECT_TRUE(FErr.startsWith("quillpad /unregistervik: cannot remove " +
                              association.DesktopEntryPath().toUtf8()))
      << FErr.toStdString();
  EXPECT_EQ(FErr.count('\n'), 1);
}

TEST_F(FileAssociationTest, UsageGoesToStandardOutput) {
  // Without a display there is no message box: the text alone, on standard output.
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) FEnv.remove(name);
  ASSERT_EQ(Run("/?"), 0);
  EXPECT_EQ(QString::fromLocal8Bit(FOut), UsageText() + '\n');
}

TEST(FileAssociationExecTest, QuotesAndEscapesTheProgramPath) {
  // The program path is wrapped in quotes and followed by %f; in the second case the dollar sign
  // gains an escape of two backslashes and the percent sign is doubled.
  EXPECT_EQ(TFileAssociation::ExecLine("/opt/q/quillpad"), "\"/opt/q/quillpad\" %f");
  EXPECT_EQ(TFileAssociation::ExecLine("/my apps/$q%/quillpad"),
            "\"/my apps/\\\\$q%%/quillpad\" %f");
}

// Files merely existing at both paths are not enough: this MIME package declares a different type,
// so IsPresent reports false.
TEST(FileAssociationPresenceTest, ForeignFilesDoNotCount) {
  QTemporaryDir dir(TestRoot() + "/assoc-XXXXXX");
  const TFileAssociation association(dir.path());
  QDir().mkpath(dir.path() + "/mime/packages");
  QDir().mkpath(dir.path() + "/applications");
  QFile m(association.MimePackagePath());
  ASSERT_TRUE(m.open(QIODevice::WriteOnly));
  m.write("<mime-type type=\"text/plain\"/>");
  m.close();
  QFile d(association.DesktopEntryPath());
  ASSERT_TRUE(d.open(QIODevice::WriteOnly));
  d.write("MimeType=application/x-vesk-quillpad;\n");
  d.close();
  EXPECT_FALSE(association.IsPresent());
}

}  // namespace
}  // namespace qp
