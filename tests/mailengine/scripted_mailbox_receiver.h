/*
 * Replaces a mail receiver in tests without any network: commands pass through `command`, which
 * logs the text and may throw or cancel, and then return values scripted in the public fields. A
 * test fills those fields first, runs the code that uses the receiver, and reads the log with
 * takeCalls. Connecting, disconnecting, isConnected and discovery bypass the log and so cannot be
 * made to fail. The mutex guards the log alone, so the other fields should change only while no
 * command is running.
 */
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "async/cancellation.h"
#include "mailengine/any_mail_receiving.h"
#include "mailproto/imap_error.h"

namespace tolvanic {

// A receiver over one scripted mailbox: SELECT reports `status`, SEARCH answers `window`, a summary fetch returns
// the `stored` summaries of the UIDs asked for (plus `alsoReturned`), keyed as the real receiver keys them.
// Every command is logged ("select INBOX", "search", "fetch 3 1-3", "body 7", "mutate INBOX 7 archive"); a command
// whose log text starts with `failOn` throws an IMAP failure instead, and one starting with `cancelAfter` cancels
// `cancelling` once it has run.
class ScriptedMailboxReceiver : public MailboxSnapshotCommanding {
 public:
  // Summaries are kept by UID alone, so storing the same UID again replaces the earlier one even
  // when the path differs.
  void store(std::uint32_t uid, double receivedAtSeconds, std::string path = "INBOX") {
    MessageSummary summary;
    summary.key = MessageSummary::legacyKey(std::move(path), uid);
    summary.subject = "Message " + std::to_string(uid);
    summary.receivedAt = Timestamp::fromReferenceSeconds(receivedAtSeconds);
    stored[uid] = summary;
  }

  std::vector<std::string> takeCalls() {
    std::lock_guard lock(mutex);
    // Empties the log as it is read, so the next call returns only the commands issued since.
    return std::exchange(calls, {});
  }

  asio::awaitable<void> connect(MailAccount, CancellationToken) override { co_return; }
  asio::awaitable<void> disconnect() override { co_return; }
  asio::awaitable<bool> isConnected() override { co_return true; }
  asio::awaitable<MailboxDiscoveryResult> discoverMailboxes(Uuid accountID, CancellationToken) override {
    MailboxDiscoveryResult result;
    result.accountID = accountID;
    co_return result;
  }

  asio::awaitable<InboxSelectStatus> selectMailboxStatus(std::string path, CancellationToken) override {
    command("select " + path);
    co_return status;
  }
  asio::awaitable<std::vector<MessageSummary>> fetchMailboxSummaries(std::string path, Timestamp,
                                                                     CancellationToken) override {
    command("summaries " + path);
    co_return std::vector<MessageSummary>{};
  }
  asio::awaitable<std::vector<MessageSummary>> fetchMailboxSummariesAfterUID(std::string path, std::uint32_t,
                                                                             std::uint32_t,
                                                                             CancellationToken) override {
    command("summaries after " + path);
    co_return std::vector<MessageSummary>{};
  }
  asio::awaitable<FetchedMessageBodies> fetchMessageBody(std::string path, std::uint32_t uid,
                                                         CancellationToken) override {
    // Logged as two commands, so `failOn` can break either the select or the body fetch.
    // fetchMessageBodyForUID logs only the second.
    command("select " + path);
    command("body " + std::to_string(uid));
    co_return bodies;
  }
  asio::awaitable<std::string> resolveSentMailboxPath(CancellationToken) override {
    command("resolve sent");
    co_return "Sent";
  }
  asio::awaitable<MailboxWatchEvents> watchInbox(CancellationToken) override {
    command("watch");
    co_return MailboxWatchEvents(std::make_shared<MailboxWatchChannel>(nullptr));
  }
  asio::awaitable<void> stopWatchingInbox() override {
    command("stop watch");
    co_return;
  }
  asio::awaitable<void> mutateMessage(std::string path, std::uint32_t uid, MessageMutation mutation,
                                      std::optional<std::string> destination, CancellationToken) override {
    command("mutate " + path + " " + std::to_string(uid) + " " + std::string(rawText(mutation)) +
            (destination ? " " + *destination : ""));
    co_return;
  }

  asio::awaitable<std::set<std::uint32_t>> searchUIDsSince(Timestamp since, CancellationToken) override {
    command("search");
    // Set after the command, so a search made to fail leaves the earlier value in place.
    searchedSince = since;
    co_return window;
  }
  asio::awaitable<std::vector<MessageSummary>> fetchSummariesForUIDs(std::string path, std::set<std::uint32_t> uids,
                                                                     CancellationToken) override {
    // `uids` must not be empty, since both ends are dereferenced. The set is sorted, so the text
    // gives the count, the lowest and the highest UID: {3, 5, 9} logs "fetch 3 3-9" although 4 was
    // not asked for.
    command("fetch " + std::to_string(uids.size()) + " " + std::to_string(*uids.begin()) + "-" +
            std::to_string(*uids.rbegin()));
    std::vector<MessageSummary> summaries;
    for (auto uid : uids) {
      auto found = stored.find(uid);
      // A UID without a stored summary is left out without an error, so the result can be shorter
      // than the request.
      if (found == stored.end()) continue;
      auto summary = found->second;
      // Keyed again with the path asked for, which may differ from the one given to `store`.
      summary.key = MessageSummary::legacyKey(path, uid);
      summaries.push_back(std::move(summary));
    }
    // Added as they are, whether or not their UIDs were requested, so a test can script a reply
    // with more than was asked for.
    for (const auto& extra : alsoReturned) summaries.push_back(extra);
    co_return summaries;
  }
  asio::awaitable<FetchedMessageBodies> fetchMessageBodyForUID(std::uint32_t uid, CancellationToken) override {
    command("body " + std::to_string(uid));
    co_return bodies;
  }

  InboxSelectStatus status{7, 1000, 0};
  std::set<std::uint32_t> window;
  std::map<std::uint32_t, MessageSummary> stored;
  std::vector<MessageSummary> alsoReturned;
  FetchedMessageBodies bodies{"<p>hi</p>", "hi"};
  std::optional<Timestamp> searchedSince;
  std::string failOn;
  std::string cancelAfter;
  // Not owned: the source must outlive the commands. Null turns cancelling off.
  CancellationSource* cancelling = nullptr;
  std::mutex mutex;
  std::vector<std::string> calls;

 private:
  // The text is logged before any failure, so a command that throws still shows up in `calls`. The
  // lock is released first, so code that runs on cancel can use the log without a deadlock. Both
  // settings match by prefix: "fetch 3" also hits "fetch 30 1-30".
  void command(std::string text) {
    {
      std::lock_guard lock(mutex);
      calls.push_back(text);
    }
    if (!failOn.empty() && text.rfind(failOn, 0) == 0) {
      throw ImapError(ImapErrorKind::connectionClosed, "connection lost during " + text);
    }
    // The command still returns its scripted value after this, so it is up to the caller to notice
    // the cancellation.
    if (cancelling && !cancelAfter.empty() && text.rfind(cancelAfter, 0) == 0) cancelling->cancel();
  }
};

}  // namespace tolvanic
