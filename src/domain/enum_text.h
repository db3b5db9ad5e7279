#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

// Raw texts of enumerations without payload. Each enumeration specialises EnumTexts with its
// type name and its cases' raw texts in declaration order (the enumerators are 0, 1, 2, ...).
// A raw text is matched exactly: letter case counts.
namespace tolvanic {

template <class E>
struct EnumTexts;

template <class E>
constexpr std::string_view rawText(E value) {
  return EnumTexts<E>::texts[static_cast<std::size_t>(value)];
}

template <class E>
constexpr std::optional<E> fromRawText(std::string_view text) {
  const auto& texts = EnumTexts<E>::texts;
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (texts[i] == text) return static_cast<E>(i);
  return std::nullopt;
}

template <class E>
std::vector<E> allCases() {
  std::vector<E> cases;
  for (std::size_t i = 0; i < EnumTexts<E>::texts.size(); ++i) cases.push_back(static_cast<E>(i));
  return cases;
}

// Reads a raw text from JSON; a text that is not one of the raw texts is a dataCorrupted error.
template <class E>
E enumFromJson(const Json& json) {
  std::string text = json::Decode<std::string>::read(json);
  if (auto value = fromRawText<E>(text)) return *value;
  throw DecodingError(DecodingErrorKind::dataCorrupted, {},
                      "Cannot initialize " + std::string(EnumTexts<E>::name) + " from invalid String value " + text);
}

}  // namespace tolvanic

// Declares the JSON form of an enumeration: its raw text as a JSON string.
#define TOLVANIC_ENUM_JSON(E)                                                                         \
  inline void to_json(::tolvanic::Json& json, const E& value) { json = std::string(rawText(value)); } \
  inline void from_json(const ::tolvanic::Json& json, E& value) { value = ::tolvanic::enumFromJson<E>(json); }
