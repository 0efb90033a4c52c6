// Independent readers of compiled help files, driven from tests: libchm's extract_chmLib and
// test_chmLib, 7-Zip, chmls (Free Pascal), and libmspack's fast find (loaded at run time, so
// the test executable needs no link change). Each extraction gives name -> bytes.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace qp::chmtest {

using TFiles = QMap<QString, QByteArray>;  // stream name without the leading "/" -> bytes

// Runs a program; returns its exit code (-1 when it could not run) and its output.
int RunProgram(const QString& program, const QStringList& args, QByteArray* output = nullptr,
               int timeoutMs = 120000);

// Reads every regular file below `folder` (relative "/"-separated names).
TFiles ReadTree(const QString& folder);

// Extracts the whole file with a reader into a new folder under `work`; nothing on failure
// (the reason in *error).
std::optional<TFiles> ExtractWithLibchm(const QString& chm, const QString& work, QString* error);
std::optional<TFiles> ExtractWith7zip(const QString& chm, const QString& work, QString* error);
std::optional<TFiles> ExtractWithChmls(const QString& chm, const QString& work, QString* error);

// One stream found by name through the file's index: libchm (test_chmLib) and libmspack
// (fast_open + fast_find + extract). Nothing when the reader does not find it.
std::optional<QByteArray> FindWithLibchm(const QString& chm, const QString& name,
                                         const QString& work);
// Finds each of `names` with one libmspack handle and extracts every `extractEvery`-th (and
// the last); returns the names that were not found, have the wrong length, or whose extracted
// bytes differ from `expected`.
QStringList FindAllWithLibmspack(const QString& chm, const TFiles& expected,
                                 const QStringList& names, const QString& work, QString* error,
                                 int extractEvery = 1);

// The differences between what a reader extracted and what was packed: missing, different or
// unexpected user streams. Header streams ("#...", "$...") that the writer adds are ignored;
// with `emptyMayBeMissing` empty streams may be absent (chmls skips them).
QStringList Differences(const TFiles& expected, const TFiles& actual, bool emptyMayBeMissing);

}  // namespace qp::chmtest
