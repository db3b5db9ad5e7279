#pragma once

#include "common/text.h"
#include "fuzz_check.h"
#include "mailproto/imap_parser.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace tolvanic::fuzz {

// The input as a server's answers: its first byte picks the piece size the stream arrives in (see chunked), and
// only ImapParseError may stop the parsing.
inline std::vector<ImapResponse> imapAnswers(const std::uint8_t* data, std::size_t size) {
  const auto [chunk, stream] = chunked(bytes(data, size));
  return parsedAlikeInPieces<ImapParseError>([] { return ImapResponseParser(); }, stream, chunk);
}

inline bool allUtf8(const std::vector<std::string>& texts) {
  return std::all_of(texts.begin(), texts.end(), [](const std::string& text) { return isValidUtf8(text); });
}

inline bool utf8OrAbsent(const std::optional<std::string>& text) { return !text || isValidUtf8(*text); }

}  // namespace tolvanic::fuzz
