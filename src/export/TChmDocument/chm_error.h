// Errors of the compiled help writer. Every failure is one EChmError whose text is a context,
// ": " and a reason; when a step fails because an inner step raised, the inner text becomes the
// reason, so contexts nest ("Add file "a" to "b.chm\a": Write stream "b.chm\a": No space left
// on device"). Reasons are the storage texts below where one fits, else the system's message.
#pragma once

#include <QString>
#include <stdexcept>

namespace qp {

class EChmError : public std::runtime_error {
 public:
  explicit EChmError(const QString& message);
  const QString& Message() const { return FMessage; }

 private:
  QString FMessage;
};

namespace chm {

// The storage reasons that this writer reports.
inline constexpr char kReasonAlreadyExists[] =
    "The name specified for the storage object already exists";
inline constexpr char kReasonInvalidName[] = "Not a valid name value";
inline constexpr char kReasonAccessDenied[] = "Access denied";
inline constexpr char kReasonNotFound[] = "The object with the specified name does not exist";
inline constexpr char kReasonUnknown[] = "Unknown error";

// The system's message for an errno value, or "Unknown error" for 0.
QString ErrnoReason(int error);

// Raises "context: reason".
[[noreturn]] void Fail(const QString& context, const QString& reason);

// Runs `step`; an EChmError it raises comes back with `context` in front, any other exception
// with `context` and its text (or "Unknown error").
template <typename Step>
void InContext(const QString& context, Step&& step) {
  try {
    step();
  } catch (const EChmError& e) {
    Fail(context, e.Message());
  } catch (const std::bad_alloc&) {
    Fail(context, "The storage object was not created due to a lack of memory");
  } catch (const std::exception& e) {
    const QString text = QString::fromUtf8(e.what());
    Fail(context, text.isEmpty() ? QString(kReasonUnknown) : text);
  }
}

// Context texts.
QString QuotedPath(const QString& helpFile, const QString& streamName);  // "help\stream"

}  // namespace chm
}  // namespace qp
