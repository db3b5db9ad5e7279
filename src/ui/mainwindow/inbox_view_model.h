#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "async/clock.h"
#include "common/timestamp.h"
#include "coordinator_faces/inbox_loading.h"
#include "domain/deferred_localized_text.h"
#include "domain/mail_account.h"
#include "domain/mailbox_selection.h"

// The older inbox loader: one account's INBOX (or Sent) list and a message body, loaded through InboxLoading. No
// window shows its state; the main window uses it to sync the first account's INBOX after its first load and again
// after a message is sent.
//
// Contract:
// - GUI thread only: the operations are awaited by GUI tasks and leave the thread only while awaiting the loader.
//   The model must outlive the operations awaited on it (it lives as long as the application).
// - A setter stores an equal value without a signal and signals otherwise.
// - Overlapping refreshes and body fetches are settled by two counters: the last started wins, whatever order the
//   loader answers in; a refresh also drops its answer when the selected account or role changed meanwhile.
namespace tolvanic {

enum class MailboxKind { inbox, sent };

struct SyncState {
  struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
  };
  struct Syncing {
    friend bool operator==(const Syncing&, const Syncing&) = default;
  };
  struct Synced {
    Timestamp at;
    friend bool operator==(const Synced&, const Synced&) = default;
  };
  struct Failed {
    DeferredLocalizedText text;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  std::variant<Idle, Syncing, Synced, Failed> value;

  static SyncState idle() { return {Idle{}}; }
  static SyncState syncing() { return {Syncing{}}; }
  static SyncState synced(Timestamp at) { return {Synced{at}}; }
  static SyncState failed(DeferredLocalizedText text) { return {Failed{std::move(text)}}; }
  friend bool operator==(const SyncState&, const SyncState&) = default;
};

// Kept with the loader for callers that report a status of their own; nothing here produces it.
struct SyncStatus {
  struct Ok {
    friend bool operator==(const Ok&, const Ok&) = default;
  };
  struct CacheFallback {
    DeferredLocalizedText reason;
    friend bool operator==(const CacheFallback&, const CacheFallback&) = default;
  };
  struct Failure {
    DeferredLocalizedText text;
    friend bool operator==(const Failure&, const Failure&) = default;
  };
  std::variant<Ok, CacheFallback, Failure> value;
  friend bool operator==(const SyncStatus&, const SyncStatus&) = default;
};

class InboxViewModel : public QObject {
  Q_OBJECT

 public:
  // `now` dates a successful sync.
  InboxViewModel(std::shared_ptr<InboxLoading> loader, NowFunction now, QObject* parent = nullptr);

  const std::vector<MailAccount>& accounts() const { return accounts_; }
  const std::optional<Uuid>& selectedAccountID() const { return selectedAccountID_; }
  AggregatableMailboxRole selectedRole() const { return selectedRole_; }
  const std::vector<MessageSummary>& messages() const { return messages_; }
  const std::optional<MessageSummary>& selectedMessage() const { return selectedMessage_; }
  const std::optional<MessageBody>& messageBody() const { return messageBody_; }
  bool isLoadingBody() const { return isLoadingBody_; }
  const SyncState& syncState() const { return syncState_; }
  const std::optional<std::string>& bodyLoadErrorMessage() const { return bodyLoadErrorMessage_; }
  const std::shared_ptr<InboxLoading>& loader() const { return loader_; }
  std::int64_t refreshGeneration() const { return refreshGeneration_; }
  std::int64_t bodyFetchGeneration() const { return bodyFetchGeneration_; }

  void setAccounts(std::vector<MailAccount> value);
  void setSelectedAccountID(std::optional<Uuid> value);
  void setSelectedRole(AggregatableMailboxRole value);
  void setMessages(std::vector<MessageSummary> value);
  void setSelectedMessage(std::optional<MessageSummary> value);
  void setMessageBody(std::optional<MessageBody> value);
  void setIsLoadingBody(bool value);
  void setSyncState(SyncState value);
  void setBodyLoadErrorMessage(std::optional<std::string> value);

  MailboxKind selectedMailboxKind() const;
  MailboxTarget selectedTarget() const;

  // INBOX of the selected account, or of the loader's first account.
  asio::awaitable<void> loadInitialInbox();
  // Selects the account and role and loads them.
  asio::awaitable<void> refresh(Uuid accountID, AggregatableMailboxRole role);
  asio::awaitable<void> selectAccount(Uuid accountID);
  asio::awaitable<void> selectMailbox(Uuid accountID, MailboxKind kind);
  // Selects the message and loads its body.
  asio::awaitable<void> selectMessage(MessageSummary summary);

 signals:
  void accountsChanged();
  void selectedAccountIDChanged();
  void selectedRoleChanged();
  void messagesChanged();
  void selectedMessageChanged();
  void messageBodyChanged();
  void isLoadingBodyChanged();
  void syncStateChanged();
  void bodyLoadErrorMessageChanged();

 private:
  const std::shared_ptr<InboxLoading> loader_;
  const NowFunction now_;

  std::vector<MailAccount> accounts_;
  std::optional<Uuid> selectedAccountID_;
  AggregatableMailboxRole selectedRole_ = AggregatableMailboxRole::inbox;
  std::vector<MessageSummary> messages_;
  std::optional<MessageSummary> selectedMessage_;
  std::optional<MessageBody> messageBody_;
  bool isLoadingBody_ = false;
  SyncState syncState_ = SyncState::idle();
  std::optional<std::string> bodyLoadErrorMessage_;
  std::int64_t refreshGeneration_ = 0;
  std::int64_t bodyFetchGeneration_ = 0;
};

}  // namespace tolvanic
