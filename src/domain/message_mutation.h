#pragma once

#include "domain/enum_text.h"

namespace tolvanic {

// A change the user asks for on one message; the mail engine carries it out on the server.
enum class MessageMutation { markRead, archive, moveToTrash };

template <>
struct EnumTexts<MessageMutation> {
  static constexpr std::string_view name = "MessageMutation";
  static constexpr std::array<std::string_view, 3> texts{"markRead", "archive", "moveToTrash"};
};

TOLVANIC_ENUM_JSON(MessageMutation)

}  // namespace tolvanic
