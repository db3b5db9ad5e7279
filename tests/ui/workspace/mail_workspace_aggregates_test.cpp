#include "ui/workspace/mail_workspace_aggregates.h"

#include <gtest/gtest.h>

namespace tolvanic {
namespace {

using State = MailWorkspaceAggregateRefreshState;
using Count = MailWorkspaceAggregateUnreadCount;

Uuid uuid(std::uint8_t n) {
  Uuid::Bytes bytes{};
  bytes[15] = n;
  return Uuid(bytes);
}

MailRefreshAggregateResult result(std::vector<std::uint8_t> s, std::vector<std::uint8_t> c, std::vector<std::uint8_t> f,
                                  std::vector<std::uint8_t> x) {
  MailRefreshAggregateResult r;
  for (auto n : s) r.succeededAccountIDs.push_back(uuid(n));
  for (auto n : c) r.cacheFallbackRecords.push_back({uuid(n), "offline"});
  for (auto n : f) r.failureRecords.push_back({uuid(n), nullptr, "failed"});
  for (auto n : x) r.cancelledAccountIDs.push_back(uuid(n));
  return r;
}

TEST(AggregateRefreshState, TheFirstMatchingRowDecides) {
  const struct {
    const char* name;
    std::optional<MailRefreshAggregateResult> input;
    State expected;
  } cases[] = {
      {"no result", std::nullopt, State::idle()},
      {"all lists empty", result({}, {}, {}, {}), State::idle()},
      {"only cancellations", result({}, {}, {}, {1, 2}), State::idle()},
      {"successes only", result({1, 2}, {}, {}, {}), State::allSucceeded()},
      {"success and cancellation", result({1}, {}, {}, {2}), State::partial({{uuid(1)}, {}, {}, {uuid(2)}})},
      {"success and fallback", result({1}, {2}, {}, {}), State::partial({{uuid(1)}, {uuid(2)}, {}, {}})},
      {"fallback and cancellation", result({}, {1}, {}, {2}), State::allOffline()},
      {"fallbacks only", result({}, {1, 2}, {}, {}), State::allOffline()},
      {"failure and cancellation", result({}, {}, {1}, {2}), State::allFailed()},
      {"failures only", result({}, {}, {1, 2}, {}), State::allFailed()},
      {"success and failure", result({1}, {}, {2}, {}), State::partial({{uuid(1)}, {}, {uuid(2)}, {}})},
      {"fallback and failure", result({}, {3}, {2}, {1}), State::partial({{}, {uuid(3)}, {uuid(2)}, {uuid(1)}})},
      {"order kept", result({3, 1}, {}, {2}, {}), State::partial({{uuid(3), uuid(1)}, {}, {uuid(2)}, {}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(aggregateRefreshState(c.input), c.expected);
  }
}

MailboxDescriptor mailbox(std::uint8_t account, MailboxRole role, bool canonical, std::optional<std::int64_t> unread,
                          MailboxCountSource source = MailboxCountSource::serverStatus) {
  MailboxDescriptor d;
  d.key = MailboxKey(uuid(account), MailboxNamespaceKind::personal, "box");
  d.role = role;
  d.isCanonicalForRole = canonical;
  d.unreadCount = unread;
  d.countSource = source;
  return d;
}

TEST(AggregateUnreadCount, AddsOneCanonicalServerCountPerAccountOrIsUnknown) {
  std::vector<MailAccount> accounts(2);
  accounts[0].id = uuid(1);
  accounts[1].id = uuid(2);
  auto catalogs = [](std::vector<MailboxDescriptor> first, std::vector<MailboxDescriptor> second) {
    return std::map<Uuid, CachedMailboxCatalog>{{uuid(1), {std::move(first)}}, {uuid(2), {std::move(second)}}};
  };
  const auto inbox = MailboxRole::inbox;
  const struct {
    const char* name;
    std::vector<MailAccount> accounts;
    std::map<Uuid, CachedMailboxCatalog> catalogs;
    Count expected;
  } cases[] = {
      {"no accounts", {}, {}, Count::exactly(0)},
      {"sum", accounts, catalogs({mailbox(1, inbox, true, 3)}, {mailbox(2, inbox, true, 4)}), Count::exactly(7)},
      {"non-canonical ignored", accounts,
       catalogs({mailbox(1, inbox, true, 3), mailbox(1, inbox, false, 100)}, {mailbox(2, inbox, true, 4)}),
       Count::exactly(7)},
      {"no canonical mailbox: skipped", accounts,
       catalogs({mailbox(1, MailboxRole::sent, true, 9)}, {mailbox(2, inbox, true, 4)}), Count::exactly(4)},
      {"two canonical mailboxes", accounts,
       catalogs({mailbox(1, inbox, true, 3), mailbox(1, inbox, true, 1)}, {mailbox(2, inbox, true, 4)}),
       Count::unknown()},
      {"reconciled cache count", accounts,
       catalogs({mailbox(1, inbox, true, 3, MailboxCountSource::reconciledCache)}, {mailbox(2, inbox, true, 4)}),
       Count::unknown()},
      {"count absent", accounts, catalogs({mailbox(1, inbox, true, std::nullopt)}, {mailbox(2, inbox, true, 4)}),
       Count::unknown()},
      {"missing catalogue", accounts, {{uuid(1), {{mailbox(1, inbox, true, 3)}}}}, Count::unknown()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(aggregateUnreadCount(c.accounts, c.catalogs, AggregatableMailboxRole::inbox), c.expected);
  }
}

}  // namespace
}  // namespace tolvanic
