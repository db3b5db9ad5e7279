#include "store/summary_payload.h"

#include "common/json.h"

#include <charconv>
#include <cmath>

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

}  // namespace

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
