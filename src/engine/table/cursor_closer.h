// Closes a cursor's table when a scope ends; an error on the way out is not raised over the one
// that may have ended the scope. Header only.
#pragma once

#include "engine/table/database_data.h"

namespace vdb {

class TVDBCursorCloser {
 public:
  TVDBCursorCloser(TVDBDiskDatabaseData& data, TVDBTableCursor& cursor)
      : FData(data), FCursor(cursor) {}
  ~TVDBCursorCloser() {
    try {
      FData.CloseTable(FCursor);
    } catch (...) {
    }
  }
  TVDBCursorCloser(const TVDBCursorCloser&) = delete;
  TVDBCursorCloser& operator=(const TVDBCursorCloser&) = delete;

 private:
  TVDBDiskDatabaseData& FData;
  TVDBTableCursor& FCursor;
};

}  // namespace vdb
