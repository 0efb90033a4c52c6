/*
 * Runs outside programs through QProcess with no shell, reads and writes whole files, and turns
 * pandoc's JSON into a tree that TPandocDocument queries. PandocRead runs pandoc on a file and
 * keeps only the "blocks" value as Root. Text, Elements and Identifiers each walk that tree
 * depth-first with the same recursive visitor, and LinkTargets builds on Elements. Failures give
 * no separate report: a program that does not start or finish gives ExitCode -1 and empty output,
 * and a file that cannot be opened reads as empty bytes.
 */
#include "support/export_test_support.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <functional>

namespace qp::test {

// findExecutable searches the PATH and returns an empty string when nothing matches.
bool HaveProgram(const QString& program) {
  return !QStandardPaths::findExecutable(program).isEmpty();
}

// Returns the default result (ExitCode -1, empty Out and Err) when the program does not start
// within ten seconds or does not finish within timeoutMs. In the second case the process is killed
// and waited for first, so it does not outlive the QProcess.
TProcessResult RunProgram(const QString& program, const QStringList& arguments,
                          const QByteArray& input, int timeoutMs) {
  QProcess process;
  process.start(program, arguments);
  TProcessResult result;
  if (!process.waitForStarted(10000)) return result;
  if (!input.isEmpty()) process.write(input);
  // Closing the write channel sends end of input. A program that reads standard input until it
  // ends can then finish; without this it would wait until the timeout.
  process.closeWriteChannel();
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished();
    return result;
  }
  // A crash counts as exit code -1, so a caller checking for 0 sees a failure.
  result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.Out = process.readAllStandardOutput();
  result.Err = process.readAllStandardError();
  return result;
}

QByteArray ReadFileBytes(const QString& path) {
  QFile file(path);
  // A file that cannot be opened reads the same as an empty file.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFileBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // Open and write failures are both silent.
  if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

namespace {

// Visits each object that has a "t" key, parent before its children. It then recurses into all of
// that object's values, so nested elements are reached as well. Scalars are ignored.
void Walk(const QJsonValue& value, const std::function<void(const QJsonObject&)>& visit) {
  if (value.isArray()) {
    for (const QJsonValue& item : value.toArray()) Walk(item, visit);
  } else if (value.isObject()) {
    const QJsonObject object = value.toObject();
    if (object.contains(QLatin1String("t"))) visit(object);
    for (const QJsonValue& item : object) Walk(item, visit);
  }
}

}  // namespace

// Each Str adds its "c" text. Spaces and breaks add one space, and so does each Para or Plain,
// which is visited before its words. simplified then trims the ends and collapses runs: paragraphs
// "a" and "b" build " a b", which becomes "a b".
QString TPandocDocument::Text() const {
  QString text;
  Walk(Root, [&](const QJsonObject& object) {
    const QString type = object.value(QLatin1String("t")).toString();
    if (type == QLatin1String("Str"))
      text += object.value(QLatin1String("c")).toString();
    else if (type == QLatin1String("Space") || type == QLatin1String("SoftBreak") ||
             type == QLatin1String("LineBreak"))
      text += QLatin1Char(' ');
    else if (type == QLatin1String("Para") || type == QLatin1String("Plain"))
      text += QLatin1Char(' ');
  });
  return text.simplified();
}

// Matches the "t" value exactly and keeps the order in which Walk reaches the elements, nested
// ones included.
QList<QJsonValue> TPandocDocument::Elements(const QString& type) const {
  QList<QJsonValue> found;
  Walk(Root, [&](const QJsonObject& object) {
    if (object.value(QLatin1String("t")).toString() == type) found.append(object);
  });
  return found;
}

QStringList TPandocDocument::LinkTargets() const {
  QStringList targets;
  // In pandoc's Link, "c" index 2 is the target pair and its first entry is the URL. A missing
  // index reads as an empty string.
  for (const QJsonValue& link : Elements(QStringLiteral("Link")))
    targets.append(link[QLatin1String("c")][2][0].toString());
  return targets;
}

QStringList TPandocDocument::Identifiers() const {
  QStringList ids;
  Walk(Root, [&](const QJsonObject& object) {
    const QString type = object.value(QLatin1String("t")).toString();
    const QJsonValue c = object.value(QLatin1String("c"));
    QString id;
    // Spans and Divs hold their attributes at index 0 of "c", and Headers hold them after the
    // level at index 1. The identifier is the first attribute entry, and empty identifiers are
    // skipped.
    if (type == QLatin1String("Span") || type == QLatin1String("Div"))
      id = c[0][0].toString();
    else if (type == QLatin1String("Header"))
      id = c[1][0].toString();
    if (!id.isEmpty()) ids.append(id);
  });
  return ids;
}

// The exit code and errors are ignored. If pandoc prints no JSON, fromJson gives a null document
// and Root is undefined, so every query returns empty.
TPandocDocument PandocRead(const QString& path, const QString& from) {
  const TProcessResult result =
      RunProgram(QStringLiteral("pandoc"),
                 {QStringLiteral("-f"), from, QStringLiteral("-t"), QStringLiteral("json"), path});
  TPandocDocument document;
  document.Root = QJsonDocument::fromJson(result.Out).object().value(QLatin1String("blocks"));
  return document;
}

}  // namespace qp::test
