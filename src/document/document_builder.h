// TDocumentModel -> QTextDocument: replaces the document's content, resources and properties
// with those of a decoded model. Every picture name the formats mention is given a resource
// (empty when the stream holds no bytes for it), so the document never looks outside the
// stream for an image. Call from the thread that owns the document.
#pragma once

#include <QTextDocument>

#include "document/document_model.h"

namespace qp::stream {

// REQUIRES: model came from DecodeModel or CaptureDocument (indices and grids are valid).
void BuildDocument(const TDocumentModel& model, QTextDocument& document);

}  // namespace qp::stream
