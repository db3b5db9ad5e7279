/*
 * Gives the proxy resolver, the mail engine and the token service their access to the credential
 * store. The three factories return closures that capture a weak pointer, and each call passes a
 * copy of it to a coroutine. That coroutine locks the pointer when it starts and keeps the strong
 * one in its frame, so the store lives until the awaited operation ends. LiveCredentialLoader owns
 * its store instead.
 */
#include "app/credential_adapters.h"

#include "app/composition_constants.h"

namespace tolvanic {

namespace {

// Text without the prefix ends here without a lookup. A matching reference goes to the store
// whole, prefix included, and an error thrown by the load reaches the awaiting caller.
asio::awaitable<std::optional<std::string>> resolveProxyPassword(std::weak_ptr<CredentialSaving> weakStore,
                                                                 std::string reference) {
  auto store = weakStore.lock();
  if (!store || !reference.starts_with(composition::manualNodePasswordReferencePrefix)) co_return std::nullopt;
  co_return co_await store->loadSecret(std::move(reference));
}

// Called inside the coroutines, so its exception surfaces where the result is awaited, not where
// the closure is called.
std::shared_ptr<CredentialSaving> lockedStore(const std::weak_ptr<CredentialSaving>& weakStore) {
  auto store = weakStore.lock();
  if (!store) throw KeychainStatusError(KeychainStatusError::notAvailable, "the credential store is gone");
  return store;
}

asio::awaitable<std::string> loadOAuthCredential(std::weak_ptr<CredentialSaving> weakStore, std::string reference) {
  auto store = lockedStore(weakStore);
  co_return co_await store->loadSecret(std::move(reference));
}

asio::awaitable<void> saveOAuthCredential(std::weak_ptr<CredentialSaving> weakStore, std::string text,
                                          std::string reference) {
  auto store = lockedStore(weakStore);
  co_await store->saveSecret(std::move(text), std::move(reference));
}

}  // namespace

asio::awaitable<std::string> LiveCredentialLoader::loadCredential(std::string credentialReference) {
  co_return co_await store_->loadSecret(std::move(credentialReference));
}

ProxyCredentialResolver makeProxyCredentialResolver(std::weak_ptr<CredentialSaving> store) {
  // The coroutine takes its arguments by value, so it never reads the closure after its first suspension.
  return [store](std::string reference) { return resolveProxyPassword(store, std::move(reference)); };
}

MicrosoftOAuthAccessTokenService::LoadCredential makeOAuthCredentialLoader(std::weak_ptr<CredentialSaving> store) {
  return [store](std::string reference) { return loadOAuthCredential(store, std::move(reference)); };
}

MicrosoftOAuthAccessTokenService::SaveCredential makeOAuthCredentialSaver(std::weak_ptr<CredentialSaving> store) {
  return [store](std::string text, std::string reference) {
    return saveOAuthCredential(store, std::move(text), std::move(reference));
  };
}

}  // namespace tolvanic
