#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvanic {

// A 128-bit universally unique identifier. The default value is the all-zero UUID.
// Ordering by bytes equals ordering by the canonical upper-case text.
class Uuid {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  constexpr Uuid() = default;
  constexpr explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

  // A random (version 4) UUID from the kernel's random source.
  static Uuid random();

  // Parses "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in either letter case; nothing else.
  static std::optional<Uuid> parse(std::string_view text);

  // Canonical text: upper-case 8-4-4-4-12.
  std::string text() const;
  std::string lowercaseText() const;

  const Bytes& bytes() const { return bytes_; }
  bool isZero() const;

  friend auto operator<=>(const Uuid&, const Uuid&) = default;
  friend bool operator==(const Uuid&, const Uuid&) = default;

 private:
  Bytes bytes_{};
};

}  // namespace tolvanic

template <>
struct std::hash<tolvanic::Uuid> {
  std::size_t operator()(const tolvanic::Uuid& uuid) const noexcept;
};
