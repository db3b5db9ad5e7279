/*
 * Rethrows a stored exception to find out whether its type also derives from the class that
 * carries ports.
 */
#include "common/connection_ports.h"

#include <exception>

namespace tolvanic {

std::optional<ConnectionPorts> connectionPortsOf(const std::exception_ptr& error) {
  if (!error) return std::nullopt;
  try {
    std::rethrow_exception(error);
  } catch (const ConnectionPortsCarrying& carrying) {
    return carrying.connectionPorts();
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace tolvanic
