/*
 * Rebuilds a QTextDocument from a decoded model. TBuilder first sets the document properties, the
 * picture resources and the root frame format. It then walks the body flow with one cursor and
 * recurses into tables and frames with cursors of their own. Formats are held in the model by
 * index and converted to the needed kind at each use. FLists maps model list numbers to the
 * QTextList created the first time a block joins that list, so later blocks join the same one.
 * BuildDocument clears the document and runs the whole build inside one edit block with undo
 * turned off.
 */
#include "document/document_builder.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

namespace qp::stream {
namespace {

class TBuilder {
 public:
  TBuilder(const TDocumentModel& model, QTextDocument& document)
      : FModel(model), FDocument(document), FLists(model.Lists.size(), nullptr) {}

  void Run() {
    const auto& p = FModel.Properties;
    FDocument.setDocumentMargin(p.DocumentMargin);
    FDocument.setIndentWidth(p.IndentWidth);
    FDocument.setPageSize(p.PageSize);
    FDocument.setUseDesignMetrics(p.UseDesignMetrics);
    FDocument.setMetaInformation(QTextDocument::DocumentTitle, p.Title);
    if (p.DefaultFont != kNoIndex)
      FDocument.setDefaultFont(FModel.Formats[p.DefaultFont].toCharFormat().font());
    AddPictures();
    // The root frame takes the stored format before any content goes in.
    FDocument.rootFrame()->setFrameFormat(FModel.Formats[p.RootFrameFormat].toFrameFormat());
    QTextCursor cursor(&FDocument);
    Flow(cursor, FModel.Body, true);
  }

 private:
  void AddPictures() {
    QSet<QString> present;
    for (const TPicture& picture : FModel.Pictures) {
      FDocument.addResource(QTextDocument::ImageResource, QUrl(picture.Name), picture.Bytes);
      present.insert(picture.Name);
    }
    // A picture the stream names but does not hold is shown as an empty picture rather than
    // looked up on disk.
    const auto addMissing = [&](const QString& name) {
      if (name.isEmpty() || present.contains(name)) return;
      FDocument.addResource(QTextDocument::ImageResource, QUrl(name), QByteArray());
      present.insert(name);
    };
    // Formats may name images that the stream holds no bytes for; each such name is registered
    // once.
    for (const QTextFormat& format : FModel.Formats) {
      addMissing(format.stringProperty(QTextFormat::ImageName));
      addMissing(format.stringProperty(QTextFormat::BackgroundImageUrl));
    }
  }

  QTextCharFormat CharFormat(std::uint32_t index) const {
    // kNoIndex stands for "no stored format" and gives a default character format.
    return index == kNoIndex ? QTextCharFormat() : FModel.Formats[index].toCharFormat();
  }

  // Gives the block under the cursor the list membership the stream records.
  void SetList(QTextCursor& cursor, std::uint32_t wanted) {
    QTextList* current = cursor.block().textList();
    QTextList* target = wanted == kNoIndex ? nullptr : FLists[wanted];
    // Returns early when nothing changes: the block should have no list and has none, or it
    // already belongs to the list created for wanted. When wanted names a list not yet created,
    // target is null, so the block goes on to create it even if current is also null.
    if (current == target && (wanted == kNoIndex || target)) return;
    if (current) current->remove(cursor.block());
    if (wanted == kNoIndex) return;
    if (target)
      target->add(cursor.block());
    else
      FLists[wanted] = cursor.createList(FModel.Formats[FModel.Lists[wanted]].toListFormat());
  }

  // A reused block other than the document's first follows a frame marker, whose character
  // format belongs to the table cell or frame and is left alone.
  void Block(QTextCursor& cursor, const TBlock& block, bool reuseBlock, bool afterMarker) {
    const QTextBlockFormat format = FModel.Formats[block.Format].toBlockFormat();
    if (reuseBlock) {
      // The reused block may already belong to a list, so it is taken out first; SetList then puts
      // it where the stream says.
      if (QTextList* current = cursor.block().textList()) current->remove(cursor.block());
      cursor.setBlockFormat(format);
      if (block.CharFormat != kNoIndex && !afterMarker)
        cursor.setBlockCharFormat(CharFormat(block.CharFormat));
    } else {
      // A new block is inserted after the cursor, with both its formats applied at once.
      cursor.insertBlock(format, CharFormat(block.CharFormat));
    }
    SetList(cursor, block.List);
    for (const TRun& run : block.Runs) cursor.insertText(run.Text, CharFormat(run.Format));
  }

  void Table(QTextCursor& cursor, const TTable& stored) {
    // All cells get their formats before any merge, and content is filled last. Each step finds a
    // cell by the stored row and column of its top-left corner.
    QTextTable* table =
        cursor.insertTable(static_cast<int>(stored.Rows), static_cast<int>(stored.Columns),
                           FModel.Formats[stored.Format].toTableFormat());
    for (const TCell& cell : stored.Cells)
      table->cellAt(cell.Row, cell.Column).setFormat(CharFormat(cell.Format));
    for (const TCell& cell : stored.Cells)
      if (cell.RowSpan > 1 || cell.ColumnSpan > 1)
        table->mergeCells(cell.Row, cell.Column, cell.RowSpan, cell.ColumnSpan);
    for (const TCell& cell : stored.Cells) {
      QTextCursor inside = table->cellAt(cell.Row, cell.Column).firstCursorPosition();
      Flow(inside, cell.Content, false);
    }
    // lastPosition() + 1 is just past the table's end marker, so the outer flow continues after
    // the table.
    cursor.setPosition(table->lastPosition() + 1);
  }

  void Frame(QTextCursor& cursor, const TFrame& stored) {
    QTextFrame* frame = cursor.insertFrame(FModel.Formats[stored.Format].toFrameFormat());
    QTextCursor inside = frame->firstCursorPosition();
    Flow(inside, stored.Content, false);
    // As with a table, the cursor moves just past the frame's end marker.
    cursor.setPosition(frame->lastPosition() + 1);
  }

  void Flow(QTextCursor& cursor, const TFlow& flow, bool isRoot) {
    bool reuseBlock = true;  // a flow starts in the empty block its frame or cell was made with
    // A nested flow begins right after its frame or cell marker. The document's root flow does
    // not.
    bool afterMarker = !isRoot;
    for (const TFlowItem& item : flow.Items) {
      switch (item.Kind) {
        case TFlowItem::TKind::Block:
          Block(cursor, item.Block, reuseBlock, afterMarker);
          reuseBlock = false;
          break;
        case TFlowItem::TKind::Table:
          Table(cursor, *item.Table);
          // The block after a table or frame is already there and follows an end marker, so the
          // next stored block fills it instead of inserting another.
          reuseBlock = afterMarker = true;
          break;
        case TFlowItem::TKind::Frame:
          Frame(cursor, *item.Frame);
          reuseBlock = afterMarker = true;
          break;
      }
    }
  }

  const TDocumentModel& FModel;
  QTextDocument& FDocument;
  std::vector<QTextList*> FLists;
};

}  // namespace

void BuildDocument(const TDocumentModel& model, QTextDocument& document) {
  // Undo is off while the document is rebuilt and restored to its earlier setting at the end.
  const bool undo = document.isUndoRedoEnabled();
  document.setUndoRedoEnabled(false);
  document.clear();
  {
    // Inside one edit block the cursors do not lay out each block after every insertion.
    QTextCursor batch(&document);
    batch.beginEditBlock();
    TBuilder(model, document).Run();
    batch.endEditBlock();
  }
  document.setUndoRedoEnabled(undo);
}

}  // namespace qp::stream
