// TVDBSession: a named group of database components. Its name is unique in the process
// ("Duplicate session name '%s'"); its lock serialises opening and creating databases. The
// session list holds every session and, for the life of the process, the one named
// "Default". Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vdb {

class TVDBDatabase;

inline constexpr const char* kDefaultSessionName = "Default";

class TVDBSession {
 public:
  // An unnamed session joins the list when it is given a name.
  explicit TVDBSession(const std::string& sessionName = "");
  ~TVDBSession();
  TVDBSession(const TVDBSession&) = delete;
  TVDBSession& operator=(const TVDBSession&) = delete;

  const std::string& SessionName() const { return FSessionName; }
  // Raises "Duplicate session name '%s'" when another session has the name (case ignored).
  void SetSessionName(const std::string& sessionName);

  void LockSession() { FLock.lock(); }
  void UnlockSession() { FLock.unlock(); }

  // The open databases of the session, and one of them by component name (case ignored).
  std::vector<TVDBDatabase*> Databases();
  TVDBDatabase* FindDatabase(const std::string& databaseName);

 private:
  friend class TVDBDatabase;
  friend class TVDBSessionList;
  void AddDatabase(TVDBDatabase* database);
  void RemoveDatabase(TVDBDatabase* database);

  std::string FSessionName;
  std::recursive_mutex FLock;
  std::mutex FDatabasesLock;
  std::vector<TVDBDatabase*> FDatabases;
};

class TVDBSessionList {
 public:
  static TVDBSessionList& Instance();

  TVDBSession& DefaultSession() { return *FDefault; }
  // The session of this name (case ignored; "" is the default session), or nullptr.
  TVDBSession* FindSession(const std::string& sessionName);
  std::vector<std::string> SessionNames();

 private:
  friend class TVDBSession;
  TVDBSessionList();
  // Raises when the name is taken by another session.
  void Register(TVDBSession* session, const std::string& name);
  void Unregister(TVDBSession* session);

  std::mutex FLock;
  std::vector<TVDBSession*> FSessions;
  std::unique_ptr<TVDBSession> FDefault;
};

// Holds a session's lock for a scope.
class TVDBSessionLock {
 public:
  explicit TVDBSessionLock(TVDBSession& session) : FSession(session) { session.LockSession(); }
  ~TVDBSessionLock() { FSession.UnlockSession(); }
  TVDBSessionLock(const TVDBSessionLock&) = delete;
  TVDBSessionLock& operator=(const TVDBSessionLock&) = delete;

 private:
  TVDBSession& FSession;
};

}  // namespace vdb
