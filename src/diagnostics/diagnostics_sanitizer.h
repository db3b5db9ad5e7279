#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvanic {

// Scrubs free text before it reaches the diagnostics pane: credentials, the
// remainder of IMAP/SMTP authentication exchanges and e-mail addresses are
// replaced by bullets, and the text is cut to a number of user-perceived
// characters. Pure and thread-safe; the compiled expressions are shared.
class DiagnosticsSanitizer {
 public:
  DiagnosticsSanitizer() = delete;

  static constexpr std::size_t defaultMaximumLength = 200;

  // Text longer than maximumLength grapheme clusters comes back as its first
  // maximumLength clusters followed by "…". Invalid UTF-8 is read with
  // replacement characters.
  static std::string sanitize(std::string_view text, std::size_t maximumLength = defaultMaximumLength);

  // "alice@example.com" -> "a•••@example.com"; anything without a non-empty
  // part on both sides of its first "@" -> "•••".
  static std::string maskEmailAddress(std::string_view text);
};

}  // namespace tolvanic
