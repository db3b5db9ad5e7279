#include "coordinator/profile_node_operation_gate.h"

namespace tolvanic {

asio::awaitable<ProfileNodeOperationGate::Hold> ProfileNodeOperationGate::acquire() {
  // No token: the wait is not ended by the waiter's cancellation; its holder tests for that once it has the gate.
  const CancellationToken never;
  co_return co_await turns_.acquire(never);
}

}  // namespace tolvanic
