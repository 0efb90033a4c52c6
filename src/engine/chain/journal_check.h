// CheckCommitJournal: what the check says about the commit journal beside a database - none,
// one left over from a finished commit, or one made for another file or another state of this
// file (never applied; a writable open removes it). Reads only; called by the check with the
// database's in-process lock held.
#pragma once

#include "engine/chain/database_check.h"

namespace vdb {

class TVDBDiskPageManager;

void CheckCommitJournal(TVDBDiskPageManager& PageManager, TVDBCheckReport& Report);

}  // namespace vdb
