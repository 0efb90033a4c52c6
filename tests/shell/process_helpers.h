// Starting real processes of the program and of the test helper with the test's own HOME and
// XDG folders. Every process is ended by the owner object's destructor at the latest.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class TProcessGroup {
 public:
  TProcessGroup() = default;
  TProcessGroup(const TProcessGroup&) = delete;
  TProcessGroup& operator=(const TProcessGroup&) = delete;
  ~TProcessGroup();

  // Environment for children: the test folders, offscreen windows, no leak report of Qt's own
  // process-lifetime allocations in the children (the test executable itself still checks).
  static QProcessEnvironment Environment(const QString& home, const QString& runtimeDir);

  QProcess* Start(const QString& program, const QStringList& args, const QProcessEnvironment& env);

 private:
  std::vector<std::unique_ptr<QProcess>> FProcesses;
};

// Waits until `path` exists, up to `timeoutMs`.
bool WaitForFile(const QString& path, int timeoutMs);
// Waits for a line on the process's standard output, up to `timeoutMs`.
bool WaitForLine(QProcess* process, const QByteArray& line, int timeoutMs);
