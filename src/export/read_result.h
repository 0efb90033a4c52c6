#pragma once
// What a reader of another format (RTF, HTML, text, XML, DOCX) hands back: the document it
// read, or a clear error when nothing could be read, and the warnings that name what was lost.
// A reader never throws for bad input; a cut or damaged file gives a partial document.

#include <QString>
#include <QStringList>
#include <QTextDocument>

#include <memory>

namespace qp {

struct TReadResult {
  std::unique_ptr<QTextDocument> Document;  // null when nothing could be read
  QString Error;                            // why nothing could be read (Document is null)
  QStringList Warnings;                     // losses and repairs, one sentence each
  bool Partial = false;                     // the input was cut short or damaged part way

  bool Ok() const { return Document != nullptr; }
};

}  // namespace qp
