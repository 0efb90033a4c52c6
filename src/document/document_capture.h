// QTextDocument -> TDocumentModel: walks the frame tree in document order, stores each distinct
// format once (in order of first use, so equal documents give equal models) and collects the
// bytes of every picture the document shows. Formats no fragment uses are not captured.
// Call from the thread that owns the document.
#pragma once

#include <QTextDocument>

#include "document/document_model.h"

namespace qp::stream {

TDocumentModel CaptureDocument(const QTextDocument& document);

}  // namespace qp::stream
