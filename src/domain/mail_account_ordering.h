#pragma once

#include <vector>

#include "domain/mail_account.h"

namespace tolvanic {

// The fixed display order of accounts: by normalised address (NFC code points), then by id;
// stable for accounts equal in both.
struct MailAccountOrdering {
  static std::vector<MailAccount> sorted(std::vector<MailAccount> accounts);
};

}  // namespace tolvanic
