/*
 * Reads a database file without changing it and prints either a description of every table or the
 * records of one table. RunTableCommand splits off the table name, parses the options, reads a
 * password, opens the file through TOpenDatabase and hands it to Tables or Dump; an EVDBException
 * on that path becomes a one-line failure. Dump writes csv or json record by record, turning each
 * value into text through ValueText, CsvField and JsonString, or sends one BLOB value to a file
 * through DumpBlob. StreamBlob feeds BLOB bytes in fixed pieces both to Base64 and to that file,
 * so no value is held whole.
 */
#include "table_commands.h"

#include <fstream>
#include <iostream>
#include <memory>

#include "cli_options.h"
#include "engine/base/code_page.h"
#include "engine/base/exception.h"
#include "engine/chain/database_structure.h"
#include "engine/crypto/page_crypt.h"
#include "engine/file/disk_page_manager.h"
#include "engine/table/database_data.h"
#include "engine/table/local_blob_stream.h"
#include "engine/types/text_convert.h"

namespace qp::cli {

namespace {

using namespace vdb;

// Printed after each usage error; the lines after the first are indented so that they sit under
// the text following "usage: ".
const char kTableUsage[] =
    "usage: quillpad-cli tables FILE [--password P]\n"
    "       quillpad-cli dump FILE TABLE [--password P] [--format csv|json] [--index NAME]\n"
    "                         [--blobs size|base64]\n"
    "       quillpad-cli dump FILE TABLE --field F --row N [--index NAME] --blob OUT\n"
    "                         [--password P]\n";

// Engine text (8-bit code page) for the terminal, control characters replaced.
std::string Shown(const std::string& text) {
  // The conversion runs first, so the replacement sees the converted bytes: a tab (0x09) or DEL
  // (0x7F) turns into '?', while bytes from 0x80 up are left alone.
  std::string s = FromSystemCodePage(text);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return s;
}

// An open database, read only, with its tables.
struct TOpenDatabase {
  // Declared before Structure and Data because both are built on it: Structure on a pointer to it,
  // Data on it and on the opened Structure.
  TVDBDiskPageManager Pm;
  std::unique_ptr<TVDBDatabaseStructure> Structure;
  std::unique_ptr<TVDBDiskDatabaseData> Data;

  void Open(const std::string& file, const std::string& password) {
    bool readOnly = true;
    bool repairNeeded = false;
    bool multiUser = false;
    Pm.OpenDatabase(file, TVDBPassword::FromText(password, craRijndael_128), readOnly, repairNeeded,
                    false, multiUser);
    // The structure must be opened before Data is built, since Data takes both the page manager
    // and the opened structure.
    Structure = std::make_unique<TVDBDatabaseStructure>(&Pm);
    Structure->Open();
    Data = std::make_unique<TVDBDiskDatabaseData>(Pm, *Structure);
  }
  // Tears down in reverse order of Open, then discards pending changes and closes the file only if
  // it is open, so a failed Open leaves nothing to close. An engine exception is swallowed here,
  // because an exception escaping a destructor ends the program.
  ~TOpenDatabase() {
    Data.reset();
    Structure.reset();
    if (Pm.GetIsOpened()) {
      try {
        Pm.CancelChanges(1);
        Pm.CloseDatabase();
      } catch (const EVDBException&) {
        // Nothing was written; the file stays as it was.
      }
    }
  }
};

// Appends to the type name: "(40)" for a sized base type with FieldSize 40, the BLOB part only for
// BLOB fields, the auto-increment part only for such fields, and the default only when it is not
// null. Any compression algorithm other than none, zlib and bzip2 is named ppm.
std::string FieldDescription(const TVDBFieldDef& f) {
  std::string s = AdvancedFieldTypeName(f.AdvancedFieldType);
  if (IsSizedFieldType(f.BaseFieldType)) s += FormatText("(%d)", f.FieldSize);
  if (f.IsBlob())
    s += FormatText(", BLOB compression %s level %d, block %d",
                    f.BLOBCompressionAlgorithm == acaNone   ? "none"
                    : f.BLOBCompressionAlgorithm == acaZLIB ? "zlib"
                    : f.BLOBCompressionAlgorithm == acaBZIP ? "bzip2"
                                                            : "ppm",
                    f.BLOBCompressionMode, f.BLOBBlockSize);
  if (f.IsAutoInc())
    s += FormatText(", auto-increment by %lld from %lld, %lld..%lld%s",
                    static_cast<long long>(f.AutoincIncrement),
                    static_cast<long long>(f.AutoincInitialValue),
                    static_cast<long long>(f.AutoincMinValue),
                    static_cast<long long>(f.AutoincMaxValue), f.AutoincCycled ? ", cycled" : "");
  if (!f.DefaultValue.IsNull()) s += ", default " + Shown(f.DefaultValue.AsAnsi());
  return s;
}

// Joins the index columns with ", ", each name followed by " desc" and " nocase" as they apply.
std::string Columns(const TVDBIndexDef& index) {
  std::string s;
  for (const TVDBIndexColumn& c : index.Columns) {
    if (!s.empty()) s += ", ";
    s += Shown(c.FieldName);
    if (c.Descending) s += " desc";
    if (c.CaseInsensitive) s += " nocase";
    if (IsSizedFieldType(bftVarchar) && c.MaxIndexedSize != 20)
      s += FormatText(" (%d bytes)", c.MaxIndexedSize);
  }
  return s;
}

std::string ConstraintDescription(const TVDBConstraintDef& c) {
  // The static_casts below rely on ConstraintType matching the concrete class: primary key and
  // unique are index constraints, not null a column constraint, check a range. Every other type
  // prints as "foreign key" with no details.
  switch (c.ConstraintType()) {
    case ctPK:
    case ctUnique: {
      const auto& idx = static_cast<const TVDBIndexConstraintDef&>(c);
      return std::string(c.ConstraintType() == ctPK ? "primary key" : "unique") +
             " through index " + Shown(idx.IndexName);
    }
    case ctNotNull:
      return "not null on " + Shown(static_cast<const TVDBColumnConstraintDef&>(c).ColumnName);
    case ctCheck: {
      const auto& check = static_cast<const TVDBConstraintDefCheck&>(c);
      return "range on " + Shown(check.ColumnName) + " from " + check.MinValue.ToText() + " to " +
             check.MaxValue.ToText();
    }
    default:
      return "foreign key";
  }
}

// Opens each table under a fresh cursor, prints its fields, prints the Indexes and Constraints
// headings only when the table has any, and closes the table before moving on.
int Tables(TOpenDatabase& db, std::ostream& out) {
  for (const std::string& name : db.Data->TableNames()) {
    TVDBTableCursor cursor;
    cursor.TableName = name;
    TVDBDiskTableData& t = db.Data->OpenTable(cursor);
    out << "Table " << Shown(name) << ": " << t.RecordCount() << " records\n";
    out << "  Fields:\n";
    for (int i = 0; i < t.Fields().FieldCount(); ++i) {
      const TVDBFieldDef& f = t.Fields().Fields()[i];
      out << "    " << Shown(f.Name) << ": " << FieldDescription(f) << "\n";
    }
    if (t.Indexes().Count() > 0) out << "  Indexes:\n";
    for (int i = 0; i < t.Indexes().Count(); ++i) {
      const TVDBIndexDef& index = t.Indexes().Def(i);
      out << "    " << Shown(index.Name)
          << (index.Primary  ? " (primary)"
              : index.Unique ? " (unique)"
                             : "")
          << ": " << Columns(index) << "\n";
    }
    if (t.Constraints().Defs().Count() > 0) out << "  Constraints:\n";
    for (int i = 0; i < t.Constraints().Defs().Count(); ++i) {
      const TVDBConstraintDef& c = t.Constraints().Defs()[i];
      out << "    " << Shown(c.Name) << ": " << ConstraintDescription(c) << "\n";
    }
    db.Data->CloseTable(cursor);
  }
  return kExitOk;
}

// Two lowercase digits per byte, high nibble first: the bytes 0x0A, 0xF5 give "0af5".
std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (const uint8_t b : bytes) {
    s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 15]);
  }
  return s;
}

// A value as text (UTF-8); `numeric` tells json to leave it unquoted.
std::string ValueText(const TVDBVariant& v, bool* numeric) {
  *numeric = false;
  // Bytes show as hex and text as it is, both quoted in json; logical values and plain numbers go
  // unquoted, while dates and times stay quoted text.
  const TVDBBaseFieldType t = v.DataType();
  if (t == bftBytes || t == bftVarBytes) return Hex(v.Data().ToVector());
  if (IsTextFieldType(t)) return v.ToText();
  if (t == bftLogical) {
    *numeric = true;
    return v.ToText();
  }
  if (t == bftDate || t == bftTime || t == bftDateTime) return v.ToText();
  const std::string s = v.ToText();
  *numeric = s.find_first_of("ni") == std::string::npos;  // nan and inf stay text
  return s;
}

// Quotes only when the text holds a comma, a quote, CR or LF, and doubles each quote: a"b becomes
// "a""b". A null value arrives as empty text and so gives an empty field.
std::string CsvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (const char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

std::string JsonString(const std::string& s) {
  std::string q = "\"";
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      q += '\\';
      q += c;
    } else if (b < 0x20) {
      q += FormatText("\\u%04x", b);
    } else {
      q += c;
    }
  }
  return q + "\"";
}

// A BLOB value's plain bytes in pieces, never whole in memory: `sink` gets each piece.
template <typename Sink>
void StreamBlob(TVDBTableCursor& cursor, int fieldNo, Sink sink) {
  TVDBLocalBLOBStream stream(*cursor.Table, cursor, fieldNo, bomRead);
  std::vector<uint8_t> buffer(3 * 65536);  // a multiple of 3: base64 pieces join cleanly
  for (;;) {
    size_t n = 0;
    // Read may return fewer bytes than asked, so the buffer is filled until it is full or Read
    // returns 0. Only the last piece can then be short, which keeps every earlier piece a whole
    // number of base64 groups.
    while (n < buffer.size()) {
      const size_t got = stream.Read(buffer.data() + n, buffer.size() - n);
      if (got == 0) break;
      n += got;
    }
    if (n == 0) break;
    sink(buffer.data(), n);
    // A short piece means the stream has ended. A value of exactly 196608 bytes instead ends when
    // the next round reads nothing and stops at the n == 0 check.
    if (n < buffer.size()) break;
  }
}

// Encodes each 3 bytes as 4 digits and pads a short last group with '=': the single byte 0x4D
// gives "TQ==". StreamBlob pieces other than the last are multiples of 3, so their outputs joined
// equal the encoding of the whole value.
std::string Base64(const uint8_t* data, size_t n) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s;
  s.reserve((n + 2) / 3 * 4);
  for (size_t i = 0; i < n; i += 3) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (i + 1 < n ? uint32_t{data[i + 1]} << 8 : 0) |
                       (i + 2 < n ? data[i + 2] : 0);
    s.push_back(digits[(v >> 18) & 63]);
    s.push_back(digits[(v >> 12) & 63]);
    s.push_back(i + 1 < n ? digits[(v >> 6) & 63] : '=');
    s.push_back(i + 2 < n ? digits[v & 63] : '=');
  }
  return s;
}

// Writes the plain bytes of one value (field F of the N-th record in the chosen order) to OUT.
int DumpBlob(TVDBDiskTableData& t, TVDBTableCursor& cursor, const std::string& field,
             const std::string& row, const std::string& outFile, std::ostream& out,
             std::ostream& err) {
  // The name is converted to the engine code page before the lookup; a negative FieldNo means
  // there is no such field.
  const int fieldNo = t.Fields().FieldNo(ToSystemCodePage(field));
  if (fieldNo < 0 || !t.Fields().Fields()[fieldNo].IsBlob()) {
    err << "quillpad-cli: " << field << " is not a BLOB field of the table\n";
    return kExitUsage;
  }
  char* end = nullptr;
  // The row must be only digits and at least 1: "0", "3x" and an empty text are usage errors. A
  // number past the end is a failure that reports the record count.
  const long long recNo = std::strtoll(row.c_str(), &end, 10);
  if (row.empty() || *end != '\0' || recNo < 1) {
    err << "quillpad-cli: --row takes a record number from 1\n" << kTableUsage;
    return kExitUsage;
  }
  if (!t.SetRecNo(cursor, recNo)) {
    err << "quillpad-cli: the table has " << t.RecordCount() << " records\n";
    return kExitFailure;
  }
  // OUT is created or truncated only after the field and row pass their checks, so a usage error
  // leaves an existing file untouched.
  std::ofstream file(outFile, std::ios::binary | std::ios::trunc);
  if (!file) {
    err << "quillpad-cli: " << outFile << ": cannot be written\n";
    return kExitFailure;
  }
  int64_t total = 0;
  StreamBlob(cursor, fieldNo, [&](const uint8_t* data, size_t n) {
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
    total += static_cast<int64_t>(n);
  });
  // Write errors stick in the stream state, so the one check after close catches a failed piece or
  // a failed close. total counts the bytes handed to write.
  file.close();
  if (!file) {
    err << "quillpad-cli: " << outFile << ": writing failed\n";
    return kExitFailure;
  }
  out << total << " bytes written to " << outFile << "\n";
  return kExitOk;
}

int Dump(TOpenDatabase& db, const std::string& table, const TCommandLine& line, std::ostream& out,
         std::ostream& err) {
  // Looks up an option by name and falls back to the given text when the option is absent.
  const auto option = [&](const char* name, const char* fallback) {
    const auto it = line.Options.find(name);
    return it == line.Options.end() ? std::string(fallback) : it->second;
  };
  // Format and --blobs are checked before the table is opened, so these usage errors need no
  // CloseTable.
  const std::string format = option("format", "csv");
  if (format != "csv" && format != "json") {
    err << "quillpad-cli: unknown format '" << format << "' (csv or json)\n" << kTableUsage;
    return kExitUsage;
  }
  const std::string blobs = option("blobs", "size");
  if (blobs != "size" && blobs != "base64") {
    err << "quillpad-cli: --blobs takes size or base64\n" << kTableUsage;
    return kExitUsage;
  }
  TVDBTableCursor cursor;
  cursor.TableName = ToSystemCodePage(table);
  TVDBDiskTableData& t = db.Data->OpenTable(cursor);
  const std::string index = option("index", "");
  // Set before the branch, so the index applies to the blob path and the record path alike.
  if (!index.empty()) t.SetCurrentIndex(cursor, ToSystemCodePage(index));
  const std::string blobOut = option("blob", "");
  // Any one of --blob, --field and --row selects the single-value mode, which then needs all
  // three; the table is closed on each return from it.
  if (!blobOut.empty() || line.Options.count("field") || line.Options.count("row")) {
    if (blobOut.empty() || !line.Options.count("field") || !line.Options.count("row")) {
      err << "quillpad-cli: --blob needs --field and --row\n" << kTableUsage;
      db.Data->CloseTable(cursor);
      return kExitUsage;
    }
    const int code = DumpBlob(t, cursor, option("field", ""), option("row", ""), blobOut, out, err);
    db.Data->CloseTable(cursor);
    return code;
  }
  const TVDBFieldDefs& fields = t.Fields().Fields();
  // csv gets a header of field names and CRLF line ends. json gets an array with each object on
  // its own line, so an empty table prints "[]".
  if (format == "csv") {
    for (int i = 0; i < fields.Count(); ++i)
      out << (i ? "," : "") << CsvField(FromSystemCodePage(fields[i].Name));
    out << "\r\n";
  } else {
    out << "[";
  }
  bool first = true;
  while (t.GetRecordBuffer(cursor, grmNext) == grrOK) {
    if (format == "json") out << (first ? "\n  {" : ",\n  {");
    first = false;
    for (int i = 0; i < fields.Count(); ++i) {
      const TVDBVariant v = t.Fields().GetFieldValue(cursor.RecordBuffer.data(), i);
      // BLOB fields take their null state from the record buffer, other fields from the value just
      // read.
      const bool isNull =
          fields[i].IsBlob() ? t.Fields().IsNull(cursor.RecordBuffer.data(), i) : v.IsNull();
      const std::string name = FromSystemCodePage(fields[i].Name);
      // Separates fields with "," in csv and ", " in json.
      out << (i ? (format == "csv" ? "," : ", ") : "");
      if (format == "json") out << JsonString(name) << ": ";
      if (fields[i].IsBlob() && !isNull && blobs == "base64") {
        // Streamed piece by piece: base64 needs no quoting in csv or json.
        if (format == "json") out << '"';
        StreamBlob(cursor, i, [&](const uint8_t* data, size_t n) { out << Base64(data, n); });
        if (format == "json") out << '"';
        continue;
      }
      bool numeric = false;
      std::string text;
      // In size mode a BLOB shows its byte count, unquoted in json. A null value leaves text
      // empty, which csv writes as an empty field and json as null.
      if (fields[i].IsBlob() && !isNull) {
        TVDBLocalBLOBStream stream(t, cursor, i, bomRead);
        text = std::to_string(stream.GetSize());
        numeric = true;
      } else if (!isNull) {
        text = ValueText(v, &numeric);
      }
      if (format == "csv")
        out << CsvField(text);
      else
        out << (isNull ? "null" : numeric ? text : JsonString(text));
    }
    out << (format == "csv" ? "\r\n" : "}");
  }
  // With no records the array closes straight after "["; otherwise "]" goes on its own line after
  // the last object.
  if (format == "json") out << (first ? "]\n" : "\n]\n");
  db.Data->CloseTable(cursor);
  return kExitOk;
}

}  // namespace

int RunTableCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                    std::ostream& err) {
  // For dump, args[1] and args[2] must be the file and the table, and neither may start with "--".
  // The table is then taken out, so the remaining words parse like the tables command, with FILE
  // as the one positional.
  const bool dump = args[0] == "dump";
  std::vector<std::string> rest = args;
  std::string table;
  if (dump) {
    // The table name follows the file name.
    if (rest.size() < 3 || rest[1].rfind("--", 0) == 0 || rest[2].rfind("--", 0) == 0) {
      err << "quillpad-cli: dump needs a file and a table name\n" << kTableUsage;
      return kExitUsage;
    }
    table = rest[2];
    rest.erase(rest.begin() + 2);
  }
  std::string problem;
  // Only the listed options are accepted: password for tables, and all the dump options for dump.
  const auto line = ParseCommandLine(
      rest,
      dump
          ? std::vector<std::string>{"password", "format", "index", "blobs", "field", "row", "blob"}
          : std::vector<std::string>{"password"},
      &problem);
  if (!line) {
    err << "quillpad-cli: " << problem << "\n" << kTableUsage;
    return kExitUsage;
  }
  // Checked here so that a missing file gets its own message rather than an engine error.
  if (!TVDBFileSystem::Default()->FileExists(line->File)) {
    err << "quillpad-cli: " << line->File << ": no such file\n";
    return kExitFailure;
  }
  std::string password;
  if (const auto it = line->Options.find("password"); it != line->Options.end()) {
    password = it->second;
    // A password of "-" is one line of standard input; a trailing CR is dropped so that a CRLF
    // line end does not become part of it.
    if (password == "-") {
      std::getline(in, password);
      if (!password.empty() && password.back() == '\r') password.pop_back();
    }
  }
  // db lives inside the try, so its destructor closes the database before the catch writes the
  // message. The engine message goes through Shown to keep it on one printable line.
  try {
    TOpenDatabase db;
    db.Open(line->File, password);
    return dump ? Dump(db, table, *line, out, err) : Tables(db, out);
  } catch (const EVDBException& e) {
    err << "quillpad-cli: " << line->File << ": " << Shown(e.what()) << "\n";
    return kExitFailure;
  }
}

}  // namespace qp::cli
