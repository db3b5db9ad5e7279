#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

// SIGTERM and SIGINT (a logout, `kill`, Ctrl+C in a terminal) become a request on the GUI thread, so that they end
// the application the way Quit does, through the bounded shutdown, rather than killing it mid-write.
namespace tolvanic {

class TerminationSignals : public QObject {
  Q_OBJECT
 public:
  // Installs the handlers; one object per process. The handlers stay until the object goes, then the defaults return.
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;

 signals:
  // The signal's number (GUI thread).
  void terminationRequested(int signal);

 private:
  void readPending();

  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace tolvanic
