#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "domain/mail_account.h"

// Local display names of mail accounts, kept only in this computer's preferences (never sent to a server or stored
// in the database). Every place of the main window that names an account asks displayName.
namespace tolvanic {

class UserDefaults;

inline constexpr std::string_view kAccountAliasesStorageKey = "tolvanic.mailboxAliases.v1";

struct AccountAliases {
  // Alias by the account id's upper-case UUID text. setAlias stores only trimmed, non-blank aliases that differ
  // from the fallback name; values written otherwise are trimmed when read.
  std::map<std::string, std::string> overrides;

  // Compact JSON object with the keys sorted; "{}" when it cannot be encoded.
  std::string rawValue() const;
  // Nothing unless the text is a JSON object whose values are all strings.
  static std::optional<AccountAliases> fromRawValue(std::string_view raw);

  // The trimmed address up to its first "@", or the whole trimmed address when that part is empty.
  static std::string fallbackName(const MailAccount& account);
  // The trimmed alias when one is stored and not blank, else the fallback name.
  std::string displayName(const MailAccount& account) const;
  // Stores the trimmed alias, or removes the entry when it is blank or exactly the fallback name.
  void setAlias(std::string_view alias, const MailAccount& account);

  friend bool operator==(const AccountAliases& a, const AccountAliases& b) { return a.rawValue() == b.rawValue(); }
};

// The stored aliases; a missing or unreadable value reads as none.
AccountAliases readAccountAliases(const UserDefaults& defaults);
// Saving from the alias editor: applies setAlias with the text as typed to the stored value and writes it back.
void saveAccountAlias(UserDefaults& defaults, const MailAccount& account, std::string_view typed);

}  // namespace tolvanic
