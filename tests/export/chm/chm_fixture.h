// A temporary folder and helpers to write a compiled help file from name -> bytes.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>

#include "chm_readers.h"
#include "export/TChmDocument/chm_document.h"

namespace qp::chmtest {

class ChmFixture : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return FDir.path() + "/" + name; }
  QString Work() const { return FDir.path(); }

  // Writes `files` with AddBuf, lets `setup` set properties (and call Write when it wants).
  void WriteChm(const QString& chm, const TFiles& files,
                const std::function<void(TChmDocument&)>& setup = {}) {
    TChmDocument doc(chm, omCreateReadWrite, 1252);
    for (auto it = files.begin(); it != files.end(); ++it) {
      doc.AddBuf(it.key(), it.value().constData(), it.value().size());
    }
    if (setup) setup(doc);
    doc.Close();
  }

  // Every independent reader extracts exactly `files` (plus header streams).
  void ExpectEveryReaderExtracts(const QString& chm, const TFiles& files) {
    struct {
      const char* name;
      std::optional<TFiles> (*extract)(const QString&, const QString&, QString*);
      bool emptyMayBeMissing;
    } readers[] = {{"libchm", &ExtractWithLibchm, false},
                   {"7-Zip", &ExtractWith7zip, false},
                   {"chmls", &ExtractWithChmls, true}};
    for (const auto& reader : readers) {
      QString error;
      const auto got = reader.extract(chm, Work(), &error);
      ASSERT_TRUE(got.has_value()) << reader.name << ": " << error.toStdString();
      const QStringList problems = Differences(files, *got, reader.emptyMayBeMissing);
      EXPECT_TRUE(problems.isEmpty())
          << reader.name << ": " << problems.mid(0, 20).join("; ").toStdString();
    }
  }

  // libmspack's fast find (through the index) gives each of `names` with its bytes.
  void ExpectLibmspackFinds(const QString& chm, const TFiles& files, const QStringList& names,
                            int extractEvery = 1) {
    QString error;
    const QStringList failed =
        FindAllWithLibmspack(chm, files, names, Work(), &error, extractEvery);
    EXPECT_TRUE(failed.isEmpty()) << error.toStdString() << " "
                                  << failed.mid(0, 20).join("; ").toStdString();
  }

  // Readers extract many small files: a memory file system keeps that off the shared disk.
  static QString TempRoot() {
    const QFileInfo shm("/dev/shm");
    return shm.isDir() && shm.isWritable() ? shm.filePath() + "/chm-test-XXXXXX"
                                           : QDir::tempPath() + "/chm-test-XXXXXX";
  }

  QTemporaryDir FDir{TempRoot()};
};

}  // namespace qp::chmtest
