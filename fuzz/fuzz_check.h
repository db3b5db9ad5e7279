#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace tolvanic::fuzz {

// A property that a fuzz target checks did not hold. The targets never catch it: libFuzzer reports it as a
// crash (an uncaught exception aborts), the replay test as a failure naming the input file.
class PropertyViolation : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

inline void check(bool holds, const char* property) {
  if (!holds) throw PropertyViolation(property);
}

inline std::string_view bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Splits the input at a size chosen by its first byte, so targets that take a stream see it arrive in pieces.
struct ChunkedInput {
  std::size_t chunk;
  std::string_view rest;
};

inline ChunkedInput chunked(std::string_view input) {
  if (input.empty()) return {1, input};
  return {static_cast<std::size_t>(static_cast<unsigned char>(input.front()) % 32) + 1, input.substr(1)};
}

}  // namespace tolvanic::fuzz
