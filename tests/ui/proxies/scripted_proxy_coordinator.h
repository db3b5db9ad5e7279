#pragma once
// The coordinator's face as the proxy windows reach it, scripted: profiles and accounts kept in memory (profiles by
// name, as the store orders them), each call written to one log as "<operation>(<argument>)", a failure armed per
// operation name, and hooks that run inside a call. The credential store, downloader and Clash file importer of the
// same kind write into the same log. Everything completes on the caller's thread without suspending, but for the
// reads of Clash files, which hop to a thread of their own and back; a GUI test drives it all by running the GUI
// thread's events alone.

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <asio/thread_pool.hpp>
#include <thread>

#include "coordinator/live_proxy_sources.h"
#include "coordinator_faces/prototype_coordinating.h"
#include "proxy/clash_file_import.h"
#include "ui/support/model_operation.h"
#include "store/credential_saving.h"
#include "ui/proxies/proxy_profile_list_view_model.h"
#include "ui/support/gui_executor.h"
#include "ui/support/qt_test_app.h"

namespace tolvanic::proxies_test {

struct CallScript {
  std::vector<std::string> calls;
  std::map<std::string, std::exception_ptr> failures;  // by operation name, every call until disarmed
  std::map<std::string, std::function<void()>> hooks;  // run inside the call, before a failure

  void record(const std::string& name, const std::string& argument = {}) {
    calls.push_back(name + "(" + argument + ")");
    if (auto hook = hooks.find(name); hook != hooks.end()) hook->second();
    if (auto failure = failures.find(name); failure != failures.end()) std::rethrow_exception(failure->second);
  }
  void fail(const std::string& name, const std::string& what = "injected failure") {
    failures[name] = std::make_exception_ptr(std::runtime_error(what));
  }
  std::vector<std::string> take() { return std::exchange(calls, {}); }
};

class ScriptedCredentialStore final : public CredentialSaving {
 public:
  explicit ScriptedCredentialStore(std::shared_ptr<CallScript> script) : script_(std::move(script)) {}
  std::map<std::string, std::string> secrets;

  asio::awaitable<void> saveSecret(std::string secret, std::string key) override {
    script_->record("credentials.saveSecret", key);
    secrets[key] = std::move(secret);
    co_return;
  }
  asio::awaitable<std::string> loadSecret(std::string key) override {
    script_->record("credentials.loadSecret", key);
    co_return secrets.at(key);
  }
  asio::awaitable<void> deleteSecret(std::string key) override {
    script_->record("credentials.deleteSecret", key);
    secrets.erase(key);
    co_return;
  }

 private:
  std::shared_ptr<CallScript> script_;
};

class ScriptedProxyCoordinator final : public PrototypeCoordinating {
 public:
  explicit ScriptedProxyCoordinator(std::shared_ptr<CallScript> script)
      : script_(std::move(script)), credentials_(std::make_shared<ScriptedCredentialStore>(script_)) {}

  std::vector<ProxyProfile> profiles;  // kept ordered by name
  std::vector<MailAccount> accounts;
  std::function<NodePingResult(const std::string&)> measure;
  std::vector<ProxyProfile> measuredProfiles;  // the profile each latency test was sent

  void seed(ProxyProfile profile) {
    std::erase_if(profiles, [&](const auto& p) { return p.id == profile.id; });
    profiles.push_back(std::move(profile));
    std::stable_sort(profiles.begin(), profiles.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  }
  std::optional<ProxyProfile> stored(const Uuid& id) const {
    for (const auto& p : profiles)
      if (p.id == id) return p;
    return std::nullopt;
  }
  ScriptedCredentialStore& credentials() { return *credentials_; }

  asio::awaitable<std::vector<ProxyProfile>> loadProxyProfiles() override {
    script_->record("loadProxyProfiles");
    co_return profiles;
  }
  asio::awaitable<std::vector<MailAccount>> loadAccounts() override {
    script_->record("loadAccounts");
    co_return accounts;
  }
  asio::awaitable<void> saveProxyProfile(ProxyProfile profile) override {
    script_->record("saveProxyProfile", profile.name);
    seed(std::move(profile));
    co_return;
  }
  asio::awaitable<void> deleteProxyProfile(Uuid id) override {
    script_->record("deleteProxyProfile", id.text());
    std::erase_if(profiles, [&](const auto& p) { return p.id == id; });
    co_return;
  }
  asio::awaitable<void> deleteAccount(Uuid id) override {
    script_->record("deleteAccount", id.text());
    std::erase_if(accounts, [&](const auto& a) { return a.id == id; });
    co_return;
  }
  asio::awaitable<void> rotateAccountNode(Uuid id) override {
    script_->record("rotateAccountNode", id.text());
    co_return;
  }
  asio::awaitable<void> updateAccountProxyBinding(Uuid id, std::optional<double> interval) override {
    script_->record("updateAccountProxyBinding", id.text() + "," + (interval ? std::to_string(*interval) : "-"));
    co_return;
  }
  asio::awaitable<NodePingResult> measureNodeLatency(ProxyProfile profile, std::string node) override {
    script_->record("measureNodeLatency", node);
    measuredProfiles.push_back(std::move(profile));
    co_return measure(node);
  }
  std::shared_ptr<CredentialSaving> credentialStore() const { return credentials_; }

  // Not reached by the proxy windows.
  asio::awaitable<void> removeAccount(Uuid) override { throw unused(); }
  asio::awaitable<std::vector<MailAccount>> loadRemovedAccounts() override { throw unused(); }
  asio::awaitable<void> restoreRemovedAccount(Uuid) override { throw unused(); }
  asio::awaitable<void> stopAllProxySessions() override { throw unused(); }
  asio::awaitable<void> stopAllInboxWatches() override { throw unused(); }
  asio::awaitable<Uuid> sendMessage(Uuid, ComposeDraft) override { throw unused(); }
  asio::awaitable<std::vector<OutboxJobRecord>> loadOutboxJobs(int) override { throw unused(); }
  asio::awaitable<std::int64_t> pendingOutboxCount() override { throw unused(); }
  asio::awaitable<void> retryOutboxJob(Uuid) override { throw unused(); }
  asio::awaitable<void> deleteOutboxJob(Uuid) override { throw unused(); }
  asio::awaitable<Uuid> saveAccount(AccountDraft) override { throw unused(); }
  asio::awaitable<std::optional<Uuid>> firstAccountID() override { throw unused(); }
  asio::awaitable<std::vector<MessageSummary>> refreshInbox(Uuid) override { throw unused(); }
  asio::awaitable<std::vector<MessageSummary>> refreshSentMailbox(Uuid) override { throw unused(); }
  asio::awaitable<MessageBody> fetchMessageBody(Uuid, std::string, std::uint32_t) override { throw unused(); }
  asio::awaitable<MailWorkspaceRefreshResult> refreshInboxWithStatus(Uuid) override { throw unused(); }
  asio::awaitable<MailWorkspaceRefreshResult> refreshSentMailboxWithStatus(Uuid) override { throw unused(); }

 private:
  static std::logic_error unused() { return std::logic_error("not reached by the proxy windows"); }
  std::shared_ptr<CallScript> script_;
  std::shared_ptr<ScriptedCredentialStore> credentials_;
};

class ScriptedDownloader final : public SubscriptionDownloading {
 public:
  explicit ScriptedDownloader(std::shared_ptr<CallScript> script) : script_(std::move(script)) {}
  std::vector<ImportedProxyNode> nodes;
  asio::awaitable<std::vector<ImportedProxyNode>> downloadNodes(std::string url) override {
    script_->record("downloadNodes", url);
    co_return nodes;
  }

 private:
  std::shared_ptr<CallScript> script_;
};

class ScriptedImporter final : public ClashFileImporting {
 public:
  explicit ScriptedImporter(std::shared_ptr<CallScript> script) : script_(std::move(script)) {}
  std::vector<ImportedProxyNode> nodes{{"HK-01", "ss"}};
  mutable std::optional<std::thread::id> importedOn;  // the thread the last picked file was read on
  ImportedClashFile importFile(const std::filesystem::path& picked, const Uuid& id) const override {
    importedOn = std::this_thread::get_id();
    script_->record("importFile", picked.filename().string());
    return {"/copies/" + id.text() + ".yaml", nodes};
  }
  std::vector<ImportedProxyNode> loadNodes(const std::filesystem::path& copy) const override {
    script_->record("loadNodes", copy.filename().string());
    return nodes;
  }
  void removeImportedFile(const std::filesystem::path& copy) const override {
    script_->record("removeImportedFile", copy.filename().string());
  }

 private:
  std::shared_ptr<CallScript> script_;
};

// An account bound to `node` of a profile, with the profile name its binding recorded.
inline MailAccount boundAccount(std::string address, const Uuid& profileID, std::string profileName,
                                std::optional<std::string> node) {
  MailAccount account;
  account.id = Uuid::random();
  account.emailAddress = std::move(address);
  account.proxyBinding = AccountProxyBinding{};
  account.proxyBinding->profileID = profileID;
  account.proxyBinding->profileName = std::move(profileName);
  account.proxyBinding->selectedNodeName = std::move(node);
  return account;
}

// The windows' real access to subscriptions, Clash file copies and node passwords, over the scripted downloader,
// importer and credential store; file reads run on `files`, a thread of their own.
struct ScriptedSources {
  ScriptedSources(std::shared_ptr<CallScript> script, ScriptedProxyCoordinator& coordinator)
      : downloader(std::make_shared<ScriptedDownloader>(script)),
        importer(std::make_shared<ScriptedImporter>(script)),
        access(std::make_shared<LiveProxySources>(downloader, importer, coordinator.credentialStore(),
                                                  files.get_executor())) {}
  ~ScriptedSources() { files.join(); }

  asio::thread_pool files{1};
  std::shared_ptr<ScriptedDownloader> downloader;
  std::shared_ptr<ScriptedImporter> importer;
  std::shared_ptr<ProxySourceAccess> access;
};

// The profile list a Settings window is given, over the scripted coordinator, downloader and importer, with its own
// GUI executor and the wall clock.
struct ScriptedProfileList {
  GuiExecutorContext gui;
  std::shared_ptr<CallScript> script = std::make_shared<CallScript>();
  std::shared_ptr<ScriptedProxyCoordinator> coordinator = std::make_shared<ScriptedProxyCoordinator>(script);
  ScriptedSources sources{script, *coordinator};
  ProxyProfileListViewModel proxyVM{coordinator, sources.access, [] { return std::chrono::system_clock::now(); },
                                    gui.executor()};
};

// A saved manual node on 10.0.0.1 and a saved subscription with two nodes, as the settings tests list them.
inline ProxyProfile manualProfile(std::string name, std::int64_t port) {
  ProxyProfile profile;
  profile.id = Uuid::random();
  profile.name = std::move(name);
  ManualProxySettings settings;
  settings.host = "10.0.0.1";
  settings.port = port;
  profile.source = ProxySource::manual(settings);
  return profile;
}

inline ProxyProfile subscriptionProfile(std::string name, std::string url) {
  ProxyProfile profile;
  profile.id = Uuid::random();
  profile.name = std::move(name);
  profile.source = ProxySource::clashSubscription(std::move(url));
  profile.availableNodes = {{"HK-01", "ss"}, {"JP-02", "vmess"}};
  return profile;
}

}  // namespace tolvanic::proxies_test
