/*
 * Turns a TDocumentModel into the native byte stream and back. The stream is a header (magic,
 * major and minor version) followed by records, each a type and a length. The records are formats,
 * lists, pictures, the document properties, the body as a nested tree of tagged blocks, tables and
 * frames, and an end record holding a CRC-32 of everything before it. TModelReader checks every
 * index against the formats and lists already read, the kind of format each reference needs, the
 * nesting depth and the table grids. EncodeModel runs the decoder on its own output, so the same
 * checks govern both directions.
 */
#include "document/stream_codec.h"

#include <algorithm>
#include <cstring>

#include "document/format_codec.h"
#include "document/stream_format.h"

namespace qp::stream {
namespace {

// ---- writing ----

void PutRecord(TByteWriter& out, std::uint32_t type, const TByteWriter& payload) {
  // Writes the type first, then the payload as length and bytes, matching the type, length,
  // payload order that DecodeModel reads.
  out.PutVarint(type);
  out.PutBytes(payload.Bytes());
}

void PutFlow(TByteWriter& out, const TFlow& flow);

void PutBlock(TByteWriter& out, const TBlock& block) {
  out.PutByte(itBlock);
  out.PutVarint(block.Format);
  // Optional indices are stored shifted by one so that 0 means none; the reader undoes this with a
  // bound of size plus one.
  out.PutVarint(block.CharFormat == kNoIndex ? 0 : std::uint64_t(block.CharFormat) + 1);
  out.PutVarint(block.List == kNoIndex ? 0 : std::uint64_t(block.List) + 1);
  out.PutVarint(block.Runs.size());
  for (const TRun& run : block.Runs) {
    out.PutVarint(run.Format);
    out.PutString(run.Text);
  }
}

void PutTable(TByteWriter& out, const TTable& table) {
  out.PutByte(itTable);
  out.PutVarint(table.Format);
  out.PutVarint(table.Rows);
  out.PutVarint(table.Columns);
  out.PutVarint(table.Cells.size());
  for (const TCell& cell : table.Cells) {
    out.PutVarint(cell.Row);
    out.PutVarint(cell.Column);
    out.PutVarint(cell.RowSpan);
    out.PutVarint(cell.ColumnSpan);
    out.PutVarint(cell.Format);
    // Each cell's content is a complete flow with its own end tag.
    PutFlow(out, cell.Content);
  }
}

void PutFlow(TByteWriter& out, const TFlow& flow) {
  for (const TFlowItem& item : flow.Items) {
    switch (item.Kind) {
      case TFlowItem::TKind::Block:
        PutBlock(out, item.Block);
        break;
      case TFlowItem::TKind::Table:
        PutTable(out, *item.Table);
        break;
      case TFlowItem::TKind::Frame:
        out.PutByte(itFrame);
        out.PutVarint(item.Frame->Format);
        PutFlow(out, item.Frame->Content);
        break;
    }
  }
  // Every flow, whether the body, a cell or a frame, ends with itEndOfFlow, which tells the reader
  // where a nested flow stops.
  out.PutByte(itEndOfFlow);
}

// ---- reading ----

bool IsTableFormat(const QTextFormat& f) {
  return f.type() == QTextFormat::FrameFormat && f.objectType() == QTextFormat::TableObject;
}
bool IsPlainFrameFormat(const QTextFormat& f) {
  return f.type() == QTextFormat::FrameFormat && f.objectType() == QTextFormat::NoObject;
}
// Spans are stored in the cell record, so a cell format that still carries span properties is
// refused.
bool IsCellFormat(const QTextFormat& f) {
  return f.type() == QTextFormat::CharFormat && f.objectType() == QTextFormat::TableCellObject &&
         !f.hasProperty(QTextFormat::TableCellRowSpan) &&
         !f.hasProperty(QTextFormat::TableCellColumnSpan);
}
bool IsRunFormat(const QTextFormat& f) {
  return f.type() == QTextFormat::CharFormat &&
         (f.objectType() == QTextFormat::NoObject || f.objectType() == QTextFormat::ImageObject);
}

// Runs may not hold newlines, carriage returns, the paragraph separator or Qt's frame start and
// end markers (U+FDD0, U+FDD1). Those are structure, expressed by blocks and frames in the tree.
bool IsAllowedInRun(QChar c) {
  const char16_t u = c.unicode();
  return u != u'\n' && u != u'\r' && u != 0x2029 && u != 0xFDD0 && u != 0xFDD1;
}

class TModelReader {
 public:
  explicit TModelReader(TDocumentModel& model) : FModel(model) {}

  // GetIndex bounds the index by the formats read so far, and fits then checks that the format is
  // the kind the reference needs. Formats must therefore come before anything that uses them.
  std::uint32_t FormatIndex(TByteReader& in, bool (*fits)(const QTextFormat&), const char* what) {
    const std::uint32_t index = in.GetIndex(FModel.Formats.size(), what);
    if (!fits(FModel.Formats[index])) throw TStreamError(std::string(what) + " of wrong kind");
    return index;
  }

  TFlow ReadFlow(TByteReader& in, int depth) {
    if (depth > kMaxNestingDepth) throw TStreamError("frames nested too deeply");
    TFlow flow;
    // expectBlock enforces the shape of a flow: a block first, a block after every table or frame,
    // and any number of blocks after a block. Example: Block, Table, Block is accepted. Block,
    // Table, Frame fails at the frame, and Block, Table, end fails as not ending with a block; an
    // empty flow fails too.
    bool expectBlock = true;
    for (;;) {
      const std::uint8_t tag = in.GetByte();
      if (tag == itEndOfFlow) break;
      TFlowItem item;
      if (tag == itBlock) {
        item.Kind = TFlowItem::TKind::Block;
        item.Block = ReadBlock(in);
        expectBlock = false;
      } else if (tag == itTable || tag == itFrame) {
        if (expectBlock) throw TStreamError("frame without a block before it");
        if (tag == itTable) {
          item.Kind = TFlowItem::TKind::Table;
          item.Table = std::make_unique<TTable>(ReadTable(in, depth));
        } else {
          item.Kind = TFlowItem::TKind::Frame;
          item.Frame = std::make_unique<TFrame>();
          item.Frame->Format = FormatIndex(in, IsPlainFrameFormat, "frame format");
          item.Frame->Content = ReadFlow(in, depth + 1);
        }
        expectBlock = true;
      } else {
        throw TStreamError("unknown body item");
      }
      flow.Items.push_back(std::move(item));
    }
    if (expectBlock) throw TStreamError("flow does not end with a block");
    return flow;
  }

  TBlock ReadBlock(TByteReader& in) {
    TBlock block;
    block.Format = in.GetIndex(FModel.Formats.size(), "block format");
    if (FModel.Formats[block.Format].type() != QTextFormat::BlockFormat)
      throw TStreamError("block format of wrong kind");
    // Zero means no block character format; otherwise the value minus one must name a plain or
    // image character format.
    const std::uint64_t charFormat =
        in.GetIndex(std::uint64_t(FModel.Formats.size()) + 1, "block character format");
    if (charFormat > 0) {
      block.CharFormat = static_cast<std::uint32_t>(charFormat - 1);
      if (!IsRunFormat(FModel.Formats[block.CharFormat]))
        throw TStreamError("block character format of wrong kind");
    }
    // List indices are checked only against the number of lists; the kind of each list's format
    // was checked when its list record was read.
    const std::uint64_t list = in.GetIndex(std::uint64_t(FModel.Lists.size()) + 1, "list");
    if (list > 0) block.List = static_cast<std::uint32_t>(list - 1);
    const std::uint64_t runs = in.GetCount(2);
    block.Runs.reserve(runs);
    for (std::uint64_t i = 0; i < runs; ++i) {
      TRun run;
      run.Format = FormatIndex(in, IsRunFormat, "character format");
      run.Text = in.GetString();
      // Empty runs are refused, so each run carries at least one character.
      if (run.Text.isEmpty()) throw TStreamError("empty run");
      if (!std::all_of(run.Text.cbegin(), run.Text.cend(), IsAllowedInRun))
        throw TStreamError("separator inside a run");
      block.Runs.push_back(std::move(run));
    }
    return block;
  }

  TTable ReadTable(TByteReader& in, int depth) {
    TTable table;
    table.Format = FormatIndex(in, IsTableFormat, "table format");
    const std::uint64_t rows = in.GetVarint();
    const std::uint64_t columns = in.GetVarint();
    // Each side and their product must be within kMaxTableCells. FCells, summed over every table
    // of this decode, keeps the document's total within kMaxDocumentCells.
    if (rows == 0 || columns == 0 || rows > kMaxTableCells || columns > kMaxTableCells ||
        rows * columns > kMaxTableCells)
      throw TStreamError("table size out of range");
    FCells += rows * columns;
    if (FCells > kMaxDocumentCells) throw TStreamError("too many table cells");
    table.Rows = static_cast<std::uint32_t>(rows);
    table.Columns = static_cast<std::uint32_t>(columns);
    // One flag per grid slot, in row-major order, records which slots a cell's span already
    // covers.
    std::vector<bool> covered(rows * columns, false);
    const std::uint64_t cells = in.GetCount(7);
    std::uint64_t previous = 0;
    for (std::uint64_t i = 0; i < cells; ++i) {
      TCell cell;
      cell.Row = in.GetIndex(rows, "cell row");
      cell.Column = in.GetIndex(columns, "cell column");
      const std::uint64_t at = std::uint64_t(cell.Row) * columns + cell.Column;
      // Cells must come in strictly increasing row-major order of their top-left slot. Example: in
      // a 2 x 3 table the cell at row 1, column 0 has slot 3 and must follow any cell in slots 0
      // to 2.
      if (i > 0 && at <= previous) throw TStreamError("cells out of order");
      previous = at;
      // GetIndex returns values below its bound, so a span can reach at most the last row or
      // column: in a table of 3 rows, a cell at row 1 can span 1 or 2 rows. A span of zero is then
      // refused explicitly.
      cell.RowSpan = in.GetIndex(rows - cell.Row + 1, "row span");
      cell.ColumnSpan = in.GetIndex(columns - cell.Column + 1, "column span");
      if (cell.RowSpan == 0 || cell.ColumnSpan == 0) throw TStreamError("empty cell span");
      for (std::uint32_t r = cell.Row; r < cell.Row + cell.RowSpan; ++r)
        for (std::uint32_t c = cell.Column; c < cell.Column + cell.ColumnSpan; ++c) {
          const std::uint64_t slot = std::uint64_t(r) * columns + c;
          if (covered[slot]) throw TStreamError("cells overlap");
          covered[slot] = true;
        }
      cell.Format = FormatIndex(in, IsCellFormat, "cell format");
      // Cell content is read one level deeper, so nested tables count against kMaxNestingDepth.
      cell.Content = ReadFlow(in, depth + 1);
      table.Cells.push_back(std::move(cell));
    }
    // After all cells every slot must be covered exactly once: overlaps were refused above, and
    // gaps are refused here.
    if (!std::all_of(covered.cbegin(), covered.cend(), [](bool b) { return b; }))
      throw TStreamError("table grid not covered by its cells");
    return table;
  }

 private:
  TDocumentModel& FModel;
  std::uint64_t FCells = 0;
};

void ReadDocumentProperties(TByteReader& in, TDocumentModel& model) {
  auto& p = model.Properties;
  p.RootFrameFormat = in.GetIndex(model.Formats.size(), "root frame format");
  if (!IsPlainFrameFormat(model.Formats[p.RootFrameFormat]))
    throw TStreamError("root frame format of wrong kind");
  const std::uint64_t font = in.GetIndex(std::uint64_t(model.Formats.size()) + 1, "default font");
  p.DefaultFont = font == 0 ? kNoIndex : static_cast<std::uint32_t>(font - 1);
  if (font > 0 && model.Formats[p.DefaultFont].type() != QTextFormat::CharFormat)
    throw TStreamError("default font of wrong kind");
  // The lower bound of -1 admits the side length of an unset QSizeF().
  auto bounded = [&in] {
    const double v = in.GetDouble();
    if (v < -1 || v > kMaxCoordinate) throw TStreamError("document measure out of range");
    return v;
  };
  p.DocumentMargin = bounded();
  p.IndentWidth = bounded();
  const double width = bounded();
  const double height = bounded();
  p.PageSize = QSizeF(width, height);
  const std::uint8_t designMetrics = in.GetByte();
  if (designMetrics > 1) throw TStreamError("bad boolean");
  p.UseDesignMetrics = designMetrics == 1;
  p.Title = in.GetString();
}

}  // namespace

QByteArray EncodeModel(const TDocumentModel& model) {
  TByteWriter out;
  // Reserving room for the picture bytes plus some extra up front avoids regrowing the buffer for
  // large pictures.
  qsizetype pictureBytes = 0;
  for (const TPicture& picture : model.Pictures) pictureBytes += picture.Bytes.size();
  out.Bytes().reserve(pictureBytes + 4096);
  out.PutRaw(kMagic, 4);
  out.PutByte(kMajorVersion);
  out.PutByte(kMinorVersion);
  // Records are written in type order, which is the order DecodeModel requires.
  for (const QTextFormat& format : model.Formats) {
    TByteWriter payload;
    WriteFormat(payload, format);
    PutRecord(out, rtFormat, payload);
  }
  for (std::uint32_t list : model.Lists) {
    TByteWriter payload;
    payload.PutVarint(list);
    PutRecord(out, rtList, payload);
  }
  for (const TPicture& picture : model.Pictures) {
    // The picture bytes go straight into the stream, without a payload copy.
    TByteWriter head;
    head.PutString(picture.Name);
    head.PutVarint(static_cast<std::uint64_t>(picture.Bytes.size()));
    out.PutVarint(rtPicture);
    // The length covers the head with name and size plus the picture bytes, the same layout a
    // record written through PutRecord has.
    out.PutVarint(static_cast<std::uint64_t>(head.Bytes().size() + picture.Bytes.size()));
    out.PutRaw(head.Bytes());
    out.PutRaw(picture.Bytes);
  }
  {
    const auto& p = model.Properties;
    TByteWriter payload;
    payload.PutVarint(p.RootFrameFormat);
    payload.PutVarint(p.DefaultFont == kNoIndex ? 0 : std::uint64_t(p.DefaultFont) + 1);
    payload.PutDouble(p.DocumentMargin);
    payload.PutDouble(p.IndentWidth);
    payload.PutDouble(p.PageSize.width());
    payload.PutDouble(p.PageSize.height());
    payload.PutByte(p.UseDesignMetrics ? 1 : 0);
    payload.PutString(p.Title);
    PutRecord(out, rtDocument, payload);
  }
  {
    TByteWriter payload;
    PutFlow(payload, model.Body);
    PutRecord(out, rtBody, payload);
  }
  // The checksum covers every byte from the magic to the end of the body record, the same range
  // the reader checks, which stops where the end record starts.
  const std::uint32_t crc = Crc32(out.Bytes().constData(), out.Bytes().size());
  TByteWriter end;
  end.PutU32(crc);
  PutRecord(out, rtEnd, end);
  // A stream is only handed out when it loads again: the reader's checks (nesting depth, cell
  // counts, grids, indices) are the one definition of a valid document, so the writer runs them
  // on its own output instead of keeping a second copy of the rules that could drift.
  DecodeModel(out.Bytes(), false);
  return out.Bytes();
}

TDocumentModel DecodeModel(const QByteArray& bytes, bool verifyChecksum) {
  TByteReader in(bytes.constData(), bytes.size());
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.constData(), kMagic, 4) != 0)
    throw TStreamError("not a document stream");
  // Skips the magic already compared above.
  in.Sub(4);
  const std::uint8_t major = in.GetByte();
  in.GetByte();  // a newer minor version only adds optional records
  if (major != kMajorVersion) throw TStreamError("document stream of an unsupported version");

  TDocumentModel model;
  TModelReader reader(model);
  // Records of known types come in the order of their type numbers: formats, lists,
  // pictures, the document properties once, the body once, then the end record.
  std::uint32_t stage = rtFormat;
  bool haveProperties = false, haveBody = false;
  for (;;) {
    const qsizetype recordStart = in.Position();
    const std::uint64_t type = in.GetVarint();
    const std::uint64_t length = in.GetVarint();
    // The length is checked against the bytes left before a sub-reader is made, so a record can't
    // reach beyond the stream.
    if (length > static_cast<std::uint64_t>(in.Remaining()))
      throw TStreamError("record longer than the data");
    TByteReader payload = in.Sub(static_cast<qsizetype>(length));
    // The end record is handled before the order checks. It must follow a body and hold the last
    // bytes of the stream, and when verification is on it must carry the CRC-32 of all bytes
    // before it.
    if (type == rtEnd) {
      const std::uint32_t stored = payload.GetU32();
      if (!haveBody) throw TStreamError("stream ends before its body");
      if (!in.AtEnd()) throw TStreamError("data after the end record");
      if (verifyChecksum && stored != Crc32(bytes.constData(), recordStart))
        throw TStreamError("checksum mismatch");
      break;
    }
    // Optional records are skipped wherever they appear, before any order check.
    if (type & kOptionalRecordBit) continue;  // an optional record of a newer writer
    if (type > rtBody) throw TStreamError("record type needs a newer version");
    // stage only grows, so a record type lower than one already seen is refused; after the body,
    // only the end record and optional records may follow.
    if (type < stage || haveBody) throw TStreamError("records out of order");
    if (type == rtBody && !haveProperties) throw TStreamError("body before document properties");
    stage = static_cast<std::uint32_t>(type);
    switch (type) {
      case rtFormat:
        model.Formats.push_back(ReadFormat(payload));
        break;
      case rtList: {
        const std::uint32_t format = payload.GetIndex(model.Formats.size(), "list format");
        if (model.Formats[format].type() != QTextFormat::ListFormat)
          throw TStreamError("list format of wrong kind");
        model.Lists.push_back(format);
        break;
      }
      case rtPicture: {
        TPicture picture;
        picture.Name = payload.GetString();
        picture.Bytes = payload.GetBytes();
        model.Pictures.push_back(std::move(picture));
        break;
      }
      case rtDocument:
        ReadDocumentProperties(payload, model);
        haveProperties = true;
        // Moving stage past rtDocument makes a second document record fail the order check.
        stage = rtDocument + 1;  // only once
        break;
      case rtBody:
        model.Body = reader.ReadFlow(payload, 0);
        haveBody = true;
        break;
    }
    // Every record's payload must be consumed exactly; leftover bytes inside a record are an
    // error.
    if (!payload.AtEnd()) throw TStreamError("record longer than its content");
  }
  return model;
}

}  // namespace qp::stream
