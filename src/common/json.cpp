/*
 * Converts between JSON text, nlohmann's value tree and typed values, and reports failures as
 * DecodingError or EncodingError. Text is parsed into a tree, from which the Decode readers take
 * values after checking the JSON type themselves. A reader knows only the value in hand, so it
 * throws with an empty path, and readAt in the header puts keys and indexes in front as the error
 * travels outward. For writing, the to_json functions supply tree values, and dumpJson checks the
 * whole tree before turning it into text.
 */
#include "common/json.h"

#include <cmath>
#include <limits>

namespace tolvanic {
namespace {

// Finds the first non-finite number, so encoding can fail instead of writing null.
bool hasNonFiniteNumber(const Json& value) {
  if (value.is_number_float()) return !std::isfinite(value.get<double>());
  // Objects and arrays are both structured; iterating over an object gives its member values, so
  // one loop serves both.
  if (value.is_structured()) {
    for (const auto& element : value)
      if (hasNonFiniteNumber(element)) return true;
  }
  return false;
}

[[noreturn]] void throwDoesNotFit(const Json& value, std::string_view type) {
  throw DecodingError(DecodingErrorKind::dataCorrupted, {},
                      "Parsed JSON number <" + value.dump() + "> does not fit in " + std::string(type) + ".");
}

// Reads an integer of type T: a JSON integer, or a float holding an exact integer, in range.
template <class T>
T readInteger(const Json& value, std::string_view type) {
  // Unsigned has to be tested first: is_number_integer is also true for unsigned numbers, and
  // reading one above 2^63 - 1 as int64_t would make it negative.
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) throwDoesNotFit(value, type);
    return static_cast<T>(number);
  }
  if (value.is_number_integer()) {
    auto number = value.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      // The sign is checked before the cast below, where -1 would become 2^64 - 1 and pass as a
      // valid uint64_t.
      if (number < 0) throwDoesNotFit(value, type);
      if (static_cast<std::uint64_t>(number) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        throwDoesNotFit(value, type);
    } else {
      if (number < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          number > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        throwDoesNotFit(value, type);
    }
    return static_cast<T>(number);
  }
  if (value.is_number_float()) {
    double number = value.get<double>();
    // 2^64 and 2^63 are exact doubles; the bounds are checked before converting.
    double upper = std::is_unsigned_v<T> ? 18446744073709551616.0 : 9223372036854775808.0;
    // For narrower types max() + 1 is exact in a double, such as 2147483648 for int32_t. The
    // 64-bit maximum is not, which is why those bounds are written out as powers of two and
    // compared with >=.
    if (sizeof(T) < 8) upper = static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
    double lower = static_cast<double>(std::numeric_limits<T>::min());
    // 8.0 reads as 8, while 8.5 is refused because trunc changes it. Converting an out-of-range
    // double to an integer is undefined, so all refusals must come before the cast.
    if (!std::isfinite(number) || number != std::trunc(number) || number < lower || number >= upper)
      throwDoesNotFit(value, type);
    return static_cast<T>(number);
  }
  json::throwTypeMismatch(type, value);
}

}  // namespace

std::string_view rawText(DecodingErrorKind kind) {
  switch (kind) {
    case DecodingErrorKind::typeMismatch:
      return "typeMismatch";
    case DecodingErrorKind::valueNotFound:
      return "valueNotFound";
    case DecodingErrorKind::keyNotFound:
      return "keyNotFound";
    case DecodingErrorKind::dataCorrupted:
      return "dataCorrupted";
  }
  return "dataCorrupted";
}

// The base class copies the parameter before the last initialiser moves from it; inside this list
// `description` means the parameter, not the member.
DecodingError::DecodingError(DecodingErrorKind kind, std::vector<std::string> codingPath, std::string description)
    : std::runtime_error(description),
      kind(kind),
      codingPath(std::move(codingPath)),
      description(std::move(description)) {}

std::string DecodingError::pathText() const {
  std::string text;
  for (const auto& component : codingPath) {
    if (!text.empty()) text += '.';
    text += component;
  }
  return text;
}

// Called from the innermost level outwards, so each new component belongs in front: "port" and
// then "incoming" give "incoming.port".
void DecodingError::prependPath(std::string component) { codingPath.insert(codingPath.begin(), std::move(component)); }

EncodingError::EncodingError(std::string description)
    : std::runtime_error(description), description(std::move(description)) {}

std::string dumpJson(const Json& value) {
  if (hasNonFiniteNumber(value)) throw EncodingError("Unable to encode a non-finite number.");
  std::string text;
  // dump throws type_error when a string is not valid UTF-8; callers see it as an EncodingError.
  try {
    text = value.dump();
  } catch (const nlohmann::json::type_error& error) {
    throw EncodingError(std::string("Unable to encode text that is not valid UTF-8: ") + error.what());
  }
  // In compact output "/" can only occur inside strings, so escaping every one is safe.
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    if (c == '/') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

Json parseJson(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& error) {
    // Not only syntax: a number out of range ("1e400") is reported as out_of_range.
    throw DecodingError(DecodingErrorKind::dataCorrupted, {},
                        std::string("The given data was not valid JSON. ") + error.what());
  }
}

void to_json(Json& json, const Uuid& uuid) { json = uuid.text(); }

void to_json(Json& json, const Timestamp& timestamp) { json = timestamp.secondsSinceReferenceDate; }

namespace json {

std::string describeType(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "a dictionary";
    default:
      return "a number";
  }
}

// Null gets a kind of its own, so a null array element is valueNotFound while an element of a
// wrong type is typeMismatch.
void throwTypeMismatch(std::string_view expected, const Json& found) {
  if (found.is_null())
    throw DecodingError(DecodingErrorKind::valueNotFound, {},
                        "Expected " + std::string(expected) + " value but found null instead.");
  throw DecodingError(
      DecodingErrorKind::typeMismatch, {},
      "Expected to decode " + std::string(expected) + " but found " + describeType(found) + " instead.");
}

std::string indexComponent(std::size_t index) { return "Index " + std::to_string(index); }

const Json& requireObject(const Json& value) {
  if (!value.is_object()) throwTypeMismatch("Dictionary", value);
  return value;
}

// The pointer refers into `object`, so it must not outlive it or be kept while members are added.
// A value that is not an object throws instead of counting as a missing key.
const Json* member(const Json& object, std::string_view key) {
  requireObject(object);
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

bool Decode<bool>::read(const Json& value) {
  if (!value.is_boolean()) throwTypeMismatch("Bool", value);
  return value.get<bool>();
}

std::string Decode<std::string>::read(const Json& value) {
  if (!value.is_string()) throwTypeMismatch("String", value);
  return value.get<std::string>();
}

// Integers are accepted as well: 3 reads as 3.0. Above 2^53 an integer may be rounded.
double Decode<double>::read(const Json& value) {
  if (!value.is_number()) throwTypeMismatch("Double", value);
  return value.get<double>();
}

std::int64_t Decode<std::int64_t>::read(const Json& value) { return readInteger<std::int64_t>(value, "Int64"); }
std::int32_t Decode<std::int32_t>::read(const Json& value) { return readInteger<std::int32_t>(value, "Int32"); }
std::uint64_t Decode<std::uint64_t>::read(const Json& value) { return readInteger<std::uint64_t>(value, "UInt64"); }
std::uint32_t Decode<std::uint32_t>::read(const Json& value) { return readInteger<std::uint32_t>(value, "UInt32"); }

// Reading the text first separates two failures: a number here is a typeMismatch, a malformed
// string is dataCorrupted.
Uuid Decode<Uuid>::read(const Json& value) {
  auto text = Decode<std::string>::read(value);
  auto uuid = Uuid::parse(text);
  if (!uuid)
    throw DecodingError(DecodingErrorKind::dataCorrupted, {}, "Attempted to decode UUID from invalid UUID string.");
  return *uuid;
}

Timestamp Decode<Timestamp>::read(const Json& value) {
  // Checked here rather than through the double reader, so that the message names "Date" as the
  // expected type.
  if (!value.is_number()) throwTypeMismatch("Date", value);
  return Timestamp::fromReferenceSeconds(value.get<double>());
}

}  // namespace json
}  // namespace tolvanic
