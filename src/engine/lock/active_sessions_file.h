// TVDBActiveSessionsFile: the connection slots of a database. The content of the direct page
// chain named by the system directory's active-sessions entry has one byte per slot; its size
// is the maximum number of connections M. A slot is taken while some process holds an
// operating-system lock on its byte; the bytes themselves are never written, so a process that
// dies leaves no slot behind. The chain's file lock (byte 0 of its first page) serialises
// connecting, disconnecting and counting across processes.
//
// Multi-user: each connection locks the first free slot byte, whose number is its SessionID.
// Single-user: the process locks every slot byte (it owns the file), or - when any slot is
// taken by another process - takes none, and its caller opens the file read-only.
// Called with the open-file object's lock held.
#pragma once

#include <cstdint>

#include "engine/chain/direct_access_file.h"

namespace vdb {

class TVDBActiveSessionsFile {
 public:
  explicit TVDBActiveSessionsFile(TVDBInternalDBDirectAccessFile& chain) : FChain(chain) {}
  TVDBActiveSessionsFile(const TVDBActiveSessionsFile&) = delete;
  TVDBActiveSessionsFile& operator=(const TVDBActiveSessionsFile&) = delete;

  // Allocates the chain with aMaxSessionCount slots in the schema session; returns its first
  // page.
  int32_t CreateFile(int32_t aMaxSessionCount);
  void OpenFile(int32_t StartPageNo);
  // Releases every slot this object still holds.
  void CloseFile();
  int32_t MaxSessionCount() const { return FChain.GetSize(); }

  // Locks the first free slot byte and returns its number. Raises "Cannot connect session..."
  // (20094) when every slot is taken.
  int32_t MultiUserConnect();
  // Raises "Cannot disconnect session" (20095) when the slot's lock cannot be released.
  void MultiUserDisconnect(int32_t SessionID);
  // Locks every slot when none is taken; returns whether it did (the process owns the file).
  bool SingleUserConnect();
  void SingleUserDisconnect();
  bool OwnsAllSlots() const { return FOwner; }
  // The number of slot bytes locked by anybody, this process included (an owner counts M).
  int GetDBFileConnectionsCount();

 private:
  // Holds the chain's file lock for a scope: up to 4500 tries 20 ms apart; raises when it
  // cannot be taken, and "Cannot unlock sessions file" (20093) when it cannot be released.
  class TFileLock;

  TVDBInternalDBDirectAccessFile& FChain;
  bool FOwner = false;
};

}  // namespace vdb
