#include "app/credential_adapters.h"

#include "app/composition_constants.h"

namespace tolvanic {

namespace {

asio::awaitable<std::optional<std::string>> resolveProxyPassword(std::weak_ptr<CredentialSaving> weakStore,
                                                                 std::string reference) {
  auto store = weakStore.lock();
  if (!store || !reference.starts_with(composition::manualNodePasswordReferencePrefix)) co_return std::nullopt;
  co_return co_await store->loadSecret(std::move(reference));
}

}  // namespace

asio::awaitable<std::string> LiveCredentialLoader::loadCredential(std::string credentialReference) {
  co_return co_await store_->loadSecret(std::move(credentialReference));
}

ProxyCredentialResolver makeProxyCredentialResolver(std::weak_ptr<CredentialSaving> store) {
  // The coroutine takes its arguments by value, so it never reads the closure after its first suspension.
  return [store](std::string reference) { return resolveProxyPassword(store, std::move(reference)); };
}

}  // namespace tolvanic
