#pragma once
// A composed message read back the way a receiving client reads it (GMime's parser), and the differences between
// what that reader finds and what the message was meant to say. Shared by the composer's tests, the delivery test
// and the outgoing-mail fuzz target.

#include <gmime/gmime.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mailproto/message_composer.h"

namespace tolvanic {

struct ComposedMailReading {
  bool parsed = false;
  // Every header field of the message in order: its name, and its raw value unfolded (CRLF removed) without the
  // blank after the colon.
  std::vector<std::pair<std::string, std::string>> fields;
  std::optional<std::string> subject;  // decoded
  // The mailboxes of From, To, Cc and Bcc as "local@domain", or "name <local@domain>" / "group:" for what is more.
  std::vector<std::string> from, to, cc, bcc;
  // Lines of the whole text longer than 998 octets, header lines that are neither a field nor a continuation,
  // and line ends other than CRLF.
  std::vector<std::string> lineFaults;

  std::optional<std::string> field(std::string_view name) const {
    for (const auto& [fieldName, value] : fields)
      if (g_ascii_strcasecmp(fieldName.c_str(), std::string(name).c_str()) == 0) return value;
    return std::nullopt;
  }
};

namespace composed_mail_detail {

inline std::vector<std::string> mailboxes(InternetAddressList* list) {
  std::vector<std::string> out;
  if (list == nullptr) return out;
  for (int i = 0; i < internet_address_list_length(list); ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (!INTERNET_ADDRESS_IS_MAILBOX(address)) {
      out.push_back(std::string(internet_address_get_name(address) ? internet_address_get_name(address) : "") + ":");
      continue;
    }
    const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
    const char* name = internet_address_get_name(address);
    const std::string mailbox = addr ? addr : "";
    out.push_back(name && *name ? std::string(name) + " <" + mailbox + ">" : mailbox);
  }
  return out;
}

inline std::string unfolded(const char* raw) {
  std::string out;
  for (const char* c = raw; c && *c; ++c)
    if (*c != '\r' && *c != '\n') out += *c;
  if (!out.empty() && (out.front() == ' ' || out.front() == '\t')) out.erase(0, 1);
  return out;
}

inline void scanLines(std::string_view text, std::vector<std::string>& faults) {
  bool inHeader = true;
  bool first = true;
  for (std::size_t start = 0; start < text.size();) {
    const auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      faults.push_back("unterminated last line");
      return;
    }
    const auto line = text.substr(start, end - start);
    const auto shown = std::string(line.substr(0, 60));
    if (line.empty() || line.back() != '\r') {
      faults.push_back("line not ended by CRLF: " + shown);
    } else if (line.find('\r') != line.size() - 1) {
      faults.push_back("lone CR in: " + shown);
    }
    const auto content = line.empty() || line.back() != '\r' ? line : line.substr(0, line.size() - 1);
    if (content.size() > 998) faults.push_back("line over 998 octets: " + shown);
    if (inHeader) {
      if (content.empty()) {
        inHeader = false;
      } else if (content.front() == ' ' || content.front() == '\t') {
        if (first) faults.push_back("the header starts with a continuation line");
      } else {
        const auto colon = content.find(':');
        bool name = colon != std::string_view::npos && colon > 0;
        for (std::size_t i = 0; name && i < colon; ++i)
          name = static_cast<unsigned char>(content[i]) > 0x20 && static_cast<unsigned char>(content[i]) < 0x7f;
        if (!name) faults.push_back("header line that is no field: " + shown);
      }
    }
    first = false;
    start = end + 1;
  }
}

struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};

}  // namespace composed_mail_detail

inline ComposedMailReading readComposedMail(std::string_view text) {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
  using Ptr = std::unique_ptr<void, composed_mail_detail::GObjectUnref>;
  ComposedMailReading reading;
  composed_mail_detail::scanLines(text, reading.lineFaults);
  Ptr stream(g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
  Ptr parser(g_mime_parser_new_with_stream(GMIME_STREAM(stream.get())));
  GMimeMessage* message = g_mime_parser_construct_message(GMIME_PARSER(parser.get()), nullptr);
  if (message == nullptr) return reading;
  Ptr owned(message);
  reading.parsed = true;
  GMimeHeaderList* list = g_mime_object_get_header_list(GMIME_OBJECT(message));
  for (int i = 0; i < g_mime_header_list_get_count(list); ++i) {
    GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
    reading.fields.emplace_back(g_mime_header_get_name(header),
                                composed_mail_detail::unfolded(g_mime_header_get_raw_value(header)));
  }
  if (const char* subject = g_mime_message_get_subject(message)) reading.subject = subject;
  using composed_mail_detail::mailboxes;
  reading.from = mailboxes(g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_FROM));
  reading.to = mailboxes(g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_TO));
  reading.cc = mailboxes(g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_CC));
  reading.bcc = mailboxes(g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_BCC));
  return reading;
}

// Where the composed text says something else than `sent`: the fields are Date, From, Subject, To (when there are
// recipients), Message-ID, the additional headers, MIME-Version and then only the body's Content fields; the
// subject reads back as outgoingHeaderText gives it, From and To as exactly the envelope's addresses, no Cc or
// Bcc; identifiers read back as written (words joined by one space); every line is short and well formed.
inline std::vector<std::string> compositionFaults(const SmtpMessage& sent, std::string_view composed) {
  auto words = [](std::string_view value) {
    std::string out;
    for (std::size_t at = 0; at < value.size();) {
      const auto start = value.find_first_not_of(" \t", at);
      if (start == std::string_view::npos) break;
      const auto end = std::min(value.find_first_of(" \t", start), value.size());
      if (!out.empty()) out += ' ';
      out += value.substr(start, end - start);
      at = end;
    }
    return out;
  };
  std::vector<std::string> faults;
  const auto reading = readComposedMail(composed);
  faults = reading.lineFaults;
  if (!reading.parsed) {
    faults.push_back("GMime reads no message");
    return faults;
  }
  std::vector<std::string> expected = {"Date", "From", "Subject"};
  if (!sent.to.empty()) expected.push_back("To");
  expected.push_back("Message-ID");
  for (const auto& header : sent.additionalHeaders) expected.push_back(header.first);
  expected.push_back("MIME-Version");
  std::vector<std::string> names;
  for (const auto& field : reading.fields) {
    if (names.size() >= expected.size() && field.first.starts_with("Content-")) continue;
    names.push_back(field.first);
  }
  if (names != expected) {
    std::string shown;
    for (const auto& name : names) shown += name + "|";
    faults.push_back("fields read back: " + shown);
  }
  if (reading.subject.value_or("") != outgoingHeaderText(sent.subject))
    faults.push_back("subject reads back as \"" + reading.subject.value_or("(none)") + "\"");
  if (reading.from != std::vector<std::string>{sent.from}) faults.push_back("From reads back as another sender");
  if (reading.to != sent.to) faults.push_back("To reads back as other recipients than the envelope's");
  if (!reading.cc.empty() || !reading.bcc.empty()) faults.push_back("Cc or Bcc read back");
  if (sent.messageID && reading.field("Message-ID") != words(*sent.messageID))
    faults.push_back("Message-ID reads back as " + reading.field("Message-ID").value_or("(none)"));
  for (const auto& [name, value] : sent.additionalHeaders)
    if (reading.field(name) != words(value)) faults.push_back(name + " reads back as another value");
  return faults;
}

}  // namespace tolvanic
