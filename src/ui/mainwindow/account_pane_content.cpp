#include "ui/mainwindow/account_pane_content.h"

#include <algorithm>

#include "common/text.h"
#include "ui/support/bidi_text.h"
#include "ui/support/l10n.h"
#include "ui/support/mail_palette.h"

namespace tolvanic {

AccountPaneContent AccountPaneContent::makeContent(
    const std::vector<MailAccount>& accounts, const std::map<Uuid, CachedMailboxCatalog>& mailboxesByAccount,
    const AccountScope& accountScope, const std::optional<MailRefreshAggregateResult>& lastAggregateRefreshResult,
    const MailWorkspaceAggregateUnreadCount& aggregateUnreadCount, const AccountAliases& aliases) {
  AccountPaneContent content;
  content.allMailboxesUnread = AccountPaneUnread{aggregateUnreadCount.exact};
  content.hasNoAccounts = accounts.empty();
  content.rows.reserve(accounts.size());
  for (const MailAccount& account : accounts) {
    AccountPaneRowModel row;
    row.accountID = account.id;
    row.name = aliases.displayName(account);
    row.address = account.emailAddress;
    row.initial = accountInitial(row.name);
    row.avatarColorIndex = avatarColorIndex(account.id);
    const auto catalog = mailboxesByAccount.find(account.id);
    row.unread =
        catalog == mailboxesByAccount.end() ? AccountPaneUnread::unknown() : accountUnread(catalog->second.mailboxes);
    row.status = accountStatus(account.id, lastAggregateRefreshResult);
    row.isSelected = accountScope.accountID() == account.id;
    content.rows.push_back(std::move(row));
  }
  return content;
}

AccountPaneUnread accountUnread(const std::vector<MailboxDescriptor>& mailboxes) {
  const MailboxDescriptor* inbox = nullptr;
  for (const MailboxDescriptor& mailbox : mailboxes) {
    if (mailbox.role != MailboxRole::inbox || !mailbox.isCanonicalForRole) continue;
    if (inbox) return AccountPaneUnread::unknown();
    inbox = &mailbox;
  }
  if (!inbox || inbox->countSource != MailboxCountSource::serverStatus || !inbox->unreadCount) {
    return AccountPaneUnread::unknown();
  }
  return AccountPaneUnread::exactly(*inbox->unreadCount);
}

AccountPaneAccountStatus accountStatus(const Uuid& accountID, const std::optional<MailRefreshAggregateResult>& result) {
  if (!result) return AccountPaneAccountStatus::notSynced();
  const auto contains = [&](const std::vector<Uuid>& ids) {
    return std::find(ids.begin(), ids.end(), accountID) != ids.end();
  };
  if (std::any_of(result->failureRecords.begin(), result->failureRecords.end(),
                  [&](const MailRefreshFailureRecord& record) { return record.accountID == accountID; })) {
    return AccountPaneAccountStatus::syncFailed();
  }
  for (const MailCacheFallbackRecord& record : result->cacheFallbackRecords) {
    if (record.accountID == accountID) {
      return AccountPaneAccountStatus::offlineCached(DeferredLocalizedText::fromSerializedString(record.reason));
    }
  }
  if (contains(result->cancelledAccountIDs)) return AccountPaneAccountStatus::refreshPending();
  if (contains(result->succeededAccountIDs)) return AccountPaneAccountStatus::upToDate();
  return AccountPaneAccountStatus::notSynced();
}

std::string accountInitial(const std::string& name) {
  if (name.empty()) return "?";
  return fullUpper(graphemePrefix(name, 1));
}

int avatarColorIndex(const Uuid& accountID) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const std::uint8_t byte : accountID.bytes()) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  return static_cast<int>(hash % 12);
}

std::optional<std::string> accountPaneBadgeText(const AccountPaneUnread& unread) {
  if (!unread.exact || *unread.exact < 1) return std::nullopt;
  if (*unread.exact >= 100) return "99+";
  return std::to_string(*unread.exact);
}

std::optional<std::string> unreadAccessibilityText(std::optional<std::int64_t> count) {
  if (!count) return std::nullopt;
  if (*count == 0) return L10n::localized("No unread messages");
  return L10n::localized("Unread count: %lld", {*count});
}

namespace {

// What a fallback's reason tells beyond "offline": a refused sign-in or a proxy that does not answer.
ConnectFailureCause fallbackCause(const AccountPaneAccountStatus& status) {
  if (status.kind != AccountPaneAccountStatus::Kind::offlineCached || !status.reason) return ConnectFailureCause::other;
  return connectFailureCause(*status.reason);
}

}  // namespace

namespace {

// The reason's sentence with every name in it isolated: a node's name written in the other direction than the
// sentence (a Hebrew name in English, a Latin one in Hebrew) reads in its own order, its number at its own side.
std::string withIsolatedNames(const DeferredLocalizedText& reason) {
  const auto* localized = reason.localizedValue();
  std::vector<FormatArgument> names;
  for (const auto& name : localized->arguments) names.emplace_back(bidiIsolated(name));
  return L10n::localized(localized->key, names);
}

}  // namespace

std::string connectFailureText(const DeferredLocalizedText& reason) {
  switch (connectFailureCause(reason)) {
    case ConnectFailureCause::signInRefused:
      return L10n::localized("Sign-in refused — check the password in the account's settings");
    case ConnectFailureCause::proxyUnreachable:
      return L10n::localized(proxyUnreachableReasonKey, {bidiIsolated(unreachableProxyName(reason))});
    case ConnectFailureCause::proxyRefused:
    case ConnectFailureCause::serverBehindProxy:
    case ConnectFailureCause::nodeNotActive:
      return withIsolatedNames(reason);
    case ConnectFailureCause::other:
      break;
  }
  return {};
}

namespace {

// The fallback reason the shown state stands on: the last refresh's of one mailbox, or the shared one of an
// all-accounts refresh where every account fell back.
std::optional<DeferredLocalizedText> shownFallbackReason(
    const std::optional<MailWorkspaceRefreshStatus>& lastRefreshStatus,
    const MailWorkspaceAggregateRefreshState& aggregateRefreshState,
    const std::optional<DeferredLocalizedText>& aggregateFallbackReason) {
  if (const auto* fallback = lastRefreshStatus
                                 ? std::get_if<MailWorkspaceRefreshStatus::CacheFallback>(&lastRefreshStatus->value())
                                 : nullptr)
    return fallback->reason;
  if (!lastRefreshStatus && aggregateRefreshState.kind == MailWorkspaceAggregateRefreshState::Kind::allOffline)
    return aggregateFallbackReason;
  return std::nullopt;
}

}  // namespace

StandardColor connectFailureColor(ConnectFailureCause cause) {
  switch (cause) {
    case ConnectFailureCause::signInRefused:
    case ConnectFailureCause::proxyUnreachable:
    case ConnectFailureCause::proxyRefused:
      return StandardColor::red;
    case ConnectFailureCause::serverBehindProxy:
    case ConnectFailureCause::nodeNotActive:
    case ConnectFailureCause::other:
      break;
  }
  return StandardColor::orange;
}

StandardColor userMendedFailureColor(const std::optional<MailWorkspaceRefreshStatus>& lastRefreshStatus,
                                     const MailWorkspaceAggregateRefreshState& aggregateRefreshState,
                                     const std::optional<DeferredLocalizedText>& aggregateFallbackReason) {
  const auto reason = shownFallbackReason(lastRefreshStatus, aggregateRefreshState, aggregateFallbackReason);
  return connectFailureColor(reason ? connectFailureCause(*reason) : ConnectFailureCause::other);
}

std::optional<std::string> userMendedFailureText(const std::optional<MailWorkspaceRefreshStatus>& lastRefreshStatus,
                                                 const MailWorkspaceAggregateRefreshState& aggregateRefreshState,
                                                 const std::optional<DeferredLocalizedText>& aggregateFallbackReason) {
  const auto reason = shownFallbackReason(lastRefreshStatus, aggregateRefreshState, aggregateFallbackReason);
  if (!reason) return std::nullopt;
  std::string text = connectFailureText(*reason);
  if (text.empty()) return std::nullopt;
  return text;
}

std::vector<std::string> userMendedFailureNames(const std::optional<MailWorkspaceRefreshStatus>& lastRefreshStatus,
                                                const MailWorkspaceAggregateRefreshState& aggregateRefreshState,
                                                const std::optional<DeferredLocalizedText>& aggregateFallbackReason) {
  const auto reason = shownFallbackReason(lastRefreshStatus, aggregateRefreshState, aggregateFallbackReason);
  const auto* localized = reason ? reason->localizedValue() : nullptr;
  if (!localized) return {};
  // Only what the sentence shows: a refused sign-in's server reply is not in it.
  const std::string text = connectFailureText(*reason);
  std::vector<std::string> names;
  for (const auto& argument : localized->arguments) {
    if (!argument.empty() && text.find(argument) != std::string::npos) names.push_back(argument);
  }
  return names;
}

std::string accountPaneStatusText(const AccountPaneAccountStatus& status) {
  using Kind = AccountPaneAccountStatus::Kind;
  if (fallbackCause(status) != ConnectFailureCause::other) return connectFailureText(*status.reason);
  switch (status.kind) {
    case Kind::refreshPending:
      return L10n::localized("Refreshing…");
    case Kind::syncFailed:
      return L10n::localized("Sync failed");
    case Kind::upToDate:
      return L10n::localized("Up to date");
    case Kind::notSynced:
      return L10n::localized("Not synced yet");
    case Kind::offlineCached:
      return L10n::localized("Offline — cached");
  }
  return {};
}

QColor accountPaneStatusTint(const AccountPaneAccountStatus& status, const QPalette& palette) {
  using Kind = AccountPaneAccountStatus::Kind;
  const ColorScheme scheme = colorSchemeOf(palette);
  if (const auto cause = fallbackCause(status); cause != ConnectFailureCause::other)
    return MailPalette::standard(connectFailureColor(cause), scheme);
  switch (status.kind) {
    case Kind::refreshPending:
      return MailPalette::standard(StandardColor::blue, scheme);
    case Kind::syncFailed:
      return MailPalette::standard(StandardColor::red, scheme);
    case Kind::upToDate:
      return MailPalette::standard(StandardColor::green, scheme);
    case Kind::notSynced:
      return MailPalette::secondary(palette);
    case Kind::offlineCached:
      return MailPalette::standard(StandardColor::orange, scheme);
  }
  return MailPalette::secondary(palette);
}

std::string accountPaneUnreadValueText(const AccountPaneUnread& unread) {
  return unreadAccessibilityText(unread.exact).value_or(L10n::localized("Unread count unavailable"));
}

std::string accountPaneRowHelpText(const AccountPaneRowModel& row) {
  return L10n::localized("%@ — %@ · %@ · %@", {row.name, row.address, accountPaneUnreadValueText(row.unread),
                                               accountPaneStatusText(row.status)});
}

std::string accountPaneRowAccessibilityValue(const AccountPaneRowModel& row) {
  std::string status = accountPaneStatusText(row.status);
  if (row.status.kind == AccountPaneAccountStatus::Kind::offlineCached && row.status.reason &&
      fallbackCause(row.status) == ConnectFailureCause::other) {
    status = L10n::localized("%@: %@", {status, row.status.reason->displayText()});
  }
  return withoutBidiMarks(accountPaneUnreadValueText(row.unread) + ", " + status);
}

std::string accountPaneRowAccessibilityLabel(const AccountPaneRowModel& row) { return row.name + ", " + row.address; }

std::string accountPaneAllMailboxesHelpText(const AccountPaneUnread& unread) {
  if (!unread.exact || *unread.exact < 1) return L10n::localized("All Mailboxes");
  return L10n::localized("All Mailboxes — Unread count: %@", {*accountPaneBadgeText(unread)});
}

bool AccountPaneHover::updateHover(const HoverTarget& target, bool inside) {
  if (inside) {
    const bool changed = hovered_ != target;
    hovered_ = target;
    return changed;
  }
  if (hovered_ != target) return false;
  hovered_.reset();
  return true;
}

}  // namespace tolvanic
