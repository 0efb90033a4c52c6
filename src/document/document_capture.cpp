/*
 * Turns a QTextDocument into a TDocumentModel, the reverse of BuildDocument. TCapture walks the
 * root frame's children recursively and records each block, table and frame as a flow item. Each
 * distinct format is stored once: Format encodes it with the stream codec and looks the bytes up
 * in FFormats. On a miss it stores the decoded form, so the model holds exactly what a reader
 * would get. Known caches these indices by the document's own format numbers, List numbers each
 * QTextList once, and Picture records each referenced image once with its bytes. Run fills the
 * properties and the body, then moves the model out.
 */
#include "document/document_capture.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>
#include <unordered_map>

#include "document/format_codec.h"

namespace qp::stream {
namespace {

constexpr char16_t kBeginningOfFrame = 0xFDD0;
constexpr char16_t kEndOfFrame = 0xFDD1;

// Raw bytes are kept as they are, and images and pixmaps are stored as PNG. Any other kind of
// resource, or a null image, gives empty bytes.
QByteArray PictureBytes(const QVariant& resource) {
  if (resource.userType() == QMetaType::QByteArray) return resource.toByteArray();
  QImage image;
  if (resource.userType() == QMetaType::QImage) image = resource.value<QImage>();
  if (resource.userType() == QMetaType::QPixmap) image = resource.value<QPixmap>().toImage();
  if (image.isNull()) return {};
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

class TCapture {
 public:
  explicit TCapture(const QTextDocument& document) : FDocument(document) {}

  TDocumentModel Run() {
    const QTextFrameFormat root = FDocument.rootFrame()->frameFormat();
    auto& p = FModel.Properties;
    // The capture starts with no formats, so the root frame format always gets index 0.
    p.RootFrameFormat = Format(root);
    const QString background = root.stringProperty(QTextFormat::BackgroundImageUrl);
    if (!background.isEmpty()) Picture(background);
    // The default font is stored as a character format that carries only the font, which is all
    // the builder reads from it.
    QTextCharFormat font;
    font.setFont(FDocument.defaultFont());
    p.DefaultFont = Format(font);
    p.DocumentMargin = FDocument.documentMargin();
    p.IndentWidth = FDocument.indentWidth();
    p.PageSize = FDocument.pageSize();
    p.UseDesignMetrics = FDocument.useDesignMetrics();
    p.Title = FDocument.metaInformation(QTextDocument::DocumentTitle);
    FModel.Body = Flow(FDocument.rootFrame()->begin());
    // The model is moved out, so one TCapture yields one model.
    return std::move(FModel);
  }

 private:
  std::uint32_t Format(const QTextFormat& format) {
    TByteWriter encoded;
    WriteFormat(encoded, StoredForm(format));
    // Formats are keyed by their encoded bytes, so two formats that encode alike share one index.
    const auto it = FFormats.constFind(encoded.Bytes());
    if (it != FFormats.cend()) return it.value();
    const auto index = static_cast<std::uint32_t>(FModel.Formats.size());
    TByteReader in(encoded.Bytes().constData(), encoded.Bytes().size());
    FModel.Formats.push_back(ReadFormat(in));  // exactly what a reader will see
    FFormats.insert(encoded.Bytes(), index);
    return index;
  }

  // The document numbers its formats too; remembering ours for each of its numbers saves
  // encoding the same format again for every block and fragment.
  std::uint32_t Known(std::unordered_map<int, std::uint32_t>& cache, int documentIndex,
                      const auto& format) {
    // format is only called on a miss, so its side effects, such as recording a picture, happen
    // once for each document index.
    const auto it = cache.find(documentIndex);
    if (it != cache.end()) return it->second;
    const std::uint32_t index = Format(format());
    cache.emplace(documentIndex, index);
    return index;
  }

  void Picture(const QString& name) {
    if (FPictures.contains(name)) return;
    FPictures.insert(name);
    const QVariant resource = FDocument.resource(QTextDocument::ImageResource, QUrl(name));
    FModel.Pictures.push_back({name, PictureBytes(resource)});
  }

  std::uint32_t List(QTextList* list) {
    const auto it = FLists.constFind(list);
    if (it != FLists.cend()) return it.value();
    const auto index = static_cast<std::uint32_t>(FModel.Lists.size());
    FModel.Lists.push_back(Format(list->format()));
    FLists.insert(list, index);
    return index;
  }

  TBlock Block(const QTextBlock& block) {
    TBlock out;
    out.Format = Known(FByDocument, block.blockFormatIndex(), [&] { return block.blockFormat(); });
    // The character format of a block that follows a frame marker belongs to the frame.
    const QChar before = FDocument.characterAt(block.position() - 1);
    // The document's first block never follows a marker. Any other block keeps its own character
    // format only when the preceding character is not a frame marker, which matches what the
    // builder sets.
    if (block.position() == 0 ||
        (before != QChar(kBeginningOfFrame) && before != QChar(kEndOfFrame)))
      out.CharFormat =
          Known(FByDocument, block.charFormatIndex(), [&] { return block.charFormat(); });
    if (QTextList* list = block.textList()) out.List = List(list);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      // Invalid and empty fragments add nothing, so they are skipped.
      if (!fragment.isValid() || fragment.length() == 0) continue;
      const std::uint32_t index = Known(FByDocument, fragment.charFormatIndex(), [&] {
        const QTextCharFormat format = fragment.charFormat();
        if (format.isImageFormat()) Picture(format.toImageFormat().name());
        return format;
      });
      // Neighbouring fragments with document formats that encode alike get the same index, so they
      // are joined into one run.
      if (!out.Runs.empty() && out.Runs.back().Format == index)
        out.Runs.back().Text += fragment.text();
      else
        out.Runs.push_back({index, fragment.text()});
    }
    return out;
  }

  TFlow Flow(QTextFrame::iterator it) {
    TFlow flow;
    for (; !it.atEnd(); ++it) {
      TFlowItem item;
      // currentFrame is non-null at a child frame. Tables are frames too, and qobject_cast tells
      // them apart.
      if (QTextFrame* frame = it.currentFrame()) {
        if (auto* table = qobject_cast<QTextTable*>(frame)) {
          item.Kind = TFlowItem::TKind::Table;
          item.Table = std::make_unique<TTable>(Table(*table));
        } else {
          item.Kind = TFlowItem::TKind::Frame;
          item.Frame = std::make_unique<TFrame>();
          item.Frame->Format = Format(frame->frameFormat());
          item.Frame->Content = Flow(frame->begin());
        }
      } else {
        item.Kind = TFlowItem::TKind::Block;
        item.Block = Block(it.currentBlock());
      }
      flow.Items.push_back(std::move(item));
    }
    return flow;
  }

  TTable Table(const QTextTable& table) {
    TTable out;
    out.Format = Format(table.format());
    out.Rows = static_cast<std::uint32_t>(table.rows());
    out.Columns = static_cast<std::uint32_t>(table.columns());
    for (int r = 0; r < table.rows(); ++r) {
      for (int c = 0; c < table.columns(); ++c) {
        const QTextTableCell cell = table.cellAt(r, c);
        // A merged cell answers cellAt for every grid position it covers, so only its top-left
        // position is stored. A 2×2 cell at (0,0) is recorded once and skipped at (0,1), (1,0) and
        // (1,1).
        if (cell.row() != r || cell.column() != c) continue;
        TCell stored;
        stored.Row = r;
        stored.Column = c;
        stored.RowSpan = static_cast<std::uint32_t>(cell.rowSpan());
        stored.ColumnSpan = static_cast<std::uint32_t>(cell.columnSpan());
        // Spans are kept in RowSpan and ColumnSpan and removed from the format, because the
        // builder recreates them with mergeCells. A separate cache keeps these stripped formats
        // apart from FByDocument's entries.
        stored.Format = Known(FCellByDocument, cell.tableCellFormatIndex(), [&] {
          QTextCharFormat format = cell.format();
          format.clearProperty(QTextFormat::TableCellRowSpan);
          format.clearProperty(QTextFormat::TableCellColumnSpan);
          return format;
        });
        stored.Content = Flow(cell.begin());
        out.Cells.push_back(std::move(stored));
      }
    }
    return out;
  }

  const QTextDocument& FDocument;
  TDocumentModel FModel;
  QHash<QByteArray, std::uint32_t> FFormats;
  QHash<const QTextList*, std::uint32_t> FLists;
  QSet<QString> FPictures;
  std::unordered_map<int, std::uint32_t> FByDocument;      // block and character formats
  std::unordered_map<int, std::uint32_t> FCellByDocument;  // cell formats without spans
};

}  // namespace

// A fresh TCapture is made for each call, so no caches or indices carry over between documents.
TDocumentModel CaptureDocument(const QTextDocument& document) { return TCapture(document).Run(); }

}  // namespace qp::stream
