// TVDBCopyStatement: the one statement the notebook runs through a query - copy the rows of a
// table of another database file into a new table of the query's database, optionally only the
// rows whose integer field lies in a range or in a list of values.
//
// The notebook fills this structure and passes it directly (TVDBQuery::ExecCopy): the file name
// and the password of the source never travel through statement text, so no quoting mistake can
// change what the statement does. The text form is parsed into the same structure
// (copy_statement_parser.h). Plain values; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vdb {

enum class TVDBCopyFilterKind : uint8_t {
  None,    // every row
  Range,   // Low <= field <= High
  InList,  // field equals one of Values
};

struct TVDBCopyFilter {
  TVDBCopyFilterKind Kind = TVDBCopyFilterKind::None;
  // The integer field compared (name compared without case); empty for None.
  std::string FieldName;
  int64_t Low = 0;
  int64_t High = 0;
  // Matches needs them sorted without repeats (Normalize); the copier normalizes its own copy.
  std::vector<int64_t> Values;

  // Sorts Values and drops repeats.
  void Normalize();
  // Whether a row whose field holds `value` (or NULL) is copied. NULL never matches a
  // condition.
  bool Matches(bool isNull, int64_t value) const;

  bool operator==(const TVDBCopyFilter&) const = default;
};

struct TVDBCopyStatement {
  // The table created in the query's database.
  std::string TargetTable;
  // The source database file and its password (8-bit text in the system code page; empty for
  // a file that is not encrypted).
  std::string SourceFileName;
  std::string SourcePassword;
  std::string SourceTable;
  TVDBCopyFilter Filter;

  bool operator==(const TVDBCopyStatement&) const = default;
};

// Whether `name` is a plain name the statement accepts for a table or field: a letter or "_"
// followed by letters, digits and "_", at most 255 bytes.
bool IsPlainObjectName(const std::string& name);

// Checks a statement passed directly as the parser would have: plain table and field names, a
// file name without NUL characters, a filter with a field and (for a list) at least one value.
// Raises EVDBException kInvalidCopyStatement naming what is wrong (never the password).
void CheckCopyStatement(const TVDBCopyStatement& statement);

}  // namespace vdb
