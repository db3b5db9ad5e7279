/*
 * Defines two transport kinds and their texts, listed in the enumerators' order, so the lists must
 * change together.
 */
#pragma once

#include "domain/enum_text.h"

namespace tolvanic {

enum class ProxyTransportKind { socks5, httpConnect };

template <>
struct EnumTexts<ProxyTransportKind> {
  static constexpr std::string_view name = "ProxyTransportKind";
  static constexpr std::array<std::string_view, 2> texts{"socks5", "httpConnect"};
};

TOLVANIC_ENUM_JSON(ProxyTransportKind)

}  // namespace tolvanic
