/*
 * Chooses the text that names the browser's network exit and localises the proxy-source name at
 * its start.
 */
#include "ui/browserwindow/browser_route_label.h"

#include "ui/support/l10n.h"

namespace tolvanic {

std::optional<std::string> browserRouteText(const std::optional<std::string>& proxyServer,
                                            const std::optional<MailAccount>& account) {
  // Only presence is tested, so a reported address wins even over a known account.
  if (proxyServer) return proxyServer;
  if (account) return account->connectionSummary();
  return std::nullopt;
}

std::string browserRouteLabel(const std::string& routeText) {
  if (auto whole = L10n::proxySourceLabel(routeText)) return *whole;
  static constexpr std::string_view separator = " \xE2\x80\xA2 ";  // " • "
  const auto at = routeText.find(separator);
  if (at != std::string::npos) {
    // The tail starts at the separator itself, so the bullet and its spaces survive.
    if (auto head = L10n::proxySourceLabel(routeText.substr(0, at))) return *head + routeText.substr(at);
  }
  return routeText;
}

}  // namespace tolvanic
