/*
 * Runs a copy statement against an open database. ExecSQL only parses the text and passes the
 * result to ExecCopy. ExecCopy checks the statement, resolves the target either through the
 * injected resolver or by looking the database component up in the named session, and picks a
 * source opener. It then lets a TVDBTableCopier do the copy in batches of the configured size and
 * stores its row count.
 */
#include "engine/interface/query.h"

#include <utility>

#include "engine/interface/copy_statement_parser.h"
#include "engine/interface/database.h"
#include "engine/interface/interface_errors.h"
#include "engine/interface/session.h"

namespace vdb {

namespace {

// The open database component named `databaseName` in the session named `sessionName`.
TVDBCopyTarget FindOpenDatabase(const std::string& sessionName, const std::string& databaseName) {
  // FindSession maps "" to the default session, so an empty SessionName reaches "Default"; the
  // message names it the same way.
  TVDBSession* session = TVDBSessionList::Instance().FindSession(sessionName);
  TVDBDatabase* database = session ? session->FindDatabase(databaseName) : nullptr;
  if (!database || !database->Connected())
    throw MakeException(errors::kQueryDatabaseNotOpen,
                        "Database '%s' of the query is not open in session '%s'",
                        {databaseName, sessionName.empty() ? "Default" : sessionName});
  // The target carries the table layer's data and the component's own page-cache session ID, so
  // the copy writes as that connection.
  return TVDBCopyTarget{&database->Data(), database->SessionID()};
}

}  // namespace

TVDBQuery::TVDBQuery() = default;

TVDBQuery::TVDBQuery(TDatabaseResolver resolveDatabase, TVDBCopySourceOpener openSource)
    : FResolveDatabase(std::move(resolveDatabase)), FOpenSource(std::move(openSource)) {}

void TVDBQuery::SetBatchLimits(int64_t rows, size_t bytes) {
  FBatchRows = rows;
  FBatchBytes = bytes;
}

void TVDBQuery::ExecSQL() { ExecCopy(ParseCopyStatement(FSQL)); }

void TVDBQuery::ExecCopy(const TVDBCopyStatement& statement) {
  // Checked before resolving, so a malformed statement raises without touching any database.
  CheckCopyStatement(statement);
  const TVDBCopyTarget target = FResolveDatabase ? FResolveDatabase(FDatabaseName)
                                                 : FindOpenDatabase(FSessionName, FDatabaseName);
  TVDBCopySourceOpener openSource = FOpenSource;
  if (!openSource) {
    TVDBFileSystem* fileSystem = target.Data->PageManager().File().FileSystem();
    // The default opener captures the target's file system, so the source is read from the same
    // file system as the database, the in-memory one included.
    openSource = [fileSystem](const std::string& fileName, const std::string& password) {
      return OpenCopySourceFile(fileSystem, fileName, password);
    };
  }
  TVDBTableCopier copier(target, std::move(openSource));
  copier.SetBatchLimits(FBatchRows, FBatchBytes);
  // Reset before the copy: when Execute raises, RowsAffected reads 0 rather than the previous
  // statement's count.
  FRowsAffected = 0;
  FRowsAffected = copier.Execute(statement);
}

}  // namespace vdb
