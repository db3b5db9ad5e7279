#include "store/summary_payload.h"

#include "common/json.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace tolvanic {
namespace {

// Text that the JSON writer copies as it stands: printable ASCII other than the quote, the backslash and the
// slash (written "\/" by the store's convention). Anything else goes through the writer itself.
bool isPlainText(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7e || c == '"' || c == '\\' || c == '/') {
      return false;
    }
  }
  return true;
}

void appendString(std::string& out, const std::string& text) {
  if (isPlainText(text)) {
    out += '"';
    out += text;
    out += '"';
  } else {
    out += dumpJson(Json(text));
  }
}

void appendUnsigned(std::string& out, std::uint32_t value) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

// A number as the JSON writer gives it: the shortest text that reads back as the same double.
void appendNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    throw EncodingError("Unable to encode a non-finite number.");
  }
  char digits[64];
  const char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, static_cast<std::size_t>(end - digits));
}

void appendBool(std::string& out, bool value) { out += value ? "true" : "false"; }

void appendMember(std::string& out, const char* name) {
  out += ",\"";
  out += name;
  out += "\":";
}

void appendOptionalString(std::string& out, const char* name, const std::optional<std::string>& value) {
  if (value) {
    appendMember(out, name);
    appendString(out, *value);
  }
}

void appendListUnlessEmpty(std::string& out, const char* name, const std::vector<std::string>& values) {
  if (values.empty()) {
    return;
  }
  appendMember(out, name);
  out += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) {
      out += ',';
    }
    appendString(out, values[i]);
  }
  out += ']';
}

// The digest's state: bytes taken eight at a time with MurmurHash64A's mixing, every value preceded by its length
// or kind so that no two different member lists run together alike.
class Digest {
 public:
  void add(std::uint64_t value) {
    value *= kMultiplier;
    value ^= value >> 47;
    value *= kMultiplier;
    state_ ^= value;
    state_ *= kMultiplier;
  }

  void add(std::string_view text) {
    add(text.size());
    const char* data = text.data();
    std::size_t left = text.size();
    for (; left >= 8; left -= 8, data += 8) {
      std::uint64_t word;
      std::memcpy(&word, data, 8);
      add(word);
    }
    if (left > 0) {
      add(tail(data, left, text.size() >= 8));
    }
  }

  void add(const std::optional<std::string>& text) {
    add(std::uint64_t{text ? 1u : 0u});
    if (text) {
      add(std::string_view(*text));
    }
  }

  void add(const std::vector<std::string>& texts) {
    add(texts.size());
    for (const auto& text : texts) {
      add(std::string_view(text));
    }
  }

  // The last `left` (1 to 7) bytes at `data` as a little-endian word with zeros above them, as copying them into
  // a zeroed word gives, in a few loads: from the eight bytes before their end when the text has as many.
  static std::uint64_t tail(const char* data, std::size_t left, bool eightBefore) {
    static_assert(std::endian::native == std::endian::little);
    if (eightBefore) {
      std::uint64_t word;
      std::memcpy(&word, data + left - 8, 8);
      return word >> (8 * (8 - left));
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    if (left >= 4) {
      std::uint32_t low;
      std::uint32_t high;
      std::memcpy(&low, bytes, 4);
      std::memcpy(&high, bytes + left - 4, 4);
      return std::uint64_t{low} | std::uint64_t{high} << (8 * (left - 4));
    }
    return std::uint64_t{bytes[0]} | std::uint64_t{bytes[left / 2]} << (8 * (left / 2)) |
           std::uint64_t{bytes[left - 1]} << (8 * (left - 1));
  }

  std::int64_t value() const {
    std::uint64_t out = state_;
    out ^= out >> 47;
    out *= kMultiplier;
    out ^= out >> 47;
    return std::bit_cast<std::int64_t>(out);
  }

 private:
  static constexpr std::uint64_t kMultiplier = 0xc6a4a7935bd1e995ULL;
  // Changed whenever what a row holds of a summary changes (payload form, columns), so that old digests differ.
  static constexpr std::uint64_t kVersion = 1;
  std::uint64_t state_ = 0x9e3779b97f4a7c15ULL ^ kVersion;
};

}  // namespace

std::int64_t summaryDigest(const MessageSummary& summary) {
  return summaryDigest(summary, summary.isRead, summary.isStarred);
}

// Every member of the summary; the key's mailbox is the row's own key.
std::int64_t summaryDigest(const MessageSummary& summary, bool isRead, bool isStarred) {
  Digest digest;
  digest.add(std::uint64_t{summary.key.uidValidity()} << 32 | summary.key.uid());
  digest.add(std::string_view(summary.subject));
  digest.add(summary.senderDisplayName);
  digest.add(std::string_view(summary.senderAddress));
  digest.add(std::bit_cast<std::uint64_t>(summary.receivedAt.secondsSinceReferenceDate));
  digest.add(std::string_view(summary.snippet));
  digest.add(std::uint64_t{isRead ? 1u : 0u} | std::uint64_t{isStarred ? 2u : 0u} |
             std::uint64_t{summary.hasAttachments ? 4u : 0u});
  digest.add(summary.recipientSummary);
  digest.add(summary.replyAllRecipients);
  digest.add(summary.messageID);
  digest.add(summary.inReplyTo);
  digest.add(summary.references);
  return digest.value();
}

SummaryPayloadEncoder::SummaryPayloadEncoder(const MailboxKey& mailbox)
    : mailbox_(mailbox), keyPrefix_("{\"key\":{\"mailbox\":" + dumpJson(Json(mailbox)) + ",\"uidValidity\":") {}

// The members in the order, and with the omissions, of to_json(Json&, const MessageSummary&).
void SummaryPayloadEncoder::encode(const MessageSummary& summary, std::string& out) const {
  if (!(summary.key.mailbox() == mailbox_)) {
    out = dumpJson(Json(summary));
    return;
  }
  out = keyPrefix_;
  appendUnsigned(out, summary.key.uidValidity());
  out += ",\"uid\":";
  appendUnsigned(out, summary.key.uid());
  out += '}';
  appendMember(out, "subject");
  appendString(out, summary.subject);
  appendOptionalString(out, "senderDisplayName", summary.senderDisplayName);
  appendMember(out, "senderAddress");
  appendString(out, summary.senderAddress);
  appendMember(out, "receivedAt");
  appendNumber(out, summary.receivedAt.secondsSinceReferenceDate);
  appendMember(out, "snippet");
  appendString(out, summary.snippet);
  appendMember(out, "isRead");
  appendBool(out, summary.isRead);
  appendMember(out, "isStarred");
  appendBool(out, summary.isStarred);
  appendMember(out, "hasAttachments");
  appendBool(out, summary.hasAttachments);
  appendOptionalString(out, "recipientSummary", summary.recipientSummary);
  appendListUnlessEmpty(out, "replyAllRecipients", summary.replyAllRecipients);
  appendOptionalString(out, "messageID", summary.messageID);
  appendOptionalString(out, "inReplyTo", summary.inReplyTo);
  appendListUnlessEmpty(out, "references", summary.references);
  out += '}';
}

std::string SummaryPayloadEncoder::encode(const MessageSummary& summary) const {
  std::string out;
  encode(summary, out);
  return out;
}

}  // namespace tolvanic
