#pragma once

#include <cstddef>
#include <functional>
#include <optional>

namespace tolvanic {

// Mixes `value` into `seed` (boost's hash_combine with a 64-bit constant).
inline void hashCombine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2);
}

template <class T>
void hashCombineValue(std::size_t& seed, const T& value) {
  hashCombine(seed, std::hash<T>{}(value));
}

// Absent hashes to a fixed value of its own.
template <class T>
std::size_t hashOptional(const std::optional<T>& value) {
  return value ? std::hash<T>{}(*value) : 0x6F7074696F6E616CULL;
}

}  // namespace tolvanic
