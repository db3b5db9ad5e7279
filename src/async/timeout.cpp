/*
 * Gives the time-out error its fixed message, readable through what().
 */
#include "async/timeout.h"

namespace tolvanic {

TimeoutError::TimeoutError() : std::runtime_error("the operation timed out") {}

}  // namespace tolvanic
