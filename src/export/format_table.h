#pragma once
// The document formats the program reads and writes, in one table: each with its name, file
// extensions, a test of a file's first bytes, a reader and a writer (either may be missing).
// `quillpad-cli convert` and the import and export commands dispatch through it.
// Call from the GUI thread (writers lay documents out).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <functional>
#include <vector>

#include "export/link_writer.h"
#include "export/read_result.h"
#include "export/text/text_format.h"

namespace qp {

struct TFormatOptions {
  TTextEncoding Encoding = TTextEncoding::Auto;  // text; writing Auto or Oem gives UTF-8
  int CodePage = 0;                              // 0: the editor's (or the OEM) code page
  QString BaseFolder;                            // HTML: where relative pictures are
  QString Title;                                 // HTML, web archive, PDF, DOCX
  TLinkWriter LinkWriter;
};

using TFormatReader = std::function<TReadResult(const QByteArray& bytes, const TFormatOptions&)>;
// Writes the whole file (and its picture folder, for HTML); an empty result on success, else
// the error. A failed write leaves no partial file.
using TFormatWriter = std::function<QString(const QTextDocument& document, const QString& path,
                                            const TFormatOptions&)>;

struct TDocumentFormat {
  QString Name;  // "rtf", "docx", "html", "html-simple", "mht", "txt", "xml", "pdf", "native"
  QStringList Extensions;  // lower case, without the dot; the first is the one written
  std::function<bool(const QByteArray& head)> Signature;  // none: known by extension only
  TFormatReader Reader;                                   // none: cannot be read
  TFormatWriter Writer;                                   // none: cannot be written
  QString Unavailable;  // why this build cannot read or write it (empty when it can)
};

const std::vector<TDocumentFormat>& DocumentFormats();

// By name, without regard to case; null when unknown.
const TDocumentFormat* FindFormat(const QString& name);
// The format of a file to read: by signature first, then by extension; null when unknown.
const TDocumentFormat* DetectFormat(const QByteArray& head, const QString& path);
// The format of a file to write, by its extension; null when unknown.
const TDocumentFormat* FormatForPath(const QString& path);

}  // namespace qp
