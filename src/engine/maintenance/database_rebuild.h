// A rebuild of a database component's file (rebuild.h) between the operation's Before and
// After events (After on every path): the file must be open nowhere in this program; the
// component is opened exclusively and silently for the whole rebuild - so nobody changes the
// file before the new one replaces it - then closed with both settings restored.
#pragma once

#include <functional>
#include <string>

#include "engine/interface/database.h"
#include "engine/maintenance/rebuild.h"

namespace vdb {

struct TVDBRebuildEvents {
  TVDBDatabase::TNotifyEvent Before;
  TVDBDatabase::TProgressEvent Progress;
  TVDBDatabase::TNotifyEvent After;
};

// Rebuilds `database`'s file into `target` (its own name: in place). The new settings start as
// the file's own, read once the component is open; `settings` may change them. `log`
// receives the rebuild's log. Returns the rebuild's result; raises its errors.
bool RebuildDatabaseComponent(TVDBDatabase& database, const TVDBRebuildEvents& events,
                              const std::string& target, bool ignoreErrors, std::string& log,
                              const std::function<void(TVDBRebuildOptions&)>& settings);

}  // namespace vdb
