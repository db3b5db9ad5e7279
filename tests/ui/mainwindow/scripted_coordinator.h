/*
 * Stands in for the coordinator so that a window test can script what the loaders receive and then
 * check what they asked for. The test fills the public fields; the logged operations are
 * coroutines that start only when awaited, append to the log, then rethrow a set error or return a
 * copy of their field. Fields are read at that moment, so a change between two calls shows in the
 * second answer. Nothing is locked, so the test and the coroutines must not touch the fields at
 * the same time.
 */
#pragma once
// A PrototypeCoordinating for window tests: accounts and the inbox loader's calls answer from fields the test sets
// and are written to a call log; the outbox answers from a field; every other operation is not expected and fails.

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "coordinator_faces/prototype_coordinating.h"

namespace tolvanic {

class ScriptedCoordinator final : public PrototypeCoordinating {
 public:
  std::vector<MailAccount> accounts;
  // Null means success. Once set it wins over the accounts, and it stays set, so later calls fail
  // too until the test clears it.
  std::exception_ptr accountsError;
  std::optional<Uuid> firstAccount;
  std::exception_ptr firstAccountError;
  // Shared by the inbox and the sent refresh: a test that needs different answers has to change it
  // between the two calls.
  MailWorkspaceRefreshResult refreshResult{{}, MailWorkspaceRefreshStatus::synced()};
  // Entries stand in the order the coroutines ran, not the order the awaitables were created; a
  // refresh adds the account ID's text after one space.
  std::vector<std::string> calls;
  std::vector<OutboxJobRecord> outboxJobs;

  asio::awaitable<std::vector<MailAccount>> loadAccounts() override {
    // Logged ahead of the error check, so a call that fails is in the log as well.
    calls.push_back("loadAccounts");
    if (accountsError) std::rethrow_exception(accountsError);
    co_return accounts;
  }
  asio::awaitable<std::optional<Uuid>> firstAccountID() override {
    calls.push_back("firstAccountID");
    if (firstAccountError) std::rethrow_exception(firstAccountError);
    co_return firstAccount;
  }
  // The ID is taken by value because the body runs later: the coroutine frame keeps its own copy
  // until then.
  asio::awaitable<MailWorkspaceRefreshResult> refreshInboxWithStatus(Uuid accountID) override {
    calls.push_back("refreshInboxWithStatus " + accountID.text());
    co_return refreshResult;
  }
  asio::awaitable<MailWorkspaceRefreshResult> refreshSentMailboxWithStatus(Uuid accountID) override {
    calls.push_back("refreshSentMailboxWithStatus " + accountID.text());
    co_return refreshResult;
  }

  // Without co_await or co_return these overrides are plain functions, so the exception leaves the
  // call itself, before an awaitable exists; the scripted errors above come out only when the
  // awaitable is awaited.
  asio::awaitable<std::vector<MessageSummary>> refreshInbox(Uuid) override { throw unexpected(); }
  asio::awaitable<std::vector<MessageSummary>> refreshSentMailbox(Uuid) override { throw unexpected(); }
  asio::awaitable<MessageBody> fetchMessageBody(Uuid, std::string, std::uint32_t) override { throw unexpected(); }
  asio::awaitable<Uuid> saveAccount(AccountDraft) override { throw unexpected(); }
  asio::awaitable<std::vector<ProxyProfile>> loadProxyProfiles() override { throw unexpected(); }
  asio::awaitable<void> saveProxyProfile(ProxyProfile) override { throw unexpected(); }
  asio::awaitable<void> deleteProxyProfile(Uuid) override { throw unexpected(); }
  asio::awaitable<void> deleteAccount(Uuid) override { throw unexpected(); }
  asio::awaitable<void> removeAccount(Uuid) override { throw unexpected(); }
  asio::awaitable<std::vector<MailAccount>> loadRemovedAccounts() override { throw unexpected(); }
  asio::awaitable<void> restoreRemovedAccount(Uuid) override { throw unexpected(); }
  asio::awaitable<void> stopAllProxySessions() override { throw unexpected(); }
  asio::awaitable<void> stopAllInboxWatches() override { throw unexpected(); }
  asio::awaitable<void> rotateAccountNode(Uuid) override { throw unexpected(); }
  asio::awaitable<void> updateAccountProxyBinding(Uuid, std::optional<double>) override { throw unexpected(); }
  asio::awaitable<Uuid> sendMessage(Uuid, ComposeDraft) override { throw unexpected(); }
  // The mailbox pane's outbox row reads the outbox at every first load and outbox change; not logged.
  asio::awaitable<std::vector<OutboxJobRecord>> loadOutboxJobs(int) override { co_return outboxJobs; }
  asio::awaitable<std::int64_t> pendingOutboxCount() override { throw unexpected(); }
  asio::awaitable<void> retryOutboxJob(Uuid) override { throw unexpected(); }
  asio::awaitable<void> deleteOutboxJob(Uuid) override { throw unexpected(); }
  asio::awaitable<NodePingResult> measureNodeLatency(ProxyProfile, std::string) override { throw unexpected(); }

 private:
  static std::logic_error unexpected() { return std::logic_error("not expected of the coordinator in this test"); }
};

}  // namespace tolvanic
