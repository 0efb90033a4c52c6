/*
 * Helpers shared by the RTF tests. They locate fixture files under the test directory given at
 * build time, read RTF and record any failure, and run a document through the writer and back into
 * the reader. They also check that a document saves and loads through the native stream, and run
 * external programs found on the search path. Failures are recorded as non-fatal gtest
 * expectations, so callers always get a value back and go on checking.
 */
#include "rtf_test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "document/byte_io.h"
#include "document/document_stream.h"
#include "export/rtf/rtf_reader.h"
#include "sample_documents.h"

namespace qp::test {

QString RtfFixturePath(const QString& name) {
  return QStringLiteral(QP_EXPORT_TEST_DIR "/rtf/fixtures/") + name;
}

// If the file cannot be opened, this records a failure naming the fixture and returns empty bytes.
QByteArray RtfFixture(const QString& name) {
  QFile file(RtfFixturePath(name));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
  return file.readAll();
}

QByteArray PictureHex() { return PictureBytes(TPictureKind::Png).toHex(); }

// A failed read is recorded as a test failure, and a missing document is replaced by an empty one,
// so callers can always dereference the result.
TReadResult ReadRtf(const QByteArray& bytes) {
  TReadResult result = TRtfReader().Read(bytes);
  EXPECT_TRUE(result.Ok()) << result.Error.toStdString();
  if (!result.Document) result.Document = std::make_unique<QTextDocument>();
  return result;
}

// Writer warnings and a partial read each count as failures, so every round trip must read back
// cleanly.
std::unique_ptr<QTextDocument> RtfRoundTrip(const QTextDocument& document,
                                            const TRtfWriteOptions& options) {
  const QByteArray rtf = TRtfWriter(options).Write(document);
  TReadResult result = ReadRtf(rtf);
  EXPECT_TRUE(result.Warnings.isEmpty()) << result.Warnings.join(' ').toStdString();
  EXPECT_FALSE(result.Partial);
  return std::move(result.Document);
}

// Returns an empty string when the document both saves and loads, otherwise the failing step as
// "save: …" or "load: …".
QString StreamProblem(const QTextDocument& document) {
  QByteArray bytes;
  try {
    bytes = TDocumentStream::Save(document);
  } catch (const stream::TStreamError& error) {
    return QStringLiteral("save: ") + QString::fromUtf8(error.what());
  }
  QTextDocument loaded;
  const TStreamLoadResult result = TDocumentStream::Load(bytes, loaded);
  return result.Ok ? QString() : QStringLiteral("load: ") + result.Error;
}

// The tool is not found when it is not on the search path, and then nothing runs. Input is written
// and stdin closed, so a tool reading stdin sees its end. A run past the timeout is killed. A
// crash yields exit code -1.
TToolResult RunTool(const QString& program, const QStringList& arguments, const QByteArray& input,
                    int timeoutMs) {
  TToolResult result;
  if (QStandardPaths::findExecutable(program).isEmpty()) return result;
  result.Found = true;
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForStarted(10000)) return result;
  process.write(input);
  process.closeWriteChannel();
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished();
  }
  result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.Output = process.readAllStandardOutput();
  result.Errors = process.readAllStandardError();
  return result;
}

}  // namespace qp::test
