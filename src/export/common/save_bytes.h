#pragma once
// Writing an output file whole: through a temporary file beside it and a rename, so that a
// failed write leaves neither a partial file nor a changed old one. Any thread.

#include <QByteArray>
#include <QString>

namespace qp {

// Empty on success, else a sentence naming the file and the reason.
QString SaveBytes(const QString& path, const QByteArray& bytes);

}  // namespace qp
