#pragma once

#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Unicode helpers for UTF-8 text held in std::string. Domain texts compare by canonical
// equivalence: equal when their NFC forms are equal, ordered by the code points of those forms.
// Stored bytes are never changed by these comparisons.
namespace tolvanic {

// The NFC form of the text (invalid UTF-8 sequences become U+FFFD).
std::string nfc(std::string_view text);

bool textEquals(std::string_view a, std::string_view b);
bool textLess(std::string_view a, std::string_view b);
std::strong_ordering textCompare(std::string_view a, std::string_view b);
// A hash of the NFC form: canonically equivalent texts hash alike.
std::size_t textHash(std::string_view text);

// Optional texts: absent equals only absent. Lists: same length, elements equal in order.
bool optionalTextEquals(const std::optional<std::string>& a, const std::optional<std::string>& b);
bool textListEquals(const std::vector<std::string>& a, const std::vector<std::string>& b);
std::size_t optionalTextHash(const std::optional<std::string>& text);
std::size_t textListHash(const std::vector<std::string>& texts);
// Lexicographic over the elements; absent orders before any text.
std::strong_ordering optionalTextCompare(const std::optional<std::string>& a, const std::optional<std::string>& b);

// For unordered containers keyed by text under canonical equivalence.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return textHash(text); }
};
struct TextEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return textEquals(a, b); }
};
struct TextLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return textLess(a, b); }
};

// Full Unicode lower-case mapping, independent of locale ("İ" becomes "i" + U+0307).
std::string fullLower(std::string_view text);
// Full Unicode upper-case mapping, independent of locale ("ß" becomes "SS").
std::string fullUpper(std::string_view text);

// The platform's white-space-and-newline set: general category Zs, U+2028, U+2029,
// U+0009 to U+000D and U+0085.
bool isWhitespaceAndNewline(char32_t codePoint);
// Removes characters of that set at both ends.
std::string trimWhitespaceAndNewlines(std::string_view text);
// The same, taking the text over: handed back as it is when trimming cannot change it (its ends ASCII and not blank).
std::string takeTrimmed(std::string text);
// Removes every character of that set.
std::string removeWhitespaceAndNewlines(std::string_view text);

// Unicode's White_Space property (used to split words).
bool isUnicodeWhiteSpace(char32_t codePoint);

// Number of extended grapheme clusters (user-perceived characters).
std::size_t graphemeCount(std::string_view text);
// The first `count` grapheme clusters of the text.
std::string graphemePrefix(std::string_view text, std::size_t count);

bool isValidUtf8(std::string_view text);

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD, one replacement per maximal
// subpart (the practice of the Unicode standard and of the WHATWG decoder).
std::string replacingInvalidUtf8(std::string_view text);

}  // namespace tolvanic
