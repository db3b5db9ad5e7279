#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/timestamp.h"
#include "common/uuid.h"

// JSON conventions of every stored and exchanged form:
// - compact output, keys in the order a type writes them (declaration order), "/" written as "\/";
// - a non-finite number makes encoding fail;
// - an absent optional value is left out, never written as null; a null read counts as absent;
// - readers accept any key order, ignore keys a form does not define, and are strict about types
//   (a Bool must be a JSON bool, an integer must be an integer in range, a UUID must parse);
// - points in time are numbers of seconds since 2001-01-01 UTC, UUIDs their upper-case text.
//
// Types provide `void to_json(Json&, const T&)` and `void from_json(const Json&, T&)` beside
// themselves; from_json reads members with the helpers in namespace `json` below so that every
// failure is a DecodingError carrying the coding path to the offending value.
namespace tolvanic {

using Json = nlohmann::ordered_json;

enum class DecodingErrorKind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

std::string_view rawText(DecodingErrorKind kind);

// A value could not be read. `codingPath` lists the keys (and "Index N" for array elements)
// from the top-level value down to the offending one; for keyNotFound it ends with the missing
// key. what() returns `description`.
class DecodingError : public std::runtime_error {
 public:
  DecodingError(DecodingErrorKind kind, std::vector<std::string> codingPath, std::string description);

  DecodingErrorKind kind;
  std::vector<std::string> codingPath;
  std::string description;

  // The coding path joined with ".", e.g. "incoming.port".
  std::string pathText() const;
  void prependPath(std::string component);
};

// A value could not be written (a non-finite number, text that is not valid UTF-8).
class EncodingError : public std::runtime_error {
 public:
  explicit EncodingError(std::string description);
  std::string description;
};

// Compact text with "/" escaped; throws EncodingError for non-finite numbers or invalid UTF-8.
std::string dumpJson(const Json& value);

// Parses JSON text; throws DecodingError(dataCorrupted) when it is not valid JSON (syntax, UTF-8, a number out
// of range).
Json parseJson(std::string_view text);

void to_json(Json& json, const Uuid& uuid);
void to_json(Json& json, const Timestamp& timestamp);

namespace json {

std::string describeType(const Json& value);
[[noreturn]] void throwTypeMismatch(std::string_view expected, const Json& found);

// Strict readers of one value; specialised below, otherwise the type's own from_json.
template <class T, class Enable = void>
struct Decode {
  static T read(const Json& value) {
    T result{};
    from_json(value, result);
    return result;
  }
};

template <>
struct Decode<bool> {
  static bool read(const Json& value);
};
template <>
struct Decode<std::string> {
  static std::string read(const Json& value);
};
template <>
struct Decode<double> {
  static double read(const Json& value);
};
template <>
struct Decode<std::int64_t> {
  static std::int64_t read(const Json& value);
};
template <>
struct Decode<std::int32_t> {
  static std::int32_t read(const Json& value);
};
template <>
struct Decode<std::uint64_t> {
  static std::uint64_t read(const Json& value);
};
template <>
struct Decode<std::uint32_t> {
  static std::uint32_t read(const Json& value);
};
template <>
struct Decode<Uuid> {
  static Uuid read(const Json& value);
};
template <>
struct Decode<Timestamp> {
  static Timestamp read(const Json& value);
};

// Reads `value` as T; a DecodingError from inside gets `component` put in front of its path.
template <class T>
T readAt(const Json& value, std::string_view component) {
  try {
    return Decode<T>::read(value);
  } catch (DecodingError& error) {
    error.prependPath(std::string(component));
    throw;
  }
}

std::string indexComponent(std::size_t index);

template <class T>
struct Decode<std::vector<T>> {
  static std::vector<T> read(const Json& value) {
    if (!value.is_array()) throwTypeMismatch("Array", value);
    std::vector<T> result;
    result.reserve(value.size());
    for (std::size_t index = 0; index < value.size(); ++index)
      result.push_back(readAt<T>(value[index], indexComponent(index)));
    return result;
  }
};

// Checks that the value is a JSON object (typeMismatch otherwise) and returns it.
const Json& requireObject(const Json& value);

// The member named `key`, or nullptr when the object has no such key.
const Json* member(const Json& object, std::string_view key);

// True when the key is present, even with a null value.
inline bool containsKey(const Json& object, std::string_view key) { return member(object, key) != nullptr; }

// A required member: keyNotFound when absent, valueNotFound when null.
template <class T>
T required(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr)
    throw DecodingError(DecodingErrorKind::keyNotFound, {std::string(key)},
                        "No value associated with key \"" + std::string(key) + "\".");
  if (value->is_null())
    throw DecodingError(DecodingErrorKind::valueNotFound, {std::string(key)},
                        "Expected a value but found null instead.");
  return readAt<T>(*value, key);
}

// An optional member: absent and null both give nothing.
template <class T>
std::optional<T> optional(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  return readAt<T>(*value, key);
}

// Writes the member; the key order of the object is the order of the calls.
template <class T>
void put(Json& object, std::string_view key, const T& value) {
  object[std::string(key)] = value;
}

// Writes the member only when the value is present.
template <class T>
void putOptional(Json& object, std::string_view key, const std::optional<T>& value) {
  if (value) put(object, key, *value);
}

// Writes the list only when it is not empty.
template <class T>
void putUnlessEmpty(Json& object, std::string_view key, const std::vector<T>& value) {
  if (!value.empty()) put(object, key, value);
}

}  // namespace json

// Reads a whole value as T; nlohmann's own failures become DecodingError too.
template <class T>
T decodeJsonValue(const Json& value) {
  try {
    return json::Decode<T>::read(value);
  } catch (const DecodingError&) {
    throw;
  } catch (const nlohmann::json::exception& error) {
    throw DecodingError(DecodingErrorKind::dataCorrupted, {}, error.what());
  }
}

template <class T>
T decodeJson(std::string_view text) {
  return decodeJsonValue<T>(parseJson(text));
}

template <class T>
std::string encodeJson(const T& value) {
  return dumpJson(Json(value));
}

}  // namespace tolvanic
