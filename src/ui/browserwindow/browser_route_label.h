#pragma once

#include <optional>
#include <string>

#include "domain/mail_account.h"

// The proxy exit the browser window names: the browser's own proxy address when it reported one, else the account's
// connection summary ("Direct", or the binding's transport summary and " • " and the node), else nothing. Its label
// localises a known proxy-source name, alone or before the first " • ", and keeps everything else as it stands.
namespace tolvanic {

std::optional<std::string> browserRouteText(const std::optional<std::string>& proxyServer,
                                            const std::optional<MailAccount>& account);
std::string browserRouteLabel(const std::string& routeText);

}  // namespace tolvanic
