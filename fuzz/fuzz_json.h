#pragma once

#include "common/json.h"
#include "fuzz_check.h"

#include <string>
#include <string_view>

namespace tolvanic::fuzz {

// Reads the text as a T: either a value or DecodingError (what a corrupt row or file is handled by, nothing else);
// a value read writes and reads again to an equal value, and writing it is stable.
template <class T>
void readWriteRead(std::string_view text) {
  T value;
  try {
    value = decodeJson<T>(text);
  } catch (const DecodingError&) {
    return;
  }
  const std::string written = encodeJson(value);
  const T again = decodeJson<T>(written);
  check(again == value, "a value read back writes and reads to an equal value");
  check(encodeJson(again) == written, "writing is stable");
}

}  // namespace tolvanic::fuzz
