/*
 * Starts child processes with a test-local HOME and XDG layout, and waits on them by polling.
 * TProcessGroup owns each QProcess that Start creates, so the raw pointer Start returns stays
 * valid until the group is destroyed. At that point any child still running is killed and waited
 * for. WaitForFile and WaitForLine are free loops bounded by a QDeadlineTimer, so a test never
 * waits longer than its timeout.
 */
#include "process_helpers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

TProcessGroup::~TProcessGroup() {
  for (auto& p : FProcesses) {
    // Kill comes before the wait because a child that never exits by itself would otherwise hold
    // the destructor for the full 10 s.
    if (p->state() != QProcess::NotRunning) {
      p->kill();
      p->waitForFinished(10000);
    }
  }
}

QProcessEnvironment TProcessGroup::Environment(const QString& home, const QString& runtimeDir) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home);
  env.insert("XDG_CONFIG_HOME", home + "/.config");
  env.insert("XDG_DATA_HOME", home + "/.local/share");
  env.insert("XDG_RUNTIME_DIR", runtimeDir);
  env.insert("TMPDIR", home + "/tmp");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  // Removing it keeps a value from the outer environment from reaching the children.
  env.remove("XDG_DOCUMENTS_DIR");
  return env;
}

QProcess* TProcessGroup::Start(const QString& program, const QStringList& args,
                               const QProcessEnvironment& env) {
  auto process = std::make_unique<QProcess>();
  process->setProcessEnvironment(env);
  process->setProcessChannelMode(QProcess::SeparateChannels);
  process->start(program, args);
  // A child that fails to start is still stored and returned, and its state then reads NotRunning.
  process->waitForStarted(10000);
  FProcesses.push_back(std::move(process));
  return FProcesses.back().get();
}

bool WaitForFile(const QString& path, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!QFileInfo::exists(path)) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(50);
  }
  return true;
}

bool WaitForLine(QProcess* process, const QByteArray& line, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  QByteArray seen;
  while (!deadline.hasExpired()) {
    // Buffered lines raise no new readyRead, so canReadLine is checked first.
    // waitForReadyRead(100) blocks at most 100 ms, so the deadline is checked regularly.
    if (process->canReadLine() || process->waitForReadyRead(100)) {
      while (process->canReadLine()) {
        if (process->readLine().trimmed() == line) return true;
      }
    }
    // A finished process with no full line left in its buffer can never produce the line, so the
    // loop stops before the deadline.
    if (process->state() == QProcess::NotRunning && !process->canReadLine()) return false;
  }
  return false;
}
