#pragma once
// The outbox list's state: the 50 newest outgoing messages as rows (subject, status text, how long ago queued,
// which of retry and delete apply) and the last error. Reads and acts through the coordinator's face only, and
// reloads whenever the outbox announces a change.
//
// Contract:
// - GUI thread only; every task it starts runs on `gui` and holds the model weakly (a task that outlives it applies
//   nothing).
// - Loads may overlap (the view's own, one per notification, one after each retry or deletion). Only the newest
//   started load is applied: an older one finishing last must not bring back a job's earlier state.
// - A failing load keeps the rows and shows the error; a failing retry or deletion shows the error and does not
//   reload. The next applied successful load clears the error.
// - rowsChanged and errorMessageChanged fire only when the value changes.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string_view>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "async/task.h"
#include "common/notification_center.h"
#include "common/timestamp.h"
#include "common/uuid.h"
#include "domain/outbox_job_record.h"
#include "ui/support/gui_executor.h"

namespace tolvanic {

class PrototypeCoordinating;

class OutboxListViewModel : public QObject {
  Q_OBJECT

 public:
  static constexpr int loadLimit = 50;
  static constexpr std::size_t errorPrefixLength = 120;

  struct Row {
    Uuid id;
    std::string subject;
    std::string statusText;
    bool isFailed = false;
    bool canRetry = false;
    bool canDelete = false;
    std::string relativeTime;
    friend bool operator==(const Row&, const Row&) = default;
  };

  // The row of a job as it stands at `now`, its times written in `localeID` and `timeZoneID`.
  static Row makeRow(const OutboxJobRecord& job, Timestamp now, const std::string& localeID,
                     const std::string& timeZoneID = "UTC");
  // A stored failure text (the failing error's case with its payload, or an outside error's description) in the
  // user's words, in the interface language.
  static std::string failureWords(std::string_view stored);
  // Why a pending job waits: for its node or proxy, to try again after a failure, or simply queued.
  static std::string waitingWords(const OutboxJobRecord& job);
  // "3 minutes ago", "yesterday", "now": the largest whole unit between `date` and `now`.
  static std::string relativeTimeText(Timestamp date, Timestamp now, const std::string& localeID);

  OutboxListViewModel(std::shared_ptr<PrototypeCoordinating> coordinator, GuiExecutor gui, QObject* parent = nullptr);
  ~OutboxListViewModel() override;

  const std::vector<Row>& rows() const { return rows_; }
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }

  TaskHandle<void> load();
  TaskHandle<void> retry(Uuid jobID);
  TaskHandle<void> deleteJob(Uuid jobID);
  // Reloads on every outbox notification of `center` until the model goes or stopObserving is called.
  void startObserving(NotificationCenter& center = NotificationCenter::defaultCenter());
  void stopObserving();
  // The rows are made again from the last loaded jobs every `tick`, at the time `now` gives, so their ages and
  // next tries follow the clock without a reload. Defaults: the system clock, every 20 seconds.
  void setClock(std::function<Timestamp()> now, std::chrono::milliseconds tick);

 signals:
  void rowsChanged();
  void errorMessageChanged();

 private:
  struct Shared;
  static asio::awaitable<void> runLoad(std::shared_ptr<Shared> shared, std::int64_t generation);
  static asio::awaitable<void> runAction(std::shared_ptr<Shared> shared, Uuid jobID, bool retrying);
  void setRows(std::vector<Row> rows);
  void rebuildRows();
  void setErrorMessage(std::optional<std::string> message);
  TaskHandle<void> start(std::function<asio::awaitable<void>(std::shared_ptr<Shared>)> body);

  std::shared_ptr<Shared> shared_;
  GuiExecutor gui_;
  std::vector<OutboxJobRecord> jobs_;  // as last loaded
  std::set<Uuid> deletionAsked_;       // deleted by the user, some perhaps still being sent
  std::function<Timestamp()> now_;
  QTimer* ticker_ = nullptr;
  std::vector<Row> rows_;
  std::optional<std::string> errorMessage_;
  NotificationObservation observation_;
};

}  // namespace tolvanic
