#pragma once
// Names (README): `Prototype…` is the application's coordinator (a name of the documented model, not a prototype).

#include <memory>

#include <asio/awaitable.hpp>

#include "app/pending_account_browser_registry.h"
#include "browser/browser_egress.h"
#include "common/uuid.h"
#include "coordinator/prototype_coordinator.h"
#include "proxy/proxy_runtime_manager.h"

namespace tolvanic {

// Where an account's browser goes out: the saved account (else the one pending in the editor) with its profile and
// its prepared proxy session. A Clash-bound account without a session gets one prepared first, unless its save is
// running. Throws BrowserManagerError::egressResolution for every refusal, and the stores' errors.
asio::awaitable<BrowserEgress> resolveBrowserEgress(std::shared_ptr<PrototypeCoordinator> coordinator,
                                                    std::shared_ptr<PendingAccountBrowserRegistry> pending,
                                                    std::shared_ptr<ProxyRuntimeManager> runtime, Uuid accountID);

}  // namespace tolvanic
