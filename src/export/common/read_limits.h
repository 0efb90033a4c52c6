#pragma once
// The limits every reader of another format keeps, so that what it reads saves and reloads
// through the native document stream: input over 256 MiB is refused; values a stream cannot
// hold (font sizes, indents, lengths beyond a million pixels) are clamped and link targets lose
// CR and LF (EncodeTarget); a document whose structure still exceeds the stream's limits
// (nesting, table cells) becomes an error.
// Call from the document's thread.

#include <QByteArray>

#include "export/read_result.h"

namespace qp {

inline constexpr qsizetype kMaxReadInputBytes = qsizetype(256) * 1024 * 1024;
inline constexpr int kMaxReadNesting = 32;  // tables and frames inside each other

// False (with result.Error set) when the input is too large to read.
bool CheckInputSize(const QByteArray& bytes, TReadResult& result);

// Clamps out-of-range values and encodes link targets in every format of the document, then checks
// that it saves and reloads through the document stream. A document that does not becomes an error.
void FinishRead(TReadResult& result);

}  // namespace qp
