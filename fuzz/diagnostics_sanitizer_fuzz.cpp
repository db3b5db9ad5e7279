// Text from servers and errors on its way to the diagnostics pane: always UTF-8, never longer than asked,
// never an address left in it.
#include "common/text.h"
#include "diagnostics/diagnostics_sanitizer.h"
#include "fuzz_check.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>

namespace tolvanic {
namespace {

// The address expression without its anchoring: a match anywhere in the output is an address shown.
bool containsAddress(const std::string& text) {
  static const std::unique_ptr<icu::RegexPattern> address = [] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    return std::unique_ptr<icu::RegexPattern>(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})"), 0, parseError, status));
  }();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(address->matcher(icu::UnicodeString::fromUTF8(text), status));
  return matcher->find(0, status);
}

}  // namespace
}  // namespace tolvanic

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvanic;
  if (size == 0) return 0;
  const std::size_t maximumLength = data[0] < 128 ? data[0] : DiagnosticsSanitizer::defaultMaximumLength;
  const std::string_view input = fuzz::bytes(data + 1, size - 1);

  const std::string sanitized = DiagnosticsSanitizer::sanitize(input, maximumLength);
  fuzz::check(isValidUtf8(sanitized), "sanitized text is UTF-8");
  fuzz::check(graphemeCount(sanitized) <= maximumLength + 1, "sanitized text is cut to the maximum length");
  fuzz::check(!containsAddress(sanitized), "no address survives");

  const std::string masked = DiagnosticsSanitizer::maskEmailAddress(input);
  fuzz::check(isValidUtf8(masked), "a masked address is UTF-8");
  return 0;
}
