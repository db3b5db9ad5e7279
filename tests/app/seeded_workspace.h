#pragma once
// The composed application's services over a seeded store, for tests that show the real main window: accounts
// whose servers refuse connections at once (so the window shows what a user sees offline), their mailbox
// catalogues and cached messages, written through the real repositories into the real SQLite file.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/bounded_shutdown.h"
#include "app/composition_root.h"
#include "store/in_memory_credential_store.h"
#include "support/run_coroutine.h"

namespace tolvanic::seeded {

inline MailAccount account(const std::string& address, std::optional<std::string> name) {
  MailAccount account;
  account.id = Uuid::random();
  account.emailAddress = address;
  account.displayName = std::move(name);
  account.credentialReference = "none";
  // Port 1 on loopback: refused at once, never a wait.
  account.incoming = {"127.0.0.1", 1, MailConnectionSecurity::implicitTLS};
  account.outgoing = {"127.0.0.1", 1, MailConnectionSecurity::implicitTLS};
  return account;
}

inline MailboxDescriptor mailbox(const Uuid& accountID, const std::string& path, MailboxRole role,
                                 std::int64_t unread) {
  MailboxDescriptor descriptor;
  descriptor.key = MailboxKey(accountID, MailboxNamespaceKind::personal, path);
  descriptor.displayName = path;
  descriptor.role = role;
  descriptor.roleSource = MailboxRoleSource::specialUse;
  descriptor.isSelectable = true;
  descriptor.isCanonicalForRole = true;
  descriptor.messageCount = unread * 3;
  descriptor.unreadCount = unread;
  descriptor.countSource = MailboxCountSource::serverStatus;
  return descriptor;
}

// An unread message in the account's INBOX (UIDVALIDITY 7), received `hoursAgo` hours ago.
inline MessageSummary message(const Uuid& accountID, std::uint32_t uid, std::string subject, std::string senderName,
                              std::string senderAddress, int hoursAgo) {
  MessageSummary summary;
  summary.key = MessageKey(MailboxKey(accountID, MailboxNamespaceKind::personal, "INBOX"), 7, uid);
  summary.subject = std::move(subject);
  summary.senderDisplayName = std::move(senderName);
  summary.senderAddress = std::move(senderAddress);
  summary.receivedAt = Timestamp::now().advanced(-hoursAgo * 3600.0);
  summary.snippet = "A few words from the first line of the message.";
  summary.messageID = "<" + std::to_string(uid) + "." + accountID.text() + "@example.test>";
  return summary;
}

// The live services with an in-memory credential store, the data folder under `folder`.
inline AppEnvironment environment(const std::filesystem::path& folder) {
  CompositionOptions options;
  options.makeCredentialStore = [](const std::string&) { return std::make_shared<InMemoryCredentialStore>(); };
  return makeLiveEnvironment({folder / "Tolvanic", "Tolvanic", {}}, options);
}

// Saves the account with an INBOX holding `unread` unread of its messages and a Sent folder, and caches `messages`
// in its INBOX.
inline void seed(AppEnvironment& environment, const MailAccount& account, std::int64_t unread,
                 const std::vector<MessageSummary>& messages = {}) {
  // On the services' own pool, which outlives every completion the store posts back to it.
  const auto core = environment.core->get_executor();
  runOnExecutor(core, [repository = environment.accounts, account] { return repository->saveAccount(account); });
  std::vector<MailboxDescriptor> catalog = {mailbox(account.id, "INBOX", MailboxRole::inbox, unread),
                                            mailbox(account.id, "Sent", MailboxRole::sent, 0)};
  runOnExecutor(core, [repository = environment.mailboxes, id = account.id, catalog] {
    return repository->replaceMailboxCatalog(id, catalog, true, Timestamp());
  });
  if (messages.empty()) return;
  // As a sync writes them: one snapshot of the INBOX window that holds every message.
  std::set<std::uint32_t> uids;
  for (const auto& summary : messages) uids.insert(summary.key.uid());
  MailboxRemoteSnapshot snapshot(MailboxKey(account.id, MailboxNamespaceKind::personal, "INBOX"), 7, *uids.rbegin() + 1,
                                 messages, uids, Timestamp::now().advanced(-30 * 86400.0), Timestamp::now());
  const AccountOperationToken token = environment.operations->mintToken(account.id);
  runOnExecutor(core, [repository = environment.messages, snapshot, token] {
    return repository->applyRemoteSnapshot(snapshot, token);
  });
}

// Saves the proxy profile as Settings does.
inline void saveProfile(AppEnvironment& environment, const ProxyProfile& profile) {
  runOnExecutor(environment.core->get_executor(),
                [repository = environment.accounts, profile] { return repository->saveProxyProfile(profile); });
}

// Stores the plain-text body of a cached message, as a fetch of it does.
inline void saveBody(AppEnvironment& environment, const MessageKey& key, const std::string& text) {
  const AccountOperationToken token = environment.operations->mintToken(key.mailbox().accountID());
  runOnExecutor(environment.core->get_executor(), [repository = environment.messages, key, text, token] {
    return repository->saveMessageBody(MessageBody(key, std::nullopt, text), token);
  });
}

// Ends the environment as the program does once its services have stopped; its objects go afterwards.
inline void stop(AppEnvironment& environment) { joinEnvironment(environment); }

}  // namespace tolvanic::seeded
