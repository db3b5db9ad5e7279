#pragma once
// A workspace model over the scripted loader, on the GUI executor, with its debounce on a manual clock; and small
// builders for accounts, rows, pages and catalogues.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "async/manual_clock.h"
#include "scripted_workspace_loading.h"
#include "ui/support/qt_test_app.h"
#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic::workspace_test {

using ListState = MailWorkspaceMessageListState;
using DirectoryState = MailWorkspaceDirectoryState;
using Intent = MailWorkspaceViewModel::QueryIntent;

inline Uuid uuid(std::uint8_t n) {
  Uuid::Bytes bytes{};
  bytes[15] = n;
  return Uuid(bytes);
}

inline MailAccount account(std::uint8_t n) {
  MailAccount a;
  a.id = uuid(n);
  a.emailAddress = "user" + std::to_string(n) + "@example.test";
  return a;
}

inline MailboxKey inbox(std::uint8_t accountNumber) {
  return MailboxKey(uuid(accountNumber), MailboxNamespaceKind::personal, "INBOX");
}

inline AggregatedMessageItem item(std::uint32_t uid, std::uint8_t accountNumber = 1) {
  AggregatedMessageItem result;
  result.summary.key = MessageKey(inbox(accountNumber), 7, uid);
  result.account.id = uuid(accountNumber);
  return result;
}

inline MessageCursor cursorAt(std::uint32_t uid) { return MessageCursor::forItem(item(uid)); }

// Rows with the given UIDs; with `more`, a next cursor after the last one.
inline MessagePage page(std::vector<std::uint32_t> uids, bool more) {
  MessagePage result;
  for (auto uid : uids) result.items.push_back(item(uid));
  if (more) result.nextCursor = cursorAt(uids.empty() ? 0 : uids.back());
  return result;
}

// A catalogue of one INBOX whose display name tells catalogues apart.
inline CachedMailboxCatalog catalog(const std::string& name, MailboxCatalogFreshness freshness) {
  MailboxDescriptor descriptor;
  descriptor.key = inbox(1);
  descriptor.displayName = name;
  return CachedMailboxCatalog{{descriptor}, std::move(freshness)};
}

inline MailboxCatalogFreshness fresh() { return MailboxCatalogFreshness::fresh(Timestamp()); }

class WorkspaceFixture : public ::testing::Test {
 protected:
  WorkspaceFixture() {
    qtTestApp();
    model = std::make_unique<MailWorkspaceViewModel>(
        loading, nullptr, MailWorkspaceViewModel::defaultSearchDebounceInterval, gui.executor(), clock);
  }

  // Runs the GUI thread until the loader has seen `count` calls, then lets queued work settle; fails the test when
  // more calls than that come.
  void awaitCalls(std::size_t count) {
    ASSERT_TRUE(runEventsUntil([&] { return loading->callCount() >= count; })) << "calls: " << log->size();
    runPendingEvents();
    ASSERT_EQ(loading->callCount(), count) << "unexpected call " << log->back();
  }

  // Runs the GUI thread until `task` has ended.
  void awaitTask(const TaskHandle<void>& task) {
    ASSERT_TRUE(runEventsUntil([&] { return task.isDone(); }));
    runPendingEvents();
  }

  void useAccounts(std::vector<std::uint8_t> numbers) {
    std::vector<MailAccount> accounts;
    for (auto n : numbers) accounts.push_back(account(n));
    model->setAccounts(std::move(accounts));
  }

  CallLog log = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<ScriptedWorkspaceLoading> loading = std::make_shared<ScriptedWorkspaceLoading>(log);
  ManualClock clock;
  GuiExecutorContext gui;
  std::unique_ptr<MailWorkspaceViewModel> model;
};

}  // namespace tolvanic::workspace_test
