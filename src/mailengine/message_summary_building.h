#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/timestamp.h"
#include "domain/message_summary.h"
#include "mailproto/imap_message.h"

namespace tolvanic {

// The header field whose value becomes a summary's snippet.
inline constexpr std::string_view kSnippetHeaderField = "X-Tolvanic-Snippet";

// The point in time a message without INTERNALDATE or Date header is said to have arrived: 0001-01-01 00:00 UTC.
Timestamp distantPast();

struct ParsedSender {
  std::optional<std::string> displayName;
  std::string address;
  friend bool operator==(const ParsedSender&, const ParsedSender&) = default;
};

// A From text to a display name and an address: "Name <a@b>" → ("Name", "a@b"); otherwise the first address-like
// run of the text; otherwise the whole trimmed text as the address.
ParsedSender parseSenderAddress(const std::optional<std::string>& from);

// One fetched message as a summary of `mailboxPath`, keyed with the nil account and UIDVALIDITY 0 (callers that
// store it re-key it); nothing when the message carries no UID. Its texts are moved out of `info`.
std::optional<MessageSummary> makeMessageSummary(ImapMessageInfo info, const std::string& mailboxPath);

// Whether a body part counts as an attachment for the list's paper clip.
bool countsAsAttachment(const ImapBodyPart& part);

// "<local@domain>" for a Message-ID or In-Reply-To value as sent (brackets and white space around it dropped).
std::optional<std::string> messageIdentifierText(const std::optional<std::string>& raw);

}  // namespace tolvanic
