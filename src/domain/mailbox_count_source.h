#pragma once

#include "domain/enum_text.h"

namespace tolvanic {

// Where a mailbox descriptor's message and unread counts come from.
enum class MailboxCountSource { serverStatus, reconciledCache, staleCache, unknown };

template <>
struct EnumTexts<MailboxCountSource> {
  static constexpr std::string_view name = "MailboxCountSource";
  static constexpr std::array<std::string_view, 4> texts{"serverStatus", "reconciledCache", "staleCache", "unknown"};
};

TOLVANIC_ENUM_JSON(MailboxCountSource)

}  // namespace tolvanic
