/*
 * Converts mailbox names between UTF-8 and the modified UTF-7 that IMAP uses. Printable ASCII
 * stands for itself, "&" becomes "&-", and other characters travel as UTF-16 units in a base64
 * variant between "&" and "-". Encoding gathers such units until a printable character or the end
 * flushes them as one run; decoding undoes this strictly and rejects a malformed name as a whole.
 */
#include "mailproto/imap_mailbox_name.h"

#include <cstdint>
#include <vector>

namespace tolvanic {

namespace {

// A character's position is its 6-bit value. The last one is "," where ordinary base64 has "/", a
// common hierarchy separator in mailbox names.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

int sextet(char c) {
  auto at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one UTF-8 sequence at s[i], advancing i; U+FFFD for an invalid one.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  int extra = b >= 0xF0 && b < 0xF5 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : -1;
  if (extra < 0 || i + extra > s.size()) return 0xFFFD;
  // Keeps the lead byte's payload: mask 0x1F, 0x0F or 0x07 for one, two or three further bytes. E2
  // 98 95 gives 0x2, 0x98, then 0x2615.
  char32_t cp = b & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The offending byte is not consumed and starts the next character: C3 41 yields U+FFFD, then
    // "A".
    if ((c & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (c & 0x3F);
    ++i;
  }
  // Smallest value that needs each length; anything below is an overlong form, such as E0 80 80
  // for zero.
  const char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
  if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  return cp;
}

// U+00E9 is 00 E9 in bytes, which splits into the sextets 0, 14 and, after two zero bits of
// padding, 36: "&AOk-". An empty list writes nothing, so callers may flush at any time.
void flushShifted(std::string& out, std::vector<std::uint16_t>& units) {
  if (units.empty()) return;
  out.push_back('&');
  std::uint32_t bits = 0;
  int count = 0;
  for (std::uint16_t u : units) {
    for (int shift : {8, 0}) {
      bits = (bits << 8) | ((u >> shift) & 0xFF);
      count += 8;
      while (count >= 6) {
        count -= 6;
        out.push_back(kAlphabet[(bits >> count) & 0x3F]);
      }
    }
  }
  if (count > 0) out.push_back(kAlphabet[(bits << (6 - count)) & 0x3F]);
  out.push_back('-');
  units.clear();
}

}  // namespace

std::optional<std::string> decodeMailboxName(std::string_view wire) {
  std::string out;
  std::size_t i = 0;
  while (i < wire.size()) {
    const char c = wire[i];
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return std::nullopt;
    if (c != '&') {
      out.push_back(c);
      ++i;
      continue;
    }
    // "-" is not in the alphabet, so the first one found closes the run.
    const auto end = wire.find('-', i + 1);
    if (end == std::string_view::npos) return std::nullopt;
    if (end == i + 1) {
      out.push_back('&');
      i = end + 1;
      continue;
    }
    std::uint32_t bits = 0;
    int count = 0;
    std::vector<std::uint16_t> units;
    for (std::size_t k = i + 1; k < end; ++k) {
      const int v = sextet(wire[k]);
      if (v < 0) return std::nullopt;
      bits = (bits << 6) | static_cast<std::uint32_t>(v);
      count += 6;
      if (count >= 16) {
        count -= 16;
        units.push_back(static_cast<std::uint16_t>((bits >> count) & 0xFFFF));
      }
    }
    // Six or more bits left over mean a surplus character, as in "&AOkA-", where 8 of 24 bits
    // remain.
    if (count >= 6 || (bits & ((1u << count) - 1)) != 0) return std::nullopt;  // leftover must be zero padding
    for (std::size_t k = 0; k < units.size(); ++k) {
      char32_t cp = units[k];
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (k + 1 >= units.size() || units[k + 1] < 0xDC00 || units[k + 1] > 0xDFFF) return std::nullopt;
        // Joins a surrogate pair and steps over its second half: D83D DE00 gives 0x1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++k] - 0xDC00);
      } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
        return std::nullopt;
      }
      if (cp >= 0x20 && cp <= 0x7E) return std::nullopt;  // printable ASCII must not be shifted
      appendUtf8(out, cp);
    }
    i = end + 1;
  }
  return out;
}

std::string encodeMailboxName(std::string_view utf8) {
  std::string out;
  std::vector<std::uint16_t> units;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const char32_t cp = nextCodePoint(utf8, i);
    if (cp >= 0x20 && cp <= 0x7E) {
      // Pending units precede this character in the name, so they must be written first.
      flushShifted(out, units);
      out += cp == '&' ? std::string("&-") : std::string(1, static_cast<char>(cp));
    } else if (cp >= 0x10000) {
      units.push_back(static_cast<std::uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<std::uint16_t>(cp));
    }
  }
  flushShifted(out, units);
  return out;
}

}  // namespace tolvanic
