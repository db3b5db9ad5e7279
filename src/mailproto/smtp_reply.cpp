/*
 * Server bytes become replies in two stages, and an EHLO reply can then be read for what the
 * server offers. feed() appends to a buffer; next() cuts lines from it and passes them to
 * takeLine(), which checks each one and collects it in pending_ until a line without a hyphen
 * after the code ends the reply. Since pending_ outlives a call, a reply may arrive in pieces.
 * fromEhloReply() works on a finished reply.
 */
#include "mailproto/smtp_reply.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "common/ascii.h"
#include "mailproto/smtp_error.h"

namespace tolvanic {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The returned views point into text, so the caller must keep it alive. Runs of blanks yield no
// empty words: " SIZE  1000 " gives "SIZE" and "1000".
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// Server input goes into error messages through here, so it is cut to 80 bytes and bytes outside
// printable ASCII become "?".
std::string quoted(std::string_view line) {
  std::string shown;
  for (unsigned char c : line.substr(0, 80)) {
    shown += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
  }
  return "\"" + shown + "\"";
}

}  // namespace

std::string SmtpReply::text() const {
  std::string out;
  for (const auto& line : lines) {
    if (line.empty()) continue;
    if (!out.empty()) out += ' ';
    out += line;
  }
  return out;
}

SmtpReplyParser::SmtpReplyParser(std::size_t maxLineLength, std::size_t maxLines)
    : maxLineLength_(maxLineLength), maxLines_(maxLines) {}

void SmtpReplyParser::feed(std::string_view bytes) { buffer_.append(bytes); }

std::optional<SmtpReply> SmtpReplyParser::next() {
  std::size_t consumed = 0;
  bool complete = false;
  while (!complete) {
    auto newline = buffer_.find('\n', consumed);
    if (newline == std::string::npos) {
      // A line of the maximum length may be waiting for the LF after its CR.
      const std::size_t pending = buffer_.size() - consumed;
      const bool crAwaitingLf = pending == maxLineLength_ + 1 && buffer_.back() == '\r';
      if (pending > maxLineLength_ && !crAwaitingLf) {
        throw SmtpError::invalidReply("reply line longer than " + std::to_string(maxLineLength_) + " bytes");
      }
      break;
    }
    // This view points into buffer_, so the buffer must stay unchanged until takeLine() has copied
    // what it needs.
    std::string_view line(buffer_.data() + consumed, newline - consumed);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > maxLineLength_) {
      throw SmtpError::invalidReply("reply line longer than " + std::to_string(maxLineLength_) + " bytes");
    }
    takeLine(line, complete);
    consumed = newline + 1;
  }
  // Lines already taken are dropped even if the reply is unfinished, because their text is now in
  // pending_. Bytes after a finished reply stay for the following call.
  buffer_.erase(0, consumed);
  if (!complete) return std::nullopt;
  SmtpReply reply = std::move(pending_);
  pending_ = {};
  return reply;
}

void SmtpReplyParser::takeLine(std::string_view line, bool& complete) {
  if (line.size() < 3 || !isDigit(line[0]) || !isDigit(line[1]) || !isDigit(line[2])) {
    throw SmtpError::invalidReply("no reply code in " + quoted(line));
  }
  // With the digits checked above, this admits codes 200 to 599.
  if (line[0] < '2' || line[0] > '5') throw SmtpError::invalidReply("reply code out of range in " + quoted(line));
  int code = 0;
  std::from_chars(line.data(), line.data() + 3, code);
  bool last = true;
  if (line.size() > 3) {
    if (line[3] == '-') {
      last = false;
    } else if (line[3] != ' ') {
      throw SmtpError::invalidReply("bad separator in " + quoted(line));
    }
  }
  if (!pending_.lines.empty() && pending_.code != code) {
    throw SmtpError::invalidReply("reply code changed within one reply at " + quoted(line));
  }
  // Checked before the line is added, so a reply of exactly maxLines_ lines passes and one more
  // throws.
  if (pending_.lines.size() >= maxLines_) throw SmtpError::invalidReply("reply has too many lines");
  pending_.code = code;
  // "250-SIZE 1000" leaves "SIZE 1000", while "250" and "250 " both leave an empty text.
  pending_.lines.emplace_back(line.size() > 4 ? line.substr(4) : std::string_view{});
  complete = last;
}

// The stored names are upper case, so "plain" finds "PLAIN".
bool SmtpCapabilities::supportsAuth(std::string_view mechanism) const {
  auto wanted = asciiUppered(mechanism);
  return std::find(authMechanisms.begin(), authMechanisms.end(), wanted) != authMechanisms.end();
}

SmtpCapabilities SmtpCapabilities::fromEhloReply(const SmtpReply& reply) {
  SmtpCapabilities caps;
  // The first line greets by name; each later line is one extension keyword with its parameters.
  for (std::size_t i = 1; i < reply.lines.size(); ++i) {
    auto parts = words(reply.lines[i]);
    if (parts.empty()) continue;
    auto keyword = asciiUppered(parts[0]);
    if (keyword == "STARTTLS") {
      caps.startTls = true;
    } else if (keyword == "SIZE") {
      caps.sizeAnnounced = true;
      std::uint64_t limit = 0;
      if (parts.size() > 1) {
        auto [ptr, ec] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), limit);
        // The whole word must be a number that fits 64 bits. "10M" stops at the M and becomes 0,
        // which leaves maxMessageSize unset just as an announced 0 does.
        if (ec != std::errc{} || ptr != parts[1].data() + parts[1].size()) limit = 0;
      }
      if (limit > 0) caps.maxMessageSize = limit;
    } else if (keyword == "AUTH" || keyword.rfind("AUTH=", 0) == 0) {
      // A server may announce both AUTH forms, so duplicates are dropped and the first position is
      // kept. From "AUTH=PLAIN LOGIN", PLAIN comes from the keyword and LOGIN from the loop below.
      auto add = [&caps](std::string mechanism) {
        if (mechanism.empty()) return;
        if (std::find(caps.authMechanisms.begin(), caps.authMechanisms.end(), mechanism) == caps.authMechanisms.end()) {
          caps.authMechanisms.push_back(std::move(mechanism));
        }
      };
      // Some servers still send the old "AUTH=PLAIN LOGIN" form.
      if (keyword.size() > 5) add(keyword.substr(5));
      for (std::size_t k = 1; k < parts.size(); ++k) add(asciiUppered(parts[k]));
    }
  }
  return caps;
}

}  // namespace tolvanic
