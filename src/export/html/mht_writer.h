#pragma once
// The MIME web archive of one document (".mht"): the page as HTML in UTF-8 with bookmark names
// as anchors, and every picture as a part of its own that the page names by "cid:". Pictures
// are collected in memory while the page is written; no picture file is written. Lines end
// with CRLF; base64 is broken into lines of 76 characters. Call from the document's thread.

#include <QByteArray>
#include <QString>
#include <QTextDocument>
#include <vector>

#include "export/link_writer.h"

namespace qp {

// One collected picture.
struct THTMLImageItem {
  QByteArray Stream;
  QString Name;         // "image<N>.<ext>"
  QString ContentType;  // MIME type
};

struct TMhtResult {
  QByteArray Bytes;  // the whole archive; empty on failure
  QString Error;     // "Unknown graphic format" when a picture has no MIME type
};

// The archive's bytes, or the error before anything is written.
TMhtResult WriteMht(const QTextDocument& document, const QString& title,
                    const TLinkWriter& linkWriter = {});

// Writes the archive to path (through a temporary file and a rename). Returns an empty string
// on success, else the error; on "Unknown graphic format" no file is created.
QString ExportMht(const QTextDocument& document, const QString& path, const QString& title,
                  const TLinkWriter& linkWriter = {});

}  // namespace qp
