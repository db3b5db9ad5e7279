/*
 * Compares server settings and maps them to and from a JSON object whose three keys are all
 * required on reading.
 */
#include "domain/mail_server_config.h"

#include "common/text.h"

namespace tolvanic {

bool operator==(const MailServerConfig& a, const MailServerConfig& b) {
  return textEquals(a.host, b.host) && a.port == b.port && a.security == b.security;
}

void to_json(Json& json, const MailServerConfig& config) {
  json = Json::object();
  json::put(json, "host", config.host);
  json::put(json, "port", config.port);
  json::put(json, "security", config.security);
}

void from_json(const Json& json, MailServerConfig& config) {
  // The whole value is built before it is assigned, so a read that throws leaves config as it was.
  config = MailServerConfig{json::required<std::string>(json, "host"), json::required<std::int64_t>(json, "port"),
                            json::required<MailConnectionSecurity>(json, "security")};
}

}  // namespace tolvanic
