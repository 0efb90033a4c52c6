// The quillpad-cli maintenance tests' fixture: a notebook table of sections with documents in
// a temporary folder, the file's bytes and every record, to compare a file before and after.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "cli_fixture.h"
#include "engine/interface/blob_stream.h"
#include "engine/interface/database.h"
#include "engine/interface/table.h"

namespace qp::cli {

// Reads the whole file in binary as one string. A file that cannot be opened reads as empty, so a
// missing file gives the same empty string before and after a run and still compares equal.
inline std::string Bytes(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Adds a notebook table in a temporary folder (FDir from TCliFixture) to the CLI fixture, and a
// dump of all its records, so a test can compare a file before and after a command.
class TMaintenanceCli : public TCliFixture {
 protected:
  std::string File(const std::string& name) const { return (FDir / name).string(); }

  // Returns an unopened database object for the file. The caller decides whether to create it and
  // must open it itself.
  std::unique_ptr<vdb::TVDBDatabase> Component(const std::string& name,
                                               const std::string& password) {
    auto db = std::make_unique<vdb::TVDBDatabase>();
    db->SetDatabaseName("cli-test");
    db->SetDatabaseFileName(name);
    db->SetPassword(password);
    db->SetSilentMode(true);
    return db;
  }

  // A notebook table of 150 sections with documents, a third of them deleted again.
  std::string MakeBook(const std::string& password = "") {
    const std::string name = File("book.vik");
    auto db = Component(name, password);
    db->CreateDatabase();
    db->Open();
    vdb::TVDBTable t;
    t.SetDatabase(db.get());
    t.SetTableName("data");
    t.AdvFieldDefs().Add("Idx", vdb::aftInteger);
    t.AdvFieldDefs().Add("Name", vdb::aftWideString, 100);
    t.AdvFieldDefs().Add("Data", vdb::aftBlob, 0, false, 2, 7);
    t.AdvIndexDefs().Add("Primary", "Idx", vdb::ixPrimary);
    t.CreateTable();
    t.Open();
    // Appends 150 records with Idx 1..150, each with a name and a document of at least 4000 bytes.
    for (int i = 1; i <= 150; ++i) {
      t.Append();
      t.FieldByName("Idx").SetAsInteger(i);
      t.FieldByName("Name").SetAsString("Section " + std::to_string(i));
      std::string doc;
      while (doc.size() < 4000) doc += "text of section " + std::to_string(i * 31 + doc.size());
      // The document grows in pieces numbered by the current length. For i = 1 the first piece is
      // "text of section 31" (18 bytes), so the next one is numbered 31 + 18 = 49.
      t.CreateBlobStream(t.FieldByName("Data"), vdb::bomWrite)->Write(doc.data(), doc.size());
      t.Post();
    }
    // Next is called only for records that are kept. After a Delete the loop moves on without
    // calling Next. Idx 3, 6, …, 150 go, which is 50 of the 150, leaving free space in the file
    // for compact to reclaim.
    for (t.First(); !t.Eof();) {
      if (t.FieldByName("Idx").AsInteger() % 3 == 0)
        t.Delete();
      else
        t.Next();
    }
    // Both are closed before returning so the file is not held open when a command runs; an open
    // holder makes the commands fail with "in use".
    t.Close();
    db->Close();
    return name;
  }

  // Every record of the table: Idx, Name and the document.
  std::string Contents(const std::string& name, const std::string& password) {
    // Opens an existing file only, with the given password; nothing is created.
    auto db = Component(name, password);
    db->Open();
    vdb::TVDBTable t;
    t.SetDatabase(db.get());
    t.SetTableName("data");
    t.Open();
    std::string all;
    for (t.First(); !t.Eof(); t.Next()) {
      auto s = t.CreateBlobStream(t.FieldByName("Data"), vdb::bomRead);
      // The buffer is sized from the stream's length and filled by one Read.
      std::string doc(static_cast<size_t>(s->GetSize()), '\0');
      s->Read(doc.data(), doc.size());
      // Idx, Name and the document are joined without separators, one line per record in table
      // order. Equal strings therefore mean equal values and equal order.
      all += t.FieldByName("Idx").AsString() + t.FieldByName("Name").AsString() + doc + "\n";
    }
    t.Close();
    db->Close();
    return all;
  }
};

}  // namespace qp::cli
