/*
 * Starts a program with its parameter string split like a command line and its output forwarded to
 * this process. It then loops until the program exits, serving UI events between waits of up to 50
 * ms so the window keeps responding.
 */
#include "shell/run_as_admin.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <QWidget>

namespace qp {

bool RunAsAdmin(QWidget* owner, const QString& programFile, const QString& parameters) {
  QProcess process(owner);
  process.setProgram(programFile);
  process.setArguments(QProcess::splitCommand(parameters));
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.start();
  if (!process.waitForStarted()) return false;
  while (process.state() != QProcess::NotRunning) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (process.waitForFinished(50)) break;
  }
  return true;
}

}  // namespace qp
