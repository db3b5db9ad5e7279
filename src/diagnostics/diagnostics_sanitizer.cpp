#include "diagnostics/diagnostics_sanitizer.h"

#include "common/text.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace tolvanic {
namespace {

const icu::UnicodeString kBullets = icu::UnicodeString::fromUTF8("\u2022\u2022\u2022");

struct Replacement {
  std::unique_ptr<icu::RegexPattern> pattern;
  icu::UnicodeString templateText;
};

std::unique_ptr<icu::RegexPattern> compile(const char* pattern, uint32_t flags) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), flags, parseError, status));
  if (U_FAILURE(status) || !compiled) {
    // The patterns are constants: failing to compile one is a programming error.
    std::fprintf(stderr, "DiagnosticsSanitizer: pattern does not compile: %s (%s)\n", pattern, u_errorName(status));
    std::abort();
  }
  return compiled;
}

// The replacements run in this order over the whole text. The first three are the
// long-standing rules; the later ones catch credential forms the first three let
// through: quoted JSON keys and keys with a prefix ("refresh_token=",
// "client_secret="), and IMAP "LOGIN user password" lines.
const std::vector<Replacement>& replacements() {
  static const std::vector<Replacement> rules = [] {
    std::vector<Replacement> r;
    auto add = [&r](const char* pattern, uint32_t flags, const char* templateText) {
      r.push_back({compile(pattern, flags), icu::UnicodeString::fromUTF8(templateText)});
    };
    add(R"(\b(password|passwd|secret|token|authorization)\b[ \t]*[:=][ \t]*.*)", UREGEX_CASE_INSENSITIVE,
        "$1 \u2022\u2022\u2022");
    add(R"(\b(auth|authenticate)\b([ \t]+[A-Za-z0-9!\-]+)[ \t]+.*)", UREGEX_CASE_INSENSITIVE,
        "$1$2 \u2022\u2022\u2022");
    // An address can only start where a run of address characters starts (or where the previous match ended):
    // any later start inside the run reaches the same "@" or none. Starting elsewhere, and backtracking over the
    // run, would rescan it once per character.
    add(R"((?:\G|(?<![A-Za-z0-9._%+\-]))[A-Za-z0-9._%+\-]++@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})", 0, "\u2022\u2022\u2022");
    add(R"(\b(\w*(?:password|passwd|secret|token|authorization)["']?)[ \t]*[:=][ \t]*.*)", UREGEX_CASE_INSENSITIVE,
        "$1 \u2022\u2022\u2022");
    add(R"(\b(login)\b([ \t]+\S+)[ \t]+.*)", UREGEX_CASE_INSENSITIVE, "$1$2 \u2022\u2022\u2022");
    return r;
  }();
  return rules;
}

// An AUTH/AUTHENTICATE command naming a SASL mechanism and ending its line (at most
// one initial response, possibly already masked, after the mechanism): the lines
// that follow carry the exchange's base64 data.
const icu::RegexPattern& authCommandEndingLine() {
  static const auto pattern = compile(
      R"(\b(?:auth|authenticate)[ \t]+(?:login|plain|xoauth2|oauthbearer|cram-md5|digest-md5|ntlm|gssapi|scram-[a-z0-9\-]+))"
      R"((?:[ \t]+(?:[A-Za-z0-9+/]+={0,2}|\u2022\u2022\u2022))?[ \t]*$)",
      UREGEX_CASE_INSENSITIVE);
  return *pattern;
}

// One line of a SASL exchange: optional transcript prefix ("C: ", "S: "), optional
// server continuation marker ("334 " for SMTP, "+ " for IMAP), then one base64 token.
const icu::RegexPattern& saslDataLine() {
  static const auto pattern =
      compile(R"(^([ \t]*(?:[CS]:[ \t]*)?(?:334[ \t]+|\+[ \t]*)?)[A-Za-z0-9+/]+={0,2}[ \t]*$)", 0);
  return *pattern;
}

const icu::RegexPattern& emptySaslContinuation() {
  static const auto pattern = compile(R"(^[ \t]*(?:[CS]:[ \t]*)?(?:334|\+)?[ \t]*$)", 0);
  return *pattern;
}

// The matcher could not finish (out of memory, its backtracking stack full): the text must not go out unmasked.
struct MatchingFailed {};

bool matchesIn(const icu::RegexPattern& pattern, const icu::UnicodeString& text, bool whole) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text, status));
  if (U_FAILURE(status)) throw MatchingFailed{};
  const bool found = whole ? matcher->matches(status) : matcher->find(0, status);
  if (U_FAILURE(status)) throw MatchingFailed{};
  return found;
}

icu::UnicodeString replaceAll(const icu::RegexPattern& pattern, const icu::UnicodeString& text,
                              const icu::UnicodeString& templateText) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text, status));
  if (U_FAILURE(status)) throw MatchingFailed{};
  icu::UnicodeString result = matcher->replaceAll(templateText, status);
  if (U_FAILURE(status)) throw MatchingFailed{};
  return result;
}

// Masks the base64 lines that follow an AUTH/AUTHENTICATE command (SMTP AUTH LOGIN
// user name and password, IMAP AUTHENTICATE PLAIN continuation) until a line that
// is not part of the exchange.
icu::UnicodeString maskSaslContinuations(const icu::UnicodeString& text) {
  icu::UnicodeString result;
  bool inExchange = false;
  int32_t start = 0;
  const icu::UnicodeString dataTemplate = icu::UnicodeString(u"$1") + kBullets;
  while (start <= text.length()) {
    int32_t end = text.indexOf(u'\n', start);
    const bool last = end < 0;
    if (last) end = text.length();
    // A CR of a CRLF line end stays outside the line's match.
    const bool crlf = end > start && text.charAt(end - 1) == u'\r';
    icu::UnicodeString line(text, start, end - start - (crlf ? 1 : 0));
    if (inExchange && matchesIn(emptySaslContinuation(), line, true)) {
      // an empty continuation request keeps the exchange open
    } else if (inExchange && matchesIn(saslDataLine(), line, true)) {
      line = replaceAll(saslDataLine(), line, dataTemplate);
    } else {
      inExchange = matchesIn(authCommandEndingLine(), line, false);
    }
    result += line;
    if (crlf) result += u'\r';
    if (last) break;
    result += u'\n';
    start = end + 1;
  }
  return result;
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::string DiagnosticsSanitizer::sanitize(std::string_view text, std::size_t maximumLength) {
  // Beyond the cap the text is dropped from the last blank or line break before it, so that no address or
  // credential is cut in two and shown in part.
  bool cut = false;
  if (text.size() > maximumScannedBytes) {
    const std::size_t blank = text.find_last_of(" \t\r\n", maximumScannedBytes);
    text = text.substr(0, blank == std::string_view::npos ? 0 : blank);
    cut = true;
  }
  std::string masked;
  try {
    icu::UnicodeString current =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    for (const Replacement& rule : replacements()) {
      current = replaceAll(*rule.pattern, current, rule.templateText);
    }
    masked = toUtf8(maskSaslContinuations(current));
  } catch (const MatchingFailed&) {
    masked = toUtf8(kBullets);
  }
  if (!cut && graphemeCount(masked) <= maximumLength) return masked;
  return graphemePrefix(masked, maximumLength) + "\u2026";
}

std::string DiagnosticsSanitizer::maskEmailAddress(std::string_view text) {
  const std::string bullets = "\u2022\u2022\u2022";
  const std::string address = trimWhitespaceAndNewlines(replacingInvalidUtf8(text));
  const std::size_t at = address.find('@');
  if (at == std::string::npos || at == 0 || at + 1 == address.size()) return bullets;
  return graphemePrefix(address.substr(0, at), 1) + bullets + address.substr(at);
}

}  // namespace tolvanic
