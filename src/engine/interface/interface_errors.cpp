/*
 * Formats component messages with a small %s/%d formatter that checks argument count and kind,
 * builds exceptions from it, and defines the cursor layer's code table and exception texts. A
 * mismatched format does not throw: the raw format comes back with a suffix, so an error path
 * still produces a message.
 */
#include "engine/interface/interface_errors.h"

namespace vdb {

// Walks the format once, taking arguments in order: "Table '%s' has %d rows" with {"A", 3} gives
// "Table 'A' has 3 rows", while {3, "A"} fails at %s and returns the format plus the suffix.
std::string FormatMessage(const std::string& format, const std::vector<TVDBFormatArg>& args) {
  std::string out;
  size_t next = 0;
  const auto invalid = [&format] { return format + " Arguments are invalid!"; };
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    // A lone '%' at the end of the format is invalid.
    if (i + 1 >= format.size()) return invalid();
    const char conversion = format[++i];
    // "%%" emits one percent sign and uses no argument.
    if (conversion == '%') {
      out.push_back('%');
      continue;
    }
    if (next >= args.size()) return invalid();
    const TVDBFormatArg& arg = args[next++];
    if (conversion == 's' && std::holds_alternative<std::string>(arg))
      out += std::get<std::string>(arg);
    else if (conversion == 'd' && std::holds_alternative<long long>(arg))
      out += std::to_string(std::get<long long>(arg));
    else
      return invalid();
  }
  // Leftover arguments are invalid too: a format with no conversions and one argument is rejected.
  if (next != args.size()) return invalid();
  return out;
}

EVDBException MakeException(int nativeError, const std::string& format,
                            const std::vector<TVDBFormatArg>& args) {
  return EVDBException(FormatMessage(format, args), nativeError);
}

const std::vector<TVDBEngineErrorInfo>& EngineErrorTable() {
  // Built once, on first use.
  static const std::vector<TVDBEngineErrorInfo> table = {
      {eecAddRecord, "Error adding record"},
      {eecUpdateRecord, "Error updating record"},
      {eecDeleteRecord, "Error deleting record"},
      {eecUpdateModified, "Error updating record - record was modified by other process"},
      {eecDeleteModified, "Error deleting record - record was modified by other process"},
      {eecUpdateDeleted, "Error updating record - record was deleted by other process"},
      {eecDeleteDeleted, "Error deleting record - record was deleted by other process"},
      {eecUnderlying, ""},
      {eecUpdateTemporary, "Cannot update record in temporary mode"},
      {eecDeleteTemporary, "Cannot delete record in temporary mode"},
      {eecCancelTemporary, "Cannot cancel operation in temporary mode"},
      {eecRecordLocked, "Record is locked"},
      {eecTableLocked, "Table is locked"},
  };
  return table;
}

namespace {

std::string EngineMessage(TVDBEngineErrorCode code, const std::string& text) {
  return "Vesk Engine Error # " + std::to_string(static_cast<int>(code)) + " " + text;
}

std::string CodeText(TVDBEngineErrorCode code) {
  // Linear search; a code missing from the table gives empty text.
  for (const TVDBEngineErrorInfo& info : EngineErrorTable())
    if (info.Code == code) return info.Text;
  return "";
}

}  // namespace

// This form leaves NativeError at 0.
EVDBEngineError::EVDBEngineError(TVDBEngineErrorCode code)
    : std::runtime_error(EngineMessage(code, CodeText(code))), FCode(code) {}

EVDBEngineError::EVDBEngineError(TVDBEngineErrorCode code, const std::string& text, int nativeError)
    : std::runtime_error(EngineMessage(code, text)), FCode(code), FNativeError(nativeError) {}

void RaiseDatabaseError(const char* format, const std::vector<TVDBFormatArg>& args) {
  // Always throws; the arguments default to none.
  throw EVDBDatabaseError(FormatMessage(format, args));
}

}  // namespace vdb
