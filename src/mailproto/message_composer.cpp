#include "mailproto/message_composer.h"

#include <gmime/gmime.h>

#include <memory>
#include <mutex>

#include "common/ascii.h"
#include "common/text.h"
#include "mailproto/smtp_error.h"
#include "mailproto/smtp_wire.h"

namespace tolvanic {

namespace {

// Lines are folded at this width where white space allows; no line may ever pass the hard limit (RFC 5322
// section 2.1.1), CRLF not counted.
constexpr std::size_t kFoldWidth = 78;
constexpr std::size_t kMaxLineLength = 998;
// An encoded word is at most 75 characters (RFC 2047 section 2), of which "=?UTF-8?Q?" and "?=" take 12.
constexpr std::size_t kEncodedTextLength = 75 - 12;
// A plain word longer than this is carried in encoded words, which can be split, so that lines stay short.
constexpr std::size_t kMaxPlainWordLength = 76;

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

// A field of our own: the name, then the pieces separated by single spaces; a line that would grow past the fold
// width is broken before a separating space, so every continuation line starts with white space and unfolding
// (removing the CRLF) gives back exactly the value written. Nothing is ever broken inside a piece.
std::string foldedField(std::string_view name, const std::vector<std::string>& pieces) {
  std::string out;
  std::string line(name);
  line += ':';
  bool lineHasPiece = false;
  for (const auto& piece : pieces) {
    if (lineHasPiece && line.size() + 1 + piece.size() > kFoldWidth) {
      out += line + "\r\n";
      line.clear();
    }
    line += ' ';
    line += piece;
    lineHasPiece = true;
    if (line.size() > kMaxLineLength)
      throw SmtpError::sendingFailed("header \"" + std::string(name) + "\" cannot be written safely");
  }
  return out + line + "\r\n";
}

// Printable ASCII that no reader can take for the start or end of an encoded word.
bool isPlainWord(std::string_view word) {
  if (word.empty() || word.size() > kMaxPlainWordLength) return false;
  if (word.find("=?") != std::string_view::npos || word.find("?=") != std::string_view::npos) return false;
  for (unsigned char c : word) {
    if (c < 0x21 || c > 0x7e) return false;
  }
  return true;
}

std::size_t utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xf0) return 4;
  if (lead >= 0xe0) return 3;
  return 2;
}

// Q-encoded UTF-8 words (RFC 2047 section 4.2) carrying `text`, each at most 75 characters and each holding whole
// characters only. Everything but letters, digits and "!*+-/" is escaped, which is safe in any header.
void appendEncodedWords(std::string_view text, std::vector<std::string>& pieces) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string encoded;
  auto flush = [&] {
    pieces.push_back("=?UTF-8?Q?" + encoded + "?=");
    encoded.clear();
  };
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = std::min(utf8SequenceLength(static_cast<unsigned char>(text[at])), text.size() - at);
    std::string character;
    for (std::size_t i = at; i < at + length; ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c == ' ') {
        character += '_';
      } else if (isAsciiAlphanumeric(static_cast<char>(c)) || c == '!' || c == '*' || c == '+' || c == '-' ||
                 c == '/') {
        character += static_cast<char>(c);
      } else {
        character += '=';
        character += hex[c >> 4];
        character += hex[c & 0xf];
      }
    }
    if (encoded.size() + character.size() > kEncodedTextLength) flush();
    encoded += character;
    at += length;
  }
  if (!encoded.empty()) flush();
}

// Unstructured text (RFC 5322 section 3.2.5) as pieces for foldedField. Words split at single spaces; plain words
// stand as they are, every run of other words (with the spaces inside the run) goes into encoded words. A reader
// keeps the space between a plain word and an encoded word and drops white space between two encoded words, so
// the text reads back exactly. A run that is one empty word (two spaces in a row, a space at either end) would be
// an empty encoded word: it takes in the word after it, or the one before it at the end.
std::vector<std::string> unstructuredPieces(std::string_view text) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  std::vector<std::string_view> words;
  for (std::size_t start = 0;;) {
    const auto space = text.find(' ', start);
    words.push_back(text.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  std::vector<bool> plain(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) plain[i] = isPlainWord(words[i]);
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const bool loneEmptyRun = words[i].empty() && (i == 0 || plain[i - 1]) && (i + 1 == words.size() || plain[i + 1]);
      if (!loneEmptyRun) continue;
      plain[i + 1 < words.size() ? i + 1 : i - 1] = false;
      changed = true;
    }
  }
  for (std::size_t i = 0; i < words.size();) {
    if (plain[i]) {
      pieces.emplace_back(words[i++]);
      continue;
    }
    std::string run(words[i++]);
    while (i < words.size() && !plain[i]) {
      run += ' ';
      run += words[i++];
    }
    appendEncodedWords(run, pieces);
  }
  return pieces;
}

// A structured value (message identifiers): its words, which must be UTF-8 without control bytes.
std::vector<std::string> structuredPieces(const std::string& name, std::string_view value) {
  if (!isValidUtf8(value)) throw SmtpError::sendingFailed("header \"" + name + "\" cannot be written safely");
  std::vector<std::string> pieces;
  std::string word;
  for (unsigned char c : value) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) pieces.push_back(std::move(word));
      word.clear();
    } else if (c < 0x20 || c == 0x7f) {
      throw SmtpError::sendingFailed("header \"" + name + "\" cannot be written safely");
    } else {
      word += static_cast<char>(c);
    }
  }
  if (!word.empty()) pieces.push_back(std::move(word));
  return pieces;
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

std::string formattedDate(std::chrono::system_clock::time_point date) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
  GDateTime* when = g_date_time_new_from_unix_utc(seconds);
  char* text = g_mime_utils_header_format_date(when);
  g_date_time_unref(when);
  std::string out(text);
  g_free(text);
  return out;
}

// The body as one UTF-8 text/plain part with its own Content-Type and transfer encoding header lines, a blank line
// and the encoded text. Line breaks are made CRLF before GMime picks the transfer encoding, so every encoding
// carries the same lines (RFC 2045 section 6.8).
std::string textPart(std::string_view textBody) {
  GPtr<GMimeTextPart> body(g_mime_text_part_new_with_subtype("plain"));
  const std::string canonical = withCrlfLineBreaks(textBody);
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(canonical.data(), canonical.size()));
  GPtr<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(GMIME_PART(body.get()), content.get());
  g_mime_text_part_set_charset(body.get(), "utf-8");
  g_mime_part_set_content_encoding(GMIME_PART(body.get()), g_mime_part_get_best_content_encoding(
                                                               GMIME_PART(body.get()), GMIME_ENCODING_CONSTRAINT_7BIT));
  GMimeFormatOptions* options = g_mime_format_options_clone(nullptr);
  g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
  char* text = g_mime_object_to_string(GMIME_OBJECT(body.get()), options);
  g_mime_format_options_free(options);
  if (text == nullptr) throw SmtpError::sendingFailed("the message could not be composed");
  std::string out(text);
  g_free(text);
  return out;
}

}  // namespace

std::string outgoingHeaderText(std::string_view text) {
  std::string out = replacingInvalidUtf8(text);
  for (auto& c : out) {
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return out;
}

std::string composeMessage(const SmtpMessage& message, std::chrono::system_clock::time_point date) {
  ensureGMime();
  if (!isMailboxAddress(message.from)) throw SmtpError::invalidEmailAddress(message.from);
  for (const auto& to : message.to) {
    if (!isMailboxAddress(to)) throw SmtpError::invalidEmailAddress(to);
  }
  for (const auto& [name, value] : message.additionalHeaders) {
    if (!isFieldName(name)) {
      throw SmtpError::sendingFailed("header \"" + outgoingHeaderText(name) + "\" cannot be written safely");
    }
  }

  std::string messageID;
  if (message.messageID) {
    messageID = *message.messageID;
  } else {
    // The sender's own domain: the machine's host name stays private.
    char* generated = g_mime_utils_generate_message_id(domainOf(message.from).c_str());
    messageID = "<" + std::string(generated) + ">";
    g_free(generated);
  }
  const auto messageIDPieces = structuredPieces("Message-ID", messageID);
  if (messageIDPieces.size() != 1) throw SmtpError::sendingFailed("the Message-ID cannot be written safely");

  std::string out = foldedField("Date", {formattedDate(date)});
  out += foldedField("From", {message.from});
  out += foldedField("Subject", unstructuredPieces(outgoingHeaderText(message.subject)));
  if (!message.to.empty()) {
    std::vector<std::string> recipients;
    for (std::size_t i = 0; i < message.to.size(); ++i)
      recipients.push_back(message.to[i] + (i + 1 < message.to.size() ? "," : ""));
    out += foldedField("To", recipients);
  }
  out += foldedField("Message-ID", messageIDPieces);
  for (const auto& [name, value] : message.additionalHeaders) out += foldedField(name, structuredPieces(name, value));
  out += "MIME-Version: 1.0\r\n";
  out += textPart(message.textBody);
  return out;
}

}  // namespace tolvanic
