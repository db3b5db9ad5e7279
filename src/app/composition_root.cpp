#include "app/composition_root.h"

#include <algorithm>
#include <thread>

#include "app/composition_constants.h"
#include "app/credential_adapters.h"
#include "app/stale_runtime_files.h"
#include "async/task.h"
#include "proxy/http_client.h"
#include "proxy/mihomo_api_client.h"
#include "proxy/private_files.h"
#include "proxy/tcp_forwarder.h"
#include "store/keychain_credential_store.h"

namespace tolvanic {

namespace {

std::shared_ptr<CredentialSaving> makeKeychain(const std::string& service) {
  return std::make_shared<KeychainCredentialStore>(service);
}

std::size_t coreThreadCount() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4); }

}  // namespace

AppEnvironment makeLiveEnvironment(const CompositionInputs& inputs, CompositionOptions options) {
  namespace c = composition;
  auto built = [&](std::string_view name) {
    if (options.onBuilt) options.onBuilt(name);
  };
  AppEnvironment env;
  env.core = std::make_shared<asio::thread_pool>(coreThreadCount());
  env.blocking = std::make_shared<asio::thread_pool>(2);
  const auto core = env.core->get_executor();

  // 1. The data folder, owner-only: it holds the mail cache, proxy profiles and engine logs.
  env.dataFolder = inputs.dataFolder;
  ensurePrivateDirectory(env.dataFolder);
  built("data folder");
  // 2. The database and its migrations.
  env.database = AppDatabase::open(env.dataFolder / c::databaseFileName);
  built("database");
  // 3–6. Account store, lifecycle registry, message store (its writes checked against the registry), credentials.
  env.accounts = std::make_shared<AccountRepository>(env.database.writer);
  built("account repository");
  env.operations = std::make_shared<AccountOperationRegistry>();
  built("operation registry");
  env.messages = std::make_shared<MessageRepository>(env.database.writer, env.operations->generationResolver());
  built("message repository");
  const auto makeCredentialStore = options.makeCredentialStore ? options.makeCredentialStore : makeKeychain;
  env.credentials = makeCredentialStore(inputs.keychainService);
  built("credential store");
  // 7–8. Not built yet: the Microsoft sign-in client and its token service (refresh leeway c::oauthRefreshLeeway),
  // whose credential loader and saver hold env.credentials weakly.
  // 9. Imported Clash files.
  const auto proxyProfiles = env.dataFolder / c::proxyProfilesFolder;
  env.clashFileImporter = std::make_shared<LiveClashFileImporter>(proxyProfiles);
  built("clash file importer");
  // 10. The proxy engine controller; imported Clash files are a safe place for configurations to name.
  env.mihomo = MihomoProcessController::create(core, MihomoLocator{inputs.mihomoSearchPaths}, {proxyProfiles.string()});
  built("engine controller");
  // 11. The runtime folder: leftovers of an earlier run go, and its orphaned engines are stopped in the background.
  const auto runtime = env.dataFolder / c::runtimeFolder;
  removeStaleRuntimeFiles(runtime);
  built("runtime sweep");
  auto cleanup = [mihomo = env.mihomo, folder = runtime.string()](CancellationToken) -> asio::awaitable<void> {
    co_await mihomo->cleanupOrphans(folder);
  };
  const CancellationToken noParent;
  spawn(core, noParent, std::move(cleanup)).detach("orphaned engine clean-up");
  built("orphan clean-up");
  // 12–13. Loopback ports and the proxy runtime over the shared forwarder.
  env.portAllocator = std::make_shared<PortAllocator>(c::loopbackBasePort);
  built("port allocator");
  env.proxyRuntime = ProxyRuntimeManager::create(core, env.portAllocator, env.mihomo, runtime.string(),
                                                 TCPForwarder::shared(), makeProxyCredentialResolver(env.credentials));
  built("proxy runtime");
  // 14. Not built yet: the mail account client over its client factory, whose credentials are this loader and
  // whose access tokens come from the token service of step 8.
  env.mailCredentials = std::make_shared<LiveCredentialLoader>(env.credentials);
  built("mail credential loader");
  // 15–17. Not built yet: the new-mail navigation router, the new-mail notification controller and the account
  // sync coordinator (its tokens minted through env.operations->mintToken).
  // 18. Outbox and mailbox stores.
  env.outbox = std::make_shared<OutboxRepository>(env.database.writer);
  built("outbox repository");
  env.mailboxes = std::make_shared<MailboxRepository>(env.database.writer);
  built("mailbox repository");
  // 19. Latency tests through the engine controller.
  auto http = std::make_shared<HttpClient>(env.blocking->get_executor());
  auto api = std::make_shared<MihomoAPIClient>(http);
  LatencyServiceConfiguration latency;
  latency.perRequestTimeout = c::latencyPerRequestTimeoutSeconds;
  latency.readinessBudget = c::latencyReadinessBudgetSeconds;
  env.latency = ProxyLatencyService::create(core, env.mihomo, runtime.string(), api, api, std::move(latency));
  built("latency service");
  // 20. Not built yet: the coordinator, over the stores, the credentials, the proxy runtime, the mail client, the
  // sync coordinator, the latency service and the registry, with the new-mail handler and an unwired outbox.
  // 21. Not built yet: the rotation scheduler (poll c::rotationPollInterval), driven by the coordinator.
  // 22–23. Not built yet: the outbox drain (c::outboxDrainInterval, c::outboxMaxAttempts attempts, back-off from
  // c::outboxBaseBackoff to c::outboxMaxBackoff) over env.outbox, then connected to the coordinator's outbox wiring.
  // 24–28. Not built yet: the "browser" folder (c::browserFolder) and its layout, the shell runner, the runtime
  // installer (network installation c::browserNetworkInstallation), the pending-browser registry (its discard hook
  // stops the account's proxy session), the launcher process controller and the browser manager (ready
  // c::browserReadyTimeout, app-password import c::appPasswordImportTimeout).
  // 29. Subscriptions; the refresh service (c::subscriptionRefreshAge, every c::subscriptionPollInterval) over the
  // coordinator is not built yet.
  env.downloader = std::make_shared<LiveSubscriptionDownloader>(std::make_shared<URLSessionHTTPFetcher>(http));
  built("subscription downloader");
  return env;
}

}  // namespace tolvanic
