#pragma once
// The reasons a refresh gives when the account could not be reached, for what a user mends in the application rather
// than waits out: the server refused the sign-in, the account's proxy does not answer or refuses, or the account's
// node is not its profile's active node; and what the proxy said of a mail server it could not reach. The windows tell
// them from a failure that says nothing of the route by their key.

#include <optional>
#include <string>
#include <string_view>

#include "domain/deferred_localized_text.h"

namespace tolvanic {

// "%@": the server's answer.
inline constexpr std::string_view signInRefusedReasonKey = "sign-in refused: %@";
// "%@": the proxy profile's name.
inline constexpr std::string_view proxyUnreachableReasonKey = "Proxy “%@” does not answer";
// "%@": the proxy's name.
inline constexpr std::string_view proxyRefusedReasonKey = "Proxy “%@” refused the connection";
// "%@": the mail server's host name, then the proxy's name.
inline constexpr std::string_view serverSilentThroughProxyReasonKey =
    "The mail server %@ does not answer through proxy “%@”";
// "%@": the proxy's name, then the mail server's host name. Said where the node cannot tell the server from its own
// way out.
inline constexpr std::string_view serverUnreachableByProxyReasonKey = "Proxy “%@” cannot reach the mail server %@";
// "%@": the proxy's name, then the mail server's host name.
inline constexpr std::string_view serverNameNotFoundByProxyReasonKey = "Proxy “%@” cannot find the mail server %@";

// "%@": the account's node, then its profile's active node.
inline constexpr std::string_view nodeNotActiveReasonKey = "Node “%@” is not its profile's active node “%@”";
// "%@": the profile's active node, for an account bound without a node of its own.
inline constexpr std::string_view noNodeWhileActiveReasonKey =
    "No node chosen, and its profile connects only its active node “%@”";

// proxyUnreachable and proxyRefused: the route is down; serverBehindProxy: the route works, the server behind it not.
enum class ConnectFailureCause {
  other,
  signInRefused,
  proxyUnreachable,
  proxyRefused,
  serverBehindProxy,
  nodeNotActive
};

inline ConnectFailureCause connectFailureCause(const DeferredLocalizedText& reason) {
  const auto* localized = reason.localizedValue();
  if (!localized) return ConnectFailureCause::other;
  if (localized->key == signInRefusedReasonKey) return ConnectFailureCause::signInRefused;
  if (localized->key == proxyUnreachableReasonKey) return ConnectFailureCause::proxyUnreachable;
  if (localized->key == proxyRefusedReasonKey) return ConnectFailureCause::proxyRefused;
  if (localized->key == serverSilentThroughProxyReasonKey || localized->key == serverUnreachableByProxyReasonKey ||
      localized->key == serverNameNotFoundByProxyReasonKey)
    return ConnectFailureCause::serverBehindProxy;
  if (localized->key == nodeNotActiveReasonKey || localized->key == noNodeWhileActiveReasonKey)
    return ConnectFailureCause::nodeNotActive;
  return ConnectFailureCause::other;
}

// The proxy's name a proxyUnreachable reason carries; empty for any other.
inline std::string unreachableProxyName(const DeferredLocalizedText& reason) {
  const auto* localized = reason.localizedValue();
  if (connectFailureCause(reason) != ConnectFailureCause::proxyUnreachable || localized->arguments.empty()) return {};
  return localized->arguments.front();
}

// The reason of an account whose node is not its profile's active one.
inline DeferredLocalizedText nodeNotActiveReason(const std::optional<std::string>& boundNode,
                                                 const std::string& activeNode) {
  if (!boundNode) return DeferredLocalizedText::localized(std::string(noNodeWhileActiveReasonKey), {activeNode});
  return DeferredLocalizedText::localized(std::string(nodeNotActiveReasonKey), {*boundNode, activeNode});
}

}  // namespace tolvanic
