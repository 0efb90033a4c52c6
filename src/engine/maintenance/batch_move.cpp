// TVDBTable::BatchMove: the records of a source table moved into this table.
//
//   1. The source is opened. When this table does not exist, or the move is bmtCopy, it is
//      created with the source's field and index definitions (bmtCopy replaces an existing one).
//   2. The index that tells equal records: the one named; else this table's primary index; else
//      an index on every field the two tables share (ascending, case-sensitive), found among
//      this table's indexes or created.
//   3. For every source record (progress record number / record count x 100 through
//      OnBatchMoveProgress, whose handler may stop the move) the key is looked up, except for
//      bmtCopy, and the mode decides:
//         mode             key found   key not found
//         bmtAppend        -           insert
//         bmtAppendUpdate  update      insert
//         bmtCopy          insert      insert
//         bmtDelete        delete      -
//         bmtUpdate        update      -
//         bmtSynchronize   update      insert
//      Values are copied by field name; BLOB values stream from field to field.
// The changes are committed in batches (inside a transaction of the caller, with it).
#include <cmath>

#include "engine/base/native_errors.h"
#include "engine/interface/database.h"
#include "engine/interface/interface_errors.h"
#include "engine/interface/table.h"
#include "engine/table/table_data.h"

namespace vdb {

namespace {

constexpr int64_t kMoveBatchRecords = 1000;
const char kCreatedIndexName[] = "BatchMoveKey";

// Copies every field of `from`'s current record into the same-named field of `to` (inserting
// or editing).
void CopyFieldsByName(TVDBTable& from, TVDBTable& to) {
  for (int i = 0; i < from.FieldCount(); ++i) {
    TVDBField& in = from.Fields(i);
    TVDBField* out = to.FindField(in.FieldName());
    if (!out) continue;
    const bool inBlob = in.DataType() == ftBlob || in.DataType() == ftMemo ||
                        in.DataType() == ftWideMemo || in.DataType() == ftGraphic;
    const bool outBlob = out->DataType() == ftBlob || out->DataType() == ftMemo ||
                         out->DataType() == ftWideMemo || out->DataType() == ftGraphic;
    if (in.IsNull()) {
      out->Clear();
    } else if (inBlob && outBlob) {
      const std::unique_ptr<TVDBBlobStream> reader = from.CreateBlobStream(in, bomRead);
      const std::unique_ptr<TVDBBlobStream> writer = to.CreateBlobStream(*out, bomWrite);
      std::vector<char> buffer(64 * 1024);
      for (size_t n; (n = reader->Read(buffer.data(), buffer.size())) > 0;)
        writer->Write(buffer.data(), n);
      writer->Close();
    } else {
      out->SetValue(in.Value());
    }
  }
}

bool SameColumns(const TVDBIndexDef& index, const std::vector<std::string>& fields) {
  if (index.Columns.size() != fields.size()) return false;
  for (size_t i = 0; i < fields.size(); ++i) {
    const TVDBIndexColumn& c = index.Columns[i];
    if (c.Descending || c.CaseInsensitive ||
        UpperObjectName(c.FieldName) != UpperObjectName(fields[i]))
      return false;
  }
  return true;
}

}  // namespace

void TVDBTable::BatchMove(TVDBTable& source, TVDBBatchMoveType moveType,
                          const std::string& dstTableIndexNameToIdentifyEqualRecords) {
  if (&source == this)
    throw MakeException(errors::kInvalidArguments,
                        "Cannot move the records of table '%s' into itself", {FTableName});
  const bool sourceWasActive = source.Active();
  source.Open();
  const bool wasActive = Active();
  const std::string formerIndex = FIndexName;
  Close();
  struct TRestore {
    TVDBTable& Source;
    bool SourceWasActive;
    TVDBTable& Target;
    bool WasActive;
    std::string Index;
    ~TRestore() {
      try {
        Target.Close();
        Target.FIndexName = Index;
        if (WasActive) Target.Open();
        if (!SourceWasActive) Source.Close();
      } catch (...) {
      }
    }
  } restore{source, sourceWasActive, *this, wasActive, formerIndex};

  // 1. The destination.
  TVDBDatabase& db = ResolveDatabase();
  TVDBDiskTableData& in = source.TableData();
  if (moveType == bmtCopy || !db.TableExists(FTableName)) {
    if (db.TableExists(FTableName)) DeleteTable();
    const TVDBAdvFieldDefs fields = FAdvFieldDefs;
    const TVDBAdvIndexDefs indexes = FAdvIndexDefs;
    FAdvFieldDefs = AdvFieldDefsOf(in.Fields().Fields(), in.Constraints().Defs());
    FAdvIndexDefs = AdvIndexDefsOf(in.Indexes().Defs());
    try {
      CreateTable();
    } catch (...) {
      FAdvFieldDefs = fields;
      FAdvIndexDefs = indexes;
      throw;
    }
    FAdvFieldDefs = fields;
    FAdvIndexDefs = indexes;
  }

  // 2. The index of equal records.
  FIndexName.clear();
  Open();
  std::string indexName = dstTableIndexNameToIdentifyEqualRecords;
  if (indexName.empty() && moveType != bmtCopy) {
    const TVDBIndexDefs& indexes = TableData().Indexes().Defs();
    for (int i = 0; i < indexes.Count() && indexName.empty(); ++i)
      if (indexes[i].Primary) indexName = indexes[i].Name;
    if (indexName.empty()) {
      std::vector<std::string> shared;
      for (int i = 0; i < FieldCount(); ++i) {
        TVDBField& f = Fields(i);
        if (f.DataType() == ftBlob || f.DataType() == ftMemo || f.DataType() == ftWideMemo ||
            f.DataType() == ftGraphic)
          continue;
        if (source.FindField(f.FieldName())) shared.push_back(f.FieldName());
      }
      if (shared.empty())
        throw MakeException(errors::kBatchMoveNoSharedFields,
                            "Cannot move records from table '%s' into table '%s': they share no "
                            "field that can be indexed",
                            {source.TableName(), FTableName});
      for (int i = 0; i < indexes.Count() && indexName.empty(); ++i)
        if (SameColumns(indexes[i], shared)) indexName = indexes[i].Name;
      if (indexName.empty()) {
        std::string list;
        for (const std::string& name : shared) list += (list.empty() ? "" : ";") + name;
        indexName = kCreatedIndexName;
        for (int n = 2; TableData().Indexes().Defs().IndexOf(indexName) >= 0; ++n)
          indexName = kCreatedIndexName + std::to_string(n);
        AddIndex(indexName, list);
      }
    }
  }
  if (!indexName.empty()) SetIndexName(indexName);
  std::vector<std::string> keyFields;
  if (!indexName.empty()) {
    const TVDBIndexDefs& indexes = TableData().Indexes().Defs();
    const TVDBIndexDef& index = indexes[indexes.IndexOf(indexName)];
    for (const TVDBIndexColumn& c : index.Columns) keyFields.push_back(c.FieldName);
  }

  // 3. The records.
  const bool ownTransaction = !db.InTransaction();
  const int64_t count = source.RecordCount();
  int64_t recordNo = 0;
  int64_t batch = 0;
  if (ownTransaction) db.StartTransaction();
  try {
    for (source.First(); !source.Eof(); source.Next()) {
      ++recordNo;
      bool go = true;
      if (OnBatchMoveProgress)
        OnBatchMoveProgress(
            *this, std::lround(static_cast<double>(recordNo) * 100 / static_cast<double>(count)),
            go);
      if (!go) break;
      bool found = false;
      if (moveType != bmtCopy) {
        std::vector<TVDBVariant> key;
        for (const std::string& name : keyFields) {
          TVDBField* f = source.FindField(name);
          key.push_back(f ? f->Value() : TVDBVariant::Null());
        }
        found = FindKey(key);
      }
      const bool insert =
          moveType == bmtCopy || (!found && (moveType == bmtAppend || moveType == bmtAppendUpdate ||
                                             moveType == bmtSynchronize));
      const bool update = found && (moveType == bmtAppendUpdate || moveType == bmtUpdate ||
                                    moveType == bmtSynchronize);
      if (insert || update) {
        if (insert)
          Append();
        else
          Edit();
        try {
          CopyFieldsByName(source, *this);
          Post();
        } catch (...) {
          Cancel();
          throw;
        }
      } else if (found && moveType == bmtDelete) {
        Delete();
      } else {
        continue;
      }
      if (ownTransaction && ++batch >= kMoveBatchRecords) {
        db.Commit(false);
        db.StartTransaction();
        batch = 0;
      }
    }
    if (ownTransaction) db.Commit(true);
  } catch (...) {
    try {
      if (ownTransaction && db.InTransaction()) db.Rollback();
    } catch (...) {
    }
    throw;
  }
}

}  // namespace vdb
