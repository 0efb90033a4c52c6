#include "engine/interface/query.h"

#include <utility>

#include "engine/interface/copy_statement_parser.h"

namespace vdb {

TVDBQuery::TVDBQuery(TDatabaseResolver resolveDatabase, TVDBCopySourceOpener openSource)
    : FResolveDatabase(std::move(resolveDatabase)), FOpenSource(std::move(openSource)) {}

void TVDBQuery::SetBatchLimits(int64_t rows, size_t bytes) {
  FBatchRows = rows;
  FBatchBytes = bytes;
}

void TVDBQuery::ExecSQL() { ExecCopy(ParseCopyStatement(FSQL)); }

void TVDBQuery::ExecCopy(const TVDBCopyStatement& statement) {
  CheckCopyStatement(statement);
  const TVDBCopyTarget target = FResolveDatabase(FDatabaseName);
  TVDBCopySourceOpener openSource = FOpenSource;
  if (!openSource) {
    TVDBFileSystem* fileSystem = target.Data->PageManager().File().FileSystem();
    openSource = [fileSystem](const std::string& fileName, const std::string& password) {
      return OpenCopySourceFile(fileSystem, fileName, password);
    };
  }
  TVDBTableCopier copier(target, std::move(openSource));
  copier.SetBatchLimits(FBatchRows, FBatchBytes);
  FRowsAffected = 0;
  FRowsAffected = copier.Execute(statement);
}

}  // namespace vdb
