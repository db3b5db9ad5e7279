#pragma once

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"

// Checks shared by the JSON form tests of the domain types.
namespace tolvanic::testing {

// The keys of the object written for `value`, in written order.
template <class T>
std::vector<std::string> writtenKeys(const T& value) {
  std::vector<std::string> keys;
  const Json object = parseJson(encodeJson(value));
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// For each top-level key of the complete object `full`: a required key, left out, fails with
// keyNotFound at that key and, set to null, with valueNotFound; any other key may be left out or
// null, and both read alike.
template <class T>
void expectRequiredKeys(const std::string& full, const std::set<std::string>& required) {
  Json object = parseJson(full);
  ASSERT_NO_THROW(decodeJsonValue<T>(object)) << full;
  for (const auto& item : object.items()) {
    const std::string key = item.key();
    SCOPED_TRACE(key);
    Json without = object;
    without.erase(key);
    Json nulled = object;
    nulled[key] = nullptr;
    if (required.contains(key)) {
      try {
        decodeJsonValue<T>(without);
        ADD_FAILURE() << "decoded without " << key;
      } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind, DecodingErrorKind::keyNotFound);
        EXPECT_EQ(error.codingPath, std::vector<std::string>{key});
      }
      try {
        decodeJsonValue<T>(nulled);
        ADD_FAILURE() << "decoded with null " << key;
      } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind, DecodingErrorKind::valueNotFound);
        EXPECT_EQ(error.codingPath, std::vector<std::string>{key});
      }
    } else {
      EXPECT_EQ(decodeJsonValue<T>(without), decodeJsonValue<T>(nulled));
    }
  }
  for (const auto& key : required) EXPECT_TRUE(object.contains(key)) << "fixture lacks " << key;
}

// Decoding fails with the given kind and coding path.
template <class T>
void expectDecodingFailure(const std::string& text, DecodingErrorKind kind, const std::string& path) {
  SCOPED_TRACE(text);
  try {
    decodeJson<T>(text);
    ADD_FAILURE() << "decoded";
  } catch (const DecodingError& error) {
    EXPECT_EQ(rawText(error.kind), rawText(kind)) << error.description;
    EXPECT_EQ(error.pathText(), path) << error.description;
  }
}

}  // namespace tolvanic::testing
