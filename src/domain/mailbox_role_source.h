#pragma once

#include "domain/enum_text.h"

namespace tolvanic {

// How a mailbox's role was decided: a special-use attribute, the mailbox's name, or not at all.
enum class MailboxRoleSource { specialUse, nameFallback, none };

template <>
struct EnumTexts<MailboxRoleSource> {
  static constexpr std::string_view name = "MailboxRoleSource";
  static constexpr std::array<std::string_view, 3> texts{"specialUse", "nameFallback", "none"};
};

TOLVANIC_ENUM_JSON(MailboxRoleSource)

}  // namespace tolvanic
