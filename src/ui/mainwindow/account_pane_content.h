#pragma once

#include <QColor>
#include <QPalette>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "coordinator_faces/mail_workspace_values.h"
#include "domain/deferred_localized_text.h"
#include "domain/mail_account.h"
#include "domain/mail_workspace_refresh.h"
#include "domain/mailbox_selection.h"
#include "coordinator_faces/connect_failure_texts.h"
#include "ui/mainwindow/account_aliases.h"
#include "ui/support/mail_palette.h"
#include "ui/workspace/mail_workspace_states.h"

// What the account pane shows, derived afresh from its inputs each time it is drawn: one row per account with its
// display name, initial, avatar colour, unread count and sync status, the all-mailboxes row's count, and the texts
// of badges, tooltips and assistive technologies. Pure functions; texts are looked up in the interface language of
// the moment of the call.
namespace tolvanic {

// An unread count the pane can trust, or unknown (never shown as 0).
struct AccountPaneUnread {
  std::optional<std::int64_t> exact;

  static AccountPaneUnread exactly(std::int64_t count) { return {count}; }
  static AccountPaneUnread unknown() { return {std::nullopt}; }
  friend bool operator==(const AccountPaneUnread&, const AccountPaneUnread&) = default;
};

struct AccountPaneAccountStatus {
  enum class Kind { offlineCached, notSynced, upToDate, syncFailed, refreshPending };
  Kind kind = Kind::notSynced;
  std::optional<DeferredLocalizedText> reason;  // offlineCached only

  static AccountPaneAccountStatus offlineCached(std::optional<DeferredLocalizedText> reason) {
    return {Kind::offlineCached, std::move(reason)};
  }
  static AccountPaneAccountStatus notSynced() { return {Kind::notSynced, std::nullopt}; }
  static AccountPaneAccountStatus upToDate() { return {Kind::upToDate, std::nullopt}; }
  static AccountPaneAccountStatus syncFailed() { return {Kind::syncFailed, std::nullopt}; }
  static AccountPaneAccountStatus refreshPending() { return {Kind::refreshPending, std::nullopt}; }
  friend bool operator==(const AccountPaneAccountStatus&, const AccountPaneAccountStatus&) = default;
};

struct AccountPaneRowModel {
  Uuid accountID;
  std::string name;     // the alias or the fallback name
  std::string address;  // as stored
  std::string initial;
  int avatarColorIndex = 0;  // 0 to 11
  AccountPaneUnread unread = AccountPaneUnread::unknown();
  AccountPaneAccountStatus status = AccountPaneAccountStatus::notSynced();
  bool isSelected = false;
  friend bool operator==(const AccountPaneRowModel&, const AccountPaneRowModel&) = default;
};

struct AccountPaneContent {
  AccountPaneUnread allMailboxesUnread = AccountPaneUnread::unknown();
  std::vector<AccountPaneRowModel> rows;  // in the order of the accounts
  bool hasNoAccounts = true;

  static AccountPaneContent makeContent(const std::vector<MailAccount>& accounts,
                                        const std::map<Uuid, CachedMailboxCatalog>& mailboxesByAccount,
                                        const AccountScope& accountScope,
                                        const std::optional<MailRefreshAggregateResult>& lastAggregateRefreshResult,
                                        const MailWorkspaceAggregateUnreadCount& aggregateUnreadCount,
                                        const AccountAliases& aliases);
};

// Exact only for exactly one canonical inbox whose count came from the server's status.
AccountPaneUnread accountUnread(const std::vector<MailboxDescriptor>& mailboxes);
// First match wins: no result, failed, fell back to the cache, cancelled, succeeded, not mentioned.
AccountPaneAccountStatus accountStatus(const Uuid& accountID, const std::optional<MailRefreshAggregateResult>& result);
// The first user-perceived character, fully upper-cased (so "ß" gives "SS"); "?" for an empty name.
std::string accountInitial(const std::string& name);
// FNV-1a 64 over the UUID's 16 bytes, modulo the 12 avatar colours.
int avatarColorIndex(const Uuid& accountID);

// Nothing for unknown or below 1; the digits up to 99; "99+" above.
std::optional<std::string> accountPaneBadgeText(const AccountPaneUnread& unread);
// Nothing for unknown; "No unread messages" for 0; the full count otherwise.
std::optional<std::string> unreadAccessibilityText(std::optional<std::int64_t> count);
// A refused sign-in, a proxy that does not answer or refuses, a server its proxy cannot reach and a node that is not
// its profile's active one say so (pointing to the account's settings, naming the proxy, the server or the two
// nodes); other fallbacks read "Offline — cached".
std::string accountPaneStatusText(const AccountPaneAccountStatus& status);
// The sentence for a refused sign-in, a proxy that does not answer or refuses, a server the proxy cannot reach or a
// node that is not active; empty for any other reason.
std::string connectFailureText(const DeferredLocalizedText& reason);
// The sentence of a fallback that waits on the user (a refused sign-in, a proxy that does not answer, a node that is
// not active), which must not read as "Offline": of the last refresh of one mailbox, or of the last all-accounts
// refresh when every account fell back for that one reason; nothing for any other status. Every pane that tells the
// state says this.
std::optional<std::string> userMendedFailureText(const std::optional<MailWorkspaceRefreshStatus>& lastRefreshStatus,
                                                 const MailWorkspaceAggregateRefreshState& aggregateRefreshState,
                                                 const std::optional<DeferredLocalizedText>& aggregateFallbackReason);
// The names (proxy, node, server) set into that sentence: what a line too narrow for it cuts first, keeping the state.
std::vector<std::string> userMendedFailureNames(const std::optional<MailWorkspaceRefreshStatus>& lastRefreshStatus,
                                                const MailWorkspaceAggregateRefreshState& aggregateRefreshState,
                                                const std::optional<DeferredLocalizedText>& aggregateFallbackReason);
// The one colour a state of a failed connect is told in, wherever it is told (the account's dot, the toolbar, the
// message list's status line, the mailbox pane's note): red where the user must mend the route or the sign-in (the
// sign-in refused, the proxy does not answer or refuses); orange where the account waits offline, on the server
// behind its proxy or on the user's own setting (its node is not its profile's active one), and for any other cause.
StandardColor connectFailureColor(ConnectFailureCause cause);
// The colour of that sentence (connectFailureColor of its reason); orange when there is none.
StandardColor userMendedFailureColor(const std::optional<MailWorkspaceRefreshStatus>& lastRefreshStatus,
                                     const MailWorkspaceAggregateRefreshState& aggregateRefreshState,
                                     const std::optional<DeferredLocalizedText>& aggregateFallbackReason);
QColor accountPaneStatusTint(const AccountPaneAccountStatus& status, const QPalette& palette);
// Name, address, unread text and status text; never the offline reason (a refused sign-in and an unreachable proxy
// are statuses of their own).
std::string accountPaneRowHelpText(const AccountPaneRowModel& row);
// The unread text and the status, with the offline reason when there is one.
std::string accountPaneRowAccessibilityValue(const AccountPaneRowModel& row);
std::string accountPaneRowAccessibilityLabel(const AccountPaneRowModel& row);
std::string accountPaneAllMailboxesHelpText(const AccountPaneUnread& unread);
std::string accountPaneUnreadValueText(const AccountPaneUnread& unread);

// The row under the pointer: the all-mailboxes row or one account's row.
struct HoverTarget {
  std::optional<Uuid> accountID;  // none for the all-mailboxes row

  static HoverTarget allMailboxes() { return {std::nullopt}; }
  static HoverTarget account(Uuid id) { return {id}; }
  friend bool operator==(const HoverTarget&, const HoverTarget&) = default;
};

// Entering a row hovers it; leaving clears only the row still hovered, so leaving A after B was entered keeps B.
class AccountPaneHover {
 public:
  // True when the hovered row changed.
  bool updateHover(const HoverTarget& target, bool inside);
  const std::optional<HoverTarget>& hovered() const { return hovered_; }

 private:
  std::optional<HoverTarget> hovered_;
};

}  // namespace tolvanic
