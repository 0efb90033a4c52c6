// The in-memory form of a native document stream: formats stored once and referenced by index,
// lists, pictures and the frame tree of blocks, runs, tables and frames. The stream reader and
// writer translate bytes to and from this model; the capture and builder translate a
// QTextDocument to and from it. Plain data, used by one thread at a time.
#pragma once

#include <QByteArray>
#include <QSizeF>
#include <QString>
#include <QTextFormat>
#include <cstdint>
#include <memory>
#include <vector>

namespace qp::stream {

inline constexpr std::uint32_t kNoIndex = 0xFFFFFFFFu;

struct TRun {
  std::uint32_t Format = 0;  // character format
  QString Text;              // no paragraph or frame separators
  bool operator==(const TRun&) const = default;
};

struct TBlock {
  std::uint32_t Format = 0;             // block format
  std::uint32_t CharFormat = kNoIndex;  // block character format, none after a frame marker
  std::uint32_t List = kNoIndex;        // list object the block belongs to
  std::vector<TRun> Runs;
  bool operator==(const TBlock&) const = default;
};

struct TFlowItem;

// A frame's content: a block, then any number of (frame, block) pairs.
struct TFlow {
  std::vector<TFlowItem> Items;
  bool operator==(const TFlow&) const;
};

struct TCell {
  std::uint32_t Row = 0, Column = 0, RowSpan = 1, ColumnSpan = 1;
  std::uint32_t Format = 0;  // table cell (character) format without spans
  TFlow Content;
  bool operator==(const TCell&) const = default;
};

struct TTable {
  std::uint32_t Format = 0;  // table format
  std::uint32_t Rows = 0, Columns = 0;
  std::vector<TCell> Cells;  // the cell at the top-left of each span, in row-major order
  bool operator==(const TTable&) const = default;
};

struct TFrame {
  std::uint32_t Format = 0;  // frame format
  TFlow Content;
  bool operator==(const TFrame&) const = default;
};

struct TFlowItem {
  enum class TKind { Block, Table, Frame } Kind = TKind::Block;
  TBlock Block;
  std::unique_ptr<TTable> Table;
  std::unique_ptr<TFrame> Frame;
  bool operator==(const TFlowItem& other) const;
};

struct TPicture {
  QString Name;
  QByteArray Bytes;
  bool operator==(const TPicture&) const = default;
};

struct TDocumentProperties {
  std::uint32_t RootFrameFormat = 0;
  std::uint32_t DefaultFont = kNoIndex;  // a character format holding the font
  double DocumentMargin = 4;
  double IndentWidth = 40;
  QSizeF PageSize;
  bool UseDesignMetrics = false;
  QString Title;
  bool operator==(const TDocumentProperties&) const = default;
};

struct TDocumentModel {
  std::vector<QTextFormat> Formats;
  std::vector<std::uint32_t> Lists;  // list format index of each list
  std::vector<TPicture> Pictures;
  TDocumentProperties Properties;
  TFlow Body;
  bool operator==(const TDocumentModel&) const = default;
};

}  // namespace qp::stream
