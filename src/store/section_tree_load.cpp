// Loading the section tree: table "data" read once in `Idx` order into the mirror, checked
// against the table's rules. A table that breaks them (positions not 1..N, a first level other
// than 1, a level jumping more than one deeper, a repeated permanent number) is shown as the
// loading hangs it, but the notebook goes read-only with message 13: writing through wrong
// positions would spread the damage, and the repair mends such tables.
#include <unordered_set>

#include "engine/base/code_page.h"
#include "engine/interface/table.h"
#include "store/info_messages.h"
#include "store/notebook.h"
#include "store/section_tree.h"

namespace qp {

namespace {

int32_t IntOf(vdb::TVDBField* f, int32_t fallback = 0) {
  return f && !f->IsNull() ? f->AsInteger() : fallback;
}
bool BoolOf(vdb::TVDBField* f) { return f && !f->IsNull() && f->AsBoolean(); }

// The first rule the rows break, empty when they keep all.
QString FirstProblem(const std::vector<TSectionRow>& rows, bool haveTags) {
  std::unordered_set<int32_t> tags;
  tags.reserve(rows.size());
  int32_t previousLevel = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const TSectionRow& r = rows[i];
    const auto position = static_cast<int32_t>(i + 1);
    if (r.Idx != position)
      return QStringLiteral("section at position %1 has number %2").arg(position).arg(r.Idx);
    if (r.Level < 1 || r.Level > previousLevel + 1)
      return QStringLiteral("section %1 has level %2 after level %3")
          .arg(position)
          .arg(r.Level)
          .arg(previousLevel);
    previousLevel = r.Level;
    if (haveTags && !tags.insert(r.Tag).second)
      return QStringLiteral("section %1 repeats permanent number %2").arg(position).arg(r.Tag);
  }
  return {};
}

}  // namespace

TTreeLoadReport TSectionTree::LoadTree() {
  TTreeLoadReport report;
  FNotebook.SetTagCounter(0);
  std::vector<TSectionRow> rows;
  bool haveTags = false;
  vdb::TVDBTable& data = FNotebook.DataTable();
  if (data.Active()) {
    try {
      vdb::TVDBField* idx = data.FindField("Idx");
      vdb::TVDBField* level = data.FindField("Level");
      vdb::TVDBField* tag = data.FindField("Tag");
      vdb::TVDBField* name = data.FindField("Name");
      vdb::TVDBField* pic = data.FindField("Pic");
      vdb::TVDBField* exp = data.FindField("Exp");
      vdb::TVDBField* fname = data.FindField("FName");
      vdb::TVDBField* fsize = data.FindField("FSize");
      vdb::TVDBField* fstyle = data.FindField("FStyle");
      vdb::TVDBField* fcolor = data.FindField("FColor");
      vdb::TVDBField* bcolor = data.FindField("BColor");
      vdb::TVDBField* att = data.FindField("Att");
      haveTags = tag != nullptr;
      const bool wideName = name && name->AdvancedDataType() == vdb::aftWideString;
      for (data.First(); !data.Eof(); data.Next()) {
        TSectionRow r;
        r.Idx = IntOf(idx);
        r.Level = IntOf(level);
        r.Tag = IntOf(tag);
        if (name && !name->IsNull())
          r.Name = wideName ? QString::fromStdU16String(name->AsWideString())
                            : QString::fromStdString(vdb::FromSystemCodePage(name->AsString()));
        r.Pic = IntOf(pic);
        r.Exp = BoolOf(exp);
        if (fname && !fname->IsNull())
          r.FName = QString::fromStdString(vdb::FromSystemCodePage(fname->AsString()));
        r.FSize = IntOf(fsize);
        r.FStyle = static_cast<uint8_t>(IntOf(fstyle) & 0x0F);
        r.FColor = IntOf(fcolor);
        r.BColor = IntOf(bcolor, 0x1FFFFFFF);
        r.Att = BoolOf(att);
        rows.push_back(std::move(r));
      }
      data.First();
      report.Loaded = true;
    } catch (const std::exception& e) {
      report.Problem = QString::fromUtf8(e.what());
    }
  }

  int32_t largest = 0;
  for (const TSectionRow& r : rows) largest = std::max(largest, r.Tag);
  FNotebook.SetTagCounter(largest);

  for (auto* l : FListeners) l->TreeAboutToBeReset();
  ReplaceRows(std::move(rows));
  for (auto* l : FListeners) l->TreeReset();

  const TNotebookEvents& events = FNotebook.Events();
  if (report.Loaded) {
    if (RowCount() == 0 && events.ShowMessage) events.ShowMessage(kMsgNoSections);
    if (RowCount() > 0 && events.HideMessage) events.HideMessage(kMsgNoSections);
    report.Problem = FirstProblem(FRows, haveTags);
    report.Consistent = report.Problem.isEmpty();
  } else if (data.Active()) {
    report.Consistent = false;  // the table could not be read to its end
  }
  FConsistent = report.Consistent;
  if (!report.Consistent) {
    if (!FNotebook.ReadOnlyMode()) FNotebook.EnterReadOnlyMode(false);
    if (events.ShowMessage) events.ShowMessage(kMsgCorruption);
  }
  return report;
}

}  // namespace qp
