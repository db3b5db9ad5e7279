#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "async/actor.h"
#include "common/uuid.h"
#include "domain/mail_account.h"

namespace tolvanic {

// The accounts whose browser was opened from the account editor before they were saved. Their browser needs the
// unsaved account to find its exit; once the editor is done the entry goes and the discard handler stops whatever
// was prepared for it (the account's proxy session).
class PendingAccountBrowserRegistry final : public Actor,
                                            public std::enable_shared_from_this<PendingAccountBrowserRegistry> {
 public:
  using DiscardHandler = std::function<asio::awaitable<void>(Uuid)>;

  static std::shared_ptr<PendingAccountBrowserRegistry> create(const asio::any_io_executor& executor,
                                                               DiscardHandler discardHandler);

  // Records the unsaved account, replacing one pending under the same id. When the replaced account's proxy binding
  // differs (present on one side only, or unequal), the handler is awaited after the new account is stored: the
  // route prepared for the old binding is no longer the account's.
  asio::awaitable<void> add(MailAccount account);
  asio::awaitable<std::optional<MailAccount>> pendingAccount(Uuid accountID);
  // Removes the entry and, when there was one, awaits the discard handler for it.
  asio::awaitable<void> discard(Uuid accountID);
  // Removes the entry without the handler: the account was saved and keeps its route and browser.
  asio::awaitable<void> remove(Uuid accountID);
  asio::awaitable<std::set<Uuid>> pendingAccountIDs();

 private:
  PendingAccountBrowserRegistry(const asio::any_io_executor& executor, DiscardHandler discardHandler);
  asio::awaitable<void> addOnStrand(MailAccount account);
  asio::awaitable<std::optional<MailAccount>> pendingAccountOnStrand(Uuid accountID);
  asio::awaitable<void> discardOnStrand(Uuid accountID);
  asio::awaitable<void> removeOnStrand(Uuid accountID);
  asio::awaitable<std::set<Uuid>> pendingAccountIDsOnStrand();

  const DiscardHandler discardHandler_;
  std::map<Uuid, MailAccount> accountsByID_;
};

}  // namespace tolvanic
