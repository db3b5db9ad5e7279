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
  // Bytes of input that are scanned at all; the work is linear in them.
  static constexpr std::size_t maximumScannedBytes = 64 * 1024;

  // Text longer than maximumLength grapheme clusters comes back as its first
  // maximumLength clusters followed by "…", as does text longer than
  // maximumScannedBytes (cut at its last blank or line break before that
  // size). Invalid UTF-8 is read with replacement characters; the result is
  // always valid UTF-8. Should matching fail, the whole text is masked.
  static std::string sanitize(std::string_view text, std::size_t maximumLength = defaultMaximumLength);

  // "alice@example.com" -> "a•••@example.com"; anything without a non-empty
  // part on both sides of its first "@" -> "•••". Invalid UTF-8 is read with
  // replacement characters.
  static std::string maskEmailAddress(std::string_view text);
};

}  // namespace tolvanic
