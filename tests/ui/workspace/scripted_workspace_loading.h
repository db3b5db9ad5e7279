/*
 * Each override turns its arguments into a log name and passes it to one shared coroutine, which
 * records the call, suspends on the call's event and, once woken, rethrows the stored error or
 * returns the stored value. The test side works on the same records by index, in order of arrival:
 * it waits for a call to appear, inspects it, then answers or fails it. A call that is never
 * answered stays suspended.
 */
#pragma once
// A MailWorkspaceLoading whose every call is written to a shared call log and waits for the test to answer it.
// Answers resume the caller on its own executor, as the coordinator's do; the fake ignores cancellation, like a
// core operation that finishes its step before it notices, but remembers each call's token so a test can see
// whether the caller cancelled it.

#include <any>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/async_event.h"
#include "coordinator_faces/mail_workspace_loading.h"

namespace tolvanic {

using CallLog = std::shared_ptr<std::vector<std::string>>;

class ScriptedWorkspaceLoading final : public MailWorkspaceLoading {
 public:
  // Shared between the list and the suspended coroutine, so a record stays in place when the list
  // grows. The value or error must be stored before the event is set, because the resumed
  // coroutine reads them.
  struct Call {
    std::string name;
    std::any argument;
    CancellationToken token;
    AsyncEvent answered;
    std::any value;
    std::exception_ptr error;
  };

  explicit ScriptedWorkspaceLoading(CallLog log) : log_(std::move(log)) {}

  std::size_t callCount() const { return calls_.size(); }
  const std::string& callName(std::size_t index) const { return calls_.at(index)->name; }
  // The index of the latest call named `name`; throws when there is none.
  std::size_t find(const std::string& name) const {
    // Counts down from the end, so with three calls it tests indexes 2, 1 and 0, and with none the
    // body never runs. The whole logged name must match, including the ids or search text after
    // the method name.
    for (std::size_t index = calls_.size(); index-- > 0;) {
      if (calls_[index]->name == name) return index;
    }
    throw std::out_of_range("no call named " + name);
  }
  // Whether the caller has cancelled the call's token.
  bool wasCancelled(std::size_t index) const { return calls_.at(index)->token.isCancelled(); }
  // What the call was given, for the calls that keep it (queryMessages, refreshPhysicalMailbox).
  template <typename T>
  const T& argument(std::size_t index) const {
    // T must be exactly the stored type, MessageQuery or MailboxTarget. Another type, or a call
    // that keeps no argument, throws std::bad_any_cast. The reference points into the call record,
    // so it must not outlive the loader.
    return std::any_cast<const T&>(calls_.at(index)->argument);
  }

  // T must be exactly the result type of the call, since it is unpacked with any_cast. To answer
  // loadMessageItem, pass the optional and not the bare item; otherwise the waiting caller gets
  // std::bad_any_cast in place of a result.
  template <typename T>
  void answer(std::size_t index, T value) {
    calls_.at(index)->value = std::move(value);
    calls_.at(index)->answered.set();
  }
  // For calls that return void. Used on any other call, it leaves the value empty and the caller
  // gets std::bad_any_cast.
  void answer(std::size_t index) { calls_.at(index)->answered.set(); }
  // The error wins over a value, because the resumed coroutine looks at it first.
  void fail(std::size_t index, std::exception_ptr error) {
    calls_.at(index)->error = std::move(error);
    calls_.at(index)->answered.set();
  }

  asio::awaitable<std::vector<MailAccount>> loadAccounts(CancellationToken token) override {
    return scripted<std::vector<MailAccount>>("loadAccounts", token);
  }
  asio::awaitable<MailWorkspaceRefreshResult> activateAccountSelection(Uuid id, CancellationToken token) override {
    return scripted<MailWorkspaceRefreshResult>("activateAccountSelection " + id.text(), token);
  }
  asio::awaitable<std::string> lookUpPublicIPAddress(Uuid id, CancellationToken token) override {
    return scripted<std::string>("lookUpPublicIPAddress " + id.text(), token);
  }
  asio::awaitable<CachedMailboxCatalog> cachedMailboxCatalog(Uuid id, CancellationToken token) override {
    return scripted<CachedMailboxCatalog>("cachedMailboxCatalog " + id.text(), token);
  }
  // Logged as "cachedMailboxCatalogs <id>,<id>…" in the order asked.
  asio::awaitable<std::map<Uuid, CachedMailboxCatalog>> cachedMailboxCatalogs(std::vector<Uuid> ids,
                                                                              CancellationToken token) override {
    std::string names;
    // The comma goes in front of every id but the first, so two ids give "a,b". An empty list
    // leaves just the method name and a trailing space.
    for (const auto& id : ids) names += (names.empty() ? "" : ",") + id.text();
    return scripted<std::map<Uuid, CachedMailboxCatalog>>("cachedMailboxCatalogs " + names, token);
  }
  asio::awaitable<MailboxCatalogRefreshOutcome> refreshMailboxCatalog(Uuid id, CancellationToken token) override {
    return scripted<MailboxCatalogRefreshOutcome>("refreshMailboxCatalog " + id.text(), token);
  }
  asio::awaitable<MessagePage> queryMessages(MessageQuery query, CancellationToken token) override {
    // The name is built before the query is moved from on the next line. A query without search
    // text is logged as "queryMessages " with the trailing space, which find must be given too.
    std::string name = "queryMessages " + query.searchText.value_or("");
    std::any argument = std::move(query);
    return scripted<MessagePage>(std::move(name), token, std::move(argument));
  }
  asio::awaitable<std::optional<AggregatedMessageItem>> loadMessageItem(MessageKey key,
                                                                        CancellationToken token) override {
    return scripted<std::optional<AggregatedMessageItem>>("loadMessageItem " + key.id(), token);
  }
  asio::awaitable<MailWorkspaceRefreshResult> refreshPhysicalMailbox(MailboxTarget target,
                                                                     CancellationToken token) override {
    std::any argument = std::move(target);
    return scripted<MailWorkspaceRefreshResult>("refreshPhysicalMailbox", token, std::move(argument));
  }
  asio::awaitable<MailRefreshAggregateResult> refreshAllAccounts(AggregatableMailboxRole role,
                                                                 CancellationToken token) override {
    return scripted<MailRefreshAggregateResult>("refreshAllAccounts " + std::string(rawText(role)), token);
  }
  asio::awaitable<std::vector<MessageSummary>> loadConversation(MessageSummary summary,
                                                                CancellationToken token) override {
    return scripted<std::vector<MessageSummary>>("loadConversation " + summary.key.id(), token);
  }
  asio::awaitable<MessageBody> fetchKeyedMessageBody(MessageKey key, CancellationToken token) override {
    return scripted<MessageBody>("fetchKeyedMessageBody " + key.id(), token);
  }
  asio::awaitable<void> mutateMessage(MessageKey key, MessageMutation mutation, CancellationToken token) override {
    return scripted<void>("mutateMessage " + std::string(rawText(mutation)) + " " + key.id(), token);
  }
  asio::awaitable<void> deleteAccount(Uuid id, CancellationToken token) override {
    return scripted<void>("deleteAccount " + id.text(), token);
  }

 private:
  // Coroutine arguments are named locals (g++ 12 rule, async/actor.h).
  template <typename T>
  asio::awaitable<T> scripted(std::string name, CancellationToken token) {
    std::any none;
    return scripted<T>(std::move(name), token, std::move(none));
  }

  template <typename T>
  asio::awaitable<T> scripted(std::string name, CancellationToken token, std::any argument) {
    // An asio awaitable starts when it is awaited, so a call is logged and counted at that point
    // and not when the override returns.
    auto call = std::make_shared<Call>();
    // Copied here because the log entry below takes the string by move.
    call->name = name;
    call->token = token;
    call->argument = std::move(argument);
    log_->push_back(std::move(name));
    calls_.push_back(call);
    // After this the coroutine uses its own pointer to the record and no member of the loader.
    co_await call->answered.wait();
    if (call->error) std::rethrow_exception(call->error);
    // A void call has no value to unpack, and any_cast<void> would not compile, so the branch is
    // dropped at compile time.
    if constexpr (!std::is_void_v<T>) co_return std::any_cast<T>(std::move(call->value));
  }

  // Shared with the test, which can compare the whole sequence of names with one expectation.
  CallLog log_;
  std::vector<std::shared_ptr<Call>> calls_;
};

}  // namespace tolvanic
