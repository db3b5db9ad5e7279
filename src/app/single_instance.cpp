/*
 * Lets one process per directory and name own a file lock and a local socket, and carries deep
 * links to it from later launches. The lock alone decides who is first; the socket only carries
 * messages, one UTF-8 line for each URL. A caller whose acquire() returns running can use
 * forward(), whose lines acceptConnections() reads back and turns into signals.
 */
#include "app/single_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QUrl>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvanic {

namespace {

// A forwarded line longer than this is not a deep link; the connection is dropped.
constexpr qint64 kMaxLineBytes = 8192;

}  // namespace

SingleInstance::SingleInstance(const QString& directory, const QString& name, QObject* parent)
    : QObject(parent),
      lockPath_(QDir(directory).filePath(name + QStringLiteral(".lock"))),
      socketPath_(QDir(directory).filePath(name + QStringLiteral(".sock"))) {}

SingleInstance::~SingleInstance() {
  // Closing the server takes its socket file away while the lock is still held, so a successor's
  // fresh socket cannot be the one removed.
  if (server_) server_->close();
  if (lockFd_ >= 0) ::close(lockFd_);
}

QString SingleInstance::defaultDirectory() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir(runtime).exists()) return runtime;
  const QString fallback = QDir::temp().filePath(QStringLiteral("tolvanic-%1").arg(::getuid()));
  ::mkdir(QFile::encodeName(fallback).constData(), 0700);
  return fallback;
}

QStringList SingleInstance::deepLinkArguments(const QStringList& arguments) {
  QStringList urls;
  for (const QString& argument : arguments) {
    const QUrl url(argument, QUrl::StrictMode);
    if (url.isValid() && url.scheme().compare(QStringLiteral("tolvanic"), Qt::CaseInsensitive) == 0) {
      urls << argument;
    }
  }
  return urls;
}

SingleInstance::Acquisition SingleInstance::acquire() {
  const QByteArray path = QFile::encodeName(lockPath_);
  // The lock belongs to the open file description: a child program that inherited it would keep
  // the lock after this process ended, which O_CLOEXEC prevents.
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error_ = lockPath_ + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    return Acquisition::failed;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // close() may overwrite errno, which still has to tell a lock held elsewhere from a real
    // error.
    const int cause = errno;
    ::close(fd);
    if (cause == EWOULDBLOCK) return Acquisition::running;
    error_ = lockPath_ + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(cause));
    return Acquisition::failed;
  }
  lockFd_ = fd;
  // Holding the lock, any socket file left there is from a process that has ended.
  QLocalServer::removeServer(socketPath_);
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
  if (server_->listen(socketPath_)) return Acquisition::first;
  error_ = socketPath_ + QStringLiteral(": ") + server_->errorString();
  return Acquisition::failed;
}

void SingleInstance::acceptConnections() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      while (socket->canReadLine()) {
        const QString line = QString::fromUtf8(socket->readLine(kMaxLineBytes)).trimmed();
        if (line.isEmpty()) emit activationRequested();
        for (const QString& url : deepLinkArguments({line})) emit urlReceived(url);
      }
      // What remains here is a line without its end: up to 8192 bytes may wait for more data, 8193
      // drop the connection.
      if (socket->bytesAvailable() > kMaxLineBytes) socket->abort();
    });
  }
}

bool SingleInstance::forward(const QStringList& urls, int timeoutMs) const {
  QLocalSocket socket;
  socket.connectToServer(socketPath_);
  if (!socket.waitForConnected(timeoutMs)) return false;
  // An empty line asks the running application to come forward.
  if (urls.isEmpty()) socket.write("\n");
  for (const QString& url : urls) socket.write(url.toUtf8() + '\n');
  socket.flush();
  // The timeout applies to each wait, not to the whole call: at 5000 ms, connecting and two waits
  // for writing may take 15 seconds together.
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
  }
  socket.disconnectFromServer();
  return true;
}

}  // namespace tolvanic
