/*
 * Runs outside readers of compiled help files and compares what they recover with the bytes that
 * were packed. Each whole-file extractor makes a fresh folder under the work folder and runs its
 * program through RunProgram. On exit code 0 it reads that folder back with ReadTree into name ->
 * bytes, which Differences compares with the expected map. FindWithLibchm looks up one stream by
 * name with a separate program. FindAllWithLibmspack loads libmspack with dlopen, opens one
 * header, looks up every name in it and writes each extracted stream over the same temporary file.
 */
#include "chm_readers.h"

#include <dlfcn.h>
#include <mspack.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QUuid>

namespace qp::chmtest {

namespace {

// The UUID makes each folder name unique, so several extractions can share one work folder without
// their outputs mixing.
QString NewFolder(const QString& work, const QString& prefix) {
  const QString path = work + "/" + prefix + "-" + QUuid::createUuid().toString(QUuid::Id128);
  QDir().mkpath(path);
  return path;
}

// Names starting with '#' or '$' are header streams added by the writer: readers may extract them,
// but the tests never pack them.
bool IsHeaderStream(const QString& name) { return name.startsWith('#') || name.startsWith('$'); }

// On a nonzero exit, *error gets the program name, the code and only the last 2000 bytes of
// output, so a long log cannot flood the test message.
std::optional<TFiles> ExtractWith(const QString& program, const QStringList& args,
                                  const QString& folder, QString* error) {
  QByteArray output;
  const int code = RunProgram(program, args, &output);
  if (code != 0) {
    *error = program + " failed (" + QString::number(code) +
             "): " + QString::fromUtf8(output.right(2000));
    return std::nullopt;
  }
  return ReadTree(folder);
}

}  // namespace

// Polls every 200 ms, gathering both output channels as it goes. Each poll takes 200 from
// timeoutMs, so the default 120000 allows about 600 polls before the child is killed and -1 is
// returned.
int RunProgram(const QString& program, const QStringList& args, QByteArray* output, int timeoutMs) {
  QProcess process;
  // Only standard output is returned: chmls writes its banner to standard error at any time.
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.start(program, args);
  // A program that is not installed or cannot start within 10 s gives -1, the same code as a
  // timeout.
  if (!process.waitForStarted(10000)) return -1;
  // Closing standard input lets a child that reads it see end of input instead of waiting.
  process.closeWriteChannel();
  QByteArray all;
  QByteArray errors;
  while (!process.waitForFinished(200)) {
    all += process.readAllStandardOutput();
    errors += process.readAllStandardError();
    if (process.state() == QProcess::NotRunning) break;
    timeoutMs -= 200;
    if (timeoutMs <= 0) {
      process.kill();
      process.waitForFinished();
      return -1;
    }
  }
  all += process.readAllStandardOutput();
  errors += process.readAllStandardError();
  // A crash gives -1 rather than whatever exit code Qt reports.
  const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  // On success only standard output is returned, so a banner on standard error cannot disturb
  // parsing; on failure standard error is appended so the message shows the reason.
  if (output != nullptr) *output = code == 0 ? all : all + errors;
  return code;
}

// Hidden files are included and subfolders walked; a file that cannot be opened is left out
// without an error. relativeFilePath gives names such as pages/img/pic.png.
TFiles ReadTree(const QString& folder) {
  TFiles files;
  const QDir base(folder);
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) files.insert(base.relativeFilePath(path), f.readAll());
  }
  return files;
}

std::optional<TFiles> ExtractWithLibchm(const QString& chm, const QString& work, QString* error) {
  const QString out = NewFolder(work, "libchm");
  return ExtractWith("extract_chmLib", {chm, out}, out, error);
}

std::optional<TFiles> ExtractWith7zip(const QString& chm, const QString& work, QString* error) {
  const QString out = NewFolder(work, "7zip");
  return ExtractWith("7zz", {"x", "-y", "-o" + out, chm}, out, error);
}

std::optional<TFiles> ExtractWithChmls(const QString& chm, const QString& work, QString* error) {
  const QString out = NewFolder(work, "chmls");
  return ExtractWith("chmls", {"extractall", chm, out}, out, error);
}

std::optional<QByteArray> FindWithLibchm(const QString& chm, const QString& name,
                                         const QString& work) {
  // test_chmLib is given the name with a leading "/" and writes the stream to out; any nonzero
  // exit counts as not found.
  const QString out = NewFolder(work, "find") + "/stream";
  if (RunProgram("test_chmLib", {chm, "/" + name, out}) != 0) return std::nullopt;
  QFile f(out);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  return f.readAll();
}

QStringList FindAllWithLibmspack(const QString& chm, const TFiles& expected,
                                 const QStringList& names, const QString& work, QString* error,
                                 int extractEvery) {
  using Create = mschm_decompressor* (*)(mspack_system*);
  using Destroy = void (*)(mschm_decompressor*);
  // If the library cannot be loaded, every name is returned as failed, so the caller's check
  // fails.
  void* lib = ::dlopen("libmspack.so.0", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    *error = "libmspack.so.0 cannot be loaded";
    return names;
  }
  auto create = reinterpret_cast<Create>(::dlsym(lib, "mspack_create_chm_decompressor"));
  auto destroy = reinterpret_cast<Destroy>(::dlsym(lib, "mspack_destroy_chm_decompressor"));
  QStringList failed;
  // Passing null to create lets libmspack use its default file I/O.
  mschm_decompressor* d = create ? create(nullptr) : nullptr;
  const QByteArray chmPath = QFile::encodeName(chm);
  // fast_open reads only the headers, so each name must then be looked up through the directory
  // index by fast_find.
  mschmd_header* header = d ? d->fast_open(d, chmPath.constData()) : nullptr;
  if (header == nullptr) {
    *error = "libmspack cannot open the file";
    failed = names;
  } else {
    const QString outFolder = NewFolder(work, "mspack");
    const QByteArray out = QFile::encodeName(outFolder + "/stream");
    for (qsizetype i = 0; i < names.size(); ++i) {
      const QString& name = names[i];
      mschmd_file file{};
      const QByteArray wanted = ("/" + name).toUtf8();
      // A name fails when the lookup reports an error, when it finds no section, or when the
      // length differs from the expected one. For a name missing from expected, value() is empty,
      // so only a length of 0 would pass.
      if (d->fast_find(d, header, wanted.constData(), &file, sizeof file) != MSPACK_ERR_OK ||
          file.section == nullptr || file.length != expected.value(name).size()) {
        failed.append(name);
        continue;
      }
      // Only every extractEvery-th stream and the last are extracted; the rest are checked by
      // length alone. With 500 and 100,000 names, i = 0, 500, …, 99500 and 99999 are extracted.
      if (i % extractEvery != 0 && i + 1 != names.size()) continue;
      if (d->extract(d, &file, out.constData()) != MSPACK_ERR_OK) {
        failed.append(name);
        continue;
      }
      // Every extraction overwrites the same stream file, so it is read back at once, before the
      // next name.
      QFile f(QFile::decodeName(out));
      if (!f.open(QIODevice::ReadOnly) || f.readAll() != expected.value(name)) failed.append(name);
    }
    // The header is closed before the decompressor is destroyed below.
    d->close(d, header);
  }
  if (d != nullptr) destroy(d);
  ::dlclose(lib);
  return failed;
}

// A key missing from actual is reported unless emptyMayBeMissing is set and its expected bytes are
// empty. A size mismatch reports both sizes, for example "different a.htm (10 bytes, packed 12)".
QStringList Differences(const TFiles& expected, const TFiles& actual, bool emptyMayBeMissing) {
  QStringList problems;
  for (auto it = expected.begin(); it != expected.end(); ++it) {
    if (!actual.contains(it.key())) {
      if (!(emptyMayBeMissing && it.value().isEmpty())) problems.append("missing " + it.key());
    } else if (actual.value(it.key()) != it.value()) {
      problems.append("different " + it.key() + " (" +
                      QString::number(actual.value(it.key()).size()) + " bytes, packed " +
                      QString::number(it.value().size()) + ")");
    }
  }
  // Extra names in actual are reported unless they are header streams.
  for (auto it = actual.begin(); it != actual.end(); ++it) {
    if (!expected.contains(it.key()) && !IsHeaderStream(it.key())) {
      problems.append("unexpected " + it.key());
    }
  }
  return problems;
}

}  // namespace qp::chmtest
