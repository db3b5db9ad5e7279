/*
 * Stands in for the coordinator while composing is tested, with sendMessage as its one working
 * call. A test sets the public fields, lets the code under test start a send, and then reads what
 * was recorded. A send goes through fixed steps: record, wait if held, fail if told to, otherwise
 * answer with a fresh random id. The fields are plain state without locks, so the test and the
 * sends belong on one thread.
 */
#pragma once
// The coordinator's face for compose tests: records every hand-over, can hold sends back until the test releases
// them, and can fail them. Everything else the face offers is refused.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/async_event.h"
#include "coordinator_faces/prototype_coordinating.h"

namespace tolvanic::testing_messages {

class ScriptedComposeCoordinator final : public PrototypeCoordinating {
 public:
  struct Sent {
    Uuid accountID;
    ComposeDraft draft;
  };
  std::vector<Sent> sent;  // recorded when the send starts
  // Read after the hold, so a test can start a send, set this while the send waits, and then
  // release it into a failure.
  std::optional<std::string> failSendsWith;
  bool holdSends = false;
  // Sends held at the same time share this one event, unless the test puts a new one here between
  // them.
  std::shared_ptr<AsyncEvent> release = std::make_shared<AsyncEvent>();

  asio::awaitable<Uuid> sendMessage(Uuid accountID, ComposeDraft draft) override {
    sent.push_back({accountID, draft});
    if (holdSends) {
      // The local copy keeps the event alive for this wait even if the test puts another one in
      // `release` meanwhile.
      auto gate = release;
      co_await gate->wait();
    }
    if (failSendsWith) throw std::runtime_error(*failSendsWith);
    co_return Uuid::random();
  }

  // These overrides are plain functions, not coroutines: without co_await or co_return the throw
  // happens at the call itself, before there is anything to await.
  asio::awaitable<Uuid> saveAccount(AccountDraft) override { throw refused(); }
  asio::awaitable<std::optional<Uuid>> firstAccountID() override { throw refused(); }
  asio::awaitable<std::vector<MessageSummary>> refreshInbox(Uuid) override { throw refused(); }
  asio::awaitable<std::vector<MessageSummary>> refreshSentMailbox(Uuid) override { throw refused(); }
  asio::awaitable<MessageBody> fetchMessageBody(Uuid, std::string, std::uint32_t) override { throw refused(); }
  asio::awaitable<MailWorkspaceRefreshResult> refreshInboxWithStatus(Uuid) override { throw refused(); }
  asio::awaitable<MailWorkspaceRefreshResult> refreshSentMailboxWithStatus(Uuid) override { throw refused(); }
  asio::awaitable<std::vector<ProxyProfile>> loadProxyProfiles() override { throw refused(); }
  asio::awaitable<std::vector<MailAccount>> loadAccounts() override { throw refused(); }
  asio::awaitable<void> saveProxyProfile(ProxyProfile) override { throw refused(); }
  asio::awaitable<void> deleteProxyProfile(Uuid) override { throw refused(); }
  asio::awaitable<void> deleteAccount(Uuid) override { throw refused(); }
  asio::awaitable<void> removeAccount(Uuid) override { throw refused(); }
  asio::awaitable<std::vector<MailAccount>> loadRemovedAccounts() override { throw refused(); }
  asio::awaitable<void> restoreRemovedAccount(Uuid) override { throw refused(); }
  asio::awaitable<void> stopAllProxySessions() override { throw refused(); }
  asio::awaitable<void> stopAllInboxWatches() override { throw refused(); }
  asio::awaitable<void> rotateAccountNode(Uuid) override { throw refused(); }
  asio::awaitable<void> updateAccountProxyBinding(Uuid, std::optional<double>) override { throw refused(); }
  asio::awaitable<std::vector<OutboxJobRecord>> loadOutboxJobs(int) override { throw refused(); }
  asio::awaitable<std::int64_t> pendingOutboxCount() override { throw refused(); }
  asio::awaitable<void> retryOutboxJob(Uuid) override { throw refused(); }
  asio::awaitable<void> deleteOutboxJob(Uuid) override { throw refused(); }
  asio::awaitable<NodePingResult> measureNodeLatency(ProxyProfile, std::string) override { throw refused(); }

 private:
  static std::logic_error refused() { return std::logic_error("not part of composing"); }
};

}  // namespace tolvanic::testing_messages
