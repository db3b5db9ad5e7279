#pragma once
// A MailWorkspaceLoading whose every call is written to a shared call log and waits for the test to answer it.
// Answers resume the caller on its own executor, as the coordinator's do; the fake ignores cancellation, like a
// core operation that finishes its step before it notices.

#include <any>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "async/async_event.h"
#include "coordinator_faces/mail_workspace_loading.h"

namespace tolvanic {

using CallLog = std::shared_ptr<std::vector<std::string>>;

class ScriptedWorkspaceLoading final : public MailWorkspaceLoading {
 public:
  struct Call {
    std::string name;
    AsyncEvent answered;
    std::any value;
    std::exception_ptr error;
  };

  explicit ScriptedWorkspaceLoading(CallLog log) : log_(std::move(log)) {}

  std::size_t callCount() const { return calls_.size(); }
  const std::string& callName(std::size_t index) const { return calls_.at(index)->name; }

  template <typename T>
  void answer(std::size_t index, T value) {
    calls_.at(index)->value = std::move(value);
    calls_.at(index)->answered.set();
  }
  void answer(std::size_t index) { calls_.at(index)->answered.set(); }
  void fail(std::size_t index, std::exception_ptr error) {
    calls_.at(index)->error = std::move(error);
    calls_.at(index)->answered.set();
  }

  asio::awaitable<std::vector<MailAccount>> loadAccounts(CancellationToken) override {
    return scripted<std::vector<MailAccount>>("loadAccounts");
  }
  asio::awaitable<MailWorkspaceRefreshResult> activateAccountSelection(Uuid id, CancellationToken) override {
    return scripted<MailWorkspaceRefreshResult>("activateAccountSelection " + id.text());
  }
  asio::awaitable<std::string> lookUpPublicIPAddress(Uuid id, CancellationToken) override {
    return scripted<std::string>("lookUpPublicIPAddress " + id.text());
  }
  asio::awaitable<CachedMailboxCatalog> cachedMailboxCatalog(Uuid id, CancellationToken) override {
    return scripted<CachedMailboxCatalog>("cachedMailboxCatalog " + id.text());
  }
  asio::awaitable<MailboxCatalogRefreshOutcome> refreshMailboxCatalog(Uuid id, CancellationToken) override {
    return scripted<MailboxCatalogRefreshOutcome>("refreshMailboxCatalog " + id.text());
  }
  asio::awaitable<MessagePage> queryMessages(MessageQuery query, CancellationToken) override {
    return scripted<MessagePage>("queryMessages " + query.searchText.value_or(""));
  }
  asio::awaitable<std::optional<AggregatedMessageItem>> loadMessageItem(MessageKey key, CancellationToken) override {
    return scripted<std::optional<AggregatedMessageItem>>("loadMessageItem " + key.id());
  }
  asio::awaitable<MailWorkspaceRefreshResult> refreshPhysicalMailbox(MailboxTarget, CancellationToken) override {
    return scripted<MailWorkspaceRefreshResult>("refreshPhysicalMailbox");
  }
  asio::awaitable<MailRefreshAggregateResult> refreshAllAccounts(AggregatableMailboxRole role,
                                                                 CancellationToken) override {
    return scripted<MailRefreshAggregateResult>("refreshAllAccounts " + std::string(rawText(role)));
  }
  asio::awaitable<std::vector<MessageSummary>> loadConversation(MessageSummary summary, CancellationToken) override {
    return scripted<std::vector<MessageSummary>>("loadConversation " + summary.key.id());
  }
  asio::awaitable<MessageBody> fetchKeyedMessageBody(MessageKey key, CancellationToken) override {
    return scripted<MessageBody>("fetchKeyedMessageBody " + key.id());
  }
  asio::awaitable<void> mutateMessage(MessageKey key, MessageMutation mutation, CancellationToken) override {
    return scripted<void>("mutateMessage " + std::string(rawText(mutation)) + " " + key.id());
  }
  asio::awaitable<void> deleteAccount(Uuid id, CancellationToken) override {
    return scripted<void>("deleteAccount " + id.text());
  }

 private:
  template <typename T>
  asio::awaitable<T> scripted(std::string name) {
    auto call = std::make_shared<Call>();
    call->name = name;
    log_->push_back(std::move(name));
    calls_.push_back(call);
    co_await call->answered.wait();
    if (call->error) std::rethrow_exception(call->error);
    if constexpr (!std::is_void_v<T>) co_return std::any_cast<T>(std::move(call->value));
  }

  CallLog log_;
  std::vector<std::shared_ptr<Call>> calls_;
};

}  // namespace tolvanic
