#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

// One running application per user and environment: two would share one database, the loopback ports and the
// proxy engines. The first process holds an advisory lock and listens on a user-only local socket; a later one
// hands its "tolvanic://" arguments to the first through that socket and ends.
namespace tolvanic {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // `directory` holds the lock and the socket (the user's runtime folder); `name` tells environments apart.
  SingleInstance(const QString& directory, const QString& name, QObject* parent = nullptr);
  ~SingleInstance() override;

  // The user's runtime folder ($XDG_RUNTIME_DIR), else a private folder under the temporary one.
  static QString defaultDirectory();
  // The "tolvanic:" URLs among command-line arguments (the scheme compared without regard to case).
  static QStringList deepLinkArguments(const QStringList& arguments);

  enum class Acquisition {
    first,    // this process holds the lock and listens until destroyed
    running,  // another process holds the lock
    failed,   // the lock or the socket could not be set up: see error()
  };
  Acquisition acquire();
  // What went wrong in the last acquire() that failed.
  QString error() const { return error_; }
  // From a later process: sends the URLs to the first one. False when it cannot be reached.
  bool forward(const QStringList& urls, int timeoutMs = 5000) const;

 signals:
  // A URL handed over by a later launch (GUI thread).
  void urlReceived(const QString& url);
  // A later launch without URLs: the user wants the running application in front.
  void activationRequested();

 private:
  void acceptConnections();

  QString lockPath_;
  QString socketPath_;
  QString error_;
  int lockFd_ = -1;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace tolvanic
