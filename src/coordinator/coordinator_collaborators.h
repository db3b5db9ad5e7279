#pragma once
// Names (README): `Prototype…` is the application's coordinator.
// What the coordinator is built from, handed whole to each of its parts, which keep only what they use. The first six
// are required; the five after them may be null (the live application passes all of them).

#include <memory>

#include "async/clock.h"
#include "coordinator/account_operation_registry.h"
#include "coordinator/new_mail_event.h"
#include "coordinator_faces/mail_workspace_values.h"
#include "mailengine/inbox_syncing.h"
#include "mailengine/mail_account_connecting.h"
#include "mailengine/mailbox_catalog_discovering.h"
#include "proxy/proxy_latency_service.h"
#include "proxy/proxy_runtime_manager.h"
#include "store/account_repository.h"
#include "store/credential_saving.h"
#include "store/mailbox_repository.h"
#include "store/message_repository.h"

namespace tolvanic {

struct PrototypeCoordinatorCollaborators {
  std::shared_ptr<AccountPersisting> accounts;
  std::shared_ptr<CredentialSaving> credentials;
  std::shared_ptr<ProxySessionPreparing> runtime;
  std::shared_ptr<MailAccountConnecting> client;
  std::shared_ptr<InboxSyncing> sync;
  std::shared_ptr<MessageCaching> messages;
  std::shared_ptr<NodeLatencyMeasuring> latencyService;
  std::shared_ptr<MailboxCatalogPersisting> mailboxStore;
  std::shared_ptr<MailboxCatalogDiscovering> mailboxDiscoveryOverride;
  std::shared_ptr<AccountOperationRegistry> operations;
  std::shared_ptr<MailWorkspaceQuerying> messageQueries;
  NewMailEventHandler newMailEventHandler;  // required
  NowFunction now;                          // required
  Sleeper* sleeper = nullptr;               // the watch loops' waits; the steady timer when null; outlives them
  // How long a mailbox fetched from the server stands for it: the period of the background sync (the scheduler's).
  double mailKeptFreshFor = 120;  // seconds
};

}  // namespace tolvanic
