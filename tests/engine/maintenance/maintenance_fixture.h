// Small notebooks for the maintenance tests: the notebook's four tables filled with sections
// whose documents and attachments are BLOB values, made on a file system of the test's choice,
// and a dump of every table (every value, BLOB values whole, with their stored sizes) to
// compare a file before and after an operation.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/interface/blob_stream.h"
#include "interface/interface_fixture.h"
#include "support/fault_file_system.h"

namespace vdb::test {

// A component on `file` of `fs`, silent, with short lock waits, not open.
inline std::unique_ptr<TVDBDatabase> BookComponent(TVDBFileSystem* fs, const std::string& file,
                                                   const std::string& password = "",
                                                   TVDBCryptoAlgorithm cipher = craRijndael_128) {
  auto db = std::make_unique<TVDBDatabase>();
  if (fs) db->SetFileSystem(fs);
  db->SetDatabaseName("maint");
  db->SetDatabaseFileName(file);
  db->SetPassword(password);
  db->SetCryptoAlgorithm(cipher);
  db->SetSilentMode(true);
  db->SetFileWaits(2, 0, 0);
  return db;
}

// A document of about `size` bytes that compresses, different for every `seed`.
inline std::string Document(int seed, size_t size) {
  std::string text;
  uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
  while (text.size() < size) {
    x = x * 1103515245u + 12345u;
    text +=
        "{\\rtf1 section " + std::to_string(seed) + " word" + std::to_string((x >> 16) % 97) + " ";
  }
  text.resize(size);
  return text;
}

class TMaintenanceTest : public TInterfaceTest {
 public:
  // Creates `db`'s file with the four tables and `sections` sections (documents of
  // `docSize` bytes), every third with an attachment, and two icons; then deletes every fifth
  // section, so that the file has free pages inside.
  void MakeBook(TVDBDatabase& db, int sections, size_t docSize = 3000) {
    db.CreateDatabase();
    db.Open();
    CreateNotebookTables(db);
    auto data = MakeTable(db, "data");
    data->Open();
    auto attach = MakeTable(db, "attach");
    attach->Open();
    auto icons = MakeTable(db, "icons");
    icons->Open();
    auto config = MakeTable(db, "config");
    config->Open();
    config->Append();
    config->FieldByName("RecNo").SetAsInteger(1);
    config->FieldByName("Version").SetAsFloat(2.5);
    config->Post();
    for (int i = 1; i <= sections; ++i) {
      data->Append();
      data->FieldByName("Idx").SetAsInteger(i);
      data->FieldByName("Level").SetAsInteger(i % 3);
      data->FieldByName("Name").SetAsString("Section " + std::to_string(i));
      data->FieldByName("CP").SetAsInteger(i * 7);
      WriteBlob(*data, "Data", Document(i, docSize));
      data->Post();
      if (i % 3 == 0) {
        attach->Append();
        attach->FieldByName("Idx").SetAsInteger(i);
        attach->FieldByName("Owner").SetAsInteger(i);
        attach->FieldByName("FName").SetAsString("file" + std::to_string(i) + ".txt");
        WriteBlob(*attach, "Data", Document(1000 + i, docSize / 2));
        attach->Post();
      }
    }
    for (int i = 1; i <= 2; ++i) {
      icons->Append();
      icons->FieldByName("Idx").SetAsInteger(i);
      WriteBlob(*icons, "Img", Document(5000 + i, 300));
      icons->Post();
    }
    for (data->First(); !data->Eof();) {
      if (data->FieldByName("Idx").AsInteger() % 5 == 0)
        data->Delete();
      else
        data->Next();
    }
    data->Close();
    attach->Close();
    icons->Close();
    config->Close();
    db.Close();
  }

  static void WriteBlob(TVDBTable& t, const std::string& field, const std::string& value) {
    auto s = t.CreateBlobStream(t.FieldByName(field), bomWrite);
    s->Write(value.data(), value.size());
  }

  // Every table, in table-list order: its name, then every record with every value (BLOB
  // values whole and with their stored size). The database must be open.
  std::string Dump(TVDBDatabase& db) {
    std::vector<std::string> tables;
    db.GetTablesList(tables);
    std::string out;
    for (const std::string& name : tables) {
      out += "[" + name + "]\n";
      auto t = MakeTable(db, name);
      t->Open();
      for (t->First(); !t->Eof(); t->Next()) {
        for (int f = 0; f < t->FieldCount(); ++f) {
          TVDBField& field = t->Fields(f);
          if (field.IsNull()) {
            out += "null|";
          } else if (IsBlobFieldType(BaseFieldTypeOf(field.AdvancedDataType()))) {
            auto s = t->CreateBlobStream(field, bomRead);
            out += std::to_string(s->GetCompressedSize()) + ":" + ReadBlobStream(*s) + "|";
          } else {
            out += field.AsString() + "|";
          }
        }
        out += "\n";
      }
    }
    return out;
  }

  // Opens `db`, dumps it and closes it again.
  std::string DumpClosed(TVDBDatabase& db) {
    db.Open();
    std::string out = Dump(db);
    db.Close();
    return out;
  }
};

}  // namespace vdb::test
