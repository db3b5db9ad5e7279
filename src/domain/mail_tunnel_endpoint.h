#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common/json.h"
#include "common/network_port.h"
#include "domain/mail_protocol.h"

namespace tolvanic {

// One loopback listener that forwards an account's IMAP or SMTP connection through its proxy
// exit; the mail engine connects to localHost:localPort and verifies TLS against tlsServerName.
struct MailTunnelEndpoint {
  MailProtocol protocol = MailProtocol::imap;
  std::string localHost;
  std::int64_t localPort = 0;
  std::string targetHost;
  std::int64_t targetPort = 0;
  std::string tlsServerName;

  friend bool operator==(const MailTunnelEndpoint& a, const MailTunnelEndpoint& b);
};

// The local port as a TCP port; one outside the TCP range gives 0, which a dial fails on as a connection failure.
NetworkPort localTcpPort(const MailTunnelEndpoint& endpoint);

// The endpoints of a prepared proxy session, compared entry by entry.
using MailTunnelEndpoints = std::map<MailProtocol, MailTunnelEndpoint>;

void to_json(Json& json, const MailTunnelEndpoint& endpoint);
void from_json(const Json& json, MailTunnelEndpoint& endpoint);

}  // namespace tolvanic
