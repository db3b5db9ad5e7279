#pragma once

#include "domain/enum_text.h"

namespace tolvanic {

// The namespace class of a mailbox (IMAP NAMESPACE, RFC 2342).
enum class MailboxNamespaceKind { personal, otherUser, shared };

template <>
struct EnumTexts<MailboxNamespaceKind> {
  static constexpr std::string_view name = "MailboxNamespaceKind";
  static constexpr std::array<std::string_view, 3> texts{"personal", "otherUser", "shared"};
};

TOLVANIC_ENUM_JSON(MailboxNamespaceKind)

}  // namespace tolvanic
