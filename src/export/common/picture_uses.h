#pragma once
// Every place a document names a picture resource: image characters, and the background
// picture of the root frame, frames, tables and table cells (through nested tables). Readers
// use it to give each name its bytes, and insertion to rename pictures that would clash.
// Call from the document's thread.

#include <QTextDocument>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QTextTable>
#include <vector>

namespace qp {

struct TPictureUse {
  enum class TKind { Image, CellBackground, FrameBackground } Kind = TKind::Image;
  int Position = 0;             // Image: the character's position
  QTextImageFormat Format;      // Image: its format
  QTextTableCell Cell;          // CellBackground
  QTextFrame* Frame = nullptr;  // FrameBackground
  QString Name;
};

std::vector<TPictureUse> CollectPictureUses(QTextDocument& document);

// Makes the place name another resource.
void RenamePictureUse(QTextDocument& document, const TPictureUse& use, const QString& name);

}  // namespace qp
