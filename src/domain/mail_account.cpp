/*
 * Derives the texts shown for a mail account, normalises addresses, and compares accounts and
 * converts them to and from JSON.
 */
#include "domain/mail_account.h"

#include "common/text.h"

namespace tolvanic {

std::string MailAccount::presentedName() const {
  // An empty display name counts as none, so the address shows instead.
  if (displayName && !displayName->empty()) return *displayName;
  return emailAddress;
}

std::string MailAccount::connectionSummary() const {
  if (!proxyBinding) return "Direct";
  std::string summary = proxyBinding->transportSummary;
  // The escaped bytes are the UTF-8 form of a bullet (U+2022); a summary "WS" with the node "Node
  // 1" gives "WS • Node 1".
  if (proxyBinding->selectedNodeName) summary += " \xE2\x80\xA2 " + *proxyBinding->selectedNodeName;
  return summary;
}

bool operator==(const MailAccount& a, const MailAccount& b) {
  // A field added to the account must be added here too, or accounts differing only in it compare
  // equal.
  return a.id == b.id && optionalTextEquals(a.displayName, b.displayName) &&
         textEquals(a.emailAddress, b.emailAddress) && textEquals(a.credentialReference, b.credentialReference) &&
         a.authentication == b.authentication && a.incoming == b.incoming && a.outgoing == b.outgoing &&
         a.proxyBinding == b.proxyBinding;
}

std::string normalizedAccountAddress(std::string_view address) { return fullLower(trimWhitespaceAndNewlines(address)); }

void to_json(Json& json, const MailAccount& account) {
  json = Json::object();
  json::put(json, "id", account.id);
  json::putOptional(json, "displayName", account.displayName);
  json::put(json, "emailAddress", account.emailAddress);
  json::put(json, "credentialReference", account.credentialReference);
  json::put(json, "authentication", account.authentication);
  json::put(json, "incoming", account.incoming);
  json::put(json, "outgoing", account.outgoing);
  json::putOptional(json, "proxyBinding", account.proxyBinding);
}

void from_json(const Json& json, MailAccount& account) {
  // Positional, in the struct's field order. Data without a credential reference or authentication
  // still loads, with an empty reference and password sign-in.
  account = MailAccount{
      json::required<Uuid>(json, "id"),
      json::optional<std::string>(json, "displayName"),
      json::required<std::string>(json, "emailAddress"),
      json::optional<std::string>(json, "credentialReference").value_or(std::string()),
      json::optional<MailAuthentication>(json, "authentication").value_or(MailAuthentication::password()),
      json::required<MailServerConfig>(json, "incoming"),
      json::required<MailServerConfig>(json, "outgoing"),
      json::optional<AccountProxyBinding>(json, "proxyBinding"),
  };
}

}  // namespace tolvanic
