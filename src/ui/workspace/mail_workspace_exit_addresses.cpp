// Exit-address lookups of the workspace model. Each account counts its own lookups (apart from the guards): an
// answer is applied only while its number is still the account's latest.

#include "async/attempt.h"
#include "ui/workspace/mail_workspace_view_model.h"

namespace tolvanic {

void MailWorkspaceViewModel::refreshPublicIP(const Uuid& accountID) {
  if (auto running = publicIPLookupTasks_.find(accountID); running != publicIPLookupTasks_.end()) {
    running->second.cancel();
  }
  const auto previous = publicIPLookupGenerations_.find(accountID);
  const std::int64_t number = (previous == publicIPLookupGenerations_.end() ? 0 : previous->second) + 1;
  setPublicIPLookupGeneration(accountID, number);
  setPublicIPState(accountID, AccountPublicIPState::loading());
  auto body = [accountID, number](TaskContext context) {
    return lookUpPublicIP(std::move(context), accountID, number);
  };
  setPublicIPLookupTask(accountID, startTask(nullptr, std::move(body)));
}

void MailWorkspaceViewModel::forgetPublicIPLookup(const Uuid& accountID) {
  if (auto running = publicIPLookupTasks_.find(accountID); running != publicIPLookupTasks_.end()) {
    running->second.cancel();
    setPublicIPLookupTask(accountID, std::nullopt);
  }
  if (publicIPLookupGenerations_.erase(accountID) > 0) emit publicIPLookupGenerationsChanged();
  if (publicIPStatesByAccount_.erase(accountID) > 0) emit publicIPStatesByAccountChanged();
}

asio::awaitable<void> MailWorkspaceViewModel::lookUpPublicIP(TaskContext context, Uuid accountID, std::int64_t number) {
  auto lookUp = context.loading->lookUpPublicIPAddress(accountID, context.token);
  auto address = co_await attempt(std::move(lookUp));
  if (!context.current()) co_return;
  auto& model = *context.model;
  const auto latest = model.publicIPLookupGenerations_.find(accountID);
  if (latest == model.publicIPLookupGenerations_.end() || latest->second != number) co_return;
  // Any error past the fence (a core's own abort included) shows the address as unavailable.
  model.setPublicIPState(accountID, address.value ? AccountPublicIPState::available(std::move(*address.value))
                                                  : AccountPublicIPState::unavailable());
  model.setPublicIPLookupTask(accountID, std::nullopt);
}

}  // namespace tolvanic
