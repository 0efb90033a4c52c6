// Helpers of the RTF tests: fixtures beside the sources, reading and round trips, the check that
// a read document saves and loads through the native stream, and running outside tools
// (pandoc, LibreOffice) that serve as independent readers.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <memory>
#include <ostream>

#include "export/read_result.h"
#include "export/rtf/rtf_writer.h"

// Readable test failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace qp::test {

QByteArray RtfFixture(const QString& name);
// The sample PNG picture as hexadecimal digits, as RTF writes picture data.
QByteArray PictureHex();
QString RtfFixturePath(const QString& name);

// Reads RTF that must be readable; records a test failure otherwise (the result's document is
// then empty but not null).
TReadResult ReadRtf(const QByteArray& bytes);
std::unique_ptr<QTextDocument> RtfRoundTrip(const QTextDocument& document,
                                            const TRtfWriteOptions& options = {});

// Empty when the document saves and loads through the native stream, else why not.
QString StreamProblem(const QTextDocument& document);

struct TToolResult {
  bool Found = false;  // the program exists
  int ExitCode = -1;
  QByteArray Output;
  QByteArray Errors;
};
TToolResult RunTool(const QString& program, const QStringList& arguments,
                    const QByteArray& input = {}, int timeoutMs = 120000);

}  // namespace qp::test
