#pragma once

#include "domain/enum_text.h"

namespace tolvanic {

// Which of an account's two mail connections is meant.
enum class MailProtocol { imap, smtp };

template <>
struct EnumTexts<MailProtocol> {
  static constexpr std::string_view name = "MailProtocol";
  static constexpr std::array<std::string_view, 2> texts{"imap", "smtp"};
};

TOLVANIC_ENUM_JSON(MailProtocol)

}  // namespace tolvanic
