#include "ui/proxies/proxy_profile_list_view_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "async/manual_clock.h"
#include "coordinator_faces/coordinator_notification_names.h"
#include "ui/proxies/proxy_profiles_update_observer.h"
#include "ui/support/qt_test_app.h"
#include "scripted_proxy_coordinator.h"

namespace tolvanic::proxies_test {
namespace {

using Calls = std::vector<std::string>;

// Leaves the node list and the download time unset; a test that depends on either sets it on the
// returned profile.
ProxyProfile subscription(std::string name, std::string url) {
  ProxyProfile profile;
  profile.id = Uuid::random();
  profile.name = std::move(name);
  profile.source = ProxySource::clashSubscription(std::move(url));
  return profile;
}

// The reference goes into the record as given and no secret is stored for it, so a test can build
// a record whose reference matches nothing in the credential store.
ProxyProfile manualNode(std::string name, std::optional<std::string> reference) {
  ProxyProfile profile;
  profile.id = Uuid::random();
  profile.name = std::move(name);
  profile.source = ProxySource::manual({"127.0.0.1", 1080, ProxyTransportKind::socks5, std::nullopt, reference});
  return profile;
}

ProxyProfile clashFile(std::string name) {
  ProxyProfile profile;
  profile.id = Uuid::random();
  profile.name = std::move(name);
  // The copy's path is built from the profile's id, so the id has to be set first. Deleting an
  // imported profile is later expected to remove a file named after the id in the same way.
  profile.source = ProxySource::clashFile("/copies/" + profile.id.text() + ".yaml");
  // Starts with a node that a reload must replace, so a reload that did nothing would be noticed.
  profile.availableNodes = {{"old", "ss"}};
  return profile;
}

class ProxyProfileListTest : public ::testing::Test {
 protected:
  ProxyProfileListTest() { qtTestApp(); }

  // Takes the operation by value: a coroutine lambda keeps its captures in the closure, and this
  // copy lives until runOperation returns. Operations that yield a value are wrapped in a co_await
  // so that they fit awaitable<void>. A failed ASSERT here leaves only this helper; the calling
  // test goes on.
  void run(std::function<asio::awaitable<void>(ProxyProfileListViewModel&)> operation) {
    ASSERT_TRUE(runOperation(model, operation));
  }

  void load() {
    run([](auto& m) { return m.loadProfiles(); });
  }
  std::optional<std::string> error() const { return model.errorMessage(); }
  // Records a failure unless exactly one secret is stored, so callers also use it to prove that no
  // second password was left behind. The empty case returns "" instead of reading begin() of an
  // empty map.
  std::string onlyReference() const {
    EXPECT_EQ(coordinator->credentials().secrets.size(), 1u);
    return coordinator->credentials().secrets.empty() ? "" : coordinator->credentials().secrets.begin()->first;
  }

  // Declaration order matters: the later initialisers use the earlier members, and the model,
  // declared last, is destroyed before the executor, clock and scripted parts it was given.
  GuiExecutorContext gui;
  ManualClock clock;
  std::shared_ptr<CallScript> script = std::make_shared<CallScript>();
  std::shared_ptr<ScriptedProxyCoordinator> coordinator = std::make_shared<ScriptedProxyCoordinator>(script);
  ScriptedSources sources{script, *coordinator};
  // The same downloader and importer objects the model reaches through sources.access, kept here
  // so that tests can set their answers and inspect them.
  std::shared_ptr<ScriptedDownloader> downloader = sources.downloader;
  std::shared_ptr<ScriptedImporter> importer = sources.importer;
  // Time comes from the manual clock, so a stored download time can be compared exactly with
  // clock.now().
  ProxyProfileListViewModel model{coordinator, sources.access, clock.nowFunction(), gui.executor()};
};

// --- what each failure shows, and what survives it ---------------------------------------------------------------

struct FailureCase {
  // Also becomes the test's name suffix, so it has to be unique and made of letters, digits or
  // underscores, as GoogleTest requires.
  std::string name;
  std::vector<std::string> failing;  // operations armed to fail
  // Receives the seeded profile for the cases that refresh, update or delete it; the cases that
  // add something ignore it.
  std::function<asio::awaitable<void>(ProxyProfileListViewModel&, const ProxyProfile& stored)> operation;
  // nullopt means that the operation must end without a message.
  std::optional<std::string> shown;
  std::size_t storedAfter;  // profiles in the store afterwards (one was stored before)
};

class ProxyProfileListFailures : public ProxyProfileListTest, public ::testing::WithParamInterface<FailureCase> {};

// Runs one row of the table: one profile is seeded and loaded, the row's calls are armed to fail,
// the operation runs, and then the message, the busy flag, the store and the credentials are
// checked together.
TEST_P(ProxyProfileListFailures, ShowTheirTextAndKeepWhatWasStored) {
  const auto& c = GetParam();
  auto stored = subscription("Stored", "https://sub.example.org/a");
  stored.availableNodes = {{"HK-01", "ss"}};
  coordinator->seed(stored);
  // Offers a different node from the stored HK-01, so a failed refresh that still replaced the
  // nodes would leave a profile that differs from `stored`.
  downloader->nodes = {{"JP-01", "vmess"}};
  load();
  // Armed only after the first load. Otherwise the loadFails row would begin with an empty list
  // and could not show that a failed reload keeps the old one.
  for (const auto& name : c.failing) script->fail(name);
  QSignalSpy downloading(&model, &ProxyProfileListViewModel::isDownloadingChanged);
  run([&](auto& m) { return c.operation(m, stored); });

  EXPECT_EQ(error(), c.shown);
  EXPECT_FALSE(model.isDownloading());
  // Catches both a lost record and an unwanted one: with one profile seeded, a failed import must
  // leave 1, while an add that survives its failed download must leave 2.
  EXPECT_EQ(coordinator->profiles.size(), c.storedAfter);
  // The list as last loaded still holds the stored profile.
  EXPECT_TRUE(
      std::any_of(model.profiles().begin(), model.profiles().end(), [&](const auto& p) { return p == stored; }));
  // This bites in the manualSaveFails row: the password is stored before the record, so when the
  // record cannot be saved the password has to be taken out again.
  EXPECT_TRUE(coordinator->credentials().secrets.empty()) << "a password outlived a failed save";
}

// A count of 2 marks the rows where the new subscription is saved all the same: its download
// failed, or its address is not a URL, which raises no message. In the other rows the seeded
// profile stays the only one, even in deleteFails, where the record must survive.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyProfileListFailures,
    ::testing::Values(
        FailureCase{"loadFails",
                    {"loadProxyProfiles"},
                    [](auto& m, auto&) { return m.loadProfiles(); },
                    "Failed to load proxy profiles.",
                    1},
        FailureCase{"addSubscriptionDownloadFails",
                    {"downloadNodes"},
                    [](auto& m, auto&) -> asio::awaitable<void> {
                      co_await m.addSubscription("New", "https://sub.example.org/b");
                    },
                    "Failed to download subscription. Saved with no nodes — use Refresh to retry.",
                    2},
        FailureCase{"addSubscriptionSaveFails",
                    {"downloadNodes", "saveProxyProfile"},
                    [](auto& m, auto&) -> asio::awaitable<void> {
                      // Both the download and the save fail here. The save's message has to win,
                      // since the download's text would claim that the profile was saved.
                      co_await m.addSubscription("New", "https://sub.example.org/b");
                    },
                    "Failed to save profile.",
                    1},
        FailureCase{"addSubscriptionNotAURL",
                    {},
                    [](auto& m, auto&) -> asio::awaitable<void> { co_await m.addSubscription("New", "not a url"); },
                    std::nullopt,
                    2},
        FailureCase{"importSaveFails",
                    {"saveProxyProfile"},
                    [](auto& m, auto&) -> asio::awaitable<void> { co_await m.importClashFile("F", "/p/f.yaml"); },
                    "Failed to save profile.",
                    1},
        FailureCase{
            "manualPasswordStoreFails",
            {"credentials.saveSecret"},
            [](auto& m, auto&) -> asio::awaitable<void> { co_await m.addManualNode("M", "h", 1080, "u", "secret"); },
            "Failed to store node credentials in Keychain.",
            1},
        FailureCase{
            "manualSaveFails",
            {"saveProxyProfile"},
            [](auto& m, auto&) -> asio::awaitable<void> { co_await m.addManualNode("M", "h", 1080, "u", "secret"); },
            "Failed to save profile.",
            1},
        FailureCase{"refreshDownloadFails",
                    {"downloadNodes"},
                    [](auto& m, auto& p) { return m.refreshSubscription(p); },
                    "Failed to refresh subscription.",
                    1},
        FailureCase{"refreshSaveFails",
                    {"saveProxyProfile"},
                    [](auto& m, auto& p) { return m.refreshSubscription(p); },
                    "Failed to refresh subscription.",
                    1},
        FailureCase{"updateFails",
                    {"saveProxyProfile"},
                    [](auto& m, auto& p) { return m.updateProfile(p, std::nullopt); },
                    "Failed to update profile.",
                    1},
        FailureCase{"deleteFails",
                    {"deleteProxyProfile"},
                    [](auto& m, auto& p) { return m.deleteProfile(p.id); },
                    "Failed to delete profile.",
                    1}),
    [](const auto& info) { return info.param.name; });

// A list beyond the node cap says so, for a new subscription and a refresh alike, rather than a retry that cannot
// help; a Clash file says it in its own words. Nothing of the list is stored.
TEST_F(ProxyProfileListTest, AListBeyondTheNodeCapSaysSoAndStoresNoneOfIt) {
  // Arms the specific limit error instead of a plain failure, since the model words it
  // differently. It stays armed for the refresh further down.
  script->failures["downloadNodes"] = std::make_exception_ptr(ProxyNodeLimitError());
  run([](auto& m) -> asio::awaitable<void> { co_await m.addSubscription("Huge", "https://sub.example.org/h"); });
  // Built from the constant, so the expected text follows a change of the cap.
  const std::string cap = "The subscription lists more than " + std::to_string(kMaxProxyNodesPerProfile) +
                          " proxy nodes, more than one profile can hold.";
  EXPECT_EQ(error(), cap + " Saved with no nodes.");
  ASSERT_EQ(model.profiles().size(), 1u);
  EXPECT_TRUE(model.profiles()[0].availableNodes.empty());
  run([&](auto& m) { return m.refreshSubscription(m.profiles()[0]); });
  // Both operations share the cap sentence: adding puts its outcome after it, refreshing puts its
  // own failure before it.
  EXPECT_EQ(error(), "Failed to refresh subscription. " + cap);
  EXPECT_TRUE(model.profiles()[0].availableNodes.empty());

  script->failures["importFile"] = std::make_exception_ptr(ProxyNodeLimitError());
  run([](auto& m) -> asio::awaitable<void> { co_await m.importClashFile("Huge file", "/p/huge.yaml"); });
  EXPECT_EQ(error(), "The configuration file lists more than " + std::to_string(kMaxProxyNodesPerProfile) +
                         " proxy nodes, more than one profile can hold.");
  // Still only the subscription: an import that hits the cap saves no profile, whereas an added
  // subscription is kept without nodes.
  EXPECT_EQ(model.profiles().size(), 1u);
}

TEST_F(ProxyProfileListTest, NoticesComeAfterTheReloadAndIsDownloadingFramesEachDownload) {
  downloader->nodes = {};
  QSignalSpy downloading(&model, &ProxyProfileListViewModel::isDownloadingChanged);
  run([](auto& m) -> asio::awaitable<void> { co_await m.addSubscription("Empty", "https://sub.example.org/e"); });
  EXPECT_EQ(error(), std::nullopt);  // an empty download adds the profile without a message
  ASSERT_EQ(model.profiles().size(), 1u);
  // An empty answer still counts as a completed download, so the time is recorded.
  EXPECT_EQ(model.profiles()[0].lastSubscriptionUpdatedAt, Timestamp::fromSystemClock(clock.now()));
  // One change when the download begins and one when it ends. The refresh below adds two more,
  // which gives 4.
  EXPECT_EQ(downloading.count(), 2);

  run([&](auto& m) { return m.refreshSubscription(m.profiles()[0]); });
  // The same empty answer that passed silently for a new subscription is reported on a refresh.
  EXPECT_EQ(error(), "No proxy nodes found in this subscription.");
  EXPECT_EQ(downloading.count(), 4);

  // A URL that does not parse: nothing happens but the read of the stored address, not even the busy flag.
  auto broken = subscription("Broken", "not a url");
  coordinator->seed(broken);
  // Drops the calls logged so far, so the comparison below sees only what the refresh of the
  // broken profile does.
  script->take();
  run([&](auto& m) { return m.refreshSubscription(broken); });
  EXPECT_EQ(script->take(), (Calls{"loadProxyProfiles()"}));
  EXPECT_EQ(downloading.count(), 4);
  std::erase_if(coordinator->profiles, [&](const auto& p) { return p.id == broken.id; });

  // A Clash file or manual profile is not a subscription, and the other way round.
  run([&](auto& m) { return m.refreshSubscription(clashFile("F")); });
  run([&](auto& m) { return m.reloadClashFile(m.profiles()[0]); });
  // Both calls have to return before they reach the coordinator, the downloader or the importer,
  // so the log that was emptied above stays empty.
  EXPECT_TRUE(script->take().empty());
}

TEST_F(ProxyProfileListTest, ImportReturnsTheIdOnlyAfterTheReloadAndRemovesTheCopyOnlyWhenTheRecordIsGone) {
  std::optional<Uuid> id;
  run([&](auto& m) -> asio::awaitable<void> { id = co_await m.importClashFile("nodes", "/picked/nodes.yml"); });
  ASSERT_TRUE(id);
  // The file is imported first, since the record has to point at the copy, and the reload comes
  // last. That is why the returned id can be looked up in the list as soon as the operation ends.
  EXPECT_EQ(script->take(), (Calls{"importFile(nodes.yml)", "saveProxyProfile(nodes)", "loadProxyProfiles()"}));
  // A picked file may be huge or slow to read: never on the GUI thread.
  ASSERT_TRUE(importer->importedOn);
  EXPECT_NE(*importer->importedOn, std::this_thread::get_id());
  ASSERT_EQ(model.profiles().size(), 1u);
  EXPECT_EQ(model.profiles()[0].id, *id);

  script->fail("deleteProxyProfile");
  run([&](auto& m) { return m.deleteProfile(*id); });
  // The delete was tried and nothing followed it: while the record still exists it needs its file,
  // so the copy is not removed.
  EXPECT_EQ(script->take(), (Calls{"deleteProxyProfile(" + id->text() + ")"}));
  // The failure stays armed until it is cleared; without this the second delete would fail as
  // well.
  script->failures.clear();
  run([&](auto& m) { return m.deleteProfile(*id); });
  // The copy goes only after the record. The other order could leave a stored profile that points
  // at a missing file if the record's delete then failed.
  EXPECT_EQ(script->take(), (Calls{"deleteProxyProfile(" + id->text() + ")",
                                   "removeImportedFile(" + id->text() + ".yaml)", "loadProxyProfiles()"}));
  EXPECT_TRUE(model.profiles().empty());
}

// --- the password lifecycle --------------------------------------------------------------------------------------

TEST_F(ProxyProfileListTest, ANewNodeStoresItsPasswordUnderAFreshReference) {
  run([](auto& m) -> asio::awaitable<void> {
    co_await m.addManualNode("With", "proxy.example.org", 1080, "", "s3cret");
  });
  const auto reference = onlyReference();
  // The prefix "proxy-profile:" has 14 characters and the text form of a UUID has 36, which gives
  // 50.
  EXPECT_EQ(reference.size(), 50u);
  EXPECT_TRUE(reference.starts_with("proxy-profile:"));
  EXPECT_EQ(coordinator->credentials().secrets.at(reference), "s3cret");
  ASSERT_EQ(model.profiles().size(), 1u);
  const auto* settings = model.profiles()[0].source.manualSettings();
  ASSERT_NE(settings, nullptr);
  // The record carries the key under which the password was stored, not the password.
  EXPECT_EQ(settings->passwordReference, reference);
  EXPECT_EQ(settings->username, std::nullopt);                     // empty user name saved as none
  EXPECT_NE(reference.substr(14), model.profiles()[0].id.text());  // not derived from the profile

  run([](auto& m) -> asio::awaitable<void> {
    co_await m.addManualNode("Without", "proxy.example.org", 1080, "u", "");
  });
  // An empty password stores no secret: the count stays at the one from the first node, and the
  // new record has no reference.
  EXPECT_EQ(coordinator->credentials().secrets.size(), 1u);
  EXPECT_EQ(model.profiles()[1].source.manualSettings()->passwordReference, std::nullopt);
}

TEST_F(ProxyProfileListTest, EditingANodeReplacesItsPasswordOnlyWhenOneIsTypedAndOnlyAfterTheSave) {
  run([](auto& m) -> asio::awaitable<void> { co_await m.addManualNode("Node", "h", 1080, "u", "first"); });
  const auto first = onlyReference();
  // This copy names the first reference and is reused for the later edits, so it grows older than
  // the stored record as the test goes on.
  auto edited = model.profiles()[0];
  edited.name = "Node renamed";

  // No password typed: the reference stays, nothing is stored or removed.
  script->take();
  run([&](auto& m) { return m.updateProfile(edited, std::nullopt); });
  // The update reads the store before it saves, because the edit is merged onto the stored record,
  // and reads again afterwards to refresh the list.
  EXPECT_EQ(script->take(), (Calls{"loadProxyProfiles()", "saveProxyProfile(Node renamed)", "loadProxyProfiles()"}));
  EXPECT_EQ(model.profiles()[0].source.manualSettings()->passwordReference, first);

  // A failed save keeps the old password and drops the new one.
  script->fail("saveProxyProfile");
  run([&](auto& m) { return m.updateProfile(edited, "second"); });
  // The helper also checks that a single secret is left, so this proves that "second" was removed
  // after the failed save.
  EXPECT_EQ(onlyReference(), first);
  EXPECT_EQ(coordinator->credentials().secrets.at(first), "first");
  script->failures.clear();

  // A successful one stores the new password under a new reference, then removes the old.
  script->take();
  run([&](auto& m) { return m.updateProfile(edited, "third"); });
  const auto third = onlyReference();
  EXPECT_NE(third, first);
  EXPECT_EQ(coordinator->credentials().secrets.at(third), "third");
  // The order keeps the record usable at each step: the new secret exists before a record names
  // it, and the old one is deleted only once no stored record refers to it. A failure in between
  // leaves the previous password in force.
  EXPECT_EQ(script->take(),
            (Calls{"credentials.saveSecret(" + third + ")", "loadProxyProfiles()", "saveProxyProfile(Node renamed)",
                   "credentials.deleteSecret(" + first + ")", "loadProxyProfiles()"}));
  // The typed password never reaches the stored record.
  EXPECT_EQ(coordinator->stored(edited.id)->source.manualSettings()->passwordReference, third);

  // An edit built from a copy older than that save (it names the removed reference) keeps the password stored now.
  edited.source = ProxySource::manual({"other.example.org", 1080, ProxyTransportKind::socks5, "u", first});
  // With no password typed, the host comes from the edit but the reference comes from the stored
  // record. Taking both from the edit would bring back `first`, whose secret is already gone.
  run([&](auto& m) { return m.updateProfile(edited, std::nullopt); });
  EXPECT_EQ(coordinator->stored(edited.id)->source.manualSettings()->host, "other.example.org");
  EXPECT_EQ(coordinator->stored(edited.id)->source.manualSettings()->passwordReference, third);
  EXPECT_EQ(onlyReference(), third);

  // Deleting the node removes its password after the record.
  script->take();
  run([&](auto& m) { return m.deleteProfile(edited.id); });
  EXPECT_EQ(script->take(), (Calls{"deleteProxyProfile(" + edited.id.text() + ")",
                                   "credentials.deleteSecret(" + third + ")", "loadProxyProfiles()"}));
}

TEST_F(ProxyProfileListTest, AReferenceWithoutThePrefixNeverReachesTheCredentialStore) {
  // Two records cover the two paths that would normally delete a secret: `legacy` gets a new
  // password, `other` is deleted.
  auto legacy = manualNode("Legacy", "typed-long-ago");
  auto other = manualNode("Other", "typed-long-ago");
  coordinator->seed(legacy);
  coordinator->seed(other);
  load();
  script->take();
  run([&](auto& m) { return m.updateProfile(legacy, "proxy-profile:looks-like-a-reference"); });
  run([&](auto& m) { return m.deleteProfile(other.id); });
  // Replacing and deleting would each remove the old secret, but "typed-long-ago" does not begin
  // with "proxy-profile:", so it must not be passed on as a key.
  for (const auto& call : script->take()) EXPECT_FALSE(call.starts_with("credentials.deleteSecret")) << call;
  // A typed password that looks like a reference is still stored as a password, never kept in the record.
  const auto reference = onlyReference();
  EXPECT_EQ(coordinator->credentials().secrets.at(reference), "proxy-profile:looks-like-a-reference");
  EXPECT_EQ(coordinator->stored(legacy.id)->source.manualSettings()->passwordReference, reference);
}

// --- edits are merged onto the latest stored copy ----------------------------------------------------------------

TEST_F(ProxyProfileListTest, AnEditKeepsTheScheduleAndActiveNodeStoredMeanwhile) {
  auto profile = subscription("Sub", "https://sub.example.org/s");
  profile.availableNodes = {{"HK-01", "ss"}, {"JP-01", "ss"}};
  profile.lastSubscriptionUpdatedAt = Timestamp::fromReferenceSeconds(1000);
  coordinator->seed(profile);
  load();
  auto shown = model.profiles()[0];  // the window's copy

  // The rotation popover stores a schedule behind the window's back.
  auto rotated = profile;
  rotated.rotationInterval = 1800;
  rotated.activeNodeName = "JP-01";
  // Written straight to the store without telling the model, so `shown` still has neither the
  // interval nor the active node.
  coordinator->seed(rotated);

  shown.name = "Sub renamed";
  // The edit contributes the name. Saving `shown` as a whole would wipe the 1800 second schedule
  // and the active node JP-01.
  run([&](auto& m) { return m.updateProfile(shown, std::nullopt); });
  auto stored = *coordinator->stored(profile.id);
  EXPECT_EQ(stored.name, "Sub renamed");
  EXPECT_EQ(stored.rotationInterval, 1800);
  EXPECT_EQ(stored.activeNodeName, "JP-01");
  EXPECT_EQ(stored.lastSubscriptionUpdatedAt, profile.lastSubscriptionUpdatedAt);

  // A changed address drops the download time; a refresh keeps the schedule too.
  shown.source = ProxySource::clashSubscription("https://sub.example.org/t");
  // The caller clears the time along with the address, and the merge has to accept the cleared
  // value instead of restoring the stored one.
  shown.lastSubscriptionUpdatedAt.reset();
  run([&](auto& m) { return m.updateProfile(shown, std::nullopt); });
  EXPECT_EQ(coordinator->stored(profile.id)->lastSubscriptionUpdatedAt, std::nullopt);
  downloader->nodes = {{"SG-01", "trojan"}};
  // `shown` still lacks the schedule, so finding 1800 afterwards proves that a refresh, too,
  // writes onto the stored record and not onto the copy it was handed.
  run([&](auto& m) { return m.refreshSubscription(shown); });
  stored = *coordinator->stored(profile.id);
  EXPECT_EQ(stored.availableNodes, downloader->nodes);
  EXPECT_EQ(stored.rotationInterval, 1800);
  EXPECT_EQ(stored.activeNodeName, "JP-01");  // kept though the new list lacks it
  EXPECT_EQ(error(), std::nullopt);

  // Deleted while refreshing: nothing is stored again.
  script->hooks["downloadNodes"] = [&] { coordinator->profiles.clear(); };
  run([&](auto& m) { return m.refreshSubscription(shown); });
  // Saving without looking again would bring the deleted profile back.
  EXPECT_TRUE(coordinator->profiles.empty());
  EXPECT_EQ(error(), "Failed to refresh subscription.");
}

TEST_F(ProxyProfileListTest, ReloadingAFileReadsItsNodesAgain) {
  auto file = clashFile("File");
  coordinator->seed(file);
  load();
  importer->nodes = {{"A", "ss"}, {"B", "vmess"}};
  // The argument still lists the node "old"; the stored record must end up with the two nodes the
  // importer now returns.
  run([&](auto& m) { return m.reloadClashFile(file); });
  EXPECT_EQ(coordinator->stored(file.id)->availableNodes, importer->nodes);
  EXPECT_EQ(error(), std::nullopt);
  script->fail("loadNodes", "The configuration file is not valid UTF-8 text.");
  run([&](auto& m) { return m.reloadClashFile(file); });
  // Unlike the fixed texts for downloads and saves, a failed file reload adds the importer's own
  // reason after its prefix.
  EXPECT_EQ(error(), "Failed to reload configuration file: The configuration file is not valid UTF-8 text.");
  EXPECT_FALSE(model.isDownloading());
}

TEST_F(ProxyProfileListTest, AnEqualValueChangesNothingOnScreen) {
  coordinator->seed(subscription("A", "https://a.example.org/"));
  // The spies are attached before the first load, so the change from an empty list to one profile
  // is counted.
  QSignalSpy profiles(&model, &ProxyProfileListViewModel::profilesChanged);
  QSignalSpy errors(&model, &ProxyProfileListViewModel::errorMessageChanged);
  load();
  load();
  // The first load changes the list; the second reads an equal one and must not signal again.
  EXPECT_EQ(profiles.count(), 1);
  // No message was set before, so a successful load has nothing to clear and stays silent.
  EXPECT_EQ(errors.count(), 0);
  model.setErrorMessage("x");
  model.setErrorMessage("x");
  EXPECT_EQ(errors.count(), 1);
}

TEST_F(ProxyProfileListTest, ARefreshPostedFromAnotherThreadReloadsOnTheGuiThread) {
  auto center = NotificationCenter::make();
  // Declared after the notification center and destroyed before it; both the center and the model
  // have to outlive the observer.
  ProxyProfilesUpdateObserver observer(&model, *center);
  coordinator->seed(subscription("Refreshed", "https://a.example.org/"));
  std::thread poster([&] { center->post(std::string(didUpdateProxyProfilesNotification)); });
  // The post has finished by now, yet this thread has run no events, so a reload can at most be
  // waiting in the queue.
  poster.join();
  EXPECT_TRUE(model.profiles().empty());  // nothing ran on the poster's thread
  // Running the event loop lets the waiting reload through.
  ASSERT_TRUE(runEventsUntil([&] { return !model.profiles().empty(); }));
  EXPECT_EQ(model.profiles()[0].name, "Refreshed");
}

}  // namespace
}  // namespace tolvanic::proxies_test
