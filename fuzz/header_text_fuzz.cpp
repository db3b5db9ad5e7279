// Header texts with RFC 2047 encoded words, as they stand in a subject, an address name or a part parameter.
// Decoding gives UTF-8 and takes time in proportion to the text: the input repeated to 64 KB decodes within a bound
// that a decoder slower than linear overruns.
#include "common/text.h"
#include "fuzz_check.h"
#include "mailproto/imap_message.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvanic;
  const std::string_view input = fuzz::bytes(data, size);
  fuzz::check(isValidUtf8(decodeHeaderText(input)), "decoded header text is UTF-8");
  if (input.empty()) return 0;
  std::string repeated;
  while (repeated.size() < 64 * 1024) repeated += input;
  fuzz::withinTime(std::chrono::milliseconds(1000), "decoding time grows in proportion to the text",
                   [&] { (void)decodeHeaderText(repeated); });
  return 0;
}
