#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/network_port.h"
#include "domain/mail_account.h"
#include "domain/proxy_profile.h"

namespace tolvanic {

// An account browser's route to the web: a SOCKS5 server ("socks5://host:port") or no proxy.
struct BrowserEgress {
  struct Socks {
    std::string server;
    std::optional<std::string> username;
    std::optional<std::string> password;
    friend bool operator==(const Socks&, const Socks&) = default;
  };
  struct Direct {
    friend bool operator==(const Direct&, const Direct&) = default;
  };

  std::variant<Socks, Direct> value;
  // Keeps the route this egress goes through in use while a copy lives (none for a route nobody may end under the
  // browser); the browser's session keeps it until its process ends. Not part of the route's identity.
  std::shared_ptr<const void> routeHold;

  static BrowserEgress socks(std::string server) { return {Socks{std::move(server), std::nullopt, std::nullopt}}; }
  static BrowserEgress direct() { return {Direct{}}; }

  const Socks* socksServer() const { return std::get_if<Socks>(&value); }

  friend bool operator==(const BrowserEgress& a, const BrowserEgress& b) { return a.value == b.value; }
};

// The outcome of the egress rule: a route, or the reason the browser cannot follow the account's.
struct BrowserEgressResolution {
  struct Resolved {
    BrowserEgress egress;
    friend bool operator==(const Resolved&, const Resolved&) = default;
  };
  // A Clash-based profile whose proxy session has not been prepared yet.
  struct NeedsProxySession {
    friend bool operator==(const NeedsProxySession&, const NeedsProxySession&) = default;
  };
  // The bound profile was not found.
  struct MissingProfile {
    friend bool operator==(const MissingProfile&, const MissingProfile&) = default;
  };
  // A manual HTTP CONNECT node: the browser only speaks SOCKS5 to a proxy.
  struct UnsupportedTransport {
    friend bool operator==(const UnsupportedTransport&, const UnsupportedTransport&) = default;
  };
  // A manual SOCKS5 node with a user name: the browser cannot authenticate to a SOCKS5 proxy.
  struct AuthenticatedManualSocksUnsupported {
    friend bool operator==(const AuthenticatedManualSocksUnsupported&,
                           const AuthenticatedManualSocksUnsupported&) = default;
  };
  // The proxy's host or port cannot be written as one SOCKS5 server address (white space, a list
  // separator, a malformed IPv6 literal, a port outside 1...65535). Refused rather than risk a proxy
  // text that a browser reads as a list or as "direct".
  struct InvalidProxyAddress {
    friend bool operator==(const InvalidProxyAddress&, const InvalidProxyAddress&) = default;
  };

  std::variant<Resolved, NeedsProxySession, MissingProfile, UnsupportedTransport, AuthenticatedManualSocksUnsupported,
               InvalidProxyAddress>
      value;

  static BrowserEgressResolution resolved(BrowserEgress egress) { return {Resolved{std::move(egress)}}; }
  static BrowserEgressResolution needsProxySession() { return {NeedsProxySession{}}; }
  static BrowserEgressResolution missingProfile() { return {MissingProfile{}}; }
  static BrowserEgressResolution unsupportedTransport() { return {UnsupportedTransport{}}; }
  static BrowserEgressResolution authenticatedManualSocksUnsupported() {
    return {AuthenticatedManualSocksUnsupported{}};
  }
  static BrowserEgressResolution invalidProxyAddress() { return {InvalidProxyAddress{}}; }

  // The route of a resolved outcome, otherwise nothing.
  const BrowserEgress* egress() const;
  // "resolved", "needsProxySession", ...
  std::string_view caseName() const;

  friend bool operator==(const BrowserEgressResolution&, const BrowserEgressResolution&) = default;
};

// "socks5://" + host + ":" + port for a host that is a DNS name (labels of letters, digits, "-" and "_", one
// final dot allowed), an IPv4 address or an IPv6 address (written in brackets; a bracketed one is accepted as it
// is) and a port other than 0; nothing for anything else. Nothing is trimmed. The browser launcher applies the
// same rule to the text it receives (valid_proxy_host in resources/browser), so what passes here starts a browser.
std::optional<std::string> socks5ProxyServer(std::string_view host, NetworkPort port);

struct BrowserEgressMatrix {
  // The first rule that applies: no binding → direct; no profile → missingProfile; a Clash profile →
  // the prepared session's upstream SOCKS5 endpoint, or needsProxySession without one; a manual
  // node → unsupportedTransport unless SOCKS5, authenticatedManualSocksUnsupported with any user name
  // (even ""), else its own host and port. A route never carries credentials, and an endpoint that
  // cannot be written safely gives invalidProxyAddress, never direct. `preparedUpstreamPort` is read
  // only with a host.
  static BrowserEgressResolution resolve(const MailAccount& account, const std::optional<ProxyProfile>& profile,
                                         const std::optional<std::string>& preparedUpstreamHost,
                                         std::int64_t preparedUpstreamPort);
};

}  // namespace tolvanic
