// A generator of notebooks in the layouts older versions wrote, made with the engine alone:
// the data table with `Name` 8-bit or short and a run of the late fields missing, the config
// row without `Splitter` or `Version`, attach without `Note`, attach or icons missing or
// without their index. Sections at several levels with documents and Cyrillic names.
#pragma once

#include <QString>
#include <QTextDocument>
#include <string>
#include <vector>

#include "document/document_stream.h"
#include "engine/base/code_page.h"
#include "engine/compress/compression.h"
#include "engine/interface/database.h"
#include "engine/interface/table.h"
#include "engine/table/schema.h"
#include "store/layout_check.h"
#include "store/schema.h"

namespace qp::test {

// Current keeps every config field; NoVersion drops Version and CryptData; NoSplitter drops those
// two and also Modified, ReadOnly and Splitter.
enum class TOldConfig { Current, NoVersion, NoSplitter };
// For the attach and icons tables: Missing creates no table, NoNote leaves Note out of attach
// only, and NoPrimary creates the table without its Primary index.
enum class TOldSide { Current, Missing, NoNote, NoPrimary };

// With its defaults every data field is present, Name is wide with size 200, and config, attach
// and icons are made in full.
struct TOldLayout {
  const char* Name;
  // True stores Name as an 8-bit string converted to the system code page; false stores it as a
  // wide string.
  bool AnsiName = false;
  int32_t NameSize = 200;
  bool HasType = true;
  // Fields from this index to the end of kDataUpgradeFields are left out; for example, 3 keeps the
  // first three and drops the last two.
  int MissingFrom = kDataUpgradeFieldCount;  // index into kDataUpgradeFields; 5: none missing
  TOldConfig Config = TOldConfig::Current;
  TOldSide Attach = TOldSide::Current;
  TOldSide Icons = TOldSide::Current;
};

// One data row to write: its level, its name, and the plain text of its document.
struct TOldSection {
  int32_t Level;
  std::u16string Name;
  QString Text;
};

// Five rows at levels 1, 2, 3, 2, 1, so the third is nested two deep. The fourth has no text and
// gets no document value.
inline const std::vector<TOldSection>& OldSections() {
  static const std::vector<TOldSection> sections = {
      {1, u"Введение", QStringLiteral("Первая страница")},
      {2, u"Glossary", QStringLiteral("Terms and their meaning")},
      {3, u"Детали ёж", QStringLiteral("Nested deeper")},
      {2, u"Notes", QString()},
      {1, u"Итог", QStringLiteral("Last words")},
  };
  return sections;
}

// The document bytes stored for a section's text (empty text: no value).
inline QByteArray OldDocument(const QString& text) {
  if (text.isEmpty()) return {};
  QTextDocument document;
  document.setPlainText(text);
  return TDocumentStream::Save(document);
}

// Returns false for a name in the dropped tail of kDataUpgradeFields; for example, with
// MissingFrom 0 "Tag" is absent. "Type" follows HasType, and every other field is present.
inline bool FieldPresent(const TOldLayout& layout, const char* name) {
  for (int i = layout.MissingFrom; i < kDataUpgradeFieldCount; ++i)
    if (std::string(kDataUpgradeFields[i]) == name) return false;
  if (std::string(name) == "Type") return layout.HasType;
  return true;
}

// Writes a notebook of `layout` to `file` on `fs` (in the system code page of the moment).
inline void WriteOldNotebook(vdb::TVDBFileSystem& fs, const std::string& file,
                             const TOldLayout& layout) {
  vdb::TVDBDatabase db;
  db.SetDatabaseName("OldLayoutWriter");
  db.SetFileSystem(&fs);
  db.SetDatabaseFileName(file);
  db.SetSilentMode(true);
  // Page size and extent come from the store's schema, so the file has the store's page geometry.
  db.SetPageSize(schema::kPageSize);
  db.SetPageCountInExtent(schema::kPagesPerExtent);
  db.SetMaxConnections(1);
  db.CreateDatabase();
  db.Open();
  // Creates one table from `spec`, keeping only the fields `keep` accepts, and adds the Primary
  // index on Idx when `primary` is set.
  auto make = [&](const schema::TTableSpec& spec, auto keep, bool primary) {
    vdb::TVDBTable t;
    t.SetDatabase(&db);
    t.SetTableName(spec.Name);
    for (const schema::TFieldSpec& f : spec.Fields) {
      if (!keep(f)) continue;
      // The data table's Name is the one field whose type and size come from the layout rather
      // than from the spec.
      if (spec.Name == std::string("data") && std::string(f.Name) == "Name")
        t.AdvFieldDefs().Add("Name", layout.AnsiName ? vdb::aftString : vdb::aftWideString,
                             layout.NameSize);
      else
        schema::AddFieldDef(t.AdvFieldDefs(), f);
    }
    if (primary) t.AdvIndexDefs().Add("Primary", "Idx", vdb::ixPrimary);
    t.CreateTable();
  };
  // The data table always gets Primary, because its rows are appended below through that index.
  make(
      schema::DataTable(),
      [&](const schema::TFieldSpec& f) { return FieldPresent(layout, f.Name); }, true);
  make(
      schema::ConfigTable(),
      [&](const schema::TFieldSpec& f) {
        const std::string n = f.Name;
        if (layout.Config == TOldConfig::Current) return true;
        // Every non-current config drops these two fields; only NoSplitter drops more, and
        // NoVersion keeps the rest.
        if (n == "Version" || n == "CryptData") return false;
        if (layout.Config == TOldConfig::NoSplitter)
          return n != "Modified" && n != "ReadOnly" && n != "Splitter";
        return true;
      },
      false);
  if (layout.Attach != TOldSide::Missing)
    make(
        schema::AttachTable(),
        [&](const schema::TFieldSpec& f) {
          // Only NoNote removes a field; the other kinds keep all of attach.
          return layout.Attach != TOldSide::NoNote || std::string(f.Name) != "Note";
        },
        layout.Attach != TOldSide::NoPrimary);
  if (layout.Icons != TOldSide::Missing)
    make(
        schema::IconsTable(), [](const schema::TFieldSpec&) { return true; },
        layout.Icons != TOldSide::NoPrimary);

  vdb::TVDBTable data;
  data.SetDatabase(&db);
  data.SetTableName("data");
  data.SetIndexName("Primary");
  data.Open();
  // Idx runs from 1 to 5 in the order of OldSections.
  int32_t idx = 0;
  for (const TOldSection& s : OldSections()) {
    data.Append();
    data.FieldByName("Idx").SetAsInteger(++idx);
    data.FieldByName("Level").SetAsInteger(s.Level);
    // Pic cycles 1, 2, 0, 1, 2 across the five rows.
    data.FieldByName("Pic").SetAsInteger(idx % 3);
    // The UTF-16 name goes through QString to a std::string, which ToSystemCodePage converts to
    // 8-bit text.
    if (layout.AnsiName)
      data.FieldByName("Name").SetAsString(
          vdb::ToSystemCodePage(QString::fromStdU16String(s.Name).toStdString()));
    else
      data.FieldByName("Name").SetAsWideString(s.Name);
    data.FieldByName("Exp").SetAsBoolean(true);
    if (layout.HasType) data.FieldByName("Type").SetAsInteger(1);
    data.FieldByName("FName").SetAsString("Arial");
    data.FieldByName("FSize").SetAsInteger(10);
    data.FieldByName("FColor").SetAsInteger(0);
    // The tags 101 to 105 differ from Idx 1 to 5, so mixing the two numbers up shows.
    const int32_t tag = 100 + idx;  // numbers of their own where the field exists
    // Each late field is set only when the layout keeps it.
    if (FieldPresent(layout, "Tag")) data.FieldByName("Tag").SetAsInteger(tag);
    if (FieldPresent(layout, "BColor")) data.FieldByName("BColor").SetAsInteger(0x00FFEEDD);
    if (FieldPresent(layout, "Att")) data.FieldByName("Att").SetAsBoolean(false);
    if (FieldPresent(layout, "Pwd")) data.FieldByName("Pwd").SetAsBoolean(false);
    if (FieldPresent(layout, "Time")) data.FieldByName("Time").SetAsDateTime(40000.5);
    const QByteArray doc = OldDocument(s.Text);
    // Empty text writes no blob, so Data keeps no value for that row.
    if (!doc.isEmpty()) {
      auto stream = data.CreateBlobStream(data.FieldByName("Data"), vdb::bomWrite);
      stream->Write(doc.constData(), static_cast<size_t>(doc.size()));
      stream->Close();
    }
    data.Post();
  }
  data.Close();
  vdb::TVDBTable config;
  config.SetDatabase(&db);
  config.SetTableName("config");
  config.Open();
  config.Append();
  // Config gets its single row; each field a layout may drop is looked up with FindField and set
  // only when found.
  config.FieldByName("RecNo").SetAsInteger(3);
  if (vdb::TVDBField* f = config.FindField("Splitter")) f->SetAsInteger(321);
  if (vdb::TVDBField* f = config.FindField("Modified")) f->SetAsDateTime(41000.25);
  if (vdb::TVDBField* f = config.FindField("ReadOnly")) f->SetAsBoolean(false);
  if (vdb::TVDBField* f = config.FindField("Version")) f->SetAsFloat(2.5);
  config.Post();
  config.Close();
  db.Close();
}

}  // namespace qp::test
