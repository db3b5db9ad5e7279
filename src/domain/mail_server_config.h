#pragma once

#include <cstdint>
#include <string>

#include "common/json.h"
#include "domain/mail_connection_security.h"

namespace tolvanic {

// One mail server (IMAP or SMTP). Values are not checked.
struct MailServerConfig {
  std::string host;
  std::int64_t port = 0;
  MailConnectionSecurity security = MailConnectionSecurity::implicitTLS;

  friend bool operator==(const MailServerConfig& a, const MailServerConfig& b);
};

void to_json(Json& json, const MailServerConfig& config);
void from_json(const Json& json, MailServerConfig& config);

}  // namespace tolvanic
