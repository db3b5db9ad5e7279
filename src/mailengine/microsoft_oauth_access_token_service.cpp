/*
 * Answers each request from the stored credential while its token is fresh, and otherwise from a
 * refresh that several callers may share. A call moves to the strand, loads and decodes the
 * credential, and then either returns its token or joins or starts an entry in refreshTasks_. That
 * map and nextRefreshID_ are touched only on the strand, which is what guards them. The refresh
 * itself runs off the strand and returns to it once, to remove its entry.
 */
#include "mailengine/microsoft_oauth_access_token_service.h"

#include <utility>

#include "async/attempt.h"
#include "mailengine/microsoft_oauth_error.h"

namespace tolvanic {

MicrosoftOAuthAccessTokenService::MicrosoftOAuthAccessTokenService(
    const asio::any_io_executor& executor, std::shared_ptr<MicrosoftOAuthTokenRefreshing> refresher,
    LoadCredential loadCredential, SaveCredential saveCredential, Now now, double refreshLeeway)
    : Actor(executor),
      refresher_(std::move(refresher)),
      loadCredential_(std::move(loadCredential)),
      saveCredential_(std::move(saveCredential)),
      now_(std::move(now)),
      refreshLeeway_(refreshLeeway) {}

asio::awaitable<std::string> MicrosoftOAuthAccessTokenService::accessToken(MailAccount account) {
  // Not a coroutine itself, so self is taken when the call is made, not when the result is first
  // awaited.
  auto body = [self = shared_from_this(), account = std::move(account)]() mutable -> asio::awaitable<std::string> {
    co_return co_await self->accessTokenOnStrand(std::move(account));
  };
  return runOnStrand(std::move(body));
}

asio::awaitable<std::string> MicrosoftOAuthAccessTokenService::accessTokenOnStrand(MailAccount account) {
  // Used again after the keychain wait; account is this coroutine's own parameter and lives as
  // long.
  const auto* microsoft = account.authentication.microsoft();
  if (microsoft == nullptr) throw MicrosoftOAuthError::invalidServerResponse();
  const std::string reference = account.credentialReference;
  const std::string text = co_await loadCredential_(reference);
  auto credential = MicrosoftOAuthCredential::fromJsonString(text);
  // Strictly more than the leeway: with a leeway of 300, a token with 301 seconds left is
  // returned, while one with exactly 300 left is refreshed.
  if (credential.expiresAt.secondsSince(now_()) > refreshLeeway_) co_return credential.accessToken;

  // Re-read after the keychain wait: another caller may have started a refresh meanwhile.
  TaskHandle<RefreshOutcome> refresh;
  if (auto found = refreshTasks_.find(reference); found != refreshTasks_.end()) {
    refresh = found->second.task;
  } else {
    refresh = startRefresh(reference, std::move(credential), microsoft->clientID, microsoft->tenantID);
  }
  const auto outcome = co_await refresh.result();
  if (const auto* failure = std::get_if<std::exception_ptr>(&outcome)) std::rethrow_exception(*failure);
  co_return std::get<MicrosoftOAuthCredential>(outcome).accessToken;
}

auto MicrosoftOAuthAccessTokenService::startRefresh(const std::string& reference, MicrosoftOAuthCredential credential,
                                                    std::string clientID, std::string tenantID)
    -> TaskHandle<RefreshOutcome> {
  const std::uint64_t id = ++nextRefreshID_;
  // Entered before the task starts: a task that ends at once (the executor may run it inline) finds it to remove.
  refreshTasks_[reference] = Refresh{{}, id};
  auto body = [self = shared_from_this(), reference, id, credential = std::move(credential),
               clientID = std::move(clientID),
               tenantID = std::move(tenantID)]() mutable -> asio::awaitable<RefreshOutcome> {
    // Captures nothing and takes all it needs as parameters, which a coroutine keeps in its own
    // frame.
    auto renewAndStore = [](std::shared_ptr<MicrosoftOAuthAccessTokenService> service, std::string reference,
                            MicrosoftOAuthCredential credential, std::string clientID,
                            std::string tenantID) -> asio::awaitable<MicrosoftOAuthCredential> {
      auto renewed = co_await service->refresher_->refreshCredential(std::move(credential), std::move(clientID),
                                                                     std::move(tenantID));
      std::string text = renewed.jsonString();
      // Saved before the renewed credential is returned, so waiters get a new token only once it
      // is stored.
      co_await service->saveCredential_(std::move(text), reference);
      co_return renewed;
    };
    auto renewal = renewAndStore(self, reference, std::move(credential), std::move(clientID), std::move(tenantID));
    auto renewed = co_await attempt(std::move(renewal));
    RefreshOutcome outcome;
    if (renewed.error)
      outcome = renewed.error;
    else
      outcome = std::move(*renewed.value);
    // Done either way: the next stale caller starts afresh.
    auto forget = [self, reference, id] {
      // The id check leaves alone an entry that a later refresh made under the same reference.
      if (auto found = self->refreshTasks_.find(reference);
          found != self->refreshTasks_.end() && found->second.id == id)
        self->refreshTasks_.erase(found);
    };
    // This body was spawned on the strand's inner executor, so it has to go back to the strand to
    // change the map.
    co_await self->callOnStrand(std::move(forget));
    co_return outcome;
  };
  CancellationToken never;
  auto task = spawn(strand().get_inner_executor(), never, std::move(body));
  auto handle = task.handle();
  task.detach("refreshing a Microsoft access token");
  // Looked up again instead of assigned by key: if the task has already removed its entry,
  // assigning would put a finished refresh back, and later callers would join it and get its old
  // outcome.
  if (auto found = refreshTasks_.find(reference); found != refreshTasks_.end() && found->second.id == id)
    found->second.task = handle;
  return handle;
}

}  // namespace tolvanic
