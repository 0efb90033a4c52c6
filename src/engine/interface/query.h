// TVDBQuery: the query component of a database, used for one statement: the copy statement
// (copy_statement.h). ExecSQL parses SQL and runs it; ExecCopy runs a statement the caller
// filled itself - the form the notebook uses, since the source's file name and password then
// never pass through statement text. Nothing else is executed: there is no query engine.
//
// The query reaches its database through a resolver from DatabaseName to the open database -
// by default the database component of that name in the query's session - and the source file
// through a source opener; without one it opens the source itself on the target's file system.
// One thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/interface/copy_source.h"
#include "engine/interface/copy_statement.h"
#include "engine/interface/table_copier.h"

namespace vdb {

class TVDBQuery {
 public:
  // The open database named `databaseName` and the session the statement writes in; raises
  // when there is none.
  using TDatabaseResolver = std::function<TVDBCopyTarget(const std::string& databaseName)>;

  // A query on the open database component named DatabaseName in session SessionName ("" is
  // the default session).
  TVDBQuery();
  explicit TVDBQuery(TDatabaseResolver resolveDatabase, TVDBCopySourceOpener openSource = {});

  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& name) { FSessionName = name; }

  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& name) { FDatabaseName = name; }
  const std::string& SQL() const { return FSQL; }
  void SetSQL(const std::string& sql) { FSQL = sql; }

  // Runs SQL. A statement that does not parse raises kInvalidCopyStatement before the database
  // is touched.
  void ExecSQL();
  // Runs a statement given as values.
  void ExecCopy(const TVDBCopyStatement& statement);
  // Rows copied by the last statement that succeeded.
  int64_t RowsAffected() const { return FRowsAffected; }

  // Rows and stored bytes per committed batch of a copy.
  void SetBatchLimits(int64_t rows, size_t bytes);

 private:
  TDatabaseResolver FResolveDatabase;
  TVDBCopySourceOpener FOpenSource;
  std::string FSessionName;
  std::string FDatabaseName;
  std::string FSQL;
  int64_t FRowsAffected = 0;
  int64_t FBatchRows = 100000;
  size_t FBatchBytes = 4u << 20;
};

}  // namespace vdb
