/*
 * Raises each B+-tree error as an EVDBException with its fixed text and its native number from
 * index_error; none of these functions returns.
 */
#include "engine/btree/index_errors.h"

#include "engine/base/exception.h"

namespace vdb {

// The number comes from the caller, so this one text can carry several numbers, such as kInternal
// or kInternalNodeAtLeaf.
void RaiseInternalIndexError(int nativeError) {
  throw EVDBException("Internal index error", nativeError);
}

// Also takes its number from the caller, so both kPageEmpty and kSubtractFromEmptyPage can be
// reported with this text.
void RaiseIndexPageEmpty(int nativeError) {
  throw EVDBException("Index error: page is empty", nativeError);
}

void RaiseInvalidPosition() {
  throw EVDBException("Index error: invalid position", index_error::kInvalidPosition);
}

void RaiseInvalidIndexPageNumber() {
  throw EVDBException("Index error: invalid page number", index_error::kInvalidPageNumber);
}

void RaiseCannotIndexBlob(const std::string& fieldName) {
  // The field name goes into the message through %s, so it must be passed as a C string.
  throw EVDBException(
      FormatText("Cannot index BLOB field '%s'. Direct indexing of BLOB fields is not supported "
                 "yet, please use CAST(blob_field, string) function to convert BLOB field to a "
                 "string expression before indexing.",
                 fieldName.c_str()),
      index_error::kCannotIndexBlob);
}

// As with the BLOB error, the name reported is the column's field name.
void RaiseUnknownDataType(const std::string& fieldName) {
  throw EVDBException(FormatText("Unknown DataType: '%s'", fieldName.c_str()),
                      index_error::kUnknownDataType);
}

void RaiseEmptyIndex() {
  throw EVDBException("Cannot retrieve record from empty index", index_error::kEmptyIndex);
}

void RaiseRecNoTooLarge() {
  throw EVDBException("Cannot set RecNo greater than RecordCount", index_error::kRecNoTooLarge);
}

void RaisePageFull() {
  throw EVDBException("Cannot add data item to page. Page is full", index_error::kPageFull);
}

void RaiseEntryNotFound() {
  throw EVDBException("Index error: cannot delete entry. Entry not found",
                      index_error::kEntryNotFound);
}

}  // namespace vdb
