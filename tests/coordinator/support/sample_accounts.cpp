/*
 * Builds accounts, bindings and profiles from fixed example values, leaving the caller to choose
 * the address, ids, nodes and binding.
 */
#include "coordinator/support/sample_accounts.h"

#include <utility>

namespace tolvanic {

MailAccount makeAccount(std::string address, std::optional<AccountProxyBinding> binding) {
  MailAccount account;
  // A fresh id per call keeps two accounts with the same address distinct; a test that needs a
  // known id overwrites it afterwards.
  account.id = Uuid::random();
  account.emailAddress = std::move(address);
  account.credentialReference = "account:" + account.emailAddress;
  account.authentication = MailAuthentication::password();
  account.incoming = {"imap.example.org", 993, MailConnectionSecurity::implicitTLS};
  account.outgoing = {"smtp.example.org", 465, MailConnectionSecurity::implicitTLS};
  account.proxyBinding = std::move(binding);
  return account;
}

AccountProxyBinding bindingTo(const Uuid& profileID, std::optional<std::string> node) {
  return AccountProxyBinding{profileID, "Work", std::move(node), "Clash", std::nullopt};
}

ProxyProfile clashProfile(const Uuid& id, std::optional<std::string> activeNode) {
  ProxyProfile profile;
  profile.id = id;
  profile.name = "Work";
  profile.source = ProxySource::clashSubscription("https://subscription.example.org/clash");
  profile.activeNodeName = std::move(activeNode);
  return profile;
}

ProxyProfile manualProfile(const Uuid& id, std::optional<std::string> activeNode) {
  // Only the source is replaced below, so id, name and active node match the Clash variant.
  auto profile = clashProfile(id, std::move(activeNode));
  profile.source = ProxySource::manual(ManualProxySettings{"127.0.0.1", 1080});
  return profile;
}

}  // namespace tolvanic
