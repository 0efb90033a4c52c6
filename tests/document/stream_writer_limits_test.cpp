// The stream writer refuses documents the reader would refuse, so nothing is saved that cannot
// be loaded again: tables nested one level deeper than the reader allows, and a model whose
// cells do not cover their grid.
#include <gtest/gtest.h>

#include <QTextCursor>
#include <QTextTable>

#include "document/byte_io.h"
#include "document/document_capture.h"
#include "document/document_stream.h"
#include "document/stream_codec.h"
#include "document/stream_format.h"

namespace qp {
namespace {

// Tables inside tables, `depth` levels, each a 1x1 table in the cell of the one above.
std::unique_ptr<QTextDocument> NestedTables(int depth) {
  auto document = std::make_unique<QTextDocument>();
  QTextCursor cursor(document.get());
  cursor.insertText("top");
  for (int level = 0; level < depth; ++level) {
    QTextTable* table = cursor.insertTable(1, 1);
    cursor = table->cellAt(0, 0).firstCursorPosition();
  }
  cursor.insertText("bottom");
  return document;
}

TEST(StreamWriterLimits, DeepestAllowedNestingSavesAndLoads) {
  const auto document = NestedTables(stream::kMaxNestingDepth);
  const QByteArray bytes = TDocumentStream::Save(*document);
  QTextDocument loaded;
  ASSERT_TRUE(TDocumentStream::Load(bytes, loaded).Ok);
  EXPECT_EQ(loaded.toPlainText(), document->toPlainText());
}

TEST(StreamWriterLimits, OneLevelTooDeepIsRefused) {
  const auto document = NestedTables(stream::kMaxNestingDepth + 1);
  EXPECT_THROW(TDocumentStream::Save(*document), stream::TStreamError);
}

TEST(StreamWriterLimits, UncoveredGridIsRefused) {
  stream::TDocumentModel model = stream::CaptureDocument(*NestedTables(1));
  ASSERT_EQ(model.Body.Items.size(), 3u);
  stream::TTable& table = *model.Body.Items[1].Table;
  table.Columns = 2;  // the one cell no longer covers the grid
  EXPECT_THROW(stream::EncodeModel(model), stream::TStreamError);
  table.Columns = 1;
  EXPECT_NO_THROW(stream::EncodeModel(model));
}

}  // namespace
}  // namespace qp
