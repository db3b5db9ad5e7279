#pragma once

#include "domain/enum_text.h"

namespace tolvanic {

// What a mailbox is used for; `custom` is a mailbox with no special use.
enum class MailboxRole { inbox, flagged, sent, drafts, junk, trash, archive, allMail, custom };

template <>
struct EnumTexts<MailboxRole> {
  static constexpr std::string_view name = "MailboxRole";
  static constexpr std::array<std::string_view, 9> texts{"inbox", "flagged", "sent",    "drafts", "junk",
                                                         "trash", "archive", "allMail", "custom"};
};

TOLVANIC_ENUM_JSON(MailboxRole)

}  // namespace tolvanic
