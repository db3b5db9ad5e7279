#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvanic {

// One SMTP reply (RFC 5321 section 4.2): a code and the text of each of its lines.
struct SmtpReply {
  int code = 0;
  std::vector<std::string> lines;

  // The lines joined with single spaces, for error texts.
  std::string text() const;

  friend bool operator==(const SmtpReply&, const SmtpReply&) = default;
};

// Turns the bytes a server sends into replies. It never touches a socket: feed it what arrived and
// ask for the next complete reply. Malformed input throws SmtpError (invalidReply); the parser is then
// spent, as is the connection it came from.
class SmtpReplyParser {
 public:
  static constexpr std::size_t defaultMaxLineLength = 4096;
  static constexpr std::size_t defaultMaxLines = 512;

  explicit SmtpReplyParser(std::size_t maxLineLength = defaultMaxLineLength, std::size_t maxLines = defaultMaxLines);

  void feed(std::string_view bytes);
  // A complete reply, or nothing when more bytes are needed.
  std::optional<SmtpReply> next();
  // True while part of a reply is buffered (the peer stopped mid-reply if the connection ends now).
  bool hasPartialReply() const { return !buffer_.empty() || !pending_.lines.empty(); }

 private:
  void takeLine(std::string_view line, bool& complete);

  std::size_t maxLineLength_;
  std::size_t maxLines_;
  std::string buffer_;
  SmtpReply pending_;
};

// What an EHLO reply announces (RFC 5321 section 4.1.1.1 and the extensions the client uses).
struct SmtpCapabilities {
  bool startTls = false;
  // SIZE (RFC 1870): announced at all, and the limit when it gave a non-zero one.
  bool sizeAnnounced = false;
  std::optional<std::uint64_t> maxMessageSize;
  std::vector<std::string> authMechanisms;  // upper case, as announced

  bool supportsAuth(std::string_view mechanism) const;

  static SmtpCapabilities fromEhloReply(const SmtpReply& reply);

  friend bool operator==(const SmtpCapabilities&, const SmtpCapabilities&) = default;
};

}  // namespace tolvanic
