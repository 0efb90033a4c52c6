// A main window over scratch program and Documents folders, for the bar, customizer and skin
// tests. The native settings store is emptied before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "shell/main_window.h"
#include "shell/settings_store.h"
#include "test_environment.h"

namespace qp::test {

class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    TNativeSettingsStore::DeleteAll();
    FOptions.Locations.ProgramDir = FDir.path() + "/program";
    FOptions.Locations.DocumentsDir = FDir.path() + "/Documents";
    FOptions.Facts = {false, QSize(1280, 800)};
    FOptions.NoNotebook = true;
    QDir().mkpath(FOptions.Locations.ProgramDir);
  }
  void TearDown() override { TNativeSettingsStore::DeleteAll(); }

  void WritePortableIni(const QByteArray& text) {
    QFile f(FOptions.Locations.PortableIni());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  std::unique_ptr<TVeskQuillpad> NewWindow() { return std::make_unique<TVeskQuillpad>(FOptions); }

  QTemporaryDir FDir{TestRoot() + "/window-XXXXXX"};
  TStartOptions FOptions;
};

}  // namespace qp::test
