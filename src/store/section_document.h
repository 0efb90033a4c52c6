// TSectionDocuments: a section's document (`Data`), caret (`CP`) and scroll (`SP`) by the
// section's `Tag`, and the save point that writes them together with the notebook state (row 1
// of "config": `RecNo`, `Modified`, `Splitter`). Owned by the notebook (TNotebook::Documents).
//
// Invariants:
//   1. Every save point is ONE engine transaction and ONE durable commit; on any error it is
//      rolled back and nothing of it stays in the file.
//   2. Caret and scroll of a section left without edits (KeepPosition) are only remembered: they
//      are written inside the next commit of any kind - a save point, a section-tree operation,
//      the closing of the notebook - so a plain switch writes nothing and costs no sync. A crash
//      can lose only such kept positions.
//   3. In read-only mode nothing is written; a save point is refused.
//   4. A document is stored exactly as given: the store never rebuilds document bytes.
//   5. A section whose `Data` could not be read or decoded is never written by the store (no
//      document, caret or scroll) until a read of it succeeds again, so damaged bytes stay as
//      they are for a repair.
//   6. The store shows no message and changes no mode: it reports, and the caller decides
//      (message 10 and read-only mode for a failed write, 13 for a failed read, 14 for a lost
//      file through TNotebook::CheckDatabaseLost).
// Main thread only.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

class QTextDocument;

namespace qp {

class TNotebook;

enum class TDocumentStatus {
  Ok,
  NotOpen,      // no notebook open (or the data table closed)
  NoSection,    // no section with that tag
  ReadOnly,     // read-only mode: nothing written
  ReadFailed,   // `Data` could not be read (engine error such as a CRC error) or decoded
  Damaged,      // refused: the section's `Data` failed to read and is kept untouched
  WriteFailed,  // engine error while writing: rolled back, the file as before
  Lost,         // the notebook file is gone or replaced (the caller shows 14)
};

// The outcome of a read or a save point.
struct TDocumentResult {
  TDocumentStatus Status = TDocumentStatus::NotOpen;
  QString Error;  // the engine's or the decoder's text; empty when Ok
  bool Ok() const { return Status == TDocumentStatus::Ok; }
};

// What ReadDocument copies out of the section's row.
struct TDocumentRead : TDocumentResult {
  QByteArray Data;   // the stored document stream (empty: an empty document)
  int32_t CP = 0;    // linear caret position
  int32_t SP = 0;    // vertical scroll position in pixels
  bool Att = false;  // the section has attachments
  int32_t Idx = 0;   // the section's row (the data table's current row after the read)
};

struct TCaretScroll {
  int32_t CP = 0;
  int32_t SP = 0;
};

// The notebook state of the config row. `Modified` is set to now by the save point.
struct TNotebookState {
  int32_t RecNo = 0;     // the focused section's row, 0 when none
  int32_t Splitter = 0;  // width of the tree docking area
};

// One save point: any of the section's document and position, and the notebook state. The kept
// positions of other sections are written with it.
struct TSavePoint {
  int32_t Tag = 0;                       // the section written; 0: no section
  std::optional<QByteArray> Data;        // the document stream to store as it is
  std::optional<TCaretScroll> Position;  // caret and scroll to store
  std::optional<TNotebookState> State;   // the config row
};

class TSectionDocuments {
 public:
  explicit TSectionDocuments(TNotebook& notebook);
  TSectionDocuments(const TSectionDocuments&) = delete;
  TSectionDocuments& operator=(const TSectionDocuments&) = delete;

  // Positions the data table on the section's row and copies `Data` (in one read; the BLOB
  // stream is open only for the copy), `CP`, `SP` and `Att`; a position kept and not yet
  // written is given instead of the stored one. Engine errors give ReadFailed (or Lost when the
  // file is gone).
  TDocumentRead ReadDocument(int32_t tag);
  // ReadDocument, then the bytes decoded into `document`; bytes that do not decode give
  // ReadFailed with the decoder's text (the document is then left as it was).
  TDocumentRead LoadDocument(int32_t tag, QTextDocument& document);

  // Remembers caret and scroll of a section left without edits; written with the next commit.
  // Ignored in read-only mode and for a damaged section.
  void KeepPosition(int32_t tag, int32_t cp, int32_t sp);
  bool HasKeptPositions() const { return !FKept.empty(); }

  // The save point: one transaction and one durable commit with everything `point` names plus
  // the kept positions. With nothing to write it writes nothing and returns Ok.
  TDocumentResult Save(const TSavePoint& point);
  // Writes the kept positions alone (closing); Ok when there were none.
  TDocumentResult WriteKeptPositions();

  // Whether the section's `Data` failed to read (and is kept untouched).
  bool IsDamaged(int32_t tag) const { return FDamaged.count(tag) != 0; }
  // For a caller that decodes the bytes of ReadDocument itself: they did not decode, so the
  // section is kept untouched as after a failed read (until a later read succeeds).
  void MarkDamaged(int32_t tag) { FDamaged.insert(tag); }

  // For the notebook and the section tree: writes the kept positions inside the transaction
  // the caller started (raises on an engine error; rows of tags no longer in the tree are
  // skipped), and forgets them once the caller's commit succeeded.
  void WriteKeptInTransaction();
  void KeptCommitted();
  // Drops everything remembered about the open notebook (closing, a lost file).
  void Forget();

 private:
  TDocumentResult Failure(TDocumentStatus status, const QString& error) const;
  // Positions the data table on the row of `tag`; false when there is none.
  bool GotoSection(int32_t tag, int32_t* idx);

  TNotebook& FNotebook;
  std::map<int32_t, TCaretScroll> FKept;  // by tag
  std::set<int32_t> FDamaged;             // tags whose Data failed to read
};

}  // namespace qp
