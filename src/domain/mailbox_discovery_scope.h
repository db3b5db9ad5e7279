#pragma once

#include <vector>

namespace tolvanic {

// Which namespaces a mailbox discovery covers. It has no text form.
enum class MailboxDiscoveryScope { personalOnly };

inline std::vector<MailboxDiscoveryScope> allMailboxDiscoveryScopes() { return {MailboxDiscoveryScope::personalOnly}; }

}  // namespace tolvanic
