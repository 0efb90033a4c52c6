/*
 * Turns a parsed RTF content tree into a QTextDocument. BuildDocument clears the target and runs
 * TBuilder, which first registers every picture's bytes as an image resource and then writes the
 * body through one QTextCursor. Flow writes paragraphs, their runs and list membership, and hands
 * table items to Table. Table lays cells on a column grid with Place, resolves vertical merges,
 * inserts and formats a QTextTable, and calls Flow again for each cell's content, so nesting
 * recurses. The builder's list pointers, cell count and warning list are shared by all of these
 * calls, including the ones inside table cells.
 */
#include <QTextCursor>
#include <QTextList>
#include <QTextTable>
#include <QUrl>
#include <algorithm>
#include <map>

#include "document/stream_format.h"
#include "export/rtf/rtf_content.h"
#include "export/rtf/rtf_units.h"

namespace qp::rtf {
namespace {

// Above this many distinct cell boundaries, a table's cells are placed one per column by their
// index instead of by their boundaries.
constexpr int kMaxColumns = 1000;
// Width in twips given to a cell that has no \cellx definition, measured from the previous cell's
// right edge.
constexpr int kDefaultCellTwips = 1440;

// One cell of a row placed on the table grid.
struct TPlaced {
  // Points into the content tree's row, so the tree must outlive the placed rows.
  const TCellNode* Node = nullptr;
  TCellDef Def;
  // Column is the cell's first grid column; ColumnSpan and RowSpan count grid columns and rows.
  int Column = 0, ColumnSpan = 1, RowSpan = 1;
  bool Covered = false;  // continues a vertical merge from above
};

class TBuilder {
 public:
  // FLists holds one entry per list definition, all null until a paragraph first uses that list.
  TBuilder(const TDocumentContent& content, QTextDocument& document, QStringList& warnings)
      : FContent(content),
        FDocument(document),
        FWarnings(warnings),
        FLists(content.Lists.size(), nullptr) {}

  void Build() {
    // Each picture is stored under its name as a URL before any text is written.
    for (const TPictureItem& picture : FContent.Pictures)
      FDocument.addResource(QTextDocument::ImageResource, QUrl(picture.Name), picture.Bytes);
    QTextCursor cursor(&FDocument);
    Flow(FContent.Body, cursor);
  }

 private:
  // Keeps each message once, so a condition hit by many tables or cells is reported a single time.
  void Warn(const QString& warning) {
    if (!FWarnings.contains(warning)) FWarnings.append(warning);
  }

  // The first paragraph reuses the cursor's current block, which is the document start, a cell's
  // first block or the block after a table; later paragraphs insert a new block. Each list index
  // maps to one QTextList for the whole build, so its paragraphs join the same list even across
  // tables and cells.
  void Flow(const TContent& content, QTextCursor& cursor) {
    bool fresh = true;  // the cursor's block is empty and unused
    for (const TContentItem& item : content.Items) {
      if (item.Table) {
        // A false result means nothing was inserted, so the cursor block keeps its state.
        if (Table(*item.Table, cursor)) fresh = true;
        continue;
      }
      const TParagraph& paragraph = item.Paragraph;
      if (fresh)
        cursor.setBlockFormat(paragraph.Format);
      else
        cursor.insertBlock(paragraph.Format, QTextCharFormat());
      fresh = false;
      for (const TRunItem& run : paragraph.Runs) cursor.insertText(run.Text, run.Format);
      // A negative or out-of-range list index leaves the paragraph outside any list.
      if (paragraph.List >= 0 && size_t(paragraph.List) < FLists.size()) {
        QTextList*& list = FLists[paragraph.List];
        if (list) {
          list->add(cursor.block());
        } else {
          QTextListFormat format;
          format.setStyle(FContent.Lists[paragraph.List].Style);
          format.setIndent(FContent.Lists[paragraph.List].Indent);
          // The first paragraph of a list creates it with the definition's style and indent; later
          // paragraphs are added to it.
          list = cursor.createList(format);
        }
      }
    }
  }

  // Places each row's cells on a grid made of every cell boundary of the table.
  std::vector<std::vector<TPlaced>> Place(const TTableNode& table, int& columns) {
    // First pass: each row's cells get a right edge, and those edges are collected for the whole
    // table.
    std::vector<std::vector<TPlaced>> rows;
    std::vector<int> bounds;
    for (const TRowNode& row : table.Rows) {
      std::vector<TPlaced> placed;
      int previous = INT_MIN;
      for (size_t i = 0; i < row.Cells.size(); ++i) {
        TCellDef def = i < row.Def.Cells.size() ? row.Def.Cells[i] : TCellDef{};
        if (i >= row.Def.Cells.size())
          def.Right = (previous == INT_MIN ? 0 : previous) + kDefaultCellTwips;
        // Right edges are forced to rise strictly within a row: edges 2000 then 1500 become 2000
        // then 2001.
        def.Right = std::max(def.Right, previous == INT_MIN ? def.Right : previous + 1);
        previous = def.Right;
        // A horizontally merged first cell has nothing before it, so it stays as a cell of its
        // own.
        if (def.HorizontalMerged && !placed.empty()) {
          placed.back().Def.Right = def.Right;  // the merged cell widens the one before it
          continue;
        }
        placed.push_back({&row.Cells[i], def});
      }
      for (const TPlaced& cell : placed) bounds.push_back(cell.Def.Right);
      rows.push_back(std::move(placed));
    }
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    // Sorting and removing duplicates leaves one grid column per distinct edge; too many of them
    // switches to index placement.
    const bool byIndex = bounds.size() > size_t(kMaxColumns);
    if (byIndex) Warn(QStringLiteral("A table had too many columns; its cells were lined up."));
    columns = 0;
    for (auto& row : rows) {
      int previousEnd = -1;
      for (size_t i = 0; i < row.size(); ++i) {
        TPlaced& cell = row[i];
        if (byIndex) {
          cell.Column = int(i);
          cell.ColumnSpan = 1;
        } else {
          // lower_bound finds the cell's own edge, which is always in bounds. With bounds {1000,
          // 2000, 3000}, edges 1000 and 3000 give Column 0 span 1, then Column 1 span 2; edges
          // 2000 and 3000 give Column 0 span 2, then Column 2 span 1.
          const int end =
              int(std::lower_bound(bounds.begin(), bounds.end(), cell.Def.Right) - bounds.begin());
          cell.Column = previousEnd + 1;
          cell.ColumnSpan = std::max(1, end - previousEnd);
          previousEnd = cell.Column + cell.ColumnSpan - 1;
        }
      }
      // Under index placement, each row is cut to kMaxColumns cells so the grid width stays within
      // the limit.
      if (byIndex && row.size() > size_t(kMaxColumns)) row.resize(kMaxColumns);
      if (!row.empty()) columns = std::max(columns, row.back().Column + row.back().ColumnSpan);
    }
    // Kept for the width constraints in Table; it is empty under index placement, which turns
    // those constraints off.
    FColumnBounds = byIndex ? std::vector<int>() : bounds;
    return rows;
  }

  // Returns true when a table was inserted (the cursor then stands in the block after it).
  bool Table(const TTableNode& node, QTextCursor& cursor) {
    int columns = 0;
    std::vector<std::vector<TPlaced>> rows = Place(node, columns);
    // No row had a cell, so no table is inserted.
    if (columns == 0) return false;
    // Rows past the native stream's cell limits are left out.
    size_t keep = 0;
    // Each kept row counts as a full grid row, because the inserted table has every cell. FCells
    // is the running total for the whole document, nested tables included.
    while (keep < rows.size() && (keep + 1) * size_t(columns) <= stream::kMaxTableCells &&
           FCells + (keep + 1) * size_t(columns) <= stream::kMaxDocumentCells)
      ++keep;
    if (keep < rows.size()) {
      Warn(QStringLiteral("A table was too large; its last rows were left out."));
      rows.resize(keep);
    }
    if (rows.empty()) return false;
    // This is counted before the cells are filled, so tables nested inside cells draw on what is
    // left.
    FCells += rows.size() * size_t(columns);
    // Vertical merges: a merged cell continues the open span above it at the same columns.
    std::map<int, TPlaced*> open;  // start column -> top cell of an open vertical span
    // The top cell's RowSpan grows for each merged cell below it. A merged cell joins only a span
    // that starts at the same column and has the same width; otherwise it stays a plain cell. A
    // span closes at the first row that does not continue it, because only continued or new spans
    // move into next. The pointers stay valid because rows is not resized after this loop.
    for (auto& row : rows) {
      std::map<int, TPlaced*> next;
      for (TPlaced& cell : row) {
        auto above = open.find(cell.Column);
        if (cell.Def.VerticalMerged && above != open.end() &&
            above->second->ColumnSpan == cell.ColumnSpan) {
          cell.Covered = true;
          ++above->second->RowSpan;
          next[cell.Column] = above->second;
        } else if (cell.Def.VerticalFirst) {
          next[cell.Column] = &cell;
        }
      }
      open = std::move(next);
    }

    QTextTableFormat format;
    format.setBorder(0);
    int border = -1;
    QColor borderColor;
    // The widest border of any row, including rows left out above, is used for the whole table
    // with that row's colour; -1 means no row set a border.
    for (const TRowNode& row : node.Rows)
      if (row.Def.BorderTwips > border) {
        border = row.Def.BorderTwips;
        borderColor = row.Def.BorderColor;
      }
    if (border >= 0) {
      // A border given with zero width still draws a line at least one pixel wide.
      format.setBorder(std::max(1.0, TwipsToPixels(border)));
      format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
      format.setBorderBrush(borderColor.isValid() ? borderColor : QColor(Qt::black));
      format.setBorderCollapse(true);
    }
    // Cell padding and table alignment come from the first row only.
    if (!node.Rows.empty() && node.Rows.front().Def.GapTwips >= 0)
      format.setCellPadding(TwipsToPixels(node.Rows.front().Def.GapTwips));
    if (!node.Rows.empty() && node.Rows.front().Def.Align)
      format.setAlignment(node.Rows.front().Def.Align);
    // Widths are the gaps between consecutive edges, starting at 0: bounds {1000, 2500} give 1000
    // and 1500 twips. This uses FColumnBounds before the cells are filled, because nested tables
    // overwrite it through Place.
    if (FColumnBounds.size() == size_t(columns)) {
      QList<QTextLength> widths;
      int left = 0;
      for (int bound : FColumnBounds) {
        widths.append(QTextLength(QTextLength::FixedLength, TwipsToPixels(bound - left)));
        left = bound;
      }
      format.setColumnWidthConstraints(widths);
    }
    QTextTable* table = cursor.insertTable(int(rows.size()), columns, format);
    // Merges run before the cells are formatted and filled, so cellAt on a span's top-left
    // position returns the merged cell.
    for (size_t r = 0; r < rows.size(); ++r)
      for (const TPlaced& cell : rows[r])
        if (!cell.Covered && (cell.RowSpan > 1 || cell.ColumnSpan > 1))
          table->mergeCells(int(r), cell.Column, cell.RowSpan, cell.ColumnSpan);
    for (size_t r = 0; r < rows.size(); ++r)
      for (const TPlaced& cell : rows[r]) {
        if (cell.Covered) continue;
        QTextTableCell target = table->cellAt(int(r), cell.Column);
        if (cell.Def.Background.isValid() || cell.Def.VerticalAlign) {
          QTextTableCellFormat cellFormat = target.format().toTableCellFormat();
          if (cell.Def.Background.isValid()) cellFormat.setBackground(cell.Def.Background);
          if (cell.Def.VerticalAlign)
            cellFormat.setVerticalAlignment(
                cell.Def.VerticalAlign == Qt::AlignVCenter  ? QTextCharFormat::AlignMiddle
                : cell.Def.VerticalAlign == Qt::AlignBottom ? QTextCharFormat::AlignBottom
                                                            : QTextCharFormat::AlignTop);
          target.setFormat(cellFormat);
        }
        QTextCursor inCell = target.firstCursorPosition();
        // The cell's content is written with the same builder, so lists, the cell count and
        // warnings carry over.
        Flow(cell.Node->Content, inCell);
      }
    // One past the table's last position is the empty block after the table, so the next paragraph
    // reuses it.
    cursor.setPosition(table->lastPosition() + 1);
    return true;
  }

  const TDocumentContent& FContent;
  QTextDocument& FDocument;
  QStringList& FWarnings;
  std::vector<QTextList*> FLists;
  std::vector<int> FColumnBounds;
  size_t FCells = 0;
};

}  // namespace

void BuildDocument(const TDocumentContent& content, QTextDocument& document,
                   QStringList& warnings) {
  // Existing content is cleared first so the body is built into an empty document.
  document.clear();
  TBuilder(content, document, warnings).Build();
  // The title, page setup and page colour are set only when the content has them, after the body
  // is written.
  if (!content.Title.isEmpty())
    document.setMetaInformation(QTextDocument::DocumentTitle, content.Title);
  if (content.Page) SetPageSetup(document, *content.Page);
  if (content.PageColor.isValid()) SetPageColor(document, content.PageColor);
}

}  // namespace qp::rtf
