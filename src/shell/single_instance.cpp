/*
 * Decides whether this process is the first running copy by taking a lock file in the runtime
 * folder, and lets later copies wake the first one over a local socket. Acquire must run first: it
 * sets the first and other-running flags, and only the copy that wins the lock opens the server.
 * ReadRequest turns each request line that server receives into a ShowRequested signal, and
 * SendShowRequest is the later copy's side of that exchange.
 */
#include "shell/single_instance.h"

#include <unistd.h>

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace qp {

TSingleInstance::TSingleInstance(QString runtimeDir, QObject* parent)
    : QObject(parent), FRuntimeDir(std::move(runtimeDir)) {
  // The fallbacks run in order, runtime location then temp folder, so the lock and socket paths
  // always get a folder.
  if (FRuntimeDir.isEmpty())
    FRuntimeDir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (FRuntimeDir.isEmpty()) FRuntimeDir = QDir::tempPath();
}

TSingleInstance::~TSingleInstance() {
  if (FServer) FServer->close();
  if (FLock) FLock->unlock();
}

QString TSingleInstance::LockFilePath() const {
  return QDir(FRuntimeDir).filePath(QString(kInstanceName) + ".lock");
}

QString TSingleInstance::ServerName() const {
  // The user id in the name keeps copies run by different users from reaching each other's server.
  return QDir(FRuntimeDir).filePath(QString("%1-%2").arg(kInstanceName).arg(getuid()));
}

bool TSingleInstance::Acquire() {
  // A repeated call after success returns true without making a second lock or server.
  if (FFirst) return true;
  QDir().mkpath(FRuntimeDir);
  FLock = std::make_unique<QLockFile>(LockFilePath());
  FLock->setStaleLockTime(0);  // a lock is stale only when its process is gone
  if (!FLock->tryLock(0)) {
    // Only LockFailedError means another copy holds the lock; any other failure, such as a folder
    // that cannot be written, leaves AlreadyRunning false, so start-up carries on as a lone copy.
    FOtherRunning = FLock->error() == QLockFile::LockFailedError;
    FLock.reset();
    return false;
  }
  FFirst = true;
  // We hold the lock, so a socket left at this name belongs to a copy that is gone.
  QLocalServer::removeServer(ServerName());
  FServer = std::make_unique<QLocalServer>();
  FServer->setSocketOptions(QLocalServer::UserAccessOption);
  connect(FServer.get(), &QLocalServer::newConnection, this, &TSingleInstance::ReadRequest);
  FServer->listen(ServerName());
  return true;
}

void TSingleInstance::ReadRequest() {
  // A request line may arrive split over several reads, so each socket is drained at once, on
  // every readyRead and once more on disconnect before it is deleted.
  while (QLocalSocket* socket = FServer->nextPendingConnection()) {
    auto drain = [this, socket] {
      while (socket->canReadLine()) {
        if (socket->readLine().trimmed() == kShowInstanceRequest) emit ShowRequested();
      }
    };
    connect(socket, &QLocalSocket::readyRead, this, drain);
    connect(socket, &QLocalSocket::disconnected, this, [socket, drain] {
      drain();
      socket->deleteLater();
    });
    drain();
  }
}

bool TSingleInstance::SendShowRequest(int timeoutMs) const {
  QLocalSocket socket;
  socket.connectToServer(ServerName());
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(QByteArray(kShowInstanceRequest) + '\n');
  const bool written = socket.waitForBytesWritten(timeoutMs);
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
  return written;
}

bool HandOverToFirstCopy(TSingleInstance& instance, bool onlyOne, bool notebookGiven) {
  // Acquire runs even when no hand-over is wanted, so this copy still becomes the listener when it
  // is the first.
  instance.Acquire();
  if (!onlyOne || notebookGiven || !instance.AlreadyRunning()) return false;
  instance.SendShowRequest();
  return true;
}

}  // namespace qp
