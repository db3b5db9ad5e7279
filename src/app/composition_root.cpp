#include "app/composition_root.h"

#include <algorithm>
#include <thread>

#include "app/composition_constants.h"
#include "app/browser_egress_resolution.h"
#include "app/credential_adapters.h"
#include "app/stale_runtime_files.h"
#include "async/clock.h"
#include "async/task.h"
#include "browser/browser_launcher_location.h"
#include "browser/browser_process_controller.h"
#include "browser/browser_shell_runner.h"
#include "common/error_description.h"
#include "common/notification_center.h"
#include "common/timestamp.h"
#include "coordinator/coordinator_notifications.h"
#include "coordinator/coordinator_schedule_driver.h"
#include "diagnostics/tolvanic_logger.h"
#include "mailengine/microsoft_oauth_http_transport.h"
#include "mailengine/postline_client_factory.h"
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

asio::awaitable<void> postOutboxCount(std::int64_t pendingCount) {
  postOutboxPendingCount(NotificationCenter::defaultCenter(), pendingCount);
  co_return;
}

LauncherScriptSearch launcherSearch(const CompositionInputs& inputs) {
  LauncherScriptSearch search;
  search.mainResourceDirectory = inputs.resourceDirectory;
  search.developmentDirectory = developmentDirectory();
  return search;
}

// The kit's real sleeper lives for the whole process; shared without ownership.
std::shared_ptr<Sleeper> realSleeper() { return {std::shared_ptr<Sleeper>{}, &steadyTimerSleeper()}; }

AccountSyncCoordinator::TokenMinting registryTokenMinting(std::shared_ptr<AccountOperationRegistry> registry) {
  return [registry](Uuid accountID) -> asio::awaitable<AccountOperationToken> {
    co_return registry->mintToken(accountID);
  };
}

std::size_t coreThreadCount() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4); }

const Logger& loggerOfTask(std::string_view label) {
  if (label.starts_with("proxy: ")) return TolvanicLogger::proxy();
  if (label.starts_with("sync: ")) return TolvanicLogger::sync();
  return TolvanicLogger::app();
}

}  // namespace

void logDetachedError(std::string_view label, std::exception_ptr error) {
  loggerOfTask(label).error("detached task \"" + std::string(label) + "\" failed: " + errorDescription(error));
}

AppEnvironment makeLiveEnvironment(const CompositionInputs& inputs, CompositionOptions options) {
  namespace c = composition;
  setDetachedErrorReporter(logDetachedError);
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
  // 7–8. The Microsoft sign-in client and its token service; its credential loader and saver hold the store weakly.
  auto http = std::make_shared<HttpClient>(env.blocking->get_executor());
  env.oauthClient = std::make_shared<MicrosoftOAuthClient>(
      std::make_shared<URLSessionMicrosoftOAuthHTTPTransport>(http), &Timestamp::now, realSleeper());
  env.microsoftSignIn = std::make_shared<MicrosoftSignInService>(env.oauthClient);
  built("microsoft sign-in client");
  env.oauthTokens = std::make_shared<MicrosoftOAuthAccessTokenService>(
      core, env.oauthClient, makeOAuthCredentialLoader(env.credentials), makeOAuthCredentialSaver(env.credentials),
      &Timestamp::now, std::chrono::duration<double>(c::oauthRefreshLeeway).count());
  built("access token service");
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
  const CancellationToken never;
  spawn(core, never, std::move(cleanup)).detach("orphaned engine clean-up");
  built("orphan clean-up");
  // 12–13. Loopback ports and the proxy runtime over the shared forwarder.
  env.portAllocator = std::make_shared<PortAllocator>(options.loopbackBasePort.value_or(c::loopbackBasePort));
  built("port allocator");
  std::shared_ptr<PublicIPAddressFetching> exitAddresses;
  if (options.publicIPService)
    exitAddresses = std::make_shared<PublicIPAddressService>(std::make_shared<HttpClient>(core), TCPForwarder::shared(),
                                                             *options.publicIPService);
  env.proxyRuntime =
      ProxyRuntimeManager::create(core, env.portAllocator, env.mihomo, runtime.string(), TCPForwarder::shared(),
                                  makeProxyCredentialResolver(env.credentials), std::move(exitAddresses));
  built("proxy runtime");
  // 14. The mail account client over its client factory: secrets through the loader, access tokens from step 8.
  env.mailCredentials = std::make_shared<LiveCredentialLoader>(env.credentials);
  built("mail credential loader");
  env.mailClient = PostlineAccountClient::create(
      core, std::make_shared<PostlineClientFactory>(
                core, env.mailCredentials, env.oauthTokens,
                PostlineClientFactory::Settings{options.extraMailCaFile, options.mailClientClock,
                                                options.mailClientTimeouts}));
  built("mail account client");
  // 15–16. The hand-over of new mail to the desktop notifications, which the application object attaches later.
  env.newMail = std::make_shared<NewMailEventRelay>();
  built("new-mail relay");
  // 17. The account sync coordinator; its tokens are minted by the registry, which refuses a deleting account.
  env.sync = AccountSyncCoordinator::wired(core, env.mailClient, env.messages, &Timestamp::now,
                                           registryTokenMinting(env.operations));
  built("account sync coordinator");
  // 18. Outbox and mailbox stores.
  env.outbox = std::make_shared<OutboxRepository>(env.database.writer);
  built("outbox repository");
  env.mailboxes = std::make_shared<MailboxRepository>(env.database.writer);
  built("mailbox repository");
  // 19. Latency tests through the engine controller.
  auto api = std::make_shared<MihomoAPIClient>(http);
  LatencyServiceConfiguration latency;
  latency.perRequestTimeout = c::latencyPerRequestTimeout;
  latency.readinessBudget = c::latencyReadinessBudget;
  latency.sleeper = &steadyTimerSleeper();
  env.latency = ProxyLatencyService::create(core, env.mihomo, runtime.string(), api, api, std::move(latency));
  built("latency service");
  // 20. The coordinator, with an unwired outbox; its new mail goes to the relay.
  PrototypeCoordinatorCollaborators collaborators;
  collaborators.accounts = env.accounts;
  collaborators.credentials = env.credentials;
  collaborators.runtime = env.proxyRuntime;
  collaborators.client = env.mailClient;
  collaborators.sync = env.sync;
  collaborators.messages = env.messages;
  collaborators.latencyService = env.latency;
  collaborators.mailboxStore = env.mailboxes;
  collaborators.mailboxDiscoveryOverride = env.mailClient;
  collaborators.operations = env.operations;
  collaborators.messageQueries = env.messages;
  collaborators.newMailEventHandler = NewMailEventRelay::handler(env.newMail);
  collaborators.now = systemNow();
  collaborators.mailKeptFreshFor = std::chrono::duration<double>(c::rotationPollInterval).count();
  env.coordinator = PrototypeCoordinator::create(core, std::move(collaborators));
  built("coordinator");
  // 22–23. The outbox drain over the outbox store with the coordinator delivering, then handed to the coordinator.
  OutboxDrainConfiguration drain;
  drain.drainInterval = std::chrono::duration<double>(c::outboxDrainInterval).count();
  drain.maxAttempts = c::outboxMaxAttempts;
  drain.baseBackoff = std::chrono::duration<double>(c::outboxBaseBackoff).count();
  drain.maxBackoff = std::chrono::duration<double>(c::outboxMaxBackoff).count();
  env.outboxDrain =
      std::make_shared<OutboxDrainService>(core, env.outbox, env.coordinator, postOutboxCount, std::move(drain));
  built("outbox drain");
  env.coordinator->wireOutbox(env.outbox, env.outboxDrain);
  built("outbox wiring");
  // 21. The rotation scheduler, driving the coordinator every c::rotationPollInterval.
  env.scheduler = MailScheduler::create(
      core, std::make_shared<CoordinatorScheduleDriver>(env.coordinator),
      {.pollInterval = std::chrono::duration<double>(c::rotationPollInterval).count(), .now = systemNow()});
  built("rotation scheduler");
  // 24–25. The browser folder with the runtime shipped beside the program, the shell runner and the installer
  // (offline only).
  BrowserRuntimeDirectory browserLayout{
      env.dataFolder / c::browserFolder,
      BrowserBundledRuntime::discover(inputs.resourceDirectory, inputs.programDirectory)};
  const auto locateLauncher = [search = launcherSearch(inputs)] { return locateLauncherScript(search); };
  env.browserRuntime = BrowserRuntimeInstaller::make(core, browserLayout, std::make_shared<LiveBrowserShellRunner>(),
                                                     locateLauncher, c::browserNetworkInstallation, {});
  built("browser runtime installer");
  // 26. Browsers opened from the editor before their account is saved; dropping one stops its proxy session.
  auto discardPendingRoute = [runtime = std::weak_ptr(env.proxyRuntime)](Uuid accountID) -> asio::awaitable<void> {
    if (auto live = runtime.lock()) co_await live->stopSession(accountID);
  };
  env.pendingAccountBrowsers = PendingAccountBrowserRegistry::create(core, std::move(discardPendingRoute));
  built("pending browser registry");
  // 27–28. The launcher processes and the browser manager, whose exit is the account's own.
  auto controller = LiveBrowserProcessController::make(core, browserLayout, locateLauncher, {});
  built("browser process controller");
  CamoufoxBrowserManager::EgressResolver egress = [coordinator = env.coordinator, pending = env.pendingAccountBrowsers,
                                                   runtime = env.proxyRuntime](Uuid accountID) {
    return resolveBrowserEgress(coordinator, pending, runtime, accountID);
  };
  CamoufoxBrowserManager::Settings browserSettings;
  browserSettings.readyTimeout = c::browserReadyTimeout;
  browserSettings.appPasswordImportTimeout = c::appPasswordImportTimeout;
  browserSettings.appPasswordSleeper = &boottimeSleeper();
  env.browsers = CamoufoxBrowserManager::make(core, browserLayout, env.browserRuntime, controller, std::move(egress),
                                              browserSettings, steadyTimerSleeper());
  built("browser manager");
  // 29. Subscriptions, and the refresh service over the coordinator (c::subscriptionRefreshAge, every
  // c::subscriptionPollInterval).
  env.downloader = std::make_shared<LiveSubscriptionDownloader>(std::make_shared<URLSessionHTTPFetcher>(http),
                                                                env.blocking->get_executor());
  built("subscription downloader");
  env.subscriptionRefresh = SubscriptionRefreshService::create(
      core, env.coordinator, env.downloader,
      {.refreshInterval = std::chrono::duration<double>(c::subscriptionRefreshAge).count(),
       .pollInterval = std::chrono::duration<double>(c::subscriptionPollInterval).count(),
       .now = systemNow()});
  built("subscription refresh service");
  return env;
}

}  // namespace tolvanic
