#include "ui/messages/outbox_list_view_model.h"

#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <QTimeZone>
#include <algorithm>
#include <cmath>

#include "async/attempt.h"
#include "async/cancellation.h"
#include "common/error_description.h"
#include "common/text.h"
#include "coordinator_faces/connect_failure_texts.h"
#include "coordinator_faces/coordinator_notification_names.h"
#include "coordinator_faces/prototype_coordinating.h"
#include "ui/messages/message_list_content.h"
#include "ui/messages/message_list_rows.h"
#include "ui/support/l10n.h"
#include "ui/support/bidi_text.h"

namespace tolvanic {

namespace {

// The stored text of a failure is the failing error's case with its payload ("unexpectedReply(451)",
// "accountNodeInactive(\"Tokyo\", nil)"), or an outside error's own description. These split it up.
struct StoredFailure {
  std::string_view name;     // the case, or the whole text when it names none
  std::string_view payload;  // between the parentheses, empty when there are none
};

StoredFailure splitStoredFailure(std::string_view text) {
  const auto open = text.find('(');
  if (open == std::string_view::npos || text.empty() || text.back() != ')') return {text, {}};
  return {text.substr(0, open), text.substr(open + 1, text.size() - open - 2)};
}

// The first quoted value of a payload ("Tokyo" of "\"Tokyo\", nil"), after `prefix` when given; empty when none.
std::string firstQuoted(std::string_view payload, std::string_view prefix = {}) {
  if (!prefix.empty()) {
    if (!payload.starts_with(prefix)) return {};
    payload.remove_prefix(prefix.size());
  }
  if (!payload.starts_with('"')) return {};
  payload.remove_prefix(1);
  // A name may hold quotes of its own: the value ends at the quote before ", " or at the payload's end.
  const auto next = payload.find("\", ");
  const auto end = next != std::string_view::npos ? next : payload.rfind('"');
  return end == std::string_view::npos ? std::string() : std::string(payload.substr(0, end));
}

std::string proxyOf(const StoredFailure& failure) {
  return failure.name == "connectionFailed" ? firstQuoted(failure.payload, "proxy: ") : std::string();
}

// What the proxy of a stored connectionFailed did: nothing after its name (it does not answer), ", refused",
// ", server: \"host\"" or ", unknownServer: \"host\"".
struct ProxyVerdict {
  std::string proxy;
  std::string_view outcome;  // "", "refused", "server", "unreachableServer" or "unknownServer"
  std::string server;
};

ProxyVerdict proxyVerdictOf(const StoredFailure& failure) {
  ProxyVerdict verdict{proxyOf(failure), {}, {}};
  if (verdict.proxy.empty()) return verdict;
  std::string_view rest = failure.payload.substr(std::string_view("proxy: \"").size() + verdict.proxy.size() + 1);
  if (!rest.starts_with(", ")) return verdict;
  rest.remove_prefix(2);
  for (const std::string_view outcome : {"server", "unreachableServer", "unknownServer"}) {
    if (rest.starts_with(outcome) && rest.substr(outcome.size()).starts_with(": ")) {
      verdict.outcome = outcome;
      verdict.server = firstQuoted(rest.substr(outcome.size() + 2));
      return verdict;
    }
  }
  if (rest == "refused") verdict.outcome = "refused";
  return verdict;
}

}  // namespace

std::string OutboxListViewModel::failureWords(std::string_view stored) {
  const StoredFailure failure = splitStoredFailure(stored);
  const std::string_view name = failure.name;
  // The sending side's failures.
  if (name == "connectionFailed") {
    const auto verdict = proxyVerdictOf(failure);
    if (verdict.proxy.empty()) return L10n::localized("the mail server could not be reached");
    if (verdict.outcome == "refused") return L10n::localized(proxyRefusedReasonKey, {verdict.proxy});
    if (verdict.outcome == "server")
      return L10n::localized(serverSilentThroughProxyReasonKey, {verdict.server, verdict.proxy});
    if (verdict.outcome == "unreachableServer")
      return L10n::localized(serverUnreachableByProxyReasonKey, {verdict.proxy, verdict.server});
    if (verdict.outcome == "unknownServer")
      return L10n::localized(serverNameNotFoundByProxyReasonKey, {verdict.proxy, verdict.server});
    return L10n::localized(proxyUnreachableReasonKey, {verdict.proxy});
  }
  if (name == "invalidReply" || name == "sendingFailed")
    return L10n::localized("the connection to the mail server broke off");
  if (name == "authenticationFailed")
    return L10n::localized("Sign-in refused — check the password in the account's settings");
  if (name == "invalidEmailAddress") return L10n::localized("a recipient's address is not valid");
  if (name == "tlsFailed") return L10n::localized("no secure connection to the mail server");
  if (name == "messageTooLarge") return L10n::localized("the message is larger than the mail server accepts");
  if (name == "commandFailed") return L10n::localized("the message could not be prepared for sending");
  if (name == "unexpectedReply") {
    const std::string code(failure.payload);
    if (code.starts_with('4')) return L10n::localized("the mail server asked to try later (%@)", {code});
    return L10n::localized("the mail server refused the message (%@)", {code});
  }
  // The mail engine's own.
  if (name == "noConnectedSession") {
    if (failure.payload.find("save in progress") != std::string_view::npos)
      return L10n::localized("the account was being saved");
    return L10n::localized("the account or its proxy profile is gone");
  }
  if (name == "accountNodeInactive") return L10n::localized("the account's proxy node is not the active one");
  if (name == "missingTunnels") return L10n::localized("the account has no route to its servers");
  // Microsoft's sign-in.
  if (name == "server" || name == "missingClientID" || name == "invalidServerResponse" ||
      name == "authorizationExpired" || name == "authorizationDeclined" || name == "refreshTokenMissing")
    return L10n::localized("Microsoft sign-in needs renewing — sign in again in the account's settings");
  // The store's own, and any other error in its own words.
  if (stored == "undecodable payload") return L10n::localized("the queued message can no longer be read");
  if (stored == kOutboxInterruptedAfterDataEnd)
    return L10n::localized("the connection ended as the server was taking the message — it may have been sent");
  if (stored == kOutboxInterruptedByQuit)
    return L10n::localized("sending was cut short when the program quit — it may have been sent");
  return std::string(stored);
}

std::string OutboxListViewModel::waitingWords(const OutboxJobRecord& job) {
  if (job.blockedReason == OutboxBlockedReason::signInHeld)
    return L10n::localized("Waiting: sign-in refused — check the password in the account's settings");
  if (job.blockedReason == OutboxBlockedReason::accountNodeInactive) {
    const auto node = firstQuoted(splitStoredFailure(job.lastError.value_or(std::string())).payload);
    if (!node.empty()) return L10n::localized("Waiting for node “%@” to become active", {bidiIsolated(node)});
    return L10n::localized("Waiting for the account's proxy node to become active");
  }
  if (!job.lastError) return L10n::localized("Queued");
  // A proxy that does not answer is waited for; whatever else it did is told.
  if (const auto verdict = proxyVerdictOf(splitStoredFailure(*job.lastError));
      !verdict.proxy.empty() && verdict.outcome.empty())
    return L10n::localized("Waiting for proxy “%@”", {verdict.proxy});
  return L10n::localized("Waiting to try again: %@", {failureWords(*job.lastError)});
}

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
                                                      const std::string& localeID, const std::string& timeZoneID) {
  Row row;
  row.id = job.id;
  row.subject = job.subject;
  row.isFailed = job.status == OutboxStatus::failed;
  row.canRetry = row.isFailed;
  // One being sent too: an attempt may hang for minutes on a frozen node, and the deletion holds once it ends.
  row.canDelete = job.status != OutboxStatus::sent;
  switch (job.status) {
    case OutboxStatus::pending:
      row.statusText = waitingWords(job);
      // Mail held for its account's sign-in goes when the hold ends, not at a time.
      if (job.blockedReason != OutboxBlockedReason::signInHeld && job.nextAttemptAt && *job.nextAttemptAt > now) {
        const std::string at = MessageListTimeText(timeZoneID, localeID).format(*job.nextAttemptAt, "jm");
        row.statusText = L10n::localized("%1$@ — next try at %2$@", {row.statusText, at});
      }
      break;
    case OutboxStatus::sending:
      row.statusText = L10n::localized("Sending…");
      break;
    case OutboxStatus::sent:
      row.statusText = L10n::localized(sensed_keys::messageSent);
      break;
    case OutboxStatus::failed:
      row.statusText = L10n::localized(
          "Failed: %@", {graphemePrefix(failureWords(job.lastError.value_or(std::string())), errorPrefixLength)});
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
  ticker_ = new QTimer(this);
  connect(ticker_, &QTimer::timeout, this, &OutboxListViewModel::rebuildRows);
  setClock([] { return Timestamp::now(); }, std::chrono::seconds(20));
}

void OutboxListViewModel::setClock(std::function<Timestamp()> now, std::chrono::milliseconds tick) {
  now_ = std::move(now);
  ticker_->start(tick);
}

void OutboxListViewModel::rebuildRows() {
  const Timestamp now = now_();
  const std::string locale = messageListLocaleID();
  std::string timeZone = QTimeZone::systemTimeZoneId().toStdString();
  if (timeZone.empty()) timeZone = "UTC";
  std::vector<Row> rows;
  rows.reserve(jobs_.size());
  for (const auto& job : jobs_) {
    // Deleted by the user: gone from the list as soon as the deletion is stored, even while an attempt still holds
    // it; shown again only if that attempt sent it after all.
    if (deletionAsked_.contains(job.id) && job.status != OutboxStatus::sent) continue;
    rows.push_back(makeRow(job, now, locale, timeZone));
  }
  setRows(std::move(rows));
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
  model->jobs_ = std::move(*outcome.value);
  // A deletion is remembered while its job is still listed unsent.
  std::erase_if(model->deletionAsked_, [model](const Uuid& id) {
    return std::none_of(model->jobs_.begin(), model->jobs_.end(),
                        [&id](const OutboxJobRecord& job) { return job.id == id && job.status != OutboxStatus::sent; });
  });
  model->setErrorMessage(std::nullopt);
  model->rebuildRows();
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
  // The row leaves once the deletion is stored: a crash after that never sends the message.
  if (!retrying) {
    model->deletionAsked_.insert(jobID);
    model->rebuildRows();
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
