#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "coordinator_faces/mail_workspace_values.h"
#include "domain/mail_account.h"
#include "domain/mailbox_selection.h"
#include "domain/outbox_job_record.h"
#include "ui/mainwindow/account_aliases.h"
#include "ui/mainwindow/account_pane_content.h"
#include "ui/workspace/mail_workspace_states.h"

// What the mailbox pane shows, derived afresh from the workspace state at every drawing: the scope's title, the role
// rows (Inbox, Starred, Sent, ...) with their targets and unread counts, the scoped account's custom folders, and
// status notes about the mailbox catalogue. Also the small rules the pane view applies: which account's exit line it
// shows, the badge and tooltip texts, and when a vanished folder falls back to the Inbox. Pure functions without
// failure; texts are looked up in the interface language of the moment of the call.
namespace tolvanic {

using MailboxCatalogs = std::map<Uuid, CachedMailboxCatalog>;

// The same count the account pane shows: exact only when it can be trusted, never a guessed 0.
using MailboxPaneUnread = AccountPaneUnread;

struct MailboxPaneRoleRow {
  AggregatableMailboxRole role = AggregatableMailboxRole::inbox;
  std::string title;
  std::string symbolName;
  MailboxTarget target = MailboxTarget::aggregate(AggregatableMailboxRole::inbox);
  MailboxPaneUnread unread = MailboxPaneUnread::unknown();
  bool isSelected = false;

  // "role:" and the role's case name ("role:allMail").
  std::string id() const;
  friend bool operator==(const MailboxPaneRoleRow&, const MailboxPaneRoleRow&) = default;
};

struct MailboxCustomFoldersSection {
  std::vector<MailboxDescriptor> mailboxes;          // the scoped account's whole catalogue, unfiltered
  std::unordered_set<std::string> excludedRawPaths;  // its canonical role mailboxes
  std::optional<MailboxKey> selectedKey;             // the selected physical mailbox when it is this account's
  friend bool operator==(const MailboxCustomFoldersSection&, const MailboxCustomFoldersSection&) = default;
};

struct MailboxPaneStatusNote {
  enum class Kind { progress, warning, stale, failure };
  Kind kind = Kind::progress;
  std::string text;
  friend bool operator==(const MailboxPaneStatusNote&, const MailboxPaneStatusNote&) = default;
};

struct MailboxPaneContentModel {
  std::string scopeTitle;
  bool showsNoAccountGuidance = true;
  std::vector<MailboxPaneRoleRow> roleRows;
  std::optional<MailboxCustomFoldersSection> customFoldersSection;
  std::vector<MailboxPaneStatusNote> statusNotes;

  friend bool operator==(const MailboxPaneContentModel&, const MailboxPaneContentModel&) = default;

  static MailboxPaneContentModel make(const AccountScope& scope, const std::vector<MailAccount>& accounts,
                                      const AccountAliases& aliases, const MailboxCatalogs& mailboxesByAccount,
                                      const MailboxTarget& currentTarget,
                                      const MailWorkspaceDirectoryState& directoryState,
                                      const std::optional<MailboxCatalogRefreshOutcome>& lastRefreshOutcome);

  // "All Mailboxes"; the scoped account's display name; "Account" when it is not among the accounts.
  static std::string resolveScopeTitle(const AccountScope& scope, const std::vector<MailAccount>& accounts,
                                       const AccountAliases& aliases);
  // Inbox, Starred, Sent, Drafts, Archive, All Mail, Junk, Trash: each present when available in the scope; Starred
  // whenever there is an account to star in, aimed at the virtual starred list where no flagged mailbox exists.
  static std::vector<MailboxPaneRoleRow> resolveRoleRows(const AccountScope& scope,
                                                         const std::vector<MailAccount>& accounts,
                                                         const MailboxCatalogs& mailboxesByAccount,
                                                         const MailboxTarget& currentTarget);
  static bool isRoleAvailable(AggregatableMailboxRole role, const AccountScope& scope,
                              const MailboxCatalogs& mailboxesByAccount);
  // The one mailbox canonical for the role; nothing for none or several.
  static const MailboxDescriptor* canonicalMailbox(AggregatableMailboxRole role, const CachedMailboxCatalog* catalog);
  // One account: its canonical mailbox's server-status count. All accounts: the workspace's aggregate count.
  static MailboxPaneUnread resolveUnread(AggregatableMailboxRole role, const AccountScope& scope,
                                         const std::vector<MailAccount>& accounts,
                                         const MailboxCatalogs& mailboxesByAccount);
  // Absent for all accounts, without a catalogue, and when the tree would have no row.
  static std::optional<MailboxCustomFoldersSection> resolveCustomFoldersSection(
      const AccountScope& scope, const MailboxCatalogs& mailboxesByAccount, const MailboxTarget& currentTarget);
  static std::optional<MailboxKey> selectedCustomKey(const MailboxTarget& currentTarget, const Uuid& accountID);
  // The directory's note, then the last refresh's notes, then staleness; in this order.
  static std::vector<MailboxPaneStatusNote> resolveStatusNotes(
      const AccountScope& scope, const MailboxCatalogs& mailboxesByAccount,
      const MailWorkspaceDirectoryState& directoryState,
      const std::optional<MailboxCatalogRefreshOutcome>& lastRefreshOutcome, const MailAccount* account = nullptr);
  static bool hasStaleCatalog(const AccountScope& scope, const MailboxCatalogs& mailboxesByAccount);
};

// The aggregate Inbox when the selected physical folder of the scoped account has vanished from its non-empty
// catalogue, or names the inbox in another letter case; nothing otherwise (and never in the all-accounts scope).
std::optional<MailboxTarget> inboxFallbackTarget(const MailboxTarget& currentTarget, const AccountScope& scope,
                                                 const MailboxCatalogs& mailboxesByAccount);
// The note of a failed catalogue refresh: a refused sign-in points to the account's settings, a node that is not its
// profile's active one says which is, a proxy that does not answer is named (`account`: the account shown, if one).
std::string catalogRefreshFailureText(const MailboxCatalogRefreshStatus::Failed& failed, const MailAccount* account);
// Failure (red), or a warning (orange) for a reason whose state is told in orange.
MailboxPaneStatusNote::Kind catalogRefreshFailureKind(const MailboxCatalogRefreshStatus::Failed& failed);
// The account whose exit line the pane shows: the scoped one, or the only account of all; nothing otherwise.
const MailAccount* exitLineAccount(const AccountScope& scope, const std::vector<MailAccount>& accounts);
// The node line under the exit address: the bound node's name, the bound profile's name for a manual node, and
// "Direct connection" only for an account bound to no proxy.
std::string exitLineNodeText(const MailAccount& account);

// The outbox as the mailbox pane shows it: messages waiting to be sent (queued or being sent) and messages whose
// sending failed. The pane shows its row while there is either.
struct MailboxPaneOutbox {
  std::int64_t waiting = 0;
  std::int64_t failed = 0;

  bool isShown() const { return waiting > 0 || failed > 0; }
  friend bool operator==(const MailboxPaneOutbox&, const MailboxPaneOutbox&) = default;
};
// Counted from the outbox's newest jobs; sent ones count for nothing.
MailboxPaneOutbox mailboxPaneOutbox(const std::vector<OutboxJobRecord>& jobs);
// The row's trailing note: "1 failed" while any failed, else "2 waiting".
std::string outboxRowNote(const MailboxPaneOutbox& outbox);
// "Outbox — 2 waiting, 1 failed" (a part without messages left out).
std::string outboxRowHelpText(const MailboxPaneOutbox& outbox);

// Nothing for unknown or below 1; the digits up to 99; "99+" above.
std::optional<std::string> mailboxUnreadBadgeText(const MailboxPaneUnread& unread);
// "No unread messages", "Unread count: 7", or "Count unavailable".
std::string roleRowAccessibilityValue(const MailboxPaneUnread& unread);
// "Inbox — Unread count: 7".
std::string roleRowHelpText(const MailboxPaneRoleRow& row);

}  // namespace tolvanic
