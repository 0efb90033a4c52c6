/*
 * Lists every spot where a document names a picture, and can point one of those spots at another
 * name. CollectPictureUses first walks all text fragments in block order, then recurses from the
 * root frame through frames, tables and their cells. RenamePictureUse takes one recorded use and
 * rewrites only that spot. Renaming changes formats but no text, so the positions and cells
 * recorded in one collection stay usable for every rename that follows.
 */
#include "export/common/picture_uses.h"

#include <QTextBlock>
#include <QTextCursor>

namespace qp {

namespace {

void CollectFrameUses(QTextFrame* frame, std::vector<TPictureUse>& uses) {
  const QString background = frame->frameFormat().stringProperty(QTextFormat::BackgroundImageUrl);
  if (!background.isEmpty()) {
    TPictureUse use;
    use.Kind = TPictureUse::TKind::FrameBackground;
    use.Frame = frame;
    use.Name = background;
    uses.push_back(use);
  }
  if (auto* table = qobject_cast<QTextTable*>(frame)) {
    for (int row = 0; row < table->rows(); ++row)
      for (int column = 0; column < table->columns(); ++column) {
        const QTextTableCell cell = table->cellAt(row, column);
        // cellAt returns the spanning cell for every grid position it covers. Skipping positions
        // that are not its top-left corner records a merged cell only once.
        if (cell.row() != row || cell.column() != column) continue;
        const QString url = cell.format().stringProperty(QTextFormat::BackgroundImageUrl);
        if (url.isEmpty()) continue;
        TPictureUse use;
        use.Kind = TPictureUse::TKind::CellBackground;
        use.Cell = cell;
        use.Name = url;
        uses.push_back(use);
      }
  }
  // Tables are child frames too, so this recursion reaches the tables nested inside cells.
  for (QTextFrame* child : frame->childFrames()) CollectFrameUses(child, uses);
}

}  // namespace

std::vector<TPictureUse> CollectPictureUses(QTextDocument& document) {
  std::vector<TPictureUse> uses;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const QTextCharFormat format = fragment.charFormat();
      if (!format.isImageFormat()) continue;
      const QTextImageFormat image = format.toImageFormat();
      // A fragment groups consecutive object characters that share one format, so each character
      // gets its own use; two identical images side by side give two entries.
      for (int k = 0; k < fragment.length(); ++k) {
        TPictureUse use;
        use.Position = fragment.position() + k;
        use.Format = image;
        use.Name = image.name();
        uses.push_back(use);
      }
    }
  CollectFrameUses(document.rootFrame(), uses);
  return uses;
}

void RenamePictureUse(QTextDocument& document, const TPictureUse& use, const QString& name) {
  switch (use.Kind) {
    case TPictureUse::TKind::Image: {
      QTextImageFormat format = use.Format;
      format.setName(name);
      QTextCursor cursor(&document);
      cursor.setPosition(use.Position);
      // The selection covers just the one object character, so neighbours that share the format
      // keep their name.
      cursor.setPosition(use.Position + 1, QTextCursor::KeepAnchor);
      cursor.setCharFormat(format);
      break;
    }
    case TPictureUse::TKind::CellBackground: {
      QTextTableCell cell = use.Cell;
      QTextCharFormat format = cell.format();
      format.setProperty(QTextFormat::BackgroundImageUrl, name);
      cell.setFormat(format);
      break;
    }
    case TPictureUse::TKind::FrameBackground: {
      QTextFrameFormat format = use.Frame->frameFormat();
      format.setProperty(QTextFormat::BackgroundImageUrl, name);
      use.Frame->setFrameFormat(format);
      break;
    }
  }
}

}  // namespace qp
