#pragma once

#include <array>
#include <string_view>

#include "domain/enum_text.h"

namespace tolvanic {

// How far a failed deletion got: whether the account's credential still exists.
enum class DeletionFailureStage {
  beforeCredentialDestruction,
  afterCredentialDestruction,
};

template <>
struct EnumTexts<DeletionFailureStage> {
  static constexpr std::string_view name = "DeletionFailureStage";
  static constexpr std::array<std::string_view, 2> texts{"beforeCredentialDestruction", "afterCredentialDestruction"};
};

}  // namespace tolvanic
