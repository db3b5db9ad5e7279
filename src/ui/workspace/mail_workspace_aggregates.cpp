/*
 * Pure functions that reduce the outcome of an all-accounts refresh, and the cached mailbox
 * catalogues, to the few values the workspace shows. A refresh result is four lists of accounts:
 * succeeded, fallen back to the cache, failed and cancelled. One pair of functions summarises such
 * a result, another cuts it down to one account or rewrites that account's entry, and what the
 * second pair returns can be passed to the first. No state is kept between calls, so they can be
 * made in any order.
 */
#include "ui/workspace/mail_workspace_aggregates.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>

namespace tolvanic {

MailWorkspaceAggregateRefreshState aggregateRefreshState(const std::optional<MailRefreshAggregateResult>& result) {
  using State = MailWorkspaceAggregateRefreshState;
  if (!result) return State::idle();
  const auto s = result->succeededAccountIDs.size();
  const auto c = result->cacheFallbackRecords.size();
  const auto f = result->failureRecords.size();
  const auto x = result->cancelledAccountIDs.size();
  // Called only by the rows that need it. Only account ids are taken from the records; their
  // reasons and errors stay behind.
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
  // No failures are left at this point, so three cancelled accounts and nothing else still give
  // idle.
  if (s == 0 && c == 0) return State::idle();
  // At least one account succeeded or fell back here. A single cancellation rules out full
  // success: s = 2, x = 1 goes on to the next row and becomes partial.
  if (c == 0 && x == 0) return State::allSucceeded();
  if (s > 0) return partial();
  // Only s = 0 with c > 0 gets here. Cancelled accounts do not change it: c = 2, x = 1 is still
  // all offline.
  return State::allOffline();
}

std::optional<DeferredLocalizedText> sharedFallbackReason(const std::optional<MailRefreshAggregateResult>& result) {
  // The emptiness check must come before front() below, which needs at least one record.
  if (!result || result->cacheFallbackRecords.empty() || !result->succeededAccountIDs.empty() ||
      !result->failureRecords.empty() || !result->cancelledAccountIDs.empty()) {
    return std::nullopt;
  }
  const std::string& reason = result->cacheFallbackRecords.front().reason;
  for (const auto& record : result->cacheFallbackRecords) {
    // Reasons are compared in their serialized form, so two accounts share one only when the text
    // matches exactly.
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

MailRefreshAggregateResult resultOfAccount(const MailRefreshAggregateResult& result, const Uuid& accountID) {
  // An account found in none of the lists gives an empty result, which aggregateRefreshState reads
  // as idle.
  MailRefreshAggregateResult own;
  const auto isOwn = [&accountID](const Uuid& id) { return id == accountID; };
  std::copy_if(result.succeededAccountIDs.begin(), result.succeededAccountIDs.end(),
               std::back_inserter(own.succeededAccountIDs), isOwn);
  std::copy_if(result.cancelledAccountIDs.begin(), result.cancelledAccountIDs.end(),
               std::back_inserter(own.cancelledAccountIDs), isOwn);
  for (const auto& record : result.cacheFallbackRecords)
    if (record.accountID == accountID) own.cacheFallbackRecords.push_back(record);
  for (const auto& record : result.failureRecords)
    if (record.accountID == accountID) own.failureRecords.push_back(record);
  return own;
}

MailRefreshAggregateResult withAccountOutcome(MailRefreshAggregateResult result, const Uuid& accountID,
                                              const MailWorkspaceRefreshStatus& status) {
  // The account leaves all four lists before it is added again, so it never stands in two of them.
  // It comes back at the end: succeeded A, B with A synced again becomes B, A.
  std::erase(result.succeededAccountIDs, accountID);
  std::erase(result.cancelledAccountIDs, accountID);
  std::erase_if(result.cacheFallbackRecords, [&](const auto& record) { return record.accountID == accountID; });
  std::erase_if(result.failureRecords, [&](const auto& record) { return record.accountID == accountID; });
  std::visit(
      [&](const auto& value) {
        using Case = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Case, MailWorkspaceRefreshStatus::Synced>) {
          result.succeededAccountIDs.push_back(accountID);
        } else if constexpr (std::is_same_v<Case, MailWorkspaceRefreshStatus::CacheFallback>) {
          // Stored serialized, the form sharedFallbackReason compares and parses back.
          result.cacheFallbackRecords.push_back({accountID, value.reason.serializedString()});
        } else if constexpr (std::is_same_v<Case, MailWorkspaceRefreshStatus::Failure>) {
          const std::string text = value.reason.displayText();
          // The exception is built from the reason's text, so rethrowing it gives a
          // std::runtime_error whatever the sync first threw.
          result.failureRecords.push_back({accountID, std::make_exception_ptr(std::runtime_error(text)), text});
        }
      },
      status.value());
  return result;
}

MailWorkspaceAggregateUnreadCount aggregateUnreadCount(const std::vector<MailAccount>& accounts,
                                                       const std::map<Uuid, CachedMailboxCatalog>& catalogs,
                                                       AggregatableMailboxRole role) {
  using Count = MailWorkspaceAggregateUnreadCount;
  std::int64_t total = 0;
  for (const auto& account : accounts) {
    const auto catalog = catalogs.find(account.id);
    // One gap makes the whole count unknown, so a sum over only some accounts is never passed off
    // as exact.
    if (catalog == catalogs.end()) return Count::unknown();
    const MailboxDescriptor* canonical = nullptr;
    for (const auto& mailbox : catalog->second.mailboxes) {
      if (mailbox.role != mailboxRole(role) || !mailbox.isCanonicalForRole) continue;
      if (canonical) return Count::unknown();
      canonical = &mailbox;
    }
    // An account without a canonical mailbox of this role adds nothing: 3 unread in one account
    // and no such mailbox in another give exactly 3.
    if (!canonical) continue;
    if (canonical->countSource != MailboxCountSource::serverStatus || !canonical->unreadCount) return Count::unknown();
    total += *canonical->unreadCount;
  }
  // With no accounts the total is exactly 0, not unknown.
  return Count::exactly(total);
}

}  // namespace tolvanic
