#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mailproto/imap_response.h"

namespace tolvanic {

// Every text of an address and an envelope is UTF-8: encoded words decoded, other bytes repaired (repairedUtf8).
struct ImapAddress {
  std::optional<std::string> name;  // RFC 2047 decoded
  std::string mailbox;              // local part
  std::string host;
  // "Name <local@host>", or "local@host" without a name.
  std::string text() const;
  bool operator==(const ImapAddress&) const = default;
};

struct ImapEnvelope {
  std::optional<std::string> date;     // the Date header as sent
  std::optional<std::string> subject;  // RFC 2047 decoded; absent when the message has none
  std::vector<ImapAddress> from, sender, replyTo, to, cc, bcc;
  std::optional<std::string> inReplyTo;
  std::optional<std::string> messageId;
  bool operator==(const ImapEnvelope&) const = default;
};

// One leaf of BODYSTRUCTURE.
struct ImapBodyPart {
  std::string section;      // "1", "2.1", ... ("1" for a single-part message)
  std::string contentType;  // lower case, "text/plain"
  std::optional<std::string> charset;
  std::optional<std::string> disposition;  // lower case, "attachment" / "inline"
  std::optional<std::string> fileName;     // from disposition filename or type name (RFC 2231 / 2047 decoded)
  std::optional<std::string> contentId;
  bool operator==(const ImapBodyPart&) const = default;
};

struct ImapMessageInfo {
  std::uint32_t sequence = 0;
  std::optional<std::uint32_t> uid;
  std::vector<std::string> flags;
  std::optional<std::chrono::system_clock::time_point> internalDate;
  std::optional<ImapEnvelope> envelope;
  std::vector<ImapBodyPart> parts;
  // Header fields fetched with BODY.PEEK[HEADER.FIELDS (...)], unfolded and RFC 2047 decoded; names as sent.
  std::vector<std::pair<std::string, std::string>> headers;

  bool hasFlag(std::string_view flag) const;                       // case-insensitive
  std::optional<std::string> header(std::string_view name) const;  // case-insensitive, first occurrence
  bool operator==(const ImapMessageInfo&) const = default;
};

// Reads the items of one FETCH response (its texts moved out: pass a copy to keep it). Items that are absent or
// malformed are left empty.
ImapMessageInfo makeMessageInfo(ImapFetchData fetch);

// "14-Dec-2026 08:27:00 +0100" (RFC 3501 date-time) to a point in time.
std::optional<std::chrono::system_clock::time_point> parseImapDateTime(std::string_view text);

// An RFC 5322 Date header value to a point in time; nullopt when it does not parse.
std::optional<std::chrono::system_clock::time_point> parseMessageDate(std::string_view text);

// "d-Mon-yyyy" with English month names (RFC 3501 date), for SEARCH SINCE.
std::string formatImapDate(int year, int month, int day);

// UIDs as an IMAP sequence set with runs compressed: {5,1,2,3,9} → "1:3,5,9". Empty input gives "".
std::string compressUidSet(std::vector<std::uint32_t> uids);

// Text a server sent that should be UTF-8 but may not be (no charset, an unknown one, bytes invalid in the declared
// one): mostly UTF-8 keeps its valid characters; otherwise it is read as Windows-1252, the usual charset of unlabelled
// 8-bit mail. Whatever is left becomes U+FFFD, so the result is always valid UTF-8; valid text stays as it is.
std::string repairedUtf8(std::string text);

// Decodes RFC 2047 encoded words (any charset GMime knows) to UTF-8.
std::string decodeHeaderText(std::string_view text);

// Unfolds a block of header lines into (name, decoded value) pairs.
std::vector<std::pair<std::string, std::string>> parseHeaderBlock(std::string_view block);

// A whole message decoded for reading: first text/plain and text/html bodies that are not attachments, in UTF-8.
struct ImapDecodedMessage {
  std::optional<std::string> textBody;
  std::optional<std::string> htmlBody;
  struct Attachment {
    std::string contentType;
    std::optional<std::string> fileName;
    std::size_t size = 0;  // decoded bytes
    bool operator==(const Attachment&) const = default;
  };
  std::vector<Attachment> attachments;
};

// Parses RFC 5322 bytes with GMime, undoing transfer encodings and converting charsets to UTF-8.
ImapDecodedMessage decodeMessage(std::string_view rfc822);

}  // namespace tolvanic
