/*
 * Lists the expected entries in the order the calls are to arrive, which matters because
 * expectCalls compares by position.
 */
#include "coordinator/support/node_switch_calls.h"

#include "coordinator/support/call_expectations.h"

namespace tolvanic {

// With ids A and P and node N the third entry is "runtime.prepareSession(A,P,N)"; the connect
// entry ends in "*)", so expectCalls accepts any epoch.
std::vector<std::string> resyncCalls(const MailAccount& account, const Uuid& profileID, const std::string& node) {
  const auto id = account.id.text();
  return {call("accounts.loadProxyProfile", profileID.text()),
          call("runtime.stopSession", id),
          call("runtime.prepareSession", id + "," + profileID.text() + "," + node),
          call("runtime.runtimeEpoch", id),
          call("client.connect", id + ",*"),
          call("sync.reconcileInbox", id)};
}

std::vector<std::string> stopCalls(const MailAccount& account) {
  return {call("runtime.stopSession", account.id.text()), call("client.disconnect", account.id.text())};
}

// The pointers must not be null; an empty list gives no entries.
std::vector<std::string> stopWatchCalls(std::initializer_list<const MailAccount*> accounts) {
  std::vector<std::string> calls;
  for (const auto* account : accounts) calls.push_back(call("client.stopWatchingInboxEvents", account->id.text()));
  return calls;
}

}  // namespace tolvanic
