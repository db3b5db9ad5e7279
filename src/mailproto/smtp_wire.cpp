#include "mailproto/smtp_wire.h"

#include "common/ascii.h"
#include "common/text.h"

namespace tolvanic {

namespace {

// Calls line(text) for each line of the message, with its ending removed; CRLF, CR and LF all end a line.
template <typename F>
void forEachLine(std::string_view message, F&& line) {
  std::size_t start = 0;
  while (start < message.size()) {
    auto end = message.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      line(message.substr(start));
      return;
    }
    line(message.substr(start, end - start));
    start = end + ((message[end] == '\r' && end + 1 < message.size() && message[end + 1] == '\n') ? 2 : 1);
  }
}

}  // namespace

std::string normalizeLineEndings(std::string_view message) {
  std::string out;
  out.reserve(message.size() + message.size() / 32 + 2);
  forEachLine(message, [&](std::string_view line) {
    out.append(line);
    out.append("\r\n");
  });
  return out;
}

std::string encodeSmtpData(std::string_view message) {
  std::string out;
  out.reserve(message.size() + message.size() / 32 + 8);
  forEachLine(message, [&](std::string_view line) {
    if (!line.empty() && line.front() == '.') out.push_back('.');
    out.append(line);
    out.append("\r\n");
  });
  out.append(smtpDataEnd);
  return out;
}

namespace {

bool isAtomText(unsigned char c) {
  return isAsciiAlphanumeric(static_cast<char>(c)) || c >= 0x80 ||
         std::string_view("!#$%&'*+-/=^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Atoms joined by single dots, no dot at either end.
bool isDotAtom(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '.' ? text[i + 1] == '.' : !isAtomText(c)) return false;
  }
  return true;
}

// Characters beyond ASCII (RFC 6532 section 3.2) must be well-formed UTF-8 and no C1 control (U+0080...U+009F,
// encoded as C2 80...C2 9F).
bool isWellFormedText(std::string_view text) {
  if (!isValidUtf8(text)) return false;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) return false;
  }
  return true;
}

}  // namespace

bool isMailboxAddress(std::string_view address) {
  const auto at = address.find('@');
  if (at == std::string_view::npos || at > 64 || address.size() > 254 || !isWellFormedText(address)) return false;
  return isDotAtom(address.substr(0, at)) && isDotAtom(address.substr(at + 1));
}

}  // namespace tolvanic
