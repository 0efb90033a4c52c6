#include "shell/file_association.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "process_helpers.h"
#include "test_environment.h"

namespace qp {
namespace {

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
  int Run(const QString& sw) {
    QProcess* p = FGroup.Start(QP_PROGRAM_FILE, {sw}, FEnv);
    if (!p->waitForFinished(kRunMs)) return -1;
    return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -2;
  }
  static QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QTemporaryDir FDir{TestRoot() + "/assoc-XXXXXX"};
  QString FHome;
  QProcessEnvironment FEnv;
  TProcessGroup FGroup;
};

TEST_F(FileAssociationTest, RegisterTwiceGivesTheSameFilesAndUnregisterRemovesThem) {
  const TFileAssociation association(FHome + "/.local/share");
  ASSERT_EQ(Run("/registervik"), 0);
  ASSERT_TRUE(association.IsPresent());
  const QByteArray mime = Read(association.MimePackagePath());
  const QByteArray desktop = Read(association.DesktopEntryPath());
  EXPECT_TRUE(mime.contains("<glob pattern=\"*.vik\"/>"));
  EXPECT_TRUE(mime.contains("Vesk Quillpad Database File"));
  EXPECT_TRUE(desktop.contains("Exec=\"" + QByteArray(QP_PROGRAM_FILE) + "\" %f"));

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
  FEnv.insert("XDG_DATA_HOME", FHome + "/blocked");
  EXPECT_EQ(Run("/registervik"), 1);
}

TEST(FileAssociationExecTest, QuotesAndEscapesTheProgramPath) {
  EXPECT_EQ(TFileAssociation::ExecLine("/opt/q/quillpad"), "\"/opt/q/quillpad\" %f");
  EXPECT_EQ(TFileAssociation::ExecLine("/my apps/$q%/quillpad"),
            "\"/my apps/\\\\$q%%/quillpad\" %f");
}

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
