/*
 * Checks the coordinator's diagnostics snapshot, then the wording of mailbox discovery warnings.
 * The snapshot tests seed the kit's account and mailbox stores, its registry and its client, take
 * one snapshot through snapshotOf and compare the parts that came from each source, including what
 * is left out when a source is missing or fails. Warnings reach the snapshot by way of a catalogue
 * refresh and are shown sanitised. The last tests call discoveryWarningText on its own, first
 * without an installed translation and then with a table of strings.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "coordinator/discovery_warning_text.h"
#include "coordinator/prototype_coordinator.h"
#include "coordinator/support/coordinator_test_kit.h"
#include "coordinator/support/sample_accounts.h"
#include "diagnostics/diagnostics_sanitizer.h"
#include "support/interface_text_fixture.h"

namespace tolvanic {
namespace {

// The namespace kind is fixed at personal, so a sync row of another kind must not match an entry
// made here even when the paths are equal.
MailboxDescriptor entry(const Uuid& accountID, std::string path, std::optional<std::int64_t> messages,
                        std::optional<std::int64_t> unread, MailboxCountSource source) {
  MailboxDescriptor descriptor;
  descriptor.key = MailboxKey(accountID, MailboxNamespaceKind::personal, std::move(path));
  descriptor.messageCount = messages;
  descriptor.unreadCount = unread;
  descriptor.countSource = source;
  return descriptor;
}

// One reconcile time fills two fields, so these tests cannot tell which of them the snapshot
// shows. The 99 appears in none of the expected values below.
MailboxSyncStateDiagnostics row(const Uuid& accountID, MailboxNamespaceKind kind, std::string path,
                                std::uint32_t uidValidity, std::optional<Timestamp> reconciledAt) {
  return {accountID, kind, std::move(path), uidValidity, 99, reconciledAt, reconciledAt};
}

OperationalDiagnosticsSnapshot snapshotOf(CoordinatorTestKit& kit, const std::shared_ptr<PrototypeCoordinator>& c) {
  return kit.executor.run([c] { return c->operationalDiagnosticsSnapshot(); });
}

// Two accounts in the store's order. The first has a live registry entry and a connected session, a catalogue whose
// entries match stored sync rows only by namespace kind and exact path, and texts that carry an address; the second
// was deleted (only its tombstone is left) and has no session.
TEST(OperationalDiagnosticsSnapshot, AccountsInStoreOrderWithMatchedSyncRowsAndSanitisedTexts) {
  CoordinatorTestKit kit;
  auto alice = makeAccount("alice@example.org");
  auto bob = makeAccount("bob@example.org");
  // Bob is seeded before Alice but expected after her, so seeding order cannot pass for the
  // store's order.
  kit.accounts->seedAccount(bob);
  kit.accounts->seedAccount(alice);
  const Timestamp reconciled = Timestamp::fromReferenceSeconds(700000000);
  kit.mailboxes->seedCatalog(alice.id,
                             {entry(alice.id, "INBOX", 12, 3, MailboxCountSource::serverStatus),
                              entry(alice.id, "Archive", std::nullopt, std::nullopt, MailboxCountSource::unknown),
                              entry(alice.id, "Shared/carol@example.net", 1, 0, MailboxCountSource::serverStatus),
                              entry(alice.id, "Sent", 4, 0, MailboxCountSource::serverStatus)});
  // The first row gives INBOX the validity 41 and the last gives the Shared path 45 with no
  // reconcile time. The other three find no entry: "archive" is not "Archive", and the two Sent
  // rows are of other kinds than the personal Sent. The entries left without a row stay in the
  // result with their sync fields empty.
  kit.mailboxes->seedSyncDiagnostics(
      alice.id, {row(alice.id, MailboxNamespaceKind::personal, "INBOX", 41, reconciled),
                 row(alice.id, MailboxNamespaceKind::personal, "archive", 42, reconciled),  // letter case differs
                 row(alice.id, MailboxNamespaceKind::otherUser, "Sent", 43, reconciled),
                 row(alice.id, MailboxNamespaceKind::shared, "Sent", 44, reconciled),
                 row(alice.id, MailboxNamespaceKind::personal, "Shared/carol@example.net", 45, std::nullopt)});
  // The operation is left open, which gives Alice a live entry at generation 0.
  kit.registry->beginOperation(alice.id);
  // Bob's deletion goes through the registry alone. His account stays in the store, so the
  // snapshot still lists him, at generation 1 and without a state.
  kit.registry->beginDeletion(bob.id);
  kit.registry->completeDeletion(bob.id);
  auto coordinator = kit.makeCoordinator();
  // Alice alone gets a session, hence a queue depth of 0 for her and none for Bob. Clearing the
  // log afterwards keeps this connect out of the call list compared at the end.
  kit.executor.run([&] { return kit.client->connect(alice, {}, 0); });
  kit.log->clear();

  const auto snapshot = snapshotOf(kit, coordinator);

  EXPECT_EQ(snapshot.generatedAt, Timestamp::fromSystemClock(kit.clock.now()));
  ASSERT_EQ(snapshot.accounts.size(), 2u);
  const auto& a = snapshot.accounts[0];
  EXPECT_EQ(a.accountID, alice.id);
  EXPECT_EQ(a.maskedEmailAddress, DiagnosticsSanitizer::maskEmailAddress("alice@example.org"));
  EXPECT_EQ(a.lifecycleGeneration, 0u);
  EXPECT_EQ(a.lifecycleStateDescription, "active");
  EXPECT_EQ(a.commandGateQueueDepth, 0);
  EXPECT_TRUE(a.discoveryWarnings.empty());  // no catalogue refresh in this run
  // The expected entries are built from the raw path with carol's address, yet the two find checks
  // below demand that the address is gone from the result. Both hold together when building a
  // MailboxDiagnostics applies the masking, since the expected values then pass through it too.
  // The comparison also fixes the order, which is the catalogue's.
  const std::vector<MailboxDiagnostics> mailboxes{
      {MailboxKey(alice.id, MailboxNamespaceKind::personal, "INBOX").id(), "INBOX", 41, reconciled,
       MailboxCountSource::serverStatus, 12, 3},
      {MailboxKey(alice.id, MailboxNamespaceKind::personal, "Archive").id(), "Archive", std::nullopt, std::nullopt,
       MailboxCountSource::unknown, std::nullopt, std::nullopt},
      {MailboxKey(alice.id, MailboxNamespaceKind::personal, "Shared/carol@example.net").id(),
       "Shared/carol@example.net", 45, std::nullopt, MailboxCountSource::serverStatus, 1, 0},
      {MailboxKey(alice.id, MailboxNamespaceKind::personal, "Sent").id(), "Sent", std::nullopt, std::nullopt,
       MailboxCountSource::serverStatus, 4, 0},
  };
  EXPECT_EQ(a.mailboxes, mailboxes);
  EXPECT_EQ(a.mailboxes[2].rawMailboxPath.find("carol@"), std::string::npos) << a.mailboxes[2].rawMailboxPath;
  EXPECT_EQ(a.mailboxes[2].mailboxKey.find("carol@"), std::string::npos) << a.mailboxes[2].mailboxKey;

  const auto& b = snapshot.accounts[1];
  EXPECT_EQ(b.accountID, bob.id);
  EXPECT_EQ(b.lifecycleGeneration, 1u);  // the tombstone's final generation
  EXPECT_EQ(b.lifecycleStateDescription, std::nullopt);
  EXPECT_EQ(b.commandGateQueueDepth, std::nullopt);
  EXPECT_TRUE(b.mailboxes.empty());

  const auto id = [](const MailAccount& account) { return "(" + account.id.text() + ")"; };
  // Accounts are read one after the other, each with its catalogue, sync rows and queue depth in
  // that order. Bob's empty catalogue does not stop the query for his sync rows.
  EXPECT_EQ(kit.log->calls(), (std::vector<std::string>{
                                  "accounts.loadAccounts()",
                                  "mailboxes.loadMailboxCatalog" + id(alice),
                                  "mailboxes.loadMailboxSyncDiagnostics" + id(alice),
                                  "client.commandGateQueueDepth" + id(alice),
                                  "mailboxes.loadMailboxCatalog" + id(bob),
                                  "mailboxes.loadMailboxSyncDiagnostics" + id(bob),
                                  "client.commandGateQueueDepth" + id(bob),
                              }));
}

// Every missing or failing source leaves its part empty or absent; the snapshot itself never fails.
TEST(OperationalDiagnosticsSnapshot, MissingOrFailingSourcesLeaveTheirPartsEmpty) {
  // Each value takes away one source and leaves the others in place, so the expectations below can
  // be worked out from the gap alone.
  enum class Gap { accountsUnreadable, noAccounts, catalogUnreadable, syncRowsUnreadable, noMailboxStore, noRegistry };
  for (const auto gap : {Gap::accountsUnreadable, Gap::noAccounts, Gap::catalogUnreadable, Gap::syncRowsUnreadable,
                         Gap::noMailboxStore, Gap::noRegistry}) {
    SCOPED_TRACE(static_cast<int>(gap));
    CoordinatorTestKit kit;
    auto account = makeAccount("alice@example.org");
    if (gap != Gap::noAccounts) kit.accounts->seedAccount(account);
    kit.mailboxes->seedCatalog(account.id, {entry(account.id, "INBOX", 2, 1, MailboxCountSource::serverStatus)});
    kit.mailboxes->seedSyncDiagnostics(account.id,
                                       {row(account.id, MailboxNamespaceKind::personal, "INBOX", 7, std::nullopt)});
    kit.registry->beginOperation(account.id);
    const std::runtime_error unreadable("database disk image is malformed");
    if (gap == Gap::accountsUnreadable) kit.log->failAlways("accounts.loadAccounts", unreadable);
    if (gap == Gap::catalogUnreadable) kit.log->failAlways("mailboxes.loadMailboxCatalog", unreadable);
    if (gap == Gap::syncRowsUnreadable) kit.log->failAlways("mailboxes.loadMailboxSyncDiagnostics", unreadable);
    auto coordinator =
        kit.makeCoordinator({.mailboxStore = gap != Gap::noMailboxStore, .registry = gap != Gap::noRegistry});

    const auto snapshot = snapshotOf(kit, coordinator);

    EXPECT_EQ(snapshot.generatedAt, Timestamp::fromSystemClock(kit.clock.now()));
    if (gap == Gap::accountsUnreadable || gap == Gap::noAccounts) {
      EXPECT_TRUE(snapshot.accounts.empty());
      continue;
    }
    ASSERT_EQ(snapshot.accounts.size(), 1u);
    const auto& a = snapshot.accounts[0];
    // Sync rows add to catalogue entries but do not make one. With the catalogue unreadable the
    // list is therefore empty although a row is stored; with just the rows unreadable the INBOX
    // entry remains, with its count of 2 and no validity.
    const bool catalogRead = gap != Gap::catalogUnreadable && gap != Gap::noMailboxStore;
    const bool rowsRead = catalogRead && gap != Gap::syncRowsUnreadable;
    ASSERT_EQ(a.mailboxes.size(), catalogRead ? 1u : 0u);
    if (catalogRead) {
      EXPECT_EQ(a.mailboxes[0].uidValidity, rowsRead ? std::optional<std::uint32_t>(7) : std::nullopt);
      EXPECT_EQ(a.mailboxes[0].messageCount, 2);  // the catalogue's counts stand without a sync row
    }
    EXPECT_EQ(a.lifecycleGeneration, gap == Gap::noRegistry ? std::nullopt : std::optional<std::uint64_t>(0));
    EXPECT_EQ(a.lifecycleStateDescription, gap == Gap::noRegistry ? std::nullopt : std::optional("active"));
    // A failing read is tried once and not repeated; without a mailbox store it is not tried at
    // all.
    EXPECT_EQ(kit.log->count("mailboxes.loadMailboxCatalog"), gap == Gap::noMailboxStore ? 0u : 1u);
  }
}

// A deletion that failed after the credential went shows the raised generation and the waiting state.
TEST(OperationalDiagnosticsSnapshot, AwaitingReauthenticationShowsItsStateAndRaisedGeneration) {
  CoordinatorTestKit kit;
  auto account = makeAccount("alice@example.org");
  kit.accounts->seedAccount(account);
  // Beginning the deletion raises the generation to 1, here without an earlier operation. The
  // stage given to failDeletion says that the credential is already gone, which is what puts the
  // account in the waiting state.
  kit.registry->beginDeletion(account.id);
  kit.registry->failDeletion(account.id, DeletionFailureStage::afterCredentialDestruction);
  auto coordinator = kit.makeCoordinator();
  const auto snapshot = snapshotOf(kit, coordinator);
  ASSERT_EQ(snapshot.accounts.size(), 1u);
  EXPECT_EQ(snapshot.accounts[0].lifecycleGeneration, 1u);
  EXPECT_EQ(snapshot.accounts[0].lifecycleStateDescription, "awaitingReauthentication");
}

// The warnings of the account's last catalogue refresh, in their order, each sanitised: an address or a credential
// in a server's reason is masked, a long text is cut at 200 characters.
TEST(OperationalDiagnosticsSnapshot, LastCatalogueWarningsAreShownSanitised) {
  CoordinatorTestKit kit;
  auto account = makeAccount("alice@example.org");
  kit.accounts->seedAccount(account);
  const std::string longName(250, 'x');
  MailboxDiscoveryResult discovery;
  discovery.accountID = account.id;
  discovery.mailboxes = {entry(account.id, "INBOX", 1, 0, MailboxCountSource::serverStatus)};
  discovery.isCompleteBaseList = true;
  discovery.warnings = {{MailboxDiscoveryWarning::NamespaceQueryFailed{"NO user carol@example.net password=hunter2"}},
                        {MailboxDiscoveryWarning::StatusFailed{longName, "timed out"}},
                        {MailboxDiscoveryWarning::InboxMissingFromBaseListing{}}};
  kit.client->setDiscoveryResult(account.id, discovery);
  auto coordinator = kit.makeCoordinator();
  // The refresh is what brings the discovery's warnings into the coordinator; a snapshot without
  // one shows none, as the first test checks.
  kit.executor.run([&] { return coordinator->refreshMailboxCatalog(account.id); });

  const auto snapshot = snapshotOf(kit, coordinator);

  ASSERT_EQ(snapshot.accounts.size(), 1u);
  const auto& warnings = snapshot.accounts[0].discoveryWarnings;
  ASSERT_EQ(warnings.size(), 3u);
  // The expected text comes from the sanitiser itself, so this line shows that the snapshot
  // applies it. The two checks after it do not lean on the sanitiser and would catch it letting
  // the address or the password through.
  EXPECT_EQ(warnings[0],
            DiagnosticsSanitizer::sanitize("NAMESPACE query failed: NO user carol@example.net password=hunter2"));
  EXPECT_EQ(warnings[0].find("carol@"), std::string::npos) << warnings[0];
  EXPECT_EQ(warnings[0].find("hunter2"), std::string::npos) << warnings[0];
  // The prefix is 26 characters, so 174 of the 250 x's fit into 200. The ellipsis comes on top of
  // the 200, and the reason is cut off altogether; uncut, the text would have 26 + 250 + 11 = 287
  // characters.
  EXPECT_EQ(warnings[1], "STATUS failed for mailbox " + std::string(200 - 26, 'x') + "…");
  EXPECT_EQ(warnings[2], "INBOX missing from base LIST (normalized entry added)");
}

// --- warning texts ---------------------------------------------------------------------------------------------

const MailboxDiscoveryWarning namespaceFailed{MailboxDiscoveryWarning::NamespaceQueryFailed{"BAD"}};
const MailboxDiscoveryWarning specialUseFailed{MailboxDiscoveryWarning::SpecialUseEnhancementFailed{"NO"}};
const MailboxDiscoveryWarning statusFailed{MailboxDiscoveryWarning::StatusFailed{"Lists/a", "timed out"}};
const MailboxDiscoveryWarning inboxMissing{MailboxDiscoveryWarning::InboxMissingFromBaseListing{}};

TEST(DiscoveryWarningText, EnglishWithoutATranslation) {
  EXPECT_EQ(discoveryWarningText(namespaceFailed).displayText(), "NAMESPACE query failed: BAD");
  EXPECT_EQ(discoveryWarningText(specialUseFailed).displayText(), "SPECIAL-USE enhancement failed: NO");
  EXPECT_EQ(discoveryWarningText(statusFailed).displayText(), "STATUS failed for mailbox Lists/a: timed out");
  EXPECT_EQ(discoveryWarningText(inboxMissing).displayText(), "INBOX missing from base LIST (normalized entry added)");
}

// The interface language at the moment of the call; values fill the translation's placeholders in order, a text
// without values is used as translated even with a "%" in it, and a missing translation falls back to English.
TEST(DiscoveryWarningText, InterfaceLanguageInEffect) {
  // The table is looked up by the English text with its %@ placeholders still in it, so a key here
  // must match that wording exactly or the text falls back to English. For statusFailed, "Lists/a"
  // fills the first placeholder and "timed out" the second.
  InstalledSource installed(std::make_shared<FixedSource>(
      std::make_shared<MapTable>(std::map<std::string, std::string, std::less<>>{
          {"STATUS failed for mailbox %@: %@", "STATUS für Postfach %@ fehlgeschlagen: %@"},
          {"INBOX missing from base LIST (normalized entry added)", "INBOX fehlt (100 % ergänzt) %@"},
      }),
      "de"));
  EXPECT_EQ(discoveryWarningText(statusFailed).displayText(), "STATUS für Postfach Lists/a fehlgeschlagen: timed out");
  // This warning has no values, so its translation is not treated as a format: the lone "%" and
  // the stray "%@" come out as they stand.
  EXPECT_EQ(discoveryWarningText(inboxMissing).displayText(), "INBOX fehlt (100 % ergänzt) %@");
  EXPECT_EQ(discoveryWarningText(namespaceFailed).displayText(), "NAMESPACE query failed: BAD");
}

}  // namespace
}  // namespace tolvanic
