// Damaged and hostile streams: truncations, byte flips and hand-made records with huge declared
// lengths, counts, grids and nesting. Each must give an error or a valid document; limits in
// the reader (not luck) keep time and memory bounded.
#include <gtest/gtest.h>

#include <QTextCursor>
#include <QTextFrame>
#include <QTextTable>
#include <random>

#include "document/byte_io.h"
#include "document/document_builder.h"
#include "document/document_stream.h"
#include "document/format_codec.h"
#include "document/stream_codec.h"
#include "document/stream_format.h"
#include "sample_documents.h"

namespace qp {
namespace {

using stream::TByteWriter;

// Encodes the rich sample document. The truncation and flip tests damage copies of these bytes.
QByteArray SampleStream() { return TDocumentStream::Save(*test::RichSampleDocument()); }

// Header, then the given records, then a correct end record.
QByteArray WithHeaderAndEnd(const QByteArray& records) {
  // The 4-byte magic comes first, then one byte each for the major and minor version, so the major
  // version sits at byte 4.
  TByteWriter out;
  out.PutRaw(stream::kMagic, 4);
  out.PutByte(stream::kMajorVersion);
  out.PutByte(stream::kMinorVersion);
  out.PutRaw(records);
  // The CRC covers the header and the records but not the end record. It has to be taken before
  // the end record is written, or it would cover its own bytes.
  const std::uint32_t crc = stream::Crc32(out.Bytes().constData(), out.Bytes().size());
  out.PutVarint(stream::rtEnd);
  // The end record's payload length is 4, the size of the CRC that follows it.
  out.PutVarint(4);
  out.PutU32(crc);
  return out.Bytes();
}

// A record is its type as a varint followed by the payload through PutBytes. The HugeRecordLength
// case shows this as a length followed by the bytes.
void PutRecord(TByteWriter& out, std::uint32_t type, const QByteArray& payload) {
  out.PutVarint(type);
  out.PutBytes(payload);
}

QByteArray FormatRecord(const QTextFormat& format) {
  TByteWriter payload;
  stream::WriteFormat(payload, format);
  return payload.Bytes();
}

// Formats 0: block, 1: char, 2: root frame, 3: table, 4: cell; then document properties.
QByteArray StandardPrefix() {
  TByteWriter out;
  PutRecord(out, stream::rtFormat, FormatRecord(QTextBlockFormat()));
  PutRecord(out, stream::rtFormat, FormatRecord(QTextCharFormat()));
  PutRecord(out, stream::rtFormat, FormatRecord(QTextFrameFormat()));
  PutRecord(out, stream::rtFormat, FormatRecord(QTextTableFormat()));
  QTextCharFormat cell;
  cell.setObjectType(QTextFormat::TableCellObject);
  PutRecord(out, stream::rtFormat, FormatRecord(cell));
  TByteWriter props;
  props.PutVarint(2);
  props.PutVarint(0);
  for (double v : {4.0, 40.0, -1.0, -1.0}) props.PutDouble(v);
  props.PutByte(0);
  props.PutString(QString());
  PutRecord(out, stream::rtDocument, props.Bytes());
  return out.Bytes();
}

// Writes a block item with no text. The smallest body is this block followed by an end of flow,
// and HandMadeStandardPrefixIsReadable checks that it loads before the hostile cases build on the
// same prefix.
void PutEmptyBlock(TByteWriter& body) {
  body.PutByte(stream::itBlock);
  body.PutVarint(0);
  body.PutVarint(2);
  body.PutVarint(0);
  body.PutVarint(0);
}

QByteArray WithBody(const QByteArray& body) {
  TByteWriter records;
  records.PutRaw(StandardPrefix());
  PutRecord(records, stream::rtBody, body);
  return WithHeaderAndEnd(records.Bytes());
}

TEST(HostileStream, HandMadeStandardPrefixIsReadable) {
  TByteWriter body;
  PutEmptyBlock(body);
  body.PutByte(stream::itEndOfFlow);
  QTextDocument document;
  const auto result = TDocumentStream::Load(WithBody(body.Bytes()), document);
  EXPECT_TRUE(result.Ok) << result.Error.toStdString();
}

TEST(HostileStream, EveryPrefixIsAnError) {
  const QByteArray bytes = SampleStream();
  for (qsizetype size = 1; size < bytes.size(); ++size) {
    QTextDocument document;
    // The target is filled first, so every truncated load must both fail and leave the document's
    // existing text as it was.
    document.setPlainText("unchanged");
    const auto result = TDocumentStream::Load(bytes.left(size), document);
    ASSERT_FALSE(result.Ok) << "prefix of " << size << " bytes was accepted";
    ASSERT_EQ(document.toPlainText(), "unchanged");
  }
}

TEST(HostileStream, ByteFlipsAreCaughtByTheChecksum) {
  const QByteArray bytes = SampleStream();
  // The fixed seed keeps the 300 flip positions the same on every run.
  std::mt19937 random(7);
  for (int i = 0; i < 300; ++i) {
    QByteArray damaged = bytes;
    const auto at = std::uniform_int_distribution<qsizetype>(0, bytes.size() - 1)(random);
    // XOR with a value from 1 to 255 always changes the byte, so every round is a real flip.
    damaged[at] = static_cast<char>(damaged[at] ^ (1 + random() % 255));
    QTextDocument document;
    EXPECT_FALSE(TDocumentStream::Load(damaged, document).Ok) << "flip at " << at;
  }
}

TEST(HostileStream, ByteFlipsBehindTheChecksumGiveErrorOrValidDocument) {
  // Skipping the checksum lets damaged records reach the parser and the builder.
  const QByteArray bytes = SampleStream();
  std::mt19937 random(11);
  int accepted = 0;
  for (int i = 0; i < 400; ++i) {
    QByteArray damaged = bytes;
    // Between one and four bytes are overwritten with random values. A value can equal the old
    // byte, so some rounds change nothing.
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int f = 0; f < flips; ++f) {
      const auto at = std::uniform_int_distribution<qsizetype>(0, bytes.size() - 1)(random);
      damaged[at] = static_cast<char>(random() & 0xFF);
    }
    try {
      // The false argument skips the checksum, so damaged records reach decoding and building.
      // TStreamError is the only failure caught here; any other exception fails the test.
      const stream::TDocumentModel model = stream::DecodeModel(damaged, false);
      QTextDocument document;
      stream::BuildDocument(model, document);
      // Whatever was accepted must save and load again.
      QTextDocument again;
      ASSERT_TRUE(TDocumentStream::Load(TDocumentStream::Save(document), again).Ok);
      ++accepted;
    } catch (const stream::TStreamError&) {
    }
  }
  EXPECT_GT(accepted, 0);  // some flips only change text or values
}

struct THostileCase {
  std::string Name;
  QByteArray Bytes;
};

// All but the last two cases get a correct header and a matching checksum through
// WithHeaderAndEnd, so the reader must reject the content itself rather than the framing.
std::vector<THostileCase> HostileCases() {
  std::vector<THostileCase> cases;
  {
    TByteWriter records;
    records.PutVarint(stream::rtFormat);
    records.PutVarint(std::uint64_t(1) << 62);  // record length far beyond the data
    cases.push_back({"HugeRecordLength", WithHeaderAndEnd(records.Bytes())});
  }
  {
    TByteWriter picture;
    picture.PutString("p");
    picture.PutVarint(std::uint64_t(1) << 40);  // picture bytes far beyond the record
    TByteWriter records;
    PutRecord(records, stream::rtPicture, picture.Bytes());
    cases.push_back({"HugePictureLength", WithHeaderAndEnd(records.Bytes())});
  }
  {
    TByteWriter format;
    format.PutVarint(QTextFormat::CharFormat);
    format.PutVarint(std::uint64_t(1) << 50);  // property count far beyond the record
    TByteWriter records;
    PutRecord(records, stream::rtFormat, format.Bytes());
    cases.push_back({"HugePropertyCount", WithHeaderAndEnd(records.Bytes())});
  }
  {
    TByteWriter body;
    PutEmptyBlock(body);
    body.PutByte(stream::itTable);
    body.PutVarint(3);
    body.PutVarint(100000);
    body.PutVarint(100000);  // ten thousand million cells
    cases.push_back({"HugeTableGrid", WithBody(body.Bytes())});
  }
  {
    TByteWriter body;
    PutEmptyBlock(body);
    body.PutByte(stream::itTable);
    // After the table item come the table format (3, the table entry of the prefix), rows, columns
    // and the cell count. Each cell then gives row, column, row span, column span and format 4,
    // the cell entry.
    body.PutVarint(3);
    body.PutVarint(2);
    body.PutVarint(2);
    body.PutVarint(1);  // one 1x1 cell cannot cover a 2x2 grid
    for (int v : {0, 0, 1, 1, 4}) body.PutVarint(v);
    // This pair is the single cell's own flow, one empty block and its end. The pair after it
    // closes the top-level flow.
    PutEmptyBlock(body);
    body.PutByte(stream::itEndOfFlow);
    PutEmptyBlock(body);
    body.PutByte(stream::itEndOfFlow);
    cases.push_back({"GridNotCovered", WithBody(body.Bytes())});
  }
  {
    // Tables nested far deeper than the reader allows; the stream itself is small.
    TByteWriter body;
    // Each level opens a 1x1 table whose only cell holds the next level. The second loop closes
    // the 5000 cell flows, and the last pair closes the top level.
    const int depth = 5000;
    for (int i = 0; i < depth; ++i) {
      PutEmptyBlock(body);
      body.PutByte(stream::itTable);
      for (int v : {3, 1, 1, 1, 0, 0, 1, 1, 4}) body.PutVarint(v);
    }
    for (int i = 0; i < depth; ++i) {
      PutEmptyBlock(body);
      body.PutByte(stream::itEndOfFlow);
    }
    PutEmptyBlock(body);
    body.PutByte(stream::itEndOfFlow);
    cases.push_back({"DeepTableNesting", WithBody(body.Bytes())});
  }
  {
    TByteWriter body;
    body.PutByte(stream::itBlock);
    body.PutVarint(0);
    body.PutVarint(2);
    body.PutVarint(0);
    body.PutVarint(1);
    body.PutVarint(1);
    body.PutString(QString("a") + QChar(0xFDD0) + "b");  // a frame marker inside text
    body.PutByte(stream::itEndOfFlow);
    cases.push_back({"FrameMarkerInText", WithBody(body.Bytes())});
  }
  {
    TByteWriter body;
    body.PutByte(stream::itBlock);
    body.PutVarint(3);  // a table format used as a block format
    body.PutVarint(0);
    body.PutVarint(0);
    body.PutVarint(0);
    body.PutByte(stream::itEndOfFlow);
    cases.push_back({"FormatOfWrongKind", WithBody(body.Bytes())});
  }
  {
    QTextCharFormat huge;
    huge.setFontPointSize(1.0e5);
    TByteWriter format;
    // The format record is written by hand: a char format with one property, FontPointSize as a
    // double of 100000. The value is out of range rather than malformed.
    format.PutVarint(QTextFormat::CharFormat);
    format.PutVarint(1);
    format.PutVarint(QTextFormat::FontPointSize);
    format.PutByte(stream::vtDouble);
    format.PutDouble(1.0e5);
    TByteWriter records;
    PutRecord(records, stream::rtFormat, format.Bytes());
    cases.push_back({"FontSizeOutOfRange", WithHeaderAndEnd(records.Bytes())});
  }
  {
    TByteWriter records;
    // Type 7 lacks kOptionalRecordBit, so a reader that does not know it has to refuse the stream
    // instead of skipping the record.
    PutRecord(records, 7, QByteArray("x"));  // a required record of a newer version
    cases.push_back({"UnknownRequiredRecord", WithHeaderAndEnd(records.Bytes())});
  }
  {
    QByteArray bytes = SampleStream();
    // Byte 4 follows the 4-byte magic, so raising it announces a major version one above the
    // reader's own.
    bytes[4] = static_cast<char>(stream::kMajorVersion + 1);
    cases.push_back({"NewerMajorVersion", bytes});
  }
  // These bytes have no magic at all.
  cases.push_back({"ForeignBytes", QByteArray("{\\rtf1 not ours}")});
  return cases;
}

class HostileStreamCase : public ::testing::TestWithParam<THostileCase> {};

TEST_P(HostileStreamCase, IsRejectedWithAMessage) {
  QTextDocument document;
  const auto result = TDocumentStream::Load(GetParam().Bytes, document);
  EXPECT_FALSE(result.Ok);
  EXPECT_TRUE(result.Error.startsWith("Damaged document: ")) << result.Error.toStdString();
}

// The lambda names each instance after its case, for example
// Streams/HostileStreamCase.IsRejectedWithAMessage/HugeTableGrid, so every Name must be a valid
// identifier.
INSTANTIATE_TEST_SUITE_P(Streams, HostileStreamCase, ::testing::ValuesIn(HostileCases()),
                         [](const auto& info) { return info.param.Name; });

TEST(HostileStream, LargestAllowedSpanLoads) {
  // One cell spanning the largest grid the reader accepts: bounded work, a valid table.
  const int rows = 400, columns = 250;
  // 400 x 250 is 100000 cells, which must stay within kMaxTableCells so that this grid lies on the
  // accepted side of the limit.
  ASSERT_LE(std::uint64_t(rows) * columns, stream::kMaxTableCells);
  TByteWriter body;
  PutEmptyBlock(body);
  body.PutByte(stream::itTable);
  // Table format 3, a 400x250 grid, and one cell at 0,0 spanning all of it in cell format 4.
  for (int v : {3, rows, columns, 1, 0, 0, rows, columns, 4}) body.PutVarint(v);
  PutEmptyBlock(body);
  body.PutByte(stream::itEndOfFlow);
  PutEmptyBlock(body);
  body.PutByte(stream::itEndOfFlow);
  QTextDocument document;
  const auto result = TDocumentStream::Load(WithBody(body.Bytes()), document);
  ASSERT_TRUE(result.Ok) << result.Error.toStdString();
  ASSERT_EQ(document.rootFrame()->childFrames().size(), 1);
  auto* table = qobject_cast<QTextTable*>(document.rootFrame()->childFrames().first());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->rows(), rows);
  EXPECT_EQ(table->columns(), columns);
  EXPECT_EQ(table->cellAt(0, 0).rowSpan(), rows);
  // The far corner reports the same spans as cell 0,0, which shows that a single cell covers every
  // position of the grid.
  EXPECT_EQ(table->cellAt(rows - 1, columns - 1).rowSpan(), rows);
  EXPECT_EQ(table->cellAt(rows - 1, columns - 1).columnSpan(), columns);
}

TEST(HostileStream, UnknownOptionalRecordIsSkipped) {
  const QByteArray bytes = SampleStream();
  // Insert an optional record of a newer writer just before the end record.
  const stream::TDocumentModel model = stream::DecodeModel(bytes);
  // Re-encoding the decoded model gives the records in the writer's own layout, from which the
  // header and the end record are then cut off.
  QByteArray withExtra = stream::EncodeModel(model);
  const qsizetype endAt = withExtra.size() - 6;  // end record: type, length, 4-byte CRC
  TByteWriter extra;
  PutRecord(extra, stream::kOptionalRecordBit | 3, QByteArray("future data"));
  // The records are the bytes between the kHeaderSize header and the 6-byte end record. The extra
  // record is appended after them, and WithHeaderAndEnd writes a fresh CRC over the result.
  QByteArray records = withExtra.mid(stream::kHeaderSize, endAt - stream::kHeaderSize);
  records.append(extra.Bytes());
  QTextDocument document;
  const auto result = TDocumentStream::Load(WithHeaderAndEnd(records), document);
  ASSERT_TRUE(result.Ok) << result.Error.toStdString();
  // Saving gives back the original bytes, so the unknown record was dropped rather than kept, and
  // nothing else in the document changed.
  EXPECT_EQ(TDocumentStream::Save(document), bytes);
}

}  // namespace
}  // namespace qp
