#include "ui/mainwindow/mailbox_pane_content.h"

#include <array>
#include <type_traits>

#include "common/text.h"
#include "coordinator_faces/connect_failure_texts.h"
#include "domain/deferred_localized_text.h"
#include "ui/mainwindow/mailbox_tree_builder.h"
#include "ui/support/bidi_text.h"
#include "ui/support/failure_reason.h"
#include "ui/support/l10n.h"
#include "ui/workspace/mail_workspace_aggregates.h"

namespace tolvanic {

namespace {

struct RoleRowSpec {
  AggregatableMailboxRole role;
  const char* title;
  const char* symbolName;
};

// Display order, which is not the declaration order: archive and all mail come before junk and trash.
constexpr std::array<RoleRowSpec, 8> roleRowSpecs{{
    {AggregatableMailboxRole::inbox, "Inbox", "tray"},
    {AggregatableMailboxRole::flagged, "Starred", "star"},
    {AggregatableMailboxRole::sent, "Sent", "paperplane"},
    {AggregatableMailboxRole::drafts, "Drafts", "doc"},
    {AggregatableMailboxRole::archive, "Archive", "archivebox"},
    {AggregatableMailboxRole::allMail, "All Mail", "tray.full"},
    {AggregatableMailboxRole::junk, "Junk", "xmark.bin"},
    {AggregatableMailboxRole::trash, "Trash", "trash"},
}};

const CachedMailboxCatalog* catalogOf(const MailboxCatalogs& catalogs, const Uuid& accountID) {
  const auto found = catalogs.find(accountID);
  return found == catalogs.end() ? nullptr : &found->second;
}

}  // namespace

std::string MailboxPaneRoleRow::id() const { return "role:" + std::string(rawText(role)); }

MailboxPaneContentModel MailboxPaneContentModel::make(
    const AccountScope& scope, const std::vector<MailAccount>& accounts, const AccountAliases& aliases,
    const MailboxCatalogs& mailboxesByAccount, const MailboxTarget& currentTarget,
    const MailWorkspaceDirectoryState& directoryState,
    const std::optional<MailboxCatalogRefreshOutcome>& lastRefreshOutcome) {
  MailboxPaneContentModel model;
  model.scopeTitle = resolveScopeTitle(scope, accounts, aliases);
  model.showsNoAccountGuidance = accounts.empty();
  model.roleRows = resolveRoleRows(scope, accounts, mailboxesByAccount, currentTarget);
  model.customFoldersSection = resolveCustomFoldersSection(scope, mailboxesByAccount, currentTarget);
  model.statusNotes = resolveStatusNotes(scope, mailboxesByAccount, directoryState, lastRefreshOutcome,
                                         exitLineAccount(scope, accounts));
  return model;
}

std::string MailboxPaneContentModel::resolveScopeTitle(const AccountScope& scope,
                                                       const std::vector<MailAccount>& accounts,
                                                       const AccountAliases& aliases) {
  if (!scope.accountID()) return L10n::localized("All Mailboxes");
  for (const MailAccount& account : accounts) {
    if (account.id == *scope.accountID()) return aliases.displayName(account);
  }
  return L10n::localized("Account");
}

std::vector<MailboxPaneRoleRow> MailboxPaneContentModel::resolveRoleRows(const AccountScope& scope,
                                                                         const std::vector<MailAccount>& accounts,
                                                                         const MailboxCatalogs& mailboxesByAccount,
                                                                         const MailboxTarget& currentTarget) {
  std::vector<MailboxPaneRoleRow> rows;
  for (const RoleRowSpec& spec : roleRowSpecs) {
    MailboxPaneRoleRow row;
    row.role = spec.role;
    row.title = L10n::localized(spec.title);
    row.symbolName = spec.symbolName;
    const bool available = isRoleAvailable(spec.role, scope, mailboxesByAccount);
    if (spec.role == AggregatableMailboxRole::flagged) {
      if (!scope.accountID() && accounts.empty()) continue;
      row.target = available ? MailboxTarget::aggregate(spec.role) : MailboxTarget::virtualStarred();
      row.unread = MailboxPaneUnread::unknown();
    } else {
      if (!available) continue;
      row.target = MailboxTarget::aggregate(spec.role);
      row.unread = resolveUnread(spec.role, scope, accounts, mailboxesByAccount);
    }
    row.isSelected = currentTarget == row.target;
    rows.push_back(std::move(row));
  }
  return rows;
}

bool MailboxPaneContentModel::isRoleAvailable(AggregatableMailboxRole role, const AccountScope& scope,
                                              const MailboxCatalogs& mailboxesByAccount) {
  if (scope.accountID()) return canonicalMailbox(role, catalogOf(mailboxesByAccount, *scope.accountID())) != nullptr;
  for (const auto& [accountID, catalog] : mailboxesByAccount) {
    if (canonicalMailbox(role, &catalog)) return true;
  }
  return false;
}

const MailboxDescriptor* MailboxPaneContentModel::canonicalMailbox(AggregatableMailboxRole role,
                                                                   const CachedMailboxCatalog* catalog) {
  if (!catalog) return nullptr;
  const MailboxDescriptor* found = nullptr;
  for (const MailboxDescriptor& mailbox : catalog->mailboxes) {
    if (mailbox.role != mailboxRole(role) || !mailbox.isCanonicalForRole) continue;
    if (found) return nullptr;
    found = &mailbox;
  }
  return found;
}

MailboxPaneUnread MailboxPaneContentModel::resolveUnread(AggregatableMailboxRole role, const AccountScope& scope,
                                                         const std::vector<MailAccount>& accounts,
                                                         const MailboxCatalogs& mailboxesByAccount) {
  if (!scope.accountID()) return MailboxPaneUnread{aggregateUnreadCount(accounts, mailboxesByAccount, role).exact};
  const MailboxDescriptor* mailbox = canonicalMailbox(role, catalogOf(mailboxesByAccount, *scope.accountID()));
  if (!mailbox || mailbox->countSource != MailboxCountSource::serverStatus || !mailbox->unreadCount) {
    return MailboxPaneUnread::unknown();
  }
  return MailboxPaneUnread::exactly(*mailbox->unreadCount);
}

std::optional<MailboxCustomFoldersSection> MailboxPaneContentModel::resolveCustomFoldersSection(
    const AccountScope& scope, const MailboxCatalogs& mailboxesByAccount, const MailboxTarget& currentTarget) {
  if (!scope.accountID()) return std::nullopt;
  const CachedMailboxCatalog* catalog = catalogOf(mailboxesByAccount, *scope.accountID());
  if (!catalog) return std::nullopt;
  MailboxCustomFoldersSection section;
  for (const MailboxDescriptor& mailbox : catalog->mailboxes) {
    if (mailbox.isCanonicalForRole && mailbox.role != MailboxRole::custom) {
      section.excludedRawPaths.insert(mailbox.key.rawMailboxPath());
    }
  }
  if (!MailboxTreeBuilder::hasRows(catalog->mailboxes, section.excludedRawPaths)) return std::nullopt;
  section.mailboxes = catalog->mailboxes;
  section.selectedKey = selectedCustomKey(currentTarget, *scope.accountID());
  return section;
}

std::optional<MailboxKey> MailboxPaneContentModel::selectedCustomKey(const MailboxTarget& currentTarget,
                                                                     const Uuid& accountID) {
  const MailboxKey* key = currentTarget.physicalKey();
  if (!key || key->accountID() != accountID) return std::nullopt;
  return *key;
}

std::vector<MailboxPaneStatusNote> MailboxPaneContentModel::resolveStatusNotes(
    const AccountScope& scope, const MailboxCatalogs& mailboxesByAccount,
    const MailWorkspaceDirectoryState& directoryState,
    const std::optional<MailboxCatalogRefreshOutcome>& lastRefreshOutcome, const MailAccount* account) {
  using Kind = MailboxPaneStatusNote::Kind;
  std::vector<MailboxPaneStatusNote> notes;
  if (std::holds_alternative<MailWorkspaceDirectoryState::Loading>(directoryState.value)) {
    notes.push_back({Kind::progress, L10n::localized("Loading catalog…")});
  } else if (const auto* failed = std::get_if<MailWorkspaceDirectoryState::Failed>(&directoryState.value)) {
    notes.push_back({Kind::failure, L10n::localized("Catalog unavailable (%@)", {localizedReason(failed->failure)})});
  }
  if (lastRefreshOutcome) {
    std::visit(
        [&notes, account](const auto& status) {
          using Status = std::decay_t<decltype(status)>;
          if constexpr (std::is_same_v<Status, MailboxCatalogRefreshStatus::Failed>) {
            notes.push_back({catalogRefreshFailureKind(status), catalogRefreshFailureText(status, account)});
          } else {
            // The coordinator hands warnings over as text: a deferred text's plain-string form is resolved now, in
            // the language of this drawing; anything else is shown as it came.
            for (const std::string& warning : status.warnings) {
              notes.push_back({Kind::warning, DeferredLocalizedText::fromSerializedString(warning).displayText()});
            }
          }
        },
        lastRefreshOutcome->status.value());
  }
  if (hasStaleCatalog(scope, mailboxesByAccount)) {
    notes.push_back({Kind::stale, L10n::localized("Cached catalog is stale")});
  }
  return notes;
}

bool MailboxPaneContentModel::hasStaleCatalog(const AccountScope& scope, const MailboxCatalogs& mailboxesByAccount) {
  const auto isStale = [](const CachedMailboxCatalog& catalog) {
    return std::holds_alternative<MailboxCatalogFreshness::Stale>(catalog.freshness.value());
  };
  if (scope.accountID()) {
    const CachedMailboxCatalog* catalog = catalogOf(mailboxesByAccount, *scope.accountID());
    return catalog && isStale(*catalog);
  }
  for (const auto& [accountID, catalog] : mailboxesByAccount) {
    if (isStale(catalog)) return true;
  }
  return false;
}

std::optional<MailboxTarget> inboxFallbackTarget(const MailboxTarget& currentTarget, const AccountScope& scope,
                                                 const MailboxCatalogs& mailboxesByAccount) {
  const MailboxKey* key = currentTarget.physicalKey();
  if (!key || scope.accountID() != key->accountID()) return std::nullopt;
  const CachedMailboxCatalog* catalog = catalogOf(mailboxesByAccount, key->accountID());
  if (!catalog) return std::nullopt;
  const std::string& path = key->rawMailboxPath();
  bool listed = false;
  for (const MailboxDescriptor& mailbox : catalog->mailboxes) listed = listed || mailbox.key.rawMailboxPath() == path;
  const bool namesInbox = fullLower(path) == "inbox";
  const bool vanished = !catalog->mailboxes.empty() && !listed;
  const std::string wanted = namesInbox || vanished ? "INBOX" : path;
  if (wanted == path) return std::nullopt;
  return MailboxTarget::aggregate(AggregatableMailboxRole::inbox);
}

MailboxPaneStatusNote::Kind catalogRefreshFailureKind(const MailboxCatalogRefreshStatus::Failed& failed) {
  // A named reason is told in its state's colour, as every other place tells it.
  const auto cause = failed.reason ? connectFailureCause(*failed.reason) : ConnectFailureCause::other;
  if (cause != ConnectFailureCause::other && connectFailureColor(cause) != StandardColor::red)
    return MailboxPaneStatusNote::Kind::warning;
  return MailboxPaneStatusNote::Kind::failure;
}

std::string catalogRefreshFailureText(const MailboxCatalogRefreshStatus::Failed& failed, const MailAccount* account) {
  // A named reason says what to mend (another node is the active one), where "does not answer" would mislead.
  if (failed.reason && connectFailureCause(*failed.reason) != ConnectFailureCause::other)
    return connectFailureText(*failed.reason);
  const auto failure = failed.failure;
  if (failure == MailboxOperationFailure::authenticationRequired)
    return L10n::localized("Sign-in refused — check the password in the account's settings");
  if (failure == MailboxOperationFailure::proxyUnavailable && account && account->proxyBinding)
    return L10n::localized("Proxy “%@” does not answer — showing cached catalog",
                           {bidiIsolated(account->proxyBinding->profileName)});
  return L10n::localized("Refresh failed — showing cached catalog");
}

const MailAccount* exitLineAccount(const AccountScope& scope, const std::vector<MailAccount>& accounts) {
  if (!scope.accountID()) return accounts.size() == 1 ? &accounts.front() : nullptr;
  for (const MailAccount& account : accounts) {
    if (account.id == *scope.accountID()) return &account;
  }
  return nullptr;
}

std::string exitLineNodeText(const MailAccount& account) {
  // A manual node's binding names no node: its profile is the node. A bound account is never called direct, whether
  // or not its node answers.
  if (!account.proxyBinding) return L10n::localized("Direct connection");
  return account.proxyBinding->selectedNodeName.value_or(account.proxyBinding->profileName);
}

MailboxPaneOutbox mailboxPaneOutbox(const std::vector<OutboxJobRecord>& jobs) {
  MailboxPaneOutbox outbox;
  for (const OutboxJobRecord& job : jobs) {
    if (job.status == OutboxStatus::failed) ++outbox.failed;
    if (job.status == OutboxStatus::pending || job.status == OutboxStatus::sending) ++outbox.waiting;
  }
  return outbox;
}

std::string outboxRowNote(const MailboxPaneOutbox& outbox) {
  if (outbox.failed > 0) return L10n::localized("%lld failed", {outbox.failed});
  return L10n::localized("%lld waiting", {outbox.waiting});
}

std::string outboxRowHelpText(const MailboxPaneOutbox& outbox) {
  const std::string waiting = L10n::localized("%lld waiting", {outbox.waiting});
  const std::string failed = L10n::localized("%lld failed", {outbox.failed});
  if (outbox.waiting > 0 && outbox.failed > 0) return L10n::localized("Outbox — %1$@, %2$@", {waiting, failed});
  return L10n::localized("Outbox — %@", {outbox.failed > 0 ? failed : waiting});
}

std::optional<std::string> mailboxUnreadBadgeText(const MailboxPaneUnread& unread) {
  return accountPaneBadgeText(unread);
}

std::string roleRowAccessibilityValue(const MailboxPaneUnread& unread) {
  return unreadAccessibilityText(unread.exact).value_or(L10n::localized("Count unavailable"));
}

std::string roleRowHelpText(const MailboxPaneRoleRow& row) {
  return L10n::localized("%@ — %@", {row.title, roleRowAccessibilityValue(row.unread)});
}

}  // namespace tolvanic
