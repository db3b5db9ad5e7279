/*
 * Classifies, quotes and repairs YAML scalars, as pure string work without shared state.
 * plainYamlScalarIsText() tells whether an unquoted value would be taken as text rather than as a
 * null, boolean or number of the YAML core schema, and yamlDoubleQuoted() produces the quoted form
 * with escapes. yamlCppScalarText() turns a scalar with malformed UTF-8 into well-formed text.
 */
#include "proxy/yaml_scalars.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace tolvanic {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isOctalDigit(char c) { return c >= '0' && c <= '7'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

template <class Predicate>
bool nonEmptyAllOf(std::string_view text, Predicate predicate) {
  return !text.empty() && std::all_of(text.begin(), text.end(), predicate);
}

bool isOneOf(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), text) != words.end();
}

// [-+]? digits, or a decimal fraction with an optional exponent: "1", "1.", ".5", "1.5e-3".
bool isDecimalNumber(std::string_view text) {
  // For "-1.5e+3" the sign goes first, the exponent is checked as "3", and the mantissa splits
  // into "1" and "5". "1e" fails for want of exponent digits.
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  const std::size_t exponentAt = text.find_first_of("eE");
  std::string_view mantissa = text.substr(0, exponentAt);
  if (exponentAt != std::string_view::npos) {
    std::string_view exponent = text.substr(exponentAt + 1);
    if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+')) exponent.remove_prefix(1);
    if (!nonEmptyAllOf(exponent, isDigit)) return false;
  }
  // A lone "." has no digits on either side and fails. In "1.2.3" the second point lands in the
  // fraction and fails the digit test, so both count as text.
  const std::size_t point = mantissa.find('.');
  if (point == std::string_view::npos) return nonEmptyAllOf(mantissa, isDigit);
  std::string_view whole = mantissa.substr(0, point);
  std::string_view fraction = mantissa.substr(point + 1);
  if (whole.empty()) return nonEmptyAllOf(fraction, isDigit);
  return nonEmptyAllOf(whole, isDigit) && (fraction.empty() || nonEmptyAllOf(fraction, isDigit));
}

bool isInfinity(std::string_view text) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  return isOneOf(text, {".inf", ".Inf", ".INF"});
}

// Code points a YAML reader refuses in a stream or reads as a line break, plus the byte order mark.
bool needsEscape(char32_t c) {
  if (c < 0x20 || c == 0x7F) return true;
  if (c >= 0x80 && c <= 0x9F) return true;  // C1 controls, NEL (U+0085) among them
  return c == 0x2028 || c == 0x2029 || c == 0xFEFF || c == 0xFFFE || c == 0xFFFF;
}

void appendUtf8(std::string& out, char32_t c) {
  char bytes[U8_MAX_LENGTH];
  int32_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(c));  // a scalar value from U8_NEXT or U+FFFD
  out.append(bytes, static_cast<std::size_t>(length));
}

void appendEscape(std::string& out, char32_t c) {
  switch (c) {
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      break;
  }
  char escape[12];
  if (c <= 0xFF)
    std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(c));
  else
    std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
  out += escape;
}

}  // namespace

// Judges the type only, not the syntax: "# x" gives true although YAML reads it as a comment when
// it is written plain. "0o17" and "0x1F" are numbers, while "0o8" and a bare "0x" are text.
bool plainYamlScalarIsText(std::string_view value) {
  if (isOneOf(value, {"", "~", "null", "Null", "NULL", "true", "True", "TRUE", "false", "False", "FALSE"}))
    return false;
  if (value.starts_with("0o")) return !nonEmptyAllOf(value.substr(2), isOctalDigit);
  if (value.starts_with("0x")) return !nonEmptyAllOf(value.substr(2), isHexDigit);
  if (isOneOf(value, {".nan", ".NaN", ".NAN"}) || isInfinity(value)) return false;
  return !isDecimalNumber(value);
}

std::string yamlDoubleQuoted(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  const auto* bytes = reinterpret_cast<const uint8_t*>(value.data());
  const auto length = static_cast<int32_t>(value.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    // Yields a negative value for a malformed sequence and still moves `i` on, so the loop ends
    // and the bad sequence becomes one U+FFFD.
    U8_NEXT(bytes, i, length, c);
    const char32_t codePoint = c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
    if (codePoint == '"' || codePoint == '\\') {
      out += '\\';
      out += static_cast<char>(codePoint);
    } else if (needsEscape(codePoint)) {
      appendEscape(out, codePoint);
    } else {
      appendUtf8(out, codePoint);
    }
  }
  out += '"';
  return out;
}

// Keeps well-formed UTF-8 byte for byte and turns each byte of a malformed sequence into the code
// point of the same value: a lone 0xE9 becomes U+00E9, written as the bytes C3 A9. The byte's
// value thus survives, unlike with the U+FFFD of yamlDoubleQuoted().
std::string yamlCppScalarText(std::string_view scalar) {
  std::string out;
  out.reserve(scalar.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(scalar.data());
  const auto length = static_cast<int32_t>(scalar.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0) {
      out.append(scalar.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    } else {
      for (int32_t b = start; b < i; ++b) appendUtf8(out, bytes[b]);
    }
  }
  return out;
}

}  // namespace tolvanic
