#include "browser/browser_egress.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

#include "common/ascii.h"

namespace tolvanic {
namespace {

// Only hex digits, ":" and "." (an embedded IPv4 address) may reach the parser: it reads a C string, so a NUL would
// end the text early and let the rest through unchecked; a "%" zone would not travel in a proxy text.
bool isIpv6Literal(std::string_view text) {
  const bool plainCharacters = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
  });
  if (!plainCharacters) return false;
  std::string copy(text);
  in6_addr address{};
  return inet_pton(AF_INET6, copy.c_str(), &address) == 1;
}

bool isHostNameCharacter(char c) { return isAsciiAlphanumeric(c) || c == '-' || c == '_'; }

// Dot-separated labels of letters, digits, "-" and "_" (an IPv4 address is one too), at most one
// final dot. Non-ASCII names must arrive in their ASCII (punycode) form.
bool isHostName(std::string_view text) {
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  if (text.empty() || text.size() > 253) return false;
  std::size_t labelLength = 0;
  for (char c : text) {
    if (c == '.') {
      if (labelLength == 0) return false;
      labelLength = 0;
    } else if (isHostNameCharacter(c)) {
      if (++labelLength > 63) return false;
    } else {
      return false;
    }
  }
  return labelLength > 0;
}

// A stored port that is no TCP port is as unusable as a malformed host.
std::optional<std::string> socksServerOfStoredPort(std::string_view host, std::int64_t port) {
  const auto checked = networkPort(port);
  return checked ? socks5ProxyServer(host, *checked) : std::nullopt;
}

}  // namespace

const BrowserEgress* BrowserEgressResolution::egress() const {
  const auto* resolved = std::get_if<Resolved>(&value);
  return resolved ? &resolved->egress : nullptr;
}

std::string_view BrowserEgressResolution::caseName() const {
  constexpr std::array<std::string_view, 6> names{"resolved",
                                                  "needsProxySession",
                                                  "missingProfile",
                                                  "unsupportedTransport",
                                                  "authenticatedManualSocksUnsupported",
                                                  "invalidProxyAddress"};
  return names[value.index()];
}

std::optional<std::string> socks5ProxyServer(std::string_view host, NetworkPort port) {
  if (port == 0) return std::nullopt;
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  const bool ipv6 = !bracketed && host.find(':') != std::string_view::npos;
  if (bracketed ? !isIpv6Literal(host.substr(1, host.size() - 2)) : ipv6 ? !isIpv6Literal(host) : !isHostName(host))
    return std::nullopt;
  std::string server("socks5://");
  if (ipv6) server.push_back('[');
  server.append(host);
  if (ipv6) server.push_back(']');
  server.push_back(':');
  server.append(std::to_string(port));
  return server;
}

BrowserEgressResolution BrowserEgressMatrix::resolve(const MailAccount& account,
                                                     const std::optional<ProxyProfile>& profile,
                                                     const std::optional<std::string>& preparedUpstreamHost,
                                                     std::int64_t preparedUpstreamPort) {
  using R = BrowserEgressResolution;
  if (!account.proxyBinding) return R::resolved(BrowserEgress::direct());
  if (!profile) return R::missingProfile();
  std::optional<std::string> server;
  if (const auto* manual = profile->source.manualSettings()) {
    if (manual->transport != ProxyTransportKind::socks5) return R::unsupportedTransport();
    if (manual->username) return R::authenticatedManualSocksUnsupported();
    server = socksServerOfStoredPort(manual->host, manual->port);
  } else {
    if (!preparedUpstreamHost) return R::needsProxySession();
    server = socksServerOfStoredPort(*preparedUpstreamHost, preparedUpstreamPort);
  }
  if (!server) return R::invalidProxyAddress();
  return R::resolved(BrowserEgress::socks(std::move(*server)));
}

}  // namespace tolvanic
