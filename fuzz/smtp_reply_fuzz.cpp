// SMTP server replies fed in pieces, and the EHLO capabilities read from them.
#include "fuzz_check.h"
#include "mailproto/smtp_error.h"
#include "mailproto/smtp_reply.h"

// An exception that leaves this function fails the input in the replay test.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvanic;
  const auto [chunk, stream] = fuzz::chunked(fuzz::bytes(data, size));
  const auto whole = fuzz::parsedAlikeInPieces<SmtpError>([] { return SmtpReplyParser(512, 16); }, stream, chunk);
  for (const auto& reply : whole) {
    fuzz::check(reply.code >= 200 && reply.code <= 599 && !reply.lines.empty(), "a reply has a code and lines");
    // Each reply is read as an EHLO answer whatever its code, so error replies such as 550 go
    // through the capability reader too.
    auto capabilities = SmtpCapabilities::fromEhloReply(reply);
    (void)capabilities.supportsAuth("PLAIN");
  }
  return 0;
}
