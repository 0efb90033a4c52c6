// Connecting the notebook's database object to its file with every connection slot the file
// has: the object keeps the slot count of the last file it opened (or created), and the engine
// caps a connection at that count, so a notebook opened after a one-slot one would otherwise be
// shared by fewer copies than its file allows, and a rebuild would write that smaller count.
#pragma once

#include "engine/interface/database.h"

namespace qp {

// The engine reads 0 as "as many slots as the file has".
inline constexpr int32_t kEverySlotOfTheFile = 0;

// A connected object is left as it is (its count is its file's already).
inline void ConnectWithEverySlot(vdb::TVDBDatabase& database) {
  if (database.Connected()) return;
  database.SetMaxConnections(kEverySlotOfTheFile);
  database.Open();
}

}  // namespace qp
