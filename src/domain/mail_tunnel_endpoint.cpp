/*
 * Compares tunnel endpoints, narrows the stored local port to a TCP port, and converts endpoints
 * to and from JSON with every field required.
 */
#include "domain/mail_tunnel_endpoint.h"

#include "common/text.h"

namespace tolvanic {

bool operator==(const MailTunnelEndpoint& a, const MailTunnelEndpoint& b) {
  return a.protocol == b.protocol && textEquals(a.localHost, b.localHost) && a.localPort == b.localPort &&
         textEquals(a.targetHost, b.targetHost) && a.targetPort == b.targetPort &&
         textEquals(a.tlsServerName, b.tlsServerName);
}

// The field is a plain 64-bit integer, so it can hold a value such as 70000; the result here is
// then 0 while the field keeps 70000.
NetworkPort localTcpPort(const MailTunnelEndpoint& endpoint) { return networkPort(endpoint.localPort).value_or(0); }

void to_json(Json& json, const MailTunnelEndpoint& endpoint) {
  json = Json::object();
  json::put(json, "protocol", endpoint.protocol);
  json::put(json, "localHost", endpoint.localHost);
  json::put(json, "localPort", endpoint.localPort);
  json::put(json, "targetHost", endpoint.targetHost);
  json::put(json, "targetPort", endpoint.targetPort);
  json::put(json, "tlsServerName", endpoint.tlsServerName);
}

void from_json(const Json& json, MailTunnelEndpoint& endpoint) {
  // The initialisers are positional and must follow the declaration order of the struct.
  // localHost, targetHost and tlsServerName are all strings, so swapping two of them would still
  // compile.
  endpoint = MailTunnelEndpoint{
      json::required<MailProtocol>(json, "protocol"),   json::required<std::string>(json, "localHost"),
      json::required<std::int64_t>(json, "localPort"),  json::required<std::string>(json, "targetHost"),
      json::required<std::int64_t>(json, "targetPort"), json::required<std::string>(json, "tlsServerName"),
  };
}

}  // namespace tolvanic
