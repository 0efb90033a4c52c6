/*
 * Builds EChmError texts: the system reason for an errno value, the "context: reason" join that
 * raises, and the quoted "help\stream" path used inside contexts.
 */
#include "export/TChmDocument/chm_error.h"

#include <cstring>

namespace qp {

EChmError::EChmError(const QString& message)
    : std::runtime_error(message.toStdString()), FMessage(message) {}

namespace chm {

QString ErrnoReason(int error) {
  // An errno of 0 and an empty system text both give "Unknown error", so a reason is never empty.
  if (error == 0) return kReasonUnknown;
  const char* text = std::strerror(error);
  if (text == nullptr || *text == '\0') return kReasonUnknown;
  return QString::fromLocal8Bit(text);
}

void Fail(const QString& context, const QString& reason) {
  throw EChmError(context + QStringLiteral(": ") + reason);
}

QString QuotedPath(const QString& helpFile, const QString& streamName) {
  return QStringLiteral("\"") + helpFile + QStringLiteral("\\") + streamName + QStringLiteral("\"");
}

}  // namespace chm
}  // namespace qp
