#include "ui/messages/outbox_list_view_model.h"

#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>

#include "async/attempt.h"
#include "async/cancellation.h"
#include "common/error_description.h"
#include "common/text.h"
#include "coordinator_faces/coordinator_notification_names.h"
#include "coordinator_faces/prototype_coordinating.h"
#include "ui/messages/message_list_content.h"
#include "ui/support/l10n.h"

namespace tolvanic {

struct OutboxListViewModel::Shared {
  QPointer<OutboxListViewModel> model;
  std::shared_ptr<PrototypeCoordinating> coordinator;
  std::int64_t latestLoad = 0;  // the generation of the newest started load; only that one is applied
};

std::string OutboxListViewModel::relativeTimeText(Timestamp date, Timestamp now, const std::string& localeID) {
  const double seconds = date.secondsSince(now);
  const double magnitude = std::abs(seconds);
  struct Unit {
    double length;
    URelativeDateTimeUnit unit;
  };
  static constexpr Unit units[] = {{365.0 * 86400, UDAT_REL_UNIT_YEAR}, {30.0 * 86400, UDAT_REL_UNIT_MONTH},
                                   {7.0 * 86400, UDAT_REL_UNIT_WEEK},   {86400, UDAT_REL_UNIT_DAY},
                                   {3600, UDAT_REL_UNIT_HOUR},          {60, UDAT_REL_UNIT_MINUTE}};
  double offset = std::trunc(seconds);
  URelativeDateTimeUnit chosen = UDAT_REL_UNIT_SECOND;
  for (const auto& unit : units) {
    if (magnitude >= unit.length) {
      offset = std::trunc(seconds / unit.length);
      chosen = unit.unit;
      break;
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::RelativeDateTimeFormatter formatter(icu::Locale(localeID.c_str()), status);
  if (U_FAILURE(status)) return {};
  icu::UnicodeString text;
  formatter.format(offset, chosen, text, status);
  if (U_FAILURE(status)) return {};
  std::string result;
  text.toUTF8String(result);
  return result;
}

OutboxListViewModel::Row OutboxListViewModel::makeRow(const OutboxJobRecord& job, Timestamp now,
                                                      const std::string& localeID) {
  Row row;
  row.id = job.id;
  row.subject = job.subject;
  row.isFailed = job.status == OutboxStatus::failed;
  row.canRetry = row.isFailed;
  row.canDelete = row.isFailed || job.status == OutboxStatus::pending;
  switch (job.status) {
    case OutboxStatus::pending:
      row.statusText = L10n::localized("Queued");
      break;
    case OutboxStatus::sending:
      row.statusText = L10n::localized("Sending…");
      break;
    case OutboxStatus::sent:
      row.statusText = L10n::localized("Sent");
      break;
    case OutboxStatus::failed:
      row.statusText =
          L10n::localized("Failed: %@", {graphemePrefix(job.lastError.value_or(std::string()), errorPrefixLength)});
      break;
  }
  row.relativeTime = relativeTimeText(job.createdAt, now, localeID);
  return row;
}

OutboxListViewModel::OutboxListViewModel(std::shared_ptr<PrototypeCoordinating> coordinator, GuiExecutor gui,
                                         QObject* parent)
    : QObject(parent), shared_(std::make_shared<Shared>()), gui_(gui) {
  shared_->model = this;
  shared_->coordinator = std::move(coordinator);
}

OutboxListViewModel::~OutboxListViewModel() { observation_.reset(); }

void OutboxListViewModel::setRows(std::vector<Row> rows) {
  if (rows == rows_) return;
  rows_ = std::move(rows);
  emit rowsChanged();
}

void OutboxListViewModel::setErrorMessage(std::optional<std::string> message) {
  if (message == errorMessage_) return;
  errorMessage_ = std::move(message);
  emit errorMessageChanged();
}

TaskHandle<void> OutboxListViewModel::start(std::function<asio::awaitable<void>(std::shared_ptr<Shared>)> body) {
  auto run = [shared = shared_, body = std::move(body)](CancellationToken) { return body(shared); };
  auto task = spawn(gui_, {}, std::move(run));
  auto handle = task.handle();
  task.detach("outbox list");
  return handle;
}

asio::awaitable<void> OutboxListViewModel::runLoad(std::shared_ptr<Shared> shared, std::int64_t generation) {
  auto loading = shared->coordinator->loadOutboxJobs(loadLimit);  // named (g++ 12 rule)
  auto outcome = co_await attempt(std::move(loading));
  OutboxListViewModel* model = shared->model;
  if (!model || generation != shared->latestLoad || isCancellationError(outcome.error)) co_return;
  if (outcome.error) {
    model->setErrorMessage(errorDescription(outcome.error));
    co_return;
  }
  const Timestamp now = Timestamp::now();
  const std::string locale = messageListLocaleID();
  std::vector<Row> rows;
  rows.reserve(outcome.value->size());
  for (const auto& job : *outcome.value) rows.push_back(makeRow(job, now, locale));
  model->setErrorMessage(std::nullopt);
  model->setRows(std::move(rows));
}

asio::awaitable<void> OutboxListViewModel::runAction(std::shared_ptr<Shared> shared, Uuid jobID, bool retrying) {
  auto acting = retrying ? shared->coordinator->retryOutboxJob(jobID)
                         : shared->coordinator->deleteOutboxJob(jobID);  // named (g++ 12 rule)
  auto outcome = co_await attempt(std::move(acting));
  OutboxListViewModel* model = shared->model;
  if (!model || isCancellationError(outcome.error)) co_return;
  if (outcome.error) {
    model->setErrorMessage(errorDescription(outcome.error));
    co_return;
  }
  const std::int64_t generation = ++shared->latestLoad;
  auto reloading = runLoad(shared, generation);
  co_await std::move(reloading);
}

TaskHandle<void> OutboxListViewModel::load() {
  const std::int64_t generation = ++shared_->latestLoad;
  return start([generation](std::shared_ptr<Shared> shared) { return runLoad(std::move(shared), generation); });
}

TaskHandle<void> OutboxListViewModel::retry(Uuid jobID) {
  return start([jobID](std::shared_ptr<Shared> shared) { return runAction(std::move(shared), jobID, true); });
}

TaskHandle<void> OutboxListViewModel::deleteJob(Uuid jobID) {
  return start([jobID](std::shared_ptr<Shared> shared) { return runAction(std::move(shared), jobID, false); });
}

void OutboxListViewModel::startObserving(NotificationCenter& center) {
  std::weak_ptr<Shared> weak = shared_;
  GuiExecutor gui = gui_;
  // Posted from whatever thread announces the change; the load starts on the GUI thread.
  observation_ = center.addObserver(std::string(didUpdateOutboxNotification), [weak, gui](const Notification&) {
    gui.execute([weak] {
      if (auto shared = weak.lock(); shared && shared->model) shared->model->load();
    });
  });
}

void OutboxListViewModel::stopObserving() { observation_.reset(); }

}  // namespace tolvanic
