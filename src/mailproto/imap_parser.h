#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "mailproto/imap_response.h"

namespace tolvanic {

class ImapParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  ImapParseError(const std::string& what, std::string untaggedKeyword, std::string response)
      : std::runtime_error(what), untaggedKeyword_(std::move(untaggedKeyword)), response_(std::move(response)) {}

  // Set when a whole untagged response was framed and consumed but could not be read, so the stream itself is
  // intact: its keyword, upper-cased ("FETCH" for "* 1 FETCH ...", "FLAGS", empty when there is none).
  const std::optional<std::string>& untaggedKeyword() const { return untaggedKeyword_; }
  // The unreadable response as received (only with untaggedKeyword()).
  const std::string& response() const { return response_; }

 private:
  std::optional<std::string> untaggedKeyword_;
  std::string response_;
};

struct ImapParserLimits {
  std::size_t maxLineLength = 1024 * 1024;         // bytes of one line outside literals
  std::size_t maxLiteralSize = 512 * 1024 * 1024;  // one literal
  std::size_t maxNesting = 64;                     // parenthesised lists inside each other
};

// Incremental IMAP response parser (RFC 3501 section 9 grammar as servers send it). It never touches a socket:
// feed() appends received bytes, next() returns the next complete response or nullopt when more bytes are needed.
//
// A response is framed first (its line plus every "{n}" literal it announces; status responses and continuation
// requests carry no literals, so a "{n}" ending their text is text), then parsed. A malformed response, an over-long
// line or an over-large literal throws ImapParseError; the offending response has been consumed by then. After an
// over-long line or literal the stream's state is unknown and the connection is broken; an untagged response that
// was framed whole but does not parse (untaggedKeyword() set) leaves the stream in step.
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
