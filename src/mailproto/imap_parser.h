#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "mailproto/imap_response.h"

namespace tolvanic {

class ImapParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ImapParserLimits {
  std::size_t maxLineLength = 1024 * 1024;         // bytes of one line outside literals
  std::size_t maxLiteralSize = 512 * 1024 * 1024;  // one literal
  std::size_t maxNesting = 64;                     // parenthesised lists inside each other
};

// Incremental IMAP response parser (RFC 3501 section 9 grammar as servers send it). It never touches a socket:
// feed() appends received bytes, next() returns the next complete response or nullopt when more bytes are needed.
//
// A response is framed first (its line plus every "{n}" literal it announces), then parsed. A malformed response,
// an over-long line or an over-large literal throws ImapParseError; the offending response has been consumed by
// then, but the stream's state is unknown, so callers should treat the connection as broken.
class ImapResponseParser {
 public:
  explicit ImapResponseParser(ImapParserLimits limits = {});

  void feed(std::string_view bytes);
  std::optional<ImapResponse> next();

  // Bytes received but not yet returned as a response.
  std::size_t buffered() const { return buffer_.size() - start_; }

 private:
  std::optional<std::size_t> frame();

  ImapParserLimits limits_;
  std::string buffer_;
  std::size_t start_ = 0;      // first byte of the current response
  std::size_t scan_ = 0;       // where the search for the current line's end resumes
  std::size_t lineStart_ = 0;  // start of the current line (after the last literal)
};

// Parses one complete response (line, CRLF and literals). Throws ImapParseError.
ImapResponse parseImapResponse(std::string_view response, std::size_t maxNesting = 64);

}  // namespace tolvanic
