// The name a restructure gives the table it rebuilds while it copies the records:
// "OLD_" + name + "_" + GUID in braces. A table of that form found beside (or instead of) its
// table means a restructure that did not finish.
#pragma once

#include <string>

namespace vdb {

std::string RestructureAsideName(const std::string& tableName, const std::string& guid);

// The table name inside an aside name; empty when `name` is not of that form.
std::string RestructuredTableOf(const std::string& name);

}  // namespace vdb
