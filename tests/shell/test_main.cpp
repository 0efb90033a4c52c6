// Shell tests run with HOME, the XDG folders, TMPDIR and the runtime folder inside one temporary
// folder per process, so that the developer's settings and files are never touched.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

#include "test_environment.h"

namespace {
QString gRoot;
}

QString TestRoot() { return gRoot; }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QTemporaryDir root(QDir::tempPath() + "/quillpad-shell-tests-XXXXXX");
  root.setAutoRemove(true);
  gRoot = root.path();
  for (const char* sub : {"home", "config", "data", "runtime", "tmp", "home/Documents"})
    QDir().mkpath(gRoot + "/" + sub);
  QFile::setPermissions(gRoot + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  setenv("HOME", qPrintable(gRoot + "/home"), 1);
  setenv("XDG_CONFIG_HOME", qPrintable(gRoot + "/config"), 1);
  setenv("XDG_DATA_HOME", qPrintable(gRoot + "/data"), 1);
  setenv("XDG_RUNTIME_DIR", qPrintable(gRoot + "/runtime"), 1);
  setenv("TMPDIR", qPrintable(gRoot + "/tmp"), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  unsetenv("XDG_DOCUMENTS_DIR");
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
