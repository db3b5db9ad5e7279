// IMAP server responses: framing (lines and literals) fed in pieces, parsing, and the readers that take
// parsed FETCH and LIST data further (envelope, body structure, header fields, mailbox names).
#include "fuzz_check.h"
#include "mailproto/imap_mailbox_name.h"
#include "mailproto/imap_message.h"
#include "mailproto/imap_parser.h"

#include <optional>
#include <vector>

namespace tolvanic {
namespace {

// Small limits so the fuzzer reaches the refusals too.
ImapParserLimits limits() {
  ImapParserLimits limits;
  limits.maxLineLength = 2048;
  limits.maxLiteralSize = 8192;
  limits.maxNesting = 16;
  return limits;
}

// Every response the stream yields before it ends or turns malformed; `failed` tells which.
std::vector<ImapResponse> parseAll(std::string_view stream, std::size_t chunk, bool& failed) {
  ImapResponseParser parser(limits());
  std::vector<ImapResponse> responses;
  failed = false;
  try {
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
      parser.feed(stream.substr(at, chunk));
      while (auto response = parser.next()) responses.push_back(std::move(*response));
    }
  } catch (const ImapParseError&) {
    failed = true;
  }
  return responses;
}

void readFurther(const ImapResponse& response) {
  if (const auto* fetch = std::get_if<ImapFetchData>(&response)) {
    ImapMessageInfo info = makeMessageInfo(*fetch);
    (void)info.header("Subject");
  } else if (const auto* list = std::get_if<ImapListData>(&response)) {
    if (auto decoded = decodeMailboxName(list->mailbox))
      fuzz::check(decodeMailboxName(encodeMailboxName(*decoded)) == decoded, "mailbox name survives a round trip");
  }
}

}  // namespace
}  // namespace tolvanic

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvanic;
  const auto [chunk, stream] = fuzz::chunked(fuzz::bytes(data, size));
  bool failedInPieces = false;
  bool failedWhole = false;
  const auto inPieces = parseAll(stream, chunk, failedInPieces);
  const auto whole = parseAll(stream, stream.size() + 1, failedWhole);
  fuzz::check(inPieces == whole && failedInPieces == failedWhole, "responses do not depend on how bytes arrive");
  for (const auto& response : whole) readFurther(response);
  return 0;
}
