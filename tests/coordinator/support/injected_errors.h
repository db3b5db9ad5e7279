#pragma once
// The error tests arm on the call log, and reading back which error an operation ended with.

#include <exception>
#include <optional>
#include <stdexcept>

namespace tolvanic {

/// What an armed call throws; its text is "injected".
struct InjectedFailure : std::runtime_error {
  InjectedFailure() : std::runtime_error("injected") {}
};

/// The error as an E, or nothing when there is none or it is of another type.
template <typename E>
std::optional<E> errorAs(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const E& e) {
    return e;
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace tolvanic
