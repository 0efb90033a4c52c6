// Encoding of one QTextFormat as a list of (property id, typed value) pairs. Properties whose
// value type the stream does not know are left out on writing; the object index is never
// written because objects are recorded by the frame tree. Any thread, one object per thread.
#pragma once

#include <QTextFormat>

#include "document/byte_io.h"

namespace qp::stream {

void WriteFormat(TByteWriter& out, const QTextFormat& format);

// Reads one format; throws TStreamError on malformed or out-of-range values.
QTextFormat ReadFormat(TByteReader& in);

// The format as stored: without the document-internal object index.
QTextFormat StoredForm(const QTextFormat& format);

}  // namespace qp::stream
