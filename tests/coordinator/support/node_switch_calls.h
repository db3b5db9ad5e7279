#pragma once
// The call-log entries a change of a profile's active node writes for one account.

#include <initializer_list>
#include <string>
#include <vector>

#include "common/uuid.h"
#include "domain/mail_account.h"

namespace tolvanic {

/// Bringing the account onto `node` of the profile; connect's epoch is the fake runtime's business.
std::vector<std::string> resyncCalls(const MailAccount& account, const Uuid& profileID, const std::string& node);
/// Its route stopped and its mail session disconnected.
std::vector<std::string> stopCalls(const MailAccount& account);
/// The INBOX watches of the accounts stopped, in the order given.
std::vector<std::string> stopWatchCalls(std::initializer_list<const MailAccount*> accounts);

}  // namespace tolvanic
