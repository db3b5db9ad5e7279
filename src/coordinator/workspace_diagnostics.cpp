/*
 * Builds the diagnostics snapshot: one entry per stored account, made one after another, each
 * joining the stored mailbox catalogue and sync rows with the account's lifecycle state, command
 * queue depth and discovery warnings. A failed load of accounts, catalogue or sync rows leaves
 * that part empty instead of failing the snapshot, while a cancellation passes through.
 */
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "coordinator/workspace_service.h"
#include "coordinator/discovery_warning_text.h"
#include "domain/enum_text.h"

namespace tolvanic {

namespace {

// Matches a stored sync row with a catalogue entry: namespace kind and path, letter case included.
std::string syncRowKey(MailboxNamespaceKind namespaceKind, const std::string& path) {
  // The kind keeps equal paths apart: a path such as Archive in two namespaces gives two keys.
  return std::string(rawText(namespaceKind)) + "|" + path;
}

}  // namespace

asio::awaitable<OperationalDiagnosticsSnapshot> WorkspaceService::operationalDiagnosticsSnapshot() {
  return runOnStrand(&WorkspaceService::operationalDiagnosticsSnapshotOnStrand);
}

asio::awaitable<OperationalDiagnosticsSnapshot> WorkspaceService::operationalDiagnosticsSnapshotOnStrand() {
  std::vector<MailAccount> accounts;
  try {
    accounts = co_await accounts_->loadAccounts();
  } catch (const CancellationError&) {
    throw;
  } catch (...) {
    // The snapshot then lists no account.
  }
  // A client that does not offer queue depths gives null here, and each entry's depth then stays
  // empty.
  auto depthReader = std::dynamic_pointer_cast<CommandGateQueueDepthReading>(client_);

  std::vector<AccountDiagnostics> entries;
  entries.reserve(accounts.size());
  for (auto& account : accounts) entries.push_back(co_await accountDiagnostics(std::move(account), depthReader));
  co_return OperationalDiagnosticsSnapshot{Timestamp::fromSystemClock(now_()), std::move(entries)};
}

asio::awaitable<AccountDiagnostics> WorkspaceService::accountDiagnostics(
    MailAccount account, std::shared_ptr<CommandGateQueueDepthReading> depthReader) {
  std::vector<MailboxDescriptor> catalog;
  std::vector<MailboxSyncStateDiagnostics> rows;
  if (mailboxStore_) {
    try {
      catalog = co_await mailboxStore_->loadMailboxCatalog(account.id);
    } catch (const CancellationError&) {
      throw;
    } catch (...) {
    }
    // Loaded in a try of its own, so that unreadable sync rows still leave the catalogue's
    // mailboxes and counts in the entry.
    try {
      rows = co_await mailboxStore_->loadMailboxSyncDiagnostics(account.id);
    } catch (const CancellationError&) {
      throw;
    } catch (...) {
    }
  }
  std::map<std::string, MailboxSyncStateDiagnostics> rowsByKey;
  // std::move is only a cast here: the row is moved inside emplace, after its key has been built,
  // so the order of the arguments does not matter. Of rows with equal keys the first is kept.
  for (auto& row : rows) rowsByKey.emplace(syncRowKey(row.namespaceKind, row.mailboxPath), std::move(row));

  std::optional<std::uint64_t> generation;
  std::optional<AccountLifecycleState> state;
  if (operations_) {
    generation = operations_->generation(account.id);
    state = operations_->state(account.id);
  }
  std::optional<std::int64_t> depth;
  if (depthReader) {
    if (const auto waiting = co_await depthReader->commandGateQueueDepth(account.id))
      depth = static_cast<std::int64_t>(*waiting);
  }

  std::vector<std::string> warnings;
  // Looked up after the awaits above: a catalogue refresh may have replaced the record meanwhile.
  if (const auto* record = catalog_->diagnosticsRecord(account.id)) {
    // The texts are copied out at once; the record pointer is not held across a suspension.
    for (const auto& warning : record->warnings) warnings.push_back(discoveryWarningText(warning).displayText());
  }

  std::vector<MailboxDiagnostics> mailboxes;
  mailboxes.reserve(catalog.size());
  // The catalogue decides what is listed. A mailbox without a sync row gets no UID validity and no
  // reconcile time; a row without a catalogue entry is left out.
  for (const auto& entry : catalog) {
    const auto row = rowsByKey.find(syncRowKey(entry.key.namespaceKind(), entry.key.rawMailboxPath()));
    const bool hasRow = row != rowsByKey.end();
    mailboxes.emplace_back(
        entry.key.id(), entry.key.rawMailboxPath(), hasRow ? std::optional(row->second.uidValidity) : std::nullopt,
        hasRow ? row->second.lastReconciledAt : std::nullopt, entry.countSource, entry.messageCount, entry.unreadCount);
  }

  std::optional<std::string> stateText;
  if (state) stateText = std::string(rawText(*state));
  co_return AccountDiagnostics(account.id, account.emailAddress, generation, std::move(stateText), depth,
                               std::move(warnings), std::move(mailboxes));
}

}  // namespace tolvanic
