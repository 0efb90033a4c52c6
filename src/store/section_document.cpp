// Reading a section's document and position, kept positions and the save point. A save point
// runs in the section tree's writer, which starts the transaction, rolls it back when anything
// raises and commits durably, so a save point and a tree operation share one commit path.
#include "store/section_document.h"

#include <QTextDocument>
#include <exception>
#include <vector>

#include "document/document_stream.h"
#include "engine/interface/blob_stream.h"
#include "engine/interface/database.h"
#include "engine/interface/table.h"
#include "engine/types/date_time.h"
#include "store/notebook.h"
#include "store/quietly.h"
#include "store/section_tree.h"
#include "store/section_tree_writer.h"

namespace qp {

namespace {

vdb::TVDBVariant Key(int32_t idx) { return vdb::TVDBVariant::Integer(vdb::bftSignedInt32, idx); }

int32_t IntegerOf(vdb::TVDBTable& table, const char* name) {
  vdb::TVDBField* f = table.FindField(name);
  return f && !f->IsNull() ? f->AsInteger() : 0;
}

void WritePosition(vdb::TVDBTable& data, const TCaretScroll& position) {
  data.FieldByName("CP").SetAsInteger(position.CP);
  data.FieldByName("SP").SetAsInteger(position.SP);
}

}  // namespace

TSectionDocuments::TSectionDocuments(TNotebook& notebook) : FNotebook(notebook) {}

TDocumentResult TSectionDocuments::Failure(TDocumentStatus status, const QString& error) const {
  return {status, error};
}

bool TSectionDocuments::GotoSection(int32_t tag, int32_t* idx) {
  const int32_t at = FNotebook.Tree().IdxOfTag(tag);
  if (tag <= 0 || at == 0) return false;
  vdb::TVDBTable& data = FNotebook.DataTable();
  if (!data.FindKey({Key(at)})) return false;
  // The mirror and the table agree on positions between operations; a row that carries
  // another tag means they do not, and nothing of it is touched.
  if (data.FindField("Tag") && IntegerOf(data, "Tag") != tag) return false;
  if (idx) *idx = at;
  return true;
}

TDocumentRead TSectionDocuments::ReadDocument(int32_t tag) {
  TDocumentRead read;
  if (!FNotebook.Connected() || !FNotebook.IsOpen()) return read;
  vdb::TVDBTable& data = FNotebook.DataTable();
  try {
    if (!GotoSection(tag, &read.Idx)) {
      read.Status = TDocumentStatus::NoSection;
      return read;
    }
    {
      // One read of the whole value; the stream goes away right after the copy.
      std::unique_ptr<vdb::TVDBBlobStream> stream =
          data.CreateBlobStream(data.FieldByName("Data"), vdb::bomRead);
      const int64_t size = stream->GetSize();
      read.Data.resize(static_cast<qsizetype>(size));
      if (size > 0 &&
          stream->Read(read.Data.data(), static_cast<size_t>(size)) != static_cast<size_t>(size))
        throw std::runtime_error("the document could not be read to its end");
    }
    read.CP = IntegerOf(data, "CP");
    read.SP = IntegerOf(data, "SP");
    if (vdb::TVDBField* att = data.FindField("Att"); att && !att->IsNull())
      read.Att = att->AsBoolean();
  } catch (const std::exception& e) {
    read.Data.clear();
    read.CP = read.SP = 0;
    read.Att = false;
    const bool lost = !FNotebook.FileStillPresent();
    read.Status = lost ? TDocumentStatus::Lost : TDocumentStatus::ReadFailed;
    read.Error = QString::fromUtf8(e.what());
    if (!lost) FDamaged.insert(tag);
    return read;
  }
  FDamaged.erase(tag);
  // A position kept but not yet written is the section's latest one.
  if (const auto kept = FKept.find(tag); kept != FKept.end()) {
    read.CP = kept->second.CP;
    read.SP = kept->second.SP;
  }
  read.Status = TDocumentStatus::Ok;
  return read;
}

TDocumentRead TSectionDocuments::LoadDocument(int32_t tag, QTextDocument& document) {
  TDocumentRead read = ReadDocument(tag);
  if (!read.Ok()) return read;
  const TStreamLoadResult loaded = TDocumentStream::Load(read.Data, document);
  if (!loaded.Ok) {
    read.Status = TDocumentStatus::ReadFailed;
    read.Error = loaded.Error;
    MarkDamaged(tag);
  }
  return read;
}

void TSectionDocuments::KeepPosition(int32_t tag, int32_t cp, int32_t sp) {
  if (tag <= 0 || FNotebook.ReadOnlyMode() || IsDamaged(tag)) return;
  FKept[tag] = {cp, sp};
}

void TSectionDocuments::WriteKeptInTransaction() {
  vdb::TVDBTable& data = FNotebook.DataTable();
  for (const auto& [tag, position] : FKept) {
    if (IsDamaged(tag) || !GotoSection(tag, nullptr)) continue;
    data.Edit();
    WritePosition(data, position);
    data.Post();
  }
}

void TSectionDocuments::KeptCommitted() { FKept.clear(); }

void TSectionDocuments::Forget() {
  FKept.clear();
  FDamaged.clear();
}

TDocumentResult TSectionDocuments::Save(const TSavePoint& point) {
  if (!FNotebook.Connected() || !FNotebook.IsOpen()) return {};
  if (FNotebook.ReadOnlyMode()) return Failure(TDocumentStatus::ReadOnly, {});
  const bool section = point.Tag > 0 && (point.Data || point.Position);
  if (section && IsDamaged(point.Tag)) return Failure(TDocumentStatus::Damaged, {});
  if (section && FNotebook.Tree().IdxOfTag(point.Tag) == 0)
    return Failure(TDocumentStatus::NoSection, {});
  if (!section && !point.State && FKept.empty()) return {TDocumentStatus::Ok, {}};
  vdb::TVDBTable& data = FNotebook.DataTable();
  try {
    TSectionTreeWriter transaction(FNotebook);
    // The positions given for the section win over the ones kept for it.
    if (point.Position) FKept.erase(point.Tag);
    WriteKeptInTransaction();
    if (section) {
      if (!GotoSection(point.Tag, nullptr))
        throw std::runtime_error("the section's row was not found");
      data.Edit();
      if (point.Data) {
        std::unique_ptr<vdb::TVDBBlobStream> stream =
            data.CreateBlobStream(data.FieldByName("Data"), vdb::bomWrite);
        if (!point.Data->isEmpty() &&
            stream->Write(point.Data->constData(), static_cast<size_t>(point.Data->size())) !=
                static_cast<size_t>(point.Data->size()))
          throw std::runtime_error("the document could not be written to its end");
        stream->Close();
      }
      if (point.Position) WritePosition(data, *point.Position);
      data.Post();
    }
    if (point.State) {
      vdb::TVDBTable& config = FNotebook.ConfigTable();
      if (!config.Active()) throw std::runtime_error("the config table is not open");
      config.First();
      if (config.Eof()) throw std::runtime_error("the config row is missing");
      config.Edit();
      config.FieldByName("RecNo").SetAsInteger(point.State->RecNo);
      config.FieldByName("Modified").SetAsDateTime(vdb::CurrentDateTime());
      config.FieldByName("Splitter").SetAsInteger(point.State->Splitter);
      config.Post();
    }
    transaction.Commit();
  } catch (const std::exception& e) {
    // The writer cancelled the edits and rolled back as it went away.
    const bool lost = !FNotebook.FileStillPresent();
    return Failure(lost ? TDocumentStatus::Lost : TDocumentStatus::WriteFailed,
                   QString::fromUtf8(e.what()));
  }
  KeptCommitted();
  // A file deleted or replaced under the open notebook takes writes without an error.
  if (!FNotebook.FileStillPresent()) return Failure(TDocumentStatus::Lost, {});
  return {TDocumentStatus::Ok, {}};
}

TDocumentResult TSectionDocuments::WriteKeptPositions() {
  if (FKept.empty()) return {TDocumentStatus::Ok, {}};
  return Save({});
}

}  // namespace qp
