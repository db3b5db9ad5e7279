/*
 * Builds the whole application environment against a temporary folder and checks what start-up
 * leaves behind, then tests smaller pieces alone: the stale-file sweep, the credential adapters
 * and the registry of pending accounts. Tests that keep an environment give it an in-memory
 * credential store and end with stop, which winds down core and blocking. Coroutines run on a
 * separate EventLoopThread: run blocks until the result is there, while startOn hands back a
 * future for work that has to overlap. TempDir is declared before the environment, so the folder
 * outlives the services writing to it.
 */
#include "app/composition_root.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sys/stat.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "app/credential_adapters.h"
#include "app/pending_account_browser_registry.h"
#include "app/composition_constants.h"
#include "app/stale_runtime_files.h"
#include "async/task.h"
#include "proxy/http_client.h"
#include "proxy/mihomo_config_renderer.h"
#include "store/in_memory_credential_store.h"
#include "support/event_loop_thread.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/ports.h"
#include "support/run_coroutine.h"
#include "support/tcp_connections.h"
#include "support/temp_dir.h"

namespace tolvanic {
namespace {

void touch(const std::filesystem::path& path) { std::ofstream(path) << "x"; }

// The factory ignores the name it is given and hands out a new empty store at each call, so tests
// share no secrets. When built is null, onBuilt stays unset; otherwise the vector is held by raw
// pointer and must outlive the build.
CompositionOptions inMemoryCredentials(std::vector<std::string>* built = nullptr) {
  CompositionOptions options;
  options.makeCredentialStore = [](const std::string&) { return std::make_shared<InMemoryCredentialStore>(); };
  if (built) options.onBuilt = [built](std::string_view name) { built->emplace_back(name); };
  return options;
}

// Each join follows its own stop, since joining first could wait for whatever is still running.
// core is finished before blocking is touched, so nothing left on core can hand work to a blocking
// side that has already ended.
void stop(AppEnvironment& env) {
  env.core->stop();
  env.core->join();
  env.blocking->stop();
  env.blocking->join();
}

TEST(CompositionRoot, BuildsEachServiceOnceInOrderIntoAPrivateDataFolder) {
  TempDir temp;
  const auto data = temp.path() / "Tolvanic";
  std::vector<std::string> built;
  auto env = makeLiveEnvironment({data, "Tolvanic", {}}, inMemoryCredentials(&built));
  const std::vector<std::string> expected{"data folder",
                                          "database",
                                          "account repository",
                                          "operation registry",
                                          "message repository",
                                          "credential store",
                                          "microsoft sign-in client",
                                          "access token service",
                                          "clash file importer",
                                          "engine controller",
                                          "runtime sweep",
                                          "orphan clean-up",
                                          "port allocator",
                                          "proxy runtime",
                                          "mail credential loader",
                                          "mail account client",
                                          "new-mail relay",
                                          "account sync coordinator",
                                          "outbox repository",
                                          "mailbox repository",
                                          "latency service",
                                          "coordinator",
                                          "outbox drain",
                                          "outbox wiring",
                                          "rotation scheduler",
                                          "browser runtime installer",
                                          "pending browser registry",
                                          "browser process controller",
                                          "browser manager",
                                          "subscription downloader",
                                          "subscription refresh service"};
  // Comparing the whole vector catches a step that is missing, built twice or moved, so a new
  // service has to be entered here at its place in the build order.
  EXPECT_EQ(built, expected);
  struct stat info {};
  ASSERT_EQ(::stat(data.c_str(), &info), 0);
  // The mask drops the file-type bits: a directory reported as 040700 gives 0700, access for the
  // owner and no one else.
  EXPECT_EQ(info.st_mode & 0777, 0700);
  EXPECT_TRUE(std::filesystem::is_regular_file(data / "tolvanic.sqlite"));
  // Nothing below the data folder is created up front: the services make their folders when they write.
  EXPECT_FALSE(std::filesystem::exists(data / "runtime"));
  EventLoopThread loop;
  const auto accounts = loop.run([repository = env.accounts] { return repository->loadAccounts(); });
  EXPECT_TRUE(accounts.empty());
  stop(env);
}

TEST(CompositionRoot, DetachedTasksReportTheirFailuresOnTheLoggerOfTheirArea) {
  TempDir temp;
  auto env = makeLiveEnvironment({temp.path() / "Tolvanic", "Tolvanic", {}}, inMemoryCredentials());
  LogCapture log;
  const auto failure = std::make_exception_ptr(std::runtime_error("boom"));
  // The text before the colon picks the logger, proxy or sync here; the name without such a prefix
  // goes to app. The message quotes the task name in full, prefix included.
  reportDetachedError("proxy: forwarder accept loop", failure);
  reportDetachedError("sync: inbox watch", failure);
  reportDetachedError("outbox drain start", failure);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "proxy error: detached task \"proxy: forwarder accept loop\" failed: boom",
                             "sync error: detached task \"sync: inbox watch\" failed: boom",
                             "app error: detached task \"outbox drain start\" failed: boom",
                         }));
  // The reporter is set through a free function rather than held by env, so an empty one is put in
  // its place by hand before the environment stops.
  setDetachedErrorReporter({});
  stop(env);
}

TEST(CompositionRoot, TightensAnExistingDataFolderAndFailsOnAFileInItsPlace) {
  TempDir temp;
  const auto data = temp.path() / "open";
  // The mode create_directory leaves depends on the umask, so chmod sets 0755 outright; a mode of
  // 0700 afterwards can then only come from the build.
  std::filesystem::create_directory(data);
  ::chmod(data.c_str(), 0755);
  auto env = makeLiveEnvironment({data, "Tolvanic", {}}, inMemoryCredentials());
  struct stat info {};
  ASSERT_EQ(::stat(data.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700);
  stop(env);

  const auto file = temp.path() / "file";
  touch(file);
  EXPECT_THROW(makeLiveEnvironment({file, "Tolvanic", {}}, inMemoryCredentials()), std::exception);
}

// Three of the seven files go: A-mihomo.yaml, mihomo-A.log and latency-probe-1.yaml. Names are
// matched whole and with case, so a .pid or .bak ending or a capital L keeps a file, and the
// sidecars folder stays as well.
TEST(CompositionRoot, SweepsLeftoverRuntimeFilesAtStart) {
  TempDir temp;
  const auto data = temp.path() / "Tolvanic";
  const auto runtime = data / "runtime";
  std::filesystem::create_directories(runtime / "sidecars");
  for (const char* name : {"A-mihomo.yaml", "A-mihomo.yaml.pid", "mihomo-A.log", "latency-probe-1.yaml", "notes.txt",
                           "x-mihomo.yaml.bak", "Latency-probe-2.yaml"}) {
    touch(runtime / name);
  }
  auto env = makeLiveEnvironment({data, "Tolvanic", {}}, inMemoryCredentials());
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(runtime)) left.insert(entry.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"A-mihomo.yaml.pid", "notes.txt", "x-mihomo.yaml.bak", "Latency-probe-2.yaml",
                                         "sidecars"}));
  stop(env);
}

// An engine counts as ready once its controller answers; that question must not queue behind the downloads, latency
// tests and sign-ins that hold the shared HTTP client's two threads, some for up to a minute.
TEST(CompositionRoot, AnEngineBecomesReadyWhileBothThreadsOfTheSharedHttpClientWaitOnAServerThatNeverAnswers) {
  TempDir temp;
  const auto data = temp.path() / "Tolvanic";
  auto env = makeLiveEnvironment({data, "Tolvanic", {FAKE_PROXY_ENGINE_PATH}}, inMemoryCredentials());
  EventLoopThread loop;

  asio::io_context unused;
  // Port 0 lets the system pick a free port. The kernel completes connections into the listen
  // backlog by itself, so clients connect although accept is never called and unused never runs.
  asio::ip::tcp::acceptor silent(unused, {asio::ip::address_v4::loopback(), 0});  // takes connections, never answers
  const auto silentPort = silent.local_endpoint().port();
  HttpClient shared(env.blocking->get_executor());
  CancellationSource holds;
  std::vector<std::future<HttpResponse>> held;
  // One request per thread: with a single one, the other thread would be free, and an engine start
  // that queued on this pool would still pass.
  for (int i = 0; i < 2; ++i) {
    HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(silentPort) + "/subscription.yaml";
    // Far longer than the minute allowed for the engine start, so a request cannot time out and
    // free its thread while the start is being judged.
    request.timeout = std::chrono::minutes(10);
    held.push_back(startOn(loop.executor(), shared.send(request, holds.token())));
  }
  // The requests were only started in the background, so wait until both connections exist;
  // otherwise the engine could start while a thread is still free.
  ASSERT_TRUE(testing::eventually([&] { return establishedClientsOf(silentPort).size() == 2; }));

  const auto imported = data / composition::proxyProfilesFolder / "nodes.yaml";
  std::filesystem::create_directories(imported.parent_path());
  std::ofstream(imported) << "proxies:\n  - {name: 'HK 01', type: ss}\n";
  ProxyProfile profile;
  profile.id = Uuid::random();
  profile.source = ProxySource::clashFile(imported.string());
  const auto runtime = data / composition::runtimeFolder;
  std::filesystem::create_directories(runtime);
  // Written only after the build, whose sweep removes names ending in -mihomo.yaml from this
  // folder and would have deleted it.
  const auto config = runtime / "engine-mihomo.yaml";
  // The temporary stream closes at the end of this statement, so the complete file is written
  // before startSidecar is given its path. HK 01 is the node named in the imported file.
  std::ofstream(config) << MihomoConfigRenderer{}.renderSessionConfig(profile, freeLoopbackPort(), std::string("HK 01"),
                                                                      freeLoopbackPort(), Uuid::random().text());

  auto start = startOn(loop.executor(), env.mihomo->startSidecar(config.string(), runtime.string()));
  const auto engine = resultWithin(std::move(start), std::chrono::minutes(1));
  EXPECT_EQ(establishedClientsOf(silentPort).size(), 2u);  // both threads were taken all along
  loop.run([&] { return env.mihomo->stopSidecar(engine); });
  // Cancel before stop, whose join on blocking could otherwise wait for requests that may hold
  // their threads for ten minutes. failureOf then confirms that both ended with an error.
  holds.cancel();
  for (auto& request : held) EXPECT_NE(failureOf(std::move(request)), nullptr);
  stop(env);
}

TEST(StaleRuntimeFiles, AMissingFolderIsNoError) {
  TempDir temp;
  EXPECT_NO_THROW(removeStaleRuntimeFiles(temp.path() / "runtime"));
}

// A foreign reference gives no password, a well-formed one without an item throws, and a vanished
// store gives no password again. The prefix is compared with case, so Proxy-Profile: counts as
// foreign.
TEST(ProxyCredentialResolver, OnlyCredentialStoreReferencesAreLookedUp) {
  EventLoopThread loop;
  auto store = std::make_shared<InMemoryCredentialStore>();
  const std::string reference = "proxy-profile:1B4E28BA-2FA1-11D2-883F-0016D3CCA427";
  loop.run([store, reference] { return store->saveSecret("s3cret", reference); });
  const auto resolver = makeProxyCredentialResolver(store);
  struct Row {
    std::string reference;
    std::optional<std::string> expected;
  };
  // A reference that is not one of ours is never taken as the password itself.
  const std::vector<Row> rows{
      {reference, "s3cret"},
      {"hunter2", std::nullopt},
      {"Proxy-Profile:1B4E28BA-2FA1-11D2-883F-0016D3CCA427", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& row : rows) {
    const auto password = loop.run([resolver, text = row.reference] { return resolver(text); });
    EXPECT_EQ(password, row.expected) << row.reference;
  }
  // A reference of ours without an item fails as the store fails.
  EXPECT_THROW(loop.run([resolver] { return resolver("proxy-profile:missing"); }), KeychainStatusError);
  // Once the store is gone there is no password.
  const std::weak_ptr<CredentialSaving> weak = store;
  store.reset();
  // Proves that the resolver keeps no strong reference; if it did, the store would live on and the
  // next lookup would still find s3cret.
  ASSERT_TRUE(weak.expired());
  EXPECT_EQ(loop.run([resolver, reference] { return resolver(reference); }), std::nullopt);
}

TEST(LiveCredentialLoader, PassesTheStoresFailureThrough) {
  EventLoopThread loop;
  auto loader = std::make_shared<LiveCredentialLoader>(std::make_shared<InMemoryCredentialStore>());
  try {
    loop.run([loader] { return loader->loadCredential("account:none"); });
    ADD_FAILURE() << "a missing item must fail";
  } catch (const KeychainStatusError& error) {
    EXPECT_EQ(error.code, KeychainStatusError::itemNotFound);
  }
}

TEST(PendingAccountBrowserRegistry, OnlyARebindingOrADiscardStopsWhatWasPreparedForAPendingAccount) {
  EventLoopThread loop;
  struct Trace {
    std::vector<Uuid> discarded;
    std::optional<std::string> seenDuringHandler;  // the address a lookup from inside the handler saw
  };
  auto trace = std::make_shared<Trace>();
  // Declared empty first because the handler needs the registry that create is about to return.
  // The handler captures it by reference, since a copy taken now would be null, so this variable
  // has to outlive every handler call.
  std::shared_ptr<PendingAccountBrowserRegistry> registry;
  registry =
      PendingAccountBrowserRegistry::create(loop.executor(), [trace, &registry](Uuid id) -> asio::awaitable<void> {
        trace->discarded.push_back(id);
        auto seen = co_await registry->pendingAccount(id);
        trace->seenDuringHandler = seen ? std::optional(seen->emailAddress) : std::nullopt;
      });
  const auto bindingTo = [](std::optional<std::string> node) {
    return AccountProxyBinding{*Uuid::parse("00000000-0000-4000-8000-0000000000AA"), "Work", std::move(node),
                               "Clash Subscription", std::nullopt};
  };
  MailAccount draft;
  draft.id = Uuid::random();
  draft.emailAddress = "draft@example.com";
  draft.proxyBinding = bindingTo("node-1");
  // Registers the draft under its unchanging id and returns how many handler calls this one add
  // caused: exchange empties the trace, so counts do not pile up. Reading the trace without a lock
  // relies on the handler having finished when run returns.
  const auto add = [&](std::string address, std::optional<AccountProxyBinding> binding) {
    draft.emailAddress = std::move(address);
    draft.proxyBinding = std::move(binding);
    loop.run([registry, account = draft] { return registry->add(account); });
    return std::exchange(trace->discarded, {}).size();
  };
  EXPECT_EQ(add("draft@example.com", bindingTo("node-1")), 0u) << "a first registration";
  EXPECT_EQ(add("renamed@example.com", bindingTo("node-1")), 0u) << "the same binding";
  EXPECT_EQ(loop.run([registry, id = draft.id] { return registry->pendingAccount(id); })->emailAddress,
            "renamed@example.com");
  // The binding decides, not the address: node-1 to node-2 stops once, and so do bound to direct
  // and direct to bound, while a new address alone stops nothing.
  EXPECT_EQ(add("node@example.com", bindingTo("node-2")), 1u) << "another node";
  EXPECT_EQ(trace->seenDuringHandler, "node@example.com") << "the new account is stored before the handler runs";
  EXPECT_EQ(add("direct@example.com", std::nullopt), 1u) << "bound to direct";
  EXPECT_EQ(add("direct@example.com", std::nullopt), 0u) << "direct twice";
  EXPECT_EQ(add("bound@example.com", bindingTo("node-2")), 1u) << "direct to bound";

  loop.run([registry, id = draft.id] { return registry->discard(id); });
  loop.run([registry, id = draft.id] { return registry->discard(id); });  // nothing pending: no second stop
  // The last add left the trace empty, so two discards yielding a single id show that the second
  // one found nothing.
  EXPECT_EQ(trace->discarded, std::vector<Uuid>{draft.id});
  EXPECT_FALSE(loop.run([registry, id = draft.id] { return registry->pendingAccount(id); }));

  // A saved account leaves without the handler: its route and browser stay.
  trace->discarded.clear();
  add("saved@example.com", bindingTo("node-1"));
  loop.run([registry, id = draft.id] { return registry->remove(id); });
  EXPECT_TRUE(trace->discarded.empty());
  EXPECT_FALSE(loop.run([registry, id = draft.id] { return registry->pendingAccount(id); }));
  EXPECT_TRUE(loop.run([registry] { return registry->pendingAccountIDs(); }).empty());
}

// Unlike the proxy resolver, which answers with no value, both adapters throw notAvailable once
// the store is gone. They keep no strong reference to it, so the reset below is enough to bring
// that about.
TEST(OAuthCredentialAdapters, WriteAndReadThroughTheStoreUntilItIsGone) {
  EventLoopThread loop;
  auto store = std::make_shared<InMemoryCredentialStore>();
  const auto load = makeOAuthCredentialLoader(store);
  const auto save = makeOAuthCredentialSaver(store);
  loop.run([save] { return save(R"({"accessToken":"a"})", "oauth:user@example.com"); });
  EXPECT_EQ(loop.run([load] { return load("oauth:user@example.com"); }), R"({"accessToken":"a"})");
  store.reset();
  for (const bool saving : {false, true}) {
    try {
      if (saving) {
        loop.run([save] { return save("{}", "oauth:user@example.com"); });
      } else {
        loop.run([load] { return load("oauth:user@example.com"); });
      }
      ADD_FAILURE() << "a store that is gone must fail";
    } catch (const KeychainStatusError& error) {
      EXPECT_EQ(error.code, KeychainStatusError::notAvailable);
    }
  }
}

}  // namespace
}  // namespace tolvanic
