#pragma once
// Cached messages for the benchmarks: accounts numbered 1, 2, ..., and their mailboxes' messages with varied
// subjects, senders, snippets and dates, in threads of five (equal arguments give equal messages), and a way to
// await the stores' operations from plain code.

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "domain/message_summary.h"
#include "store/mailbox_repository.h"
#include "store/message_repository.h"

namespace tolvanic {

// Runs `operation` to its end on the calling thread.
template <class T>
T awaitOn(asio::awaitable<T> operation) {
  asio::io_context context;
  auto future = asio::co_spawn(context, std::move(operation), asio::use_future);
  context.run();
  return future.get();
}

inline const char* const benchWords[] = {"invoice",  "meeting", "report",   "holiday", "project",  "budget",
                                         "travel",   "lunch",   "release",  "review",  "contract", "update",
                                         "question", "photos",  "delivery", "security"};

inline Uuid accountNumber(int n) {
  Uuid::Bytes bytes{};
  bytes[6] = 0x40;
  bytes[15] = static_cast<std::uint8_t>(n);
  return Uuid(bytes);
}

inline MessageSummary benchMessage(const MailboxKey& mailbox, std::uint32_t uidValidity, std::uint32_t uid,
                                   bool isRead) {
  MessageSummary summary;
  summary.key = MessageKey(mailbox, uidValidity, uid);
  summary.subject = std::string(benchWords[uid % 16]) + " " + benchWords[(uid / 16) % 16] + " #" + std::to_string(uid);
  summary.senderDisplayName = std::string("Sender ") + benchWords[(uid / 3) % 16];
  summary.senderAddress = std::string(benchWords[(uid / 5) % 16]) + "@example.com";
  summary.recipientSummary = "me@example.com";
  summary.receivedAt = Timestamp::fromReferenceSeconds(800000000 + uid * 37.0 + (uid % 3));
  summary.snippet = std::string("Hello, about the ") + benchWords[(uid / 7) % 16] + " we discussed last week." +
                    (uid % 4 == 0 ? " Quarterly figures attached." : "");
  summary.isRead = isRead;
  // Threads of five: each message after the first answers the one before it.
  summary.messageID = "<" + std::to_string(uid) + "@example.com>";
  if (uid % 5 != 1) {
    summary.inReplyTo = "<" + std::to_string(uid - 1) + "@example.com>";
    summary.references = {"<" + std::to_string(uid - (uid - 1) % 5) + "@example.com>"};
  }
  return summary;
}

inline MailboxRemoteSnapshot benchSnapshot(const MailboxKey& mailbox, std::uint32_t count, bool isRead,
                                           std::uint32_t uidValidity = 1) {
  std::vector<MessageSummary> messages;
  std::set<std::uint32_t> window;
  for (std::uint32_t uid = 1; uid <= count; ++uid) {
    messages.push_back(benchMessage(mailbox, uidValidity, uid, isRead));
    window.insert(uid);
  }
  return MailboxRemoteSnapshot(mailbox, uidValidity, count + 1, std::move(messages), std::move(window),
                               Timestamp::fromReferenceSeconds(0), Timestamp::now());
}

// The account's INBOX as the catalogue holds it after discovery: canonical for the inbox role.
inline MailboxDescriptor inboxDescriptor(const MailboxKey& inbox) {
  MailboxDescriptor descriptor;
  descriptor.key = inbox;
  descriptor.displayName = "Inbox";
  descriptor.role = MailboxRole::inbox;
  descriptor.roleSource = MailboxRoleSource::specialUse;
  descriptor.isSelectable = true;
  return descriptor;
}

}  // namespace tolvanic
