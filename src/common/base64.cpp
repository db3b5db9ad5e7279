/*
 * Encodes bytes three at a time into four characters, and decodes four characters back into at
 * most three bytes. Both directions pack a group into the low 24 bits of an integer, first byte
 * highest. They share one alphabet, from which the decode table is computed at compile time.
 * Decoding gives either the complete bytes or nothing.
 */
#include "common/base64.h"

#include <array>
#include <cstdint>

namespace tolvanic {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Indexed by unsigned byte value; -1 marks a character outside the alphabet, because 0 is the
// value of 'A'.
constexpr std::array<int, 256> makeDecodeTable() {
  std::array<int, 256> table{};
  for (auto& entry : table) entry = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = int(i);
  return table;
}
constexpr auto kDecode = makeDecodeTable();

}  // namespace

std::string base64Encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give 4 * (6 / 3) = 8 characters.
  out.reserve(4 * ((bytes.size() + 2) / 3));
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Without the uint8_t step a negative char would sign-extend over its neighbours' bits.
    const std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16 |
                            std::uint32_t(std::uint8_t(bytes[i + 1])) << 8 | std::uint8_t(bytes[i + 2]);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t left = bytes.size() - i;
  if (left == 1) {
    const std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += "==";
  } else if (left == 2) {
    const std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16 | std::uint32_t(std::uint8_t(bytes[i + 1]))
                                                                              << 8;
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
    out += '=';
  }
  return out;
}

std::optional<std::string> base64DecodeStrict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (text.ends_with("==")) {
    padding = 2;
  } else if (text.ends_with("=")) {
    padding = 1;
  }
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::uint32_t n = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      int value = 0;
      if (c == '=') {
        // With two pads only j = 2 and 3 may be '=', so "A===" fails at j = 1.
        if (!last || j < 4 - padding) return std::nullopt;
      } else {
        value = kDecode[static_cast<unsigned char>(c)];
        if (value < 0) return std::nullopt;
      }
      n = n << 6 | std::uint32_t(value);
    }
    const std::size_t bytes = last ? 3 - padding : 3;
    // The bits that padding leaves over must be zero (one encoding per byte string).
    if (last && padding == 1 && (n & 0xFF) != 0) return std::nullopt;
    // "TQ==" gives n = 0x4D0000 and decodes to "M"; "TR==" gives 0x4D1000 and is refused.
    if (last && padding == 2 && (n & 0xFFFF) != 0) return std::nullopt;
    for (std::size_t b = 0; b < bytes; ++b) out += char(n >> (16 - 8 * b) & 0xFF);
  }
  return out;
}

}  // namespace tolvanic
