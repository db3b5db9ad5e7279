#pragma once

#include <stdexcept>

namespace tolvanic {

// Thrown by withTimeout when the limit passed first. Defined inline, free of Asio, so that the value types' failure
// classes can recognise it without linking the kit.
class TimeoutError : public std::runtime_error {
 public:
  TimeoutError() : std::runtime_error("the operation timed out") {}
};

}  // namespace tolvanic
