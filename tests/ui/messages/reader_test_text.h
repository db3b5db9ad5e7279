#pragma once
// Small helpers the reader's engine tests share: message bodies and placeholders filled into hostile HTML.

#include <string>

#include "domain/message_body.h"

namespace tolvanic::reader_test {

inline std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

inline MessageBody htmlBody(std::string html) {
  MessageBody body;
  body.htmlBody = std::move(html);
  return body;
}

}  // namespace tolvanic::reader_test
