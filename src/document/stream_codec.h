// Bytes <-> TDocumentModel: the record layout of the native document stream (see FORMAT.md).
// Decoding checks every index, count, length, nesting depth and table grid, so a model that
// decodes without error can be built into a QTextDocument safely. Any thread.
#pragma once

#include <QByteArray>

#include "document/document_model.h"

namespace qp::stream {

// Throws TStreamError when the model breaks a limit the reader enforces (tables nested more
// than kMaxNestingDepth deep, too many cells, a grid its cells do not cover), so no stream is
// written that would not load again.
QByteArray EncodeModel(const TDocumentModel& model);

// Throws TStreamError. verifyChecksum is turned off only by the fuzzing harness and by tests
// that want damaged bytes to reach the record parser.
TDocumentModel DecodeModel(const QByteArray& bytes, bool verifyChecksum = true);

}  // namespace qp::stream
