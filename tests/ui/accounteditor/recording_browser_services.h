#pragma once
// The browser manager and the pending-browser registry as the account editor reaches them, recorded: every call
// goes to one log as "<operation>(<account>)" with the account shown as "form" or "other"; failures are armed per
// operation. Everything completes on the caller's thread without suspending, but an operation named in `held`, which
// waits, a turn of the caller's event loop at a time, until the test takes it out.

#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "browser/browser_session_controlling.h"
#include "ui/accounteditor/account_browser_handoff.h"

namespace tolvanic::accounteditor_test {

struct BrowserLog {
  Uuid formID;
  std::vector<std::string> calls;
  std::map<std::string, std::string> failures;
  std::vector<MailAccount> registered;
  std::vector<std::string> openedURLs;
  std::set<std::string> held;

  void record(const std::string& name, const Uuid& id) {
    calls.push_back(name + "(" + (id == formID ? "form" : "other") + ")");
    if (auto failure = failures.find(name); failure != failures.end()) throw std::runtime_error(failure->second);
  }
};

class RecordingBrowserManager final : public BrowserSessionControlling {
 public:
  explicit RecordingBrowserManager(std::shared_ptr<BrowserLog> log) : log_(std::move(log)) {}
  BrowserEgress egress = BrowserEgress::direct();
  std::string selectedPassword = "abcd efgh ijkl mnop";

  asio::awaitable<BrowserEgress> resolveEgress(Uuid id) override {
    log_->record("resolveEgress", id);
    co_await whileHeld("resolveEgress");
    co_return egress;
  }
  asio::awaitable<void> openSession(std::string url, Uuid id) override {
    log_->openedURLs.push_back(url);
    log_->record("openSession", id);
    co_return;
  }
  asio::awaitable<void> reloadEgress(Uuid id) override {
    log_->record("reloadEgress", id);
    co_await whileHeld("reloadEgress");
  }
  asio::awaitable<std::optional<BrowserSessionSnapshot>> snapshot(Uuid) override { co_return std::nullopt; }
  asio::awaitable<BrowserEventStream> events(Uuid) override { throw std::runtime_error("no events here"); }
  asio::awaitable<void> send(BrowserCommand, Uuid) override { co_return; }
  asio::awaitable<void> closeSession(Uuid id) override {
    log_->record("closeSession", id);
    co_return;
  }
  asio::awaitable<void> deleteBrowserData(Uuid id) override {
    log_->record("deleteBrowserData", id);
    co_return;
  }
  asio::awaitable<std::string> readSelectedGoogleAppPassword(Uuid id, CancellationToken) override {
    log_->record("readSelectedGoogleAppPassword", id);
    co_return selectedPassword;
  }

 private:
  asio::awaitable<void> whileHeld(std::string operation) {
    auto executor = co_await asio::this_coro::executor;
    while (log_->held.count(operation)) co_await asio::post(executor, asio::use_awaitable);
  }

  std::shared_ptr<BrowserLog> log_;
};

inline PendingAccountBrowsers recordingRegistry(std::shared_ptr<BrowserLog> log) {
  PendingAccountBrowsers registry;
  registry.add = [log](MailAccount account) -> asio::awaitable<void> {
    log->registered.push_back(account);
    log->record("add", account.id);
    co_return;
  };
  registry.discard = [log](Uuid id) -> asio::awaitable<void> {
    log->record("discard", id);
    co_return;
  };
  registry.remove = [log](Uuid id) -> asio::awaitable<void> {
    log->record("remove", id);
    co_return;
  };
  return registry;
}

}  // namespace tolvanic::accounteditor_test
