// Reads RTF into a QTextDocument: groups, control words, ignorable destinations, Unicode
// escapes with their fallbacks, `\bin` data, 8-bit and double-byte text by the font's character
// set or the document's code page, font, colour and style tables, lists (the list table and the
// older paragraph numbering), hyperlink fields and bookmarks, tables with merges and nesting,
// pictures, page settings and the title.
//
// Bad input gives a clear error or a partial document with warnings, never an exception or a
// crash. Work and memory are bounded by the input's size; input over kMaxRtfInput is refused,
// and the document always stays within the limits of the native stream (tables nest at most 32
// deep, cells per table and per document), so it can be saved and loaded again.
// One reader may be used from one thread at a time; the document it returns is unparented.
#pragma once

#include <QByteArray>

#include "export/read_result.h"

namespace qp {

inline constexpr qsizetype kMaxRtfInput = qsizetype(256) * 1024 * 1024;

class TRtfReader {
 public:
  TReadResult Read(const QByteArray& bytes) const;
};

}  // namespace qp
