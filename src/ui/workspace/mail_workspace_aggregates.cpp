#include "ui/workspace/mail_workspace_aggregates.h"

namespace tolvanic {

MailWorkspaceAggregateRefreshState aggregateRefreshState(const std::optional<MailRefreshAggregateResult>& result) {
  using State = MailWorkspaceAggregateRefreshState;
  if (!result) return State::idle();
  const auto s = result->succeededAccountIDs.size();
  const auto c = result->cacheFallbackRecords.size();
  const auto f = result->failureRecords.size();
  const auto x = result->cancelledAccountIDs.size();
  auto partial = [&] {
    MailWorkspaceAggregatePartialDetail detail;
    detail.succeededAccountIDs = result->succeededAccountIDs;
    for (const auto& record : result->cacheFallbackRecords) detail.cacheFallbackAccountIDs.push_back(record.accountID);
    for (const auto& record : result->failureRecords) detail.failedAccountIDs.push_back(record.accountID);
    detail.cancelledAccountIDs = result->cancelledAccountIDs;
    return State::partial(std::move(detail));
  };
  // First matching row.
  if (f > 0) return (s > 0 || c > 0) ? partial() : State::allFailed();
  if (s == 0 && c == 0) return State::idle();
  if (c == 0 && x == 0) return State::allSucceeded();
  if (s > 0) return partial();
  return State::allOffline();
}

std::optional<DeferredLocalizedText> sharedFallbackReason(const std::optional<MailRefreshAggregateResult>& result) {
  if (!result || result->cacheFallbackRecords.empty() || !result->succeededAccountIDs.empty() ||
      !result->failureRecords.empty() || !result->cancelledAccountIDs.empty()) {
    return std::nullopt;
  }
  const std::string& reason = result->cacheFallbackRecords.front().reason;
  for (const auto& record : result->cacheFallbackRecords) {
    if (record.reason != reason) return std::nullopt;
  }
  return DeferredLocalizedText::fromSerializedString(reason);
}

std::optional<MailWorkspaceRefreshStatus> listedRefreshStatus(
    const std::optional<MailWorkspaceRefreshStatus>& lastMessageRefreshStatus,
    const std::optional<MailRefreshAggregateResult>& lastAggregateRefreshResult) {
  if (lastAggregateRefreshResult) return std::nullopt;
  return lastMessageRefreshStatus;
}

MailWorkspaceAggregateUnreadCount aggregateUnreadCount(const std::vector<MailAccount>& accounts,
                                                       const std::map<Uuid, CachedMailboxCatalog>& catalogs,
                                                       AggregatableMailboxRole role) {
  using Count = MailWorkspaceAggregateUnreadCount;
  std::int64_t total = 0;
  for (const auto& account : accounts) {
    const auto catalog = catalogs.find(account.id);
    if (catalog == catalogs.end()) return Count::unknown();
    const MailboxDescriptor* canonical = nullptr;
    for (const auto& mailbox : catalog->second.mailboxes) {
      if (mailbox.role != mailboxRole(role) || !mailbox.isCanonicalForRole) continue;
      if (canonical) return Count::unknown();
      canonical = &mailbox;
    }
    if (!canonical) continue;
    if (canonical->countSource != MailboxCountSource::serverStatus || !canonical->unreadCount) return Count::unknown();
    total += *canonical->unreadCount;
  }
  return Count::exactly(total);
}

}  // namespace tolvanic
