// Saving an account from a draft on the recording fakes: the step order, the undo of every failing step, the
// decisions about which account a draft changes, and saves that race a deletion.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "coordinator/coordinator_notifications.h"
#include "coordinator/prototype_coordinator.h"
#include "coordinator_faces/account_save_failure.h"
#include "store/credential_saving.h"
#include "coordinator/support/call_expectations.h"
#include "coordinator/support/coordinator_test_kit.h"
#include "coordinator/support/injected_errors.h"
#include "coordinator/support/notification_spy.h"
#include "coordinator/support/sample_accounts.h"
#include "store/credential_saving.h"

namespace tolvanic {
namespace {

// Drives saveAccount on the kit's executor against fakes that write their calls to one shared log.
// The log serves two purposes: tests compare its entries with the expected step order, and they
// arm it so that a chosen call fails. The fixture starts with one stored account, its profile and
// its secret, and clears the log so that entries count from the save. The parameterised tests
// reuse it with a table of failing steps, while the later tests change the stored data or hook
// into the INBOX sync to reach the decisions and races. Most checks pair the calls with the state
// left behind: accounts, secrets, watches and saves in flight.
struct SaveTest : ::testing::Test {
  CoordinatorTestKit kit;
  std::shared_ptr<PrototypeCoordinator> coordinator = kit.makeCoordinator();
  Uuid profileID = Uuid::random();
  // An existing account on node A of a Clash profile whose active node is A.
  MailAccount existing = makeAccount("a@example.org", bindingTo(profileID, "A"));

  SaveTest() {
    kit.accounts->seedProfile(clashProfile(profileID, "A"));
    kit.accounts->seedAccount(existing);
    kit.executor.run([&]() -> asio::awaitable<void> {
      co_await kit.credentials->saveSecret("old-secret", existing.credentialReference);
    });
    // The secret above is written through the same logged call that a save uses. Without this
    // clear it would show up as an extra entry in the exact call lists and in the counts.
    kit.log->clear();
  }

  // Builds a draft with stray whitespace around the password, both hosts and the node name, so
  // every successful save also checks trimming: " imap.example.org " must be stored as
  // "imap.example.org". The flag has three values: true for an existing account, false for a new
  // one, and nullopt when the form has not decided. Without an explicit id the draft gets a fresh
  // random one.
  AccountDraft draft(const std::string& address, std::optional<bool> isExisting, Uuid id = Uuid::random()) const {
    AccountDraft d;
    d.accountID = id;
    d.emailAddress = address;
    d.password = "  new-secret\n";
    d.authentication = MailAuthentication::password();
    d.imapHost = " imap.example.org ";
    d.imapPort = 993;
    d.smtpHost = "smtp.example.org\t";
    d.smtpPort = 465;
    d.proxySource = AccountProxyDraftSource::proxyProfileReference(profileID, " A ");
    d.isExistingAccount = isExisting;
    return d;
  }
  AccountDraft existingDraft() const { return draft(existing.emailAddress, true, existing.id); }

  // Turns the outcome into a value: nullptr means the save succeeded, anything else is the
  // exception it threw. savedID is written on success only, so after a failure it still holds
  // whatever the caller had in it.
  std::exception_ptr save(AccountDraft d, Uuid* savedID = nullptr) {
    try {
      const auto id =
          kit.executor.run([&]() -> asio::awaitable<Uuid> { co_return co_await coordinator->saveAccount(d); });
      if (savedID) *savedID = id;
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  }

  PrototypeCoordinator::StateSummary state() {
    return kit.executor.run([&]() -> asio::awaitable<PrototypeCoordinator::StateSummary> {
      co_return co_await coordinator->stateSummary();
    });
  }

  std::set<std::string> trialSecrets() const {
    std::set<std::string> keys;
    for (const auto& [key, secret] : kit.credentials->contents())
      if (key.starts_with("validate:")) keys.insert(key);
    return keys;
  }

  // Matches by prefix and stops at the first hit, which matters for a new account because its
  // record is written twice. If the entry is missing, the test is marked as failed but goes on
  // with an empty list, so callers must check the size before indexing.
  std::vector<std::string> callsAfter(const std::string& entry) const {
    const auto calls = kit.log->calls();
    for (std::size_t i = 0; i < calls.size(); ++i)
      if (calls[i].starts_with(entry)) return {calls.begin() + static_cast<std::ptrdiff_t>(i) + 1, calls.end()};
    ADD_FAILURE() << entry << " was not called: " << ::testing::PrintToString(calls);
    return {};
  }
};

TEST_F(SaveTest, ExistingAccountRunsEveryStepInOrderAndTriesTheNewPasswordOnAFreshLogin) {
  // A session connected with the old secret through the very endpoints and epoch of the trial.
  kit.executor.run([&]() -> asio::awaitable<void> {
    const auto profile = clashProfile(profileID, "A");
    const std::optional<std::string> node = "A";
    auto tunnels = co_await kit.runtime->prepareSession(existing, profile, node);
    const auto epoch = co_await kit.runtime->runtimeEpoch(existing.id);
    co_await kit.client->connect(existing, tunnels, epoch);
  });
  // The count taken after the setup login is the baseline. Reusing the open session would leave it
  // unchanged and the new password untried, so the save must add exactly one login.
  const int loginsBefore = kit.client->loginCount();
  kit.log->clear();

  Uuid saved;
  ASSERT_EQ(save(existingDraft(), &saved), nullptr);
  EXPECT_EQ(saved, existing.id);
  EXPECT_EQ(kit.client->loginCount(), loginsBefore + 1);

  const auto id = existing.id.text();
  const auto ref = existing.credentialReference;
  const auto profile = profileID.text();
  // The new password sits under a trial key until login and sync have passed; only then is the
  // real secret overwritten, followed by the profile and the record. The profile is loaded three
  // times: to build the account, again just before it is written so that changes made meanwhile
  // are kept, and after the record write to decide about the watch.
  expectCalls(kit.log->calls(),
              {call("accounts.loadAccount", id), call("accounts.findAccountByEmailAddress", "a@example.org"),
               call("credentials.loadSecret", ref), call("accounts.loadProxyProfile", profile),
               call("credentials.saveSecret", "validate:" + ref + ":*"), call("client.stopWatchingInboxEvents", id),
               call("runtime.prepareSession", id + "," + profile + ",A"), call("client.disconnect", id),
               call("runtime.runtimeEpoch", id), call("client.connect", id + ",*"), call("sync.syncInbox", id),
               call("credentials.saveSecret", ref), call("accounts.loadProxyProfile", profile),
               call("accounts.saveProxyProfile", profile), call("accounts.upsertAccount", id),
               call("accounts.loadProxyProfile", profile), call("credentials.deleteSecret", "validate:" + ref + ":*")});
  EXPECT_EQ(kit.credentials->contents().at(ref), "new-secret");
  EXPECT_TRUE(trialSecrets().empty());
  const auto stored = kit.accounts->storedAccounts();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].incoming.host, "imap.example.org");
  EXPECT_EQ(stored[0].outgoing.host, "smtp.example.org");
  // The draft names just the profile id and " A ", so the other filled fields of the binding must
  // come from the stored profile, and the node name must arrive trimmed.
  EXPECT_EQ(stored[0].proxyBinding, (AccountProxyBinding{profileID, "Work", "A", "Clash", std::nullopt}));
  const auto s = state();
  EXPECT_EQ(s.watchedAccountIDs, std::set<Uuid>{existing.id});
  EXPECT_TRUE(s.saveDraftInFlightAccountIDs.empty());
}

TEST_F(SaveTest, NewAccountIsInsertedBeforeItsSyncAndStoredUnderItsAddress) {
  Uuid saved;
  const auto d = draft(" New@Example.org ", false);
  ASSERT_EQ(save(d, &saved), nullptr);
  EXPECT_EQ(saved, d.accountID);
  const auto tail = callsAfter("client.connect(" + saved.text() + ",");
  // Stops the test here if the list is too short, since the next two lines index into it.
  ASSERT_GE(tail.size(), 2u);
  EXPECT_EQ(tail[0], call("accounts.upsertAccount", saved.text()));
  EXPECT_EQ(tail[1], call("sync.syncInbox", saved.text()));
  // A new account has no earlier session, so nothing is disconnected before its trial login.
  EXPECT_EQ(kit.log->count("client.disconnect"), 0u);
  EXPECT_EQ(kit.credentials->contents().at("account:new@example.org"), "new-secret");
  auto stored = kit.accounts->storedAccounts();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].emailAddress, "new@example.org");
  // The draft sets no display name, and the normalised address is expected in its place.
  EXPECT_EQ(stored[1].displayName, "new@example.org");
  EXPECT_EQ(stored[1].credentialReference, "account:new@example.org");
  EXPECT_TRUE(trialSecrets().empty());
}

// One row of the failure table: which call breaks, for which kind of account, and the exact calls
// that must follow as the undo.
struct FailingStep {
  std::string name;
  std::string armed;  // the call that fails ("" for none)
  // Used for new accounts only; rows for existing accounts always fail the first matching call. It
  // is needed because a new account is upserted twice, and the value 2 selects the second write.
  int occurrenceForNew = 1;
  bool existingAccount = true;
  // The calls after the failing one; {id}, {ref}, {profile} and {trial} are filled in.
  std::vector<std::string> tail;
};

std::string fill(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values)
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  return text;
}

class SaveFailureTest : public SaveTest, public ::testing::WithParamInterface<FailingStep> {};

// Arms one failure, saves, and compares everything logged after the failing call with the row's
// tail. The comparison is exact, so a missing undo step fails the test and so does a superfluous
// one.
TEST_P(SaveFailureTest, UndoesExactlyWhatWasDone) {
  const auto& p = GetParam();
  const Uuid newID = Uuid::random();
  const auto d = p.existingAccount ? existingDraft() : draft("new@example.org", false, newID);
  const auto id = d.accountID.text();
  const auto ref = p.existingAccount ? existing.credentialReference : std::string("account:new@example.org");
  const std::map<std::string, std::string> values{
      {"{id}", id}, {"{ref}", ref}, {"{profile}", profileID.text()}, {"{trial}", "validate:" + ref + ":*"}};
  const auto armed = fill(p.armed, values);
  kit.log->failOn(armed, InjectedFailure(), p.existingAccount ? 1 : p.occurrenceForNew);

  const auto error = save(d);
  // The caller must receive the error of the step that broke, not one raised while undoing it.
  ASSERT_TRUE(errorAs<InjectedFailure>(error)) << p.name;

  // The tail starts after the call that failed.
  const auto calls = kit.log->calls();
  // A bare name gets an opening parenthesis so that it matches the whole call name and not a
  // longer one with the same beginning. An entry that already carries its arguments is used as it
  // stands.
  const std::string failing = armed.ends_with(")") ? armed : armed + "(";
  const int wanted = p.existingAccount ? 1 : p.occurrenceForNew;
  // The list's size stands for "not found" and also keeps the loop below running. With wanted at
  // 2, the first match raises seen to 1 and the second sets the index, which ends the loop.
  std::size_t at = calls.size();
  for (std::size_t i = 0, seen = 0; i < calls.size() && at == calls.size(); ++i)
    if (calls[i].starts_with(failing) && ++seen == static_cast<std::size_t>(wanted)) at = i;
  ASSERT_LT(at, calls.size());
  std::vector<std::string> expected;
  for (const auto& entry : p.tail) expected.push_back(fill(entry, values));
  expectCalls({calls.begin() + static_cast<std::ptrdiff_t>(at) + 1, calls.end()}, expected);

  // Whatever failed, nothing of the attempt is left behind.
  EXPECT_TRUE(trialSecrets().empty());
  const auto s = state();
  EXPECT_TRUE(s.saveDraftInFlightAccountIDs.empty());
  if (p.existingAccount) {
    // Comparing whole records shows that a record already overwritten was put back in full, and
    // the next line shows the same for the secret.
    EXPECT_EQ(kit.accounts->storedAccounts(), std::vector<MailAccount>{existing});
    EXPECT_EQ(kit.credentials->contents().at(existing.credentialReference), "old-secret");
  } else {
    EXPECT_EQ(kit.accounts->storedAccounts().size(), 1u);
    EXPECT_FALSE(kit.credentials->contents().contains(ref));
    // The undo of a new account discards its record without a tombstone; otherwise a retry with
    // the same id would look like saving a deleted account.
    EXPECT_FALSE(kit.accounts->tombstones().contains(newID));
    EXPECT_FALSE(s.watchedAccountIDs.contains(newID));
  }
}

// The finish procedure's tails: with the route closed (F2) or not, and the watch check of an existing account (F4).
const std::vector<std::string> finishNew{call("runtime.stopSession", "{id}"), call("client.disconnect", "{id}"),
                                         call("credentials.deleteSecret", "{trial}")};
const std::vector<std::string> finishExisting{call("runtime.stopSession", "{id}"), call("client.disconnect", "{id}"),
                                              call("credentials.deleteSecret", "{trial}"),
                                              call("accounts.loadProxyProfile", "{profile}")};
// Takes the first list by value because append changes it in place. The shared finish lists
// therefore stay as they are for the other rows.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  append(a, b);
  return a;
}

// Tails grow with the progress made. A failure up to the trial secret needs no undo, a failed
// route only drops the trial secret, and later ones also close the route and session. From the
// secret commit on, an existing account gets its old secret and record written back; a new one is
// discarded, and its secret is deleted only if the commit had succeeded. A bare
// "credentials.saveSecret" hits the trial write, which comes first, while
// "credentials.saveSecret({ref})" hits the commit.
INSTANTIATE_TEST_SUITE_P(
    EveryStep, SaveFailureTest,
    ::testing::Values(
        FailingStep{"lookup by id, existing", "accounts.loadAccount", 1, true, {}},
        FailingStep{"lookup by id, new", "accounts.loadAccount", 1, false, {}},
        FailingStep{"lookup by address, existing", "accounts.findAccountByEmailAddress", 1, true, {}},
        FailingStep{"lookup by address, new", "accounts.findAccountByEmailAddress", 1, false, {}},
        FailingStep{"profile load, existing", "accounts.loadProxyProfile", 1, true, {}},
        FailingStep{"profile load, new", "accounts.loadProxyProfile", 1, false, {}},
        FailingStep{"trial secret, existing", "credentials.saveSecret", 1, true, {}},
        FailingStep{"trial secret, new", "credentials.saveSecret", 1, false, {}},
        FailingStep{"route, existing",
                    "runtime.prepareSession",
                    1,
                    true,
                    {call("credentials.deleteSecret", "{trial}"), call("accounts.loadProxyProfile", "{profile}")}},
        FailingStep{"route, new", "runtime.prepareSession", 1, false, {call("credentials.deleteSecret", "{trial}")}},
        FailingStep{"trial login, existing", "client.connect", 1, true, finishExisting},
        FailingStep{"trial login, new", "client.connect", 1, false, finishNew},
        FailingStep{"first insert, new", "accounts.upsertAccount", 1, false, finishNew},
        FailingStep{"INBOX sync, existing", "sync.syncInbox", 1, true, finishExisting},
        FailingStep{"INBOX sync, new", "sync.syncInbox", 1, false,
                    concat({call("accounts.discardUncommittedAccount", "{id}")}, finishNew)},
        FailingStep{
            "secret commit, existing", "credentials.saveSecret({ref})", 1, true,
            concat({call("credentials.saveSecret", "{ref}"), call("accounts.upsertAccount", "{id}")}, finishExisting)},
        FailingStep{"secret commit, new", "credentials.saveSecret({ref})", 1, false,
                    concat({call("accounts.discardUncommittedAccount", "{id}")}, finishNew)},
        FailingStep{
            "profile write, existing", "accounts.saveProxyProfile", 1, true,
            concat({call("credentials.saveSecret", "{ref}"), call("accounts.upsertAccount", "{id}")}, finishExisting)},
        FailingStep{
            "profile write, new", "accounts.saveProxyProfile", 1, false,
            concat({call("accounts.discardUncommittedAccount", "{id}"), call("credentials.deleteSecret", "{ref}")},
                   finishNew)},
        FailingStep{
            "record write, existing", "accounts.upsertAccount", 1, true,
            concat({call("credentials.saveSecret", "{ref}"), call("accounts.upsertAccount", "{id}")}, finishExisting)},
        FailingStep{
            "record write, new", "accounts.upsertAccount", 2, false,
            concat({call("accounts.discardUncommittedAccount", "{id}"), call("credentials.deleteSecret", "{ref}")},
                   finishNew)}),
    [](const ::testing::TestParamInfo<FailingStep>& info) {
      // GoogleTest does not accept spaces or commas in parameter names, so only letters and digits
      // are kept: "route, new" becomes "routenew". Row names must still differ after this. The
      // cast is needed because isalnum is undefined for negative char values.
      std::string name;
      for (char c : info.param.name)
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
      return name;
    });

// A keyring that refuses the secret reaches the windows as the face's error: its reason, and the Secret Service's own
// words; the store's status code stays behind.
TEST_F(SaveTest, KeyringFailuresReachTheWindowsWithTheirReason) {
  const struct {
    std::int32_t status;
    const char* serviceMessage;
    KeyringSaveError::Reason reason;
  } rows[] = {
      {KeychainStatusError::interactionNotAllowed, "Cannot create an item in a locked collection",
       KeyringSaveError::Reason::locked},
      {KeychainStatusError::userCanceled, "", KeyringSaveError::Reason::promptCancelled},
      {KeychainStatusError::notAvailable, "Cannot autolaunch D-Bus without X11 $DISPLAY",
       KeyringSaveError::Reason::other},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.serviceMessage);
    // The first secret a save writes is the trial secret, so the refusal comes before any route or
    // login. The failure is armed anew for each row.
    kit.log->failOn("credentials.saveSecret", KeychainStatusError(row.status, "save", row.serviceMessage));
    const auto error = errorAs<KeyringSaveError>(save(draft("new@example.org", false)));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->reason, row.reason);
    EXPECT_EQ(error->serviceMessage, row.serviceMessage);
    // The text of the error must not carry the status wording either, since what() may be shown to
    // the user.
    EXPECT_EQ(std::string(error->what()).find("keychain status"), std::string::npos);
  }
}

TEST_F(SaveTest, ChecksThatFailBeforeTheTrialLeaveNothing) {
  // Each case pairs a draft builder with a predicate for the error. The builder receives the
  // fixture so that it can start from the ordinary draft and spoil one thing.
  struct Case {
    std::string name;
    std::function<AccountDraft(SaveTest&)> draft;
    std::function<bool(std::exception_ptr)> expected;
  };
  const Uuid goneProfile = Uuid::random();
  const std::vector<Case> cases{
      {"blank password for a new account",
       [](SaveTest& t) {
         auto d = t.draft("n@example.org", false);
         // Whitespace alone counts as blank, because the password is trimmed before it is checked.
         d.password = " \n\t";
         return d;
       },
       [](std::exception_ptr e) {
         auto error = errorAs<PrototypeCoordinatorError>(e);
         return error && error->code() == 3 && std::string(error->what()) == "App Password is required.";
       }},
      {"blank OAuth credential",
       [](SaveTest& t) {
         auto d = t.draft("n@example.org", false);
         d.password = "";
         d.authentication = MailAuthentication::microsoftOAuth("client");
         return d;
       },
       [](std::exception_ptr e) { return errorAs<PrototypeCoordinatorError>(e).has_value(); }},
      {"existing id no longer stored", [](SaveTest& t) { return t.draft("n@example.org", true); },
       [](std::exception_ptr e) { return errorAs<AccountNotFoundError>(e).has_value(); }},
      {"new account whose address another account has", [](SaveTest& t) { return t.draft(" A@Example.ORG ", false); },
       [this](std::exception_ptr e) {
         // In the windows' words: the form offers the account that has the address.
         const auto duplicate = errorAs<DuplicateAccountAddressError>(e);
         // An error of another type leaves the optional empty, and the case then fails without
         // reading the id.
         return duplicate && duplicate->existingID == existing.id;
       }},
      {"profile gone",
       [goneProfile](SaveTest& t) {
         auto d = t.draft("n@example.org", false);
         d.proxySource = AccountProxyDraftSource::proxyProfileReference(goneProfile, "A");
         return d;
       },
       [](std::exception_ptr e) {
         return errorAs<AccountSaveError>(e) == PrototypeCoordinator::SaveError::missingImportedProxyLocation();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The counts below are per case, so entries of the previous case must go first.
    kit.log->clear();
    EXPECT_TRUE(c.expected(save(c.draft(*this))));
    EXPECT_EQ(kit.log->count("accounts.upsertAccount"), 0u);
    // No route was prepared, which shows that the check refused the draft before the trial could
    // touch the network.
    EXPECT_EQ(kit.log->count("runtime.prepareSession"), 0u);
    EXPECT_TRUE(trialSecrets().empty());
    EXPECT_EQ(kit.accounts->storedAccounts(), std::vector<MailAccount>{existing});
    EXPECT_TRUE(state().saveDraftInFlightAccountIDs.empty());
  }
}

TEST_F(SaveTest, WhichAccountADraftChanges) {
  // Undecided drafts update the account found by address and return its id; a stored id is changed even when the
  // draft says it is new.
  Uuid saved;
  // The draft carries a random id, so getting the existing id back proves that the account was
  // found by its address, despite the leading space and the capitals.
  ASSERT_EQ(save(draft(" A@EXAMPLE.org", std::nullopt), &saved), nullptr);
  EXPECT_EQ(saved, existing.id);
  ASSERT_EQ(save(draft("renamed@example.org", false, existing.id), &saved), nullptr);
  EXPECT_EQ(saved, existing.id);
  const auto stored = kit.accounts->storedAccounts();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].emailAddress, "renamed@example.org");
  // An edited address keeps the reference of the first one.
  EXPECT_EQ(stored[0].credentialReference, existing.credentialReference);
}

// A typed password is trimmed, but a stored one must be reused byte for byte. The secret " kept
// secret " has spaces at both ends, so trimming it on the way through would show in the
// comparison.
TEST_F(SaveTest, BlankPasswordOfAnExistingAccountReusesItsStoredSecretAsStored) {
  kit.executor.run([&]() -> asio::awaitable<void> {
    co_await kit.credentials->saveSecret(" kept secret ", existing.credentialReference);
  });
  auto d = existingDraft();
  d.password = "\n";
  ASSERT_EQ(save(d), nullptr);
  EXPECT_EQ(kit.credentials->contents().at(existing.credentialReference), " kept secret ");

  // Unreadable stored secret: nothing to fall back on.
  kit.executor.run(
      [&]() -> asio::awaitable<void> { co_await kit.credentials->deleteSecret(existing.credentialReference); });
  // With the stored secret gone, a blank password is refused with the same error type as for a new
  // account.
  EXPECT_TRUE(errorAs<PrototypeCoordinatorError>(save(d)));
}

TEST_F(SaveTest, NewAccountNeverSharesTheSecretOfAnAccountThatKeepsItsFirstAddressReference) {
  // The existing account was renamed: its secret still lives under "account:a@example.org".
  auto renamed = existing;
  renamed.emailAddress = "b@example.org";
  struct Case {
    std::string name;
    std::function<void(SaveTest&)> arrange;
  };
  const std::vector<Case> cases{
      {"stored account", [renamed](SaveTest& t) { t.kit.accounts->seedAccount(renamed); }},
      {"removed account",
       [](SaveTest& t) {
         // Removing an account, unlike deleting it, keeps its secret, so the reference is still
         // taken although no stored account uses it.
         t.kit.executor.run([&]() -> asio::awaitable<void> { co_await t.coordinator->removeAccount(t.existing.id); });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange(*this);
    Uuid saved;
    const auto d = draft("a@example.org", false);
    ASSERT_EQ(save(d, &saved), nullptr);
    // Looked up by id because the new account's position depends on whether the old one is still
    // stored.
    std::optional<MailAccount> added;
    for (const auto& stored : kit.accounts->storedAccounts())
      if (stored.id == saved) added = stored;
    ASSERT_TRUE(added);
    EXPECT_TRUE(added->credentialReference.starts_with("account:a@example.org:")) << added->credentialReference;
    EXPECT_EQ(kit.credentials->contents().at(existing.credentialReference), "old-secret");
    EXPECT_EQ(kit.credentials->contents().at(added->credentialReference), "new-secret");
    // Deleting the new account leaves the other one's secret alone.
    kit.executor.run([&]() -> asio::awaitable<void> { co_await coordinator->deleteAccount(saved); });
    // This also ends the case with the address free again; the next case adds a new account under
    // the same address and would otherwise be refused as a duplicate.
    EXPECT_EQ(kit.credentials->contents().at(existing.credentialReference), "old-secret");
  }
}

// Both saves use the same draft and therefore the same id. The first fails after the record was
// inserted, so its undo has to remove the record without marking the id as deleted, or the second
// save could not succeed.
TEST_F(SaveTest, RetryOfANewAccountWhoseSyncFailedIsNotTreatedAsDeleted) {
  const auto d = draft("new@example.org", false);
  kit.log->failOn("sync.syncInbox", InjectedFailure());
  ASSERT_TRUE(errorAs<InjectedFailure>(save(d)));
  EXPECT_FALSE(kit.accounts->tombstones().contains(d.accountID));
  Uuid saved;
  ASSERT_EQ(save(d, &saved), nullptr);
  EXPECT_EQ(saved, d.accountID);
  EXPECT_FALSE(kit.accounts->tombstones().contains(d.accountID));
}

TEST_F(SaveTest, ProfileChangedDuringTheTrialIsNotReverted) {
  // The hook runs during the INBOX sync, after the save has first read the profile and before it
  // writes it. Writing back the earlier copy would undo both the new name and the switch to node
  // B.
  kit.sync->setSyncInboxHook([this](Uuid) -> asio::awaitable<void> {
    auto changed = clashProfile(profileID, "B");
    changed.name = "Renamed";
    kit.accounts->seedProfile(changed);
    co_return;
  });
  ASSERT_EQ(save(existingDraft()), nullptr);
  EXPECT_EQ(kit.accounts->storedProfile(profileID)->activeNodeName, "B");
  EXPECT_EQ(kit.accounts->storedProfile(profileID)->name, "Renamed");
}

TEST_F(SaveTest, SettlingFollowsTheAccountsNode) {
  // Node not active: stored, then its route and session are closed and no watch runs.
  auto d = existingDraft();
  // The profile's active node is A, so an account bound to B may be stored but must not stay
  // connected.
  d.proxySource = AccountProxyDraftSource::proxyProfileReference(profileID, "B");
  ASSERT_EQ(save(d), nullptr);
  expectCalls(callsAfter(call("accounts.upsertAccount", existing.id.text())),
              {call("accounts.loadProxyProfile", profileID.text()),
               call("credentials.deleteSecret", "validate:" + existing.credentialReference + ":*"),
               call("runtime.stopSession", existing.id.text()), call("client.disconnect", existing.id.text())});
  // The save itself succeeded; a watch is kept only for an account whose route is in use.
  EXPECT_TRUE(state().watchedAccountIDs.empty());

  // A direct draft drops the binding and gets the watch back.
  d.proxySource = AccountProxyDraftSource::direct();
  ASSERT_EQ(save(d), nullptr);
  EXPECT_FALSE(kit.accounts->storedAccounts()[0].proxyBinding);
  // Without a binding there is no active node to compare with, so the watch starts again.
  EXPECT_EQ(state().watchedAccountIDs, std::set<Uuid>{existing.id});
}

TEST_F(SaveTest, OAuthAccountReconnectsWithTheSavedAccountAndAFailedReconnectStillSaves) {
  auto d = existingDraft();
  d.authentication = MailAuthentication::microsoftOAuth("client");
  // The first connect is the trial login and must pass. The second is the reconnect after the
  // record was written, and its failure comes too late to undo the save.
  kit.log->failOn("client.connect", InjectedFailure(), 2);
  ASSERT_EQ(save(d), nullptr);
  // The trial secret is deleted after the reconnect attempt, even though that attempt fails.
  expectCalls(callsAfter(call("accounts.upsertAccount", existing.id.text())),
              {call("accounts.loadProxyProfile", profileID.text()), call("client.disconnect", existing.id.text()),
               call("runtime.runtimeEpoch", existing.id.text()), call("client.connect", existing.id.text() + ",*"),
               call("credentials.deleteSecret", "validate:" + existing.credentialReference + ":*")});
  // The watch is registered in spite of the failed reconnect.
  EXPECT_EQ(state().watchedAccountIDs, std::set<Uuid>{existing.id});
}

TEST_F(SaveTest, SaveRacingADeletionOfTheSameAccountDoesNotBringItBack) {
  NotificationSpy spy;
  // The deletion runs inside the save's INBOX sync, when the trial login is done but neither the
  // real secret nor the record has been written. The save then resumes with an operation from the
  // generation before the deletion.
  kit.sync->setSyncInboxHook([this](Uuid id) -> asio::awaitable<void> {
    kit.sync->setSyncInboxHook(nullptr);
    co_await coordinator->deleteAccount(id);
  });
  // The deletion ran to its end during the trial: the save's operation is stale.
  EXPECT_EQ(errorAs<AccountOperationRegistryError>(save(existingDraft())),
            AccountOperationRegistryError::staleGeneration(1, 0));
  // Both notifications come from the deletion; the refused save must add none of its own.
  EXPECT_EQ(spy.names(), (std::vector<std::string>{std::string(accountsDidUpdateNotification),
                                                   std::string(accountDidDeleteNotification)}));

  EXPECT_TRUE(kit.accounts->storedAccounts().empty());
  EXPECT_FALSE(kit.credentials->contents().contains(existing.credentialReference));
  EXPECT_TRUE(trialSecrets().empty());
  // The fixture's own write of this secret was cleared from the log, so zero means that the save
  // stopped before its commit. An absent secret alone would not show this, since it could have
  // been written and then deleted.
  EXPECT_EQ(kit.log->count("credentials.saveSecret(" + existing.credentialReference + ")"), 0u);
  const auto s = state();
  EXPECT_TRUE(s.watchedAccountIDs.empty());
  EXPECT_TRUE(s.saveDraftInFlightAccountIDs.empty());
  EXPECT_FALSE(kit.client->session(existing.id));
  EXPECT_FALSE(kit.runtime->hasSession(existing.id));
}

TEST_F(SaveTest, SaveOfAnAccountBeingDeletedIsRefusedBeforeItsTrial) {
  // The deletion is begun but not finished, so the registry still holds the account as deleting.
  // Unlike in the race above, the save must fail before it prepares a route or leaves a trial
  // secret.
  kit.registry->beginDeletion(existing.id);
  const auto error = save(existingDraft());
  EXPECT_EQ(errorAs<AccountOperationRegistryError>(error), AccountOperationRegistryError::accountDeleting(existing.id));
  EXPECT_EQ(kit.log->count("runtime.prepareSession"), 0u);
  EXPECT_TRUE(trialSecrets().empty());
  EXPECT_TRUE(state().saveDraftInFlightAccountIDs.empty());
}

}  // namespace
}  // namespace tolvanic
