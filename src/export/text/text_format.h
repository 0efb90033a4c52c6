#pragma once
// Plain text files of a document. Writing: paragraphs unwrapped, one per line, each table cell
// on lines of its own, a horizontal line as a line of "-" as wide as the line width, pictures
// left out; lines end with CRLF. "ANSI" text is in the editor's code page (missing characters
// become "?"), "Unicode" text is UTF-16LE after a byte order mark.
// Reading: "ANSI", "Unicode" (byte order mark, else little-endian), UTF-8, OEM ("text from any
// file": control bytes other than tab and line ends become U+FFFD), or autodetect (a UTF-16
// byte order mark or UTF-16 shape, then UTF-8 by its mark or valid non-ASCII sequences, else
// the code page). Any line end (CRLF, LF, CR) ends a paragraph. Call from the document's thread.

#include <QByteArray>
#include <QTextDocument>

#include "export/read_result.h"

namespace qp {

enum class TTextEncoding { Ansi, Unicode, Utf8, Oem, Auto };

struct TTextWriteOptions {
  TTextEncoding Encoding = TTextEncoding::Ansi;  // Ansi, Unicode or Utf8
  int CodePage = 0;                              // 0: the editor's code page
  int LineWidth = 80;
};

QByteArray WriteText(const QTextDocument& document, const TTextWriteOptions& options = {});

struct TTextReadOptions {
  TTextEncoding Encoding = TTextEncoding::Auto;
  int CodePage = 0;  // 0: the editor's code page (Ansi, Auto) or the OEM code page (Oem)
};

// The text as it would be read, without making a document.
QString DecodeText(const QByteArray& bytes, const TTextReadOptions& options,
                   QStringList* warnings = nullptr);

TReadResult ReadText(const QByteArray& bytes, const TTextReadOptions& options = {});

// True when the bytes look like UTF-16 text (a byte order mark, or zero bytes in every other
// position of most characters).
bool LooksLikeUtf16(const QByteArray& bytes);

}  // namespace qp
