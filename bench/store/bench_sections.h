// Section rows for the store benchmarks: one row of table "data" appended with its position,
// depth, name and document (none when empty), the other fields as the benchmarks' SQLite peers
// hold them (Pic idx % 7, Time 45000 + idx, font "Arial" 10, no colours, Tag = idx). The caller
// runs the appends in its own transaction. Header only.
#pragma once

#include <string>

#include "engine/interface/blob_stream.h"
#include "engine/interface/table.h"
#include "store/schema.h"

namespace qp::bench {

inline void AppendSection(vdb::TVDBTable& data, int idx, int level, const std::u16string& name,
                          const std::string& document = {}) {
  data.Append();
  data.FieldByName("Idx").SetAsInteger(idx);
  data.FieldByName("Level").SetAsInteger(level);
  data.FieldByName("Pic").SetAsInteger(idx % 7);
  data.FieldByName("Name").SetAsWideString(name);
  data.FieldByName("Exp").SetAsBoolean(false);
  data.FieldByName("Type").SetAsInteger(1);
  data.FieldByName("Time").SetAsDateTime(45000.0 + idx);
  data.FieldByName("CP").SetAsInteger(0);
  data.FieldByName("SP").SetAsInteger(0);
  data.FieldByName("FName").SetAsString("Arial");
  data.FieldByName("FSize").SetAsInteger(10);
  data.FieldByName("FStyle").SetAsInteger(0);
  data.FieldByName("FColor").SetAsInteger(0);
  data.FieldByName("BColor").SetAsInteger(qp::schema::kNoColor);
  data.FieldByName("Tag").SetAsInteger(idx);
  data.FieldByName("Att").SetAsBoolean(false);
  data.FieldByName("Pwd").SetAsBoolean(false);
  if (!document.empty()) {
    auto stream = data.CreateBlobStream(data.FieldByName("Data"), vdb::bomWrite);
    stream->Write(document.data(), document.size());
    stream->Close();
  }
  data.Post();
}

}  // namespace qp::bench
