#include "app/browser_egress_resolution.h"

#include "async/attempt.h"
#include "browser/browser_manager_error.h"

namespace tolvanic {

namespace {

struct EgressInputs {
  MailAccount account;
  std::optional<ProxyProfile> profile;
};

asio::awaitable<BrowserEgressResolution> resolveOnce(const EgressInputs& inputs,
                                                     const std::shared_ptr<ProxyRuntimeManager>& runtime) {
  const auto session = co_await runtime->preparedSession(inputs.account.id);
  std::optional<std::string> host;
  std::int64_t port = 0;
  if (session) {
    host = session->upstreamSocksHost;
    port = session->upstreamSocksPort;
  }
  co_return BrowserEgressMatrix::resolve(inputs.account, inputs.profile, host, port);
}

}  // namespace

asio::awaitable<BrowserEgress> resolveBrowserEgress(std::shared_ptr<PrototypeCoordinator> coordinator,
                                                    std::shared_ptr<PendingAccountBrowserRegistry> pending,
                                                    std::shared_ptr<ProxyRuntimeManager> runtime, Uuid accountID) {
  // Read before the first await: a deletion running to its end at any of them is seen before a route is built.
  const auto generation = coordinator->accountRouteGeneration(accountID);
  // The saved account decides over a pending draft of it.
  std::optional<MailAccount> account;
  for (auto& saved : co_await coordinator->loadAccounts()) {
    if (saved.id == accountID) {
      account = std::move(saved);
      break;
    }
  }
  const bool saved = account.has_value();
  if (!account) account = co_await pending->pendingAccount(accountID);
  if (!account) throw BrowserManagerError::egressResolution(BrowserEgressResolution::missingProfile());

  EgressInputs inputs{std::move(*account), std::nullopt};
  if (inputs.account.proxyBinding) {
    for (auto& profile : co_await coordinator->loadProxyProfiles()) {
      if (profile.id == inputs.account.proxyBinding->profileID) {
        inputs.profile = std::move(profile);
        break;
      }
    }
  }

  // A saved account's browser takes a lease on the route its session goes through, found or built, so that no
  // other path's failure ends the route under it; a draft's route goes when the editor drops the draft.
  const bool throughRoute = std::holds_alternative<BrowserEgressResolution::NeedsProxySession>(
      BrowserEgressMatrix::resolve(inputs.account, inputs.profile, std::nullopt, 0).value);
  auto first = co_await resolveOnce(inputs, runtime);
  const bool leased = throughRoute && saved;
  if (!leased) {
    if (auto egress = first.egress()) co_return *egress;
  }
  if (!first.egress() && !std::holds_alternative<BrowserEgressResolution::NeedsProxySession>(first.value))
    throw BrowserManagerError::egressResolution(first);

  // A save in progress owns the account's route; preparing one here would race it.
  if (co_await coordinator->accountSaveInProgress(inputs.account.id)) {
    if (auto egress = first.egress()) co_return *egress;
    throw BrowserManagerError::egressResolution(first);
  }
  std::shared_ptr<const void> routeHold;
  if (leased) {
    // A failed preparation shows as the second resolution's refusal; an account deleted meanwhile has no route.
    auto preparing = coordinator->prepareBrowserRoute(inputs.account, *inputs.profile, generation);
    auto prepared = co_await attempt(std::move(preparing));
    if (prepared.value && !*prepared.value)
      throw BrowserManagerError::egressResolution(BrowserEgressResolution::missingProfile());
    if (prepared.value) routeHold = std::move(*prepared.value);
  } else {
    auto preparing =
        runtime->prepareSession(inputs.account, *inputs.profile, inputs.account.proxyBinding->selectedNodeName);
    co_await attempt(std::move(preparing));
  }
  auto second = co_await resolveOnce(inputs, runtime);
  if (auto egress = second.egress()) {
    auto held = *egress;
    held.routeHold = std::move(routeHold);
    co_return held;
  }
  throw BrowserManagerError::egressResolution(second);
}

}  // namespace tolvanic
