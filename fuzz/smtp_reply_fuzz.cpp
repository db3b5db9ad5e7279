// SMTP server replies fed in pieces, and the EHLO capabilities read from them.
#include "fuzz_check.h"
#include "mailproto/smtp_error.h"
#include "mailproto/smtp_reply.h"

#include <vector>

namespace tolvanic {
namespace {

std::vector<SmtpReply> parseAll(std::string_view stream, std::size_t chunk, bool& failed) {
  SmtpReplyParser parser(512, 16);
  std::vector<SmtpReply> replies;
  failed = false;
  try {
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
      parser.feed(stream.substr(at, chunk));
      while (auto reply = parser.next()) replies.push_back(std::move(*reply));
    }
  } catch (const SmtpError&) {
    failed = true;
  }
  return replies;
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
  fuzz::check(inPieces == whole && failedInPieces == failedWhole, "replies do not depend on how bytes arrive");
  for (const auto& reply : whole) {
    fuzz::check(reply.code >= 200 && reply.code <= 599 && !reply.lines.empty(), "a reply has a code and lines");
    auto capabilities = SmtpCapabilities::fromEhloReply(reply);
    (void)capabilities.supportsAuth("PLAIN");
  }
  return 0;
}
