#include "ui/mainwindow/account_aliases.h"

#include "common/json.h"
#include "common/text.h"
#include "ui/support/user_defaults.h"

namespace tolvanic {

std::string AccountAliases::rawValue() const {
  Json object = Json::object();
  for (const auto& [key, alias] : overrides) object[key] = alias;  // std::map iterates in sorted key order
  try {
    return dumpJson(object);
  } catch (const EncodingError&) {
    return "{}";
  }
}

std::optional<AccountAliases> AccountAliases::fromRawValue(std::string_view raw) {
  Json parsed;
  try {
    parsed = parseJson(raw);
  } catch (const DecodingError&) {
    return std::nullopt;
  }
  if (!parsed.is_object()) return std::nullopt;
  AccountAliases aliases;
  for (const auto& [key, value] : parsed.items()) {
    if (!value.is_string()) return std::nullopt;
    aliases.overrides[key] = value.get<std::string>();
  }
  return aliases;
}

std::string AccountAliases::fallbackName(const MailAccount& account) {
  std::string trimmed = trimWhitespaceAndNewlines(account.emailAddress);
  std::string local = trimmed.substr(0, trimmed.find('@'));
  return local.empty() ? trimmed : local;
}

std::string AccountAliases::displayName(const MailAccount& account) const {
  if (const auto found = overrides.find(account.id.text()); found != overrides.end()) {
    std::string alias = trimWhitespaceAndNewlines(found->second);
    if (!alias.empty()) return alias;
  }
  return fallbackName(account);
}

void AccountAliases::setAlias(std::string_view alias, const MailAccount& account) {
  std::string trimmed = trimWhitespaceAndNewlines(alias);
  if (!trimmed.empty() && trimmed != fallbackName(account)) {
    overrides[account.id.text()] = std::move(trimmed);
  } else {
    overrides.erase(account.id.text());
  }
}

AccountAliases readAccountAliases(const UserDefaults& defaults) {
  const auto stored = defaults.string(kAccountAliasesStorageKey);
  if (!stored) return {};
  return AccountAliases::fromRawValue(*stored).value_or(AccountAliases{});
}

void saveAccountAlias(UserDefaults& defaults, const MailAccount& account, std::string_view typed) {
  AccountAliases aliases = readAccountAliases(defaults);
  aliases.setAlias(typed, account);
  defaults.setString(kAccountAliasesStorageKey, aliases.rawValue());
}

}  // namespace tolvanic
