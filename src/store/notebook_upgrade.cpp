// Layout upgrades of notebooks written by older versions, run from the tables' after-open work
// (writable tables, repair-start flag clear):
//   - data, `Name` an 8-bit string or shorter than 200 characters: UpgradeNameField - the old
//     field renamed `Name1`, a wide `Name` (and `Type`, when missing) added, the names copied
//     through the system code page, `Name1` dropped;
//   - data lacking one of `Tag`, `BColor`, `Att`, `Pwd`, `Time` (a run: lacking one means
//     lacking all that follow), or holding NULL in one of them: UpgradeDataTable - the notebook
//     repaired, the missing fields added, every NULL of them filled row by row (each row in one
//     post, so a fill cut short is finished by the next opening), documents of rows without a
//     `Tag` re-saved with unused formats dropped, the file compacted;
//   - both in one opening when a notebook needs both;
//   - config without `Version`: the missing fields added and only they filled;
//   - attach without `Note`: the field added.
// Fields are added at their declared places, so an upgraded table has the layout of a new one.
#include <QTextDocument>
#include <optional>
#include <string>
#include <vector>

#include "document/document_facts.h"
#include "document/document_stream.h"
#include "engine/base/code_page.h"
#include "engine/interface/blob_stream.h"
#include "engine/types/date_time.h"
#include "store/layout_check.h"
#include "store/notebook.h"
#include "store/quietly.h"
#include "store/schema.h"
#include "store/section_tree.h"

namespace qp {

class TNotebookUpgrade {
 public:
  // Detaches the after-open work and shows the progress with the window disabled; ends both
  // on every way out.
  TNotebookUpgrade(TNotebook& notebook, TProgressCaption caption) : FNotebook(notebook) {
    notebook.FUpgrading = true;
    if (notebook.FEvents.SetBusy) notebook.FEvents.SetBusy(true);
    Caption(caption);
  }
  ~TNotebookUpgrade() {
    if (FNotebook.FEvents.ProgressEnd) FNotebook.FEvents.ProgressEnd();
    if (FNotebook.FEvents.SetBusy) FNotebook.FEvents.SetBusy(false);
    FNotebook.FUpgrading = false;
  }
  TNotebookUpgrade(const TNotebookUpgrade&) = delete;
  TNotebookUpgrade& operator=(const TNotebookUpgrade&) = delete;

  void Caption(TProgressCaption caption) {
    if (FNotebook.FEvents.ProgressStart) FNotebook.FEvents.ProgressStart(caption);
  }
  void Progress(int64_t position, int64_t maximum) {
    if (FNotebook.FEvents.Progress)
      FNotebook.FEvents.Progress(static_cast<int>(position), static_cast<int>(maximum));
  }

  // Gives the closed `table` the declared fields of `spec` in their order: fields it has keep
  // their stored definition (and values), missing ones are added; fields not declared stay,
  // after them. Returns RestructureTable's answer.
  static bool RestructureToDeclared(vdb::TVDBTable& table, const schema::TTableSpec& spec,
                                    std::string& log) {
    vdb::TVDBAdvFieldDefs& defs = table.RestructureFieldDefs();
    vdb::TVDBAdvFieldDefs old = defs;
    defs.Clear();
    for (const schema::TFieldSpec& field : spec.Fields) {
      if (const vdb::TVDBAdvFieldDef* kept = old.Find(field.Name))
        defs.AddFieldDef() = *kept;
      else
        schema::AddFieldDef(defs, field);
    }
    for (int i = 0; i < old.Count(); ++i)
      if (!schema::FindField(spec, old[i].Name.c_str())) defs.AddFieldDef() = old[i];
    return table.RestructureTable(log);
  }

 private:
  TNotebook& FNotebook;
};

namespace {

// An 8-bit text of the system code page as UTF-16.
std::u16string FromCodePage(const std::string& bytes) {
  return QString::fromStdString(vdb::FromSystemCodePage(bytes)).toStdU16String();
}

QByteArray ReadBlob(vdb::TVDBTable& table, vdb::TVDBField& field) {
  auto stream = table.CreateBlobStream(field, vdb::bomRead);
  QByteArray bytes(static_cast<qsizetype>(stream->GetSize()), '\0');
  size_t at = 0;
  while (at < static_cast<size_t>(bytes.size())) {
    const size_t n = stream->Read(bytes.data() + at, static_cast<size_t>(bytes.size()) - at);
    if (n == 0) break;
    at += n;
  }
  bytes.truncate(static_cast<qsizetype>(at));
  return bytes;
}

void WriteBlob(vdb::TVDBTable& table, vdb::TVDBField& field, const QByteArray& bytes) {
  auto stream = table.CreateBlobStream(field, vdb::bomWrite);
  stream->Write(bytes.constData(), static_cast<size_t>(bytes.size()));
  stream->Close();
}

// The document of a row loaded and saved again with the formats it does not use dropped;
// empty when it cannot be read or written (the row then keeps its old value).
std::optional<QByteArray> Resaved(const QByteArray& stored) {
  if (stored.isEmpty()) return std::nullopt;
  QTextDocument document;
  if (!TDocumentStream::Load(stored, document)) return std::nullopt;
  DropUnusedFormats(document);
  try {
    return TDocumentStream::Save(document);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

void TNotebook::RunLayoutUpgrades() {
  if (!FData->Active() || FReadOnlyMode || FData->ReadOnly()) return;
  // Opening: the fill check reads its fields in the pass that reads the tree's rows.
  const bool treePass = FScanTreeInLayoutCheck;
  TLayoutReport report = InspectLayout(*FDatabase, !treePass);
  if (!report.DataReadable) return;
  if (treePass && !report.NameUpgrade && !report.AnyMissing()) {
    std::unique_ptr<TLateFieldCheck> check;
    Quietly([&] { check = std::make_unique<TLateFieldCheck>(*FData); });
    if (check) {
      auto scan = std::make_unique<TSectionScan>(ReadSectionRows(*FData, [&] { check->Row(); }));
      check->Finish(report, scan->Loaded);
      // A read cut short is done again by LoadTree, as when nothing was read here.
      if (scan->Loaded) FOpeningScan = std::move(scan);
    }
  }
  if (report.TagsScanned && !report.DataUpgrade() && !report.NameUpgrade)
    FScannedLargestTag = report.LargestTag;
  if (report.NameUpgrade) {
    UpgradeNameField(report.TypeMissing);
    // A notebook old enough to need both gets both in this opening.
    report = InspectLayout(*FDatabase);
  }
  // An upgrade changes the rows: LoadTree reads them again.
  if (report.NameUpgrade || report.DataUpgrade()) FOpeningScan.reset();
  if (FData->Active() && report.DataUpgrade()) UpgradeDataTable(report);
}

void TNotebook::UpgradeNameField(bool typeMissing) {
  TNotebookUpgrade upgrade(*this, TProgressCaption::UpdatingFormat);
  upgrade.Progress(0, 100);
  FData->Close();
  FData->RenameField("Name", "Name1");
  FData->Open();
  FData->Close();
  std::string log;
  if (!TNotebookUpgrade::RestructureToDeclared(*FData, schema::DataTable(), log))
    throw vdb::EVDBException("Cannot upgrade the section names: " + log, 0);
  FData->SetIndexName(schema::kPrimaryIndex);
  FData->Open();
  vdb::TVDBField& name = FData->FieldByName("Name");
  vdb::TVDBField& oldName = FData->FieldByName("Name1");
  const bool oldWide = oldName.AdvancedDataType() == vdb::aftWideString;
  const int64_t count = FData->RecordCount();
  int64_t done = 0;
  for (FData->First(); !FData->Eof(); FData->Next()) {
    FData->Edit();
    if (oldName.IsNull())
      name.Clear();
    else
      name.SetAsWideString(oldWide ? oldName.AsWideString() : FromCodePage(oldName.AsString()));
    if (typeMissing) FData->FieldByName("Type").SetAsInteger(1);
    FData->Post();
    upgrade.Progress(++done, count);
  }
  FData->Close();
  upgrade.Caption(TProgressCaption::RefreshingData);
  vdb::TVDBAdvFieldDefs& defs = FData->RestructureFieldDefs();
  defs.DeleteFieldDef("Name1");
  if (!FData->RestructureTable(log))
    throw vdb::EVDBException("Cannot upgrade the section names: " + log, 0);
  FData->SetIndexName(schema::kPrimaryIndex);
  FData->Open();
  FDatabase->FlushBuffers();
  FData->First();
}

void TNotebook::UpgradeDataTable(const TLayoutReport& report) {
  {
    // The repair renumbers and mends the rows the fill reads; it reconnects without reopening.
    const bool upgrading = FUpgrading;
    FUpgrading = true;
    RepairNotebook(false);
    FUpgrading = upgrading;
  }
  if (!FDatabase->Connected()) return;
  TNotebookUpgrade upgrade(*this, TProgressCaption::UpdatingFormat);
  upgrade.Progress(0, 100);
  Quietly([&] { FData->Close(); });
  if (report.AnyMissing()) {
    std::string log;
    bool restructured = true;
    Quietly([&] {
      restructured = TNotebookUpgrade::RestructureToDeclared(*FData, schema::DataTable(), log);
    });
    if (!restructured) {
      CloseNotebook();
      return;
    }
  }
  FData->SetIndexName(schema::kPrimaryIndex);
  if (!Quietly([&] { FData->Open(); })) return;
  const int64_t count = FData->RecordCount();
  const double now = vdb::CurrentDateTime();
  vdb::TVDBField& idx = FData->FieldByName("Idx");
  vdb::TVDBField& tag = FData->FieldByName("Tag");
  vdb::TVDBField& bcolor = FData->FieldByName("BColor");
  vdb::TVDBField& att = FData->FieldByName("Att");
  vdb::TVDBField& pwd = FData->FieldByName("Pwd");
  vdb::TVDBField& time = FData->FieldByName("Time");
  vdb::TVDBField& data = FData->FieldByName("Data");
  int64_t done = 0;
  for (FData->First(); !FData->Eof(); FData->Next()) {
    upgrade.Progress(++done, count);
    if (!tag.IsNull() && !bcolor.IsNull() && !att.IsNull() && !pwd.IsNull() && !time.IsNull())
      continue;
    // Rows that never had a number or the reserved flag get their documents saved again.
    std::optional<QByteArray> document;
    if (tag.IsNull() || pwd.IsNull()) Quietly([&] { document = Resaved(ReadBlob(*FData, data)); });
    // One post per row: a row is either untouched or complete.
    const bool posted = Quietly([&] {
      FData->Edit();
      if (tag.IsNull()) tag.SetAsInteger(idx.AsInteger());
      if (bcolor.IsNull()) bcolor.SetAsInteger(schema::kNoColor);
      if (att.IsNull()) att.SetAsBoolean(false);
      if (pwd.IsNull()) pwd.SetAsBoolean(false);
      if (time.IsNull()) time.SetAsDateTime(now);
      if (document) WriteBlob(*FData, data, *document);
      FData->Post();
    });
    if (!posted) {
      Quietly([&] { FData->Cancel(); });
      HandleWriteError();
      return;
    }
  }
  // The file is compacted where the engine can; without compaction the upgrade is complete.
  upgrade.Progress(0, 100);
  Disconnect();
  Quietly([&] { FDatabase->CompactDatabase(); });
  if (!Quietly([&] { FDatabase->Open(); })) return;
  RememberFileIdentity();
  Quietly([&] {
    FData->SetIndexName(schema::kPrimaryIndex);
    FData->Open();
    FData->First();
  });
}

void TNotebook::UpgradeConfigTable() {
  if (FRepairStart || FReadOnlyMode || !FConfig->Active() || FConfig->ReadOnly()) return;
  if (FConfig->FindField("Version")) return;
  const bool hadModified = FConfig->FindField("Modified");
  const bool hadReadOnly = FConfig->FindField("ReadOnly");
  const bool hadSplitter = FConfig->FindField("Splitter");
  Quietly([&] {
    FConfig->Close();
    std::string log;
    TNotebookUpgrade::RestructureToDeclared(*FConfig, schema::ConfigTable(), log);
    FConfig->SetIndexName("");
    FConfig->Open();
    FConfig->First();
    // Only the fields just added are filled; stored values stay.
    if (FConfig->Eof()) {
      FConfig->Append();
      FConfig->FieldByName("RecNo").SetAsInteger(0);
    } else {
      FConfig->Edit();
    }
    if (!hadModified) FConfig->FieldByName("Modified").SetAsDateTime(vdb::CurrentDateTime());
    if (!hadReadOnly) FConfig->FieldByName("ReadOnly").SetAsBoolean(false);
    if (!hadSplitter) FConfig->FieldByName("Splitter").SetAsInteger(0);
    FConfig->FieldByName("Version").SetAsFloat(schema::kLayoutVersion);
    FConfig->FieldByName("CryptData").SetAsString("");
    FConfig->Post();
  });
  if (!FConfig->Active()) Quietly([&] { FConfig->Open(); });
}

void TNotebook::UpgradeAttachTable() {
  if (FReadOnlyMode || !FAttach->Active() || FAttach->ReadOnly()) return;
  if (FAttach->FindField("Note")) return;
  const std::string index = FAttach->IndexName();
  Quietly([&] {
    FAttach->Close();
    std::string log;
    TNotebookUpgrade::RestructureToDeclared(*FAttach, schema::AttachTable(), log);
  });
  Quietly([&] {
    FAttach->SetIndexName(index);
    FAttach->Open();
  });
}

}  // namespace qp
