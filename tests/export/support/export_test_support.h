// Helpers of the format tests: a temporary folder, external programs (pandoc, LibreOffice,
// poppler) run with arguments and no shell, and pandoc's JSON walked for text and elements.
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <ostream>

namespace qp::test {

// True when the program is on the PATH; tests that need it skip otherwise.
bool HaveProgram(const QString& program);

struct TProcessResult {
  int ExitCode = -1;
  QByteArray Out;
  QByteArray Err;
};
TProcessResult RunProgram(const QString& program, const QStringList& arguments,
                          const QByteArray& input = {}, int timeoutMs = 120000);

QByteArray ReadFileBytes(const QString& path);
void WriteFileBytes(const QString& path, const QByteArray& bytes);

// pandoc's JSON of a document: every "Str" joined by spaces where pandoc has spaces, and the
// elements of one type ("Strong", "Link", "Table", "Image", ...) found anywhere.
struct TPandocDocument {
  QJsonValue Root;
  QString Text() const;
  QList<QJsonValue> Elements(const QString& type) const;
  QStringList LinkTargets() const;
  QStringList Identifiers() const;  // ids of spans, divs and headers (anchors)
};
TPandocDocument PandocRead(const QString& path, const QString& from);

}  // namespace qp::test

// GoogleTest prints QString values as text.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
