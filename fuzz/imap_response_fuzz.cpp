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
  const auto whole =
      fuzz::parsedAlikeInPieces<ImapParseError>([] { return ImapResponseParser(limits()); }, stream, chunk);
  for (const auto& response : whole) readFurther(response);
  return 0;
}
