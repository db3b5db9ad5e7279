#include "mailproto/message_composer.h"

#include <gmime/gmime.h>

#include <memory>
#include <mutex>

#include "mailproto/smtp_error.h"

namespace tolvanic {

namespace {

void ensureGMime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

bool isFieldName(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c <= 0x20 || c >= 0x7f || c == ':') return false;
  }
  return true;
}

bool breaksHeader(const std::string& value) {
  return value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// A received subject copied into a reply must never start a header line of its own.
std::string oneLine(std::string text) {
  for (auto& c : text) {
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return text;
}

std::string domainOf(const std::string& address) {
  auto at = address.rfind('@');
  return at == std::string::npos ? std::string("localhost") : address.substr(at + 1);
}

// CRLF, lone CR and lone LF all become CRLF.
std::string withCrlfLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else if (text[i] == '\n') {
      out += "\r\n";
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

std::string composeMessage(const SmtpMessage& message, std::chrono::system_clock::time_point date) {
  ensureGMime();
  for (const auto& [name, value] : message.additionalHeaders) {
    if (!isFieldName(name) || breaksHeader(value)) {
      throw SmtpError::sendingFailed("header \"" + oneLine(name) + "\" cannot be written safely");
    }
  }
  if (message.messageID && breaksHeader(*message.messageID)) {
    throw SmtpError::sendingFailed("the Message-ID cannot be written safely");
  }

  GPtr<GMimeMessage> mime(g_mime_message_new(TRUE));
  g_mime_message_add_mailbox(mime.get(), GMIME_ADDRESS_TYPE_FROM, nullptr, message.from.c_str());
  for (const auto& to : message.to) {
    g_mime_message_add_mailbox(mime.get(), GMIME_ADDRESS_TYPE_TO, nullptr, to.c_str());
  }
  g_mime_message_set_subject(mime.get(), oneLine(message.subject).c_str(), "utf-8");

  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
  GDateTime* when = g_date_time_new_from_unix_utc(seconds);
  g_mime_message_set_date(mime.get(), when);
  g_date_time_unref(when);

  std::string messageID;
  if (message.messageID) {
    messageID = *message.messageID;
  } else {
    // The sender's own domain: the machine's host name stays private.
    char* generated = g_mime_utils_generate_message_id(domainOf(message.from).c_str());
    messageID = "<" + std::string(generated) + ">";
    g_free(generated);
  }
  g_mime_object_set_header(GMIME_OBJECT(mime.get()), "Message-ID", messageID.c_str(), nullptr);
  for (const auto& [name, value] : message.additionalHeaders) {
    g_mime_object_set_header(GMIME_OBJECT(mime.get()), name.c_str(), value.c_str(), nullptr);
  }

  // The body is labelled UTF-8 and its line breaks made CRLF before GMime picks the transfer encoding, so every
  // encoding carries the same lines (RFC 2045 section 6.8).
  GPtr<GMimeTextPart> body(g_mime_text_part_new_with_subtype("plain"));
  const std::string canonical = withCrlfLineBreaks(message.textBody);
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(canonical.data(), canonical.size()));
  GPtr<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(GMIME_PART(body.get()), content.get());
  g_mime_text_part_set_charset(body.get(), "utf-8");
  g_mime_part_set_content_encoding(GMIME_PART(body.get()), g_mime_part_get_best_content_encoding(
                                                               GMIME_PART(body.get()), GMIME_ENCODING_CONSTRAINT_7BIT));
  g_mime_message_set_mime_part(mime.get(), GMIME_OBJECT(body.get()));

  GMimeFormatOptions* options = g_mime_format_options_clone(nullptr);
  g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
  char* text = g_mime_object_to_string(GMIME_OBJECT(mime.get()), options);
  g_mime_format_options_free(options);
  if (text == nullptr) throw SmtpError::sendingFailed("the message could not be composed");
  std::string out(text);
  g_free(text);
  return out;
}

}  // namespace tolvanic
