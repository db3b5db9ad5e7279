#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/message_summary.h"

namespace tolvanic {

// One conversation: its identifier and its messages, oldest first.
struct MessageConversation {
  std::string id;
  std::vector<MessageSummary> messages;

  friend bool operator==(const MessageConversation&, const MessageConversation&) = default;
};

// Groups the summaries of an account into conversations by Message-ID, In-Reply-To and
// References only (never by subject, never across accounts). Pure; any thread.
//
// - Identifiers are trimmed and lower-cased; blank ones and ones holding CR or LF are
//   ignored. Angle brackets are kept: "<a@x>" and "a@x" are different identifiers.
// - A conversation is a connected component of "shares an identifier within one account".
// - Copies of one message (same Message-ID) are kept once: the first in input order.
// - Messages run oldest first (ties by MessageKey id); conversations newest first (ties by id).
// - The identifier is "conversation:<account uuid lower case>:" and the first References
//   entry from the oldest message on, else the first Message-ID, else the oldest message's key id.
class MessageThreading {
 public:
  MessageThreading() = delete;

  static std::vector<MessageConversation> conversations(const std::vector<MessageSummary>& summaries);
  static std::vector<std::vector<MessageSummary>> groupMessages(const std::vector<MessageSummary>& summaries);
  // The messages of the conversation holding `selected`, among the candidates of its
  // account; `selected` itself always survives duplicate removal. At least `selected`.
  static std::vector<MessageSummary> conversationMessages(const MessageSummary& selected,
                                                          const std::vector<MessageSummary>& candidates);

  // The identifier as threading compares it, or nothing when it is ignored.
  static std::optional<std::string> normalizedIdentifier(std::string_view identifier);
  // The identifiers through which a message links to others, in the form they are matched in (normalised, then
  // NFC): Message-ID, In-Reply-To, then References in order, each once. Two messages of one account share a
  // conversation exactly when they are joined by a chain of messages sharing one of these.
  static std::vector<std::string> linkTokens(const MessageSummary& summary);
};

}  // namespace tolvanic
