// Loading the section tree: table "data" read once in `Idx` order into the mirror, checked
// against the table's rules. A table that breaks them (positions not 1..N, a first level other
// than 1, a level jumping more than one deeper, a repeated permanent number) is shown as the
// loading hangs it, but the notebook goes read-only with message 13: writing through wrong
// positions would spread the damage, and the repair mends such tables.
#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_set>

#include "engine/base/code_page.h"
#include "engine/interface/table.h"
#include "store/info_messages.h"
#include "store/notebook.h"
#include "store/section_tree.h"

namespace qp {

namespace {

// A NULL number reads as 0 and a NULL flag as false.
int32_t IntOf(vdb::TVDBField* f) { return f ? f->AsInteger() : 0; }
bool BoolOf(vdb::TVDBField* f) { return f && f->AsBoolean(); }

// A wide string field's value (UTF-16 little-endian units, then a zero unit) as text, copied
// once.
QString WideText(const vdb::TVDBVariant& value) {
  if constexpr (std::endian::native != std::endian::little)
    return QString::fromStdU16String(value.AsWide());
  const vdb::TVDBValueBytes& bytes = value.Data();
  const auto units = static_cast<qsizetype>(bytes.size() / 2 > 0 ? bytes.size() / 2 - 1 : 0);
  QString text(units, Qt::Uninitialized);
  std::memcpy(text.data(), bytes.data(), static_cast<size_t>(units) * 2);
  return text;
}

// Reads the tree's fields of the current record; the fields are looked up once, at the start.
class TRowReader {
 public:
  explicit TRowReader(vdb::TVDBTable& data)
      : FIdx(data.FindField("Idx")),
        FLevel(data.FindField("Level")),
        FTag(data.FindField("Tag")),
        FName(data.FindField("Name")),
        FPic(data.FindField("Pic")),
        FExp(data.FindField("Exp")),
        FFName(data.FindField("FName")),
        FFSize(data.FindField("FSize")),
        FFStyle(data.FindField("FStyle")),
        FFColor(data.FindField("FColor")),
        FBColor(data.FindField("BColor")),
        FAtt(data.FindField("Att")),
        FWideName(FName && FName->AdvancedDataType() == vdb::aftWideString) {}

  bool HaveTags() const { return FTag != nullptr; }

  void Read(TSectionRow& r) {
    r.Idx = IntOf(FIdx);
    r.Level = IntOf(FLevel);
    r.Tag = IntOf(FTag);
    if (FName && !FName->IsNull())
      r.Name = FWideName ? WideText(FName->Value())
                         : QString::fromStdString(vdb::FromSystemCodePage(FName->AsString()));
    r.Pic = IntOf(FPic);
    r.Exp = BoolOf(FExp);
    if (FFName && !FFName->IsNull()) r.FName = FontName(FFName->AsString());
    r.FSize = IntOf(FFSize);
    r.FStyle = static_cast<uint8_t>(IntOf(FFStyle) & 0x0F);
    r.FColor = IntOf(FFColor);
    r.BColor = FBColor && !FBColor->IsNull() ? FBColor->AsInteger() : 0x1FFFFFFF;
    r.Att = BoolOf(FAtt);
  }

 private:
  // Most sections share a few font names: the text of the previous row is reused (shared, not
  // copied) when the stored bytes are the same.
  QString FontName(const std::string& stored) {
    if (stored != FLastFontBytes) {
      FLastFontBytes = stored;
      FLastFont = QString::fromStdString(vdb::FromSystemCodePage(stored));
    }
    return FLastFont;
  }

  vdb::TVDBField* FIdx;
  vdb::TVDBField* FLevel;
  vdb::TVDBField* FTag;
  vdb::TVDBField* FName;
  vdb::TVDBField* FPic;
  vdb::TVDBField* FExp;
  vdb::TVDBField* FFName;
  vdb::TVDBField* FFSize;
  vdb::TVDBField* FFStyle;
  vdb::TVDBField* FFColor;
  vdb::TVDBField* FBColor;
  vdb::TVDBField* FAtt;
  bool FWideName;
  std::string FLastFontBytes;
  QString FLastFont;
};

// The first rule the rows break, empty when they keep all.
// `checkTags`: look for a repeated tag too.
QString FirstProblem(const std::vector<TSectionRow>& rows, bool checkTags) {
  std::unordered_set<int32_t> tags;
  if (checkTags) tags.reserve(rows.size());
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
    if (checkTags && !tags.insert(r.Tag).second)
      return QStringLiteral("section %1 repeats permanent number %2").arg(position).arg(r.Tag);
  }
  return {};
}

}  // namespace

TSectionScan ReadSectionRows(vdb::TVDBTable& data, const std::function<void()>& eachRow) {
  TSectionScan scan;
  scan.TableOpen = data.Active();
  if (!scan.TableOpen) return scan;
  try {
    // One shared lock over the whole read instead of one per row.
    const vdb::TVDBReadScan hold(data);
    TRowReader reader(data);
    scan.HaveTags = reader.HaveTags();
    scan.Rows.reserve(static_cast<size_t>(std::max<int64_t>(data.RecordCount(), 0)));
    for (data.First(); !data.Eof(); data.Next()) {
      TSectionRow row;
      reader.Read(row);
      scan.Rows.push_back(std::move(row));
      if (eachRow) eachRow();
    }
    data.First();
    scan.Loaded = true;
  } catch (const std::exception& e) {
    scan.Problem = QString::fromUtf8(e.what());
  }
  return scan;
}

TTreeLoadReport TSectionTree::LoadTree() {
  return LoadTree(ReadSectionRows(FNotebook.DataTable()));
}

TTreeLoadReport TSectionTree::LoadTree(TSectionScan scan) {
  TTreeLoadReport report;
  report.Loaded = scan.Loaded;
  report.Problem = std::move(scan.Problem);
  std::vector<TSectionRow> rows = std::move(scan.Rows);
  const bool haveTags = scan.HaveTags;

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
    // The mirror's tag map holds one entry per distinct tag: as many as rows, none repeats.
    const bool tagsRepeat = haveTags && FTagIdx.size() != FRows.size();
    report.Problem = FirstProblem(FRows, tagsRepeat);
    report.Consistent = report.Problem.isEmpty();
  } else if (scan.TableOpen) {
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
