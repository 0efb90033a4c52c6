/*
 * Holds the row filter's test and the checks applied to a copy statement that was passed directly.
 * Both are pure functions of the values they are given.
 */
#include "engine/interface/copy_statement.h"

#include <algorithm>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"

namespace vdb {

void TVDBCopyFilter::Normalize() {
  // Sorting and dropping repeats lets Matches use binary_search; {5, 2, 5} becomes {2, 5}.
  std::sort(Values.begin(), Values.end());
  Values.erase(std::unique(Values.begin(), Values.end()), Values.end());
}

bool TVDBCopyFilter::Matches(bool isNull, int64_t value) const {
  switch (Kind) {
    case TVDBCopyFilterKind::None:
      return true;
    case TVDBCopyFilterKind::Range:
      // Both bounds are inclusive: Low 3 and High 5 take 3, 4 and 5. A Low greater than High takes
      // no row.
      return !isNull && value >= Low && value <= High;
    case TVDBCopyFilterKind::InList:
      return !isNull && std::binary_search(Values.begin(), Values.end(), value);
  }
  // Reached only for a Kind value outside the enum's three named values.
  return false;
}

bool IsPlainObjectName(const std::string& name) {
  // Only ASCII letters, digits and '_' pass: "_a1" is accepted, while "1a" and an empty name are
  // not.
  if (name.empty() || name.size() > 255) return false;
  const auto letter = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  };
  if (!letter(name[0])) return false;
  return std::all_of(name.begin(), name.end(),
                     [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

namespace {

[[noreturn]] void Refuse(const std::string& what) {
  throw EVDBException("Invalid copy statement: " + what, errors::kInvalidCopyStatement);
}

}  // namespace

void CheckCopyStatement(const TVDBCopyStatement& statement) {
  // Checks run in this order and the first failure raises, so only one problem is named at a time.
  if (!IsPlainObjectName(statement.TargetTable)) Refuse("the target table name is not valid");
  if (!IsPlainObjectName(statement.SourceTable)) Refuse("the source table name is not valid");
  if (statement.SourceFileName.empty()) Refuse("the source file name is empty");
  if (statement.SourceFileName.find('\0') != std::string::npos)
    Refuse("the source file name holds a NUL character");
  const TVDBCopyFilter& filter = statement.Filter;
  // Without a filter, its field name and values are not looked at.
  if (filter.Kind == TVDBCopyFilterKind::None) return;
  if (!IsPlainObjectName(filter.FieldName)) Refuse("the filter field name is not valid");
  if (filter.Kind == TVDBCopyFilterKind::InList && filter.Values.empty())
    Refuse("the list of values is empty");
}

}  // namespace vdb
