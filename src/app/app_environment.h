#pragma once
// Names (README): `Prototype…` is the application's coordinator (a name of the documented model, not a prototype);
// `Postline…` is the mail engine's IMAP and SMTP client of an account;
// `Mihomo…` is the proxy engine child process (a Clash-compatible engine);
// `Camoufox…` is the account browser, which runs Debian's Chromium.

#include <asio/thread_pool.hpp>
#include <filesystem>
#include <memory>

#include "app/new_mail_relay.h"
#include "app/pending_account_browser_registry.h"
#include "browser/browser_runtime_installer.h"
#include "browser/camoufox_browser_manager.h"
#include "coordinator/account_operation_registry.h"
#include "coordinator/mail_scheduler.h"
#include "coordinator/microsoft_sign_in_service.h"
#include "coordinator/prototype_coordinator.h"
#include "coordinator/subscription_refresh_service.h"
#include "mailengine/account_sync_coordinator.h"
#include "mailengine/credential_loading.h"
#include "mailengine/microsoft_oauth_access_token_service.h"
#include "mailengine/microsoft_oauth_client.h"
#include "mailengine/outbox_drain_service.h"
#include "mailengine/postline_account_client.h"
#include "proxy/clash_file_import.h"
#include "proxy/mihomo_process_controller.h"
#include "proxy/port_allocator.h"
#include "proxy/proxy_latency_service.h"
#include "proxy/proxy_runtime_manager.h"
#include "store/account_repository.h"
#include "store/app_database.h"
#include "store/credential_saving.h"
#include "store/mailbox_repository.h"
#include "store/message_repository.h"
#include "store/outbox_repository.h"

// Every long-lived service, built once by the composition root and owned here for the life of the process. The
// windows take what they need from it; they never build a service themselves. Copies share the same objects.
namespace tolvanic {

struct AppEnvironment {
  // The executors come first so that they are the last to go.
  std::shared_ptr<asio::thread_pool> core;      // the actors
  std::shared_ptr<asio::thread_pool> blocking;  // blocking calls awaited by the actors (HTTP)

  std::filesystem::path dataFolder;
  AppDatabase database;
  std::shared_ptr<AccountRepository> accounts;
  std::shared_ptr<AccountOperationRegistry> operations;
  std::shared_ptr<MessageRepository> messages;
  std::shared_ptr<CredentialSaving> credentials;
  std::shared_ptr<MicrosoftOAuthClient> oauthClient;
  std::shared_ptr<MicrosoftSigningIn> microsoftSignIn;  // the account editor's face of oauthClient
  std::shared_ptr<MicrosoftOAuthAccessTokenService> oauthTokens;
  std::shared_ptr<ClashFileImporting> clashFileImporter;
  std::shared_ptr<MihomoProcessController> mihomo;
  std::shared_ptr<PortAllocator> portAllocator;
  std::shared_ptr<ProxyRuntimeManager> proxyRuntime;
  std::shared_ptr<CredentialLoading> mailCredentials;
  std::shared_ptr<PostlineAccountClient> mailClient;
  std::shared_ptr<AccountSyncCoordinator> sync;
  std::shared_ptr<OutboxRepository> outbox;
  std::shared_ptr<MailboxRepository> mailboxes;
  std::shared_ptr<ProxyLatencyService> latency;
  std::shared_ptr<PrototypeCoordinator> coordinator;
  std::shared_ptr<OutboxDrainService> outboxDrain;
  std::shared_ptr<BrowserRuntimeInstaller> browserRuntime;
  std::shared_ptr<PendingAccountBrowserRegistry> pendingAccountBrowsers;
  std::shared_ptr<CamoufoxBrowserManager> browsers;
  std::shared_ptr<SubscriptionDownloading> downloader;
  // Built stopped. The app shell starts both once the main window shows (the outbox is wired by then) and quitting
  // stops them first, within the shutdown bound.
  std::shared_ptr<MailScheduler> scheduler;
  std::shared_ptr<SubscriptionRefreshService> subscriptionRefresh;

  // New mail the coordinator stores, handed on to the desktop notifications once the application object listens.
  std::shared_ptr<NewMailEventRelay> newMail;
};

}  // namespace tolvanic
