// The store's part of the repair, after the engine's: the data rows are made to keep the
// notebook's invariants again and the attachment rows to match them.
//   1. `Idx` is 1..N in index order (renumbered through negative values, so the primary index
//      never holds two equal keys).
//   2. The first row has `Level` 1 and no row is deeper than the row before it plus one.
//   3. `Tag` is unique and positive: repeated or missing numbers get new ones above the largest.
//   4. `Att` is true exactly when an attach row names the section's `Tag`; attach rows whose
//      `Owner` names no section are deleted.
// Every change is one line of the log. The section fixes run in one transaction.
#include <algorithm>
#include <set>
#include <vector>

#include "store/notebook.h"
#include "store/quietly.h"
#include "store/schema.h"

namespace qp {

namespace {

struct TSectionRow {
  vdb::TVDBBookmark Bookmark;
  int32_t Idx = 0;
  int32_t Level = 0;
  bool HasTag = false;
  int32_t Tag = 0;
  bool Att = false;
};

int32_t IntOrZero(vdb::TVDBField* f) { return f && !f->IsNull() ? f->AsInteger() : 0; }

}  // namespace

void TNotebook::RepairSections(QStringList& log) {
  std::vector<TSectionRow> rows;
  std::set<int32_t> tags;
  const bool read = Quietly([&] {
    FData->Close();
    FData->SetIndexName(schema::kPrimaryIndex);
    FData->Open();
    vdb::TVDBField* tag = FData->FindField("Tag");
    vdb::TVDBField* att = FData->FindField("Att");
    for (FData->First(); !FData->Eof(); FData->Next()) {
      TSectionRow row;
      row.Bookmark = FData->GetBookmark();
      row.Idx = IntOrZero(FData->FindField("Idx"));
      row.Level = IntOrZero(FData->FindField("Level"));
      row.HasTag = tag && !tag->IsNull();
      row.Tag = IntOrZero(tag);
      row.Att = att && !att->IsNull() && att->AsBoolean();
      rows.push_back(row);
    }
  });
  if (!read) return;
  vdb::TVDBField* tagField = FData->FindField("Tag");

  // What each row should hold.
  int32_t largestTag = 0;
  for (const TSectionRow& r : rows)
    if (r.HasTag) largestTag = std::max(largestTag, r.Tag);
  struct TFix {
    int32_t Idx, Level, Tag;
  };
  std::vector<TFix> fixes(rows.size());
  bool renumber = false;
  bool otherChanges = false;
  int32_t previousLevel = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const TSectionRow& r = rows[i];
    TFix& f = fixes[i];
    f.Idx = static_cast<int32_t>(i + 1);
    if (f.Idx != r.Idx) {
      renumber = true;
      log << QStringLiteral("Section at position %1: number %2 renumbered to %1")
                 .arg(f.Idx)
                 .arg(r.Idx);
    }
    f.Level = std::clamp(r.Level, 1, previousLevel + 1);
    if (f.Level != r.Level) {
      otherChanges = true;
      log << QStringLiteral("Section %1: level %2 changed to %3")
                 .arg(f.Idx)
                 .arg(r.Level)
                 .arg(f.Level);
    }
    previousLevel = f.Level;
    f.Tag = r.Tag;
    if (tagField) {
      if (!r.HasTag || r.Tag <= 0 || tags.count(r.Tag)) {
        f.Tag = ++largestTag;
        otherChanges = true;
        log << QStringLiteral("Section %1: permanent number %2 %3; given %4")
                   .arg(f.Idx)
                   .arg(r.HasTag ? QString::number(r.Tag) : QStringLiteral("(none)"))
                   .arg(r.HasTag && r.Tag > 0 ? QStringLiteral("repeated")
                                              : QStringLiteral("missing"))
                   .arg(f.Tag);
      }
      tags.insert(f.Tag);
    }
  }

  if (renumber || otherChanges) {
    const bool written = Quietly([&] {
      FDatabase->StartTransaction();
      try {
        auto write = [&](size_t i, int32_t idx) {
          FData->GotoBookmark(rows[i].Bookmark);
          FData->Edit();
          FData->FieldByName("Idx").SetAsInteger(idx);
          FData->FieldByName("Level").SetAsInteger(fixes[i].Level);
          if (tagField) FData->FieldByName("Tag").SetAsInteger(fixes[i].Tag);
          FData->Post();
        };
        // Away from every final number first, so no two rows ever share a key.
        if (renumber)
          for (size_t i = 0; i < rows.size(); ++i)
            if (fixes[i].Idx != rows[i].Idx) write(i, -static_cast<int32_t>(i + 1));
        for (size_t i = 0; i < rows.size(); ++i)
          if (fixes[i].Idx != rows[i].Idx || fixes[i].Level != rows[i].Level ||
              fixes[i].Tag != rows[i].Tag)
            write(i, fixes[i].Idx);
        FDatabase->Commit();
      } catch (...) {
        Quietly([&] { FData->Cancel(); });
        Quietly([&] { FDatabase->Rollback(); });
        throw;
      }
    });
    if (!written) {
      log << QStringLiteral("The sections could not be rewritten");
      return;
    }
  }

  // Attachment marks and orphan attachment rows.
  // Without permanent numbers no attachment can be matched to its section: leave them.
  bool attachExists = false;
  Quietly([&] { attachExists = FAttach->Exists(); });
  if (!attachExists || !tagField) return;
  Quietly([&] {
    FAttach->Close();
    FAttach->SetIndexName("");
    FAttach->Open();
    std::set<int32_t> owners;
    vdb::TVDBField& owner = FAttach->FieldByName("Owner");
    for (FAttach->First(); !FAttach->Eof(); FAttach->Next())
      if (!owner.IsNull()) owners.insert(owner.AsInteger());
    if (vdb::TVDBField* att = FData->FindField("Att")) {
      for (size_t i = 0; i < rows.size(); ++i) {
        const bool should = owners.count(fixes[i].Tag) > 0;
        if (should == rows[i].Att) continue;
        FData->GotoBookmark(rows[i].Bookmark);
        FData->Edit();
        att->SetAsBoolean(should);
        FData->Post();
        log << QStringLiteral("Section %1: attachment mark %2")
                   .arg(fixes[i].Idx)
                   .arg(should ? QStringLiteral("set") : QStringLiteral("cleared"));
      }
    }
    FAttach->First();
    while (!FAttach->Eof()) {
      const bool orphan = owner.IsNull() || tags.count(owner.AsInteger()) == 0;
      if (!orphan) {
        FAttach->Next();
        continue;
      }
      log << QStringLiteral("Attachment %1: its section %2 does not exist; deleted")
                 .arg(IntOrZero(FAttach->FindField("Idx")))
                 .arg(IntOrZero(&owner));
      FAttach->Delete();
    }
  });
}

}  // namespace qp
