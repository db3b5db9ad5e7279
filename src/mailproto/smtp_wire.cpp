#include "mailproto/smtp_wire.h"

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
  out.append(".\r\n");
  return out;
}

bool isSafeMailboxAddress(std::string_view address) {
  for (unsigned char c : address) {
    if (c < 0x21 || c == 0x7f || c == '<' || c == '>') return false;
  }
  auto at = address.rfind('@');
  return at != std::string_view::npos && at > 0 && at + 1 < address.size();
}

}  // namespace tolvanic
