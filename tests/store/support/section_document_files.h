// Helpers of the section-document tests: a notebook of a few sections with stored documents,
// the documents, positions and config row of a file as text, and English-like document bytes.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <string>

#include "engine/interface/blob_stream.h"
#include "store/notebook.h"
#include "store/section_document.h"
#include "store_fixture.h"
#include "support/fault_file_system.h"
#include "support/section_tree_files.h"

namespace qp::test {

// `size` bytes of text that compresses like a document does, different for each `seed`.
inline QByteArray DocumentBytes(int seed, int size) {
  static const char* const kWords[] = {"the",  "notebook", "keeps",   "every", "word",
                                       "of",   "section",  "caret",   "and",   "scroll",
                                       "save", "point",    "history", "back",  "forward"};
  QByteArray bytes;
  uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
  while (bytes.size() < size) {
    x = x * 1103515245u + 12345u;
    bytes += kWords[(x >> 16) % 15];
    bytes += (x >> 8) % 11 == 0 ? ". " : " ";
  }
  bytes.truncate(size);
  return bytes;
}

// A new notebook `file` with top-level sections of tags 1..`count`; section k holds
// DocumentBytes(k, size) with CP k, SP 10k; config RecNo 1, Splitter 150.
inline void MakeDocumentNotebook(vdb::test::TFaultFileSystem& fs, const QString& file, int count,
                                 int size) {
  TNotebookFixture f(&fs);
  ASSERT_TRUE(f.Notebook.NewNotebook(file));
  std::vector<TSectionRow> rows;
  for (int k = 1; k <= count; ++k) rows.push_back(MakeRow(1, k));
  WriteRows(f.Notebook, Numbered(rows));
  f.Notebook.CloseNotebook();
  ASSERT_TRUE(f.Notebook.OpenNotebook(file));
  TSectionDocuments& docs = f.Notebook.Documents();
  for (int k = 1; k <= count; ++k) {
    TSavePoint point;
    point.Tag = k;
    point.Data = DocumentBytes(k, size);
    point.Position = TCaretScroll{k, 10 * k};
    if (k == count) point.State = TNotebookState{1, 150};
    ASSERT_TRUE(docs.Save(point).Ok());
  }
  f.Notebook.CloseNotebook();
}

// Every section's tag, document checksum and size, CP and SP, and the config row's RecNo and
// Splitter, read through a database object of its own (writable, so an interrupted commit is
// restored first).
inline std::string DocumentState(vdb::test::TFaultFileSystem& fs, const std::string& file) {
  auto db = OpenDatabase(fs, file);
  auto data = OpenTable(*db, "data", "Primary");
  auto config = OpenTable(*db, "config");
  std::string out;
  for (data->First(); !data->Eof(); data->Next()) {
    QByteArray bytes;
    {
      auto stream = data->CreateBlobStream(data->FieldByName("Data"), vdb::bomRead);
      bytes.resize(static_cast<qsizetype>(stream->GetSize()));
      stream->Read(bytes.data(), static_cast<size_t>(bytes.size()));
    }
    out += std::to_string(data->FieldByName("Tag").AsInteger()) + ":" +
           std::to_string(qHash(bytes)) + "/" + std::to_string(bytes.size()) + "@" +
           std::to_string(data->FieldByName("CP").AsInteger()) + "," +
           std::to_string(data->FieldByName("SP").AsInteger()) + " ";
  }
  config->First();
  out += "config " + std::to_string(config->FieldByName("RecNo").AsInteger()) + "," +
         std::to_string(config->FieldByName("Splitter").AsInteger());
  return out;
}

}  // namespace qp::test
