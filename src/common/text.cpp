/*
 * Compares, hashes, case-maps, trims and cuts UTF-8 text with the help of ICU. Comparison, order
 * and hash share nfcView, so texts that compare equal also hash alike; the optional and list forms
 * build on these. Trimming, white-space removal and the UTF-8 checks walk the bytes through
 * forEachCodePoint, which reports malformed input as negative code points instead of failing. Case
 * mapping beyond the ASCII shortcut and grapheme work go through a UTF-16 copy, in which malformed
 * bytes have already become U+FFFD. No results are kept between calls.
 */
#include "common/text.h"

#include "common/ascii.h"
#include "common/hash.h"

#include <memory>
#include <stdexcept>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace tolvanic {
namespace {

const icu::Normalizer2& nfcNormalizer() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || normalizer == nullptr)
    throw std::runtime_error(std::string("ICU NFC normalizer unavailable: ") + u_errorName(status));
  return *normalizer;
}

bool isAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

icu::UnicodeString toUnicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string result;
  text.toUTF8String(result);
  return result;
}

// Calls `visit(start, end, codePoint)` for each code point; invalid sequences give a negative code point.
template <class Visit>
void forEachCodePoint(std::string_view text, Visit visit) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    int32_t start = i;
    UChar32 c = 0;
    // U8_NEXT moves i past the sequence it read, so i is then the end offset. Even a malformed
    // sequence moves it by at least one byte, so the loop ends.
    U8_NEXT(bytes, i, length, c);
    visit(static_cast<std::size_t>(start), static_cast<std::size_t>(i), c);
  }
}

// Returns the text itself when it is already NFC, otherwise writes the NFC form into `storage`.
// Text that is not valid UTF-8 is compared by its bytes, so two different malformed texts never
// become equal through replacement characters.
std::string_view nfcView(std::string_view text, std::string& storage) {
  if (isAscii(text) || !isValidUtf8(text)) return text;
  UErrorCode status = U_ZERO_ERROR;
  bool normalized =
      nfcNormalizer().isNormalizedUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
  if (U_SUCCESS(status) && normalized) return text;
  // The returned view now points into `storage`, so the caller must keep that string alive while
  // it uses the view. A failed check above also lands here, and nfc throws if normalising fails
  // too.
  storage = nfc(text);
  return storage;
}

std::unique_ptr<icu::BreakIterator> characterIterator(const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> iterator(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status))
    throw std::runtime_error(std::string("ICU break iterator unavailable: ") + u_errorName(status));
  // The iterator reads `text` in place, so the string must outlive it, unchanged; callers declare
  // the string before the iterator.
  iterator->setText(text);
  return iterator;
}

}  // namespace

std::string nfc(std::string_view text) {
  if (isAscii(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString normalized = nfcNormalizer().normalize(toUnicode(text), status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("NFC normalisation failed: ") + u_errorName(status));
  return toUtf8(normalized);
}

bool textEquals(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Two ASCII texts are both in NFC already, so differing bytes settle it.
  if (isAscii(a) && isAscii(b)) return false;
  std::string storageA, storageB;
  return nfcView(a, storageA) == nfcView(b, storageB);
}

std::strong_ordering textCompare(std::string_view a, std::string_view b) {
  // Byte order of UTF-8 is code-point order.
  std::string storageA, storageB;
  // compare treats bytes as unsigned, so non-ASCII sorts after ASCII: "e" + U+0301 becomes C3 A9
  // and comes after "z" (7A).
  int result = nfcView(a, storageA).compare(nfcView(b, storageB));
  return result < 0 ? std::strong_ordering::less
                    : (result > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

bool textLess(std::string_view a, std::string_view b) { return textCompare(a, b) < 0; }

std::size_t textHash(std::string_view text) {
  std::string storage;
  // Must take the same view as textEquals, or equal texts could land in different buckets of an
  // unordered container.
  return std::hash<std::string_view>{}(nfcView(text, storage));
}

bool optionalTextEquals(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  return textEquals(*a, *b);
}

bool textListEquals(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!textEquals(a[i], b[i])) return false;
  return true;
}

std::size_t optionalTextHash(const std::optional<std::string>& text) {
  return text ? textHash(std::string_view(*text)) : 0x6F7074696F6E616CULL;
}

std::size_t textListHash(const std::vector<std::string>& texts) {
  std::size_t seed = texts.size();
  for (const auto& text : texts) hashCombine(seed, textHash(std::string_view(text)));
  return seed;
}

std::strong_ordering optionalTextCompare(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return a.has_value() <=> b.has_value();
  return textCompare(std::string_view(*a), std::string_view(*b));
}

std::string fullLower(std::string_view text) {
  if (isAscii(text)) return asciiLowered(text);  // the root locale lowers ASCII letters only, one for one
  icu::UnicodeString unicode = toUnicode(text);
  unicode.toLower(icu::Locale::getRoot());
  return toUtf8(unicode);
}

std::string fullUpper(std::string_view text) {
  icu::UnicodeString unicode = toUnicode(text);
  unicode.toUpper(icu::Locale::getRoot());
  return toUtf8(unicode);
}

bool isWhitespaceAndNewline(char32_t c) {
  if (c >= 0x09 && c <= 0x0D) return true;
  if (c == 0x85 || c == 0x2028 || c == 0x2029) return true;
  // Zs covers spaces such as U+00A0 and U+3000; the line and paragraph separators and the controls
  // are in other categories, hence the tests above.
  return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

std::string trimWhitespaceAndNewlines(std::string_view text) {
  // Ends that are ASCII settle it without decoding: a byte below 0x80 is a character of its own, and its only white
  // space is isAsciiBlank's.
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && isAsciiBlank(text[first])) ++first;
  while (last > first && isAsciiBlank(text[last - 1])) --last;
  if (first == last) return {};
  if (static_cast<unsigned char>(text[first]) < 0x80 && static_cast<unsigned char>(text[last - 1]) < 0x80)
    return std::string(text.substr(first, last - first));
  // A non-ASCII end may be a wide space, so the whole text is decoded. `begin` at text.size()
  // means no kept character yet. For U+00A0, "a", U+00A0 (5 bytes) the letter sets begin to 2 and
  // end to 3, giving "a".
  std::size_t begin = text.size();
  std::size_t end = 0;
  forEachCodePoint(text, [&](std::size_t start, std::size_t stop, UChar32 c) {
    // A malformed sequence is negative and counts as kept, so trimming never drops it.
    if (c >= 0 && isWhitespaceAndNewline(static_cast<char32_t>(c))) return;
    if (begin == text.size()) begin = start;
    end = stop;
  });
  if (begin >= end) return {};
  return std::string(text.substr(begin, end - begin));
}

std::string takeTrimmed(std::string text) {
  auto kept = [](char c) { return static_cast<unsigned char>(c) < 0x80 && !isAsciiBlank(c); };
  if (!text.empty() && kept(text.front()) && kept(text.back())) return text;
  return trimWhitespaceAndNewlines(text);
}

std::string removeWhitespaceAndNewlines(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  forEachCodePoint(text, [&](std::size_t start, std::size_t stop, UChar32 c) {
    if (c >= 0 && isWhitespaceAndNewline(static_cast<char32_t>(c))) return;
    result.append(text.substr(start, stop - start));
  });
  return result;
}

bool isUnicodeWhiteSpace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::size_t graphemeCount(std::string_view text) {
  if (text.empty()) return 0;
  icu::UnicodeString unicode = toUnicode(text);
  auto iterator = characterIterator(unicode);
  std::size_t count = 0;
  // next() returns each boundary after the start, one per cluster: "e" + U+0301 + "x" gives 2,
  // then 3, then DONE, so the count is 2.
  for (int32_t p = iterator->next(); p != icu::BreakIterator::DONE; p = iterator->next()) ++count;
  return count;
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
  if (count == 0) return {};
  icu::UnicodeString unicode = toUnicode(text);
  auto iterator = characterIterator(unicode);
  int32_t end = 0;
  for (std::size_t taken = 0; taken < count; ++taken) {
    int32_t next = iterator->next();
    if (next == icu::BreakIterator::DONE) return toUtf8(unicode);
    end = next;
  }
  // Boundaries are UTF-16 offsets, so the cut is made in `unicode`; applied to the UTF-8 bytes
  // they could fall in the wrong place.
  return toUtf8(unicode.tempSubString(0, end));
}

bool isValidUtf8(std::string_view text) {
  bool valid = true;
  forEachCodePoint(text, [&](std::size_t, std::size_t, UChar32 c) {
    // Overlong forms and encoded surrogates also come back negative, so they make the text
    // invalid.
    if (c < 0) valid = false;
  });
  return valid;
}

std::string replacingInvalidUtf8(std::string_view text) {
  if (isValidUtf8(text)) return std::string(text);
  std::string result;
  // A replacement takes three bytes and can stand for one bad byte, so "a", FF, "b" grows from 3
  // bytes to 5; the reserve is only a first guess.
  result.reserve(text.size() + 8);
  // ICU's U8_NEXT consumes exactly one maximal subpart of an ill-formed sequence.
  forEachCodePoint(text, [&](std::size_t start, std::size_t end, UChar32 c) {
    if (c < 0)
      result += "\xEF\xBF\xBD";
    else
      result.append(text.substr(start, end - start));
  });
  return result;
}

}  // namespace tolvanic
