#pragma once

#include <string>
#include <string_view>

namespace tolvanic {

// Google app passwords: 16 ASCII letters or digits, often pasted in groups with spaces.
struct GmailAppPassword {
  // The text without any white-space or line-break character; nothing else changes.
  static std::string normalized(std::string_view text);
  // Whether the normalised text is exactly 16 ASCII letters or digits.
  static bool isValid(std::string_view text);
};

}  // namespace tolvanic
