// Exit-address lookups of the workspace model. Each account counts its own lookups (apart from the guards): an
// answer is applied only while its number is still the account's latest.

#include "async/attempt.h"
#include "coordinator_faces/connect_failure_texts.h"
#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {

void MailWorkspaceViewModel::refreshPublicIP(const Uuid& accountID) {
  if (auto running = exitArea_.lookupTasks.find(accountID); running != exitArea_.lookupTasks.end()) {
    running->second.cancel();
  }
  const auto previous = exitArea_.lookupGenerations.find(accountID);
  const std::int64_t number = (previous == exitArea_.lookupGenerations.end() ? 0 : previous->second) + 1;
  setPublicIPLookupGeneration(accountID, number);
  // While the account's node is known to be down, nothing is being detected: the lookup's answer tells. While the
  // server behind it fails, the route is asked again after each try (every few seconds): what was shown stays until
  // the answer, rather than flickering "Detecting…".
  auto meanwhile = AccountPublicIPState::loading();
  if (const auto known = accountArea_.syncStatuses.find(accountID); known != accountArea_.syncStatuses.end())
    if (const auto* fallback = std::get_if<MailWorkspaceRefreshStatus::CacheFallback>(&known->second.value())) {
      const auto cause = connectFailureCause(fallback->reason);
      const auto shown = exitArea_.statesByAccount.find(accountID);
      if (cause == ConnectFailureCause::proxyUnreachable || cause == ConnectFailureCause::proxyRefused)
        meanwhile = AccountPublicIPState::unavailable();
      else if (cause == ConnectFailureCause::serverBehindProxy && shown != exitArea_.statesByAccount.end())
        meanwhile = shown->second;
    }
  setPublicIPState(accountID, meanwhile);
  auto body = [accountID, number](TaskContext context) {
    auto& area = context.model->exitArea_;
    return area.lookUp(std::move(context), accountID, number);
  };
  setPublicIPLookupTask(accountID, startTask(nullptr, std::move(body)));
}

void MailWorkspaceViewModel::forgetPublicIPLookup(const Uuid& accountID) {
  if (auto running = exitArea_.lookupTasks.find(accountID); running != exitArea_.lookupTasks.end()) {
    running->second.cancel();
    setPublicIPLookupTask(accountID, std::nullopt);
  }
  exitArea_.lookupGenerations.erase(accountID);
  if (exitArea_.statesByAccount.erase(accountID) > 0) emit publicIPStatesByAccountChanged();
}

void MailWorkspaceViewModel::markPublicIPUnknown(const Uuid& accountID) {
  if (auto running = exitArea_.lookupTasks.find(accountID); running != exitArea_.lookupTasks.end()) {
    running->second.cancel();
    setPublicIPLookupTask(accountID, std::nullopt);
  }
  // A lookup still on its way answers for a route that is gone: its number is no longer the latest.
  const auto previous = exitArea_.lookupGenerations.find(accountID);
  setPublicIPLookupGeneration(accountID, (previous == exitArea_.lookupGenerations.end() ? 0 : previous->second) + 1);
  const auto shown = exitArea_.statesByAccount.find(accountID);
  if (shown == exitArea_.statesByAccount.end() || !(shown->second == AccountPublicIPState::unavailable()))
    setPublicIPState(accountID, AccountPublicIPState::unavailable());
}

asio::awaitable<void> MailWorkspaceExitAddresses::lookUp(MailWorkspaceTaskContext context, Uuid accountID,
                                                         std::int64_t number) {
  auto asked = context.loading->lookUpPublicIPAddress(accountID, context.token);
  auto address = co_await attempt(std::move(asked));
  if (!context.current()) co_return;
  const auto latest = lookupGenerations.find(accountID);
  if (latest == lookupGenerations.end() || latest->second != number) co_return;
  // Any error past the fence (a core's own abort included) shows the address as unavailable.
  auto& model = *context.model;
  model.setPublicIPState(accountID, address.value ? AccountPublicIPState::available(std::move(*address.value))
                                                  : AccountPublicIPState::unavailable());
  model.setPublicIPLookupTask(accountID, std::nullopt);
}

}  // namespace tolvanic
