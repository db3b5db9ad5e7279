#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/json.h"

// Reading and writing the flat wire objects of the browser launcher protocol: one member (the tag,
// "cmd" or "ev") names the case, the others carry its values. Each case type T provides
// `void writeMembers(Json&, const T&)` and `T readMembers(const Json&, std::type_identity<T>)`,
// found by argument-dependent lookup.
namespace tolvanic {

// Cases without members.
template <class T>
requires std::is_empty_v<T>
void writeMembers(Json&, const T&) {}
template <class T>
requires std::is_empty_v<T> T readMembers(const Json&, std::type_identity<T>) { return T{}; }

namespace wire {

// Writes {tag: names[index], ...members of the active case}.
template <class Variant, std::size_t N>
Json writeCase(std::string_view tag, const std::array<std::string_view, N>& names, const Variant& value) {
  static_assert(std::variant_size_v<Variant> == N);
  Json json = Json::object();
  json::put(json, tag, std::string(names[value.index()]));
  std::visit([&](const auto& alternative) { writeMembers(json, alternative); }, value);
  return json;
}

// Reads the tag, selects the case whose name equals it exactly and reads its members. An unknown
// name is dataCorrupted at the tag with `unknownPrefix` + the name.
template <class Variant, std::size_t N>
Variant readCase(const Json& json, std::string_view tag, const std::array<std::string_view, N>& names,
                 std::string_view unknownPrefix) {
  static_assert(std::variant_size_v<Variant> == N);
  const std::string name = json::required<std::string>(json, tag);
  Variant result;
  bool found = false;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((names[I] == name
                ? (result = readMembers(json, std::type_identity<std::variant_alternative_t<I, Variant>>{}),
                   found = true)
                : false) ||
           ...);
  }
  (std::make_index_sequence<N>{});
  if (!found)
    throw DecodingError(DecodingErrorKind::dataCorrupted, {std::string(tag)}, std::string(unknownPrefix) + name);
  return result;
}

}  // namespace wire
}  // namespace tolvanic
