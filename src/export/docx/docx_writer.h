#pragma once
// TDocxWriter: a document as a Word 2010 (WordprocessingML) package: document.xml, styles.xml
// (Normal, Heading 1-6, Hyperlink), numbering.xml (one numbering per list), settings.xml,
// docProps/core.xml (the title), relationships and media. Links are hyperlinks by relationship,
// or by w:anchor when they name a bookmark of the document ("#name"); bookmarks are
// bookmarkStart/End; tables keep widths, borders, shading and merges (gridSpan, vMerge) and
// nest; pictures are inline DrawingML (PNG, JPEG, GIF kept, other kinds as PNG), hot pictures
// inside a hyperlink; page size, orientation and margins go into sectPr, the page colour into
// w:background. Call from the document's thread.

#include <QByteArray>
#include <QString>
#include <QTextDocument>

#include "export/link_writer.h"

namespace qp {

struct TDocxWriteOptions {
  QString Title;
  TLinkWriter LinkWriter;
};

struct TDocxResult {
  QByteArray Bytes;
  QString Error;
};

class TDocxWriter {
 public:
  explicit TDocxWriter(TDocxWriteOptions options) : FOptions(std::move(options)) {}
  TDocxResult Write(const QTextDocument& document) const;

 private:
  TDocxWriteOptions FOptions;
};

}  // namespace qp
