#pragma once

#include <array>
#include <string_view>

#include "domain/enum_text.h"

namespace tolvanic {

// Where an account stands for the operation registry.
enum class AccountLifecycleState {
  active,                    // work may start
  deleting,                  // a deletion is under way
  awaitingReauthentication,  // a deletion failed after the credential was destroyed: no credential left
};

template <>
struct EnumTexts<AccountLifecycleState> {
  static constexpr std::string_view name = "AccountLifecycleState";
  static constexpr std::array<std::string_view, 3> texts{"active", "deleting", "awaitingReauthentication"};
};

}  // namespace tolvanic
