/*
 * Keeps the state of one account's message list and one opened message, and fills it from the
 * loader through coroutines. Every way to load a list ends in refresh, which resets the selection,
 * awaits the loader and then stores messages and sync state; selectMessage does the same for a
 * body. Both take a number from their own counter before awaiting and compare it afterwards, so an
 * overtaken answer changes nothing. All state goes through the setters, which signal after the new
 * value is stored.
 */
#include "ui/mainwindow/inbox_view_model.h"

#include "async/attempt.h"
#include "common/error_description.h"
#include "domain/enum_text.h"

namespace tolvanic {

namespace {

// The result tells the setter whether to emit. The store comes first, so a slot that reads the
// getter during the signal already sees the new value.
template <typename T>
bool storeIfChanged(T& stored, T value) {
  if (stored == value) return false;
  stored = std::move(value);
  return true;
}

}  // namespace

InboxViewModel::InboxViewModel(std::shared_ptr<InboxLoading> loader, NowFunction now, QObject* parent)
    : QObject(parent), loader_(std::move(loader)), now_(std::move(now)) {}

void InboxViewModel::setAccounts(std::vector<MailAccount> value) {
  if (storeIfChanged(accounts_, std::move(value))) emit accountsChanged();
}
void InboxViewModel::setSelectedAccountID(std::optional<Uuid> value) {
  if (storeIfChanged(selectedAccountID_, std::move(value))) emit selectedAccountIDChanged();
}
void InboxViewModel::setSelectedRole(AggregatableMailboxRole value) {
  if (storeIfChanged(selectedRole_, value)) emit selectedRoleChanged();
}
void InboxViewModel::setMessages(std::vector<MessageSummary> value) {
  if (storeIfChanged(messages_, std::move(value))) emit messagesChanged();
}
void InboxViewModel::setSelectedMessage(std::optional<MessageSummary> value) {
  if (storeIfChanged(selectedMessage_, std::move(value))) emit selectedMessageChanged();
}
void InboxViewModel::setMessageBody(std::optional<MessageBody> value) {
  if (storeIfChanged(messageBody_, std::move(value))) emit messageBodyChanged();
}
void InboxViewModel::setIsLoadingBody(bool value) {
  if (storeIfChanged(isLoadingBody_, value)) emit isLoadingBodyChanged();
}
void InboxViewModel::setSyncState(SyncState value) {
  if (storeIfChanged(syncState_, std::move(value))) emit syncStateChanged();
}
void InboxViewModel::setBodyLoadErrorMessage(std::optional<std::string> value) {
  if (storeIfChanged(bodyLoadErrorMessage_, std::move(value))) emit bodyLoadErrorMessageChanged();
}

// Roles other than sent also come out as inbox, so this can't tell an unsupported role from the
// real INBOX; selectedTarget keeps the exact role.
MailboxKind InboxViewModel::selectedMailboxKind() const {
  return selectedRole_ == AggregatableMailboxRole::sent ? MailboxKind::sent : MailboxKind::inbox;
}

MailboxTarget InboxViewModel::selectedTarget() const { return MailboxTarget::aggregate(selectedRole_); }

// Always loads the inbox role, so a selected Sent list is replaced even when the account stays the
// same.
asio::awaitable<void> InboxViewModel::loadInitialInbox() {
  if (const auto selected = selectedAccountID_) {
    co_await refresh(*selected, AggregatableMailboxRole::inbox);
    co_return;
  }
  auto lookup = loader_->firstAccountID();
  auto first = co_await attempt(std::move(lookup));
  if (first.error) {
    // A failed lookup changes only the sync state: selection, messages and counter stay as they
    // were, and a refresh already running still counts as the newest.
    setSyncState(SyncState::failed(DeferredLocalizedText::verbatim(errorDescription(first.error))));
    co_return;
  }
  if (!*first.value) co_return;  // no accounts
  co_await refresh(**first.value, AggregatableMailboxRole::inbox);
}

// The parameters are taken by value because the coroutine still compares them after it resumes.
// The old message list stays in place until an answer is accepted; only the opened message and its
// body are cleared at once.
asio::awaitable<void> InboxViewModel::refresh(Uuid accountID, AggregatableMailboxRole role) {
  setSelectedAccountID(accountID);
  setSelectedRole(role);
  setSelectedMessage(std::nullopt);
  setMessageBody(std::nullopt);
  setBodyLoadErrorMessage(std::nullopt);
  // Taken before the await. If refresh A gets 1 and refresh B then gets 2, A resumes with 1
  // against 2 and returns, leaving the list and sync state to B.
  const std::int64_t generation = ++refreshGeneration_;
  setSyncState(SyncState::syncing());

  MailWorkspaceRefreshResult result;
  switch (role) {
    case AggregatableMailboxRole::inbox: {
      auto load = loader_->refreshInboxWithStatus(accountID);
      result = co_await std::move(load);
      break;
    }
    case AggregatableMailboxRole::sent: {
      auto load = loader_->refreshSentMailboxWithStatus(accountID);
      result = co_await std::move(load);
      break;
    }
    default:
      // This branch awaits nothing and goes on through the same checks and status handling as a
      // loader answer.
      result.status = MailWorkspaceRefreshStatus::failure(DeferredLocalizedText::verbatim(
          "mailbox role not supported by legacy loader: " + std::string(rawText(role))));
      break;
  }
  // A newer refresh, or another account or role chosen meanwhile, owns the state now.
  if (refreshGeneration_ != generation || selectedAccountID_ != accountID || selectedRole_ != role) co_return;
  // Stored before the status is looked at, so a cache fallback delivers its messages and still
  // ends in the failed state with its reason.
  setMessages(std::move(result.messages));
  const auto& status = result.status.value();
  if (const auto* fallback = std::get_if<MailWorkspaceRefreshStatus::CacheFallback>(&status)) {
    setSyncState(SyncState::failed(fallback->reason));
  } else if (const auto* failure = std::get_if<MailWorkspaceRefreshStatus::Failure>(&status)) {
    setSyncState(SyncState::failed(failure->reason));
  } else {
    // Dated when the answer is accepted, not when the refresh began.
    setSyncState(SyncState::synced(Timestamp::fromSystemClock(now_())));
  }
}

asio::awaitable<void> InboxViewModel::selectAccount(Uuid accountID) {
  co_await refresh(accountID, AggregatableMailboxRole::inbox);
}

asio::awaitable<void> InboxViewModel::selectMailbox(Uuid accountID, MailboxKind kind) {
  co_await refresh(accountID,
                   kind == MailboxKind::sent ? AggregatableMailboxRole::sent : AggregatableMailboxRole::inbox);
}

asio::awaitable<void> InboxViewModel::selectMessage(MessageSummary summary) {
  setSelectedMessage(summary);
  setMessageBody(std::nullopt);
  setBodyLoadErrorMessage(std::nullopt);
  setIsLoadingBody(true);
  // Advanced before the account check, so even a selection without an account makes an earlier
  // fetch stale: with that fetch at 4, the counter is now 5 and its late answer is dropped.
  const std::int64_t generation = ++bodyFetchGeneration_;
  if (!selectedAccountID_) {
    setIsLoadingBody(false);
    co_return;
  }
  auto fetch =
      loader_->fetchMessageBody(*selectedAccountID_, summary.key.mailbox().rawMailboxPath(), summary.key.uid());
  auto body = co_await attempt(std::move(fetch));
  // Only the body counter is compared: a refresh meanwhile does not drop the body.
  if (bodyFetchGeneration_ != generation) co_return;
  if (body.value) {
    setMessageBody(std::move(*body.value));
  } else {
    setBodyLoadErrorMessage(errorDescription(body.error));
  }
  // Only the newest fetch gets here; an overtaken one leaves the flag to its successor. Cleared
  // last, so body or error is in place when loading ends.
  setIsLoadingBody(false);
}

}  // namespace tolvanic
