#pragma once

#include <cstdint>
#include <stdexcept>

namespace tolvanic {

enum class MessageKeyErrorKind { invalidUIDValidity };

// Raised by the validating MessageKey constructor; carries the rejected UIDVALIDITY (always 0).
// It has no user-visible text: what() only names the case.
class MessageKeyError : public std::runtime_error {
 public:
  static MessageKeyError invalidUIDValidity(std::uint32_t uidValidity) {
    return MessageKeyError(MessageKeyErrorKind::invalidUIDValidity, uidValidity);
  }

  MessageKeyErrorKind kind;
  std::uint32_t uidValidity;

  friend bool operator==(const MessageKeyError& a, const MessageKeyError& b) {
    return a.kind == b.kind && a.uidValidity == b.uidValidity;
  }

 private:
  MessageKeyError(MessageKeyErrorKind kind, std::uint32_t uidValidity)
      : std::runtime_error("invalidUIDValidity"), kind(kind), uidValidity(uidValidity) {}
};

}  // namespace tolvanic
