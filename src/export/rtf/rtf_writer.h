// Writes a QTextDocument as RTF: the code page of the editor (`\ansicpg`), Unicode escapes
// with an 8-bit fallback, font, colour, style and list tables, run and paragraph formats,
// hyperlinks and bookmarks, tables with widths, borders, shading, merges and nesting, pictures
// (PNG and JPEG as they are, metafiles as metafiles, anything else as PNG) and the page setup
// and colour. Links pass through the link-writing hook. Call from the thread that owns the
// document.
#pragma once

#include <QByteArray>
#include <QTextDocument>

#include "export/link_writer.h"

namespace qp {

struct TRtfWriteOptions {
  int CodePage = 1252;           // \ansicpg and the code page of 8-bit fallbacks
  bool DuplicateUnicode = true;  // \uN for every non-ASCII character, the 8-bit form as fallback
  bool BinaryPictures = false;   // \bin picture data instead of hexadecimal
  TLinkWriter LinkWriter;        // turns each link target into the one written
  bool WriteStyleSheet = true;   // Normal and the heading styles the document uses
};

class TRtfWriter {
 public:
  explicit TRtfWriter(TRtfWriteOptions options = {});
  QByteArray Write(const QTextDocument& document) const;

 private:
  TRtfWriteOptions FOptions;
};

}  // namespace qp
