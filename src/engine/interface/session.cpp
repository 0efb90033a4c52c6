/*
 * Keeps the process's named sessions. Each TVDBSession registers itself in the singleton list when
 * it is given a name, unregisters in its destructor, and holds raw pointers to the database
 * components added to it. Names are compared after UpperObjectName, both for lookups and for the
 * uniqueness check in Register. The list owns only the default session; every other session is
 * referenced by pointer and must unregister before it dies.
 */
#include "engine/interface/session.h"

#include <algorithm>

#include "engine/interface/database.h"
#include "engine/interface/interface_errors.h"
#include "engine/table/schema.h"

namespace vdb {

TVDBSession::TVDBSession(const std::string& sessionName) {
  // An empty name leaves the session out of the list, so FindSession cannot find it until
  // SetSessionName names it.
  if (!sessionName.empty()) SetSessionName(sessionName);
}

TVDBSession::~TVDBSession() { TVDBSessionList::Instance().Unregister(this); }

void TVDBSession::SetSessionName(const std::string& sessionName) {
  // Only an identical name returns early; a change of case, such as "work" to "WORK", still goes
  // through Register, which then finds no other session holding it.
  if (sessionName == FSessionName) return;
  // Registered before the name is stored: when Register raises, the session keeps its old name.
  TVDBSessionList::Instance().Register(this, sessionName);
  FSessionName = sessionName;
}

std::vector<TVDBDatabase*> TVDBSession::Databases() {
  std::lock_guard guard(FDatabasesLock);
  // Returns a copy taken under the lock, so callers can walk it while components are added or
  // removed.
  return FDatabases;
}

TVDBDatabase* TVDBSession::FindDatabase(const std::string& databaseName) {
  std::lock_guard guard(FDatabasesLock);
  const std::string upper = UpperObjectName(databaseName);
  for (TVDBDatabase* db : FDatabases)
    if (UpperObjectName(db->DatabaseName()) == upper) return db;
  return nullptr;
}

void TVDBSession::AddDatabase(TVDBDatabase* database) {
  std::lock_guard guard(FDatabasesLock);
  FDatabases.push_back(database);
}

void TVDBSession::RemoveDatabase(TVDBDatabase* database) {
  std::lock_guard guard(FDatabasesLock);
  FDatabases.erase(std::remove(FDatabases.begin(), FDatabases.end(), database), FDatabases.end());
}

TVDBSessionList& TVDBSessionList::Instance() {
  static TVDBSessionList list;
  return list;
}

TVDBSessionList::TVDBSessionList() {
  FDefault = std::make_unique<TVDBSession>();
  // Named and listed directly: going through SetSessionName would call Instance() while the list
  // itself is still being constructed.
  FDefault->FSessionName = kDefaultSessionName;
  FSessions.push_back(FDefault.get());
}

TVDBSession* TVDBSessionList::FindSession(const std::string& sessionName) {
  std::lock_guard guard(FLock);
  const std::string upper =
      UpperObjectName(sessionName.empty() ? kDefaultSessionName : sessionName);
  for (TVDBSession* s : FSessions)
    if (UpperObjectName(s->FSessionName) == upper) return s;
  return nullptr;
}

std::vector<std::string> TVDBSessionList::SessionNames() {
  std::lock_guard guard(FLock);
  std::vector<std::string> names;
  for (TVDBSession* s : FSessions) names.push_back(s->FSessionName);
  return names;
}

void TVDBSessionList::Register(TVDBSession* session, const std::string& name) {
  std::lock_guard guard(FLock);
  const std::string upper = UpperObjectName(name);
  // The session itself is skipped, so renaming a session to its own name in other case is allowed.
  for (TVDBSession* s : FSessions)
    if (s != session && UpperObjectName(s->FSessionName) == upper)
      RaiseDatabaseError(host_messages::kDuplicateSessionName, {name});
  // A session already listed is renamed in place; its pointer is never added twice.
  if (std::find(FSessions.begin(), FSessions.end(), session) == FSessions.end())
    FSessions.push_back(session);
}

void TVDBSessionList::Unregister(TVDBSession* session) {
  // The default session goes with the list itself at process end.
  if (session == FDefault.get()) return;
  std::lock_guard guard(FLock);
  FSessions.erase(std::remove(FSessions.begin(), FSessions.end(), session), FSessions.end());
}

}  // namespace vdb
