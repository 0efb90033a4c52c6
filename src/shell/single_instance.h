// Single instance: a lock file named after VESK_QUILLPAD_IS_RUNNING in the user's runtime
// folder tells who is first; the first copy listens on a local socket named after the same
// name and the user id, and a later copy sends it the show-instance request there. UI thread.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

namespace qp {

inline constexpr char kInstanceName[] = "VESK_QUILLPAD_IS_RUNNING";
// The show-instance request (the number of the window message the first copy answers).
inline constexpr char kShowInstanceRequest[] = "1147";

class TSingleInstance : public QObject {
  Q_OBJECT

 public:
  // `runtimeDir` empty means the user's runtime folder.
  explicit TSingleInstance(QString runtimeDir = {}, QObject* parent = nullptr);
  ~TSingleInstance() override;
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  // Takes the marker. True when this is the first running copy; it then listens for requests.
  // False when another copy holds it (or the marker cannot be made).
  bool Acquire();
  bool IsFirst() const { return FFirst; }
  bool AlreadyRunning() const { return FOtherRunning; }

  // Sends the show-instance request to the first copy; true when it was delivered.
  bool SendShowRequest(int timeoutMs = 3000) const;

  QString LockFilePath() const;
  QString ServerName() const;

 signals:
  void ShowRequested();

 private:
  void ReadRequest();

  QString FRuntimeDir;
  std::unique_ptr<QLockFile> FLock;
  std::unique_ptr<QLocalServer> FServer;
  bool FFirst = false;
  bool FOtherRunning = false;
};

// The start-up decision: with `onlyOne` on, no notebook named on the command line and another
// copy running, the show-instance request goes to that copy and this process is to end (true).
bool HandOverToFirstCopy(TSingleInstance& instance, bool onlyOne, bool notebookGiven);

}  // namespace qp
