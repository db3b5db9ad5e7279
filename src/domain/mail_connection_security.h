#pragma once

#include "domain/enum_text.h"

namespace tolvanic {

// implicitTLS: TLS from the first byte; startTLS: plain connection upgraded with STARTTLS;
// plain: no TLS.
enum class MailConnectionSecurity { implicitTLS, startTLS, plain };

template <>
struct EnumTexts<MailConnectionSecurity> {
  static constexpr std::string_view name = "MailConnectionSecurity";
  static constexpr std::array<std::string_view, 3> texts{"implicitTLS", "startTLS", "plain"};
};

TOLVANIC_ENUM_JSON(MailConnectionSecurity)

}  // namespace tolvanic
