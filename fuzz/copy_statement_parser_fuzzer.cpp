// Fuzzes the copy statement parser with any text. A refused statement must raise the parser's
// own error, name a position inside the text (or just past it) and repeat nothing of the text;
// an accepted one must pass the check of statements given as values, and writing it out again
// and parsing that must give the same statement. Any other outcome is a fault.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/interface/copy_statement_parser.h"

namespace {

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

std::string Text(const vdb::TVDBCopyStatement& s) {
  std::string sql = "SELECT * INTO " + s.TargetTable + " FROM " + Quoted(s.SourceFileName) + "." +
                    s.SourceTable + " PASSWORD " + Quoted(s.SourcePassword);
  switch (s.Filter.Kind) {
    case vdb::TVDBCopyFilterKind::None:
      break;
    case vdb::TVDBCopyFilterKind::Range:
      sql += " WHERE " + s.Filter.FieldName + ">=" + std::to_string(s.Filter.Low) + " AND " +
             s.Filter.FieldName + "<=" + std::to_string(s.Filter.High);
      break;
    case vdb::TVDBCopyFilterKind::InList:
      sql += " WHERE " + s.Filter.FieldName + " IN (";
      for (size_t i = 0; i < s.Filter.Values.size(); ++i)
        sql += (i ? "," : "") + std::to_string(s.Filter.Values[i]);
      sql += ")";
      break;
  }
  return sql;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view sql(reinterpret_cast<const char*>(data), size);
  vdb::TVDBCopyStatement statement;
  try {
    statement = vdb::ParseCopyStatement(sql);
  } catch (const vdb::EVDBException& e) {
    if (e.NativeError() != vdb::errors::kInvalidCopyStatement) std::abort();
    const std::string& message = e.Text();
    const std::string prefix = "Invalid copy statement at position ";
    if (message.compare(0, prefix.size(), prefix) != 0) std::abort();
    const unsigned long position = std::strtoul(message.c_str() + prefix.size(), nullptr, 10);
    if (position < 1 || position > size + 1) std::abort();
    // The message is made of fixed words, the position and fixed symbols only: no quote of the
    // statement (whose quoted texts hold the path and the password) may reach it.
    if (message.find('\'') != std::string::npos) std::abort();
    return 0;
  }
  try {
    vdb::CheckCopyStatement(statement);
  } catch (const vdb::EVDBException&) {
    std::abort();
  }
  if (!(vdb::ParseCopyStatement(Text(statement)) == statement)) std::abort();
  return 0;
}
