#include "engine/table/table_check.h"

#include <memory>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/table/database_data.h"

namespace vdb {

namespace {

// Session used for reading; it never changes a page.
constexpr int32_t kCheckSessionID = 1;

void CheckIndexes(TVDBDiskTableData& t, TVDBCheckReport& report) {
  const std::string& name = t.TableName();
  for (int i = 0; i < t.Indexes().Count(); ++i) {
    const TVDBIndexDef& def = t.Indexes().Def(i);
    TVDBBTreeRecordIndex& index = t.Indexes().Index(i);
    const std::string prefix = FormatText("Table '%s', index '%s'", name.c_str(), def.Name.c_str());
    std::string error;
    TVDBBTreeStats stats;
    if (!index.Tree().CheckIntegrity(kCheckSessionID, &error, &stats)) {
      report.Faults.push_back(prefix + ": " + error);
      continue;
    }
    if (stats.EntryCount != t.RecordCount())
      report.Faults.push_back(FormatText("%s: %lld entries for %lld records", prefix.c_str(),
                                         static_cast<long long>(stats.EntryCount),
                                         static_cast<long long>(t.RecordCount())));
    // Every record has its entry; unique indexes hold no equal keys.
    TVDBNavigationInfo info;
    std::vector<uint8_t> record(static_cast<size_t>(t.Fields().RecordBufferSize()));
    info.RecordBuffer = record.data();
    info.GetRecordMode = grmNext;
    info.FirstPosition = true;
    int missing = 0;
    while (t.Records().GetRecordBuffer(kCheckSessionID, info) == grrOK) {
      info.FirstPosition = false;
      TVDBKeyPath path;
      if (!index.GetIndexPosition(kCheckSessionID, record.data(), info.RecordID, path) &&
          ++missing <= 5)
        report.Faults.push_back(FormatText("%s: no entry for record (%d, %d)", prefix.c_str(),
                                           info.RecordID.PageNo, info.RecordID.PageItemNo));
    }
    if (def.Unique || def.Primary) {
      TVDBKeyPath path;
      std::vector<uint8_t> prior;
      std::vector<uint8_t> current;
      TVDBPageItemID id;
      for (bool on =
               index.GetRecordBuffer(kCheckSessionID, TVDBIndexStep::First, path, &id, &current);
           on;
           on = index.GetRecordBuffer(kCheckSessionID, TVDBIndexStep::Next, path, &id, &current)) {
        if (!prior.empty() &&
            index.CompareRecordBuffersByIndex(prior.data(), current.data()) == 0) {
          report.Faults.push_back(FormatText("%s: duplicate key at record (%d, %d)", prefix.c_str(),
                                             id.PageNo, id.PageItemNo));
          break;
        }
        prior = current;
      }
    }
  }
}

void CheckTable(TVDBDiskDatabaseData& data, const std::string& name, TVDBCheckReport& report) {
  TVDBTableCursor cursor;
  cursor.SessionID = kCheckSessionID;
  cursor.TableName = name;
  TVDBDiskTableData* t = nullptr;
  try {
    t = &data.OpenTable(cursor);
  } catch (const EVDBException& e) {
    report.Faults.push_back(FormatText("Table '%s' cannot be opened: %s", name.c_str(), e.what()));
    return;
  }
  try {
    int64_t listed = 0;
    int pages = 0;
    std::vector<std::pair<int32_t, int>> entries;
    t->Records().PageIndex().ForEachPage(kCheckSessionID, [&](int32_t page, int count) {
      entries.emplace_back(page, count);
      return true;
    });
    for (const auto& [page, count] : entries) {
      listed += count;
      ++pages;
      const std::string fault = t->Records().CheckRecordPage(kCheckSessionID, page, count);
      if (!fault.empty()) report.Faults.push_back(fault);
    }
    std::string error;
    if (!t->Records().PageIndex().Tree().CheckIntegrity(kCheckSessionID, &error))
      report.Faults.push_back(
          FormatText("Table '%s', record page index: %s", name.c_str(), error.c_str()));
    if (listed != t->RecordCount())
      report.Faults.push_back(
          FormatText("Table '%s': Invalid table RecordPageIndex or MostUpdated. "
                     "RecordPageIndex.RecordCount=%d, "
                     "MostUpdated.RecordCount=%d",
                     name.c_str(), static_cast<int>(listed), static_cast<int>(t->RecordCount())));
    CheckIndexes(*t, report);
    report.Info.push_back(FormatText("Table '%s': %d fields, %d indexes, %lld records on %d pages",
                                     name.c_str(), t->Fields().FieldCount(), t->Indexes().Count(),
                                     static_cast<long long>(t->RecordCount()), pages));
  } catch (const EVDBException& e) {
    report.Faults.push_back(FormatText("Table '%s': %s", name.c_str(), e.what()));
  }
  data.CloseTable(cursor);
}

}  // namespace

void CheckTables(TVDBDiskPageManager& pageManager, TVDBCheckReport& report) {
  TVDBDatabaseStructure structure(&pageManager);
  try {
    structure.Open();
  } catch (const EVDBException& e) {
    report.Faults.push_back(FormatText("The table list cannot be read: %s", e.what()));
    return;
  }
  TVDBDiskDatabaseData data(pageManager, structure);
  std::vector<std::string> names;
  try {
    names = data.TableNames();
  } catch (const EVDBException& e) {
    report.Faults.push_back(FormatText("The table list cannot be read: %s", e.what()));
    return;
  }
  for (const std::string& name : names) CheckTable(data, name, report);
  pageManager.CancelChanges(kCheckSessionID);
}

}  // namespace vdb
