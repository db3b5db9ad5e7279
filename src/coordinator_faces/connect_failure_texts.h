#pragma once
// The reasons a refresh gives when the account could not be reached, for the failures a user mends in the
// application rather than waits out: the server refused the sign-in, or the account's proxy does not answer. The
// windows tell them from an unreachable server by their key.

#include <string>
#include <string_view>

#include "domain/deferred_localized_text.h"

namespace tolvanic {

// "%@": the server's answer.
inline constexpr std::string_view signInRefusedReasonKey = "sign-in refused: %@";
// "%@": the proxy profile's name.
inline constexpr std::string_view proxyUnreachableReasonKey = "Proxy “%@” does not answer";

enum class ConnectFailureCause { other, signInRefused, proxyUnreachable };

inline ConnectFailureCause connectFailureCause(const DeferredLocalizedText& reason) {
  const auto* localized = reason.localizedValue();
  if (!localized) return ConnectFailureCause::other;
  if (localized->key == signInRefusedReasonKey) return ConnectFailureCause::signInRefused;
  if (localized->key == proxyUnreachableReasonKey) return ConnectFailureCause::proxyUnreachable;
  return ConnectFailureCause::other;
}

// The proxy's name a proxyUnreachable reason carries; empty for any other.
inline std::string unreachableProxyName(const DeferredLocalizedText& reason) {
  const auto* localized = reason.localizedValue();
  if (connectFailureCause(reason) != ConnectFailureCause::proxyUnreachable || localized->arguments.empty()) return {};
  return localized->arguments.front();
}

}  // namespace tolvanic
