// The errors of the engine's components: the native numbers they raise with EVDBException, the
// cursor layer's EVDBEngineError with its code table, the host framework's database error for
// component misuse (plain messages), and message formatting that reports arguments which do
// not fit the format instead of guessing. Any thread.
#pragma once

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"

namespace vdb {

namespace errors {
inline constexpr int kCannotCreateOpenDatabase = 20092;
inline constexpr int kInvalidIndexName = 20046;
inline constexpr int kIndexFieldNotFound = 20047;
inline constexpr int kTableNotFound = 20132;
inline constexpr int kTableNotFoundOpen = 20133;
inline constexpr int kTableNotFoundInfo = 20134;
inline constexpr int kAddIndexInTransaction = 20175;
inline constexpr int kOperationInTransaction = 20182;
inline constexpr int kTableExclusiveAccess = 20228;
inline constexpr int kNotInTransaction = 20229;
inline constexpr int kCannotConvertDatabase = 20238;
inline constexpr int kCannotCreateTableExists = 30247;
inline constexpr int kInvalidFieldSize = 30453;
inline constexpr int kMissingFieldName = 30499;
}  // namespace errors

// Supplier support address named in the conversion failure message.
inline constexpr const char* kEngineSupportAddress = "support@vesk-quillpad.org";

// A message argument: text or a number.
using TVDBFormatArg = std::variant<std::string, long long>;

// Formats a printf-style message with %s (text) and %d (number) conversions. When the
// arguments do not fit the format (count or kind), the result is the unformatted format
// followed by " Arguments are invalid!".
std::string FormatMessage(const std::string& format, const std::vector<TVDBFormatArg>& args);
// An EVDBException whose text is FormatMessage(format, args).
EVDBException MakeException(int nativeError, const std::string& format,
                            const std::vector<TVDBFormatArg>& args = {});

// The cursor layer's error codes.
enum TVDBEngineErrorCode : int {
  eecAddRecord = -1,
  eecUpdateRecord = -2,
  eecDeleteRecord = -3,
  eecUpdateModified = -4,
  eecDeleteModified = -5,
  eecUpdateDeleted = -6,
  eecDeleteDeleted = -7,
  eecUnderlying = -8,
  eecUpdateTemporary = -9,
  eecDeleteTemporary = -10,
  eecCancelTemporary = -11,
  eecRecordLocked = -12,
  eecTableLocked = -13,
};

struct TVDBEngineErrorInfo {
  TVDBEngineErrorCode Code;
  // The code's text; empty for eecUnderlying, which carries the failure's own message.
  const char* Text;
};
// All codes, in code order (-1 first).
const std::vector<TVDBEngineErrorInfo>& EngineErrorTable();

// An error reported by a cursor operation: "Vesk Engine Error # <code> <text>".
class EVDBEngineError : public std::runtime_error {
 public:
  // A code with its own text.
  explicit EVDBEngineError(TVDBEngineErrorCode code);
  // eecUnderlying: the failure's message; NativeError keeps its number (0 when it had none).
  EVDBEngineError(TVDBEngineErrorCode code, const std::string& text, int nativeError);

  TVDBEngineErrorCode ErrorCode() const noexcept { return FCode; }
  int NativeError() const noexcept { return FNativeError; }

 private:
  TVDBEngineErrorCode FCode;
  int FNativeError = 0;
};

// The host framework's database error: component misuse, with a plain message.
class EVDBDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The host framework's messages.
namespace host_messages {
inline constexpr const char* kDatabaseNameMissing = "Database name missing";
inline constexpr const char* kDatabaseFileNotFound = "Database file '%s' does not exist";
inline constexpr const char* kDatabaseOpenError = "Database open error";
inline constexpr const char* kCannotCreateDatabase = "Cannot create database";
inline constexpr const char* kDatabaseOpen = "Cannot perform this operation on an open database";
inline constexpr const char* kDatabaseClosed = "Cannot perform this operation on a closed database";
inline constexpr const char* kAlreadyInTransaction = "Database is already within a transaction";
inline constexpr const char* kHandleOfOtherSession = "Database handle owned by a different session";
inline constexpr const char* kDuplicateDatabaseName = "Duplicate database name '%s'";
// Component messages of the same kind that the dataset layer adds.
inline constexpr const char* kDuplicateSessionName = "Duplicate session name '%s'";
inline constexpr const char* kDatasetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* kDatasetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* kNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* kFieldNotFound = "Field '%s' not found";
inline constexpr const char* kTableNameMissing = "Table name missing";
inline constexpr const char* kReadOnlyDataset = "Cannot modify a read-only dataset";
inline constexpr const char* kEmptyDataset = "Cannot perform this operation on an empty dataset";
}  // namespace host_messages

[[noreturn]] void RaiseDatabaseError(const char* format,
                                     const std::vector<TVDBFormatArg>& args = {});

}  // namespace vdb
